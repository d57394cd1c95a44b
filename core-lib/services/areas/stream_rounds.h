// The person's work streams: the workstreams of the area "Your work
// streams", each with its next steps and its goals files; the section a
// workstream round's prompt carries for the round that makes the streams,
// the two goals rounds and the round on one stream; the vault's question
// cards as the streams read them; and the help list's view of which
// workstream serves each item.
//
//   if (auto text = streams_round_prompt(vault, edition_in_force(), "biz-week-goals", "2026-11-23")) prompt += *text;
//
// Every call reads the vault's files afresh; nothing fails outward.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/edition.h"
#include "core/models/areas_records.h"
#include "decisions/help_list.h"

namespace qm::services {

inline constexpr std::string_view kStreamsAreaName = "Your work streams";

// One question card: its file name without ".md" and its whole text.
struct CardText {
  std::string slug;
  std::string text;
  friend bool operator==(const CardText&, const CardText&) = default;
};

// A question card: where it is, its name (the file name without ".md") and
// its text.
struct VaultCard {
  std::filesystem::path path;
  std::string name;
  std::string text;
};

// Every ".md" card of every identity's questions folder under
// `folder`/Registry, in listing order; unreadable or non-UTF-8 files are left
// out.
std::vector<VaultCard> read_vault_question_cards(const std::filesystem::path& folder);
std::vector<CardText> read_stream_cards(const std::filesystem::path& vault);

// The work streams: the workstreams of the area "Your work streams", the
// stream-making workstream "biz-streams" left out, by name.
std::vector<models::WorkstreamSummary> work_streams_section(const std::filesystem::path& vault, base::Edition edition);

// Whether `ask_question` must refuse a goals card of kind `kind`: in Hearthly
// the month-and-year goals never get a card, and the week's goals get none
// while every work stream has an open next step (the person reads them on
// the Week screen). The refusal text for the agent, or nothing.
std::optional<std::string> stream_goal_card_refusal(const std::filesystem::path& vault, base::Edition edition,
                                                    std::string_view kind);

// The streams section of the workstream round `slug` on `today`
// (YYYY-MM-DD): the making, weekly-goals or month-and-year text, the text of
// the stream of that name, or nothing.
std::optional<std::string> streams_round_prompt(const std::filesystem::path& vault, base::Edition edition,
                                                std::string_view slug, std::string_view today);

// A card names the workstream (whatever its status), or its queue holds a job.
bool workstream_has_pending_work(const std::filesystem::path& vault, base::Edition edition, std::string_view name,
                                 const std::vector<CardText>& cards);

enum class StreamWake : std::uint8_t { none, scheduled, not_needed };

struct HelpItemView {
  decisions::HelpItem item;
  std::optional<std::string> workstream;  // the workstream that serves the item
  bool has_pending_work = false;
  StreamWake wake = StreamWake::none;
  friend bool operator==(const HelpItemView&, const HelpItemView&) = default;
};

// The help list item by item, each with the workstream serving it (the
// set-up's own per-part view is `collect_work_streams` of the set-up parts).
std::vector<HelpItemView> collect_help_item_views(const std::filesystem::path& vault, base::Edition edition,
                                                  const decisions::HelpList& list);

}  // namespace qm::services
