// The life archive's and the review views' commands through the dispatcher,
// against a daemon on a loopback port named by the vault's port file.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <mutex>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/persons_channel.h"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include "core-lib/runtime/async.h"
#include "core/models/life_replies.h"
#include "core/models/life_story.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/test_app.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// What the stand-in daemon was asked: the method's path as sent, the query
// and the body.
struct LifeAsked {
  std::string path, query, body;
};

class LifeCommandsTest : public ::testing::Test {
 protected:
  std::pair<bool, std::string> call(std::string name, std::string json, std::string product = "Quillmoor") {
    app_.product = std::move(product);
    Dispatcher dispatcher(app_);
    return call_command(dispatcher, std::move(name), std::move(json));
  }

  // A daemon answering every route of the life archive with `reply_`
  // (status `status_`), keeping what it was asked.
  std::unique_ptr<testing::VaultDaemon> start_daemon() {
    http::Router router;
    auto keep = [this](http::Request& q) {
      std::lock_guard lock(lock_);
      asked_.push_back({q.path, q.query, q.body});
      if (auto own = route_replies_.find(q.path); own != route_replies_.end()) return http::Reply::json(own->second);
      return http::Reply::json(reply_, status_);
    };
    for (std::string route : {"/life/events", "/life/map/person", "/life/pieces/back", "/breadcrumbs/trails",
                              "/breadcrumbs/trails/setup-note", "/media-folders"}) {
      EXPECT_TRUE(router.add(http::Method::get, route, {keep}));
    }
    for (std::string route :
         {"/breadcrumbs/sources", "/breadcrumbs/sources/:id/remove", "/breadcrumbs/sources/:id/toggle",
          "/dreamer/trigger", "/dreamer/sessions/start", "/breadcrumbs/sync"}) {
      EXPECT_TRUE(router.add(http::Method::post, route, {keep, http::BodyUse::json}));
    }
    return std::make_unique<testing::VaultDaemon>(vault_.root(), std::move(router));
  }
  void answer(std::string reply, unsigned status = 200) {
    std::lock_guard lock(lock_);
    reply_ = std::move(reply);
    status_ = status;
  }
  std::vector<LifeAsked> asked() {
    std::lock_guard lock(lock_);
    return asked_;
  }

  fakes::ChosenVault vault_;
  NullShell shell_;
  runtime::Runtime rt_{2};
  daemon::Owned owned_;
  pty::Session session_;
  tray::Shown shown_;
  AppContext app_{shell_, rt_, owned_, session_, shown_, "Quillmoor"};
  std::mutex lock_;
  std::string reply_ = R"({"ok":true})";
  unsigned status_ = 200;
  std::vector<LifeAsked> asked_;
  std::map<std::string, std::string> route_replies_;
};

TEST_F(LifeCommandsTest, TheLifeArchiveAsksItsRoutes) {
  EXPECT_EQ(call("qm_events", R"({"period":"2024-5"})").second, "not a month: 2024-5");
  EXPECT_EQ(call("qm_life_piece_back", R"({"period":"someday"})").second, "not a piece of a life: someday");
  EXPECT_EQ(call("qm_life_piece_back", R"({"period":"2024-03"})").second, "no daemon port file");
  auto daemon = start_daemon();
  answer(R"({"events":[],"period":"2024-13"})");
  route_replies_["/life/map/person"] = codec::to_json_text(models::LifeMapPerson{.name = "Ann Lee", .slug = "ann-lee"});
  route_replies_["/life/pieces/back"] = codec::to_json_text(models::PiecesBackView{.slug = "2024-03"});
  EXPECT_EQ(call("qm_events", R"({"period":"2024-13"})").second, R"({"events":[],"period":"2024-13"})");
  EXPECT_TRUE(call("qm_life_person", R"({"slug":"ann lee"})").first);
  EXPECT_TRUE(call("qm_life_piece_back", R"({"period":" 2024-03 "})").first);
  const auto got = asked();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].query, "period=2024-13");
  EXPECT_EQ(got[1].query, "slug=ann%20lee");
  EXPECT_EQ(got[2].query, "period=2024-03");

  route_replies_.clear();
  answer(R"({"ok":false})");
  EXPECT_EQ(call("qm_life_person", R"({"slug":"a"})").second, "the daemon refused");
  // A refusal of the back of a piece is the daemon's; a 404 is no back.
  EXPECT_EQ(call("qm_life_piece_back", R"({"period":"2024"})").second, "the daemon refused");
  answer(R"({"ok":false,"error":"no such piece"})", 404);
  EXPECT_EQ(call("qm_life_piece_back", R"({"period":"2024"})").second, "null");
}

TEST_F(LifeCommandsTest, TrailsChangeThroughTheDaemon) {
  EXPECT_EQ(
      call("qm_trail_toggle", R"({"id":"a"})").second,
      "invalid args `enabled` for command `qm_trail_toggle`: command qm_trail_toggle missing required key enabled");
  auto daemon = start_daemon();
  // In a Tallyfern build nothing is sent, whatever the source.
  for (std::string source : {R"({})", R"("git")"}) {
    EXPECT_EQ(call("qm_trail_add", R"({"source":)" + source + "}", "Tallyfern").second,
              "qm_trail_add is a Quillmoor command and this is a Tallyfern build");
  }
  EXPECT_TRUE(asked().empty());
  // The source is the daemon's to judge: a string, a record or any other
  // value is the whole body, and the reply is handed on as it came, also
  // one that is no TrailSaved record.
  const std::string record =
      R"({"enabled":true,"id":"s1","label":"Code","last_imported_at":null,"source_type":{"author_email":null,"path":"/src","type":"GitRepo"}})";
  const std::pair<std::string, std::string> adds[] = {
      {R"("git")", R"({"ok":true,"source":"git"})"},
      {record, R"({"ok":true,"source":)" + record + "}"},
      {"[1,2.5,-3]", R"({"queued":[1,2.5,-3]})"},
      {"null", "7"},
  };
  for (const auto& [source, reply] : adds) {
    answer(reply);
    EXPECT_EQ(call("qm_trail_add", R"({"source":)" + source + "}").second, reply) << source;
    ASSERT_FALSE(asked().empty());
    EXPECT_EQ(asked().back().path, "/breadcrumbs/sources");
    EXPECT_EQ(asked().back().body, source);
  }
  answer(R"({"ok":false,"error":"no such kind of trail"})");
  EXPECT_EQ(call("qm_trail_add", R"({"source":"git"})").second, "no such kind of trail");
  answer(R"({"ok":false})");
  EXPECT_EQ(call("qm_trail_add", R"({"source":"git"})").second, "the daemon refused");
  const size_t added = asked().size();

  answer(R"({"ok":true,"removed":1})");
  EXPECT_EQ(call("qm_trail_remove", R"({"id":"a/b c"})").second, R"({"ok":true,"removed":1})");
  answer(R"({"enabled":false,"id":"x","ok":true})");
  EXPECT_TRUE(call("qm_trail_toggle", R"({"id":"x","enabled":false})").first);
  const auto got = asked();
  ASSERT_EQ(got.size(), added + 2);
  EXPECT_EQ(got[added].path, "/breadcrumbs/sources/a%2Fb%20c/remove");
  EXPECT_EQ(got[added].body, "{}");
  EXPECT_EQ(got[added + 1].path, "/breadcrumbs/sources/x/toggle");
  EXPECT_EQ(got[added + 1].body, R"({"enabled":false})");
  answer(R"({"ok":false,"error":"no such trail"})");
  EXPECT_EQ(call("qm_trail_remove", R"({"id":"a"})").second, "no such trail");
}

TEST_F(LifeCommandsTest, TrailScreensAndSetUp) {
  auto daemon = start_daemon();
  answer(R"({"ok":true,"title":"old","trails":[]})");
  route_replies_["/media-folders"] = R"({"chosen_by_person":false,"folders":[],"ok":true,"title":"old"})";
  const auto trails = call("qm_trails", "{}");
  ASSERT_TRUE(trails.first) << trails.second;
  auto screen = json::parse(trails.second);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->find("words")->as_object().size(), 29u);
  const auto folders_answer = call("qm_media_folders", "{}");
  {
    fakes::ReplyCorpus corpus;
    corpus.add_answer("trails", trails);
    corpus.add_answer("media folders", folders_answer);
    corpus.expect_captured("life_trails");
  }
  const auto folders = json::parse(folders_answer.second);
  ASSERT_TRUE(folders);
  EXPECT_NE(folders->find("title")->as_string().view(), "old");

  answer(R"({"ok":true,"note":"walk me through"})");
  // The session's start is handed on as the daemon answered it.
  EXPECT_EQ(call("qm_trail_setup", R"({"kind":"bank csv"})"),
            std::make_pair(true, std::string(R"({"note":"walk me through","ok":true})")));
  EXPECT_TRUE(call("qm_trail_sync", R"({"id":"s1"})").first);
  auto got = asked();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[2].query, "kind=bank%20csv");
  EXPECT_EQ(got[3].path, "/dreamer/sessions/start");
  EXPECT_EQ(got[3].body, R"({"note":"walk me through"})");
  EXPECT_EQ(got[4].body, R"({"source_id":"s1"})");
  answer(R"({"ok":true,"note":3})");
  EXPECT_TRUE(call("qm_trail_setup", R"({"kind":"git"})")
                  .second.starts_with("the daemon's /breadcrumbs/trails/setup-note?kind=git reply did not read"));
  EXPECT_EQ(asked().size(), 6u);  // nothing started
  answer(R"({"ok":true,"note":"n"})");
  route_replies_["/dreamer/sessions/start"] = R"({"ok":false,"error":"no engine"})";
  EXPECT_EQ(call("qm_trail_setup", R"({"kind":"git"})").second, "no engine");
}

TEST_F(LifeCommandsTest, MediaFoldersAreSavedOnThePersonsChannel) {
  EXPECT_FALSE(call("qm_set_media_folders", R"({"folders":[]})").first);  // no daemon
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  std::vector<std::string> requests;
  const auto path = ::qm::daemon::persons_channel_path();
  ASSERT_TRUE(path);
  fs::create_directories(path->parent_path());
  auto channel = ::qm::daemon::start_persons_channel(io, *path, [&](const json::Value& request) {
    requests.push_back(json::to_text(request));
    json::Value reply = json::Value::object();
    reply["ok"] = json::Value(request.find("folders")->as_array().empty());
    return reply;
  });
  ASSERT_TRUE(channel) << channel.error().display();
  std::thread runner([&] { io.run(); });
  EXPECT_EQ(call("qm_set_media_folders", R"({"folders":[]})").second, R"({"ok":true})");
  EXPECT_EQ(call("qm_set_media_folders", R"({"folders":["/b","/a"]})").second, "the daemon refused");
  (*channel)->stop();
  guard.reset();
  io.stop();
  runner.join();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], R"({"folders":["/b","/a"],"request":"set_media_folders"})");
}

TEST_F(LifeCommandsTest, ReviewCommands) {
  for (std::string url : {"HTTPS://x.org", "ftp://x.org", "mailto:a@b.c", "file:///etc/passwd"}) {
    EXPECT_EQ(call("review_open_web", R"({"url":")" + url + R"("})").second, "only a web link opens from here") << url;
  }
  EXPECT_EQ(call("review_steer", R"({"path":"/v/d.md","words":"  "})").second, "nothing to send");
  auto daemon = start_daemon();
  EXPECT_EQ(call("review_steer", R"({"path":"/v/d.md","words":" shorter "})", "Tallyfern").second, "null");
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].body, R"({"about":"/v/d.md","cadence":"growth-round","note":"About /v/d.md: shorter"})");
  answer(R"({"ok":false})");
  EXPECT_EQ(call("review_steer", R"({"path":"p","words":"w"})").second, "your words could not be passed on");
  answer(R"({"ok":false,"error":"busy"})");
  EXPECT_EQ(call("review_steer", R"({"path":"p","words":"w"})").second, "busy");

  const fs::path draft = vault_.root() / "Drafts" / "d.md";
  fs::create_directories(draft.parent_path());
  std::ofstream(draft.parent_path() / "pic.png") << "png";
  const std::string args =
      R"({"path":")" + draft.string() + R"(","srcs":["pic.png","pic.png","gone.png","/etc/passwd"]})";
  EXPECT_EQ(call("review_images", args).second, R"({"pic.png":"data:image/png;base64,cG5n"})");
  EXPECT_EQ(call("review_images", R"({"path":")" + draft.string() + R"(","srcs":[]})").second, "{}");
}

TEST_F(LifeCommandsTest, FilmRevealKeepsToTheStudios) {
  for (std::string path : {"Media/studios/../../x", "Notes/a.mp4", "media/studios/a.mp4"}) {
    EXPECT_EQ(call("qm_film_reveal", R"({"path":")" + path + R"("})").second, "not a studio file") << path;
  }
  const fs::path full = vault_.root() / "Media/studios/gone.mp4";
  EXPECT_EQ(call("qm_film_reveal", R"({"path":"Media\\studios\\gone.mp4"})").second,
            full.string() + " is not there any more");
  // A shell without windows shows no picker: that is no failure.
  EXPECT_EQ(call("qm_pick_file", "{}"), std::pair(true, std::string("null")));
  EXPECT_EQ(call("qm_pick_media_folder", "{}"), std::pair(true, std::string("null")));
}

TEST_F(LifeCommandsTest, TheFirstRunMarkerAndTheCloseExplanation) {
  const fs::path marker = first_run_done_path(vault_.root());
  fs::remove_all(marker.parent_path());
  EXPECT_EQ(call("first_run_finished_now", "{}").second, "null");
  std::string line;
  std::getline(std::ifstream(marker), line);
  EXPECT_TRUE(line.starts_with("finished at unix ")) << line;
  EXPECT_GT(std::stoll(line.substr(17)), 1'700'000'000);
  EXPECT_EQ(call("qm_vault_root", "{}").second, "\"" + vault_.root().string() + "\"");

  fs::remove(close_explained_marker());
  EXPECT_EQ(call("window_close_keep_running", R"({"remember":false})").second, "null");
  EXPECT_FALSE(fs::exists(close_explained_marker()));
  call("window_close_keep_running", R"({"remember":true})");
  call("window_close_keep_running", R"({"remember":true})");
  std::ifstream in(close_explained_marker(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "explained\n");
  fs::remove(close_explained_marker());
}

// A shell whose pickers answer what the test set, and note the window they
// were shown over.
struct PickerTestShell : NullShell {
  std::optional<fs::path> file, folder;
  std::vector<std::string> over;
  std::optional<fs::path> pick_file(std::string_view window) override {
    over.emplace_back(window);
    return file;
  }
  std::optional<fs::path> pick_folder(std::string_view window) override {
    over.emplace_back(window);
    return folder;
  }
};

TEST(LifePickers, ThePickedPathComesBackAsTextAndACancelAsNull) {
  TestApp<PickerTestShell> t;
  t.app.product = "Quillmoor";
  Dispatcher dispatcher(t.app);
  const struct {
    std::optional<fs::path> picked;
    std::string reply;
  } cases[] = {
      {fs::path("/home/ann/Films/summer 1998.mp4"), R"("/home/ann/Films/summer 1998.mp4")"},
      {fs::path("/home/ann/caf\xE9 \"\\.mov"), "\"/home/ann/caf\uFFFD \\\"\\\\.mov\""},
      {std::nullopt, "null"},
  };
  for (const auto& c : cases) {
    t.shell.file = c.picked;
    t.shell.folder = c.picked;
    EXPECT_EQ(call_command(dispatcher, "qm_pick_file"), std::pair(true, c.reply));
    EXPECT_EQ(call_command(dispatcher, "qm_pick_media_folder"), std::pair(true, c.reply));
  }
  EXPECT_EQ(t.shell.over, std::vector<std::string>(6, "main"));

  // Another edition refuses after reading the arguments and shows nothing.
  t.app.product = "Tallyfern";
  EXPECT_EQ(call_command(dispatcher, "qm_pick_file").second,
            "qm_pick_file is a Quillmoor command and this is a Tallyfern build");
  EXPECT_EQ(call_command(dispatcher, "qm_pick_media_folder").second,
            "qm_pick_media_folder is a Quillmoor command and this is a Tallyfern build");
  EXPECT_EQ(t.shell.over.size(), 6u);
}

}  // namespace
}  // namespace qm::desktop
