// One search of the hosted company register: by name, web domain, register
// id, market, sector, size, revenue and status, with paging and the choice to
// follow the companies found. The daemon's company-register handler reads it
// from a request whose action is "find"; the company tool carries the same
// keys beside its `action` key. Every field may be left out (none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct CompanyQuery {
  std::optional<std::string> name;
  std::optional<std::string> domain;
  std::optional<std::string> registry_id;
  std::optional<std::string> market;
  std::optional<std::string> sector;
  std::optional<std::string> size;
  std::optional<std::string> revenue;
  std::optional<std::string> status;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> cursor;
  std::optional<bool> follow;
  std::optional<std::string> workspace_id;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::CompanyQuery> =
    record<models::CompanyQuery>(
        "CompanyQuery", field(&models::CompanyQuery::name, "name").defaulted().describe("Part of the company's name."),
        field(&models::CompanyQuery::domain, "domain")
            .defaulted()
            .describe("The company's web domain (`northwind.example`); a URL is accepted and normalised."),
        field(&models::CompanyQuery::registry_id, "registry_id")
            .defaulted()
            .describe("The register's own id (with `market`)."),
        field(&models::CompanyQuery::market, "market")
            .defaulted()
            .describe("The market, ISO 3166-1 alpha-2 lower case (`se`, `fi`, `uk`, not `gb`)."),
        field(&models::CompanyQuery::sector, "sector")
            .defaulted()
            .describe("Industry code prefix in the market's own scheme (NACE-based: `62` is IT services)."),
        field(&models::CompanyQuery::size, "size")
            .defaulted()
            .describe("Headcount band, as the register gives it (`10-19`, `50-99`)."),
        field(&models::CompanyQuery::revenue, "revenue")
            .defaulted()
            .describe("Yearly revenue band in EUR, from filed annual reports: `0`, `1-100k`,\n"
                      "`100k-500k`, `500k-2M`, `2M-10M`, `10M-50M`, `50M-250M`, `250M+`. Only some\n"
                      "markets carry it (Sweden so far); elsewhere it matches nothing."),
        field(&models::CompanyQuery::status, "status")
            .defaulted()
            .describe("`active`, `dormant`, `in_liquidation`, … (default: any)."),
        field(&models::CompanyQuery::limit, "limit")
            .defaulted()
            .describe("Results per page (default 25, at most 100)."),
        field(&models::CompanyQuery::cursor, "cursor")
            .defaulted()
            .describe("The `next_cursor` of a previous answer, for the next page."),
        field(&models::CompanyQuery::follow, "follow")
            .defaulted()
            .describe("Follow the companies returned, so the change feed reports on them."),
        field(&models::CompanyQuery::workspace_id, "workspace_id")
            .defaulted()
            .describe("After a `which_workspace` answer and a card: the firm the person chose."))
        .describe("What the agent asks. Any combination; empty fields are ignored.");

QM_CODEC_COMPILED_ONCE(models::CompanyQuery);

}  // namespace qm::codec
