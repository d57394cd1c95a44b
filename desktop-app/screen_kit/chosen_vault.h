// The vault this copy of the application works on, chosen from its command
// line before any window, shell or thread exists. A copy serving its page to
// a browser takes another only when the person says which folder their gone
// vault is (a window opens a new copy on it instead).
#pragma once

#include <filesystem>
#include <optional>

namespace qm::desktop {

// Sets the chosen vault from the command line (arguments after the program
// name): the first "--vault" takes the next argument, the first
// "--vault=<folder>" the rest; an empty or blank folder chooses none.
void choose_vault_from_args(int argc, const char* const* argv);
std::optional<std::filesystem::path> chosen_vault();
// Works on `folder` from now on (none: the default vault).
void choose_vault(const std::optional<std::filesystem::path>& folder);
bool has_vault_argument(int argc, const char* const* argv);

}  // namespace qm::desktop
