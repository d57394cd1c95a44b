#include "desktop-app/setup/setup_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "base/atomic_write.h"
#include "base/text.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/persons_answer.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

std::string file_name_of(const fs::path& p) { return p.filename().string(); }

std::string stamp_of(const decisions::SetupQuestionOpen& open) { return open.asked_at; }

}  // namespace

fs::path setup_card_folder(const fs::path& vault) {
  const fs::path card = setup_questions_dir(vault);
  return card.has_parent_path() ? card.parent_path() : vault;
}

fs::path setup_card_path(const fs::path& vault) {
  const fs::path folder = setup_card_folder(vault);
  const auto state = read_setup_question(folder, vault);
  if (const auto* open = std::get_if<decisions::SetupQuestionOpen>(&state)) return folder / open->file_name;
  if (const auto* answered = std::get_if<decisions::SetupQuestionAnswered>(&state)) return folder / answered->file_name;
  return setup_questions_dir(vault);
}

std::string open_setup_card_text(std::string_view question, std::string_view note, std::string_view stamp) {
  return fmt::format(
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\nquestion: {}\nnote: {}\n"
      "asked_by: first-run\nasked_at: {}\n---\n\n## Question\n\n{}\n",
      decisions::quote_yaml(question), decisions::quote_yaml(note), stamp, question);
}

std::string answered_setup_card_text(std::string_view question, std::string_view asked_at, std::string_view now,
                                     std::string_view answer) {
  return fmt::format(
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nquestion: {}\n"
      "asked_by: first-run\nasked_at: {}\nanswered_at: {}\nanswered_by: user\n---\n\n## Question\n\n{}\n\n"
      "## Answer\n\n{}\n",
      decisions::quote_yaml(question), asked_at, now, question, answer);
}

std::string setup_question_text() { return decisions::setup_brief_texts().question; }

std::string setup_question_note() {
  const auto brief = decisions::setup_brief_texts();
  std::string body = brief.explainer;
  // A line end inside a quoted front-matter value would end the line.
  std::string flat;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    flat += body[i] == '\n' || body[i] == '\r' ? ' ' : body[i];
  }
  return flat + " For example: \u201c" + brief.answer_hint + "\u201d";
}

qm::Result<std::string> ask_setup_question_in(const fs::path& vault) {
  const fs::path folder = setup_card_folder(vault);
  const fs::path card = setup_questions_dir(vault);
  // Two rounds at most: a card that lands between the check and the write is
  // read again, never written over.
  for (int round = 0; round < 2; ++round) {
    const auto state = read_setup_question(folder, vault);
    if (const auto* answered = std::get_if<decisions::SetupQuestionAnswered>(&state)) {
      append_app_log("setup", "REFUSING to rewrite an ANSWERED setup card (" + answered->file_name + ")");
      return qm::fail(std::string(kAnsweredCardRefusal));
    }
    if (const auto* open = std::get_if<decisions::SetupQuestionOpen>(&state)) {
      append_app_log(
          "setup", "an open card is already there (" + open->file_name + ") \u2014 reusing its stamp, writing nothing");
      return stamp_of(*open);
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return qm::fail(system_error_text(ec));
    const std::string stamp = now_local_stamp();
    auto created =
        base::create_file_atomically(card, open_setup_card_text(setup_question_text(), setup_question_note(), stamp));
    if (!created) return qm::fail(created.error().display());
    if (*created) return stamp;
  }
  return qm::fail(std::string("the setup card changed while it was being written; nothing was written"));
}

namespace {

// The road the window's own answers name in their receipts.
constexpr std::string_view kWindowRoad = "window";

// Whether an answered card holds the person's answer given another way: one
// taken through the person's channel (a terminal's `app first-answer`,
// which names its road in its receipt), or, in a vault whose first run was
// done before answers here kept a receipt, one the window's marks do not
// tell. An answer that is not the person's (a round's, written into the
// file) stands for nothing, and the person's goes over it; the window's
// own earlier answer is written over as well.
bool answered_by_another_road(const fs::path& vault, std::string_view text) {
  const decisions::CardFields card = decisions::read_card_fields(text);
  if (card.status != "answered") return false;
  if (const auto why = services::setup_answer_not_the_persons(vault, text)) {
    append_app_log("setup", "the answer on the setup card was not taken, as " + *why + ": the person's goes over it");
    return false;
  }
  if (const auto receipt = services::answer_receipt_for(vault, card.slug.value_or(""));
      receipt && receipt->created == card.created)
    return receipt->via != kWindowRoad;
  const auto named = [](const std::optional<std::string>& value) { return !base::trim(value.value_or("")).empty(); };
  if (named(card.answered_via) || named(card.answer) || named(card.answer_needs_confirming)) return true;
  return base::trim(card.answered_by.value_or("")) != services::kAnsweredByPerson;
}

}  // namespace

qm::Result<void> answer_setup_question_in(const fs::path& vault, std::string_view text) {
  const std::string answer(base::trim(text));
  if (answer.empty()) return qm::fail(std::string("nothing was typed"));
  const fs::path card = setup_card_path(vault);
  append_app_log("setup", "answering " + file_name_of(card));
  const std::string now = now_utc_stamp();
  std::optional<services::AnswerReceipt> receipt;
  // Read and written under the card's lock, as every other writer of it
  // does: an answer that landed since the window last looked stands, and
  // this one is refused with the words the other roads give.
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view> current) -> qm::Result<std::optional<std::string>> {
        std::optional<std::string> asked_at;
        if (current) {
          if (answered_by_another_road(vault, *current)) return qm::fail(std::string(services::kCardAnswered));
          asked_at = question_card_fields(*current, "asked_at");
        }
        std::string next = answered_setup_card_text(setup_question_text(), asked_at.value_or(now), now, answer);
        // The person's receipt of this answer as the card will read it,
        // before the card: by it alone the answer is told from one a round
        // wrote into the file.
        auto recorded = services::record_answer_receipt(
            vault, decisions::read_card_fields(next).slug.value_or(""), services::card_created(next),
            services::setup_answer_words(next).value_or(""), kWindowRoad,
            services::shown_as_of(vault, card, current ? *current : std::string_view(next)));
        if (!recorded) return qm::fail(recorded.error().context("the answer's receipt was not kept"));
        receipt = std::move(*recorded);
        return next;
      });
  if (!written) {
    // A receipt stands only beside the answer it was written for.
    if (receipt) services::forget_receipt_kept(vault, *receipt);
    append_app_log("setup", "not answered (" + file_name_of(card) + "): " + written.error().display());
    return qm::fail(written.error());
  }
  return {};
}

qm::Result<void> confirm_setup_answer_in(const fs::path& vault) {
  if (auto may = first_run_may_write(); !may) return qm::fail(may.error());
  const fs::path card = setup_card_path(vault);
  auto confirmed = services::confirm_setup_answer(vault, card);
  if (!confirmed) {
    append_app_log(
        "setup", "the standing answer on " + file_name_of(card) + " was not confirmed: " + confirmed.error().display());
    return qm::fail(confirmed.error());
  }
  append_app_log("setup", "the person confirmed the standing answer on " + file_name_of(card));
  return {};
}

std::string merged_answer(std::string_view existing, std::string_view transcript) {
  const std::string_view a = base::trim(existing);
  const std::string_view b = base::trim(transcript);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + "\n\n" + std::string(b);
}

namespace {

std::optional<fs::path> first_run_marker(std::string_view moment) {
  auto local = app_local_dir();
  if (!local) return std::nullopt;
  return *local / "first-run-sent" / std::string(moment);
}

}  // namespace

void write_first_run_marker(std::string_view moment) {
  const auto marker = first_run_marker(moment);
  if (!marker) return;
  std::error_code ec;
  fs::create_directories(marker->parent_path(), ec);
  (void)base::write_file_atomically(*marker, "");
}

bool first_answer_question_waits() {
  const auto marker = first_run_marker("question_closed");
  if (!marker) return false;
  std::error_code ec;
  return fs::symlink_status(*marker, ec).type() == fs::file_type::not_found;
}

}  // namespace qm::desktop
