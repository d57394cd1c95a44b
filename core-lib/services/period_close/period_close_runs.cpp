#include "core-lib/services/period_close/period_close_runs.h"

#include <fmt/format.h>

#include "codec/yaml_value.h"
#include "core-lib/services/period_close/book_sets.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_frontmatter.h"
#include "decisions/text_rules.h"

namespace qm::services {

namespace fs = std::filesystem;

std::optional<fs::path> period_close_run_path(const fs::path& vault, const std::optional<std::string>& books,
                                              std::string_view period) {
  if (!decisions::is_safe_file_name(period)) return std::nullopt;
  fs::path folder = vault / "Notes" / "bookkeeping";
  if (books) {
    if (!decisions::is_safe_file_name(*books)) return std::nullopt;
    folder /= *books;
  }
  return folder / std::string(period) / "run.md";
}

Result<void> write_period_close_run(const fs::path& vault, const std::optional<std::string>& books,
                                    std::string_view period, const PeriodCloseRunUpdate& update) {
  const std::optional<std::string> owner = books && !books->empty() ? books : std::nullopt;
  if (!owner) {
    if (const auto sets = list_bookkeeping_sets(vault); !sets.empty()) {
      std::string slugs;
      for (const BookSet& set : sets) slugs += (slugs.empty() ? "" : ", ") + set.slug;
      return fail(
          fmt::format("refusing to write an ownerless run for period {}: this vault has named books ({}), so "
                      "every close belongs to one of them. Pass `books`.",
                      period, slugs));
    }
  }
  const auto path = period_close_run_path(vault, owner, period);
  if (!path) return fail(fmt::format("{:?} is no period of a set of books", period));
  const std::string now = base::now_utc_text();
  std::string text = "---\nkind: period_close_run\n---\n";
  if (auto old = base::read_bounded(*path, base::FileKind::note); old && old->starts_with("---")) text = *old;
  std::vector<decisions::FieldUpdate> fields{{"kind", "period_close_run"}, {"period", decisions::yaml_quote(period)}};
  if (owner) fields.emplace_back("books", decisions::yaml_quote(*owner));
  if (update.phase) fields.emplace_back("phase", decisions::yaml_quote(*update.phase));
  if (update.steps) fields.emplace_back("steps", decisions::yaml_quote(*update.steps));
  if (update.current_activity) fields.emplace_back("current_activity", decisions::yaml_quote(*update.current_activity));
  if (update.status) fields.emplace_back("status", decisions::yaml_quote(*update.status));
  if (update.accountant) fields.emplace_back("accountant", decisions::yaml_quote(*update.accountant));
  if (update.closed_via) fields.emplace_back("closed_via", decisions::yaml_quote(*update.closed_via));
  if (!decisions::frontmatter_field(text, "started_at")) fields.emplace_back("started_at", decisions::yaml_quote(now));
  fields.emplace_back("updated_at", decisions::yaml_quote(now));
  auto updated = decisions::set_frontmatter_fields(text, fields);
  if (!updated) return fail(fmt::format("the run record {} has no front matter to update", path->string()));
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(fmt::format("could not create {}: {}", path->parent_path().string(), ec.message()));
  return base::write_file_atomically(*path, *updated);
}

bool period_close_run_needs_start(const fs::path& vault, const std::optional<std::string>& books,
                                  std::string_view period) {
  const auto path = period_close_run_path(vault, books, period);
  if (!path) return false;
  auto text = base::read_bounded(*path, base::FileKind::note);
  if (!text) return true;
  for (std::string_view line : decisions::split_lines(*text)) {
    if (!line.starts_with("status:")) continue;
    const std::string_view value = base::trim(line.substr(7));
    return value.empty() || value == "done";
  }
  return true;
}

Result<std::optional<fs::path>> note_period_close_interruption(const fs::path& vault, std::string_view period,
                                                               std::string_view started, std::string_view stopped,
                                                               bool only_running) {
  const fs::path bookkeeping = vault / "Notes" / "bookkeeping";
  std::vector<fs::path> runs;
  std::error_code ec;
  if (fs::is_directory(bookkeeping / std::string(period), ec))
    runs.push_back(bookkeeping / std::string(period) / "run.md");
  for (const auto& books : fs::directory_iterator(bookkeeping, ec)) {
    std::error_code inner;
    if (books.is_directory(inner) && fs::is_directory(books.path() / std::string(period), inner) &&
        books.path().filename() != std::string(period))
      runs.push_back(books.path() / std::string(period) / "run.md");
  }
  if (runs.size() != 1) return std::optional<fs::path>();
  const fs::path run = runs.front();
  auto text = base::read_text_without_bom(run);
  if (!text) return fail(fmt::format("no run header at {} to record an interruption on", run.string()));
  auto split = base::split_frontmatter(*text);
  if (!split) return fail(fmt::format("no run header at {} to record an interruption on", run.string()));
  if (only_running && decisions::frontmatter_field(*text, "status") != "running") return std::optional<fs::path>();
  std::vector<std::pair<std::string, std::string>> kept;  // started, stopped
  if (auto fm = codec::yaml::read_mapping(split->frontmatter))
    if (const auto* list = fm->find("interruptions"); list && list->kind == codec::yaml::Value::Kind::Sequence)
      for (const auto& item : list->items) {
        const auto* s = item.find("started");
        const auto* e = item.find("stopped");
        if (s && e && s->kind == codec::yaml::Value::Kind::String && e->kind == codec::yaml::Value::Kind::String)
          kept.emplace_back(s->text, e->text);
      }
  kept.insert(kept.begin(), {std::string(started), std::string(stopped)});
  if (kept.size() > 5) kept.resize(5);
  std::string list = "[";
  for (std::size_t i = 0; i < kept.size(); ++i)
    list += fmt::format("{}{{started: {}, stopped: {}}}", i ? ", " : "", decisions::yaml_quote(kept[i].first),
                        decisions::yaml_quote(kept[i].second));
  list += "]";
  auto updated = decisions::set_frontmatter_fields(
      *text, {{"interruptions", list}, {"updated_at", decisions::yaml_quote(stopped)}});
  if (!updated) return fail(fmt::format("no run header at {} to record an interruption on", run.string()));
  if (auto written = base::write_file_atomically(run, *updated); !written) return fail(written.error());
  return std::optional<fs::path>(run);
}

}  // namespace qm::services
