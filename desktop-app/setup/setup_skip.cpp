#include "desktop-app/setup/setup_skip.h"

#include <fmt/format.h>

#include "core-lib/services/persons_answer.h"
#include "decisions/card_fields.h"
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
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> qm::Result<std::optional<std::string>> {
        if (!text) return std::nullopt;
        if (decisions::read_card_fields(*text).status != "open" &&
            !services::setup_answer_not_the_persons(vault, *text))
          return std::nullopt;
        return decisions::dismiss_card(*text, std::nullopt, now_local_stamp());
      });
  if (!written) return qm::fail(fmt::format("{}: {}", card.string(), written.error().display()));
  if (*written) append_app_log("setup", "skipped the first question");
  return first_run_facts();
}

}  // namespace qm::desktop
