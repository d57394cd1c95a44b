#include "core-lib/daemon/http/router.h"

#include <gtest/gtest.h>

namespace qm::http {
namespace {

Endpoint named(std::string name) {
  return Endpoint{[name](Request&) { return Reply::text(name, 200); }};
}

std::string answer(const Router& r, Method m, std::string_view path) {
  Match match = r.match(m, path);
  switch (match.kind) {
    case Match::Kind::not_found:
      return "404";
    case Match::Kind::wrong_method:
      return "405 " + match.allow;
    case Match::Kind::bad_param:
      return "400 " + match.refusal;
    case Match::Kind::found:
      break;
  }
  Request req;
  std::string out = match.endpoint->handler(req).body;
  for (const auto& [k, v] : match.params) out += " " + k + "=" + v;
  return out;
}

TEST(Router, LiteralsWinParametersCaptureWholeSegmentsAndMethodsAreChecked) {
  Router r;
  ASSERT_TRUE(r.add(Method::get, "/status", named("status")));
  ASSERT_TRUE(r.add(Method::post, "/listen", named("listen")));
  ASSERT_TRUE(r.add(Method::get, "/listen/pending", named("pending")));
  ASSERT_TRUE(r.add(Method::get, "/listen/:id", named("listen_status")));
  ASSERT_TRUE(r.add(Method::post, "/listen/:id/started", named("started")));
  ASSERT_TRUE(r.add(Method::get, "/breadcrumbs/sources", named("sources_get")));
  ASSERT_TRUE(r.add(Method::post, "/breadcrumbs/sources", named("sources_post")));
  ASSERT_TRUE(r.add(Method::del, "/breadcrumbs/sources/:id", named("remove")));
  ASSERT_TRUE(r.add(Method::post, "/breadcrumbs/sources/:id/remove", named("remove")));
  ASSERT_TRUE(r.add(Method::get, "/life/months/:period", named("month_get")));
  ASSERT_TRUE(r.add(Method::put, "/life/months/:period", named("month_put")));

  struct Case {
    Method method;
    const char* path;
    const char* want;
  } cases[] = {
      {Method::get, "/status", "status"},
      {Method::head, "/status", "status"},
      {Method::post, "/status", "405 GET,HEAD"},
      {Method::get, "/status/", "404"},
      {Method::get, "//status", "404"},
      {Method::get, "/nothing", "404"},
      {Method::get, "/listen/pending", "pending"},
      {Method::get, "/listen/abc", "listen_status id=abc"},
      {Method::get, "/listen/a%20b", "listen_status id=a b"},
      {Method::get, "/listen/%e2%82%ac", "listen_status id=\u20ac"},
      // A parameter is text: bytes that do not decode to UTF-8 (a stray
      // byte, an overlong form, a surrogate, a cut sequence) never reach a handler.
      {Method::get, "/listen/%ff%fe", "400 Invalid URL: Invalid UTF-8 in `id`"},
      {Method::get, "/listen/%c0%af", "400 Invalid URL: Invalid UTF-8 in `id`"},
      {Method::get, "/listen/%ed%a0%80", "400 Invalid URL: Invalid UTF-8 in `id`"},
      {Method::get, "/listen/ok%e2%82", "400 Invalid URL: Invalid UTF-8 in `id`"},
      {Method::post, "/breadcrumbs/sources/%ff/remove", "400 Invalid URL: Invalid UTF-8 in `id`"},
      {Method::post, "/life/months/%ff", "405 GET,HEAD,PUT"},
      {Method::get, "/listen/", "404"},
      {Method::post, "/listen/pending/started", "started id=pending"},
      {Method::get, "/listen", "405 POST"},
      {Method::del, "/breadcrumbs/sources/x", "remove id=x"},
      {Method::post, "/breadcrumbs/sources/x/remove", "remove id=x"},
      {Method::get, "/breadcrumbs/sources/x", "405 DELETE"},
      {Method::post, "/breadcrumbs/sources", "sources_post"},
      {Method::put, "/breadcrumbs/sources", "405 GET,HEAD,POST"},
      {Method::put, "/life/months/2024-05", "month_put period=2024-05"},
      {Method::post, "/life/months/2024-05", "405 GET,HEAD,PUT"},
      {Method::other, "/status", "405 GET,HEAD"},
      {Method::get, "status", "404"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(r, c.method, c.path), c.want) << method_name(c.method) << " " << c.path;
}

TEST(Router, RefusesAMethodRegisteredTwiceAndMalformedPatterns) {
  Router r;
  ASSERT_TRUE(r.add(Method::get, "/status", named("a")));
  auto again = r.add(Method::get, "/status", named("b"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "route /status: GET registered twice");
  EXPECT_FALSE(r.add(Method::get, "/status/", named("c")));
  EXPECT_FALSE(r.add(Method::get, "status", named("c")));
  EXPECT_FALSE(r.add(Method::head, "/x", named("c")));
  ASSERT_TRUE(r.add(Method::get, "/a/:id", named("c")));
  EXPECT_FALSE(r.add(Method::get, "/a/:slug/b", named("c")));
}

}  // namespace
}  // namespace qm::http
