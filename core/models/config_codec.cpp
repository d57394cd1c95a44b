#include "core/models/config_codec.h"

#include <array>
#include <tuple>
#include <variant>

#include "core-lib/codec/codec.h"
#include "platform/secret_box.h"

namespace qm::models {
namespace {

// Calls fn(text) on every credential the record holds.
template <class Config, class Fn>
void for_each_secret(Config& config, Fn&& fn) {
  if (config.current_account_token) fn(*config.current_account_token);
  for (auto& account : config.known_accounts) fn(account.token);
  for (auto& source : config.cloud_sources) {
    if (source.auth_token) fn(*source.auth_token);
    for (auto& token : source.known_tokens) fn(token);
  }
  for (auto& source : config.breadcrumb_sources) {
    if (auto* slack = std::get_if<breadcrumb::SlackApi>(&source.source_type)) fn(slack->token);
  }
}

}  // namespace

Result<AppConfig> with_sealed_secrets(AppConfig config) {
  std::optional<Error> failed;
  for_each_secret(config, [&](std::string& text) {
    if (failed || text.empty()) return;
    auto sealed = platform::seal_secret(text);
    if (!sealed) {
      failed = sealed.error();
      return;
    }
    text = std::move(*sealed);
  });
  if (failed) return fail(*failed);
  return config;
}

void open_secrets(AppConfig& config) {
  for_each_secret(config, [](std::string& text) {
    if (platform::is_sealed(text)) text = platform::open_secret(text);
  });
}

Result<std::string> app_config_to_json_text(const AppConfig& config) {
  auto sealed = with_sealed_secrets(config);
  if (!sealed) return fail(sealed.error());
  return codec::to_json_text(*sealed, json::Layout::pretty);
}

Result<json::Value> app_config_to_json_value(const AppConfig& config) {
  auto sealed = with_sealed_secrets(config);
  if (!sealed) return fail(sealed.error());
  return codec::to_json_value(*sealed);
}

Result<AppConfig> app_config_from_json_text(std::string_view text) {
  auto config = codec::read_from_text<AppConfig>(text);
  if (config) open_secrets(*config);
  return config;
}

Result<AppConfig> app_config_from_json_value(json::Value value) {
  auto config = codec::read_from_value<AppConfig>(std::move(value));
  if (config) open_secrets(*config);
  return config;
}

std::optional<std::size_t> match_app_config_key(std::string_view key) {
  static constexpr auto& d = codec::describe<AppConfig>;
  static constexpr auto keys = d.keys();
  static constexpr auto second_keys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.second_key...}; }, d.fields);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key || (!second_keys[i].empty() && second_keys[i] == key)) return i;
  }
  return std::nullopt;
}

}  // namespace qm::models
