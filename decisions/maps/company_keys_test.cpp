#include "decisions/maps/company_keys.h"

#include <string>

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

using Words = std::vector<std::string>;

TEST(CompanyKeys, NameWordsAndMatch) {
  EXPECT_EQ(company_name_words("Rovu Tools AB (publ)"), (Words{"rovu", "tools"}));
  EXPECT_EQ(company_name_words("Nordic A/S"), (Words{"nordic"}));
  EXPECT_EQ(company_name_words("Smith & Co."), (Words{"smith", "&"}));
  EXPECT_EQ(company_name_words("Oy Ab"), Words{});
  EXPECT_EQ(company_name_words("Åke Öberg GmbH"), (Words{"åke", "öberg"}));
  EXPECT_EQ(company_name_match("Rovu AB", "ROVU"), NameMatch::exact);
  EXPECT_EQ(company_name_match("Rovu", "Rovu Nordic"), NameMatch::partial);
  EXPECT_EQ(company_name_match("AB", "AB"), NameMatch::partial);
}

TEST(CompanyKeys, DomainsAndKeys) {
  const std::pair<std::string_view, std::string_view> domains[] = {
      {"HTTPS://www.Rovu.se/about?x=1#top", "rovu.se"},
      {"rovu.se:8080", "rovu.se"},
      {"mailto://user@rovu.se", "rovu.se"},
      {"rovu.se..", "rovu.se"},
      {"www.", ""},
      {"://rovu.se", "rovu.se"},
      {"my site://rovu.se/x", "my site"},
  };
  for (const auto& [text, want] : domains) EXPECT_EQ(normalize_company_domain(text), want) << text;
  EXPECT_EQ(company_db_key("SE:556"), "db:se/556");
  EXPECT_EQ(company_db_key("se:"), std::nullopt);
  EXPECT_EQ(company_db_key(":556"), std::nullopt);
  EXPECT_EQ(company_db_key(" se:12"), "db: se/12");
  EXPECT_EQ(company_lookup_key("https://rovu.se", "se", "556"), "rovu.se");
  EXPECT_EQ(company_lookup_key("www.", "SE ", " 556"), "se:556");
  EXPECT_EQ(company_lookup_key(std::nullopt, "se", " "), std::nullopt);
}

TEST(CompanyKeys, ErrorAnswers) {
  using namespace company_db;
  EXPECT_FALSE(company_db_error(204, "", false));
  EXPECT_TRUE(std::holds_alternative<SessionRefused>(*company_db_error(401, "", false)));
  EXPECT_TRUE(std::holds_alternative<NotSignedIn>(*company_db_error(401, "", true)));
  EXPECT_TRUE(std::holds_alternative<NotFound>(*company_db_error(404, R"({"error":{"code":"not_found"}})", false)));
  const auto covered = company_db_error(404, R"({"error":{"code":"market_not_covered","message":"no fi"}})", false);
  EXPECT_EQ(std::get<MarketNotCovered>(*covered).message, "no fi");
  const auto other = company_db_error(404, R"({"error":{"code":"gone","message":"m"}})", false);
  EXPECT_EQ(std::get<Other>(*other).message, "m");
  EXPECT_EQ(std::get<RateLimited>(*company_db_error(429, R"({"error":{"retry_after":2.5}})", false)).retry_after,
            std::nullopt);
  EXPECT_EQ(std::get<RateLimited>(*company_db_error(429, R"({"error":{"retry_after":30}})", false)).retry_after, 30u);
  const auto which = company_db_error(
      409, R"({"error":{"code":"workspace_ambiguous","workspaces":[{"workspace_id":"w1","name":"A"}]}})", false);
  ASSERT_EQ(std::get<WhichWorkspace>(*which).workspaces.size(), 1u);
  EXPECT_TRUE(std::get<WhichWorkspace>(
                  *company_db_error(409, R"({"error":{"code":"workspace_ambiguous","workspaces":3}})", false))
                  .workspaces.empty());
  const std::string html = "<html>" + std::string(300, 'x');
  const auto page = std::get<Other>(*company_db_error(500, html, false));
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.message, html.substr(0, 200));
  EXPECT_EQ(std::get<Forbidden>(*company_db_error(403, "[1]", false)).message, "");
}

}  // namespace
}  // namespace qm::decisions::maps
