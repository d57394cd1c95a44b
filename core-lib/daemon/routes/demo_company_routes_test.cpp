// POST /demo/provision and POST /lwf/companies through the daemon's own HTTP
// server, against the stand-ins of the dataset host and the company
// register.
#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "core-lib/services/lwf_companies/company_register_client.h"
#include "core-lib/services/maps/company_data_session.h"
#include "core-lib/services/testing/hosted_data_standin.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

class DemoAndCompanyRoutes : public testing::ServedDaemon {
 protected:
  ~DemoAndCompanyRoutes() override { services::clear_company_data_session(); }
};

TEST_F(DemoAndCompanyRoutes, ProvisionsTheDemoVaultFromAMirrorOfTheDataset) {
  const std::string repo = "host/quillmoor-ai/demo-identities/main/fixtures/fennickai/period-close/";
  dir_.write(repo + "MANIFEST.txt", "fixtures/fennickai/period-close/Notes/bookkeeping/2025-05/summary.md\n");
  dir_.write(repo + "Notes/bookkeeping/2025-05/summary.md", "# May\n");
  qm::testing::HostedDataStandin host("dataset", dir_ / "host-run", dir_ / "host");
  env_.set(std::string(services::demo::kDatasetRawUrlVariable), host.url() + "/raw");
  env_.set(std::string(services::demo::kDatasetMediaUrlVariable), host.url());
  env_.set("HOME", (dir_ / "home").string());

  // No body at all, and a body that is not the record, both run without photos.
  auto reply = post("/demo/provision");
  ASSERT_EQ(reply.status, 200) << reply.body;
  json::Value answer = parsed(reply);
  EXPECT_EQ(answer["periods"].as_u64(), 1u);
  EXPECT_TRUE(answer["latest_books"] == json::Value("2025-05"));
  EXPECT_EQ(answer["vault"].as_string(), (dir_ / "home/Tallyfern Demo").string());
  EXPECT_TRUE(fs::is_regular_file(dir_ / "home/Tallyfern Demo/Notes/bookkeeping/2025-05/summary.md"));
  EXPECT_EQ(post("/demo/provision", R"({"photos":"yes"})").status, 200);

  fs::remove(dir_ / (repo + "MANIFEST.txt"));
  dir_.write(repo + "MANIFEST.txt", "../escape.md\n");
  auto refused = post("/demo/provision", R"({"photos":false})");
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(
      refused.body,
      R"({"ok":false,"why":"could not fetch the demo dataset: ../escape.md: not a relative path inside the dataset"})");
}

TEST_F(DemoAndCompanyRoutes, LooksCompaniesUpOverTheRoute) {
  dir_.write("script.json", R"({"tokens":["tok"],"companies":[{"id":"se:1","name":"Rovu AB"}]})");
  qm::testing::HostedDataStandin reg("company", dir_ / "register", dir_ / "script.json");
  env_.set(std::string(services::lwf_companies::kCompanyDbUrlVariable), reg.url());
  services::clear_company_data_session();

  // Signed out: answered, with the reason the register was not searched.
  auto out = post("/lwf/companies", "{}");
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(parsed(out)["not_searched"].as_array()[0]["why"].as_string(), services::lwf_companies::kNotSignedInText);
  EXPECT_EQ(parsed(post("/lwf/companies", R"({"action":"merge"})"))["error"].as_string(),
            "unknown action `merge`: find, changes or sources");

  ASSERT_EQ(post("/lwf/data-session", R"({"access_token":"tok"})").status, 200);
  auto found = post("/lwf/companies", R"({"name":"Rovu","follow":true})");
  ASSERT_EQ(found.status, 200);
  EXPECT_EQ(parsed(found)["match"]["cite"].as_string(), "db:se/1");
  auto number = post("/lwf/companies", "42");
  EXPECT_EQ(parsed(number)["companies"].as_array().size(), 1u) << number.body;
  EXPECT_EQ(reg.requests().size(), 2u);
}

}  // namespace
}  // namespace qm::daemon
