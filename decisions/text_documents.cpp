#include "decisions/text_documents.h"

#include <set>
#include <vector>

#include "codec/json_reader.h"

namespace qm::decisions {
namespace {

// The member names of a flat object of strings as written, in order: the
// reader keeps one of two equal names, so a name given twice is only seen in
// the text. Every other string at the top level is a name.
std::vector<std::string_view> written_member_names(std::string_view json_text) {
  std::vector<std::string_view> names;
  bool name_next = true;
  for (size_t i = 0; i < json_text.size(); ++i) {
    if (json_text[i] != '"') continue;
    size_t end = i + 1;
    while (end < json_text.size() && json_text[end] != '"') end += json_text[end] == '\\' ? 2 : 1;
    if (name_next) names.push_back(json_text.substr(i + 1, end - i - 1));
    name_next = !name_next;
    i = end;
  }
  return names;
}

}  // namespace

Result<std::map<std::string, std::string>> read_text_document(std::string_view locale, std::string_view group,
                                                              std::string_view json_text) {
  const auto fail_with = [&](std::string_view why) {
    return fail("data/messages/" + std::string(locale) + "/" + std::string(group) +
                ".json is not a flat string map: " + std::string(why));
  };
  auto value = json::parse(json_text);
  if (!value) return fail_with(value.error().message());
  if (!value->is_object()) return fail_with("not an object");
  std::map<std::string, std::string> out;
  for (const auto& [key, text] : value->as_object()) {
    if (!text.is_string()) return fail_with("the value of " + std::string(key) + " is not a string");
    out.emplace(key, text.as_string());
  }
  // A key given twice keeps one of its two texts without a word.
  std::set<std::string_view> seen;
  for (std::string_view name : written_member_names(json_text)) {
    if (!seen.insert(name).second) return fail_with("the key " + std::string(name) + " is given twice");
  }
  return out;
}

}  // namespace qm::decisions
