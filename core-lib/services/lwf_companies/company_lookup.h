// The company lookup's entry: the body of POST /lwf/companies (the query's
// keys beside `action`) picks one of three actions, and the answer is the
// JSON the route sends back unchanged.
//
//   json::Value answer = company_lookup(body);   // find (default), changes or sources
//
// `find` searches notes and register (company_search.h); `changes` asks the
// register what changed for the followed companies since the last cursor;
// `sources` lists the register's sources. Never fails: failures are answers.
// Blocking (it waits on the register).
#pragma once

#include <filesystem>
#include <string>

#include "codec/json_value.h"
#include "core-lib/services/lwf_companies/company_register_client.h"

namespace qm::services::lwf_companies {

inline constexpr std::string_view kNoFollowsNote = "no companies are followed yet: call find with follow: true";

// Where one lookup reads and writes.
struct CompanyLookupPlaces {
  std::string base;
  std::filesystem::path cache_dir;
  std::filesystem::path vault_root;
};

// Loads the configuration for the vault root; the base address and the
// cache folder are the ones in force.
json::Value company_lookup(const json::Value& body);
json::Value company_lookup_at(const json::Value& body, const CompanyLookupPlaces& places,
                              const CompanyDbWaits& waits = {});

}  // namespace qm::services::lwf_companies
