// Refusals of the loopback port on a served daemon that come before, or in
// place of, what a handler would do: path parameters that are not text, and
// configuration keys the agents' tools may not set.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "core-lib/daemon/routes/served_daemon.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using LoopbackRefusals = testing::ServedDaemon;

// Every route family that takes a path parameter, with a segment whose
// percent-decoded bytes are not UTF-8: refused with the router's text,
// which is itself UTF-8 and never echoes the bytes.
TEST_F(LoopbackRefusals, APathParameterThatIsNotTextIsRefusedBeforeItsHandler) {
  open_index();
  struct Case {
    const char* method;
    const char* target;
    const char* param;
    std::optional<std::string> body;
  } cases[] = {
      {"GET", "/entity/people/%ff%fe", "slug", std::nullopt},
      {"GET", "/entity/%ff/x", "entity_type", std::nullopt},
      {"POST", "/entity/people/%ff%fe/notes", "slug", R"({"body":"x"})"},
      {"POST", "/entity/people/%c0%af/field", "slug", R"({"field":"x","value":"y"})"},
      {"GET", "/life/months/%ff%fe", "period", std::nullopt},
      {"PUT", "/life/months/%ff%fe", "period", R"({"body":"x"})"},
      {"GET", "/life/years/%ed%a0%80", "year", std::nullopt},
      {"GET", "/listen/%ff", "id", std::nullopt},
      {"POST", "/listen/%ff/cancel", "id", std::nullopt},
      {"DELETE", "/breadcrumbs/sources/%ff", "id", std::nullopt},
      {"POST", "/breadcrumbs/sources/%ff/toggle", "id", std::nullopt},
      {"GET", "/photos/%ff", "uuid", std::nullopt},
      {"GET", "/photos/a%e2%82/live", "uuid", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const http::ClientReply reply = request(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, 400u) << reply.body;
    EXPECT_EQ(reply.body, std::string("Invalid URL: Invalid UTF-8 in `") + c.param + "`");
    EXPECT_TRUE(base::is_valid_utf8(reply.body));
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
  }
}

// A change of the configuration over the loopback port: a key only the
// person (or no agent) may set is forbidden, as POST /media-folders is; a
// request of the wrong form is answered, not forbidden. Nothing is written.
TEST_F(LoopbackRefusals, AConfigKeyTheToolsMayNotSetIsForbidden) {
  const fs::path config_file = vault_ / ".tallyfern/config.json";
  const std::string before = testing::TempDir::read(config_file);
  struct Case {
    const char* updates;
    unsigned status;
    const char* error_starts;
  } cases[] = {
      {R"({"vault_sync_push":true})", 403u,
       "`vault_sync_push` cannot be changed with update_config: only the person can change this"},
      {R"({"vault_sync_commit":false})", 403u,
       "`vault_sync_commit` cannot be changed with update_config: only the person can change this"},
      {R"({"media_folders":["/"]})", 403u, "`media_folders` cannot be changed with update_config: only the person"},
      {R"({"current_account_token":"t"})", 403u, "`current_account_token` cannot be changed with update_config"},
      {R"({"no_such_key":1})", 200u, "Unknown config key(s): `no_such_key`"},
      {R"([1])", 200u, "updates must be a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.updates);
    const http::ClientReply reply = post("/config/update", std::string(R"({"updates":)") + c.updates + "}");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    const json::Value answer = parsed(reply);
    EXPECT_FALSE(answer.find("ok")->as_bool());
    EXPECT_EQ(answer.find("refused")->as_string().view(), "refused");
    EXPECT_TRUE(answer.find("error")->as_string().view().starts_with(c.error_starts)) << reply.body;
  }
  EXPECT_EQ(testing::TempDir::read(config_file), before);
}

}  // namespace
}  // namespace qm::daemon
