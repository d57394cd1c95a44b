// Shared by the tests of the configuration record and the records declared
// beside it: the configuration's required keys, reading JSON text with its
// position checked, and the words failures list.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core/models/config_codec.h"

namespace qm::models::config_cases {

inline const std::string kRequired = R"("onboarding_complete": false, "onboarding_step": 0, "selected_assets": [], )"
                                     R"("photos_permission_granted": false, "full_disk_access_granted": false)";

// A configuration object: the five required keys and `extra` members.
inline std::string with_required(std::string_view extra = "") {
  std::string text = "{" + kRequired;
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

// The same from JSON text; the position suffix is checked and cut off.
template <class T>
inline std::string from_text(std::string_view json) {
  auto read = codec::read_from_text<T>(json);
  if (read) return "ok";
  static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
  std::string text = read.error().display();
  if (!std::regex_search(text, suffix)) return "no position in: " + text;
  return std::regex_replace(text, suffix, "");
}

inline std::string config_from_value(std::string_view json) {
  auto value = json::parse(json);
  if (!value) return "unparsable test input";
  auto read = app_config_from_json_value(std::move(*value));
  return read ? "ok" : read.error().display();
}

inline AppConfig read_config(std::string_view json) {
  auto read = app_config_from_json_text(json);
  EXPECT_TRUE(read) << read.error().display();
  return read ? *read : AppConfig{};
}

constexpr const char* kBackends = "one of `anthropic`, `ollama_local`, `ollama_cloud`, `swiftlm_local`";
constexpr const char* kKinds =
    "one of `GitRepo`, `GitLogFile`, `BrowserHistory`, `IMessage`, `AppleHealthExport`, `SlackApi`, `Telegram`, "
    "`WhatsApp`, `ChatExportFile`, `Transactions`";

}  // namespace qm::models::config_cases
