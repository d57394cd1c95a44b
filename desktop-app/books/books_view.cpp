#include "desktop-app/books/books_view.h"

#include <algorithm>
#include <variant>

#include "codec/codec.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/books/book_runs.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/books/ledger_lines.h"
#include "decisions/small_parsers.h"
#include "desktop-app/books/period_labels.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(base::trim(*text)) : std::string();
}

std::optional<std::string> read_text(const std::optional<fs::path>& folder, std::string_view name) {
  if (!folder) return std::nullopt;
  auto text = base::read_bounded(*folder / std::string(name), base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::vector<std::string> staged_files(const std::optional<fs::path>& folder) {
  std::vector<std::string> out;
  if (!folder) return out;
  std::error_code ec;
  for (fs::directory_iterator it(*folder / "attachments-to-send", ec), end; !ec && it != end; it.increment(ec))
    out.push_back(base::lossy_utf8(it->path().filename().string()));
  // By name, as the person's file manager lists them (a Linux folder lists
  // in no order of its own), so the numbers stay put between readings.
  std::sort(out.begin(), out.end());
  return out;
}

// The first word of the vendor, lower-cased.
std::string vendor_token(const std::optional<std::string>& vendor) {
  if (!vendor) return {};
  const auto words = decisions::split_white_space(*vendor);
  return words.empty() ? std::string() : base::ascii_lower(words.front());
}

// "3 March" of a date "YYYY-MM-DD" in the person's language; none for a
// day the month does not have.
std::optional<std::string> date_phrase(const std::optional<std::string>& date, const decisions::TextLocale& words) {
  if (!date) return std::nullopt;
  const auto parts = decisions::split_on(*date, '-');
  if (parts.size() != 3) return std::nullopt;
  auto number = [](std::string_view piece) -> std::optional<std::int64_t> {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '-' || piece.front() == '+') return std::nullopt;
    return decisions::parse_whole_number(piece);
  };
  const auto year = number(parts[0]);
  const auto month = number(parts[1]);
  const auto day = number(parts[2]);
  if (!month || *month < 1 || *month > 12 || !day || *day < 1 || *day > 31) return std::nullopt;
  // A day past the month's end ("30 February") is the line's own date as
  // written: English names it, the other languages show it as it stands.
  if (year && *year >= 1 && *year <= 9999)
    if (auto local = day_month_words(
            {static_cast<std::int32_t>(*year), static_cast<std::uint32_t>(*month), static_cast<std::uint32_t>(*day)},
            words))
      return local;
  if (words.language != "en") return std::string(base::trim(*date));
  return std::to_string(*day) + " " + std::string(kMonths[*month - 1]);
}

std::string waiting_text(const BooksLine& line, const decisions::TextLocale& words) {
  const std::string vendor = trimmed(line.vendor);
  const auto phrase = date_phrase(line.date, words);
  if (vendor.empty() && phrase) return ui_text("fennick", "receipt_for_line_on", words, {{"date", *phrase}});
  if (!vendor.empty() && phrase)
    return ui_text("fennick", "receipt_for_vendor_on", words, {{"vendor", vendor}, {"date", *phrase}});
  if (!vendor.empty()) return ui_text("fennick", "receipt_for_vendor", words, {{"vendor", vendor}});
  return ui_text("fennick", "receipt_for_line", words);
}

MaterialLineView line_view(const BooksLine& line) {
  return {line.kind, line.source,    line.status,       line.vendor,
          line.date, line.staged_as, line.receipt_path, line.photo_uuid};
}

void log_again(std::string_view tag, const std::string& line) {
  if (base::should_log_again(tag, line)) append_app_log(tag, line);
}

// The attachment rows: the staged files, then what is still sought.
std::vector<BooksAttachment> attachment_rows(const std::vector<BooksLine>& rows, const std::vector<std::string>& files,
                                             const decisions::TextLocale& words) {
  std::vector<MaterialLineView> views;
  for (const BooksLine& line : rows) views.push_back(line_view(line));
  const std::vector<OptText> owned = match_staged_files(views, files);
  std::vector<BooksAttachment> out;
  for (const std::string& file : files) {
    BooksAttachment row;
    row.filename = std::string(base::trim(file));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (owned[i] != file) continue;
      row.phrase = evidence_source_words(line_receipt_state(rows[i].kind, rows[i].source, rows[i].status, true), words);
      break;
    }
    out.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BooksLine& line = rows[i];
    if (owned[i]) continue;
    if (line_receipt_state(line.kind, line.source, line.status, false).kind == EvidenceSource::Kind::excluded) continue;
    if (!trimmed(line.receipt_path).empty() || !trimmed(line.photo_uuid).empty()) continue;
    const std::string staged = trimmed(line.staged_as);
    bool named = false;
    for (const std::string& file : files) named = named || (!staged.empty() && equal_ignoring_ascii_case(file, staged));
    if (named) continue;
    BooksAttachment row;
    row.waiting_for = waiting_text(line, words);
    row.phrase = ui_text("fennick", "letter_still_looking", words);
    out.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < out.size(); ++i) out[i].number = static_cast<std::int64_t>(i + 1);

  std::string resolved;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!owned[i]) continue;
    const std::string how = equal_ignoring_ascii_case(*owned[i], trimmed(rows[i].staged_as)) ? "staged_as"
                            : rows[i].receipt_path && equal_ignoring_ascii_case(
                                                          *owned[i], base::trim(path_last_piece(*rows[i].receipt_path)))
                                ? "receipt_path"
                                : "vendor_stem";
    resolved += (resolved.empty() ? "" : " ; ") + rows[i].line_key + "=" + how;
  }
  log_again("attachments",
            std::to_string(files.size()) + " staged, resolved: " + (resolved.empty() ? "none" : resolved));
  return out;
}

struct IndexFacts {
  std::optional<std::string> status, phase, activity, accountant, updated_at;
  bool has_run = false;
  std::vector<BooksLine> rows;
};

std::optional<std::string> opt_text(const base::sqlite::Statement& s, int column) {
  auto text = s.optional_text(column);
  return text ? *text : std::nullopt;
}

// The run's own row of the period, when there is one.
void read_run_row(IndexReader& reader, std::string_view books, std::string_view period, IndexFacts& facts) {
  if (auto stmt = reader.cached("SELECT status, phase, current_activity, accountant, updated_at "
                                "FROM period_close_runs WHERE books = ?1 AND period = ?2");
      stmt && (*stmt)->bind(1, books) && (*stmt)->bind(2, period)) {
    if (auto row = (*stmt)->step(); row && *row) {
      facts.has_run = true;
      facts.status = opt_text(**stmt, 0);
      facts.phase = opt_text(**stmt, 1);
      facts.activity = opt_text(**stmt, 2);
      facts.accountant = opt_text(**stmt, 3);
      facts.updated_at = opt_text(**stmt, 4);
    }
  }
}

IndexFacts read_index(IndexReader& reader, std::string_view books, std::string_view period) {
  IndexFacts facts;
  read_run_row(reader, books, period, facts);
  auto stmt = reader.cached(
      "SELECT line_key, kind, sort_order, date, vendor, label, amount, currency, status, why, source, staged_as, "
      "receipt_path, photo_uuid, detail FROM period_close_materials WHERE books = ?1 AND period = ?2 ORDER BY "
      "sort_order");
  if (!stmt || !(*stmt)->bind(1, books) || !(*stmt)->bind(2, period)) return facts;
  base::sqlite::Statement& s = **stmt;
  while (true) {
    auto row = s.step();
    if (!row || !*row) break;
    auto key = s.text(0);
    auto kind = s.optional_text(1);
    auto order = s.optional_integer(2);
    auto amount = s.optional_real(6);
    if (!key || !kind || !order || !amount) continue;
    BooksLine line;
    line.line_key = *key;
    line.kind = kind->value_or("");
    line.sort_order = order->value_or(0);
    line.amount = *amount;
    std::optional<std::string>* texts[] = {&line.date,         &line.vendor,     &line.label,  &line.currency,
                                           &line.status,       &line.why,        &line.source, &line.staged_as,
                                           &line.receipt_path, &line.photo_uuid, &line.detail};
    const int columns[] = {3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14};
    bool readable = true;
    for (std::size_t i = 0; i < std::size(columns); ++i) {
      auto text = s.optional_text(columns[i]);
      if (!text) {
        readable = false;
        break;
      }
      *texts[i] = *text;
    }
    if (readable) facts.rows.push_back(std::move(line));
  }
  return facts;
}

LetterStage stage_of(std::string_view status) {
  const std::string low = base::ascii_lower(status);
  if (low == "review") return LetterStage::ready_to_send;
  if (low == "sent") return LetterStage::sent;
  if (low == "done") return LetterStage::filed;
  return LetterStage::working;
}

BooksDoor door_of(std::int64_t candidates, std::int64_t excluded, const decisions::TextLocale& words) {
  if (candidates > 0) {
    const std::vector<decisions::Placeholder> count = {{"count", std::to_string(candidates)}};
    return DoorCard{ui_text("fennick", "door_body", words), ui_text("fennick", "door_button", words, count),
                    ui_text("fennick", "door_heading", words, count)};
  }
  if (excluded > 0) return DoorQuiet{ui_text("fennick", "door_left_out", words, {{"count", std::to_string(excluded)}})};
  return DoorNone{};
}

std::optional<NextUp> next_up_of(const fs::path& vault, std::int64_t now, const decisions::TextLocale& words) {
  const base::CivilDay day = base::civil_from_days(now >= 0 ? now / 86400 : (now - 86399) / 86400);
  std::vector<std::string> keys;
  for (const std::string& books : books_with_runs(vault))
    for (const RunRow& run : period_close_runs(vault, books))
      if (std::string key(base::trim(run.period)); !key.empty()) keys.push_back(run.period);
  const auto next = next_period({static_cast<std::int32_t>(day.year), day.month, day.day}, keys);
  if (!next) return std::nullopt;
  return NextUp{
      next_period_button(*next, words),
      ui_text("fennick", next->kind == NextPeriod::Kind::just_ended ? "next_heading_start" : "next_heading", words),
      next_period_line(*next, words), next->key};
}

std::optional<EmptyBooks> empty_books_of(const fs::path& vault, const BooksView& view, bool has_run_here,
                                         const decisions::TextLocale& words) {
  const std::size_t runs_here = period_close_runs(vault, view.books).size();
  std::size_t runs_anywhere = 0;
  for (const std::string& books : books_with_runs(vault)) runs_anywhere += period_close_runs(vault, books).size();
  const std::size_t books_files = list_books_folders(vault).size();
  if (runs_here != 0 || has_run_here || !view.rows.empty()) return std::nullopt;
  EmptyBooks out;
  out.verdict = books_files == 0 && runs_anywhere == 0 ? "no_books_yet" : "brand_new";
  out.heading = ui_text("fennick", "empty_heading", words);
  out.subheading = ui_text("fennick", "empty_subheading", words);
  out.blurb = ui_text("fennick", "empty_blurb", words);
  for (std::string_view key :
       {"empty_shape_bank", "empty_shape_card", "empty_shape_receipt", "empty_shape_ledger", "empty_shape_folder"})
    out.shape.push_back(ui_text("fennick", key, words));
  out.offers_demo = true;
  log_again("empty-books",
            "verdict=" + out.verdict + " indexAvailable=true runsInTheseBooks=" + std::to_string(runs_here) +
                " hasRunForThisPeriod=" + (has_run_here ? "true" : "false") +
                " materialsInThisPeriod=" + std::to_string(view.rows.size()) +
                " runsAnywhere=" + std::to_string(runs_anywhere) + " booksFileCount=" + std::to_string(books_files) +
                " showing for " + view.books + "/" + view.period + " \u2014 " + view.period_label);
  return out;
}

}  // namespace

std::string shortened_books_name(std::string_view name) {
  const auto clusters = base::grapheme_clusters(name);
  if (clusters.size() < 29) return std::string(name);
  std::string out;
  for (std::size_t i = 0; i < 14; ++i) out += clusters[i];
  out += "\u2026";
  for (std::size_t i = clusters.size() - 13; i < clusters.size(); ++i) out += clusters[i];
  return out;
}

std::string_view letter_stage_word(LetterStage stage) { return codec::word_of(stage); }

BooksRunFacts books_run_facts(const fs::path& vault, std::string_view books, std::string_view period) {
  // As books_view reads them: nothing when the index is not there or cannot
  // be opened.
  BooksRunFacts out;
  std::error_code ec;
  if (!fs::exists(registry_index_path(vault), ec)) return out;
  auto opened = open_registry_index_of(vault);
  auto* reader = std::get_if<IndexReader>(&opened);
  if (reader == nullptr) return out;
  IndexFacts facts;
  read_run_row(*reader, books, base::trim(period), facts);
  out.status = facts.status.value_or("");
  out.activity = facts.activity.value_or("");
  out.updated_at = facts.updated_at.value_or("");
  return out;
}

BooksView books_view(const fs::path& vault, std::string_view books, std::string_view period) {
  return books_view_at(vault, books, period, static_cast<std::int64_t>(unix_now_secs()));
}

BooksView books_view_at(const fs::path& vault, std::string_view books, std::string_view period, std::int64_t now) {
  BooksView view;
  view.period = std::string(period);
  view.books = std::string(books);
  view.books_name = books_display_name(vault, books).value_or("");
  view.recipient_word = books_recipient_word(vault, books).value_or("");
  const std::string key(base::trim(period));
  const decisions::TextLocale words = load_ui_words(std::nullopt);
  view.period_label = period_label(key, words);
  const std::string short_name = shortened_books_name(view.books_name);
  view.window_title = !short_name.empty() && !view.period_label.empty() ? short_name + " \u2014 " + view.period_label
                      : !short_name.empty()                             ? short_name
                                                                        : view.period_label;
  const auto folder = books_period_folder(vault, books, key);
  const std::vector<std::string> files = staged_files(folder);
  view.staged_count = static_cast<std::int64_t>(files.size());
  view.index_path = registry_index_path(vault).string();
  std::error_code ec;
  if (!fs::exists(view.index_path, ec)) {
    view.awaiting_index = true;
    return view;
  }
  auto opened = open_registry_index_of(vault);
  if (auto* failed = std::get_if<std::string>(&opened)) {
    view.error = "cannot open " + *failed;
    return view;
  }
  if (!std::holds_alternative<IndexReader>(opened)) {
    view.awaiting_index = true;
    return view;
  }
  view.steer_placeholder = ui_text("fennick", "letter_steer", words);
  view.eyebrow = ui_text("fennick", "letter_eyebrow", words);
  IndexFacts facts = read_index(std::get<IndexReader>(opened), books, key);
  view.status = facts.status.value_or("");
  view.phase = facts.phase.value_or("");
  view.activity = facts.activity.value_or("");
  view.recipient = facts.accountant.value_or("");
  view.updated_at = facts.updated_at.value_or("");
  view.rows = std::move(facts.rows);
  std::vector<std::string> lowered_files;
  for (const std::string& f : files) lowered_files.push_back(base::ascii_lower(f));
  for (BooksLine& line : view.rows) {
    if (line.status == "candidate") ++view.candidate_count;
    if (line.status == "excluded") ++view.excluded_count;
    const std::string token = vendor_token(line.vendor);
    for (const std::string& f : lowered_files)
      line.staged = line.staged || (!token.empty() && f.find(token) != std::string::npos);
  }

  view.attachments = attachment_rows(view.rows, files, words);
  std::size_t held = 0;
  for (const BooksAttachment& a : view.attachments) held += a.filename ? 1 : 0;
  const std::size_t missing = view.attachments.size() - held;
  view.attached_line = held == 0 ? ui_text("fennick", "letter_attached_none", words)
                                 : ui_text("fennick", "letter_attached_some", words, {{"count", std::to_string(held)}});

  std::optional<LetterDraft> draft;
  if (auto text = read_text(folder, "accountant-email-draft.md")) draft = read_letter_draft(*text);
  LetterFields letter = letter_fields(draft, view.books_name, view.period_label, facts.accountant);
  view.subject = std::move(letter.subject);
  view.greeting = std::move(letter.greeting);
  view.sign_off = std::move(letter.sign_off);
  view.prose = std::move(letter.prose);
  view.notes = std::move(letter.notes);
  view.notes_heading = ui_text("fennick", "letter_notes_heading", words);
  view.recipient_line = std::move(letter.recipient_line);
  view.letter_markdown = std::move(letter.letter_markdown);
  view.letter_plain = std::move(letter.letter_plain);

  const auto log = decisions::parse_correspondence_log(read_text(folder, "accountant-correspondence.md").value_or(""));
  view.stage = stage_of(view.status);
  const bool early = view.stage == LetterStage::working || view.stage == LetterStage::ready_to_send;
  if (!early) {
    view.eyebrow.reset();
    view.steer_placeholder = ui_text("fennick", "letter_steer_after", words);
  }
  const std::string low = base::ascii_lower(view.status);
  const bool ready = low == "review" || (low != "sent" && low != "done" && !view.attachments.empty() && missing == 0);
  if (ready) {
    view.ready_line = missing == 0
                          ? ui_text("fennick", "send_ready_clean", words)
                          : decisions::plural_category("fennick", "send_ready_grey", static_cast<std::int64_t>(missing),
                                                       {{"count", std::to_string(missing)}}, words);
    if (missing > 0) view.ready_note = ui_text("fennick", "send_ready_note", words);
    view.send = send_block(view.recipient_word.empty() ? std::nullopt : std::optional<std::string>(view.recipient_word),
                           held, log, view.status, words);
  }
  view.next_up = next_up_of(vault, now, words);
  view.empty_books = empty_books_of(vault, view, facts.has_run && !view.status.empty(), words);
  if (view.stage == LetterStage::sent || view.stage == LetterStage::filed) {
    AfterInput in{key,
                  view.status,
                  view.updated_at,
                  view.recipient,
                  view.stage == LetterStage::sent,
                  missing,
                  view.recipient_word.empty() ? std::string("accountant") : view.recipient_word,
                  now};
    view.after = letter_after_view(log, in, words);
  }
  view.door = door_of(view.candidate_count, view.excluded_count, words);
  view.delivery =
      delivery_view(decisions::parse_delivery_plan(read_text(folder, "delivery.md").value_or("")), view.status, words);
  return view;
}

}  // namespace qm::desktop
