// Small operations other screens call: the new-media counts of an index
// row, the label of an archive word, the closed periods of sets of books,
// and the file names of a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "base/sqlite_db.h"
#include "decisions/text_tables.h"
#include "platform/error.h"

namespace qm::desktop {

// `photos`, `videos`, `voice_memos`, `time_entries` from the four integer
// columns from `first` on (NULL reads as 0), and their `total`.
Result<json::Value> media_counts_from_row(const base::sqlite::Statement& row, int first);

// The "app" text of the key, else the key itself.
std::string app_label_of(std::string_view key, const decisions::TextLocale& locale);

// The periods whose close run is exactly "done", set of books by set of
// books ("" is the vault's unnamed set), in the runs' order.
std::vector<std::string> closed_periods(const std::vector<std::string>& books, const std::filesystem::path& vault);

// The names in a folder; entries that cannot be read are passed over.
std::vector<std::string> dir_file_names(const std::filesystem::path& folder);

// How long ago a running session started, in words: "just started",
// "12 min ago", "about an hour ago", "5 hours ago", "3 days ago".
std::string running_session_age(std::optional<std::int64_t> started, std::int64_t now);

// The people of a month's story: (name, role) of every object of `people`
// with a text `name`, the role when it is a text.
std::vector<std::pair<std::string, std::optional<std::string>>> month_people(const json::Value& month);

}  // namespace qm::desktop
