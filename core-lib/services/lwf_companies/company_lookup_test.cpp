// The company lookup against the stand-in of the hosted company register on
// a loopback port: what is sent, what the agent reads back, what is cached
// and followed, and every refusal of the register with its text.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/lwf_companies/company_cache.h"
#include "core-lib/services/lwf_companies/company_lookup.h"
#include "core-lib/services/lwf_companies/company_records.h"
#include "core-lib/services/lwf_companies/company_register_client.h"
#include "core-lib/services/lwf_companies/company_search.h"
#include "core-lib/services/maps/company_data_session.h"
#include "core-lib/services/testing/hosted_data_standin.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::lwf_companies {
namespace {

namespace fs = std::filesystem;
using qm::testing::HostedDataStandin;

json::Value parsed(std::string_view text) { return json::parse(text).value(); }

// Rows of a small register: two companies named exactly "Rovu", one that
// only contains the word, and one row without a market in its id.
constexpr std::string_view kRows = R"([
  {"id":"se:5560001111","name":"Rovu AB","domain":"rovu.se","industry_code":"6201","employees_band":12,
   "marketing_opt_out":1,"status":"active"},
  {"id":"fi:1234567-8","name":"Rovu Oy","country":"fi","domain":"rovu.fi","status":"active"},
  {"id":"se:5560002222","name":"Rovu Consulting AB","status":"active","marketing_opt_out":0},
  {"id":"orphan","name":"Rovu Orphan"}
])";

class CompanyLookup : public ::testing::Test {
 protected:
  CompanyLookup() { clear_company_data_session(); }
  ~CompanyLookup() override { clear_company_data_session(); }

  // A register with `extra` merged into a script that accepts "tok".
  HostedDataStandin& start(std::string_view extra = "{}") {
    json::Value script = parsed(R"({"tokens":["tok"],"markets":["se","fi"]})");
    script["companies"] = parsed(kRows);
    const json::Value more = parsed(extra);
    for (const auto& [key, value] : more.as_object()) script[key] = value;
    const fs::path file = dir.write("script-" + std::to_string(++started_) + ".json", json::to_text(script));
    standin.emplace("company", dir / ("register-" + std::to_string(started_)), file);
    return *standin;
  }
  CompanyLookupPlaces places() const { return {standin->url(), dir / "cache", dir / "vault"}; }
  json::Value lookup(std::string_view body) { return company_lookup_at(parsed(body), places(), fast); }
  std::vector<json::Value> sent() const { return standin->requests(); }

  qm::testing::TempDir dir;
  std::optional<HostedDataStandin> standin;
  int started_ = 0;
  // Waits shortened, and each busy pause recorded instead of slept.
  std::vector<std::chrono::milliseconds> pauses;
  CompanyDbWaits fast{.fresh_session_limit = std::chrono::milliseconds(400),
                      .session_poll = std::chrono::milliseconds(10),
                      .sleep = [this](std::chrono::milliseconds d) {
                        if (d >= std::chrono::seconds(1))
                          pauses.push_back(d);
                        else
                          std::this_thread::sleep_for(d);
                      }};
};

TEST_F(CompanyLookup, SignedOutAnswersTheNotesAndAsksTheRegisterNothing) {
  start();
  dir.write("vault/Notes/lurewell/companies/rovu.md",
            "---\nname: \"Rovu AB\"\nmarket: SE\nregistry_id: 5560001111\n---\n");
  dir.write("vault/Notes/lurewell/companies/other.md", "---\nname: Other\n---\n");
  json::Value answer = lookup(R"({"name":"rovu"})");
  ASSERT_EQ(answer["companies"].as_array().size(), 1u) << json::to_text(answer);
  EXPECT_EQ(answer["companies"].as_array()[0]["cite"].as_string(), "file:Notes/lurewell/companies/rovu.md");
  EXPECT_EQ(answer["companies"].as_array()[0]["market"].as_string(), "se");
  EXPECT_EQ(json::to_text(answer["searched"]), R"([{"source":"records","where":"Notes/lurewell/companies"}])");
  EXPECT_EQ(
      json::to_text(answer["not_searched"]),
      R"([{"source":"b2b-db","why":"not signed in: the person signs in to the app (Account), and the database is then searched"}])");
  // The one exact name is the note's.
  EXPECT_EQ(json::to_text(answer["match"]), R"({"cite":"file:Notes/lurewell/companies/rovu.md","name":"Rovu AB"})");
  EXPECT_EQ(answer["rule"].as_string(), kCompanyRuleText);
  EXPECT_TRUE(sent().empty());
}

TEST_F(CompanyLookup, FindsFollowsAndCachesWhatTheRegisterReturns) {
  start();
  set_company_data_session("tok", std::nullopt, std::nullopt);
  json::Value answer = lookup(R"({"name":"Rovu","follow":true})");

  ASSERT_EQ(sent().size(), 1u);
  json::Value request = sent()[0];
  EXPECT_EQ(request["method"].as_string(), "POST");
  EXPECT_EQ(request["path"].as_string(), "/v1/search");
  EXPECT_EQ(request["authorization"].as_string(), "Bearer tok");
  EXPECT_EQ(request["workspace"].as_string(), "");
  EXPECT_EQ(request["body"].as_string(), R"({"limit":100,"name":"Rovu"})");

  // Exact names first, in their former order; the orphan row is cached and
  // followed but cannot be cited.
  std::vector<std::string> cites;
  for (json::Value c : answer["companies"].as_array()) cites.push_back(c["cite"].as_string());
  EXPECT_EQ(cites, (std::vector<std::string>{"db:se/5560001111", "db:fi/1234567-8", "db:se/5560002222"}));
  EXPECT_EQ(answer["companies"].as_array()[2]["name_match"].as_string(), "partial");
  EXPECT_EQ(answer["companies"].as_array()[0]["size_band"].as_string(), "12");
  EXPECT_EQ(answer["match"]["why"].as_string(),
            "2 companies have exactly this name: tell them apart by register id, domain or place, or ask");
  EXPECT_TRUE(answer["match"]["cite"].is_null());
  EXPECT_EQ(answer["searched"].as_array()[1]["where"].as_string(), standin->url());
  EXPECT_EQ(answer["total"].as_u64(), 4u);
  EXPECT_EQ(answer.find("note"), nullptr);

  EXPECT_EQ(read_followed_companies(dir / "cache"),
            (std::vector<std::string>{"se:5560001111", "fi:1234567-8", "se:5560002222", "orphan"}));
  json::Value cached = parsed(qm::testing::TempDir::read(dir / "cache/rows/se_5560001111.json"));
  EXPECT_EQ(cached["row"]["name"].as_string(), "Rovu AB");
  EXPECT_TRUE(cached["fetched_at"].as_string().ends_with("+00:00"));
  EXPECT_TRUE(fs::exists(dir / "cache/rows/orphan.json"));

  // The cached rows answer the opt-out question without the register: a row
  // that says so decides over a note that says not.
  dir.write("vault/Notes/lurewell/companies/rovu.md",
            "---\nname: Rovu\ndomain: https://www.rovu.se/\nmarketing_opt_out: false\n---\n");
  EXPECT_EQ(company_marketing_opt_out(dir / "vault", dir / "cache", "rovu.se", std::nullopt, std::nullopt), true);
  EXPECT_EQ(company_marketing_opt_out(dir / "vault", dir / "cache", std::nullopt, "SE", "5560002222"), false);
  EXPECT_EQ(company_marketing_opt_out(dir / "vault", dir / "cache", "nobody.example", std::nullopt, std::nullopt),
            std::nullopt);
  EXPECT_EQ(company_marketing_opt_out(dir / "vault", dir / "cache", std::nullopt, "se", std::nullopt), std::nullopt);

  // Following again adds nothing twice.
  follow_companies(dir / "cache", {"orphan", "se:1"});
  EXPECT_EQ(read_followed_companies(dir / "cache").size(), 5u);
}

TEST_F(CompanyLookup, AskesByRegisterIdOrDomainAndKeepsThePathOneSegmentEach) {
  start();
  set_company_data_session("tok", std::nullopt, std::nullopt);
  json::Value by_id = lookup(R"({"market":"SE","registry_id":"5560001111"})");
  EXPECT_EQ(by_id["companies"].as_array().size(), 1u) << json::to_text(by_id);
  json::Value by_domain = lookup(R"({"domain":"https://www.Rovu.fi/about"})");
  EXPECT_EQ(by_domain["companies"].as_array()[0]["cite"].as_string(), "db:fi/1234567-8");
  lookup(R"({"market":"../admin","registry_id":"1/2"})");
  lookup(R"({"registry_id":"5560001111","domain":"://"})");
  auto requests = sent();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["path"].as_string(), "/v1/companies/se/5560001111");
  EXPECT_EQ(requests[1]["path"].as_string(), "/v1/companies?domain=rovu.fi");
  EXPECT_EQ(requests[2]["path"].as_string(), "/v1/companies/..%2Fadmin/1%2F2");
  // A register id without a market, and a domain that normalises to nothing:
  // a search, without the domain.
  EXPECT_EQ(requests[3]["path"].as_string(), "/v1/search");
  EXPECT_EQ(requests[3]["body"].as_string(), R"({"limit":25})");
}

TEST_F(CompanyLookup, TheRegistersRefusalsReadAsTheirTexts) {
  struct Case {
    std::string queue;  // the register's reply
    std::string why;    // the text under `why`; "found 0" for a register that found nothing
  };
  const std::string long_body(300, 'x');
  const Case cases[] = {
      {R"({"status":403,"body":{"error":{"code":"forbidden","message":"no plan"}}})", "not allowed (403): no plan"},
      {R"({"status":404,"body":{"error":{"code":"not_found"}}})", "found 0"},
      {R"({"status":404,"body":{"error":{"code":"market_not_covered","message":"no register for de yet"}}})",
       "market not covered yet: no register for de yet"},
      {R"({"status":404,"body":{"error":{"code":"gone","message":"moved"}}})", "failed (404): moved"},
      {R"({"status":500,"body":")" + long_body + R"("})", "failed (500): " + long_body.substr(0, 200)},
      {R"({"status":429,"body":{"error":{"retry_after":21}}})", "busy (429); try again in 21 seconds"},
      {R"({"status":429,"body":{"error":{}}})", "busy (429); try again in a few seconds"},
  };
  for (const Case& c : cases) {
    start(R"({"queue":[)" + c.queue + "]}");
    set_company_data_session("tok", std::nullopt, std::nullopt);
    json::Value answer = lookup(R"({"status":"active"})");
    if (c.why == "found 0") {
      EXPECT_EQ(answer["searched"].as_array()[1]["found"].as_u64(), 0u) << c.queue;
      EXPECT_TRUE(answer["not_searched"].as_array().empty());
    } else {
      ASSERT_EQ(answer["not_searched"].as_array().size(), 1u) << c.queue;
      EXPECT_EQ(answer["not_searched"].as_array()[0]["why"].as_string(), c.why);
    }
    EXPECT_EQ(sent().size(), 1u) << c.queue;
  }
  EXPECT_TRUE(pauses.empty());
}

TEST_F(CompanyLookup, ABusyRegisterIsAskedOnceMoreAfterItsWaitAndAnEmptyAnswerIsNull) {
  start(R"({"queue":[{"status":429,"body":{"error":{"retry_after":20}}},{"status":200,"body":""}]})");
  set_company_data_session("tok", std::nullopt, std::nullopt);
  auto got = company_db_request(standin->url(), CompanyRequest::get("/v1/sources"), fast);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is_null());
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(20)}));
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(CompanyLookup, ARefusedTokenWaitsOnceForAFreshSession) {
  start();
  set_company_data_session("old", std::nullopt, "2026-01-01T00:00:00Z");
  std::jthread app([] {
    // The app sees the wish and hands in a fresh session.
    for (int i = 0; i < 500; ++i) {
      if (company_data_session_status()["wants_refresh"].as_bool()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    set_company_data_session("tok", std::nullopt, std::nullopt);
  });
  auto got = company_db_request(standin->url(), CompanyRequest::get("/v1/sources"), fast);
  ASSERT_TRUE(got) << company_db_error_text(got.error());
  app.join();
  auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["authorization"].as_string(), "Bearer old");
  EXPECT_EQ(requests[1]["authorization"].as_string(), "Bearer tok");
  EXPECT_FALSE(company_data_session_status()["wants_refresh"].as_bool());

  // No fresh session in time: not signed in, and the wish stays up.
  set_company_data_session("old", std::nullopt, std::nullopt);
  auto waited = company_db_request(standin->url(), CompanyRequest::get("/v1/sources"), fast);
  ASSERT_FALSE(waited);
  EXPECT_EQ(company_db_error_text(waited.error()), kNotSignedInText);
  EXPECT_TRUE(company_data_session_status()["wants_refresh"].as_bool());
}

TEST_F(CompanyLookup, ASecondRefusalAfterAFreshSessionEndsWithoutASecondWait) {
  start(R"({"tokens":[]})");
  set_company_data_session("old", std::nullopt, std::nullopt);
  std::jthread app([] {
    for (int i = 0; i < 500 && !company_data_session_status()["wants_refresh"].as_bool(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    set_company_data_session("also-refused", std::nullopt, std::nullopt);
  });
  const auto begun = std::chrono::steady_clock::now();
  auto got = company_db_request(standin->url(), CompanyRequest::get("/v1/sources"), fast);
  app.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(company_db_error_text(got.error()), kNotSignedInText);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(750));
}

TEST_F(CompanyLookup, SeveralFirmsAskWhichOneAndTheChosenFirmIsSentFromThenOn) {
  start(R"({"workspaces":[{"workspace_id":"w1","name":"One"},{"workspace_id":"w2","name":"Two"}]})");
  set_company_data_session("tok", "w9", std::nullopt);
  json::Value asked = lookup(R"({"name":"Rovu Oy"})");
  EXPECT_EQ(json::to_text(asked["which_workspace"]),
            R"([{"name":"One","workspace_id":"w1"},{"name":"Two","workspace_id":"w2"}])");
  EXPECT_EQ(asked["not_searched"].as_array()[0]["why"].as_string(), kWorkspaceAmbiguousText);
  json::Value found = lookup(R"({"name":"Rovu Oy","workspace_id":"w2"})");
  EXPECT_EQ(found["match"]["cite"].as_string(), "db:fi/1234567-8");
  lookup(R"({"action":"sources"})");
  auto requests = sent();
  EXPECT_EQ(requests[0]["workspace"].as_string(), "w9");
  EXPECT_EQ(requests[1]["workspace"].as_string(), "w2");
  EXPECT_EQ(requests[2]["workspace"].as_string(), "w2");
}

TEST_F(CompanyLookup, TheChangeFeedReportsSinceTheLastCursor) {
  start(R"({"changes":[{"seq":1,"id":"se:5560001111","what":"renamed"},{"seq":2,"id":"fi:x","what":"x"},
                      {"seq":3,"id":"se:5560001111","what":"dormant"}]})");
  set_company_data_session("tok", std::nullopt, std::nullopt);
  // Nothing followed: nothing sent.
  EXPECT_EQ(json::to_text(lookup(R"({"action":"changes"})")),
            R"({"changes":[],"note":"no companies are followed yet: call find with follow: true"})");
  EXPECT_TRUE(sent().empty());

  follow_companies(dir / "cache", {"se:5560001111"});
  dir.write("cache/changes-cursor", " \n");
  json::Value first = lookup(R"({"action":"changes"})");
  EXPECT_EQ(first["changes"].as_array().size(), 2u) << json::to_text(first);
  EXPECT_EQ(first["followed"].as_u64(), 1u);
  EXPECT_EQ(qm::testing::TempDir::read(dir / "cache/changes-cursor"), "c3");
  json::Value second = lookup(R"({"action":"changes"})");
  EXPECT_TRUE(second["changes"].as_array().empty());
  EXPECT_EQ(sent()[0]["body"].as_string(), R"({"ids":["se:5560001111"]})");
  EXPECT_EQ(sent()[1]["body"].as_string(), R"({"ids":["se:5560001111"],"since":"c3"})");

  // Signed out: the text, and the cursor stays.
  clear_company_data_session();
  json::Value out = lookup(R"({"action":"changes"})");
  EXPECT_EQ(out["not_searched"].as_array()[0]["why"].as_string(), kNotSignedInText);
  EXPECT_EQ(qm::testing::TempDir::read(dir / "cache/changes-cursor"), "c3");
}

TEST_F(CompanyLookup, ActionsAreExactAndAnUnreadableQueryIsAnEmptyOne) {
  start(R"({"sources":{"sources":[{"name":"Bolagsverket"}]}})");
  set_company_data_session("tok", std::nullopt, std::nullopt);
  EXPECT_EQ(json::to_text(lookup(R"({"action":"Find"})")),
            R"({"error":"unknown action `Find`: find, changes or sources","ok":false})");
  EXPECT_EQ(lookup(R"({"action":" find"})")["error"].as_string(), "unknown action ` find`: find, changes or sources");
  EXPECT_EQ(json::to_text(lookup(R"({"action":"sources"})")), R"({"sources":[{"name":"Bolagsverket"}]})");
  lookup(R"({"name":"Rovu","limit":"10"})");
  lookup(R"({"action":7,"limit":0})");
  lookup("42");
  auto requests = sent();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1]["body"].as_string(), R"({"limit":25})");
  EXPECT_EQ(requests[2]["body"].as_string(), R"({"limit":1})");
  EXPECT_EQ(requests[3]["body"].as_string(), R"({"limit":25})");
}

TEST_F(CompanyLookup, TheTokenOnlyTravelsToHttpsOrThisMachine) {
  set_company_data_session("tok", std::nullopt, std::nullopt);
  auto got = company_db_request("http://companies.example", CompanyRequest::get("/v1/sources"), fast);
  ASSERT_FALSE(got);
  EXPECT_EQ(company_db_error_text(got.error()),
            "failed (0): the company database address must be https (plain http only on this machine): "
            "http://companies.example");
  auto unreachable = company_db_request("http://127.0.0.1:1", CompanyRequest::get("/v1/sources"), fast);
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(
      company_db_error_text(unreachable.error()).starts_with("failed (0): the company database is not reachable: "))
      << company_db_error_text(unreachable.error());
}

TEST(CompanyRecords, RegisterRowsAndNotesReadAsCompanies) {
  auto row = [](std::string_view text) { return company_from_db_row(parsed(text)); };
  auto c = row(R"({"id":"SE:123"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cite, "db:se/123");
  EXPECT_EQ(c->market, "SE");
  EXPECT_EQ(c->registry_id, "123");
  EXPECT_EQ(c->source, "b2b-db");
  EXPECT_EQ(row(R"({"id":"se:1","country":"fi"})")->market, "fi");
  EXPECT_FALSE(row(R"({"id":"nocolon"})"));
  EXPECT_FALSE(row(R"({"id":":1"})"));
  EXPECT_EQ(row(R"({"id":"se:1","marketing_opt_out":0})")->marketing_opt_out, false);
  EXPECT_EQ(row(R"({"id":"se:1","marketing_opt_out":"yes"})")->marketing_opt_out, std::nullopt);
  EXPECT_EQ(row(R"({"id":"se:1","marketing_opt_out":18446744073709551615})")->marketing_opt_out, std::nullopt);
  const json::Value form = codec::to_json_value(*row(R"({"id":"se:1"})"));
  EXPECT_TRUE(form.find("market") && form.find("status")->is_null());
  EXPECT_EQ(form.find("revenue_band"), nullptr);
  EXPECT_EQ(form.find("name_match"), nullptr);

  qm::testing::TempDir dir;
  dir.write("Notes/lurewell/companies/acme.md", "---\nsector: \"6201\"\nmarketing_opt_out: True\nmarket: SE\n---\n");
  const auto notes = load_company_notes(dir.path());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].name, "acme");
  EXPECT_EQ(notes[0].marketing_opt_out, false);
  EXPECT_EQ(notes[0].source, "records");
  auto matches = [&](std::string_view query) {
    return company_matches_query(notes[0], codec::read_from_value<models::CompanyQuery>(parsed(query)).value());
  };
  EXPECT_TRUE(matches(R"({"sector":"62","name":"ACM","market":"se"})"));
  EXPECT_FALSE(matches(R"({"sector":"6202"})"));
  EXPECT_FALSE(matches(R"({"market":""})"));
  EXPECT_TRUE(matches("{}"));
  EXPECT_EQ(company_row_file_name("se:1/2\\3"), "se_1_2_3.json");
}

}  // namespace
}  // namespace qm::services::lwf_companies
