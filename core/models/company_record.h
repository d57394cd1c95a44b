// One company of the hosted company register's answers, as the daemon passes
// it on: who it is, where it is registered, how big it is, where the data
// comes from and how a name search matched it. Revenue, the period of the
// figures, the name match, the LEI and the parents are written only when the
// register gave them; the other keys are always written, null when unknown.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct Company {
  std::string name;
  std::optional<std::string> market;
  std::optional<std::string> registry_id;
  std::optional<std::string> domain;
  std::optional<std::string> sector;
  std::optional<std::string> size_band;
  std::optional<std::string> revenue_band;
  std::optional<std::string> financials_period_end;
  std::optional<std::string> status;
  // True when the company opted out of marketing: never used for outreach.
  std::optional<bool> marketing_opt_out;
  std::string cite;  // "db:<market>/<registry id>"
  std::string source;
  std::optional<std::string> source_date;
  std::optional<std::string> identity;
  // For a name search: "exact" for the company named; anything else is
  // another company or a subsidiary.
  std::optional<std::string> name_match;
  std::optional<std::string> lei;
  std::optional<std::string> parent_id;
  std::optional<std::string> ultimate_parent_id;
  friend bool operator==(const Company&, const Company&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::Company> = record<models::Company>(
    "Company", field(&models::Company::name, "name"), field(&models::Company::market, "market"),
    field(&models::Company::registry_id, "registry_id"), field(&models::Company::domain, "domain"),
    field(&models::Company::sector, "sector"), field(&models::Company::size_band, "size_band"),
    field(&models::Company::revenue_band, "revenue_band").defaulted().omit_if_none(),
    field(&models::Company::financials_period_end, "financials_period_end").defaulted().omit_if_none(),
    field(&models::Company::status, "status"), field(&models::Company::marketing_opt_out, "marketing_opt_out"),
    field(&models::Company::cite, "cite"), field(&models::Company::source, "source"),
    field(&models::Company::source_date, "source_date"), field(&models::Company::identity, "identity"),
    field(&models::Company::name_match, "name_match").defaulted().omit_if_none(),
    field(&models::Company::lei, "lei").defaulted().omit_if_none(),
    field(&models::Company::parent_id, "parent_id").defaulted().omit_if_none(),
    field(&models::Company::ultimate_parent_id, "ultimate_parent_id").defaulted().omit_if_none());
QM_CODEC_COMPILED_ONCE(models::Company);

}  // namespace qm::codec
