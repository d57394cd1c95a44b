// The daemon's own record of a review its pass wrote, and the send check
// that trusts a record's review fields only when they are that record's.
// A round writes the records itself, front matter included, so `review:
// ok` in a record proves nothing; the pass keeps, out of the rounds' reach,
// what it wrote and a digest of what it reviewed (the kind, the target and
// the exact outgoing words), and a record whose reviewed content has changed
// since is unreviewed.
//
//   auto content = reviewed_content(text);            // after the pass wrote the record
//   store.keep({.review = "ok", .reviewed_at = ..., .reviewed_words = ..., .content = *content});
//   ...
//   auto why = ready_to_send(text, now, store.find(path), home);   // none: send
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::decisions::review {

inline constexpr std::string_view kNotWrittenByPass =
    "the review fields were not written by the review pass; review it again";
inline constexpr std::string_view kRecordChanged = "the record changed since the review; review it again";

struct PassRecord {
  std::string review;          // "ok" or "doubts"
  std::string reviewed_at;     // "YYYY-MM-DDTHH:MM"
  std::string reviewed_words;  // the words' fingerprint
  std::string content;         // reviewed_content of the record as written
  bool operator==(const PassRecord&) const = default;
};

// The SHA-256 (64 hexadecimal digits) of the record's kind, its target and its
// outgoing words; their error texts when they cannot be read.
Result<std::string> reviewed_content(std::string_view record);

// None when the record may be sent now; otherwise why not. This is the one
// decision, for the send check and the screens alike: a record that holds a
// secret (secret_in_record) is never ready; review fields count only when
// the pass's own record (`kept`, none when it has none) is there and matches
// them and the record's content; then the review must be fresh, of these
// words, and ok or approved.
std::optional<std::string> ready_to_send(std::string_view record, std::string_view now,
                                         const std::optional<PassRecord>& kept, std::string_view home);

}  // namespace qm::decisions::review
