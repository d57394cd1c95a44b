#include "core/models/config_codec.h"

#include <fmt/core.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>

#include "codec/codec_compile.h"
#include "base/atomic_write.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "core/models/config_reads.h"
#include "platform/secret_box.h"

namespace qm::models {
namespace {

constexpr std::string_view kLogTarget = "quillmoor::models::config";

// Calls fn(slot, field) on every credential the record holds; `field` is a
// std::optional<std::string> or a std::string, `slot` names its place in the
// record by the owners' ids, so that it survives reordering.
template <class Config, class Fn>
void for_each_secret(Config& config, Fn&& fn) {
  fn(std::string("current_account_token"), config.current_account_token);
  for (auto& account : config.known_accounts) fn("known_accounts/" + account.id, account.token);
  for (auto& source : config.cloud_sources) {
    fn("cloud_sources/" + source.id + "/auth_token", source.auth_token);
    for (std::size_t i = 0; i < source.known_tokens.size(); ++i)
      fn("cloud_sources/" + source.id + "/known_tokens/" + std::to_string(i), source.known_tokens[i]);
  }
  for (auto& source : config.breadcrumb_sources) {
    if (auto* slack = std::get_if<breadcrumb::SlackApi>(&source.source_type))
      fn("breadcrumb_sources/" + source.id, slack->token);
  }
}

std::string* text_of(std::string& field) { return &field; }
std::string* text_of(std::optional<std::string>& field) { return field ? &*field : nullptr; }
void clear(std::string& field) { field.clear(); }
void clear(std::optional<std::string>& field) { field.reset(); }
void assign(std::string& field, const std::string& text) { field = text; }
void assign(std::optional<std::string>& field, const std::string& text) { field = text; }

// True when a credential is held in the clear (not empty, not sealed).
bool holds_clear_secret(AppConfig& config) {
  bool clear = false;
  for_each_secret(config, [&](const std::string&, auto& field) {
    const std::string* text = text_of(field);
    if (text != nullptr && !text->empty() && !platform::is_sealed(*text)) clear = true;
  });
  return clear;
}

// Sealed credentials of the last configuration read that the key on disk
// cannot open, by slot, together with the key path they were read under.
// Callers see no credential there; saves write the sealed text back
// unchanged, so restoring the key file brings them back.
struct UnopenedSecrets {
  std::mutex lock;
  std::string key_path;
  std::map<std::string, std::string> by_slot;
};

std::string current_key_path() {
  auto path = platform::secret_key_path();
  return path ? path->native() : std::string();
}

UnopenedSecrets& unopened_secrets() {
  static UnopenedSecrets u;
  return u;
}

// Calls fn(key, text) on every setting that names a folder or file: `key`
// says where in the record it lies ("media_folders[1]",
// "breadcrumb_sources[0].path"), `text` is null for an absent optional.
template <class Fn>
void for_each_path_setting(const AppConfig& config, Fn&& fn) {
  const auto opt = [](const std::optional<std::string>& o) { return o ? &*o : nullptr; };
  const auto at = [](std::string_view list, std::size_t i, std::string_view field = {}) {
    std::string key = std::string(list) + "[" + std::to_string(i) + "]";
    if (!field.empty()) key += "." + std::string(field);
    return key;
  };
  fn(std::string("quillmoor_path"), &config.quillmoor_path);
  fn(std::string("notes_path_override"), opt(config.notes_path_override));
  fn(std::string("registry_path_override"), opt(config.registry_path_override));
  fn(std::string("media_path_override"), opt(config.media_path_override));
  fn(std::string("vault_path"), &config.vault_path);
  fn(std::string("journal_path"), &config.journal_path);
  for (std::size_t i = 0; i < config.selected_assets.size(); ++i)
    fn(at("selected_assets", i), &config.selected_assets[i]);
  if (config.media_folders)
    for (std::size_t i = 0; i < config.media_folders->size(); ++i)
      fn(at("media_folders", i), &(*config.media_folders)[i]);
  for (std::size_t i = 0; i < config.identities.size(); ++i)
    fn(at("identities", i, "demo_dataset_root"), opt(config.identities[i].demo_dataset_root));
  for (std::size_t i = 0; i < config.known_accounts.size(); ++i)
    fn(at("known_accounts", i, "folder_name"), &config.known_accounts[i].folder_name);
  for (std::size_t i = 0; i < config.device_sources.size(); ++i) {
    const auto& partitions = config.device_sources[i].partitions;
    for (std::size_t j = 0; j < partitions.size(); ++j)
      fn(at("device_sources", i, at("partitions", j, "mount_point")), opt(partitions[j].mount_point));
  }
  for (std::size_t i = 0; i < config.breadcrumb_sources.size(); ++i) {
    std::visit(
        [&](const auto& source) {
          using T = std::decay_t<decltype(source)>;
          if constexpr (requires { source.path; }) fn(at("breadcrumb_sources", i, "path"), &source.path);
          if constexpr (std::is_same_v<T, breadcrumb::BrowserHistory>)
            fn(at("breadcrumb_sources", i, "profile_path"), opt(source.profile_path));
          if constexpr (std::is_same_v<T, breadcrumb::WhatsApp>)
            fn(at("breadcrumb_sources", i, "store_path"), opt(source.store_path));
        },
        config.breadcrumb_sources[i].source_type);
  }
}

// A NUL character can name no path: the operating system would cut the text
// there and use another folder (an empty media folder widens to "/").
Result<void> check_path_settings(const AppConfig& config) {
  std::optional<Error> refused;
  for_each_path_setting(config, [&](const std::string& key, const std::string* text) {
    if (refused || text == nullptr || text->find('\0') == std::string::npos) return;
    refused = Error(codec::invalid_value(codec::found::string(*text), "a path without NUL characters")).context(key);
  });
  if (refused) return fail(std::move(*refused));
  return {};
}

// After a key loss, the sealed credentials no key here opens go to a file
// of their own beside the key ("unopened-credentials-<time>.json", slot to
// sealed text), so that a new key can seal what is saved now and the lost
// ones still open the day the old key file is restored. Fails, keeping
// everything as it is, when that file cannot be written.
Result<void> keep_unopened_aside(const std::map<std::string, std::string>& unopened) {
  auto key = platform::secret_key_path();
  if (!key) return fail(key.error());
  const std::int64_t now =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
  const std::string stamp = base::civil_time_text(base::civil_time_of(now), base::kCompactTLayout) + "Z";
  const std::filesystem::path aside = key->parent_path() / ("unopened-credentials-" + stamp + ".json");
  const std::string text = codec::to_json_text(unopened, json::Layout::pretty);
  if (auto written = base::write_file_atomically(aside, text); !written) {
    return fail(written.error().context("Failed to keep aside the credentials sealed with the lost secret key"));
  }
  std::string slots;
  for (const auto& [slot, sealed] : unopened) slots += (slots.empty() ? "" : ", ") + slot;
  log::warn(kLogTarget,
            "The secret key {} is lost: {} stored credential(s) it sealed ({}) were kept aside in {} and a new key "
            "seals the credentials saved now; restore the lost key file to open them again",
            log::quoted(key->native()), unopened.size(), slots, log::quoted(aside.native()));
  return {};
}

}  // namespace

Result<AppConfig> with_sealed_secrets(AppConfig config) {
  std::map<std::string, std::string> unopened;
  {
    UnopenedSecrets& u = unopened_secrets();
    std::lock_guard lock(u.lock);
    if (u.key_path == current_key_path()) unopened = u.by_slot;
  }
  // A credential to seal after a key loss needs a new key, which could never
  // open what the lost one sealed: those go aside first.
  if (holds_clear_secret(config) && !unopened.empty() && !platform::have_secret_key()) {
    if (auto kept = keep_unopened_aside(unopened); !kept) return fail(kept.error());
    unopened.clear();
    UnopenedSecrets& u = unopened_secrets();
    std::lock_guard lock(u.lock);
    u.by_slot.clear();
  }
  const platform::NewKey new_key = unopened.empty() ? platform::NewKey::allowed : platform::NewKey::refused;
  std::optional<Error> failed;
  for_each_secret(config, [&](const std::string& slot, auto& field) {
    if (failed) return;
    std::string* text = text_of(field);
    if (text == nullptr || text->empty()) {
      if (auto kept = unopened.find(slot); kept != unopened.end()) assign(field, kept->second);
      return;
    }
    auto sealed = platform::seal_secret(*text, new_key);
    if (!sealed) {
      failed = sealed.error();
      return;
    }
    *text = std::move(*sealed);
  });
  if (failed) return fail(*failed);
  return config;
}

void open_secrets(AppConfig& config) {
  std::map<std::string, std::string> unopened;
  for_each_secret(config, [&](const std::string& slot, auto& field) {
    std::string* text = text_of(field);
    if (text == nullptr || !platform::is_sealed(*text)) return;
    if (auto plain = platform::try_open_secret(*text)) {
      *text = std::move(*plain);
    } else {
      unopened.emplace(slot, std::move(*text));
      clear(field);
    }
  });
  const std::string key_path = current_key_path();
  if (!unopened.empty()) {
    log::warn_once("config.unopened_secrets", kLogTarget,
                   "{} stored credential(s) cannot be opened with the secret key {}; they read as absent until "
                   "that key file is restored",
                   unopened.size(), log::quoted(key_path));
  }
  UnopenedSecrets& u = unopened_secrets();
  std::lock_guard lock(u.lock);
  u.key_path = key_path;
  u.by_slot = std::move(unopened);
}

Result<std::string> app_config_to_json_text(const AppConfig& config) {
  if (auto checked = check_path_settings(config); !checked) return fail(std::move(checked).error());
  auto sealed = with_sealed_secrets(config);
  if (!sealed) return fail(sealed.error());
  return codec::to_json_text(*sealed, json::Layout::pretty);
}

Result<json::Value> app_config_to_json_value(const AppConfig& config) {
  if (auto checked = check_path_settings(config); !checked) return fail(std::move(checked).error());
  auto sealed = with_sealed_secrets(config);
  if (!sealed) return fail(sealed.error());
  return codec::to_json_value(*sealed);
}

Result<AppConfig> app_config_from_json_text(std::string_view text, bool* clear_secrets) {
  auto config = config_reads::from_text(text);
  if (!config) return config;
  if (auto checked = check_path_settings(*config); !checked) return fail(std::move(checked).error());
  if (clear_secrets != nullptr) *clear_secrets = holds_clear_secret(*config);
  open_secrets(*config);
  return config;
}

Result<AppConfig> app_config_from_json_value(json::Value value) {
  auto config = config_reads::from_value(std::move(value));
  if (!config) return config;
  if (auto checked = check_path_settings(*config); !checked) return fail(std::move(checked).error());
  open_secrets(*config);
  return config;
}

std::optional<std::size_t> match_app_config_key(std::string_view key) {
  static constexpr auto& d = codec::describe<AppConfig>;
  static constexpr auto keys = d.keys();
  static constexpr auto second_keys = codec::apply_items(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.second_key...}; }, d.fields);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key || (!second_keys[i].empty() && second_keys[i] == key)) return i;
  }
  return std::nullopt;
}

}  // namespace qm::models

QM_CODEC_COMPILE_WRITERS(qm::models::AppConfig);
