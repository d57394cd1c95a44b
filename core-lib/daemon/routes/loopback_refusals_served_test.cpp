// Refusals of the loopback port on a served daemon that come before, or in
// place of, what a handler would do: path parameters that are not text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "core-lib/daemon/routes/served_daemon.h"

namespace qm::daemon {
namespace {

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

}  // namespace
}  // namespace qm::daemon
