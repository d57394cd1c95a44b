#include "decisions/markets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codec/json_reader.h"
#include "decisions/language.h"

namespace qm::decisions {
namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// Every document of the table reads, under its own code, with the three
// members each one holds.
TEST(Markets, EveryDocumentReadsWithItsCodeAndThreeRails) {
  const auto codes = market_codes();
  ASSERT_EQ(codes.size(), 98u);
  auto table = read_market_table(embedded_market_documents());
  ASSERT_TRUE(table) << table.error().message();
  EXPECT_EQ(table->size(), 98u);
  for (const std::string& code : codes) {
    const json::Value* doc = market(code);
    ASSERT_NE(doc, nullptr) << code;
    ASSERT_TRUE(doc->is_object()) << code;
    const json::Value* country = doc->find("country");
    ASSERT_TRUE(country && country->is_string()) << code;
    EXPECT_EQ(country->as_string(), code);
    const json::Value* reviewed = doc->find("reviewed");
    ASSERT_TRUE(reviewed && reviewed->is_bool()) << code;
    EXPECT_FALSE(reviewed->as_bool()) << code;
    const json::Value* rails = doc->find("railNames");
    ASSERT_TRUE(rails && rails->is_array()) << code;
    ASSERT_EQ(rails->as_array().size(), 3u) << code;
    for (const json::Value& rail : rails->as_array()) {
      EXPECT_TRUE(rail.is_string() && !rail.as_string().empty()) << code;
    }
    // Only Finland and Sweden have more than the three members.
    const bool fuller = code == "FI" || code == "SE";
    EXPECT_EQ(doc->find("mysteryPayment") == nullptr && doc->find("film") != nullptr, fuller) << code;
  }
}

TEST(Markets, FinlandAndSwedenGiveTheirFullerDocuments) {
  const json::Value* fi = market("FI");
  ASSERT_NE(fi, nullptr);
  EXPECT_EQ(*fi, parsed(R"({
    "country": "FI", "reviewed": false, "railNames": ["MobilePay", "Paytrail", "Klarna"],
    "statementLabels": ["PAYTRAIL OYJ", "MOBILEPAY", "KLARNA BANK AB", "PAYPAL *"],
    "statementNoise": ["Korttiosto", "Suoraveloitus", "Tilisiirto"],
    "groceryChain": "K-Citymarket", "contractSwitch": "sähkösopimus",
    "bankExamples": ["Nordea", "Revolut"], "currency": "EUR",
    "film": {"mysteryPayment": {"bankLabel": "PAYTRAIL OYJ ADYEN", "payee": "Tallink", "category": "Matkat",
                                "gross": 250, "discount": 96, "charged": 154, "evidence": "screenshot"}}})"));

  const json::Value* se = market("SE");
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->find("bankExamples"), nullptr);  // Finland alone names banks
  EXPECT_EQ(*se->find("statementNoise"), parsed(R"(["Kortköp", "Autogiro", "Överföring"])"));
  EXPECT_EQ(*se->find("currency"), parsed(R"("SEK")"));
  EXPECT_EQ(se->find("statementLabels")->as_array().size(), 4u);
  const json::Value* payment = se->find("film")->find("mysteryPayment");
  ASSERT_NE(payment, nullptr);
  EXPECT_EQ(payment->find("payee")->as_string(), "SJ");
  EXPECT_EQ(payment->find("evidence")->as_string(), "receipt");
  EXPECT_EQ(payment->find("charged")->to_f64(), payment->find("gross")->to_f64() - payment->find("discount")->to_f64());
  EXPECT_TRUE(payment->find("bankLabel")->is_string());

  // A rail name outside ASCII and one with an apostrophe come through as written.
  EXPECT_EQ(*market("RU")->find("railNames"), parsed(R"(["СБП", "ЮMoney", "Яндекс Пэй"])"));
  EXPECT_EQ(market("MY")->find("railNames")->as_array()[0].as_string(), "Touch 'n Go");
}

TEST(Markets, UnknownCodesGiveNothing) {
  for (std::string_view code : {"XX", "fi", "", "FIN", " FI"}) EXPECT_EQ(market(code), nullptr) << code;
}

TEST(Markets, ADocumentThatDoesNotReadIsNamed) {
  const MarketDocument documents[] = {{"FI", R"({"country":"FI"})"}, {"ZZ", R"({"country":)"}};
  auto table = read_market_table(documents);
  ASSERT_FALSE(table);
  EXPECT_TRUE(table.error().message().starts_with("data/markets/ZZ.json is not valid JSON: "))
      << table.error().message();
}

}  // namespace
}  // namespace qm::decisions
