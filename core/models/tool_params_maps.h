// Parameter records of the growth-map tools and the company register lookup.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/company_query.h"

namespace qm::models {

// create_map
struct CreateMapParams {
  std::string name;
  std::optional<std::string> site;
  std::optional<std::string> about;
  std::optional<std::string> shared;
  std::optional<std::string> slug;
};

// archive_map
struct ArchiveMapParams {
  std::optional<std::string> map;
  std::optional<bool> restore;
};

// lwf_map
struct LwfMapParams {
  std::optional<std::string> map;
  std::optional<std::string> as_of;
  std::optional<std::int64_t> past_days;
  std::optional<std::string> graph_from;
};

// lwf_review
struct LwfReviewParams {
  std::string path;
  std::optional<bool> send_check;
};

// lwf_companies
struct LwfCompaniesParams {
  std::optional<std::string> action;
  // The query, its keys beside `action` in the same object.
  CompanyQuery query;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::CreateMapParams> = record<models::CreateMapParams>(
    "CreateMapParams",
    field(&models::CreateMapParams::name, "name")
        .describe("What the map is for: the product, brand or service, e.g. \"Driftwood\"."),
    field(&models::CreateMapParams::site, "site")
        .defaulted()
        .describe("Where to read about it: its site (a link), or a product name or file\n"
                  "path. The first map scan reads it before asking anything. Optional: with\n"
                  "only a name, the first scan looks the product up itself."),
    field(&models::CreateMapParams::about, "about")
        .defaulted()
        .describe("Anything else the person said about it (who it is for, what they\n"
                  "want from the map). Optional."),
    field(&models::CreateMapParams::shared, "shared")
        .defaulted()
        .describe("Where the team keeps its work, when known: a repo or a shared folder\n"
                  "(several separated by commas), written as the map's `shared:` so no\n"
                  "round asks the person to confirm it. Leave it out when nobody said."),
    field(&models::CreateMapParams::slug, "slug")
        .defaulted()
        .describe("The map's folder name under Notes/lurewell/maps/. Defaults to the\n"
                  "name as a slug (lowercase ASCII words joined by `-`)."));

template <>
inline constexpr auto describe<models::ArchiveMapParams> = record<models::ArchiveMapParams>(
    "ArchiveMapParams",
    field(&models::ArchiveMapParams::map, "map")
        .defaulted()
        .describe("The map's slug (its folder name under Notes/lurewell/maps/, or\n"
                  "under archived-maps/ with `restore`). Leave it out to list the archive."),
    field(&models::ArchiveMapParams::restore, "restore").defaulted().describe("true brings an archived map back."));

template <>
inline constexpr auto describe<models::LwfMapParams> = record<models::LwfMapParams>(
    "LwfMapParams",
    field(&models::LwfMapParams::map, "map")
        .defaulted()
        .describe("The map's slug (its folder under Notes/lurewell/maps/). Omit to list\n"
                  "every map in the vault."),
    field(&models::LwfMapParams::as_of, "as_of")
        .defaulted()
        .describe("YYYY-MM-DD to compute the map as of. Defaults to today."),
    field(&models::LwfMapParams::past_days, "past_days")
        .defaulted()
        .describe("How many days back the \"what moved\" list reaches. Defaults to 14."),
    field(&models::LwfMapParams::graph_from, "graph_from")
        .defaulted()
        .describe("YYYY-MM-DD: return the GRAPH from this date to `as_of` instead (assets,\n"
                  "links with counts, touched and brought edges from `via`, sign-ups per\n"
                  "week, the Network and Lifelines headlines), to check what you wrote."));

template <>
inline constexpr auto describe<models::LwfReviewParams> = record<models::LwfReviewParams>(
    "LwfReviewParams",
    field(&models::LwfReviewParams::path, "path")
        .describe("The record, vault-relative: Notes/lurewell/maps/<map>/drafts/…,\n"
                  "bookings/… or crm-writes/…."),
    field(&models::LwfReviewParams::send_check, "send_check")
        .defaulted()
        .describe("True at send time: only say whether the record may be sent now (its\n"
                  "review still holds), without running a review."));

template <>
inline constexpr auto describe<models::LwfCompaniesParams> =
    record<models::LwfCompaniesParams>(
        "LwfCompaniesParams",
        field(&models::LwfCompaniesParams::action, "action")
            .defaulted()
            .describe("`find` (default): companies matching the query. `changes`: what changed\n"
                      "for the companies you followed. `sources`: each database source's licence\n"
                      "and attribution text."))
        .flatten(&models::LwfCompaniesParams::query);

QM_CODEC_COMPILED_ONCE(models::CreateMapParams);
QM_CODEC_COMPILED_ONCE(models::ArchiveMapParams);
QM_CODEC_COMPILED_ONCE(models::LwfMapParams);
QM_CODEC_COMPILED_ONCE(models::LwfReviewParams);
QM_CODEC_COMPILED_ONCE(models::LwfCompaniesParams);

}  // namespace qm::codec
