// The open vault's well-known folders and files, its open question cards,
// how busy its daemon is, the daemon program beside the application, the
// daemon's log file, and the layout of a new vault.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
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
// The open cards of the questions folder (files with the extension exactly
// "md" that question_card_is_listed_open takes), newest asked first, cards
// without a date last.
std::vector<OpenCard> open_question_cards_in(const std::filesystem::path& folder);
std::vector<OpenCard> open_question_cards();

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
// The same, GET /status within `limit`.
DaemonActivity daemon_activity(std::chrono::milliseconds limit);
// The reply read as a StatusGlance; one that does not read shows nothing
// pending, and a count past what the line holds shows its largest.
DaemonReading reading_of_status(const json::Value& status);

// FENNICK_DAEMON when set (it must name a file), else "tallyfernd" or
// "quillmoor_daemon" beside the application's executable.
qm::Result<std::filesystem::path> find_daemon_exe();

// Opened for appending (created when missing, mode 0600); an empty file
// first gets the UTF-8 byte order mark. A file descriptor, or the error.
qm::Result<int> open_daemon_log(const std::filesystem::path& path);

// What the first run reads of the vault, the daemon and the app (keys in
// byte order, as the page has always read them).
struct FirstRunFacts {
  // The daemon says nothing on this computer can judge what agents write
  // (no keeper, no supervisor of their calls): they only read the notes.
  // Left out while false.
  bool agents_read_only = false;
  std::string app_name, brand;
  // The daemon does not answer and its program is not where the window
  // looks for it (find_daemon_exe): nothing can start it. Left out while
  // false.
  bool daemon_missing = false;
  bool daemon_ok = false;
  std::optional<std::uint16_t> daemon_port;
  bool first_run_done = false, has_rail = false;
  std::string home;
  // The stored choice of language and countries (the settings' `locale`),
  // as written: a page learns from it that someone else (the terminal, a
  // tool) chose another language. None before any choice.
  std::optional<std::string> locale;
  std::int64_t notes = 0;
  // The daemon is gone, and its last answer to this window said agent
  // sessions ran whose writes only its watch held: they are paused until a
  // daemon runs again. Left out while false.
  bool sessions_wait = false;
  std::optional<std::string> setup_answer;  // the answered setup card's answer
  // The setup card's standing answer that no receipt of this computer
  // proves (services::setup_answer_to_confirm): shown for the person to say
  // whether it is theirs. Left out otherwise.
  std::optional<std::string> setup_answer_to_confirm;
  bool setup_answered = false, setup_asked = false, setup_skipped = false, setup_waits_on_recording = false;
  std::optional<std::uint64_t> space_free, space_needed;  // out of space: what is free, what a first run needs
  std::string vault;
  bool vault_exists = false, vault_is_ours = false, vault_window = false;
  // The first run made the vault there (its settings, Registry and Notes
  // stand), whatever its disk says now: it is never offered again.
  bool vault_made = false;
  std::optional<std::string> vault_moved_to;  // gone: where it went, when found
  std::string vault_state;                    // vault_life_name of the folder's state
  std::string window_title;
  std::optional<std::string> work_cadence;  // always null here
};

// Refuses, with the sentence a daemon start gives, to write the first run's
// files into the open vault's folder unless it is missing or the app's
// already: never into a folder of the person's, one that went away (its old
// place is not begun again), one that cannot be written, or one whose disk
// has less room than the first screen asks for (a made vault's too).
qm::Result<void> first_run_may_write();

// Makes the vault's folders and its configuration and answers the
// first-run facts; refuses a folder that exists and is not a vault, one that
// is gone, read-only or without room, writing nothing. Settings that stand
// are never written anew: once the first run has made them (the file says
// `onboarding_complete`) only members they lack are added; before that, the
// first run's own members are set over what a daemon's start saved, and
// every other member stays. A file that cannot be read as settings is left
// as it is, and the first run refused. The file is written in the settings
// folder's turn, read again under it, as every other writer of it does.
qm::Result<FirstRunFacts> create_vault_layout();

// The first-run facts of the open vault: the vault, its daemon, the setup
// card (read only).
FirstRunFacts first_run_facts();

// A folder the person chose for the vault in place of one that cannot be
// one: a vault already, or an empty or missing folder, marked as a vault (its
// settings folder made) so that the window opened on it makes the rest. Any
// other folder is left as it is, with the same words as create_vault_layout.
qm::Result<std::filesystem::path> prepare_chosen_vault(const std::filesystem::path& folder);

// The folder named with --vault, when it is an empty folder and not a vault
// yet, is prepared as a chosen one is: naming it is the person's choice. The
// vault opened (named, or the default) that was moved to where it is now has
// its settings name this place.
void claim_named_vault_folder();

// The title of a window of the vault: the product and the vault's folder,
// the home folder written "~" ("Tallyfern — ~/Other vault"), so that the
// windows of two vaults are told apart in the window list.
std::string vault_window_title(const std::filesystem::path& root);

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::FirstRunFacts> = record<desktop::FirstRunFacts>(
    "FirstRunFacts", field(&desktop::FirstRunFacts::agents_read_only, "agents_read_only").defaulted().omit_if_false(),
    field(&desktop::FirstRunFacts::app_name, "app_name"), field(&desktop::FirstRunFacts::brand, "brand"),
    field(&desktop::FirstRunFacts::daemon_missing, "daemon_missing").defaulted().omit_if_false(),
    field(&desktop::FirstRunFacts::daemon_ok, "daemon_ok"), field(&desktop::FirstRunFacts::daemon_port, "daemon_port"),
    field(&desktop::FirstRunFacts::first_run_done, "first_run_done"),
    field(&desktop::FirstRunFacts::has_rail, "has_rail"), field(&desktop::FirstRunFacts::home, "home"),
    field(&desktop::FirstRunFacts::locale, "locale"), field(&desktop::FirstRunFacts::notes, "notes"),
    field(&desktop::FirstRunFacts::sessions_wait, "sessions_wait").defaulted().omit_if_false(),
    field(&desktop::FirstRunFacts::setup_answer, "setup_answer"),
    field(&desktop::FirstRunFacts::setup_answer_to_confirm, "setup_answer_to_confirm").omit_if_none(),
    field(&desktop::FirstRunFacts::setup_answered, "setup_answered"),
    field(&desktop::FirstRunFacts::setup_asked, "setup_asked"),
    field(&desktop::FirstRunFacts::setup_skipped, "setup_skipped"),
    field(&desktop::FirstRunFacts::setup_waits_on_recording, "setup_waits_on_recording"),
    field(&desktop::FirstRunFacts::space_free, "space_free"),
    field(&desktop::FirstRunFacts::space_needed, "space_needed"), field(&desktop::FirstRunFacts::vault, "vault"),
    field(&desktop::FirstRunFacts::vault_exists, "vault_exists"),
    field(&desktop::FirstRunFacts::vault_is_ours, "vault_is_ours"),
    field(&desktop::FirstRunFacts::vault_made, "vault_made"),
    field(&desktop::FirstRunFacts::vault_moved_to, "vault_moved_to"),
    field(&desktop::FirstRunFacts::vault_state, "vault_state"),
    field(&desktop::FirstRunFacts::vault_window, "vault_window"),
    field(&desktop::FirstRunFacts::window_title, "window_title"),
    field(&desktop::FirstRunFacts::work_cadence, "work_cadence"));
}  // namespace qm::codec
