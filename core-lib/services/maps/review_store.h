// The review pass's own record of the reviews it wrote, kept in the daemon's
// private folder where no round can reach it: for each record (by vault and
// vault-relative path) the review fields it wrote and the digest of what it
// reviewed. The send check trusts a record's review fields only when they
// match what is kept here (decisions/lwf_review/pass_record.h).
//
//   keep_pass_record(vault, "Notes/lurewell/maps/shop/drafts/a.md", record);
//   auto kept = find_pass_record(vault, "Notes/lurewell/maps/shop/drafts/a.md");
//
// The file holds the newest kKeptPassRecords reviews; older ones are
// forgotten (their records then read as unreviewed). Writers of one process
// take turns; the file is replaced atomically and only this user may read it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "decisions/lwf_review/pass_record.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::size_t kKeptPassRecords = 4096;

// The file of one vault's reviews, <daemon private folder>/reviews/<digest of
// the vault's path>.json (daemons of other vaults keep theirs apart); none
// without a configuration folder.
std::optional<std::filesystem::path> pass_records_path(const std::filesystem::path& vault);

// Keeps `record` for the record at `path` of `vault`, replacing an earlier one.
Result<void> keep_pass_record(const std::filesystem::path& vault, std::string_view path,
                              const decisions::review::PassRecord& record);

// What the pass kept for that record; none when nothing was (or the file
// cannot be read).
std::optional<decisions::review::PassRecord> find_pass_record(const std::filesystem::path& vault,
                                                              std::string_view path);

}  // namespace qm::services
