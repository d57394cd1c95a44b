// The stored forms of the configuration record: the text of config.json and
// the JSON value that the configuration tool edits and the problem report
// sends. Credentials are sealed in both forms (platform/secret_box.h) and
// opened again by the readers, which also take plain values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::models {

// Pretty JSON (two blanks per level), fields in record order, no line break
// after the closing brace. Fails only when a credential cannot be sealed, so
// that no credential is ever written in the clear.
Result<std::string> app_config_to_json_text(const AppConfig& config);

// The same members as a parsed object (keys in byte order).
Result<json::Value> app_config_to_json_value(const AppConfig& config);

// The whole text of config.json. Failure texts end with the position.
// `clear_secrets`, when given, tells whether the text held any credential
// in the clear (written before sealing existed, or by hand).
Result<AppConfig> app_config_from_json_text(std::string_view text, bool* clear_secrets = nullptr);

// A parsed value; failure texts carry no position.
Result<AppConfig> app_config_from_json_value(json::Value value);

// The field number (0 to 59) a key selects, counting the two second keys
// `ollama_model` and `swiftlm_llm_model`; none for any other key.
std::optional<std::size_t> match_app_config_key(std::string_view key);

// Every credential of the record sealed (empty ones stay empty); the copy is
// what the writers put out. An unchanged credential keeps its sealed text.
// An empty credential whose slot held a sealed text the last read could not
// open gets that text back, and while there are such texts no first key is
// made: the save fails instead.
Result<AppConfig> with_sealed_secrets(AppConfig config);

// Opens every sealed credential in place. One that cannot be opened reads as
// no credential (empty, or absent when optional) and a warning names the key
// file (at most once per 600 s); its sealed text is kept for the next write.
void open_secrets(AppConfig& config);

}  // namespace qm::models
