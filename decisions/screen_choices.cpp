#include "decisions/screen_choices.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/story_months.h"
#include "platform/base64.h"

namespace qm::decisions {

namespace {

bool word_char(char32_t c) { return base::is_alphabetic(c) || base::is_numeric(c); }

// The code point that ends right before byte `at`.
char32_t code_point_before(std::string_view text, std::size_t at) {
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return base::decode_utf8_at(text, start).cp;
}

std::optional<std::uint64_t> whole_of(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

}  // namespace

std::string pick_listed_or_first(std::string_view wanted, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  for (const auto& name : names) {
    if (name == wanted) return std::string(wanted);
  }
  return names.front();
}

std::optional<std::pair<std::string, std::string>> plugin_install_commands(base::Edition edition) {
  std::string_view plugin;
  switch (edition) {
    case base::Edition::Quillmoor:
      plugin = "quillmoor";
      break;
    case base::Edition::Tonewell:
      plugin = "tonewell";
      break;
    case base::Edition::FennickAi:
      plugin = "fennickai";
      break;
    case base::Edition::Hearthly:
      return std::nullopt;
    case base::Edition::Pennyrook:
      plugin = "pennyrook";
      break;
    case base::Edition::Lurewell:
      plugin = "lurewell";
      break;
    case base::Edition::Tallyfern:
      plugin = "tallyfern";
      break;
  }
  return std::pair{fmt::format("/plugin marketplace add {}", "brambleway/plugins"),
                   fmt::format("/plugin install {}@{}", plugin, "brambleway")};
}

std::string join_folder_file(std::string_view folder, std::string_view file) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  return fmt::format("{}\\{}", folder, file);
}

std::string missing_program_message(std::string_view name, const std::optional<std::string>& first,
                                    const std::optional<std::string>& second) {
  std::string places;
  for (const auto* folder : {&first, &second}) {
    if (!*folder) continue;
    places += join_folder_file(**folder, name) + ", ";
  }
  places += join_folder_file("C:\\qmapp", name);
  return fmt::format("{} is missing. This installation is damaged \u2014 reinstalling fixes it. Looked in: {}", name,
                     places);
}

bool contains_word(std::string_view text, std::string_view word) {
  const std::string hay = base::unicode_lower(text);
  const std::string needle = base::unicode_lower(word);
  if (needle.empty()) return false;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
    const bool before_ok = at == 0 || !word_char(code_point_before(hay, at));
    const std::size_t end = at + needle.size();
    const bool after_ok = end >= hay.size() || !word_char(base::decode_utf8_at(hay, end).cp);
    if (before_ok && after_ok) return true;
  }
  return false;
}

bool is_live_bet_of_sector(std::string_view sector, const std::optional<std::string>& bet_sector,
                           const std::optional<std::string>& bet_status) {
  return bet_sector == sector && bet_status == "live";
}

std::vector<std::pair<std::string, std::string>> processing_failure_rows(std::int64_t transcriptions,
                                                                         std::int64_t captions) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (transcriptions > 0) {
    rows.emplace_back(
        fmt::format("{} transcription{} failed", format_count_label(transcriptions), transcriptions == 1 ? "" : "s"),
        "Voice memos + video soundtracks the whisper worker gave up on.");
  }
  if (captions > 0) {
    rows.emplace_back(fmt::format("{} caption{} failed", format_count_label(captions), captions == 1 ? "" : "s"),
                      "Photos + videos the VLM worker gave up on.");
  }
  return rows;
}

std::string counts_heading(const std::optional<std::int64_t>& year) {
  return year ? fmt::format("Counts for {}", *year) : std::string("All-time counts");
}

std::string photos_in_year(std::int64_t count, std::int64_t year) {
  return fmt::format("{} photos in {}", format_count_label(count), year);
}

std::optional<std::string> archive_date_label(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  // The tenth byte must end a character.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
  const std::string_view head = text.substr(0, 10);
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t dash = head.find('-', from);
    pieces.push_back(head.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from));
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  if (pieces.size() < 3) return std::nullopt;
  const auto month = whole_of(pieces[1]);
  const auto day = whole_of(pieces[2]);
  if (!month || *month < 1 || *month > 12 || !day || *day > UINT32_MAX) return std::nullopt;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{} {} {}", *day, kMonths[*month - 1], pieces[0]);
}

std::optional<std::pair<std::string, std::string>> people_tab_empty(std::string_view tab, bool people_exist) {
  if (tab == "people") {
    return std::pair<std::string, std::string>{
        "No people yet",
        "Once the daemon's entity generator has found named people in your archive, everyone appears here with photo "
        "counts. On this PC they come from entity files in your vault \u2014 written by a dreamer session, or synced "
        "from a Mac."};
  }
  if (tab == "groups") {
    return std::pair<std::string, std::string>{
        "No groups yet",
        "Groups are recurring constellations \u2014 sets of named people who keep appearing together across your "
        "photos. They form once the entity generator has found co-occurring named people."};
  }
  if (tab == "network") {
    if (people_exist) {
      return std::pair<std::string, std::string>{
          "No co-occurrences yet", "People exist, but no two named people appear together in any indexed item yet."};
    }
    return std::pair<std::string, std::string>{
        "No people yet",
        "Once the daemon's entity generator has found named people who appear together, the co-occurrence graph "
        "appears here."};
  }
  if (tab == "devices") {
    return std::pair<std::string, std::string>{
        "No camera devices yet",
        "Once the daemon's entity generator has read your photos' EXIF tags it surfaces every camera and phone they "
        "credit (e.g. iPhone 12 Pro, Canon EOS R5), with photo counts and the inferred primary owner from front-camera "
        "selfies."};
  }
  return std::nullopt;
}

std::optional<std::string> jpeg_data_url(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return "data:image/jpeg;base64," + platform::base64_encode(*bytes);
}

std::vector<std::string> send_back_reason_names(const std::vector<OffReason>& reasons) {
  std::vector<std::string> names;
  names.reserve(reasons.size());
  for (OffReason r : reasons) names.emplace_back(off_reason_word(r));
  return names;
}

std::vector<json::Value> yearly_counts_json(std::vector<YearCounts> counts) {
  std::stable_sort(counts.begin(), counts.end(),
                   [](const YearCounts& a, const YearCounts& b) { return a.year < b.year; });
  std::vector<json::Value> out;
  out.reserve(counts.size());
  for (const YearCounts& c : counts) {
    json::Value year = json::Value::object();
    year["year"] = json::Value(static_cast<long long>(c.year));
    year["photos"] = json::Value(static_cast<long long>(c.photos));
    year["videos"] = json::Value(static_cast<long long>(c.videos));
    year["voice_memos"] = json::Value(static_cast<long long>(c.voice_memos));
    year["time_entries"] = json::Value(static_cast<long long>(c.time_entries));
    year["total"] = json::Value(static_cast<long long>(c.photos + c.videos + c.voice_memos + c.time_entries));
    out.push_back(std::move(year));
  }
  return out;
}

}  // namespace qm::decisions
