// The open vault's well-known folders and files, its open question cards,
// how busy its daemon is, the daemon program beside the application, the
// daemon's log file, and the layout of a new vault.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core-lib/codec/json_value.h"
#include "platform/error.h"

namespace qm::desktop {

std::filesystem::path registry_me_dir(const std::filesystem::path& root);
// The setup question card of the first run (a file).
std::filesystem::path setup_questions_dir(const std::filesystem::path& root);
// The setup question card a recorded answer belongs to: the vault's setup
// card when there is one, else its questions folder.
std::filesystem::path setup_answer_clip_path(const std::filesystem::path& root);
std::filesystem::path first_run_done_path(const std::filesystem::path& root);
// Registry/<active identity>/questions of the vault's config.json, when its
// `active_identity_id` is a plain name; else Registry/me/questions.
std::filesystem::path identity_questions_dir_of(const std::filesystem::path& root);
std::filesystem::path identity_questions_dir();

struct OpenCard {
  std::filesystem::path path;
  std::string slug;
  std::string question;
  std::optional<std::string> asked_at;
};
// The open cards (status exactly "open") of the questions folder, files with
// the extension exactly "md", newest asked first, cards without a date last.
std::vector<OpenCard> open_question_cards_in(const std::filesystem::path& folder);
std::vector<OpenCard> open_question_cards();
std::uint64_t count_open_questions(const std::filesystem::path& root);

// What the activity line shows of the daemon's /status reply. /status says
// nothing of a stall (its heartbeat's verdict is /health's), so a reading
// of it is never stalled.
struct DaemonReading {
  std::uint32_t pending_items = 0;
  bool processing_active = false;
  bool stalled = false;
};
struct NoPortFile {};
struct StatusFailed {};
using DaemonActivity = std::variant<NoPortFile, StatusFailed, DaemonReading>;
DaemonActivity daemon_activity();
// The reply read as a StatusGlance; one that does not read shows nothing
// pending, and a count past what the line holds shows its largest.
DaemonReading reading_of_status(const json::Value& status);

// FENNICK_DAEMON when set (it must name a file), else "tallyfernd" or
// "quillmoor_daemon" beside the application's executable.
qm::Result<std::filesystem::path> find_daemon_exe();

// Opened for appending (created when missing, mode 0600); an empty file
// first gets the UTF-8 byte order mark. A file descriptor, or the error.
qm::Result<int> open_daemon_log(const std::filesystem::path& path);

// Makes the vault's folders and its configuration (keeping only a `locale`
// of an earlier one) and answers the first-run facts; refuses a folder that
// exists and is not a vault.
qm::Result<json::Value> create_vault_layout();

// The first-run facts of the open vault: the vault, its daemon, the setup
// card (read only).
json::Value first_run_facts();

// A folder the person chose for the vault in place of one that cannot be
// one: a vault already, or an empty or missing folder, marked as a vault (its
// settings folder made) so that the window opened on it makes the rest. Any
// other folder is left as it is, with the same words as create_vault_layout.
qm::Result<std::filesystem::path> prepare_chosen_vault(const std::filesystem::path& folder);

// The title of a window of the vault: the product and the vault's folder,
// the home folder written "~" ("Tallyfern — ~/Other vault"), so that the
// windows of two vaults are told apart in the window list.
std::string vault_window_title(const std::filesystem::path& root);

}  // namespace qm::desktop
