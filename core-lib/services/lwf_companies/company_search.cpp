#include "core-lib/services/lwf_companies/company_search.h"

#include <fmt/core.h>

#include <algorithm>

#include "codec/codec.h"
#include "core-lib/services/lwf_companies/company_cache.h"
#include "core-lib/services/lwf_companies/company_records.h"
#include "core-lib/services/maps/company_data_session.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::services::lwf_companies {

namespace {

namespace db = decisions::maps::company_db;

bool filled(const std::optional<std::string>& v) { return v && !v->empty(); }

std::uint32_t page_size(const models::CompanyQuery& q) {
  std::uint32_t limit = q.limit.value_or(filled(q.name) ? 100 : 25);
  return std::clamp<std::uint32_t>(limit, 1, 100);
}

json::Value source_entry(std::string_view source, std::string_view where) {
  json::Value o = json::Value::object();
  o["source"] = source;
  o["where"] = where;
  return o;
}

// The rows of an answer: its `results` list, or the answer itself when it
// is one company.
json::Array answer_rows(const json::Value& answer) {
  if (const json::Value* results = answer.find("results"); results && results->is_array()) return results->as_array();
  json::Array one;
  if (answer.is_object() && answer.find("id")) one.push_back(answer);
  return one;
}

json::Value name_match_outcome(std::vector<models::Company>& companies, std::string_view name) {
  for (models::Company& c : companies) {
    c.name_match =
        decisions::maps::company_name_match(name, c.name) == decisions::maps::NameMatch::exact ? "exact" : "partial";
  }
  std::stable_partition(companies.begin(), companies.end(),
                        [](const models::Company& c) { return c.name_match == "exact"; });
  const auto exact = static_cast<std::size_t>(std::count_if(
      companies.begin(), companies.end(), [](const models::Company& c) { return c.name_match == "exact"; }));
  json::Value match = json::Value::object();
  if (exact == 1) {
    match["cite"] = companies.front().cite;
    match["name"] = companies.front().name;
    return match;
  }
  match["cite"] = nullptr;
  match["why"] = exact > 1 ? fmt::format(
                                 "{} companies have exactly this name: tell them apart by register id, "
                                 "domain or place, or ask",
                                 exact)
                           : std::string(
                                 "no company has exactly this name; the others only contain the words, so "
                                 "none of them is the company named");
  return match;
}

}  // namespace

json::Value register_not_searched(std::string why) {
  json::Value o = json::Value::object();
  o["source"] = kRegisterSource;
  o["why"] = std::move(why);
  return o;
}

CompanyRequest company_find_request(const models::CompanyQuery& q) {
  if (filled(q.registry_id) && q.market) {
    // The market is encoded as well: whatever the agent sends stays one
    // segment of the path.
    return CompanyRequest::get(fmt::format("/v1/companies/{}/{}",
                                           percent_encode_component(base::ascii_lower(*q.market)),
                                           percent_encode_component(*q.registry_id)));
  }
  if (q.domain) {
    if (const std::string d = decisions::maps::normalize_company_domain(*q.domain); !d.empty())
      return CompanyRequest::get("/v1/companies?domain=" + percent_encode_component(d));
  }
  json::Value body = json::Value::object();
  if (q.market) {
    json::Array markets;
    markets.emplace_back(base::ascii_lower(*q.market));
    body["markets"] = json::Value(std::move(markets));
  }
  auto put = [&](std::string_view key, const std::optional<std::string>& v) {
    if (filled(v)) body[key] = *v;
  };
  put("name", q.name);
  put("industry_prefix", q.sector);
  put("employees_band", q.size);
  put("revenue_band", q.revenue);
  put("status", q.status);
  put("cursor", q.cursor);
  body["limit"] = page_size(q);
  return CompanyRequest::post("/v1/search", std::move(body));
}

json::Value find_companies(const models::CompanyQuery& query, const std::string& base,
                           const std::filesystem::path& cache_dir, const std::filesystem::path& vault_root,
                           const CompanyDbWaits& waits) {
  if (filled(query.workspace_id)) choose_company_workspace(*query.workspace_id);

  std::vector<models::Company> companies;
  for (models::Company& note : load_company_notes(vault_root)) {
    if (company_matches_query(note, query)) companies.push_back(std::move(note));
  }
  json::Array searched;
  searched.push_back(source_entry("records", kCompanyNotesFolder));
  json::Array not_searched;
  json::Value answer = json::Value::object();

  if (!current_company_data_session()) {
    not_searched.push_back(register_not_searched(std::string(kNotSignedInText)));
  } else if (auto reply = company_db_request(base, company_find_request(query), waits); reply) {
    searched.push_back(source_entry(kRegisterSource, base));
    std::vector<std::string> ids;
    for (const json::Value& row : answer_rows(*reply)) {
      cache_company_row(cache_dir, row);
      if (const json::Value* id = row.find("id"); id && id->is_string() && !id->as_string().empty())
        ids.push_back(id->as_string().str());
      if (auto company = company_from_db_row(row)) companies.push_back(std::move(*company));
    }
    if (query.follow == true) follow_companies(cache_dir, ids);
    for (std::string_view key : {"total", "total_exact", "next_cursor"}) {
      if (const json::Value* v = reply->find(key)) answer[key] = *v;
    }
    if (const json::Value* exact = reply->find("total_exact"); exact && exact->is_bool() && !exact->as_bool())
      answer["note"] = kEstimateNote;
  } else if (const auto* which = std::get_if<db::WhichWorkspace>(&reply.error())) {
    not_searched.push_back(register_not_searched(company_db_error_text(reply.error())));
    answer["which_workspace"] = codec::to_json_value(which->workspaces);
  } else if (std::holds_alternative<db::NotFound>(reply.error())) {
    json::Value entry = source_entry(kRegisterSource, base);
    entry["found"] = 0;
    searched.push_back(std::move(entry));
  } else {
    not_searched.push_back(register_not_searched(company_db_error_text(reply.error())));
  }

  if (query.name && !base::trim(*query.name).empty()) answer["match"] = name_match_outcome(companies, *query.name);
  answer["companies"] = codec::to_json_value(companies);
  answer["searched"] = json::Value(std::move(searched));
  answer["not_searched"] = json::Value(std::move(not_searched));
  answer["rule"] = kCompanyRuleText;
  return answer;
}

}  // namespace qm::services::lwf_companies
