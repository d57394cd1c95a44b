#include "core-lib/services/list_steps.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/text.h"
#include "base/unicode.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

bool is_month_text(std::string_view s) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.size() != 7 || s[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
    if (!digit(s[i])) return false;
  }
  const int month = (s[5] - '0') * 10 + (s[6] - '0');
  return month >= 1 && month <= 12;
}

// The name's extension is "md" exactly: the text after its last ".", where a
// name whose only "." is its first character (".md") has none.
bool has_md_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  return name.substr(dot + 1) == "md";
}

}  // namespace

std::optional<std::string> latest_report_month(const std::vector<std::string>& names) {
  std::optional<std::string> latest;
  for (std::string_view name : names) {
    while (name.ends_with(".md")) name.remove_suffix(3);
    if (!is_month_text(name)) continue;
    if (!latest || name >= *latest) latest = std::string(name);
  }
  return latest;
}

char sniff_delimiter(std::string_view line) {
  char best = ',';
  std::size_t most = 0;
  for (char d : std::array<char, 3>{';', '\t', ','}) {
    const auto n = static_cast<std::size_t>(std::ranges::count(line, d));
    if (n >= most) {
      most = n;
      best = d;
    }
  }
  return best;
}

std::uint64_t count_party_notes(const fs::path& maps_folder, std::uint64_t start) {
  std::uint64_t count = start;
  std::error_code ec;
  for (fs::directory_iterator map(maps_folder, ec), end; !ec && map != end; map.increment(ec)) {
    std::error_code parties_ec;
    for (fs::directory_iterator party(map->path() / "parties", parties_ec); !parties_ec && party != end;
         party.increment(parties_ec)) {
      if (has_md_extension(party->path().filename().native())) ++count;
    }
  }
  return count;
}

std::set<std::string> word_set(std::string_view text) {
  const std::string lower = base::unicode_lower(text);
  std::set<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < lower.size();) {
    const base::Utf8Char c = base::decode_utf8_at(lower, i);
    const bool ascii_word =
        c.cp < 0x80 && ((c.cp >= 'a' && c.cp <= 'z') || (c.cp >= 'A' && c.cp <= 'Z') || (c.cp >= '0' && c.cp <= '9'));
    if (!c.bad && (ascii_word || base::is_alphabetic(c.cp) || base::is_numeric(c.cp))) {
      word.append(lower, i, c.len);
    } else if (!word.empty()) {
      words.insert(std::move(word));
      word.clear();
    }
    i += c.len;
  }
  if (!word.empty()) words.insert(std::move(word));
  return words;
}

std::vector<std::string> manifest_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = base::trim(text.substr(0, end));
    if (!line.empty() && !line.starts_with('#')) out.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string encode_url_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(ch);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::vector<models::RoundDestination> round_destinations(const std::vector<models::RunSummary>& runs) {
  std::vector<models::RoundDestination> out;
  for (const models::RunSummary& run : runs)
    if (run.status != "done") out.push_back({.books = run.books, .period = run.period, .status = run.status});
  return out;
}

}  // namespace qm::services
