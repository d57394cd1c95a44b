#include "decisions/maps/company_keys.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

namespace {

const std::vector<std::string_view> kLegalForms{
    "ab",  "aktiebolag", "aktiebolaget", "publ", "oy",          "oyj", "abp", "as",  "asa",  "aps",
    "ltd", "limited",    "plc",          "llp",  "gmbh",        "ag",  "sa",  "sas", "sarl", "nv",
    "bv",  "inc",        "llc",          "corp", "corporation", "co",  "kb",  "hb"};

}  // namespace

std::vector<std::string> company_name_words(std::string_view name) {
  const std::string lowered = replace_all(base::unicode_lower(name), "a/s", " ");
  std::string spaced;
  for (size_t i = 0; i < lowered.size();) {
    const base::Utf8Char c = base::decode_utf8_at(lowered, i);
    const bool keep = !c.bad && (base::is_alphabetic(c.cp) || base::is_numeric(c.cp) || c.cp == U'&');
    if (keep)
      spaced.append(lowered, i, c.len);
    else
      spaced.push_back(' ');
    i += c.len;
  }
  std::vector<std::string> out;
  for (std::string_view word : split_white_space(spaced)) {
    if (std::find(kLegalForms.begin(), kLegalForms.end(), word) == kLegalForms.end()) out.emplace_back(word);
  }
  return out;
}

NameMatch company_name_match(std::string_view query, std::string_view name) {
  const auto q = company_name_words(query);
  if (q.empty()) return NameMatch::partial;
  return q == company_name_words(name) ? NameMatch::exact : NameMatch::partial;
}

std::string normalize_company_domain(std::string_view text) {
  std::string s = base::ascii_lower(base::trim(text));
  if (const size_t scheme = s.find("://"); scheme != std::string::npos) {
    const bool plain = std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(scheme), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
    if (plain) s.erase(0, scheme + 3);
  }
  s = s.substr(0, s.find_first_of("/?#"));
  if (const size_t at = s.rfind('@'); at != std::string::npos) s.erase(0, at + 1);
  s = s.substr(0, s.find(':'));
  if (s.size() >= 4 && s.starts_with("www.")) s.erase(0, 4);
  while (s.ends_with('.')) s.pop_back();
  return s;
}

std::optional<std::string> company_db_key(std::string_view reference) {
  const size_t colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == reference.size()) return std::nullopt;
  return fmt::format("db:{}/{}", base::ascii_lower(reference.substr(0, colon)), reference.substr(colon + 1));
}

std::optional<std::string> company_lookup_key(std::optional<std::string_view> domain,
                                              std::optional<std::string_view> market,
                                              std::optional<std::string_view> registry_id) {
  if (domain) {
    if (std::string d = normalize_company_domain(*domain); !d.empty()) return d;
  }
  if (market && registry_id) {
    const std::string_view m = base::trim(*market);
    const std::string_view id = base::trim(*registry_id);
    if (!m.empty() && !id.empty()) return fmt::format("{}:{}", base::ascii_lower(m), id);
  }
  return std::nullopt;
}

std::optional<CompanyDbError> company_db_error(std::uint16_t status, std::string_view body, bool after_renewal) {
  using namespace company_db;
  if (status >= 200 && status <= 299) return std::nullopt;
  json::Value parsed = json::parse(body).value_or(json::Value());
  const json::Value* error = parsed.is_object() ? parsed.find("error") : nullptr;
  auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const json::Value* v = error && error->is_object() ? error->find(key) : nullptr;
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string();
  };
  const std::string code = text_of("code").value_or("");
  std::optional<std::string> message = text_of("message");
  if (message && message->empty()) message.reset();

  switch (status) {
    case 401:
      if (after_renewal) return NotSignedIn{};
      return SessionRefused{};
    case 403:
      return Forbidden{message.value_or("")};
    case 404:
      if (code == "not_found") return NotFound{};
      if (code == "market_not_covered") return MarketNotCovered{message.value_or("")};
      break;
    case 409:
      if (code == "workspace_ambiguous") {
        std::vector<Workspace> workspaces;
        if (const json::Value* list = error && error->is_object() ? error->find("workspaces") : nullptr) {
          workspaces = read_workspace_list(*list).value_or(std::vector<Workspace>{});
        }
        return WhichWorkspace{std::move(workspaces)};
      }
      break;
    case 429: {
      std::optional<std::uint64_t> wait;
      if (const json::Value* v = error && error->is_object() ? error->find("retry_after") : nullptr) {
        if (v->kind() == json::Kind::u64)
          wait = v->as_u64();
        else if (v->kind() == json::Kind::i64 && v->as_i64() >= 0)
          wait = static_cast<std::uint64_t>(v->as_i64());
        else if (v->kind() == json::Kind::f64 && v->as_f64() >= 0 && v->as_f64() < 1.8e19 &&
                 std::floor(v->as_f64()) == v->as_f64()) {
          wait = static_cast<std::uint64_t>(v->as_f64());
        }
      }
      return RateLimited{wait};
    }
    default:
      break;
  }
  return Other{status, message ? *message : std::string(base::utf8_prefix(body, 200))};
}

}  // namespace qm::decisions::maps
