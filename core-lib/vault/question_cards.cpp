#include "core-lib/vault/question_cards.h"

#include <chrono>
#include <system_error>

#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"
#include "decisions/card_frontmatter.h"

namespace qm::vault {
namespace fs = std::filesystem;
using utils::lossy_utf8;
using utils::machine_name;
using utils::utf8_prefix;

bool question_card_in_scope(const fs::path& card, const std::optional<std::set<std::string>>& scope) {
  const fs::path parent = card.parent_path();
  if (parent.empty() || parent == card) return true;
  if (parent.filename() != "questions") return true;
  const fs::path grand = parent.parent_path();
  if (grand.empty() || grand == parent || grand.filename().empty()) return true;
  if (!scope) return true;
  return scope->contains(lossy_utf8(grand.filename().native()));
}

std::uint64_t file_mtime_nanos(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(path, ec);
  if (ec) return 0;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

std::vector<std::pair<std::string, std::string>> question_card_taken_fields(std::string_view run_name) {
  return {{"taken_by_run", decisions::yaml_quote(run_name)}, {"taken_on", decisions::yaml_quote(machine_name())}};
}

namespace {

// The text of a front-matter value, read through a tag; empty otherwise.
std::string_view text_of(const codec::yaml::Value* value) {
  while (value != nullptr && value->kind == codec::yaml::Value::Kind::Tagged)
    value = value->items.empty() ? nullptr : &value->items.front();
  if (value == nullptr || value->kind != codec::yaml::Value::Kind::String) return {};
  return value->text;
}

}  // namespace

std::string answer_delivery_message(const codec::yaml::Value& front_matter) {
  const std::string_view question = utf8_prefix(text_of(front_matter.find("question")), 140);
  const std::string_view answer = text_of(front_matter.find("answer"));
  std::string message = "[Answer received from the user] You asked: \"";
  message += question;
  message += "\" \u2014 they answered: \"";
  message += answer;
  message +=
      "\". Continue the workflow using this answer (update the live UI as you go). Tell them the OUTCOME, not your "
      "intention: if something they asked for could not be done, say so on a new question card. A failure written "
      "only to a log file is never seen, and \"I'm sending it now\" with nothing after it reads as done.";
  return message;
}

}  // namespace qm::vault
