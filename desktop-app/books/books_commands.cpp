#include "desktop-app/books/books_commands.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/bounded_read.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/correspondence_log.h"
#include "decisions/delivery_plan.h"
#include "decisions/language.h"
#include "decisions/ledger_formats.h"
#include "decisions/material_review.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/books/book_runs.h"
#include "desktop-app/books/books_replies.h"
#include "desktop-app/books/books_view.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/screen_kit/desktop_open.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/books/ledger_lines.h"
#include "desktop-app/books/period_labels.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/review/review_media.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCadence = "period-close";
constexpr std::string_view kStaleGoAhead = "That step is no longer waiting for your OK.";

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(base::trim(*text)) : std::string();
}

bool present(const std::optional<std::string>& text) { return !trimmed(text).empty(); }

// Only a failed exchange fails: what the daemon answers is not read.
template <class Body, class Reply>
qm::Result<void> post(const models::PostRoute<Body, Reply>& route, const Body& body) {
  auto reply = daemon_post_for_text(route, body);
  if (!reply) return qm::fail(std::move(reply.error()));
  return {};
}

models::RunStatusBody run_status(std::string_view books, std::string_view period, std::string_view status,
                                 std::optional<std::string> activity = std::nullopt) {
  return {.period = std::string(period),
          .status = std::string(status),
          .activity = std::move(activity),
          .books = std::string(books)};
}

models::FavourAskBody forced_favour_ask(std::string_view period) {
  return {.period = std::string(period), .force = true};
}

qm::Result<void> post_correspondence(std::string_view books, std::string_view period, std::string_view kind,
                                     std::string_view text) {
  return post(models::routes::kCorrespondence, models::CorrespondenceBody{.period = std::string(period),
                                                                          .kind = std::string(kind),
                                                                          .text = std::string(text),
                                                                          .books = std::string(books)});
}

// A round the daemon refuses to start (the person has not yet let it work
// as them, say) is the caller's failure in the daemon's words, which the
// page tells in the person's language: never "sent".
qm::Result<void> post_trigger(std::string_view books, std::string_view period, std::string_view note) {
  auto started = daemon_step(models::routes::kDreamerTrigger,
                             models::DreamerTriggerBody{.cadence = std::string(kCadence),
                                                        .period = std::string(period),
                                                        .books = std::string(books),
                                                        .note = std::string(note)},
                             "the round did not start");
  if (!started) return qm::fail(std::move(started.error()));
  return {};
}

// The person's words into the log, then a round to act on them.
BooksDone said_and_triggered(std::string_view books, std::string_view period, std::string_view words,
                             const std::string& log_line) {
  if (auto said = post_correspondence(books, period, "You said", words); !said) return qm::fail(said.error());
  if (auto triggered = post_trigger(books, period, words); !triggered) return qm::fail(triggered.error());
  append_app_log("letter", log_line);
  return {};
}

// The status change and the daemon's verdict on it.
qm::Result<void> post_status(const models::RunStatusBody& body, std::string_view refused) {
  auto done = daemon_step(models::routes::kRunStatus, body, refused);
  if (!done) return qm::fail(std::move(done.error()));
  return {};
}

std::vector<decisions::CorrespondenceEntry> correspondence_of(std::string_view books, std::string_view period) {
  const auto folder = books_period_folder(vault_root_dir(), books, base::trim(period));
  if (!folder) return {};
  auto text = base::read_bounded(*folder / "accountant-correspondence.md", base::FileKind::note);
  return decisions::parse_correspondence_log(text ? *text : std::string());
}

bool is_absolute_text(std::string_view path) {
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && (path[2] == '/' || path[2] == '\\');
  return drive || path.starts_with("\\\\") || path.starts_with("/");
}

std::string joined(std::string_view base, std::string_view tail) {
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.remove_suffix(1);
  return std::string(base) + "/" + std::string(tail);
}

std::optional<fs::path> ledger_document(const std::optional<std::string>& receipt_path, std::string_view books,
                                        std::string_view period) {
  const fs::path vault = vault_root_dir();
  const auto folder = books_period_folder(vault, books, base::trim(period));
  if (!folder) return std::nullopt;
  auto found = find_ledger_document(receipt_path, vault, vault / "Notes", *folder, app_home_dir());
  if (!found) return std::nullopt;
  return file_inside_vault_roots(*found);
}

const char* kStateNames[] = {"found", "working", "settled", "blocked", "asking"};

}  // namespace

// ---- Ledger rows ----

LedgerReply ledger_rows_view(std::string_view books, std::string_view period, std::string_view group_sep,
                             std::string_view decimal_sep) {
  const BooksView view = books_view(vault_root_dir(), books, period);
  const std::string low = base::ascii_lower(view.status);
  const bool letter_open = low != "done" && low != "sent";
  const DreamerSessions sessions = dreamer_sessions();
  const bool round_busy = !(sessions.answered && sessions.count == 0);
  const auto year = decisions::leading_year(period);
  const decisions::TextLocale words = load_ui_words(std::nullopt);

  std::vector<ScopeLine> scope;
  for (const BooksLine& line : view.rows)
    scope.push_back({line.line_key, line.kind, line.status, line.receipt_path, line.photo_uuid});
  LedgerReply out;
  std::size_t accounted = 0;
  double total = 0;
  for (std::size_t i : ledger_scope(scope)) {
    const BooksLine& line = view.rows[i];
    const bool has_receipt = present(line.receipt_path) || present(line.photo_uuid);
    const auto [state, text] = line_state(line.kind, line.status, line.detail, line.receipt_path, has_receipt,
                                          line.amount.has_value(), round_busy, letter_open, words);
    BooksLedgerRow row;
    row.key = line.line_key;
    if (line.date) row.date = decisions::short_date(*line.date, year);
    row.vendor = line.vendor ? line.vendor : line.label;
    if (line.amount) row.amount = decisions::format_amount(*line.amount, true, group_sep, decimal_sep);
    row.state = kStateNames[static_cast<int>(state)];
    row.state_text = text;
    row.origin = evidence_source_words(evidence_source(line.source, line.status), words);
    if (const auto doc = ledger_document(line.receipt_path, books, period)) row.doc_path = doc->string();
    out.rows.push_back(std::move(row));
    if (has_receipt) ++accounted;
    if (line.amount) total += *line.amount;
  }
  const std::size_t count = out.rows.size();
  out.title = view.window_title;
  out.empty = count == 0;
  if (count > 0 && letter_open) {
    LedgerReconciliation rec;
    rec.lines = count;
    rec.lines_label =
        decisions::plural_category("fennick", "ledger_lines_label", static_cast<std::int64_t>(count), {}, words);
    // Signed: a negative sum shows its sign.
    rec.total = (total < 0 ? "\u2212" : "") + decisions::format_amount(total, false, group_sep, decimal_sep);
    rec.total_label = ui_text("fennick", "ledger_total_label", words);
    rec.accounted = accounted;
    rec.accounted_label = ui_text("fennick", "ledger_accounted_label", words);
    out.reconciliation = std::move(rec);
  }
  out.every_line_label = ui_text("fennick", "ledger_every_line", words);
  out.ledger_is_for_checking = ui_text("fennick", "ledger_for_checking", words);
  WhatIsGoing& going = out.what_is_going;
  const std::string word(base::trim(view.recipient_word));
  going.title = word.empty() ? ui_text("fennick", "ledger_going_title_default", words)
                             : ui_text("fennick", "ledger_going_title", words, {{"recipient", word}});
  going.col_what = ui_text("fennick", "ledger_col_what", words);
  going.col_files = ui_text("fennick", "ledger_col_files", words);
  going.col_state = ui_text("fennick", "ledger_col_state", words);
  for (const BooksLine& line : view.rows) {
    if (!is_deliverable(line.kind)) continue;
    const std::string status = trimmed(line.status);
    std::string_view state = "ledger_going_looking", tone = "looking";
    if (status == "ask") {
      state = "ledger_going_needs_you", tone = "asking";
    } else if (status == "done" || status == "matched" || status == "included" || status == "downloaded") {
      state = "ledger_going_in", tone = "done";
    } else if (status == "na" || status == "n/a" || status == "none" || status == "empty") {
      state = "ledger_going_nothing", tone = "settled-empty";
    }
    GoingRow row;
    row.what = line.label ? line.label : line.vendor;
    if (present(line.detail)) row.files = trimmed(line.detail);
    row.state = ui_text("fennick", state, words);
    row.tone = tone;
    going.rows.push_back(std::move(row));
  }
  return out;
}

// ---- Material review ----

std::optional<std::string> parse_verdict(std::string_view text) {
  const std::string_view word = base::trim(text);
  if (word == "included" || word == "excluded") return std::string(word);
  return std::nullopt;
}

MaterialReviewReply material_review_view(std::string_view books, std::string_view period,
                                         const std::map<std::string, std::string>& decided_args) {
  std::map<std::string, std::string, std::less<>> decided;
  for (const auto& [key, value] : decided_args)
    if (auto verdict = parse_verdict(value)) decided[key] = *verdict;
  const BooksView view = books_view(vault_root_dir(), books, period);
  std::vector<const BooksLine*> tiles, excluded;
  for (const BooksLine& line : view.rows) {
    if (line.status == "excluded") excluded.push_back(&line);
    if (line.status == "candidate" || decided.contains(line.line_key)) tiles.push_back(&line);
  }
  std::stable_sort(tiles.begin(), tiles.end(), [](const BooksLine* a, const BooksLine* b) {
    const std::string& da = a->date ? *a->date : std::string();
    const std::string& db = b->date ? *b->date : std::string();
    return da != db ? da < db : a->line_key < b->line_key;
  });
  auto first_line = [&](const std::string& key) -> const BooksLine* {
    for (const BooksLine& line : view.rows)
      if (line.line_key == key) return &line;
    return nullptr;
  };
  std::vector<decisions::ReviewItem> items;
  decisions::ReviewDecisions decisions_map;
  MaterialReviewReply out;
  for (const BooksLine* tile : tiles) {
    items.push_back({tile->line_key, tile->date});
    const auto verdict = decided.find(tile->line_key);
    if (verdict != decided.end())
      decisions_map[tile->line_key] =
          verdict->second == "included" ? decisions::ReviewDecision::included : decisions::ReviewDecision::dropped;
    const BooksLine* full = first_line(tile->line_key);
    const decisions::EvidenceLabel origin =
        decisions::evidence_source_label({tile->source, tile->receipt_path, tile->photo_uuid, std::nullopt});
    ReviewTile row;
    row.line_key = tile->line_key;
    row.date = tile->date;
    if (full) {
      row.vendor = full->vendor;
      row.label = full->label;
      row.currency = full->currency;
      row.amount = full->amount;
    }
    row.origin = origin.label;
    row.agents_own_words = origin.stated;
    if (verdict != decided.end()) row.verdict = verdict->second;
    out.tiles.push_back(std::move(row));
  }
  const std::size_t n = tiles.size(), x = excluded.size();
  const std::size_t d = decisions::count_decided(items, decisions_map), t = n - d;
  std::string headline = "Nothing here needs deciding.";
  if (n == 1) headline = "1 photo looks like a receipt \u2014 is it business?";
  if (n > 1) headline = std::to_string(n) + " photos look like receipts \u2014 which of them are business?";
  if (n == 0 && x == 1) headline = "Nothing needs deciding \u2014 1 was left out of the books.";
  if (n == 0 && x > 1) headline = "Nothing needs deciding \u2014 " + std::to_string(x) + " were left out of the books.";
  out.headline = headline;
  out.progress_line = decisions::review_progress_text(d, t);
  if (n > 0 && t == 0) out.summary_line = decisions::decision_summary(items, decisions_map);
  out.shows_explainer = n > 0;
  out.dropped_open = n == 0 && x > 0;
  for (const BooksLine* line : excluded)
    out.excluded.push_back({line->date, line->label, line->line_key, line->vendor, line->why});
  out.error = view.error;
  return out;
}

BooksDone set_material_verdict(std::string_view books, std::string_view period, std::string_view line_key,
                               std::string_view status) {
  const auto verdict = parse_verdict(status);
  if (!verdict) return qm::fail("not a verdict: " + std::string(status));
  const models::MaterialStatusBody body{.period = std::string(period),
                                        .line_key = std::string(line_key),
                                        .status = std::string(*verdict),
                                        .books = std::string(books)};
  if (auto posted = post(models::routes::kMaterialStatus, body); !posted) return qm::fail(posted.error());
  return {};
}

// ---- Steering ----

std::int64_t last_steer_at(StateTables& tables) { return tables.get<LastSteer>().at.load(); }

bool steer_moves_status(const std::optional<std::string>& status) {
  if (!status) return true;
  const std::string low = base::ascii_lower(*status);
  return low != "sent" && low != "done" && low != "filed" && low != "review";
}

qm::Result<SteerReply> steer_period(StateTables& tables, std::string_view books, std::string_view period,
                                    std::string_view text, const std::optional<std::string>& status) {
  const std::string said(base::trim(text));
  if (said.empty()) return qm::fail(std::string("nothing to send \u2014 `period_steer::can_send` refused this draft"));
  if (auto posted = post_correspondence(books, period, "You said", said); !posted) return qm::fail(posted.error());
  // The run says it works on the request only once a round took it: a
  // refused round leaves the run as it was, the words kept in the letters.
  if (auto triggered = post_trigger(books, period, said); !triggered) return qm::fail(triggered.error());
  const bool moved = steer_moves_status(status);
  if (moved) {
    if (auto posted = post(models::routes::kRunStatus, run_status(books, period, "running", "Working on your request"));
        !posted) {
      return qm::fail(posted.error());
    }
  }
  tables.get<LastSteer>().at.store(static_cast<std::int64_t>(unix_now_secs()));
  append_app_log("steer", "sent " + std::to_string(base::utf8_length(said)) + " chars for books=" + std::string(books) +
                              " period=" + std::string(period) + " (status moved: " + (moved ? "true" : "false") + ")");
  return SteerReply{true, moved};
}

BooksReply favour_try(std::string_view period) {
  const auto& route = models::routes::kFavourAsk;
  auto text = daemon_post_for_text(route, forced_favour_ask(period));
  if (!text) return qm::fail(std::move(text.error()));
  if (auto asked = codec::read_from_text<models::FavourAskReply>(*text); asked && asked->ok)
    return codec::to_json_value(*asked);
  // The daemon's own refusal is the page's answer as it came, not an error.
  return parsed_reply(*text, route.path);
}

// ---- The rail, the switcher, the arrows and the status line ----

PeriodRailReply period_rail(std::string_view books, std::string_view period) {
  const BooksView view = books_view(vault_root_dir(), books, period);
  const decisions::TextLocale words = load_ui_words(std::nullopt);
  using K = EvidenceSource::Kind;
  constexpr std::pair<K, std::string_view> kOrder[] = {
      {K::photo, "rail_photo"}, {K::mail, "rail_mail"},       {K::card, "rail_card"},        {K::bank, "rail_bank"},
      {K::login, "rail_login"}, {K::nothing, "rail_nothing"}, {K::you_said, "rail_you_said"}};
  std::vector<EvidenceSource> counted;
  for (const BooksLine& line : view.rows) {
    const EvidenceSource state = line_receipt_state(line.kind, line.source, line.status, line.staged);
    if (state.kind != K::excluded) counted.push_back(state);
  }
  const int stage = parse_delivery_status(view.status);
  PeriodRailReply out;
  out.shows_rail = !view.rows.empty();
  out.title = ui_text("fennick", stage < 2 ? "rail_title_so_far" : "rail_title_in_short", words,
                      {{"period", view.period_label}});
  auto tally = [&](std::string_view label_key, std::size_t count) {
    if (count != 0) out.tallies.push_back({count, ui_text("fennick", label_key, words)});
  };
  for (const auto& [kind, label] : kOrder)
    tally(label, static_cast<std::size_t>(std::count_if(counted.begin(), counted.end(),
                                                        [&](const EvidenceSource& e) { return e.kind == kind; })));
  tally("rail_other", static_cast<std::size_t>(std::count_if(
                          counted.begin(), counted.end(), [](const EvidenceSource& e) { return e.kind == K::other; })));
  out.not_finished_today = {ui_text("fennick", "rail_later_body", words), stage < 2,
                            ui_text("fennick", "rail_later_title", words)};
  const std::size_t n = counted.size();
  const std::size_t k = static_cast<std::size_t>(
      std::count_if(counted.begin(), counted.end(), [](const EvidenceSource& e) { return e.kind == K::bank; }));
  RailEveryLine& every = out.every_line;
  every.title = ui_text("fennick", "rail_every_title", words);
  every.action = ui_text("fennick", "rail_every_action", words);
  if (n > 0 && k > 0) {
    every.line = decisions::plural_category("fennick", "every_line_statement", static_cast<std::int64_t>(n),
                                            {{"bank", std::to_string(k)}}, words);
  } else if (n > 0) {
    every.line =
        decisions::plural_category("fennick", "every_line_transactions", static_cast<std::int64_t>(n), {}, words);
  }
  return out;
}

BooksScopesReply books_scopes(std::string_view current, const std::optional<std::string>& period) {
  const fs::path vault = vault_root_dir();
  const std::string vault_text = vault.string();
  auto files = list_books_folders(vault);
  const std::vector<std::string> run_books = books_with_runs(vault);
  std::vector<std::pair<std::string, std::string>> scopes;
  if (!files.empty()) {
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return base::ascii_lower(a.second) < base::ascii_lower(b.second);
    });
    scopes = files;
    std::set<std::string> extra;
    for (const std::string& slug : run_books) {
      const bool has_file = std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == slug; });
      if (!slug.empty() && !has_file) extra.insert(slug);
    }
    for (const std::string& slug : extra) scopes.emplace_back(slug, slug);
  }
  std::string selected;
  std::optional<std::string> active;
  for (const auto& [slug, name] : scopes)
    if (slug == current) selected = slug, active = name;
  if (!active && !scopes.empty()) selected = scopes.front().first, active = scopes.front().second;
  const std::string line = "vault=" + vault_text + " files=" + std::to_string(files.size()) +
                           " runs=" + std::to_string(run_books.size()) + " scopes=" + std::to_string(scopes.size()) +
                           " selected=" + selected;
  if (base::should_log_again("books", line)) append_app_log("books", line);

  std::set<std::string> needs_you, collecting;
  if (scopes.size() >= 2) {
    const DreamerSessions sessions = dreamer_sessions();
    const bool live = sessions.answered && sessions.count > 0;
    for (const auto& [slug, name] : scopes) {
      for (const RunRow& run : period_close_runs(vault, slug)) {
        const std::string status = run.status.value_or("");
        if (slug != current &&
            (status == "error" || status == "paused" || status == "review" || (status == "running" && !live)))
          needs_you.insert(slug);
        if (status == "running" && live && !(slug == current && period && run.period == *period))
          collecting.insert(slug);
      }
    }
  }
  BooksScopesReply out;
  for (const auto& [slug, name] : scopes) {
    BooksScope scope{std::nullopt, name, slug};
    if (needs_you.contains(slug)) {
      scope.dot = "needs_you";
    } else if (collecting.contains(slug)) {
      scope.dot = "collecting";
    }
    out.scopes.push_back(std::move(scope));
  }
  out.books_seen = files.size();
  out.runs_seen = run_books.size();
  out.vault = vault_text;
  out.selected = selected;
  out.active_name = active;
  return out;
}

StepperReply stepper(std::string_view books, std::string_view period, const std::optional<std::string>& locale) {
  const std::vector<RunRow> runs = period_close_runs(vault_root_dir(), books);
  StepperReply out;
  out.label = period_label(period, load_ui_words(locale));
  out.known_count = runs.size();
  const std::string key(base::trim(period));
  if (key.empty()) return out;
  const BooksPeriodKind kind = books_period_kind(key);
  std::set<std::string> candidates;
  for (const RunRow& run : runs) {
    const std::string other(base::trim(run.period));
    if (!other.empty() && other != key && books_period_kind(other) == kind) candidates.insert(other);
  }
  auto after = candidates.upper_bound(key);
  if (after != candidates.end()) out.forward = *after;
  auto before = candidates.lower_bound(key);
  if (before != candidates.begin()) out.back = *std::prev(before);
  return out;
}

std::string shortened_liveness_line(std::string_view line) {
  const auto clusters = base::grapheme_clusters(line);
  if (clusters.size() < 97) return std::string(line);
  std::string cut;
  for (std::size_t i = 0; i < 96; ++i) cut += clusters[i];
  if (const std::size_t space = cut.rfind(' '); space != std::string::npos)
    cut = std::string(base::trim_end(cut.substr(0, space)));
  return cut + "\u2026";
}

RunLivenessReply run_liveness(StateTables& tables, std::string_view books, std::string_view period) {
  const BooksRunFacts view = books_run_facts(vault_root_dir(), books, period);
  const decisions::TextLocale words = load_ui_words(std::nullopt);
  const DreamerSessions sessions = dreamer_sessions();
  const auto updated = parse_date_time_secs(view.updated_at);
  const std::int64_t steer = last_steer_at(tables), answer = last_answer_at(tables);
  const std::int64_t latest = std::max(steer, answer);
  const std::int64_t now = static_cast<std::int64_t>(unix_now_secs());
  const bool steer_recent = steer != 0 && now >= steer && now - steer <= 120;
  enum class State { idle, stopped, working } state = State::idle;
  std::string line;
  if (!sessions.answered) {
    if (!view.activity.empty()) state = State::working, line = view.activity;
  } else if (sessions.count == 0 && !steer_recent) {
    state = view.status == "running" ? State::stopped : State::idle;
  } else {
    state = State::working;
    const std::string activity(base::trim(view.activity));
    const bool spoke_since = latest != 0 && updated && latest > *updated;
    line = view.activity.empty() || spoke_since || activity.empty() ? ui_text("fennick", "live_going_back", words)
                                                                    : activity;
  }
  if (state == State::idle) line = ui_text("fennick", "live_idle", words);
  if (state == State::stopped) line = ui_text("fennick", "live_stopped", words);
  return RunLivenessReply{shortened_liveness_line(line), sessions.answered, state == State::stopped,
                          state == State::working};
}

// ---- The letter's buttons ----

BooksDone letter_mark_sent(std::string_view books, std::string_view period) {
  if (auto marked = post_status(run_status(books, period, "sent"), "could not mark it sent"); !marked) {
    return qm::fail(marked.error());
  }
  append_app_log("letter", "marked sent: books=" + std::string(books) + " period=" + std::string(period));
  return {};
}

BooksDone letter_mark_filed(std::string_view books, std::string_view period, std::string_view activity) {
  if (auto marked = post_status(run_status(books, period, "done", std::string(activity)), "could not file it");
      !marked) {
    return qm::fail(marked.error());
  }
  auto favour = daemon_post_for_text(models::routes::kFavourAsk, forced_favour_ask(period));
  const std::string summary = favour ? std::string(base::utf8_prefix(*favour, 120)) : favour.error().display();
  append_app_log("letter",
                 "filed: books=" + std::string(books) + " period=" + std::string(period) + "; favour ask: " + summary);
  return {};
}

BooksDone letter_mark_received(std::string_view books, std::string_view period) {
  if (auto said = post_correspondence(books, period, "Received by accountant", "> Marked as received in the app.");
      !said)
    return qm::fail(said.error());
  append_app_log("letter", "marked received: books=" + std::string(books) + " period=" + std::string(period));
  return {};
}

BooksDone letter_send_for_me(std::string_view books, std::string_view period) {
  return said_and_triggered(books, period, kSendForMeRequest,
                            "send it for me: books=" + std::string(books) + " period=" + std::string(period));
}

BooksDone letter_set_up_in_mail(std::string_view books, std::string_view period) {
  return said_and_triggered(books, period, kSetUpRequest,
                            "set it up in my mail: books=" + std::string(books) + " period=" + std::string(period));
}

namespace {
// The go-ahead steps being taken up now, by books, period and request.
struct GoAheadsInFlight {
  std::mutex lock;
  std::set<std::string> keys;
};
}  // namespace

BooksDone letter_go_ahead(StateTables& tables, std::string_view books, std::string_view period,
                          std::string_view request) {
  // One go-ahead at a time per step, and only one while it is not yet taken
  // up: a second press (or a second window) must not start a second round.
  GoAheadsInFlight& in_flight = tables.get<GoAheadsInFlight>();
  const std::string key = std::string(books) + "\n" + std::string(period) + "\n" + std::string(request);
  {
    std::lock_guard held(in_flight.lock);
    if (!in_flight.keys.insert(key).second) return qm::fail(std::string(kStaleGoAhead));
  }
  struct Release {
    GoAheadsInFlight& in_flight;
    const std::string& key;
    ~Release() {
      std::lock_guard held(in_flight.lock);
      in_flight.keys.erase(key);
    }
  } release{in_flight, key};

  const auto folder = books_period_folder(vault_root_dir(), books, base::trim(period));
  std::string text;
  if (folder)
    if (auto read = base::read_bounded(*folder / "delivery.md", base::FileKind::note)) text = std::move(*read);
  bool waiting = false;
  for (const decisions::PlanStep& step : decisions::parse_delivery_plan(text)) {
    if (step.state != decisions::StepState::ready) continue;
    if ("Go ahead: " + step.verb + " \u00b7 " + step.target == request) {
      waiting = true;
      break;
    }
  }
  if (!waiting) return qm::fail(std::string(kStaleGoAhead));
  // Already asked, and no word from the agent since: the step is on its way.
  const auto log = correspondence_of(books, period);
  for (std::size_t i = log.size(); i-- > 0;) {
    const int voice = decisions::entry_voice(log[i].head);
    if (voice == 0) break;
    if (voice == 1 && decisions::after_leading_quote(log[i].body) == request)
      return qm::fail(std::string(kStaleGoAhead));
  }
  return said_and_triggered(
      books, period, request,
      "go ahead: " + std::string(request) + " books=" + std::string(books) + " period=" + std::string(period));
}

BooksDone letter_ask_if_arrived(std::string_view books, std::string_view period) {
  const BooksView view = books_view(vault_root_dir(), books, period);
  const std::string who = view.recipient.empty() ? std::string("the accountant") : view.recipient;
  const std::string ask = "Ask " + who + " whether " + period_label(period, true) +
                          " arrived: a short separate email asking just that. Stop before sending.";
  return said_and_triggered(books, period, ask,
                            "ask if it arrived: books=" + std::string(books) + " period=" + std::string(period));
}

std::string letter_mailto(std::string_view recipient_line, std::string_view subject, std::string_view letter_plain) {
  std::string address(base::trim(recipient_line));
  const std::size_t open = address.rfind('<'), close = address.rfind('>');
  if (close != std::string::npos && (open == std::string::npos || close > open) && open != std::string::npos)
    address = std::string(base::trim(std::string_view(address).substr(open + 1, close - open - 1)));
  const std::string encoded = decisions::replace_all(percent_encode_for_link(address), "%40", "@");
  std::string query = "subject=" + percent_encode_for_link(subject);
  if (!base::trim(letter_plain).empty()) query += "&body=" + percent_encode_for_link(letter_plain);
  return "mailto:" + encoded + "?" + query;
}

BooksDone letter_open_in_mail(std::string_view books, std::string_view period) {
  const BooksView view = books_view(vault_root_dir(), books, period);
  const std::string link = letter_mailto(view.recipient_line.value_or(""), view.subject, view.letter_plain);
  if (auto opened = open_url(link); !opened) return qm::fail(opened.error());
  return {};
}

// ---- Files to the desktop ----

BooksDone letter_reveal_files(std::string_view books, std::string_view period) {
  const auto folder = books_period_folder(vault_root_dir(), books, base::trim(period));
  // The folder as it lies, links resolved, and only inside the vault's folders.
  auto admitted = folder ? vault_roots_fence().admit(*folder / "attachments-to-send", services::FenceAct::read)
                         : Result<fs::path>(qm::fail(Error("no folder")));
  std::error_code ec;
  if (!admitted || !fs::is_directory(*admitted, ec))
    return qm::fail(std::string("there is no folder of files for this period yet"));
  if (auto started = start_detached("xdg-open", {admitted->string()}); !started)
    return qm::fail(started.error().context("could not open Explorer"));
  return {};
}

std::optional<fs::path> find_ledger_document(const std::optional<std::string>& receipt_path, const fs::path& vault,
                                             const fs::path& notes, const fs::path& period_folder,
                                             const fs::path& home) {
  if (!receipt_path) return std::nullopt;
  std::string path(base::trim(*receipt_path));
  if (path.empty()) return std::nullopt;
  const std::string name =
      path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  static const std::set<std::string, std::less<>> kTypes = {"pdf", "csv", "xlsx", "xls",  "heic",  "jpg",    "jpeg",
                                                            "png", "txt", "doc",  "docx", "pages", "numbers"};
  if (!kTypes.contains(base::ascii_lower(name.substr(dot + 1)))) return std::nullopt;
  auto file = [](const std::string& candidate) -> std::optional<fs::path> {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return fs::path(candidate);
    return std::nullopt;
  };
  const std::string home_text = home.string();
  if (!home_text.empty() && path.starts_with("~")) {
    std::string_view rest = std::string_view(path).substr(1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    path = joined(home_text, rest);
  }
  if (is_absolute_text(path)) return file(path);
  const std::string folder = period_folder.string();
  for (const std::string& candidate : {joined(vault.string(), path), joined(notes.string(), path), joined(folder, path),
                                       joined(joined(folder, "attachments-to-send"), name), joined(folder, name)})
    if (auto found = file(candidate)) return found;
  return std::nullopt;
}

qm::Result<std::string> open_document(std::string_view books, std::string_view period, std::string_view key) {
  const BooksView view = books_view(vault_root_dir(), books, period);
  const BooksLine* line = nullptr;
  for (const BooksLine& row : view.rows)
    if (!line && row.line_key == key) line = &row;
  if (!line) return qm::fail("no line " + std::string(key) + " in " + std::string(period));
  const auto found = ledger_document(line->receipt_path, books, period);
  if (!found) return qm::fail(std::string("that document is not where the ledger says it is"));
  if (auto opened = start_detached("xdg-open", {found->string()}); !opened)
    return qm::fail(opened.error().context("could not open it"));
  return found->string();
}

}  // namespace qm::desktop
