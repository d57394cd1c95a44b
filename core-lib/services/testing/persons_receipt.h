// Test support: the person's answer on a card that a test wrote into the
// file, given the signed receipt the daemon writes when the person answers
// through the person's channel. The receipt is stamped with the card's own
// answered_at, so tests whose clock is fixed keep their times; it binds
// the card as its file shows it now.
//
//   const fs::path card = tmp.write("vault/Registry/me/questions/q-1.md", answered_text);
//   give_persons_receipt(vault, card);   // the card's answer is now the person's
//   give_persons_setup_receipt(vault, setup_card);   // the first question's answer, as the window keeps it
//   give_persons_setup_skip_receipt(vault, setup_card);   // the person's skip of it
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/card_outcomes.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "base/bounded_read.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"

namespace qm::testing {

// Forgets every receipt and noted outcome of the vault's cards: for a test
// that makes its vault anew at the same place, whose cards are not the last
// one's.
inline void forget_settled_cards(const std::filesystem::path& vault) {
  std::error_code ec;
  if (auto receipts = services::answer_receipts_dir(vault)) std::filesystem::remove_all(*receipts, ec);
  if (auto outcomes = services::card_outcomes_dir(vault)) std::filesystem::remove_all(*outcomes, ec);
}

inline void give_persons_receipt(const std::filesystem::path& vault, const std::filesystem::path& card) {
  auto text = base::read_bounded(card, base::FileKind::note);
  ASSERT_TRUE(text) << card;
  const decisions::CardFields card_fields = decisions::read_card_fields(*text);
  const std::string via = card_fields.answered_via.value_or("");
  const services::ShownCard shown = services::shown_card_of(*text);
  auto receipt = services::detail::record_answer_receipt_at(
      vault, card_fields.slug.value_or(""), services::card_created(*text), card_fields.answer.value_or(""), via,
      card_fields.answered_at.value_or(""), {shown.kind, services::shown_card_sha256(shown)});
  ASSERT_TRUE(receipt) << receipt.error().display();
}

// The person's receipt of the first question's answer as the setup card
// holds it (services::setup_answer_words: its `answer`, else its answer
// section, as the window writes it).
inline void give_persons_setup_receipt(const std::filesystem::path& vault, const std::filesystem::path& card) {
  auto text = base::read_bounded(card, base::FileKind::note);
  ASSERT_TRUE(text) << card;
  const decisions::CardFields card_fields = decisions::read_card_fields(*text);
  auto receipt = services::detail::record_answer_receipt_at(
      vault, card_fields.slug.value_or(""), services::card_created(*text),
      services::setup_answer_words(*text).value_or(""), "window", card_fields.answered_at.value_or(""), {"setup", ""});
  ASSERT_TRUE(receipt) << receipt.error().display();
}

// The person's receipt of their skip of the setup card, as it reads now
// (set aside), kept by the writer the person's skips use.
inline void give_persons_setup_skip_receipt(const std::filesystem::path& vault, const std::filesystem::path& card) {
  auto text = base::read_bounded(card, base::FileKind::note);
  ASSERT_TRUE(text) << card;
  auto receipt = services::keep_setup_skip_receipt(vault, card, *text, *text);
  ASSERT_TRUE(receipt) << receipt.error().display();
  ASSERT_TRUE(receipt->has_value()) << *text;
}

}  // namespace qm::testing
