#include "core-lib/services/lwf_companies/company_records.h"

#include <algorithm>
#include <limits>

#include "codec/json_writer.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_frontmatter.h"
#include "decisions/maps/company_keys.h"
#include "platform/files.h"

namespace qm::services::lwf_companies {

namespace fs = std::filesystem;
using decisions::maps::company_db_key;
using decisions::maps::company_lookup_key;
using decisions::maps::normalize_company_domain;

namespace {

// A JSON string that is not empty; anything else is absent.
std::optional<std::string> row_text(const json::Value& row, std::string_view key) {
  const json::Value* v = row.find(key);
  if (!v || !v->is_string() || v->as_string().empty()) return std::nullopt;
  return v->as_string().str();
}

// A text as it stands, or a number written in decimal.
std::optional<std::string> row_band(const json::Value& row, std::string_view key) {
  const json::Value* v = row.find(key);
  if (!v) return std::nullopt;
  if (v->is_number()) return json::to_text(*v);
  return row_text(row, key);
}

std::optional<bool> row_opt_out(const json::Value& row) {
  const json::Value* v = row.find("marketing_opt_out");
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::Kind::boolean:
      return v->as_bool();
    case json::Kind::i64:
      return v->as_i64() != 0;
    case json::Kind::u64:
      if (v->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return v->as_u64() != 0;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> note_value(std::string_view text, std::string_view key) {
  auto raw = decisions::frontmatter_field(text, key);
  if (!raw) return std::nullopt;
  std::string_view v = base::trim(*raw);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

std::optional<std::string_view> view_of(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return std::string_view(*v);
}

models::Company company_from_note(const fs::path& vault_root, const fs::path& file, std::string_view text) {
  models::Company c;
  c.name = note_value(text, "name").value_or(file.stem().string());
  if (auto domain = note_value(text, "domain")) {
    if (std::string d = normalize_company_domain(*domain); !d.empty()) c.domain = std::move(d);
  }
  if (auto market = note_value(text, "market")) c.market = base::ascii_lower(*market);
  c.registry_id = note_value(text, "registry_id");
  c.sector = note_value(text, "sector");
  c.size_band = note_value(text, "size_band");
  c.revenue_band = note_value(text, "revenue_band");
  c.financials_period_end = note_value(text, "financials_period_end");
  c.status = note_value(text, "status");
  if (auto opt_out = note_value(text, "marketing_opt_out")) c.marketing_opt_out = *opt_out == "true";
  c.identity = company_lookup_key(view_of(c.domain), view_of(c.market), view_of(c.registry_id));
  const fs::path relative = file.lexically_relative(vault_root);
  const bool inside = !relative.empty() && *relative.begin() != "..";
  c.cite = "file:" + (inside ? relative.generic_string() : file.generic_string());
  c.source = "records";
  return c;
}

bool given(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace

std::optional<models::Company> company_from_db_row(const json::Value& row) {
  if (!row.is_object()) return std::nullopt;
  const auto id = row_text(row, "id");
  if (!id) return std::nullopt;
  const auto cite = company_db_key(*id);
  if (!cite) return std::nullopt;
  const std::size_t colon = id->find(':');
  models::Company c;
  c.market = row_text(row, "country");
  if (!c.market) c.market = id->substr(0, colon);
  c.registry_id = row_text(row, "registry_id");
  if (!c.registry_id) c.registry_id = id->substr(colon + 1);
  c.domain = row_text(row, "domain");
  const json::Value* name = row.find("name");
  c.name = name && name->is_string() ? name->as_string().str() : std::string();
  c.identity = company_lookup_key(view_of(c.domain), view_of(c.market), view_of(c.registry_id));
  c.sector = row_text(row, "industry_code");
  c.size_band = row_band(row, "employees_band");
  c.revenue_band = row_band(row, "revenue_band");
  c.financials_period_end = row_text(row, "financials_period_end");
  c.status = row_text(row, "status");
  c.marketing_opt_out = row_opt_out(row);
  c.cite = *cite;
  c.source = row_text(row, "source").value_or(std::string(kRegisterSource));
  c.source_date = row_text(row, "source_date");
  c.lei = row_text(row, "lei");
  c.parent_id = row_text(row, "parent_id");
  c.ultimate_parent_id = row_text(row, "ultimate_parent_id");
  return c;
}

std::vector<models::Company> load_company_notes(const fs::path& vault_root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(vault_root / kCompanyNotesFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && it->path().extension() == ".md") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<models::Company> out;
  for (const fs::path& file : files) {
    auto text = platform::read_file(file);
    if (!text || !base::is_valid_utf8(*text)) continue;
    out.push_back(company_from_note(vault_root, file, *text));
  }
  return out;
}

bool company_matches_query(const models::Company& c, const models::CompanyQuery& q) {
  if (q.domain) {
    const std::string d = normalize_company_domain(*q.domain);
    if (!d.empty() && c.domain != d) return false;
  }
  if (q.market && (!c.market || base::ascii_lower(*c.market) != base::ascii_lower(*q.market))) return false;
  if (given(q.registry_id) && c.registry_id != q.registry_id) return false;
  if (q.name) {
    const std::string wanted = base::unicode_lower(*q.name);
    if (!wanted.empty() && base::unicode_lower(c.name).find(wanted) == std::string::npos) return false;
  }
  if (given(q.sector) && !(c.sector && c.sector->starts_with(*q.sector))) return false;
  if (given(q.size) && c.size_band != q.size) return false;
  if (given(q.revenue) && c.revenue_band != q.revenue) return false;
  if (given(q.status) && c.status != q.status) return false;
  return true;
}

}  // namespace qm::services::lwf_companies
