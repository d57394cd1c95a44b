// The vault's settings as the desktop application reads and changes them
// directly: `config.json` in the vault's settings folder as a plain JSON
// object (the general settings, the active identity, the feature switches),
// and the download ("pull") of a model into the local model server with its
// process-wide progress record.
//
//   auto config = read_vault_config();                   // the object, or "config.json could not be read"
//   json::Object changes;
//   changes.emplace("whisper_language", json::Value("de"));
//   auto written = write_vault_config(changes);          // under the settings folder's lock
//
// Rules a caller must know:
// - A change is a read-modify-write made while this process holds the
//   settings folder's lock, the turn the daemon's own saves take: the file
//   is read again inside the lock, the given keys are set on what it holds
//   then, and the result replaces the file atomically (a temporary file of a
//   unique name, then a rename). Neither side loses the other's change.
// - The rewritten file lists its keys in byte order, indented by two spaces,
//   and stays readable by this user only.
// - Every outside call has a time limit; a pull that sends no byte for 60
//   seconds ends with "the download stalled".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/daemon_link/daemon_link_replies.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "platform/error.h"

namespace qm::desktop {

using SettingsResult = qm::Result<json::Value>;

// <vault>/.tallyfern/config.json.
std::filesystem::path config_json_path();

SettingsResult read_vault_config();
// Sets each given top-level key (replacing its whole value) on the file's
// present object and replaces the file; "Config write failed: <why>" leaves
// it whole.
qm::Result<void> write_vault_config(const json::Object& changes);
// The same, with the changes worked out inside the lock from the object the
// file holds then (a change derived from an earlier read could undo what
// the daemon saved in between).
qm::Result<void> write_vault_config_with(const std::function<json::Object(const json::Value& current)>& changes_of);
// The same for the settings file at `path` (another vault's); no changes
// write nothing.
qm::Result<void> write_config_at_with(const std::filesystem::path& path,
                                      const std::function<json::Object(const json::Value& current)>& changes_of);

// Writes `config` over the settings file at `path` (a temporary file of a
// unique name, then a rename), indented, readable by this user only; the
// caller holds the settings folder's turn.
qm::Result<void> replace_config_file(const std::filesystem::path& path, const json::Value& config);

// The configuration's `locale` text exactly as stored, or none (missing,
// not text, blank). A vault chosen with --vault that has none falls back to
// the setting of the default vault in the person's home folder.
std::optional<std::string> read_locale_setting();
// The choice of language kept outside the vault, beside the window's record
// of it: what read_locale_setting says while the vault's settings cannot be
// read. keep_locale writes a stored choice there (once, and never failing
// the caller); a setting read from the vault is kept so too.
std::optional<std::string> kept_locale();
void keep_locale(const std::string& stored);

enum class AgentHarness { claude_code, codex };

// The configuration's "agent_harness": "codex" is Codex, anything else
// (missing, unreadable) Claude Code.
AgentHarness read_agent_harness_setting();

// The texts' locale: the configuration's `locale` when it is a usable
// language tag, else `locale`, else the system's language (system_language,
// screen_kit/ui_words.h), else English. It is for texts the page shows
// (values filled into right-to-left sentences come isolated); a text kept in
// a file or sent to the daemon takes `decisions::kept_in_files` of it.
decisions::TextLocale load_ui_words(const std::optional<std::string>& locale);

// The vault's identities (keys in byte order, as the page has always read
// them): those of the settings file with a text id, and the active one's id.
struct IdentityItem {
  bool demo = false;
  json::Value id;
  std::string name;
};
struct IdentitiesView {
  json::Value active;
  std::vector<IdentityItem> identities;
};
qm::Result<IdentitiesView> identities_view();
// The ten feature switches, defaulted from the older keys when any is absent.
json::Value effective_features(const json::Value& config);

// The local model server's port from <app cache>/ollama.port, else 21434.
std::uint16_t app_ollama_port();

// The general settings screen: models, speech, automatic deletion, engine.
qm::Result<GeneralSettings> general_settings();
// Saves the given values.
qm::Result<void> general_save(const json::Value& values);
// Makes `id` the active identity; its name.
qm::Result<std::string> identity_switch(const std::string& id);
// Asks the daemon to start a session that shapes the skill seed; its name.
qm::Result<std::string> skill_seed_shape(const std::string& id);

// ---- Local model pull ----

struct PullRecord {
  std::string name;
  bool running = false;
  bool done = false;
  std::optional<std::string> error;
  std::vector<json::Value> statuses;
};
// The pull of this run, in the application's state tables; absent until
// the first pull.
struct PullState : GuardedState<std::optional<PullRecord>> {};

inline constexpr std::chrono::seconds kPullStallLimit{60};

// Starts a pull of the trimmed name on a thread of its own and answers at
// once: "no model name", "a pull is already running".
qm::Result<void> start_ollama_pull(StateTables& tables, const std::string& name,
                                   std::chrono::milliseconds stall_limit = kPullStallLimit);
// The pull itself, on the calling thread.
void run_ollama_pull(PullState& state, const std::string& name,
                     std::chrono::milliseconds stall_limit = kPullStallLimit);
// None before the first pull (or with its record damaged), else how far it went.
std::optional<OllamaPullStatus> ollama_pull_status(StateTables& tables);

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::IdentityItem> =
    record<desktop::IdentityItem>("IdentityItem", field(&desktop::IdentityItem::demo, "demo"),
                                  field(&desktop::IdentityItem::id, "id"), field(&desktop::IdentityItem::name, "name"));
template <>
inline constexpr auto describe<desktop::IdentitiesView> =
    record<desktop::IdentitiesView>("IdentitiesView", field(&desktop::IdentitiesView::active, "active"),
                                    field(&desktop::IdentitiesView::identities, "identities"));
}  // namespace qm::codec
