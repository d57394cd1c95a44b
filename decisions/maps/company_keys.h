// Keys of the hosted company register: the words of a company name without
// legal-form words and the exact/partial match built on them, a company's
// bare web domain, the register's citation key, the lookup key of a query,
// and what an error answer of the register means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decisions/maps/record_forms.h"

namespace qm::decisions::maps {

std::vector<std::string> company_name_words(std::string_view name);

enum class NameMatch { exact, partial };
NameMatch company_name_match(std::string_view query, std::string_view name);

std::string normalize_company_domain(std::string_view text);
// "db:<market>/<id>" of a "<market>:<id>" reference.
std::optional<std::string> company_db_key(std::string_view reference);
std::optional<std::string> company_lookup_key(std::optional<std::string_view> domain,
                                              std::optional<std::string_view> market,
                                              std::optional<std::string_view> registry_id);

namespace company_db {
struct SessionRefused {};
struct NotSignedIn {};
struct Forbidden {
  std::string message;
};
struct WhichWorkspace {
  std::vector<Workspace> workspaces;
};
struct NotFound {};
struct MarketNotCovered {
  std::string message;
};
struct RateLimited {
  std::optional<std::uint64_t> retry_after;
};
struct Other {
  std::uint16_t status = 0;
  std::string message;
};
}  // namespace company_db

using CompanyDbError =
    std::variant<company_db::SessionRefused, company_db::NotSignedIn, company_db::Forbidden, company_db::WhichWorkspace,
                 company_db::NotFound, company_db::MarketNotCovered, company_db::RateLimited, company_db::Other>;

// None for a success status; `after_renewal` when the request is sent again
// after the session was renewed.
std::optional<CompanyDbError> company_db_error(std::uint16_t status, std::string_view body, bool after_renewal);

}  // namespace qm::decisions::maps
