#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <thread>

#include "core-lib/daemon/http/server.h"
#include "decisions/text_tables.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

// An account service on a loopback port with canned error replies.
class AccountServiceStandIn {
 public:
  AccountServiceStandIn() {
    http::Router router;
    auto canned = [&router](std::string path, unsigned status, std::string body) {
      EXPECT_TRUE(router.add(http::Method::get, path,
                             {[status, body](http::Request&) { return http::Reply::json(body, status); }}));
    };
    canned("/ok", 200, R"({"ok":true})");
    canned("/both", 400, R"({"error_description":"The code has expired","msg":"bad code"})");
    canned("/msg", 401, R"({"msg":"Signed out","error_description":7})");
    canned("/plain", 500, "<html>oops</html>");
    auto server = http::Server::start(io_, std::move(router), 0, {});
    EXPECT_TRUE(server);
    server_ = std::move(*server);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~AccountServiceStandIn() {
    server_->stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  Result<base::HttpResponse> get(std::string_view path) const {
    return base::HttpClient().send(
        base::HttpRequest::get("http://127.0.0.1:" + std::to_string(server_->port()) + std::string(path)));
  }

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

TEST(AccountErrorText, ErrorRepliesBecomeTheirTexts) {
  AccountServiceStandIn service;
  auto ok = account_error_text(service.get("/ok"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status(), 200);
  EXPECT_EQ(account_error_text(service.get("/both")).error().display(), "The code has expired");
  EXPECT_EQ(account_error_text(service.get("/msg")).error().display(), "Signed out");
  EXPECT_EQ(account_error_text(service.get("/plain")).error().display(), "HTTP 500");
  auto unreachable = account_error_text(base::HttpClient().send(base::HttpRequest::get("http://127.0.0.1:1/")));
  ASSERT_FALSE(unreachable);
  EXPECT_FALSE(unreachable.error().display().empty());
}

TEST(ScreenHelpers, DemoFailureAndTheSetupAnswersCard) {
  const decisions::TextLocale en{"en", std::nullopt};
  EXPECT_EQ(demo_failed_text(std::nullopt, en), std::nullopt);
  const auto text = demo_failed_text("the folder is gone", en);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("the folder is gone."), std::string::npos) << *text;
  EXPECT_EQ(text->find("{why}"), std::string::npos);
  // The reason ends in the language's own full stop.
  for (const char* language : {"ja", "zh"}) {
    const auto ended = demo_failed_text("x", decisions::TextLocale{language, std::nullopt});
    EXPECT_NE(ended->find("x\u3002"), std::string::npos) << *ended;
  }
  EXPECT_NE(demo_failed_text("x", decisions::TextLocale{"ko", std::nullopt})->find("x. "), std::string::npos) << "ko";

  qm::testing::TempDir dir;
  const auto card = setup_questions_dir(dir.path());
  EXPECT_EQ(setup_answer_clip_path(dir.path()), card.parent_path());
  std::filesystem::create_directories(card.parent_path());
  std::ofstream(card) << "---\nstatus: open\n---\n";
  EXPECT_EQ(setup_answer_clip_path(dir.path()), card);
}

}  // namespace
}  // namespace qm::desktop
