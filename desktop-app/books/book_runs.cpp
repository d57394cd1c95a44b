#include "desktop-app/books/book_runs.h"

#include <algorithm>
#include <variant>

#include "base/bounded_read.h"
#include "base/text.h"
#include "decisions/text_rules.h"
#include "decisions/answer_attachment.h"
#include "desktop-app/daemon_link/index_reader.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_books_file(const fs::path& vault, std::string_view books) {
  if (books.empty() || !books_key_is_safe(books)) return std::nullopt;
  auto text = base::read_bounded(vault / "Notes" / "bookkeeping" / "books" / (std::string(books) + ".md"),
                                 base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The rows of one query over the open vault's index; none on any failure.
template <class Row>
std::vector<Row> index_rows(const fs::path& vault, std::string_view sql, std::optional<std::string_view> param,
                            std::optional<Row> (*read)(const base::sqlite::Statement&)) {
  std::vector<Row> out;
  auto opened = open_registry_index_of(vault);
  auto* reader = std::get_if<IndexReader>(&opened);
  if (!reader) return out;
  auto stmt = reader->cached(sql);
  if (!stmt) return out;
  if (param && !(*stmt)->bind(1, *param)) return out;
  while (true) {
    auto row = (*stmt)->step();
    if (!row || !*row) break;
    if (auto kept = read(**stmt)) out.push_back(std::move(*kept));
  }
  return out;
}

std::optional<std::string> text_column(const base::sqlite::Statement& s, int column) {
  auto text = s.optional_text(column);
  if (!text) return std::nullopt;
  return *text;
}

std::optional<RunRow> run_row(const base::sqlite::Statement& s) {
  auto period = text_column(s, 0);
  if (!period || period->empty()) return std::nullopt;
  return RunRow{*period, text_column(s, 1), text_column(s, 2)};
}

std::optional<std::string> books_row(const base::sqlite::Statement& s) { return text_column(s, 0); }

}  // namespace

std::optional<std::string> books_file_value(std::string_view text, std::string_view label) {
  for (std::string_view line : decisions::split_lines(text)) {
    if (!line.starts_with(label)) continue;
    const std::string_view value = base::trim(line.substr(label.size()));
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> books_display_name(const fs::path& vault, std::string_view books) {
  auto text = read_books_file(vault, books);
  return text ? books_file_value(*text, "name:") : std::nullopt;
}

std::optional<std::string> books_recipient_word(const fs::path& vault, std::string_view books) {
  auto text = read_books_file(vault, books);
  return text ? books_file_value(*text, "recipient:") : std::nullopt;
}

std::vector<std::pair<std::string, std::string>> list_books_folders(const fs::path& vault) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Notes" / "bookkeeping" / "books", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& file = it->path();
    const std::string name = file.filename().string();
    if (file.extension() != ".md" || !base::is_valid_utf8(name)) continue;
    const std::string key = file.stem().string();
    if (auto display = books_display_name(vault, key)) out.emplace_back(key, *display);
  }
  // By file name: a Linux folder lists in no order of its own.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<RunRow> period_close_runs(const fs::path& vault, std::string_view books) {
  return index_rows<RunRow>(vault, "SELECT period, status, updated_at FROM period_close_runs WHERE books = ?1", books,
                            run_row);
}

std::vector<std::string> books_with_runs(const fs::path& vault) {
  return index_rows<std::string>(vault, "SELECT DISTINCT books FROM period_close_runs", std::nullopt, books_row);
}

std::optional<int> two_digits_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || at + 1 >= text.size()) return std::nullopt;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

bool books_key_is_safe(std::string_view books) { return books.empty() || decisions::is_safe_file_name(books); }

bool period_key_is_safe(std::string_view period) { return decisions::is_safe_file_name(period); }

std::optional<fs::path> books_period_folder(const fs::path& vault, std::string_view books, std::string_view period) {
  if (!books_key_is_safe(books) || !period_key_is_safe(period)) return std::nullopt;
  fs::path folder = vault / "Notes" / "bookkeeping";
  if (!books.empty()) folder /= std::string(books);
  return folder / std::string(period);
}

}  // namespace qm::desktop
