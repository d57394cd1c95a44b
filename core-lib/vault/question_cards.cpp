#include "core-lib/vault/question_cards.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/bounded_read.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/vault/markdown_entries.h"
#include "core/models/vault_layout.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_frontmatter.h"
#include "platform/folder_times.h"

namespace qm::vault {
namespace fs = std::filesystem;
using base::lossy_utf8;
using base::machine_name;
using base::utf8_prefix;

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
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

bool is_identity_folder_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name != "_unmapped";
}

namespace {

bool is_folder(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);
}

// Adds every card-like file of `folder` (extension exactly ".md"; folders
// are no cards) with its stamp: one listing and one stat per file, relative
// to the open folder, as a steady pass over thousands of cards must be cheap.
void add_markdown_entries(const fs::path& folder, WatchSnapshot& into) {
  const auto entries = platform::list_files_with_times(folder, ".md");
  if (!entries) return;
  // The entries come in name order, so each one goes at the end of its run.
  auto hint = into.end();
  for (const platform::TimedEntry& entry : *entries)
    hint = std::next(into.emplace_hint(hint, folder / entry.name, entry.stamp));
}

void add_period_close_run(const fs::path& run, WatchSnapshot& into) {
  std::error_code ec;
  if (fs::is_regular_file(run / "run.md", ec))
    into.emplace(run / "run.md", platform::stamp_as_listed(run / "run.md").value_or(platform::ListedStamp{}));
  add_markdown_entries(run / "items", into);
}

}  // namespace

std::vector<fs::directory_entry> subfolders(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_folder(*it)) out.push_back(*it);
  }
  return out;
}

std::vector<fs::path> question_card_folders(const fs::path& registry) {
  std::vector<fs::path> out;
  for (const fs::directory_entry& identity : subfolders(registry))
    if (is_identity_folder_name(lossy_utf8(identity.path().filename().native())))
      out.push_back(identity.path() / "questions");
  return out;
}

std::vector<fs::path> period_close_run_folders(const fs::path& bookkeeping) {
  std::vector<fs::path> out;
  for (const fs::directory_entry& entry : subfolders(bookkeeping)) {
    const std::string name = lossy_utf8(entry.path().filename().native());
    if (name == "books") continue;
    if (decisions::is_valid_period(name)) {
      out.push_back(entry.path());
      continue;
    }
    for (const fs::directory_entry& inner : subfolders(entry.path()))
      if (decisions::is_valid_period(lossy_utf8(inner.path().filename().native()))) out.push_back(inner.path());
  }
  return out;
}

WatchSnapshot snapshot_question_cards(const fs::path& registry) {
  WatchSnapshot out;
  for (const fs::path& questions : question_card_folders(registry)) add_markdown_entries(questions, out);
  return out;
}

WatchSnapshot snapshot_bookkeeping(const fs::path& bookkeeping) {
  WatchSnapshot out;
  for (const fs::path& run : period_close_run_folders(bookkeeping)) add_period_close_run(run, out);
  return out;
}

std::optional<fs::path> identity_questions_dir(const fs::path& registry, std::string_view identity_id) {
  if (identity_id != base::trim(identity_id) || !decisions::is_safe_file_name(identity_id)) return std::nullopt;
  return registry / std::string(identity_id) / "questions";
}

std::optional<fs::path> active_questions_dir(const models::AppConfig& config) {
  if (!config.active_identity_id) return std::nullopt;
  return identity_questions_dir(models::registry_dir(config), *config.active_identity_id);
}

namespace {

// A card that is a link to a file outside the vault is no card: nothing
// the system writes is one, and no answer is ever taken from one.
bool leads_out_of(const fs::directory_entry& entry, const fs::path& vault) {
  std::error_code ec;
  if (!entry.is_symlink(ec) || ec) return ec.operator bool();
  const fs::path target = fs::canonical(entry.path(), ec);
  if (ec) return true;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return true;
  auto t = target.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++t)
    if (t == target.end() || *t != *r) return true;
  return false;
}

// False when the walk was told to end.
bool walk_cards_in(const fs::path& questions, const fs::path& vault, const CardVisit& visit) {
  std::vector<fs::path> cards;
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  if (ec) return true;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (leads_out_of(*it, vault)) continue;
    if (auto card = markdown_file_path(*it)) cards.push_back(std::move(*card));
  }
  std::sort(cards.begin(), cards.end(), PathBytesLess{});
  for (const fs::path& card : cards) {
    auto text = base::read_bounded(card, base::FileKind::note);
    if (!text) continue;
    if (text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
    if (!visit(card, *text)) return false;
  }
  return true;
}

}  // namespace

void walk_question_cards(const fs::path& registry, const CardWalkOptions& options, const CardVisit& visit) {
  if (options.identity) {
    if (auto questions = identity_questions_dir(registry, *options.identity))
      walk_cards_in(*questions, registry.parent_path(), visit);
    return;
  }
  std::vector<fs::path> identities;
  for (const fs::directory_entry& identity : subfolders(registry))
    if (is_identity_folder_name(lossy_utf8(identity.path().filename().native()))) identities.push_back(identity.path());
  std::sort(identities.begin(), identities.end(), PathBytesLess{});
  for (const fs::path& identity : identities)
    if (!walk_cards_in(identity / "questions", registry.parent_path(), visit)) return;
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
