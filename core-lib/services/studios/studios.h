// The studios of a vault as the agents see them: each studio's summary read
// from its folder (charter, queue of briefs, last reply), a new studio made
// with its charter, lessons and log, and a brief filed into a studio's queue.
//
//   auto all = list_studios(vault);                        // sorted by name
//   auto made = make_studio(vault, "content", "", "Posts for the shop.", std::nullopt, "2025-03-04");
//   auto path = write_studio_brief(vault, {.studio = "content", .title = "Spring post", .brief = "...",
//                                          .from = "a session"}, "2025-03-04");
//   // "Notes/lurewell/studios/content/queue/2025-03-04-spring-post.md"
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "platform/error.h"

namespace qm::services {

// A studio's last reply to the person (its `last-reply.md`).
struct LastReply {
  std::string at;
  std::optional<std::string> card;
  std::string text;
};

// One brief in a studio's queue.
struct BriefSummary {
  std::string file;
  std::string title;
  std::string status;
  std::optional<std::string> map = {};
  std::optional<std::string> period = {};
};

struct StudioSummary {
  std::string name;
  std::string title = {};
  std::string purpose = {};
  std::string folder = {};  // vault-relative, "/" between parts
  std::uint64_t open = 0;
  std::uint64_t working = 0;
  std::uint64_t blocked = 0;
  std::uint64_t done = 0;
  std::vector<BriefSummary> queue = {};
  std::optional<LastReply> last_reply = {};
};

// What a brief says and who handed it over; blank optional values are left
// out of the note.
struct StudioBrief {
  std::string studio;
  std::string title;
  std::string brief;
  std::string from;
  std::optional<std::string> map = {};
  std::optional<std::string> sector = {};
  std::optional<std::string> bet = {};
  std::optional<std::string> period = {};
  std::optional<std::string> about = {};
};

// A studio name: 1 to 64 of a-z, 0-9 and "-", no "-" at either end, no "--".
bool is_studio_name(std::string_view name);

// The text of a studio's `last-reply.md`: the time, the card when there is
// one, and the reply's words joined by single spaces.
std::string last_reply_note(std::string_view at, const std::optional<std::string>& card, std::string_view text);
// The reply a `last-reply.md` holds; none without an `at`.
std::optional<LastReply> read_last_reply(std::string_view note);

// Every studio of the vault, sorted by name; empty for an edition without
// studios or a studios folder that cannot be read.
std::vector<StudioSummary> list_studios(const std::filesystem::path& vault);

// Makes the studio; its summary, or a sentence for the agent saying why not.
Result<StudioSummary> make_studio(const std::filesystem::path& vault, std::string_view name, std::string_view title,
                                  std::string_view purpose, const std::optional<std::string>& makes,
                                  std::string_view date);

// Files the brief in the studio's queue as a new note; its vault-relative
// path, or a sentence for the agent saying why not (nothing written then).
Result<std::string> write_studio_brief(const std::filesystem::path& vault, const StudioBrief& brief,
                                       std::string_view date);

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::LastReply> =
    record<services::LastReply>("LastReply", field(&services::LastReply::at, "at"),
                                field(&services::LastReply::card, "card"), field(&services::LastReply::text, "text"));
template <>
inline constexpr auto describe<services::BriefSummary> = record<services::BriefSummary>(
    "BriefSummary", field(&services::BriefSummary::file, "file"), field(&services::BriefSummary::title, "title"),
    field(&services::BriefSummary::status, "status"), field(&services::BriefSummary::map, "map"),
    field(&services::BriefSummary::period, "period"));
template <>
inline constexpr auto describe<services::StudioSummary> = record<services::StudioSummary>(
    "StudioSummary", field(&services::StudioSummary::name, "name"), field(&services::StudioSummary::title, "title"),
    field(&services::StudioSummary::purpose, "purpose"), field(&services::StudioSummary::folder, "folder"),
    field(&services::StudioSummary::open, "open"), field(&services::StudioSummary::working, "working"),
    field(&services::StudioSummary::blocked, "blocked"), field(&services::StudioSummary::done, "done"),
    field(&services::StudioSummary::queue, "queue"), field(&services::StudioSummary::last_reply, "last_reply"));
}  // namespace qm::codec
