// Parameter records of the tools that look at and start agent rounds, hand work to
// workstreams and studios, list areas and open the review view.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// round_status: no parameters; any object of arguments reads.
struct RoundStatusParams {};

// trigger_dreamer
struct TriggerDreamerParams {
  std::optional<std::string> cadence;
  std::optional<std::string> period;
  std::optional<std::string> note;
  std::optional<std::string> map;
};

// send_dreamer_message
struct SendDreamerMessageParams {
  std::string text;
  std::optional<std::string> cadence;
  std::optional<std::string> map;
};

// schedule_round
struct ScheduleRoundParams {
  std::optional<std::string> action;
  std::optional<std::string> at;
  std::optional<std::string> repeat;
  std::optional<std::string> cadence;
  std::optional<std::string> map;
  std::optional<std::string> instruction;
  std::optional<std::string> created_by;
  std::optional<std::string> reason;
  std::optional<std::string> id;
};

// workstream_job
struct WorkstreamJobParams {
  std::string workstream;
  std::string title;
  std::string job;
};

// create_workstream
struct CreateWorkstreamParams {
  std::optional<std::string> name;
  std::optional<std::string> area;
  std::optional<std::string> purpose;
  std::optional<std::string> title;
  std::optional<std::string> wake_at;
  std::optional<std::string> wake_repeat;
};

// list_areas
struct ListAreasParams {
  std::optional<std::string> set;
};

// studio_brief
struct StudioBriefParams {
  std::string studio;
  std::string title;
  std::string brief;
  std::optional<std::string> map;
  std::optional<std::string> sector;
  std::optional<std::string> bet;
  std::optional<std::string> period;
  std::optional<std::string> about;
};

// create_studio
struct CreateStudioParams {
  std::optional<std::string> name;
  std::optional<std::string> purpose;
  std::optional<std::string> title;
  std::optional<std::string> makes;
};

// open_review
struct OpenReviewParams {
  std::vector<std::string> paths;
  std::optional<std::string> title;
  std::optional<std::string> preview;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::RoundStatusParams> = record<models::RoundStatusParams>("RoundStatusParams");

template <>
inline constexpr auto describe<models::TriggerDreamerParams> = record<models::TriggerDreamerParams>(
    "TriggerDreamerParams",
    field(&models::TriggerDreamerParams::cadence, "cadence")
        .defaulted()
        .describe("Which workflow to run — the SAME cadence values the app's buttons use:\n"
                  "`\"period-close\"` (the \"Collect this period's books\" hero), `\"narrative\"`,\n"
                  "`\"detective\"`, `\"weekly\"`, `\"monthly\"`. Defaults to `\"narrative\"`."),
    field(&models::TriggerDreamerParams::period, "period")
        .defaulted()
        .describe("For `\"period-close\"`: the period to close (e.g. \"2026-05\"). When set, the\n"
                  "run closes that period instead of asking which one."),
    field(&models::TriggerDreamerParams::note, "note")
        .defaulted()
        .describe("The person's request in their own words: work the person asks for from any Claude Code\n"
                  "session is handed to the app in one step. When a matching round is already running, the note\n"
                  "is delivered into it; otherwise the new round opens with it, as the app's talk box does."),
    field(&models::TriggerDreamerParams::map, "map")
        .defaulted()
        .describe("For the cadence `\"growth-round\"` (Lurewell, Tallyfern): the map's slug, its folder under\n"
                  "`Notes/lurewell/maps/`. Each map has its own round: the note goes to that map's running round,\n"
                  "or starts one, and never into a round for another map. Create a new map with `create_map` first."));

template <>
inline constexpr auto describe<models::SendDreamerMessageParams> = record<models::SendDreamerMessageParams>(
    "SendDreamerMessageParams",
    field(&models::SendDreamerMessageParams::text, "text")
        .describe("Free-form note to inject into the running session as a new user turn —\n"
                  "for telling it something it didn't ask about (no decision card needed)."),
    field(&models::SendDreamerMessageParams::cadence, "cadence")
        .defaulted()
        .describe("Target the newest `qm-dreamer-<cadence>-*` session (e.g. \"period-close\").\n"
                  "Omit to target the newest dreamer session of any cadence."),
    field(&models::SendDreamerMessageParams::map, "map")
        .defaulted()
        .describe("On a map brand, the map the words are about: only that map's round (or a\n"
                  "round over every map) takes them, never another map's."));

template <>
inline constexpr auto describe<models::ScheduleRoundParams> = record<models::ScheduleRoundParams>(
    "ScheduleRoundParams",
    field(&models::ScheduleRoundParams::action, "action")
        .defaulted()
        .describe("`add` (the default), `list` or `cancel`."),
    field(&models::ScheduleRoundParams::at, "at")
        .defaulted()
        .describe("When the round starts, local time: `2026-11-02T09:00`, or a date alone for 09:00. A time already\n"
                  "past starts it within a minute."),
    field(&models::ScheduleRoundParams::repeat, "repeat")
        .defaulted()
        .describe("`once` (the default), `daily`, `weekly` or `monthly`."),
    field(&models::ScheduleRoundParams::cadence, "cadence")
        .defaulted()
        .describe("The round to start; leave it out for this app's own round (a map scan, the money round, ...)."),
    field(&models::ScheduleRoundParams::map, "map")
        .defaulted()
        .describe("A map brand: the map the round works (its slug). Leave it out for every map."),
    field(&models::ScheduleRoundParams::instruction, "instruction")
        .defaulted()
        .describe("The words the round wakes up to: what to do and why, as you would tell it. Up to 2000 characters;\n"
                  "for more, write it into the vault and say where."),
    field(&models::ScheduleRoundParams::created_by, "created_by")
        .defaulted()
        .describe("Who asked for it: `the person` when they did, else your round."),
    field(&models::ScheduleRoundParams::reason, "reason")
        .defaulted()
        .describe(
            "Why the round is booked, in a few words the person reads on Home beside the time (*waiting for a week\n"
            "of data*). Up to 140 characters; the detail goes in `instruction`. Map brands: give one whenever you\n"
            "end a round leaving a map with no open card."),
    field(&models::ScheduleRoundParams::id, "id").defaulted().describe("`cancel`: the wake-up's id, from `list`."));

template <>
inline constexpr auto describe<models::WorkstreamJobParams> = record<models::WorkstreamJobParams>(
    "WorkstreamJobParams",
    field(&models::WorkstreamJobParams::workstream, "workstream")
        .describe("The workstream (its folder name). `create_workstream` with no name lists them."),
    field(&models::WorkstreamJobParams::title, "title")
        .describe("The job's title: what is to be done, in a few words (`Timesheet for October 2026`)."),
    field(&models::WorkstreamJobParams::job, "job")
        .describe("The job, Markdown: what to do, what to read, what to hand back."));

template <>
inline constexpr auto describe<models::CreateWorkstreamParams> = record<models::CreateWorkstreamParams>(
    "CreateWorkstreamParams",
    field(&models::CreateWorkstreamParams::name, "name")
        .defaulted()
        .describe("The workstream's name, its folder under Notes/hearthly/workstreams/: lowercase\n"
                  "letters, digits and dashes (`client-timesheet`). Leave it out to list the workstreams."),
    field(&models::CreateWorkstreamParams::area, "area")
        .defaulted()
        .describe("The area it belongs to, as named in Notes/hearthly/areas.md (`Contracts: Client A`\n"
                  "or its slug `contracts-client-a`). The area must be run here."),
    field(&models::CreateWorkstreamParams::purpose, "purpose")
        .defaulted()
        .describe("What it is for, in one or two sentences, written into its charter."),
    field(&models::CreateWorkstreamParams::title, "title")
        .defaulted()
        .describe("Its title, shown in the app (defaults to its name in words)."),
    field(&models::CreateWorkstreamParams::wake_at, "wake_at")
        .defaulted()
        .describe("When it wakes on its own: the first time, local `YYYY-MM-DDTHH:MM` (`2026-12-01T08:00`).\n"
                  "Leave out for a workstream started only by a job."),
    field(&models::CreateWorkstreamParams::wake_repeat, "wake_repeat")
        .defaulted()
        .describe("How its wake repeats: `monthly`, `weekly`, `daily` (default `once`)."));

template <>
inline constexpr auto describe<models::ListAreasParams> = record<models::ListAreasParams>(
    "ListAreasParams",
    field(&models::ListAreasParams::set, "set")
        .defaulted()
        .describe("Hearthly with sets: the set to show (its slug, `corvel-works`). Leave out for the person's\n"
                  "own life. The reply's `sets` lists the tabs; empty means one set."));

template <>
inline constexpr auto describe<models::StudioBriefParams> = record<models::StudioBriefParams>(
    "StudioBriefParams",
    field(&models::StudioBriefParams::studio, "studio")
        .describe("The studio this brief is for (its folder name). `create_studio` with no name lists them."),
    field(&models::StudioBriefParams::title, "title")
        .describe("The brief's title: what is to be made, in a few words."),
    field(&models::StudioBriefParams::brief, "brief")
        .describe("The brief itself, Markdown: the bet and the next step it should cause and how that is\n"
                  "measured, the reader, the one message, the proof available, the voice, the channel and its\n"
                  "format, what to make, and what to hand back."),
    field(&models::StudioBriefParams::map, "map")
        .defaulted()
        .describe("The map this serves (its slug). The studio's card about it shows under that map. Lurewell\n"
                  "and Tallyfern; Quillmoor's briefs name a `period` and `about` instead."),
    field(&models::StudioBriefParams::sector, "sector").defaulted().describe("The sector the bet is in."),
    field(&models::StudioBriefParams::bet, "bet")
        .defaulted()
        .describe("The bet it moves on (its file name in the map's bets/ without `.md`)."),
    field(&models::StudioBriefParams::period, "period")
        .defaulted()
        .describe("The month it is about, `YYYY-MM` (Quillmoor)."),
    field(&models::StudioBriefParams::about, "about")
        .defaulted()
        .describe("The people or places it is about, by name (Quillmoor)."));

template <>
inline constexpr auto describe<models::CreateStudioParams> = record<models::CreateStudioParams>(
    "CreateStudioParams",
    field(&models::CreateStudioParams::name, "name")
        .defaulted()
        .describe("The studio's name, its folder under the brand's studios/ (Notes/lurewell/studios/,\n"
                  "Notes/quillmoor/studios/): lowercase\n"
                  "letters, digits and dashes (`content`, `analytics`, `product`). Leave it\n"
                  "out to list the vault's studios and their queues."),
    field(&models::CreateStudioParams::purpose, "purpose")
        .defaulted()
        .describe("What it is for, in one or two sentences: its remit, written into its charter."),
    field(&models::CreateStudioParams::title, "title")
        .defaulted()
        .describe("Its title, shown in the app (defaults to \"<Name> studio\")."),
    field(&models::CreateStudioParams::makes, "makes")
        .defaulted()
        .describe("What the studio makes: `words` (the default: posts, pages, clips, anything people read; its\n"
                  "galleries follow the copy rule: built from the person's own words, their cards marked\n"
                  "`copy: true`, so *Something's off?* offers *The writing sounds like AI*), `software` (it builds\n"
                  "an app) or `memories` (Quillmoor's default: films, reels and pictures from the person's own\n"
                  "photos, clips and memos)."));

template <>
inline constexpr auto describe<models::OpenReviewParams> = record<models::OpenReviewParams>(
    "OpenReviewParams",
    field(&models::OpenReviewParams::paths, "paths")
        .describe(
            "The Markdown files to show, in order: paths relative to the vault, or absolute (a draft in the team's\n"
            "folder). A folder shows every Markdown file in it, in name order."),
    field(&models::OpenReviewParams::title, "title")
        .defaulted()
        .describe(
            "What the person is looking at, e.g. \"Draft: comparison page vs the old site\". Shown above the files."),
    field(&models::OpenReviewParams::preview, "preview")
        .defaulted()
        .describe("For a website draft: the page as it will look on the site, at the site's development-preview\n"
                  "address or at the address of a local `npm run dev` server you started (http or https). The view\n"
                  "then shows that page beside the Markdown and reloads it when the file changes. Leave it out for\n"
                  "anything that is not a web page."));

QM_CODEC_COMPILED_ONCE(models::RoundStatusParams);
QM_CODEC_COMPILED_ONCE(models::TriggerDreamerParams);
QM_CODEC_COMPILED_ONCE(models::SendDreamerMessageParams);
QM_CODEC_COMPILED_ONCE(models::ScheduleRoundParams);
QM_CODEC_COMPILED_ONCE(models::WorkstreamJobParams);
QM_CODEC_COMPILED_ONCE(models::CreateWorkstreamParams);
QM_CODEC_COMPILED_ONCE(models::ListAreasParams);
QM_CODEC_COMPILED_ONCE(models::StudioBriefParams);
QM_CODEC_COMPILED_ONCE(models::CreateStudioParams);
QM_CODEC_COMPILED_ONCE(models::OpenReviewParams);

}  // namespace qm::codec
