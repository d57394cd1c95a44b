// The review window list: numbered requests, at most twenty kept, and the
// page and preview checks of POST /review/open on a served daemon.
#include "core-lib/daemon/state/review_requests.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core-lib/daemon/routes/served_daemon.h"

namespace qm::daemon {
namespace {

using qm::testing::put_file;

class ReviewRequests : public qm::testing::ServedDaemon {};

TEST_F(ReviewRequests, TheNewestTwentyStayNumberedInOrder) {
  const std::uint64_t first = add_review_request("transcription", std::nullopt, {"/v/a.md"}, std::nullopt).id;
  for (int i = 0; i < 20; ++i) add_review_request("review", "t", {"/v/b.md"}, "https://x");
  const auto kept = review_requests_snapshot();
  ASSERT_EQ(kept.size(), kReviewRequestRoom);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].id, first + 1 + i);
  const json::Value listed = parsed(get("/review/requests"));
  const json::Value& last = listed.find("requests")->as_array().back();
  EXPECT_EQ(last.find("id")->as_u64(), first + 20);
  EXPECT_EQ(json::to_text(*last.find("files")), R"(["/v/b.md"])");
  EXPECT_TRUE(last.find("at")->as_string().ends_with("+00:00"));
}

TEST_F(ReviewRequests, PagesAndPreviewsAreCheckedExactly) {
  put_file(vault_ / "Notes/page.MD", "x");
  put_file(vault_ / "Notes/page.html", "<p>x</p>");
  auto outcome = [&](std::string body) {
    const json::Value reply = parsed(post("/review/open", std::move(body)));
    const json::Value* error = reply.find("error");
    return error ? error->as_string().str() : json::to_text(*reply.find("request")->find("preview"));
  };
  EXPECT_EQ(outcome(R"({"paths":["Notes/page.MD"]})"),
            (vault_ / "Notes/page.MD").string() + " is not a Markdown file or a review-md page");
  EXPECT_EQ(outcome(R"({"paths":["Notes/page.html"],"preview":"http://"})"), R"("http://")");
  EXPECT_EQ(outcome(R"({"paths":["Notes/page.html"],"preview":" "})"), "null");
  for (const char* address : {"HTTPS://x", "ftp://x"})
    EXPECT_EQ(outcome(fmt::format(R"({{"paths":["Notes/page.html"],"preview":"{}"}})", address)),
              fmt::format("preview {} is not a web address (http or https)", address));
}

}  // namespace
}  // namespace qm::daemon
