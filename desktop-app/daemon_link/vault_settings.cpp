#include "desktop-app/daemon_link/vault_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "codec/describe.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/port_file.h"
#include "core-lib/services/config/config_update.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "platform/files.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {
namespace {

// The feature switches as the older keys of the settings file give them.
struct FeatureSwitches {
  bool capture_breadcrumbs = false, capture_photos = false, capture_time_logs = false, capture_videos = false,
       capture_voice_memos = false, caption_photos = false, claude_code = true, generate_rollups = true,
       time_reporting = false, transcribe_audio = false;
};
struct OllamaPullBody {
  std::string name;
  bool stream = true;
};
// The person's choice of language as kept outside the vault.
struct KeptLocaleFile {
  std::optional<std::string> locale;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::FeatureSwitches> = record<desktop::FeatureSwitches>(
    "FeatureSwitches", field(&desktop::FeatureSwitches::capture_breadcrumbs, "capture_breadcrumbs"),
    field(&desktop::FeatureSwitches::capture_photos, "capture_photos"),
    field(&desktop::FeatureSwitches::capture_time_logs, "capture_time_logs"),
    field(&desktop::FeatureSwitches::capture_videos, "capture_videos"),
    field(&desktop::FeatureSwitches::capture_voice_memos, "capture_voice_memos"),
    field(&desktop::FeatureSwitches::caption_photos, "caption_photos"),
    field(&desktop::FeatureSwitches::claude_code, "claude_code"),
    field(&desktop::FeatureSwitches::generate_rollups, "generate_rollups"),
    field(&desktop::FeatureSwitches::time_reporting, "time_reporting"),
    field(&desktop::FeatureSwitches::transcribe_audio, "transcribe_audio"));
template <>
inline constexpr auto describe<desktop::KeptLocaleFile> =
    record<desktop::KeptLocaleFile>("KeptLocaleFile", field(&desktop::KeptLocaleFile::locale, "locale"));
template <>
inline constexpr auto describe<desktop::OllamaPullBody> = record<desktop::OllamaPullBody>(
    "OllamaPullBody", field(&desktop::OllamaPullBody::name, "name"), field(&desktop::OllamaPullBody::stream, "stream"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

constexpr std::string_view kUnreadable = "config.json could not be read";
constexpr std::uint64_t kConfigCap = 16u * 1024u * 1024u;
constexpr std::uint16_t kDefaultOllamaPort = 21434;

constexpr std::string_view kFeatureSwitches[] = {
    "capture_voice_memos", "capture_photos", "capture_videos",   "capture_time_logs", "capture_breadcrumbs",
    "transcribe_audio",    "caption_photos", "generate_rollups", "time_reporting",    "claude_code"};

std::string text_or(const json::Value& config, std::string_view key, std::string_view fallback) {
  const json::Value* v = config.find(key);
  if (v != nullptr && v->is_string()) return std::string(v->as_string().view());
  return std::string(fallback);
}

bool bool_or(const json::Value& config, std::string_view key, bool fallback) {
  const json::Value* v = config.find(key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

SettingsResult read_config_at(const fs::path& path) {
  auto text = platform::read_regular_file(path, kConfigCap);
  if (!text) return qm::fail(std::string(kUnreadable));
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return qm::fail(std::string(kUnreadable));
  return std::move(*value);
}

std::string ollama_url(std::string_view path) { return fmt::format("http://127.0.0.1:{}{}", app_ollama_port(), path); }

// The names of the installed models, sorted; null when the server gives none.
json::Value installed_models() {
  auto text = http_get_text(ollama_url("/api/tags"), std::chrono::seconds(2));
  if (!text) return json::Value();
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return json::Value();
  const json::Value* models = value->find("models");
  if (models == nullptr || !models->is_array()) return json::Value();
  std::vector<std::string> names;
  for (const json::Value& entry : models->as_array()) {
    if (!entry.is_object()) continue;
    if (const json::Value* name = entry.find("name"); name != nullptr && name->is_string()) {
      names.emplace_back(name->as_string().view());
    }
  }
  std::ranges::sort(names);
  json::Value out = json::Value::array();
  for (std::string& name : names) out.push_back(json::Value(std::move(name)));
  return out;
}

// Changes one pull record field under the lock, only while a record exists
// and the lock is sound.
template <class F>
void change_pull(PullState& state, F&& change) {
  auto held = state.lock();
  if (held.damaged() || !held->has_value()) return;
  change(**held);
}

}  // namespace

fs::path config_json_path() { return base::vault_config_dir(vault_root_dir()) / "config.json"; }

SettingsResult read_vault_config() { return read_config_at(config_json_path()); }

qm::Result<void> write_vault_config(const json::Object& changes) {
  return write_vault_config_with([&](const json::Value&) { return changes; });
}

qm::Result<void> write_vault_config_with(const std::function<json::Object(const json::Value& current)>& changes_of) {
  return write_config_at_with(config_json_path(), changes_of);
}

qm::Result<void> write_config_at_with(const fs::path& path,
                                      const std::function<json::Object(const json::Value& current)>& changes_of) {
  // The daemon's saves take the same turn, so the object read here is the
  // one the file holds until this write replaces it.
  auto turn = config::SettingsTurn::take(path.parent_path());
  if (!turn) return qm::fail("Config write failed: " + turn.error().display());
  auto config = read_config_at(path);
  if (!config) return qm::fail(config.error());
  const json::Object changes = changes_of(*config);
  if (changes.empty()) return {};
  for (const auto& [key, value] : changes) (*config)[key.view()] = value;
  if (auto written = replace_config_file(path, *config); !written) {
    return qm::fail(written.error().context("Config write failed"));
  }
  return {};
}

qm::Result<void> replace_config_file(const fs::path& path, const json::Value& config) {
  base::AtomicWriteOptions private_file;
  private_file.mode = 0600;
  auto written = base::write_file_atomically(path, json::to_text(config, json::Layout::pretty), private_file);
  if (!written) return qm::fail(written.error().display());
  return {};
}

namespace {

// The "locale" text of one settings file as stored, untrimmed; none for a
// missing or unreadable file, a value that is not text, or a blank one.
std::optional<std::string> locale_in(const fs::path& config) {
  auto read = read_config_at(config);
  if (!read) return std::nullopt;
  const json::Value* locale = read->find("locale");
  if (locale == nullptr || !locale->is_string()) return std::nullopt;
  const std::string_view text = locale->as_string().view();
  if (base::trim(text).empty()) return std::nullopt;
  return std::string(text);
}

// The language last read from the open vault's own settings: a vault that
// went away (moved, renamed) while the window ran is still told in it.
struct LastLocale {
  std::mutex lock;
  fs::path file;
  std::optional<std::string> locale;
};
LastLocale& last_locale() {
  static LastLocale last;
  return last;
}

// The person's choice of language kept beside the window's record of its
// vault, outside any vault: a question asked while the vault cannot be read
// (gone, copied away, its folder closed to this user) is still asked in it.
std::optional<fs::path> kept_locale_path() {
  const fs::path cache = base::app_cache_dir();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / "locale.json";
}

// What this process last kept there, so that a choice read again and again
// is written once.
struct KeptLocale {
  std::mutex lock;
  std::optional<std::string> locale;
};
KeptLocale& kept_locale_cache() {
  static KeptLocale kept;
  return kept;
}

std::optional<std::string> read_kept_locale_file() {
  const auto path = kept_locale_path();
  if (!path) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return std::nullopt;
  auto text = base::read_bounded(*path, base::FileKind::data);
  if (!text) return std::nullopt;
  auto kept = codec::read_from_text<KeptLocaleFile>(*text);
  if (!kept || !kept->locale || base::trim(*kept->locale).empty()) return std::nullopt;
  return kept->locale;
}

}  // namespace

std::optional<std::string> kept_locale() { return read_kept_locale_file(); }

void keep_locale(const std::string& stored) {
  const auto path = kept_locale_path();
  if (!path) return;
  KeptLocale& kept = kept_locale_cache();
  std::lock_guard hold(kept.lock);
  std::error_code ec;
  if (kept.locale == stored && fs::exists(*path, ec)) return;
  if (read_kept_locale_file() != stored) {
    fs::create_directories(path->parent_path(), ec);
    // Keeping it never fails what the person did: the vault's own setting
    // holds the choice, this copy only speaks for it while that is away.
    if (auto written = base::write_file_atomically(*path, codec::to_json_text(KeptLocaleFile{stored})); !written) {
      append_app_log("locale", "could not keep the choice beside the window's record: " + written.error().display());
      return;
    }
  }
  kept.locale = stored;
}

std::optional<std::string> read_locale_setting() {
  const fs::path file = config_json_path();
  if (auto own = locale_in(file)) {
    {
      LastLocale& last = last_locale();
      std::lock_guard lock(last.lock);
      last.file = file;
      last.locale = own;
    }
    keep_locale(*own);
    return own;
  }
  // No settings file to read: the vault gone with it, or its folder closed
  // to this user. (A vault not made yet has none either, and a damaged file
  // says nothing: neither is told in a choice kept from before.)
  std::error_code ec;
  const bool no_file = !fs::exists(file, ec);
  const VaultLife life = no_file ? look_at_open_vault().life : VaultLife::ready;
  if (no_file && life == VaultLife::gone) {
    std::optional<std::string> kept;
    {
      LastLocale& last = last_locale();
      std::lock_guard lock(last.lock);
      if (last.file == file) kept = last.locale;
    }
    if (kept) return kept;
  }
  // A vault opened with --vault speaks the person's language until it has
  // a choice of its own.
  if (chosen_vault()) {
    if (auto home = locale_in(base::vault_config_dir(home_product_dir()) / "config.json")) return home;
  }
  // A vault that cannot be read says nothing of the person's language: the
  // last choice, kept outside the vault, does.
  if (life == VaultLife::gone || life == VaultLife::cannot_enter) return kept_locale();
  return std::nullopt;
}

AgentHarness read_agent_harness_setting() {
  auto config = read_vault_config();
  if (!config) return AgentHarness::claude_code;
  return base::trim(text_or(*config, "agent_harness", "")) == "codex" ? AgentHarness::codex : AgentHarness::claude_code;
}

decisions::TextLocale load_ui_words(const std::optional<std::string>& locale) {
  if (const auto setting = read_locale_setting(); setting && decisions::normalize_locale_tag(*setting)) {
    return decisions::shown_in_page(decisions::text_locale_of_setting(*setting));
  }
  if (locale && !base::trim(*locale).empty())
    return decisions::shown_in_page(decisions::with_texts(decisions::locale_chain(*locale)));
  // Not told the page's language: the system's, which the page follows too.
  if (const auto system = system_language())
    return decisions::shown_in_page(decisions::with_texts(decisions::locale_chain(*system)));
  return decisions::shown_in_page(decisions::locale_chain("en"));
}

qm::Result<IdentitiesView> identities_view() {
  auto config = read_vault_config();
  if (!config) return qm::fail(std::move(config.error()));
  IdentitiesView out;
  if (const json::Value* identities = config->find("identities"); identities != nullptr && identities->is_array()) {
    for (const json::Value& entry : identities->as_array()) {
      if (!entry.is_object()) continue;
      const json::Value* id = entry.find("id");
      if (id == nullptr || !id->is_string()) continue;
      const json::Value* demo = entry.find("demo_dataset_root");
      out.identities.push_back({.demo = demo != nullptr && demo->is_string() && !demo->as_string().view().empty(),
                                .id = *id,
                                .name = text_or(entry, "display_name", id->as_string().view())});
    }
  }
  if (const json::Value* active = config->find("active_identity_id")) out.active = *active;
  return out;
}

json::Value effective_features(const json::Value& config) {
  const json::Value* given = config.find("features");
  json::Value features = given != nullptr && given->is_object() ? *given : json::Value::object();
  if (std::ranges::all_of(kFeatureSwitches, [&](std::string_view key) { return features.find(key) != nullptr; })) {
    return features;
  }
  const json::Value* selected = config.find("selected_assets");
  const auto listed = [&](std::string_view word) {
    if (selected == nullptr || !selected->is_array()) return false;
    return std::ranges::any_of(selected->as_array(),
                               [&](const json::Value& v) { return v.is_string() && v.as_string().view() == word; });
  };
  json::Value out =
      codec::to_json_value(FeatureSwitches{.capture_breadcrumbs = listed("breadcrumbs"),
                                           .capture_photos = listed("photos"),
                                           .capture_time_logs = listed("timetracking"),
                                           .capture_videos = listed("photos"),
                                           .capture_voice_memos = listed("voicememos"),
                                           .caption_photos = listed("photos"),
                                           .claude_code = true,
                                           .generate_rollups = true,
                                           .time_reporting = bool_or(config, "time_rollups_enabled", false),
                                           .transcribe_audio = listed("voicememos")});
  // Every switch the settings file has wins over the older keys.
  for (const auto& [key, value] : features.as_object()) out[key.view()] = value;
  return out;
}

std::uint16_t app_ollama_port() {
  return qm::daemon::read_port_file(base::app_cache_dir() / "ollama.port").value_or(kDefaultOllamaPort);
}

qm::Result<GeneralSettings> general_settings() {
  auto config = read_vault_config();
  if (!config) return qm::fail(config.error());
  const json::Value features = effective_features(*config);
  const json::Value* transcribe = features.find("transcribe_audio");
  return GeneralSettings{.agent_harness = text_or(*config, "agent_harness", "claude"),
                         .auto_delete = bool_or(*config, "auto_delete_recording_after_transcription", false),
                         .claude_backend = text_or(*config, "claude_backend", "anthropic"),
                         .models = installed_models(),
                         .ollama_model = text_or(*config, "claude_ollama_model", text_or(*config, "ollama_model", "")),
                         .ollama_port = app_ollama_port(),
                         .transcribe_audio = transcribe == nullptr || !transcribe->is_bool() || transcribe->as_bool(),
                         .vlm_model = text_or(*config, "vlm_model", "moondream:1.8b"),
                         .whisper_language = text_or(*config, "whisper_language", "auto"),
                         .whisper_model = text_or(*config, "whisper_model", "large-v3-turbo")};
}

namespace {

// The keys `values` changes on the settings object `current`.
json::Object general_changes(const json::Value& values, const json::Value& current, bool& vision_changed) {
  json::Object changes;
  vision_changed = false;
  if (!values.is_object()) return changes;
  const auto take_text = [&](std::string_view from, std::string_view to) {
    const json::Value* v = values.find(from);
    if (v != nullptr && v->is_string()) changes.insert_or_assign(std::string(to), *v);
    return v != nullptr && v->is_string();
  };
  take_text("ollama_model", "claude_ollama_model");
  if (take_text("vlm_model", "vlm_model")) {
    vision_changed = values.find("vlm_model")->as_string().view() != text_or(current, "vlm_model", "moondream:1.8b");
  }
  take_text("whisper_model", "whisper_model");
  take_text("whisper_language", "whisper_language");
  if (const json::Value* v = values.find("auto_delete"); v != nullptr && v->is_bool()) {
    changes.insert_or_assign(std::string("auto_delete_recording_after_transcription"), *v);
  }
  if (const json::Value* v = values.find("transcribe_audio"); v != nullptr && v->is_bool()) {
    json::Value features = effective_features(current);
    features["transcribe_audio"] = *v;
    changes.insert_or_assign(std::string("features"), std::move(features));
  }
  return changes;
}

}  // namespace

qm::Result<void> general_save(const json::Value& values) {
  if (auto config = read_vault_config(); !config) return qm::fail(config.error());
  bool vision_changed = false;
  std::string keys;
  auto written = write_vault_config_with([&](const json::Value& current) {
    json::Object changes = general_changes(values, current, vision_changed);
    keys.clear();
    for (const auto& [key, value] : changes) keys += (keys.empty() ? "" : ", ") + std::string(key.view());
    return changes;
  });
  if (!written) return qm::fail(written.error());
  append_app_log("settings", "saved " + keys);
  if (vision_changed) (void)daemon_post(models::routes::kVlmRestart, models::NoBody{});
  return {};
}

qm::Result<std::string> identity_switch(const std::string& id) {
  auto view = identities_view();
  if (!view) return qm::fail(std::move(view.error()));
  const auto found = std::ranges::find_if(
      view->identities, [&](const IdentityItem& identity) { return identity.id.as_string().view() == id; });
  if (found == view->identities.end()) return qm::fail(fmt::format("no identity `{}`", id));
  json::Object changes;
  changes.insert_or_assign(std::string("active_identity_id"), json::Value(id));
  if (auto written = write_vault_config(changes); !written) return qm::fail(written.error());
  append_app_log("identity", "active identity -> " + id);
  (void)daemon_post(models::routes::kPhotosRescan, models::NoBody{});
  return found->name;
}

qm::Result<std::string> skill_seed_shape(const std::string& id) {
  auto reply = daemon_post_read(models::routes::kSkillSeedShape, models::ShapeBody{.id = id});
  if (!reply) return qm::fail(reply.error());
  if (*reply && (*reply)->ok && (*reply)->session) return std::move(*(*reply)->session);
  if (*reply && (*reply)->error) return qm::fail(std::move(*(*reply)->error));
  return qm::fail(std::string("Could not start a session"));
}

// ---- Local model pull ----

qm::Result<void> start_ollama_pull(StateTables& tables, const std::string& given,
                                   std::chrono::milliseconds stall_limit) {
  const std::string name(base::trim(given));
  if (name.empty()) return qm::fail(std::string("no model name"));
  // The pull's thread keeps the record alive past the tables' owner.
  std::shared_ptr<PullState> state = tables.shared<PullState>();
  {
    auto held = state->lock();
    if (held.damaged()) return qm::fail(std::string("poisoned lock: another task failed inside"));
    if (held->has_value() && (*held)->running) return qm::fail(std::string("a pull is already running"));
    PullRecord fresh;
    fresh.name = name;
    fresh.running = true;
    *held = std::move(fresh);
  }
  std::thread([state, name, stall_limit] { run_ollama_pull(*state, name, stall_limit); }).detach();
  return {};
}

namespace {

// Reads the pull's stream a line at a time; the reason it stopped early.
std::optional<std::string> read_pull_stream(PullState& state, base::HttpResponse& reply,
                                            std::chrono::milliseconds stall_limit) {
  std::string pending;
  const auto take_line = [&](std::string_view line) -> bool {
    auto value = json::parse(line);
    if (!value) return true;
    if (value->is_object()) {
      if (const json::Value* error = value->find("error"); error != nullptr && error->is_string()) {
        const std::string why(error->as_string().view());
        change_pull(state, [&](PullRecord& r) { r.error = why; });
        return false;
      }
    }
    const json::Value* status = value->is_object() ? value->find("status") : nullptr;
    const bool success = status != nullptr && status->is_string() && status->as_string().view() == "success";
    change_pull(state, [&](PullRecord& r) {
      r.statuses.push_back(*value);
      if (success) r.done = true;
    });
    return true;
  };
  while (true) {
    auto piece = reply.next_piece(stall_limit);
    if (!piece) return piece.error().display();
    if (piece->kind == base::BodyPiece::Kind::waited) return std::string("the download stalled");
    if (piece->kind == base::BodyPiece::Kind::end) break;
    pending.append(piece->data);
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!take_line(line)) return std::nullopt;
    }
  }
  if (!base::trim(pending).empty()) take_line(pending);
  return std::nullopt;
}

}  // namespace

void run_ollama_pull(PullState& state, const std::string& name, std::chrono::milliseconds stall_limit) {
  auto request = base::HttpRequest::json("POST", ollama_url("/api/pull"),
                                         codec::to_json_text(OllamaPullBody{.name = name, .stream = true}));
  request.head_timeout = stall_limit;
  base::HttpClient client({.connect_timeout = std::chrono::seconds(5), .timeout = std::nullopt});
  auto reply = client.send(request);
  std::optional<std::string> failed;
  if (!reply) {
    // No reply head within the limit is a stall like any other.
    const std::string why = reply.error().display();
    failed = why.find("operation timed out") != std::string::npos ? std::string("the download stalled") : why;
  } else if (auto bad = reply->error_for_status(); !bad) {
    failed = bad.error().display();
  } else {
    failed = read_pull_stream(state, *reply, stall_limit);
  }
  change_pull(state, [&](PullRecord& r) {
    if (failed) r.error = *failed;
    r.running = false;
  });
}

std::optional<OllamaPullStatus> ollama_pull_status(StateTables& tables) {
  std::optional<PullRecord> record;
  {
    auto held = tables.get<PullState>().lock();
    if (held.damaged()) return std::nullopt;
    record = *held;
  }
  if (!record) return std::nullopt;
  return OllamaPullStatus{.done = record->done,
                          .error = record->error,
                          .name = record->name,
                          .running = record->running,
                          .statuses = std::move(record->statuses)};
}

}  // namespace qm::desktop
