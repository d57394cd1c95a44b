// The life story's pieces and the on-this-day look back through the
// dispatcher, against a daemon of the vault on a loopback port.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "codec/codec.h"
#include "core/models/life_story.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/test_app.h"
#include "desktop-app/testing/testing_vault_daemon.h"

namespace qm::desktop {
namespace {

class LifePieces : public ::testing::Test, protected TestApp<> {
 protected:
  std::pair<bool, std::string> call(std::string name, std::string json, std::string product = "Quillmoor") {
    app.product = std::move(product);
    return call_command(dispatcher_, std::move(name), std::move(json));
  }
  // A daemon answering both routes with `reply_` and status `status_`,
  // keeping each request's path and query.
  std::unique_ptr<testing::VaultDaemon> start_daemon() {
    http::Router router;
    for (std::string route : {"/life/pieces", "/life/onthis"}) {
      EXPECT_TRUE(router.add(http::Method::get, route, {[this](http::Request& q) {
                               std::lock_guard lock(lock_);
                               asked_.push_back(q.path + "?" + q.query);
                               return http::Reply::json(reply_, status_);
                             }}));
    }
    return std::make_unique<testing::VaultDaemon>(vault_.root(), std::move(router));
  }
  void answer(std::string reply, unsigned status) {
    std::lock_guard lock(lock_);
    reply_ = std::move(reply);
    status_ = status;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(lock_);
    return asked_;
  }

  fakes::ChosenVault vault_;
  Dispatcher dispatcher_{app};
  std::mutex lock_;
  std::string reply_;
  unsigned status_ = 200;
  std::vector<std::string> asked_;
};

TEST_F(LifePieces, OtherEditionsRefuseBeforeAnythingIsAsked) {
  EXPECT_EQ(call("qm_life_piece", R"({"period":"2024"})", "Tallyfern").second,
            "qm_life_piece is a Quillmoor command and this is a Tallyfern build");
  EXPECT_EQ(call("qm_life_onthis", "{}", "Tallyfern").second,
            "qm_life_onthis is a Quillmoor command and this is a Tallyfern build");
  // The argument comes first.
  EXPECT_EQ(call("qm_life_piece", "{}", "Tallyfern").second,
            "invalid args `period` for command `qm_life_piece`: command qm_life_piece missing required key period");
}

TEST_F(LifePieces, ThePiecesAndTheLookBackComeFromTheDaemon) {
  EXPECT_EQ(call("qm_life_piece", R"({"period":"2024-03"})").second, "no daemon port file");
  EXPECT_EQ(call("qm_life_piece", R"({"period":"one day"})").second, "not a piece of a life: one day");
  auto daemon = start_daemon();
  models::LifePiecesView piece;
  piece.piece.slug = "2024-03";
  piece.story = "We moved.";
  answer(codec::to_json_text(piece), 200);
  // The page gets the daemon's piece as its record.
  EXPECT_EQ(call("qm_life_piece", R"({"period":" 2024-03 "})"),
            std::pair(true, json::to_text(codec::to_json_value(piece))));
  EXPECT_TRUE(call("qm_life_piece", R"({"period":"2020s"})").first);
  answer(codec::to_json_text(models::OnThisDayView{.date = "03-05", .time = "7:30"}), 200);
  EXPECT_TRUE(call("qm_life_onthis", "{}").first);
  // A reply that is not the record names the route.
  answer(R"({"period":"2024-03","label":"March 2024"})", 200);
  EXPECT_TRUE(call("qm_life_piece", R"({"period":"2024"})")
                  .second.starts_with("the daemon's /life/pieces?period=2024 reply did not read"));
  EXPECT_EQ(asked(), (std::vector<std::string>{"/life/pieces?period=2024-03", "/life/pieces?period=2020s",
                                               "/life/onthis?", "/life/pieces?period=2024"}));

  // Nothing there is no piece; a failure stays one even when the address
  // holds the digits 404.
  answer("", 404);
  EXPECT_EQ(call("qm_life_piece", R"({"period":"1404"})"), std::pair(true, std::string("null")));
  EXPECT_EQ(call("qm_life_onthis", "{}"), std::pair(true, std::string("null")));
  answer("no", 500);
  auto [ok, why] = call("qm_life_piece", R"({"period":"1404"})");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(why.ends_with("/life/pieces?period=1404: status code 500")) << why;
  answer("{", 200);
  EXPECT_FALSE(call("qm_life_onthis", "{}").first);
}

}  // namespace
}  // namespace qm::desktop
