// The records of the person's areas and workstreams as the tools and the
// desktop application see them: a job of a workstream's queue, a workstream
// with its counts and last log line, and the areas overview that `list_areas`
// answers with, and POST /areas/run's reply. Written as JSON in field order; an absent optional value is
// null, except the two set-up keys of the overview, which are left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// One job of a workstream's queue that is not done yet.
struct JobSummary {
  std::string file;  // "queue/<file name>"
  std::string title;
  std::string status;  // "open" when the job has none
  friend bool operator==(const JobSummary&, const JobSummary&) = default;
};

struct WorkstreamSummary {
  std::string name;  // the folder name
  std::string title;
  std::string purpose;
  std::optional<std::string> area;  // the slug of its area
  std::string set;                  // the set of books of its area
  std::optional<std::string> wake;
  std::string folder;  // Notes/<folder word>/workstreams/<name>
  std::uint64_t open = 0;
  std::uint64_t working = 0;
  std::uint64_t blocked = 0;
  std::uint64_t done = 0;
  std::vector<JobSummary> queue;
  std::optional<std::string> last;  // the last line of its log
  friend bool operator==(const WorkstreamSummary&, const WorkstreamSummary&) = default;
};

struct SetEntry {
  std::string slug;
  std::string name;
  std::uint64_t waiting = 0;
  friend bool operator==(const SetEntry&, const SetEntry&) = default;
};

// One open question card that waits for the person.
struct CardSummary {
  std::string slug;
  std::string question;
  std::optional<std::string> note;
  std::optional<std::string> kind;
  bool tap_only = false;
  std::optional<std::string> workstream;
  std::optional<std::string> area;
  std::optional<std::string> books;
  std::optional<std::string> list;
  std::optional<std::string> review;
  std::vector<std::string> suggested_actions;
  std::optional<std::string> asked_at;
  friend bool operator==(const CardSummary&, const CardSummary&) = default;
};

struct AreaView {
  std::string slug;
  std::string name;
  std::vector<std::string> tabs;
  std::vector<WorkstreamSummary> workstreams;
  std::uint64_t waiting = 0;
  friend bool operator==(const AreaView&, const AreaView&) = default;
};

// Another edition's application that areas are handed to.
struct AppHandOver {
  std::string app;  // its folder word
  std::string app_name;
  std::string bundle_id;
  std::vector<std::string> areas;
  std::optional<std::uint64_t> waiting;  // none: its vault was not found
  friend bool operator==(const AppHandOver&, const AppHandOver&) = default;
};

struct FirstAnswer {
  std::string title;
  std::string sub;
  std::optional<std::string> left_out_line;
  std::vector<std::string> things;
  std::vector<std::string> left_out;
  friend bool operator==(const FirstAnswer&, const FirstAnswer&) = default;
};

struct AreasOverview {
  std::vector<SetEntry> sets;
  std::string set;
  std::vector<CardSummary> needs_you;
  std::vector<AreaView> run_here;
  std::vector<AppHandOver> handed_to;
  std::vector<AreaView> still_tabs;
  std::vector<WorkstreamSummary> unplaced;
  bool has_areas = false;
  std::optional<FirstAnswer> first_answer;
  std::optional<std::string> getting_ready;
  std::optional<std::string> setting_up;     // left out when none
  std::optional<std::uint64_t> help_ticked;  // left out when none
  friend bool operator==(const AreasOverview&, const AreasOverview&) = default;
};

// One workstream of POST /areas/run and its round's own reply.
struct AreaRunStart {
  json::Value reply{};
  std::string workstream{};
};

// POST /areas/run: `ok` when any round started; `error` is the first
// failure's text when none did.
struct AreaRunReply {
  std::optional<std::string> error{};
  bool ok = false;
  std::vector<AreaRunStart> started{};
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::JobSummary> = record<models::JobSummary>(
    "JobSummary", field(&models::JobSummary::file, "file"), field(&models::JobSummary::title, "title"),
    field(&models::JobSummary::status, "status"));

template <>
inline constexpr auto describe<models::WorkstreamSummary> = record<models::WorkstreamSummary>(
    "WorkstreamSummary", field(&models::WorkstreamSummary::name, "name"),
    field(&models::WorkstreamSummary::title, "title"), field(&models::WorkstreamSummary::purpose, "purpose"),
    field(&models::WorkstreamSummary::area, "area"), field(&models::WorkstreamSummary::set, "set"),
    field(&models::WorkstreamSummary::wake, "wake"), field(&models::WorkstreamSummary::folder, "folder"),
    field(&models::WorkstreamSummary::open, "open"), field(&models::WorkstreamSummary::working, "working"),
    field(&models::WorkstreamSummary::blocked, "blocked"), field(&models::WorkstreamSummary::done, "done"),
    field(&models::WorkstreamSummary::queue, "queue"), field(&models::WorkstreamSummary::last, "last"));

template <>
inline constexpr auto describe<models::SetEntry> =
    record<models::SetEntry>("SetEntry", field(&models::SetEntry::slug, "slug"), field(&models::SetEntry::name, "name"),
                             field(&models::SetEntry::waiting, "waiting"));

template <>
inline constexpr auto describe<models::CardSummary> = record<models::CardSummary>(
    "CardSummary", field(&models::CardSummary::slug, "slug"), field(&models::CardSummary::question, "question"),
    field(&models::CardSummary::note, "note"), field(&models::CardSummary::kind, "kind"),
    field(&models::CardSummary::tap_only, "tap_only"), field(&models::CardSummary::workstream, "workstream"),
    field(&models::CardSummary::area, "area"), field(&models::CardSummary::books, "books"),
    field(&models::CardSummary::list, "list"), field(&models::CardSummary::review, "review"),
    field(&models::CardSummary::suggested_actions, "suggested_actions"),
    field(&models::CardSummary::asked_at, "asked_at"));

template <>
inline constexpr auto describe<models::AreaView> = record<models::AreaView>(
    "AreaView", field(&models::AreaView::slug, "slug"), field(&models::AreaView::name, "name"),
    field(&models::AreaView::tabs, "tabs"), field(&models::AreaView::workstreams, "workstreams"),
    field(&models::AreaView::waiting, "waiting"));

template <>
inline constexpr auto describe<models::AppHandOver> = record<models::AppHandOver>(
    "AppHandOver", field(&models::AppHandOver::app, "app"), field(&models::AppHandOver::app_name, "app_name"),
    field(&models::AppHandOver::bundle_id, "bundle_id"), field(&models::AppHandOver::areas, "areas"),
    field(&models::AppHandOver::waiting, "waiting"));

template <>
inline constexpr auto describe<models::FirstAnswer> = record<models::FirstAnswer>(
    "FirstAnswer", field(&models::FirstAnswer::title, "title"), field(&models::FirstAnswer::sub, "sub"),
    field(&models::FirstAnswer::left_out_line, "left_out_line"), field(&models::FirstAnswer::things, "things"),
    field(&models::FirstAnswer::left_out, "left_out"));

template <>
inline constexpr auto describe<models::AreasOverview> = record<models::AreasOverview>(
    "AreasOverview", field(&models::AreasOverview::sets, "sets"), field(&models::AreasOverview::set, "set"),
    field(&models::AreasOverview::needs_you, "needs_you"), field(&models::AreasOverview::run_here, "run_here"),
    field(&models::AreasOverview::handed_to, "handed_to"), field(&models::AreasOverview::still_tabs, "still_tabs"),
    field(&models::AreasOverview::unplaced, "unplaced"), field(&models::AreasOverview::has_areas, "has_areas"),
    field(&models::AreasOverview::first_answer, "first_answer"),
    field(&models::AreasOverview::getting_ready, "getting_ready"),
    field(&models::AreasOverview::setting_up, "setting_up").omit_if_none(),
    field(&models::AreasOverview::help_ticked, "help_ticked").omit_if_none());

template <>
inline constexpr auto describe<models::AreaRunStart> =
    record<models::AreaRunStart>("AreaRunStart", field(&models::AreaRunStart::reply, "reply").defaulted(),
                                 field(&models::AreaRunStart::workstream, "workstream"));

template <>
inline constexpr auto describe<models::AreaRunReply> = record<models::AreaRunReply>(
    "AreaRunReply", field(&models::AreaRunReply::error, "error"), field(&models::AreaRunReply::ok, "ok"),
    field(&models::AreaRunReply::started, "started").defaulted());

QM_CODEC_COMPILED_ONCE(models::JobSummary);
QM_CODEC_COMPILED_ONCE(models::WorkstreamSummary);
QM_CODEC_COMPILED_ONCE(models::SetEntry);
QM_CODEC_COMPILED_ONCE(models::CardSummary);
QM_CODEC_COMPILED_ONCE(models::AreaView);
QM_CODEC_COMPILED_ONCE(models::AppHandOver);
QM_CODEC_COMPILED_ONCE(models::FirstAnswer);
QM_CODEC_COMPILED_ONCE(models::AreasOverview);

}  // namespace qm::codec
