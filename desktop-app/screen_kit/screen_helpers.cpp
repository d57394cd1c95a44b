#include "desktop-app/screen_kit/screen_helpers.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "codec/json_reader.h"
#include "base/civil_days.h"
#include "base/text.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(base::trim(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

std::string now_local_stamp() { return now_utc_stamp(); }

std::filesystem::path app_home_dir() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

std::optional<std::string> short_time_label(std::optional<std::int64_t> secs, std::int64_t offset_min,
                                            std::int64_t now) {
  if (!secs) return std::nullopt;
  const std::int64_t shifted = *secs + offset_min * 60;
  const std::int64_t shifted_now = now + offset_min * 60;
  const std::string stamp = utc_stamp_of(unix_secs_of(shifted));
  const std::string hm = stamp.substr(11, 5);
  if (floor_div(shifted, 86400) == floor_div(shifted_now, 86400)) return hm;
  return stamp.substr(0, 10) + " " + hm;
}

std::optional<std::string> day_month_label(const std::optional<std::string>& stamp) {
  static constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                               "May",       "June",     "July",     "August",
                                                               "September", "October",  "November", "December"};
  if (!stamp) return std::nullopt;
  const auto secs = parse_date_time_secs(*stamp);
  if (!secs) return std::nullopt;
  const base::CivilDay day = base::civil_from_days(floor_div(*secs, 86400));
  return std::to_string(day.day) + " " + std::string(kMonths[day.month - 1]);
}

std::optional<std::string> last_used_line(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return "\nLast used " + *text;
}

std::optional<std::string> windows_wording(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out = replace_all(*text, "this Mac", "this PC");
  out = replace_all(std::move(out), "another macOS user", "another Windows user");
  return replace_all(std::move(out), "macOS user", "Windows user");
}

std::optional<std::string> path_error_text(const std::filesystem::path& path,
                                           const std::optional<std::error_code>& failure) {
  if (!failure) return std::nullopt;
  return path.string() + ": " + failure->message();
}

std::optional<std::string> demo_failed_text(const std::optional<std::string>& failure,
                                            const decisions::TextLocale& words) {
  if (!failure) return std::nullopt;
  const auto text = decisions::lookup_ui_word("money", "demo_failed", words);
  if (!text) return decisions::missing_text_marker("money", "demo_failed");
  return decisions::fill_for_display(*text, {{"why", *failure + std::string(decisions::full_stop(words))}}, words);
}

qm::Result<base::HttpResponse> account_error_text(Result<base::HttpResponse> result) {
  if (!result) return qm::fail(result.error().display());
  if (result->status() < 400) return std::move(*result);
  const int status = result->status();
  const auto body = result->text();
  const auto reply = body ? json::parse(*body) : Result<json::Value>(json::Value());
  if (reply && reply->is_object()) {
    for (std::string_view key : {"error_description", "msg"}) {
      if (const json::Value* text = reply->find(key); text != nullptr && text->is_string()) {
        return qm::fail(std::string(text->as_string().view()));
      }
    }
  }
  return qm::fail("HTTP " + std::to_string(status));
}

bool not_listed_by_slug(const json::Value& list, const json::Value& candidate) {
  if (!list.is_array()) return true;
  const json::Value* wanted = candidate.is_object() ? candidate.find("slug") : nullptr;
  for (const json::Value& member : list.as_array()) {
    const json::Value* slug = member.is_object() ? member.find("slug") : nullptr;
    if ((slug == nullptr && wanted == nullptr) || (slug != nullptr && wanted != nullptr && *slug == *wanted))
      return false;
  }
  return true;
}

std::string path_last_piece(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_last_of("/\\");
    const std::string_view piece = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    if (!piece.empty()) return std::string(piece);
    if (cut == std::string_view::npos) break;
    rest = rest.substr(0, cut);
  }
  return std::string(path);
}

std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
}

std::string percent_encode(std::string_view text) { return percent_encode_keeping(text, {}); }

std::string percent_encode_keeping(std::string_view text, std::string_view also_kept) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || (c != 0 && also_kept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace qm::desktop
