#include "desktop-app/setup/setup_skip.h"

#include <fmt/format.h>

#include "core-lib/services/persons_answer.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/card_file.h"
#include "decisions/question_reading.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

qm::Result<FirstRunFacts> skip_first_setup_question() {
  const std::filesystem::path vault = vault_root_dir();
  const std::filesystem::path card = setup_questions_dir(vault);
  if (auto text = platform::read_regular_file(card, 4u << 20); !text)
    return qm::fail(fmt::format("{}: {}", card.string(), text.error().display()));
  // Decided and written under the card's lock, as every writer of it does:
  // an answer that landed since the window last looked (the person's, from
  // the terminal) stands, and the skip leaves it. A card answered by anyone
  // but the person (a round can write it) still waits, and the person may
  // set it aside.
  // The person's receipt of the skip is kept before the card says so: by it
  // alone their skip is told from one a round wrote.
  std::optional<services::AnswerReceipt> receipt;
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> qm::Result<std::optional<std::string>> {
        if (!text) return std::nullopt;
        if (decisions::read_card_fields(*text).status != "open" &&
            !services::setup_answer_not_the_persons(vault, *text))
          return std::nullopt;
        // The receipt is kept by the card's slug, which the setup card's file
        // name gives where a hand-written card has none.
        std::string named(*text);
        if (!decisions::read_card_fields(*text).slug)
          if (auto slugged = decisions::set_frontmatter_fields(*text, {{"slug", card.stem().string()}}))
            named = std::move(*slugged);
        std::string next = decisions::dismiss_card(named, std::nullopt, now_local_stamp());
        auto kept = services::keep_setup_skip_receipt(vault, card, *text, next);
        if (!kept) return qm::fail(std::move(kept).error());
        receipt = std::move(*kept);
        return next;
      });
  if (!written) {
    if (receipt) services::forget_receipt_kept(vault, *receipt);
    return qm::fail(fmt::format("{}: {}", card.string(), written.error().display()));
  }
  if (*written) append_app_log("setup", "skipped the first question");
  return first_run_facts();
}

}  // namespace qm::desktop
