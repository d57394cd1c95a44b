// The records of the company lookup: a register row turned into the Company
// the agent reads, and the vault's own company notes (Markdown with front
// matter under Notes/lurewell/companies) read into the same record and
// matched against the same question.
//
//   if (auto company = company_from_db_row(row)) companies.push_back(*company);
//   for (const models::Company& note : load_company_notes(vault))
//     if (company_matches_query(note, query)) ...
//
// Nothing here fails: an unusable row gives none, an unreadable note is
// passed over, a missing folder gives no notes.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "codec/json_value.h"
#include "core/models/company_query.h"
#include "core/models/company_record.h"

namespace qm::services::lwf_companies {

inline constexpr std::string_view kCompanyNotesFolder = "Notes/lurewell/companies";
inline constexpr std::string_view kRegisterSource = "b2b-db";

std::optional<models::Company> company_from_db_row(const json::Value& row);

// One Company per readable ".md" note, in path order.
std::vector<models::Company> load_company_notes(const std::filesystem::path& vault_root);

// Whether a company read from a note answers the query (a query that sets
// nothing matches every note).
bool company_matches_query(const models::Company& company, const models::CompanyQuery& query);

}  // namespace qm::services::lwf_companies
