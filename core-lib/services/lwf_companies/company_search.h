// The `find` action of the company lookup: the vault's company notes that
// answer the question, then what the hosted register answers (cached, and
// followed when asked), the name match of a name search, and which sources
// were searched and why the others were not.
//
//   json::Value answer = find_companies(query, company_db_base_url(), company_cache_dir(), vault);
//   answer["companies"], answer["searched"], answer["not_searched"], answer["rule"], ...
//
// It never fails: a register that cannot be asked is an entry of
// `not_searched` with its text, and the notes are still answered. Blocking.
#pragma once

#include <filesystem>
#include <string>

#include "codec/json_value.h"
#include "core-lib/services/lwf_companies/company_register_client.h"
#include "core/models/company_query.h"

namespace qm::services::lwf_companies {

inline constexpr std::string_view kCompanyRuleText =
    "Cite a database company as its `cite` (db:<market>/<id>). Never use a company with marketing_opt_out: true "
    "for outreach. An empty list means none in the sources searched, not that no such company exists. For a name "
    "search, the company named is `match` (a name_match: exact result); a partial match is another company or a "
    "subsidiary, never the one named.";
inline constexpr std::string_view kEstimateNote =
    "the total is an estimate: say \"first N of about TOTAL\", never present this page as everything";

// The register request a query asks for: by register id, by domain, or a
// search.
CompanyRequest company_find_request(const models::CompanyQuery& query);

json::Value find_companies(const models::CompanyQuery& query, const std::string& base,
                           const std::filesystem::path& cache_dir, const std::filesystem::path& vault_root,
                           const CompanyDbWaits& waits = {});

// {"source": "b2b-db", "why": text}: the register, not searched.
json::Value register_not_searched(std::string why);

}  // namespace qm::services::lwf_companies
