#include "core/models/company_record.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"

namespace qm::models {
namespace {

// The reply is built as a JSON value: keys in byte order, the keys that only
// carry a value left out when there is none, the others written as null.
TEST(CompanyRecord, WritesUnknownsAsNullAndLeavesOutWhatTheRegisterDidNotGive) {
  Company bare;
  bare.name = "Northwind AB";
  bare.market = "se";
  bare.registry_id = "5560000001";
  bare.cite = "db:se/5560000001";
  bare.source = "bolagsverket";
  EXPECT_EQ(
      json::to_text(codec::to_json_value(bare)),
      R"({"cite":"db:se/5560000001","domain":null,"identity":null,"market":"se","marketing_opt_out":null,)"
      R"("name":"Northwind AB","registry_id":"5560000001","sector":null,"size_band":null,"source":"bolagsverket",)"
      R"("source_date":null,"status":null})");

  Company full = bare;
  full.revenue_band = "2M-10M";
  full.financials_period_end = "2024-12-31";
  full.marketing_opt_out = true;
  full.name_match = "exact";
  full.lei = "549300EXAMPLE0000001";
  full.parent_id = "5560000002";
  full.ultimate_parent_id = "5560000003";
  const std::string text = json::to_text(codec::to_json_value(full));
  for (const char* key :
       {R"("revenue_band":"2M-10M")", R"("financials_period_end":"2024-12-31")", R"("marketing_opt_out":true)",
        R"("name_match":"exact")", R"("lei":")", R"("parent_id":"5560000002")", R"("ultimate_parent_id":"5560000003")"})
    EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;

  // What is written reads back as the same company.
  auto back = codec::read_from_text<Company>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, full);
}

}  // namespace
}  // namespace qm::models
