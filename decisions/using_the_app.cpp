#include "decisions/using_the_app.h"

#include <fmt/core.h>

namespace qm::decisions {

std::string using_the_app_text(base::Edition edition) {
  const std::string_view app = base::edition_display_name(edition);
  return fmt::format(
      "# Using {0} from this session\n"
      "\n"
      "{0} is the desktop app the person looks at. You reach it through the daemon's command line; "
      "every call below prints JSON.\n"
      "\n"
      "## Where the app stands\n"
      "\n"
      "Run `{{{{APP_CLI}}}} app status` before anything else. It answers:\n"
      "\n"
      "- `app_path`: where {0} is installed (null when this command cannot find it);\n"
      "- `running` and `port`: whether a daemon serves this vault, and on which port;\n"
      "- `vault` and `vault_exists`: the vault folder this session works in;\n"
      "- `first_run`: how far the person is with the app's first question (below);\n"
      "- `consent`: whether the person has answered the question about agents working as them.\n"
      "\n"
      "## The first run (`first_run.state`)\n"
      "\n"
      "- `not_started`: the app has not asked its first question yet. Run `{{{{APP_CLI}}}} app start`; it "
      "starts the app, waits until it is ready and prints the same report.\n"
      "- `waiting`: the app shows its first question (`first_run.question`, with `prompt` and `note` when "
      "it has them). Help the person answer in their own words, write those words to a file and run "
      "`{{{{APP_CLI}}}} app first-answer @FILE`. Never answer for them.\n"
      "- `answered`: the answer is in the card at `first_run.card`. The first round works from it; read it "
      "before you suggest anything.\n"
      "- `done`: the first run is over. Work through the rounds.\n"
      "\n"
      "## Consent\n"
      "\n"
      "While `consent` is `pending`, do not act as the person anywhere: no browser, no messages, no "
      "sign-ins. Tell them the app is waiting for their answer and let them give it there. Once it reads "
      "`answered`, what they agreed to is what you may do.\n"
      "\n"
      "## Rounds\n"
      "\n"
      "The app runs the work in rounds: agent sessions it starts on a schedule, each with its own "
      "instructions. Start one now with `{{{{APP_CLI}}}} tool trigger_dreamer cadence=<cadence>`; book one for "
      "later with `{{{{APP_CLI}}}} tool schedule_round`. A round asks the person through cards in the app, "
      "never by waiting in a terminal.\n",
      app);
}

}  // namespace qm::decisions
