#include "core-lib/services/period_close/period_close_actions.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "codec/yaml_codec.h"
#include "base/log.h"
#include "core-lib/services/studios/favour_asks.h"
#include "core-lib/services/period_close/period_close_runs.h"
#include "core-lib/services/period_close/period_close_views.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/slug_rules.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_reading.h"

namespace qm::services {

namespace fs = std::filesystem;
using codec::yaml::Value;

namespace {

constexpr std::string_view kPeriodCloseActionsLog = "quillmoor::services::period_close";
constexpr std::string_view kItemLine = "Bookkeeping line item (managed by the period-close workflow).\n";

Result<fs::path> period_run_folder(const fs::path& vault, const std::optional<std::string>& books,
                                   std::string_view period) {
  auto run = period_close_run_path(vault, books, period);
  if (!run) return fail(fmt::format("{:?} is no period of a set of books", period));
  return run->parent_path();
}

// The text of a front-matter key, read through a tag; none otherwise.
std::optional<std::string> text_at(const Value& map, std::string_view key) {
  const Value* v = map.find(key);
  while (v && v->kind == Value::Kind::Tagged && !v->items.empty()) v = &v->items.front();
  if (!v || v->kind != Value::Kind::String) return std::nullopt;
  return v->text;
}

// The step tracker with `state` "done" and no `detail` on each step object
// that `pick` chooses; none when the tracker is no JSON list or nothing
// changed.
template <class Pick>
std::optional<std::string> steps_done(const fs::path& run, Pick pick) {
  auto steps = text_at(read_note_frontmatter(run), "steps");
  if (!steps) return std::nullopt;
  auto list = codec::read_from_text<json::Value>(*steps);
  if (!list || !list->is_array()) return std::nullopt;
  bool changed = false;
  for (json::Value& step : list->as_array()) {
    if (!step.is_object() || !pick(step)) continue;
    step["state"] = "done";
    step.as_object().erase("detail");
    changed = true;
  }
  if (!changed) return std::nullopt;
  return json::to_text(*list);
}

Result<fs::path> run_path(const fs::path& vault, const std::optional<std::string>& books, std::string_view period) {
  auto run = period_close_run_path(vault, books, period);
  if (!run) return fail(fmt::format("{:?} is no period of a set of books", period));
  return *run;
}

// A card of the period that the close takes out of the person's way: one
// whose status reads open as the window reads it.
bool dismissed_by_close(std::string_view text, const Value& fm, std::string_view period,
                        const std::optional<std::string>& books) {
  if (text_at(fm, "entity_type") != "question" || decisions::question_card_status(text) != "open") return false;
  if (text_at(fm, "period") != period || text_at(fm, "kind") == "favour") return false;
  const std::string card_books(base::trim(text_at(fm, "books").value_or("")));
  return card_books.empty() || (books && card_books == base::trim(*books));
}

void dismiss_period_cards(const fs::path& vault, const std::optional<std::string>& books, std::string_view period,
                          std::string_view note) {
  for (const auto& [card, mtime] : vault::snapshot_question_cards(vault / "Registry")) {
    (void)mtime;
    auto text = base::read_bounded(card, base::FileKind::note);
    if (!text) continue;
    auto split = base::split_frontmatter(*text);
    if (!split) continue;
    auto fm = codec::yaml::read_mapping(split->frontmatter);
    if (!fm || !dismissed_by_close(*text, *fm, period, books)) continue;
    auto updated = decisions::set_frontmatter_fields(*text, {{"status", "dismissed"}});
    Result<void> written = fail("the card's front matter cannot be rewritten");
    // The card's own text is kept as it was, blank lines included; the
    // heading follows it after one empty line.
    auto new_frame = updated ? base::frame_note(*updated) : Result<base::NoteFrame>(fail("no front matter"));
    auto old_frame = base::frame_note(*text);
    if (new_frame && old_frame) {
      const std::string_view head = std::string_view(*updated).substr(0, new_frame->closer_end);
      const std::string_view body = base::trim_end(std::string_view(*text).substr(old_frame->closer_end));
      written = base::write_file_atomically(
          card, fmt::format("{}{}\n\n## Dismissed ({})\n\n{}\n", head, body, base::now_utc_text(), note));
    }
    if (!written) {
      log::warn(kPeriodCloseActionsLog, "period-close: could not dismiss {}: {}", card.string(),
                written.error().display());
    }
  }
}

}  // namespace

Result<fs::path> write_accountant_correspondence(const fs::path& vault, const std::optional<std::string>& books,
                                                 std::string_view period, std::string_view title,
                                                 std::string_view text) {
  auto folder = period_run_folder(vault, books, period);
  if (!folder) return std::unexpected(folder.error());
  const fs::path path = *folder / "accountant-correspondence.md";
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(fmt::format("could not create {}: {}", folder->string(), ec.message()));
  std::string thread;
  if (fs::exists(path, ec)) {
    auto old = base::read_bounded(path, base::FileKind::note);
    if (!old) return fail(fmt::format("could not read {}: {}", path.string(), old.error().display()));
    thread = std::move(*old);
  }
  if (thread.empty()) thread = fmt::format("# Accountant correspondence \u2014 {}\n", period);
  thread =
      fmt::format("{}\n## {} \u00b7 {}\n\n{}\n", base::trim_end(thread), title, base::now_utc_text(), base::trim(text));
  if (auto written = base::write_file_atomically(path, thread); !written) return std::unexpected(written.error());
  return path;
}

Result<fs::path> set_period_close_run_status(const fs::path& vault, const std::optional<std::string>& books,
                                             std::string_view period, std::string_view status,
                                             const std::optional<std::string>& current_activity,
                                             std::string_view note) {
  auto run = run_path(vault, books, period);
  if (!run) return std::unexpected(run.error());
  PeriodCloseRunUpdate update{.current_activity = current_activity, .status = std::string(status)};
  bool already_sent = false;
  if (status == "sent") {
    update.steps = steps_done(*run, [](const json::Value& step) {
      const json::Value* key = step.find("key");
      return key && key->is_string() && key->as_string() == "draft";
    });
    already_sent = text_at(read_note_frontmatter(*run), "status") == "sent";
    update.phase = "sent";
    if (!update.current_activity) update.current_activity = "Sent \u2014 waiting for your accountant";
  } else if (status == "review") {
    if (!update.current_activity) update.current_activity = "Ready for you to read and send";
  } else if (status == "done") {
    update.closed_via = "user";
  }
  if (auto written = write_period_close_run(vault, books, period, update); !written)
    return std::unexpected(written.error());
  if (status == "sent" && !already_sent) {
    if (auto entry = write_accountant_correspondence(vault, books, period, "Sent to accountant", note); !entry)
      return std::unexpected(entry.error());
  }
  return *run;
}

Result<fs::path> close_period_outside(const fs::path& vault, const std::optional<std::string>& books,
                                      std::string_view period, std::string_view note) {
  auto run = run_path(vault, books, period);
  if (!run) return std::unexpected(run.error());
  PeriodCloseRunUpdate update{.phase = "done",
                              .current_activity = std::string(note),
                              .status = "done",
                              .steps = steps_done(*run, [](const json::Value&) { return true; }),
                              .closed_via = "outside"};
  dismiss_period_cards(vault, books, period, note);
  if (auto written = write_period_close_run(vault, books, period, update); !written)
    return std::unexpected(written.error());
  return *run;
}

Result<fs::path> write_period_close_material_status(const fs::path& vault, const std::optional<std::string>& books,
                                                    std::string_view period, std::string_view line_key,
                                                    std::string_view status) {
  auto folder = period_run_folder(vault, books, period);
  if (!folder) return std::unexpected(folder.error());
  const std::string slug = decisions::slugify(line_key);
  const fs::path path = *folder / "items" / (slug + ".md");
  std::string text = fmt::format("---\n---\n\n{}", kItemLine);
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto old = base::read_bounded(path, base::FileKind::note);
    if (!old) return fail(fmt::format("could not read {}: {}", path.string(), old.error().display()));
    text = std::move(*old);
  }
  auto updated = decisions::set_frontmatter_fields(text, {{"line_key", decisions::yaml_quote(line_key)},
                                                          {"period", decisions::yaml_quote(period)},
                                                          {"status", decisions::yaml_quote(status)},
                                                          {"updated_at", decisions::yaml_quote(base::now_utc_text())}});
  if (!updated) return fail(fmt::format("the line item {} has no front matter to update", path.string()));
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(fmt::format("could not create {}: {}", path.parent_path().string(), ec.message()));
  if (auto written = base::write_file_atomically(path, *updated); !written) return std::unexpected(written.error());
  return path;
}

Result<void> record_favour_ask_outcome(const fs::path& vault, std::string_view period, std::string_view outcome) {
  const fs::path path = asks_ledger_path(vault);
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return fail(fmt::format("could not read {}: {}", path.string(), text.error().display()));
  auto split = base::split_frontmatter(*text);
  if (!split) return fail(fmt::format("could not read {}: {}", path.string(), split.error().display()));
  auto ledger = codec::read_from_yaml<models::AskLedger>(split->frontmatter);
  if (!ledger) return fail(fmt::format("could not read {}: {}", path.string(), ledger.error().display()));
  for (models::AskEntry& ask : ledger->asks) {
    if (ask.period != period) continue;
    ask.outcome = std::string(outcome);
    break;
  }
  auto yaml = codec::to_yaml_text(*ledger);
  if (!yaml) return fail(yaml.error());
  return base::write_file_atomically(path, base::compose_markdown(*yaml, asks_ledger_body(*ledger)));
}

}  // namespace qm::services
