// Small text and path helpers the screens share.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "codec/json_value.h"
#include "base/http_client.h"
#include "decisions/text_tables.h"
#include "platform/error.h"

namespace qm::desktop {

// The present time in UTC as "YYYY-MM-DDTHH:MM:SSZ" (local time is never
// consulted).
std::string now_local_stamp();

// The text without its surrounding white space; none when that leaves
// nothing (or there was no text).
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

// USERPROFILE when set, else HOME, else empty.
std::filesystem::path app_home_dir();

// "HH:MM" of a time on the present day, else "YYYY-MM-DD HH:MM", both shifted
// by `offset_min` from UTC; `now` is the present time in seconds.
std::optional<std::string> short_time_label(std::optional<std::int64_t> secs, std::int64_t offset_min,
                                            std::int64_t now);

// "5 March" of a date-time stamp; none when it does not read.
std::optional<std::string> day_month_label(const std::optional<std::string>& stamp);

// A line break, "Last used " and the text.
std::optional<std::string> last_used_line(const std::optional<std::string>& text);

// The wording of another system's texts for this one.
std::optional<std::string> windows_wording(const std::optional<std::string>& text);

// The last non-empty piece of a path split at "/" and "\"; the whole text
// when it has none.
std::string path_last_piece(std::string_view path);

// "<path>: <failure>".
std::optional<std::string> path_error_text(const std::filesystem::path& path,
                                           const std::optional<std::error_code>& failure);

// The interface text "demo_failed" of the group "money" with `why` the
// failure and a full stop; none without a failure.
std::optional<std::string> demo_failed_text(const std::optional<std::string>& failure,
                                            const decisions::TextLocale& words);

// An account-service call's outcome: a reply with a success status passed
// on; else the client's failure text, or the error reply's
// `error_description`, else its `msg`, else "HTTP <status>".
qm::Result<base::HttpResponse> account_error_text(Result<base::HttpResponse> result);

// True when no member of `list` has the same `slug` as `candidate` (an absent
// slug equals an absent slug).
bool not_listed_by_slug(const json::Value& list, const json::Value& candidate);

// `text` with every `from` replaced by `to`, left to right.
std::string replace_every(std::string_view text, std::string_view from, std::string_view to);

// Every byte but ASCII letters, digits, "-", "." and "_" as "%XX".
std::string percent_encode(std::string_view text);
// The same, keeping the bytes of `also_kept` as well.
std::string percent_encode_keeping(std::string_view text, std::string_view also_kept);

}  // namespace qm::desktop
