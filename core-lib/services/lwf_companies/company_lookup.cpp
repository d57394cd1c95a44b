#include "core-lib/services/lwf_companies/company_lookup.h"

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/lwf_companies/company_cache.h"
#include "core-lib/services/lwf_companies/company_search.h"

namespace qm::services::lwf_companies {

namespace {

json::Value lookup_failure(std::string text) {
  json::Value o = json::Value::object();
  o["ok"] = false;
  o["error"] = std::move(text);
  return o;
}

json::Value followed_changes(const CompanyLookupPlaces& places, const CompanyDbWaits& waits) {
  json::Value answer = json::Value::object();
  answer["changes"] = json::Value::array();
  const std::vector<std::string> followed = read_followed_companies(places.cache_dir);
  if (followed.empty()) {
    answer["note"] = kNoFollowsNote;
    return answer;
  }
  json::Value body = json::Value::object();
  json::Array ids;
  for (const std::string& id : followed) ids.emplace_back(id);
  body["ids"] = json::Value(std::move(ids));
  if (auto since = read_changes_cursor(places.cache_dir)) body["since"] = *since;
  auto reply = company_db_request(places.base, CompanyRequest::post("/v1/changes", std::move(body)), waits);
  if (!reply) {
    json::Array entries;
    entries.push_back(register_not_searched(company_db_error_text(reply.error())));
    answer["not_searched"] = json::Value(std::move(entries));
    return answer;
  }
  if (const json::Value* next = reply->find("next_cursor"); next && next->is_string())
    write_changes_cursor(places.cache_dir, next->as_string());
  if (const json::Value* changes = reply->find("changes"); changes && changes->is_array()) answer["changes"] = *changes;
  answer["followed"] = followed.size();
  return answer;
}

json::Value register_sources(const CompanyLookupPlaces& places, const CompanyDbWaits& waits) {
  auto reply = company_db_request(places.base, CompanyRequest::get("/v1/sources"), waits);
  if (reply) return std::move(*reply);
  json::Value answer = json::Value::object();
  answer["sources"] = json::Value::array();
  answer["why"] = company_db_error_text(reply.error());
  return answer;
}

}  // namespace

json::Value company_lookup(const json::Value& body) {
  auto config = config::load_config();
  if (!config) return lookup_failure("could not read the config");
  return company_lookup_at(body, {company_db_base_url(), company_cache_dir(), config->quillmoor_path});
}

json::Value company_lookup_at(const json::Value& body, const CompanyLookupPlaces& places, const CompanyDbWaits& waits) {
  const json::Value* given = body.find("action");
  const std::string action = given && given->is_string() ? given->as_string().str() : std::string("find");
  if (action == "find") {
    auto query = codec::read_from_value<models::CompanyQuery>(body.is_object() ? body : json::Value::object());
    return find_companies(query.value_or(models::CompanyQuery{}), places.base, places.cache_dir, places.vault_root,
                          waits);
  }
  if (action == "changes") return followed_changes(places, waits);
  if (action == "sources") return register_sources(places, waits);
  return lookup_failure(fmt::format("unknown action `{}`: find, changes or sources", action));
}

}  // namespace qm::services::lwf_companies
