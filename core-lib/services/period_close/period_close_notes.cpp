#include "core-lib/services/period_close/period_close_notes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/period_close/period_close_runs.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/slug_rules.h"
#include "decisions/card_frontmatter.h"
#include "decisions/text_rules.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineItemLine = "Bookkeeping line item (managed by the period-close workflow).";
constexpr std::string_view kRoundLine = "Round state (managed by the period-close workflow).";

// The note's front matter merged with `fields` (a key already there keeps
// its place) over the managed body line. A note that is there but cannot be
// read, or has no front matter, is refused rather than overwritten.
Result<void> merge_managed_note(
    const fs::path& path, std::vector<decisions::FieldUpdate> fields, std::string_view managed_line,
    const std::function<void(std::string_view, std::vector<decisions::FieldUpdate>&)>& last = {}) {
  std::string frontmatter;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto old = base::read_bounded(path, base::FileKind::note);
    if (!old) return fail(std::move(old.error()).context(fmt::format("read {}", path.string())));
    auto parts = decisions::split_card_frontmatter(*old);
    if (!parts) return fail(fmt::format("{} has no front matter to update; it is left as it is", path.string()));
    frontmatter = parts->frontmatter;
    if (!frontmatter.empty() && !frontmatter.ends_with('\n')) frontmatter += '\n';
  }
  const std::string base = "---\n" + frontmatter + "---\n\n" + std::string(managed_line) + "\n";
  if (last) last(base, fields);
  auto merged = decisions::set_frontmatter_fields(base, fields);
  if (!merged) return fail(fmt::format("serialize frontmatter of {}", path.string()));
  // The front-matter writer takes the blank lines off a body's start; a
  // managed note keeps one empty line between the fence and its line.
  const std::string body = std::string(managed_line) + "\n";
  if (merged->ends_with("---\n" + body)) merged->insert(merged->size() - body.size(), "\n");
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", path.parent_path().string(), ec.message()));
  return base::write_file_atomically(path, *merged, base::following_a_link());
}

// The value of `key` as written in the front matter, quotes kept.
std::optional<std::string> raw_field(std::string_view text, std::string_view key) {
  auto parts = decisions::split_card_frontmatter(text);
  if (!parts) return std::nullopt;
  for (std::string_view line : decisions::split_lines(parts->frontmatter)) {
    if (decisions::frontmatter_line_key(line) == key) return std::string(base::trim(line.substr(line.find(':') + 1)));
  }
  return std::nullopt;
}

std::optional<double> yaml_number(std::string_view raw) {
  if (raw.empty() || raw.front() == '"' || raw.front() == '\'') return std::nullopt;
  if (raw.front() == '+') raw.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (ec != std::errc() || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

std::string yaml_float(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// A staged document's bare file name; a value of separators only is kept.
std::string bare_file_name(const std::string& value) {
  std::string_view name = base::trim(value);
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  return name.empty() ? value : std::string(name);
}

// Sets `state` "done" and drops `detail` on the tracker's step `draft`; the
// new tracker text when a step changed.
std::optional<std::string> draft_step_done(const std::optional<std::string>& steps) {
  if (!steps) return std::nullopt;
  auto tracker = json::parse(*steps);
  if (!tracker || !tracker->is_array()) return std::nullopt;
  bool changed = false;
  for (json::Value& step : tracker->as_array()) {
    const json::Value* key = step.find("key");
    if (!key || !key->is_string() || key->as_string() != "draft") continue;
    step["state"] = "done";
    step.as_object().erase("detail");
    changed = true;
  }
  if (!changed) return std::nullopt;
  return json::to_text(*tracker);
}

}  // namespace

std::optional<fs::path> period_folder(const fs::path& vault, const std::optional<std::string>& books,
                                      std::string_view period) {
  auto run = period_close_run_path(vault, books && books->empty() ? std::nullopt : books, period);
  if (!run) return std::nullopt;
  return run->parent_path();
}

Result<fs::path> mark_period_sent(const fs::path& vault, const std::optional<std::string>& books,
                                  std::string_view period, std::string_view evidence,
                                  const std::optional<std::string>& current_activity) {
  const std::string_view said = base::trim(evidence);
  if (said.empty()) return fail("say how you know it went (where you saw it after sending)");
  const auto run = period_close_run_path(vault, books, period);
  std::error_code ec;
  if (!run || !fs::exists(*run, ec)) {
    return fail(fmt::format("no run for period {}{} \u2014 check the period and books", period,
                            books ? " in books " + *books : std::string()));
  }
  const std::string text = base::read_bounded(*run, base::FileKind::note).value_or(std::string());
  const bool already_sent = decisions::frontmatter_field(text, "status") == "sent";
  PeriodCloseRunUpdate update{.phase = "sent",
                              .current_activity = current_activity.value_or("Sent \u2014 waiting for your accountant"),
                              .status = "sent",
                              .steps = draft_step_done(decisions::frontmatter_field(text, "steps"))};
  if (auto written = write_period_close_run(vault, books, period, update); !written)
    return fail(std::move(written.error()));
  if (!already_sent) {
    if (auto entry = write_accountant_correspondence(vault, books, period, "Sent to accountant", said); !entry)
      return fail(std::move(entry.error()));
  }
  return *run;
}

Result<fs::path> write_period_close_round(const fs::path& vault, const PeriodCloseRoundUpdate& update) {
  const fs::path path = vault / "Notes" / "bookkeeping" / "round.md";
  std::vector<decisions::FieldUpdate> fields{{"kind", "period_close_round"}};
  const std::pair<std::string_view, const std::optional<std::string>*> given[] = {
      {"status", &update.status},         {"current_activity", &update.current_activity},
      {"swept_from", &update.swept_from}, {"swept_to", &update.swept_to},
      {"scanned", &update.scanned},       {"produced", &update.produced}};
  for (const auto& [key, value] : given)
    if (*value) fields.emplace_back(std::string(key), decisions::yaml_quote(**value));
  const std::string now = base::now_utc_text();
  auto stamps = [&](std::string_view note, std::vector<decisions::FieldUpdate>& all) {
    if (!raw_field(note, "started_at")) all.emplace_back("started_at", decisions::yaml_quote(now));
    all.emplace_back("updated_at", decisions::yaml_quote(now));
  };
  if (auto written = merge_managed_note(path, std::move(fields), kRoundLine, stamps); !written)
    return fail(std::move(written.error()));
  return path;
}

Result<fs::path> write_period_close_material(const fs::path& vault, const std::optional<std::string>& books,
                                             std::string_view period, std::string_view line_key,
                                             const MaterialUpdate& update) {
  const auto folder = period_folder(vault, books, period);
  if (!folder) return fail(fmt::format("{:?} is no period of a set of books", period));
  const fs::path path = *folder / "items" / (decisions::slugify(line_key) + ".md");
  std::vector<decisions::FieldUpdate> fields{
      {"line_key", decisions::yaml_quote(line_key)},
      {"period", decisions::yaml_quote(update.period.value_or(std::string(period)))}};
  auto text = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) fields.emplace_back(std::string(key), decisions::yaml_quote(*value));
  };
  text("kind", update.kind);
  if (update.sort_order) fields.emplace_back("sort_order", std::to_string(*update.sort_order));
  text("date", update.date);
  text("vendor", update.vendor);
  if (update.amount) fields.emplace_back("amount", yaml_float(*update.amount));
  text("currency", update.currency);
  text("category", update.category);
  text("receipt_path", update.receipt_path);
  if (update.staged_as) text("staged_as", bare_file_name(*update.staged_as));
  text("confidence", update.confidence);
  text("status", update.status);
  text("question_slug", update.question_slug);
  text("why", update.why);
  text("photo_uuid", update.photo_uuid);
  text("label", update.label);
  text("source", update.source);
  text("detail", update.detail);
  text("instrument", update.instrument);
  text("allocation", update.allocation);
  const bool has_status = update.status.has_value();
  const std::string now = base::now_utc_text();
  auto stamps = [&](std::string_view note, std::vector<decisions::FieldUpdate>& all) {
    if (!has_status && !raw_field(note, "status")) all.emplace_back("status", "skeleton");
    all.emplace_back("updated_at", decisions::yaml_quote(now));
  };
  if (auto written = merge_managed_note(path, std::move(fields), kLineItemLine, stamps); !written)
    return fail(std::move(written.error()));
  return path;
}

std::vector<std::string> find_duplicate_materials(const fs::path& vault, std::string_view period,
                                                  std::string_view line_key, const std::optional<std::string>& date,
                                                  std::optional<double> amount) {
  std::vector<std::string> keys;
  if (!date || !amount) return keys;
  const auto folder = period_folder(vault, std::nullopt, period);
  if (!folder) return keys;
  std::error_code ec;
  for (fs::directory_iterator it(*folder / "items", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    auto text = base::read_bounded(it->path(), base::FileKind::note);
    if (!text) continue;
    const auto key = decisions::frontmatter_field(*text, "line_key");
    if (!key || *key == line_key) continue;
    if (decisions::frontmatter_field(*text, "kind") == "deliverable") continue;
    if (decisions::frontmatter_field(*text, "status") == "excluded") continue;
    if (decisions::frontmatter_field(*text, "date") != *date) continue;
    const auto their = yaml_number(raw_field(*text, "amount").value_or(std::string()));
    if (!their || !(std::fabs(*their - *amount) < 0.005)) continue;
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace qm::services
