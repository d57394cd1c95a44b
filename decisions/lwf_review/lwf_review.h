// The pre-send review of what a growth map is about to send: drafts (a
// message to a party, or a listing, post or campaign for an asset), bookings
// and contact-record writes. Nothing leaves the vault before a review pass has
// read the exact outgoing words, and a record may be sent only while that
// review is fresh and the words are the ones reviewed.
//
//   auto words = outgoing_words(text);          // what leaves, or why not
//   auto target = review_target(text);          // the party or the asset
//   auto finding = check_party_contact(map, "ann", "2025-03-01");
//   ... the review pass runs; then
//   auto answer = read_pass_answer(output);     // the pass's JSON answer
//   auto next = write_review(text, *answer, "2025-03-01T09:30", words_fingerprint(*words));
//   ... the pass keeps its own record of it; at send time
//   auto why_not = ready_to_send(text, "2025-03-01T10:00", kept, home);   // pass_record.h; none: send
//
// Every function is pure: the caller reads the record and the map, and passes
// today's date ("YYYY-MM-DD") and the local time ("YYYY-MM-DDTHH:MM"). Errors
// and findings are whole sentences for the agent, which passes them on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decisions/maps/map_records.h"
#include "decisions/maps/record_forms.h"
#include "platform/error.h"

namespace qm::decisions::review {

enum class RecordKind { Draft, Booking, CrmWrite, Other };

struct PartyTarget {
  std::string name;
  bool operator==(const PartyTarget&) const = default;
};
struct AssetTarget {
  std::string name;
  bool operator==(const AssetTarget&) const = default;
};
using ReviewTarget = std::variant<PartyTarget, AssetTarget>;

struct CompanyIdentity {
  std::string name;
  std::optional<std::string> domain;
  std::optional<std::string> market;
  std::optional<std::string> registry_id;
  bool operator==(const CompanyIdentity&) const = default;
};

RecordKind review_record_kind(std::string_view record);
Result<ReviewTarget> review_target(std::string_view record);
// Exactly the text that leaves the vault, trimmed and never empty.
Result<std::string> outgoing_words(std::string_view record);
// The text under the body's "## <name>" heading, up to the next "## " heading
// ("### " headings belong to it), with its line breaks.
std::optional<std::string> record_section(std::string_view body, std::string_view name);
// 12 hexadecimal digits of the words' SHA-256, blind to trailing spaces and
// to CRLF against LF.
std::string words_fingerprint(std::string_view words);

// Findings that stop a review before any pass runs (none: go on).
std::optional<std::string> check_party_contact(const maps::MapRecords& map, std::string_view party,
                                               std::string_view today);
std::optional<std::string> check_first_touch(const maps::MapRecords& map, std::string_view party);
std::optional<CompanyIdentity> company_behind_party(const maps::MapRecords& map, std::string_view party);
std::optional<std::string> check_asset_draft(const maps::MapRecords& map, std::string_view record,
                                             std::string_view asset, std::string_view today);

// "YYYY-MM-DDTHH:MM" (seconds after the minutes ignored) as minutes on a
// scale whose differences are true; none when it does not read.
std::optional<std::int64_t> parse_review_time(std::string_view text);

// Whether a record may be sent is ready_to_send (pass_record.h): its review
// fields count only beside the pass's own record of them.

// ---- the review pass's answer ------------------------------------------------

// The pass's answer: what it read and what it doubts (the records the map
// tools share).
using maps::Checked;
using maps::Doubt;
using maps::PassOutput;

struct PassAnswer {
  std::string verdict;  // "ok" or "doubts"
  PassOutput output;
};

// Only the tail of a long output is searched for the answer: the pass ends
// its output with it, and a bounded window keeps the backward search cheap.
inline constexpr std::size_t kPassAnswerWindow = 256 * 1024;

Result<PassAnswer> read_pass_answer(std::string_view output);
// The record with the review's three front-matter fields set and a new
// "## Review" section on top of the earlier ones.
Result<std::string> write_review(std::string_view record, const PassAnswer& answer, std::string_view now,
                                 std::string_view fingerprint);
std::string collapse_whitespace(std::string_view text);
// The paragraph for the person's approval card.
std::string review_summary(const PassAnswer& answer);

}  // namespace qm::decisions::review
