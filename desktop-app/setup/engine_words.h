// The engine words of Claude written for Codex over a reply record, before
// the codec writes it: every text the record holds (in its records, lists,
// maps, variants and JSON values) goes through the same rewording.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::desktop {

// The engine words of Claude written for Codex: "Claude Code" as "Codex",
// then "Claude" as "ChatGPT", "Anthropic" as "OpenAI" and "Pro or Max" as
// "a paid ChatGPT plan"; an `email` inside the text stays as it is.
std::string engine_words_for_codex(std::string text);
std::string engine_words_for_codex_keeping(const std::string& text, const std::optional<std::string>& email);

// Every text of `value` written for Codex, an `email` inside one kept.
void adapt_json_texts(json::Value& value, const std::optional<std::string>& email);

namespace engine_words_detail {

// Declared together first, so that each finds the others whatever it holds.
template <class T>
void reword(T& value, const std::optional<std::string>& email);
template <class T>
void reword(std::optional<T>& value, const std::optional<std::string>& email);
template <class T>
void reword(std::vector<T>& list, const std::optional<std::string>& email);
template <class T>
void reword(std::map<std::string, T>& map, const std::optional<std::string>& email);
template <class... T>
void reword(std::variant<T...>& alternatives, const std::optional<std::string>& email);

template <class T>
void reword_fields(T& record, const std::optional<std::string>& email) {
  codec::apply_items([&](const auto&... f) { (reword(record.*(f.member), email), ...); }, codec::describe<T>.fields);
}

template <class T>
void reword(T& value, const std::optional<std::string>& email) {
  if constexpr (std::is_same_v<T, std::string>) {
    value = engine_words_for_codex_keeping(value, email);
  } else if constexpr (std::is_same_v<T, json::Value>) {
    adapt_json_texts(value, email);
  } else if constexpr (codec::DescribedRecord<T>) {
    reword_fields(value, email);
  }
}
template <class T>
void reword(std::optional<T>& value, const std::optional<std::string>& email) {
  if (value) reword(*value, email);
}
template <class T>
void reword(std::vector<T>& list, const std::optional<std::string>& email) {
  for (T& item : list) reword(item, email);
}
template <class T>
void reword(std::map<std::string, T>& map, const std::optional<std::string>& email) {
  for (auto& entry : map) reword(entry.second, email);
}
template <class... T>
void reword(std::variant<T...>& alternatives, const std::optional<std::string>& email) {
  std::visit([&](auto& held) { reword(held, email); }, alternatives);
}

}  // namespace engine_words_detail

// Every text of a described reply record written for Codex when `codex`.
template <class Record>
void adapt_record_words(Record& record, const std::optional<std::string>& email, bool codex) {
  if (codex) engine_words_detail::reword(record, email);
}

}  // namespace qm::desktop
