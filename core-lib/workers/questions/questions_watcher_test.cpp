// The watcher's passes with the round launcher and tmux replaced by
// recorders: which answers are typed, which rounds are started with which
// note, and what the cards carry afterwards.
#include "core-lib/workers/questions/questions_watcher.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/daemon_record.h"
#include "core-lib/services/persons_answer.h"
#include "base/paths.h"
#include "decisions/card_frontmatter.h"
#include "platform/child_process.h"
#include "platform/testing/file_clock.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::questions {
namespace {

namespace fs = std::filesystem;
using decisions::frontmatter_field;
using qm::testing::TempDir;

using qm::testing::wait_past_changes;

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string()); }
  WatcherOptions options() {
    WatcherOptions o{.registry = tmp_ / "vault" / "Registry"};
    o.emit = [this](std::string_view event, json::Value payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), json::to_text(payload));
    };
    o.delivery.list_round_sessions = [this] {
      std::lock_guard lock(mutex_);
      return Result<std::vector<std::string>>(live_);
    };
    o.delivery.send_text = [this](std::string_view session, std::string_view text) -> Result<void> {
      std::lock_guard lock(mutex_);
      typed_.emplace_back(std::string(session), std::string(text));
      return {};
    };
    o.spawn = [this](const qm::rounds::SpawnRequest& r) -> Result<qm::rounds::SpawnedRound> {
      std::lock_guard lock(mutex_);
      spawns_.push_back(r);
      if (!spawn_works_) return fail("consent refused");
      return qm::rounds::SpawnedRound{.session = "tf-dreamer-weekly-vx-2000 "};
    };
    o.find_agent = [] { return std::optional<std::string>("claude"); };
    o.list_sessions = [this] {
      std::lock_guard lock(mutex_);
      return Result<std::vector<std::string>>(live_);
    };
    o.session_done = [](std::string_view) { return false; };
    o.sweeper_done = [] { return false; };
    o.slow_duties = false;
    return o;
  }
  // A card the person answered "Savings" through their channel.
  fs::path answered(std::string_view slug, std::string_view extra = "") {
    const fs::path card =
        tmp_.write("vault/Registry/me/questions/" + std::string(slug) + ".md",
                   "---\nentity_type: question\nslug: " + std::string(slug) +
                       "\nquestion: \"Which account?\"\nstatus: open\nasked_by: dreamer:weekly\nurgency: medium\n" +
                       std::string(extra) + "---\n\n# Question\n");
    auto recorded = services::record_persons_answer(tmp_ / "vault", card, "Savings", std::nullopt);
    EXPECT_TRUE(recorded) << recorded.error().display();
    return card;
  }

  // The watcher's options with a registry index of the test's vault, kept
  // in `handle` (left empty, with a failure, when it cannot be opened).
  WatcherOptions indexed_options(index::RegistryIndexHandle& handle) {
    auto opened = index::open_registry_index_at(tmp_ / "vault" / "Registry", tmp_ / "index.sqlite");
    EXPECT_TRUE(opened) << opened.error().display();
    if (opened) handle = *opened;
    WatcherOptions o = options();
    o.index = std::make_shared<IndexSlot>(handle);
    return o;
  }
  // The status the index holds for the card `slug`.
  static std::string indexed_status(const index::RegistryIndexHandle& handle, std::string_view slug) {
    auto db = handle->lock();
    auto stmt = db->prepare("SELECT COALESCE(status, 'open') FROM entities WHERE slug = ?1");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, std::string(slug)));
    auto row = stmt->step();
    if (!row || !*row) return "no row";
    return stmt->text(0).value_or("?");
  }

  TempDir tmp_;
  qm::testing::ScopedEnv env_;
  std::mutex mutex_;
  std::vector<std::string> live_;
  std::vector<std::pair<std::string, std::string>> typed_, events_;
  std::vector<qm::rounds::SpawnRequest> spawns_;
  bool spawn_works_ = true;
};

TEST_F(Watcher, TypesEachAnswerIntoTheLiveRoundOnceAcrossPassesAndRestarts) {
  live_ = {"tf-dreamer-weekly-vx-1000"};
  const fs::path card = answered("q-a");
  {
    QuestionsWatcher watcher(options());
    for (int i = 0; i < 3; ++i) {
      fs::last_write_time(card, fs::file_time_type::clock::now() + std::chrono::seconds(i + 1));
      watcher.pass();
    }
  }
  QuestionsWatcher restarted(options());
  restarted.pass();
  ASSERT_EQ(typed_.size(), 1u);
  EXPECT_EQ(typed_[0].first, "tf-dreamer-weekly-vx-1000");
  EXPECT_TRUE(typed_[0].second.starts_with("[Answer received from the user] You asked: \"Which account?\""));
  EXPECT_TRUE(spawns_.empty());
  EXPECT_EQ(frontmatter_field(TempDir::read(card), "taken_by_run"), "tf-dreamer-weekly-vx-1000");
}

TEST_F(Watcher, AnAnswerWithoutALiveRoundStartsItOnceWithTheAnswersAndRecordsTheRun) {
  const fs::path a = answered("q-a", "period: 2026-04\nbooks: rovu\n");
  QuestionsWatcher watcher(options());
  watcher.pass();
  watcher.join_revives();
  ASSERT_EQ(spawns_.size(), 1u);
  EXPECT_EQ(spawns_[0].cadence, "weekly");
  EXPECT_EQ(spawns_[0].period, "2026-04");
  EXPECT_EQ(spawns_[0].map, "rovu");
  ASSERT_TRUE(spawns_[0].note);
  EXPECT_TRUE(
      spawns_[0].note->starts_with("You were started because the person answered a question; their answer is "
                                   "below and is their instruction for this run.\n\n[Answer received from "
                                   "the user]"))
      << *spawns_[0].note;
  const std::string text = TempDir::read(a);
  EXPECT_EQ(frontmatter_field(text, "taken_by_run"), "tf-dreamer-weekly-vx-2000") << text;
  EXPECT_EQ(frontmatter_field(text, "taken_on"), base::machine_name());
  EXPECT_TRUE(frontmatter_field(text, "picked_up_at"));
  EXPECT_EQ(frontmatter_field(text, "picked_up_by"), std::nullopt) << "nothing was typed into it";
  EXPECT_EQ(events_.back(), (std::pair<std::string, std::string>{"dreamer-trigger-started",
                                                                 R"({"cadence":"weekly","reason":"answer-revive"})"}));

  // A second answer for the same cadence within the window waits.
  answered("q-b");
  watcher.pass();
  watcher.join_revives();
  EXPECT_EQ(spawns_.size(), 1u);
  EXPECT_TRUE(typed_.empty());
}

TEST_F(Watcher, ARoundThatDoesNotStartLeavesItsAnswerUntaken) {
  spawn_works_ = false;
  const fs::path card = answered("q-a");
  QuestionsWatcher watcher(options());
  watcher.pass();
  watcher.join_revives();
  for (int i = 0; i < 3; ++i) watcher.pass();
  watcher.join_revives();
  EXPECT_EQ(spawns_.size(), 1u) << "tried again only after the window";
  const std::string text = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(text, "picked_up_at"), std::nullopt) << text;
  EXPECT_EQ(frontmatter_field(text, "taken_by_run"), std::nullopt);

  // A restarted daemon finds it again.
  spawn_works_ = true;
  QuestionsWatcher restarted(options());
  restarted.pass();
  restarted.join_revives();
  EXPECT_EQ(spawns_.size(), 2u);
  EXPECT_EQ(frontmatter_field(TempDir::read(card), "taken_by_run"), "tf-dreamer-weekly-vx-2000");
}

TEST_F(Watcher, AnAnswerTakenByARunThatDiedGoesToANewRun) {
  const fs::path card = answered("q-a",
                                 "picked_up_at: \"2026-05-01T09:00:00Z\"\ntaken_by_run: \"tf-dreamer-weekly-vx-1\"\n"
                                 "taken_on: \"" +
                                     base::machine_name() + "\"\n");
  auto o = options();
  o.sweeper_done = [] { return true; };
  QuestionsWatcher watcher(o);
  watcher.pass();
  watcher.join_revives();
  ASSERT_EQ(spawns_.size(), 1u);
  ASSERT_TRUE(spawns_[0].note);
  EXPECT_NE(spawns_[0].note->find("they answered: \"Savings\""), std::string::npos);
  const std::string text = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(text, "recovery_attempts"), "1");
  EXPECT_EQ(frontmatter_field(text, "taken_by_run"), "tf-dreamer-weekly-vx-2000");
  EXPECT_EQ(frontmatter_field(text, "picked_up_at"), "2026-05-01T09:00:00Z") << "the first pick-up stays";
}

// The snapshot follows the folders' change events: a pass after nothing
// moved looks up no file among a thousand cards, and each kind of change is
// still announced by the next pass, exactly as a whole reading finds it.
TEST_F(Watcher, IdlePassesLookUpNoCardAndTheNextPassAnnouncesEachChange) {
  const fs::path questions = tmp_ / "vault" / "Registry" / "me" / "questions";
  for (int i = 0; i < 1000; ++i)
    tmp_.write(fmt::format("vault/Registry/me/questions/q-{:04}.md", i),
               fmt::format("---\nentity_type: question\nslug: q-{:04}\nstatus: open\n---\n", i));
  const fs::path run = tmp_.write("vault/Notes/bookkeeping/2026-01/run.md", "---\nperiod: 2026-01\n---\n");
  index::RegistryIndexHandle handle;
  QuestionsWatcher watcher(indexed_options(handle));
  ASSERT_TRUE(handle);
  const auto announced = [&] {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  };
  const auto changed = [](std::vector<std::string> added, std::vector<std::string> gone) {
    json::Value payload = json::Value::object();
    json::Value a = json::Value::array(), r = json::Value::array();
    for (const std::string& p : added) a.push_back(p);
    for (const std::string& p : gone) r.push_back(p);
    payload["added_or_modified"] = std::move(a);
    payload["removed"] = std::move(r);
    return std::vector<std::pair<std::string, std::string>>{{"questions-changed", json::to_text(payload)}};
  };
  const auto card = [&](int i) { return (questions / fmt::format("q-{:04}.md", i)).string(); };
  // Each step: the pass after it announces exactly this, and the pass after
  // that looks nothing up and announces nothing.
  const auto pass_announces = [&](const std::vector<std::pair<std::string, std::string>>& expected) {
    // A card changed within the file clock's current tick is looked up again
    // at the next pass: the pass waits for the clock to move past it.
    wait_past_changes(tmp_.path());
    watcher.pass();
    EXPECT_EQ(announced(), expected);
    const std::uint64_t before = watcher.lookups();
    watcher.pass();
    EXPECT_EQ(watcher.lookups(), before) << "an idle pass looked files up";
    EXPECT_TRUE(announced().empty());
  };

  wait_past_changes(tmp_.path());
  watcher.pass();
  auto first = announced();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], (std::pair<std::string, std::string>{"period-close-progress", "{}"}));
  EXPECT_EQ(watcher.lookups(), 1001u);
  // A machine whose inotify instances are used up (by the other tests
  // running at once) has the watcher read whole: what is counted here is
  // then not what it does.
  if (!watcher.watches_every_folder()) GTEST_SKIP() << "no inotify watch to be had here: the watcher reads whole";
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t before = watcher.lookups();
    watcher.pass();
    EXPECT_EQ(watcher.lookups(), before);
  }
  EXPECT_TRUE(announced().empty());

  {
    std::ofstream in_place(card(7), std::ios::trunc);
    in_place << "---\nentity_type: question\nslug: q-0007\nstatus: skipped\n---\n";
  }
  fs::last_write_time(card(7), fs::file_time_type::clock::now() + std::chrono::seconds(5));
  const std::uint64_t before_one = watcher.lookups();
  pass_announces(changed({card(7)}, {}));
  EXPECT_LE(watcher.lookups() - before_one, 2u) << "one card rewritten looks up that card, not every card";

  const fs::path outside = tmp_.write("vault/elsewhere.md", "---\nentity_type: question\nslug: q-new\n---\n");
  fs::rename(outside, questions / "q-new.md");
  pass_announces(changed({(questions / "q-new.md").string()}, {}));

  fs::rename(card(3), tmp_ / "vault" / "moved-out.md");
  fs::remove(card(4));
  pass_announces(changed({}, {card(3), card(4)}));

  fs::last_write_time(run, fs::file_time_type::clock::now() + std::chrono::seconds(9));
  pass_announces({{"period-close-progress", "{}"}});

  std::vector<std::string> all;
  for (int i = 0; i < 1000; ++i)
    if (i != 3 && i != 4) all.push_back(card(i));
  all.push_back((questions / "q-new.md").string());
  std::sort(all.begin(), all.end());
  fs::remove_all(questions);
  pass_announces(changed({}, all));

  tmp_.write("vault/Registry/me/questions/q-0001.md", "---\nentity_type: question\nslug: q-0001\n---\n");
  pass_announces(changed({card(1)}, {}));
  tmp_.write("vault/Registry/you/questions/q-0002.md", "---\nentity_type: question\nslug: q-0002\n---\n");
  pass_announces(changed({(tmp_ / "vault" / "Registry" / "you" / "questions" / "q-0002.md").string()}, {}));
}

// A folder that cannot be watched (here a questions folder that is a link)
// is read whole at every pass, so its changes are still announced.
TEST_F(Watcher, AFolderThatCannotBeWatchedIsReadWholeAtEveryPass) {
  const fs::path elsewhere = tmp_ / "elsewhere";
  tmp_.write("elsewhere/q-a.md", "---\nentity_type: question\nslug: q-a\n---\n");
  fs::create_directories(tmp_ / "vault" / "Registry" / "me");
  fs::create_directory_symlink(elsewhere, tmp_ / "vault" / "Registry" / "me" / "questions");
  index::RegistryIndexHandle handle;
  QuestionsWatcher watcher(indexed_options(handle));
  ASSERT_TRUE(handle);
  watcher.pass();
  const std::uint64_t first = watcher.lookups();
  watcher.pass();
  EXPECT_GT(watcher.lookups(), first);
  {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  fs::last_write_time(elsewhere / "q-a.md", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  watcher.pass();
  std::lock_guard lock(mutex_);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_NE(events_[0].second.find("q-a.md\"],\"removed\":[]"), std::string::npos) << events_[0].second;
}

// Changes that leave a card's size and modification time as they were reach
// the index all the same: its stamp is the whole one (identity, size, both
// times), and a card with another name elsewhere is looked at every pass.
TEST_F(Watcher, ChangesThatKeepTheTimeAndSizeReachTheIndex) {
  const fs::path questions = tmp_ / "vault" / "Registry" / "me" / "questions";
  const auto text = [](std::string_view slug, std::string_view status) {
    return fmt::format("---\nentity_type: question\nslug: {}\nquestion: Which?\nstatus: {}\n---\n", slug, status);
  };
  const std::int64_t then = 1'700'000'000;
  const auto set_time = [](const fs::path& p, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  for (std::string_view slug : {"touched", "renamed", "set-back", "linked"}) {
    tmp_.write("vault/Registry/me/questions/" + std::string(slug) + ".md", text(slug, "open"));
    set_time(questions / (std::string(slug) + ".md"), then);
  }
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_hard_link(questions / "linked.md", tmp_ / "elsewhere" / "linked.md");
  index::RegistryIndexHandle handle;
  QuestionsWatcher watcher(indexed_options(handle));
  ASSERT_TRUE(handle);
  const auto status_of = [&](std::string_view slug) { return indexed_status(handle, slug); };
  watcher.start();
  const auto reaches = [&](std::string_view slug, std::string_view status) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (status_of(slug) != status && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(status_of(slug), status) << slug;
  };
  for (std::string_view slug : {"touched", "renamed", "set-back", "linked"}) reaches(slug, "open");

  // Rewritten, and touched back to its old time.
  tmp_.write("vault/Registry/me/questions/touched.md", text("touched", "skip"));
  set_time(questions / "touched.md", then);
  // Another file of the same size and time renamed over it.
  tmp_.write("vault/renamed.tmp", text("renamed", "done"));
  set_time(tmp_ / "vault" / "renamed.tmp", then);
  fs::rename(tmp_ / "vault" / "renamed.tmp", questions / "renamed.md");
  // Set done, with its time set back before the old one.
  tmp_.write("vault/Registry/me/questions/set-back.md", text("set-back", "done"));
  set_time(questions / "set-back.md", then - 3600);
  // Changed through its other name, in a folder no one watches.
  std::ofstream(tmp_ / "elsewhere" / "linked.md", std::ios::binary | std::ios::trunc) << text("linked", "done");
  set_time(tmp_ / "elsewhere" / "linked.md", then);

  reaches("touched", "skip");
  reaches("renamed", "done");
  reaches("set-back", "done");
  reaches("linked", "done");
  watcher.stop();
}

// A card given a second name from outside the watched folders after the
// watcher's first look sends no event; a change through that name still
// reaches the index.
TEST_F(Watcher, ACardLinkedFromElsewhereAfterTheFirstLookReachesTheIndex) {
  const fs::path questions = tmp_ / "vault" / "Registry" / "me" / "questions";
  const auto text = [](std::string_view status) {
    return fmt::format("---\nentity_type: question\nslug: late\nquestion: Which?\nstatus: {}\n---\n", status);
  };
  tmp_.write("vault/Registry/me/questions/late.md", text("open"));
  index::RegistryIndexHandle handle;
  QuestionsWatcher watcher(indexed_options(handle));
  ASSERT_TRUE(handle);
  watcher.start();
  const auto reaches = [&](std::string_view status) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (indexed_status(handle, "late") != status && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(indexed_status(handle, "late"), status);
  };
  reaches("open");
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_hard_link(questions / "late.md", tmp_ / "elsewhere" / "late.md");
  std::ofstream(tmp_ / "elsewhere" / "late.md", std::ios::binary | std::ios::trunc) << text("done");
  reaches("done");
  watcher.stop();
}

// Events lost (more than the kernel queues) are answered by a whole
// listing: a card rewritten meanwhile, its size and time kept, reaches the
// index at the next pass.
TEST_F(Watcher, ACardChangedWhileEventsWereLostReachesTheIndex) {
  const fs::path questions = tmp_ / "vault" / "Registry" / "me" / "questions";
  const auto text = [](std::string_view slug, std::string_view status) {
    return fmt::format("---\nentity_type: question\nslug: {}\nstatus: {}\n---\n", slug, status);
  };
  const timespec then[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  for (std::string_view slug : {"kept", "busy-1", "busy-2"})
    tmp_.write("vault/Registry/me/questions/" + std::string(slug) + ".md", text(slug, "open"));
  ASSERT_EQ(::utimensat(AT_FDCWD, (questions / "kept.md").c_str(), then, 0), 0);
  index::RegistryIndexHandle handle;
  QuestionsWatcher watcher(indexed_options(handle));
  ASSERT_TRUE(handle);
  wait_past_changes(tmp_.path());
  watcher.pass();
  ASSERT_EQ(indexed_status(handle, "kept"), "open");
  if (!watcher.watches_every_folder()) GTEST_SKIP() << "no inotify watch to be had here: the watcher reads whole";
  long limit = 16384;
  if (std::ifstream in("/proc/sys/fs/inotify/max_queued_events"); in) in >> limit;
  if (limit > 200'000) GTEST_SKIP() << "the kernel queues too many events to overflow here";

  // Two cards touched in turn (the same event twice running is queued
  // once) until the queue is full; the rewrite after it is dropped.
  for (long i = 0; i <= limit + 10; ++i)
    ASSERT_EQ(::utimensat(AT_FDCWD, (questions / (i % 2 ? "busy-1.md" : "busy-2.md")).c_str(), nullptr, 0), 0);
  std::ofstream(questions / "kept.md", std::ios::binary | std::ios::trunc) << text("kept", "skip");
  ASSERT_EQ(::utimensat(AT_FDCWD, (questions / "kept.md").c_str(), then, 0), 0);
  wait_past_changes(tmp_.path());
  watcher.pass();
  EXPECT_EQ(indexed_status(handle, "kept"), "skip");
}

// While the person has another branch checked out than the one vault sync
// keeps to, a card that the checkout shows as before it was answered is
// left as it is (a write would stop their way back to the branch); once
// they are back, the answer is written back into it.
TEST_F(Watcher, NothingIsWrittenBackIntoACheckoutAwayFromTheSyncedBranch) {
  const fs::path vault = tmp_ / "vault";
  const fs::path card = answered("q-away");
  const std::string settled = TempDir::read(card);
  ASSERT_NE(settled.find("status: answered"), std::string::npos);
  const auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", vault.string()});
    // The person's own git settings (signing, hooks) play no part.
    auto ran = platform::run_captured({.program = "git",
                                       .args = std::move(args),
                                       .env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}}});
    ASSERT_TRUE(ran && ran->status.success());
  };
  git({"init", "-q", "-b", "main"});
  git({"-c", "user.name=Ada", "-c", "user.email=ada@example.invalid", "commit", "-q", "--allow-empty", "-m", "start"});
  ASSERT_TRUE(
      services::update_daemon_record(vault, [](services::DaemonRecord& record) { record.vault_sync_branch = "main"; }));
  QuestionsWatcher watcher(options());
  watcher.pass();
  // The round that pass started stamps the card as taken; that write is
  // done before the person checks out anything else, or it could land on
  // (and replace) their edit of the card.
  watcher.join_revives();
  ASSERT_EQ(frontmatter_field(TempDir::read(card), "taken_by_run"), "tf-dreamer-weekly-vx-2000");

  git({"symbolic-ref", "HEAD", "refs/heads/side"});
  std::ofstream(card, std::ios::trunc)
      << "---\nentity_type: question\nslug: q-away\nquestion: \"Which account?\"\n"
         "status: open\nasked_by: dreamer:weekly\nurgency: medium\n---\n\n# Question\n";
  wait_past_changes(tmp_.path());
  watcher.pass();
  watcher.pass();
  EXPECT_EQ(frontmatter_field(TempDir::read(card), "status"), "open") << "written into the checkout while away";

  git({"symbolic-ref", "HEAD", "refs/heads/main"});
  watcher.pass();
  EXPECT_EQ(frontmatter_field(TempDir::read(card), "status"), "answered");
  EXPECT_EQ(frontmatter_field(TempDir::read(card), "answer"), "Savings");
}

// A pass's rows go in together; a card that cannot be indexed is named in a
// warning and left out, and the rest of the pass is kept.
TEST_F(Watcher, ACardThatCannotBeIndexedIsLeftOutAndTheRestOfThePassKept) {
  for (int i = 0; i < 300; ++i)
    tmp_.write(fmt::format("vault/Registry/me/questions/q-{:03}.md", i),
               fmt::format("---\nentity_type: question\nslug: q-{:03}\nstatus: open\n---\n", i));
  tmp_.write("vault/Registry/me/questions/broken.md", "---\nentity_type: person\nslug: [broken\n---\n");
  index::RegistryIndexHandle handle;
  QuestionsWatcher watcher(indexed_options(handle));
  ASSERT_TRUE(handle);
  watcher.pass();
  auto db = handle->lock();
  auto rows = db->query_int("SELECT COUNT(*) FROM entities WHERE entity_type = 'question'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, 300);
  std::lock_guard lock(mutex_);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_NE(events_[0].second.find("broken.md"), std::string::npos);
}

// A card cut to nothing (a crashed editor, a write cut short), or left with
// no front matter or no slug, is open nowhere: its row goes at the pass
// that sees it, and at the first pass after a restart, when the card was cut
// while the daemon was away.
TEST_F(Watcher, ACardThatNoLongerReadsAsOneLosesItsRowAtOnceAndAfterARestart) {
  const auto card = [&](std::string_view slug) {
    return tmp_.write("vault/Registry/me/questions/" + std::string(slug) + ".md",
                      "---\nentity_type: question\nslug: " + std::string(slug) + "\nstatus: open\n---\n");
  };
  const fs::path cut = card("cut"), plain = card("plain"), no_slug = card("no-slug"), away = card("away");
  index::RegistryIndexHandle handle;
  {
    QuestionsWatcher watcher(indexed_options(handle));
    ASSERT_TRUE(handle);
    watcher.pass();
    for (std::string_view slug : {"cut", "plain", "no-slug", "away"}) EXPECT_EQ(indexed_status(handle, slug), "open");
    std::ofstream(cut, std::ios::trunc).flush();
    tmp_.write("vault/Registry/me/questions/plain.md", "Just a note now.\n");
    tmp_.write("vault/Registry/me/questions/no-slug.md", "---\nentity_type: question\nstatus: open\n---\n");
    wait_past_changes(tmp_.path());
    watcher.pass();
    for (std::string_view slug : {"cut", "plain", "no-slug"}) EXPECT_EQ(indexed_status(handle, slug), "no row");
    EXPECT_EQ(indexed_status(handle, "away"), "open");
  }
  std::ofstream(away, std::ios::trunc).flush();
  QuestionsWatcher restarted(indexed_options(handle));
  restarted.pass();
  EXPECT_EQ(indexed_status(handle, "away"), "no row");
  // Written whole again, it is listed again.
  card("cut");
  wait_past_changes(tmp_.path());
  restarted.pass();
  EXPECT_EQ(indexed_status(handle, "cut"), "open");
}

// A watcher started again on cards the index already holds writes no row,
// so whatever keeps an answer by the index's stamp keeps it; a card changed
// while no watcher ran is written, and it alone.
TEST_F(Watcher, ARestartOnUnchangedCardsWritesNoRowAndFindsACardChangedWhileAway) {
  const auto card = [&](std::string_view slug, std::string_view extra) {
    return tmp_.write("vault/Registry/me/questions/" + std::string(slug) + ".md",
                      fmt::format("---\nentity_type: question\nslug: {}\nquestion: Which one?\n{}---\n", slug, extra));
  };
  card("plain", "");
  card("dated", "status: open\nasked_at: 2026-05-01\nconfidence: low\n");
  // YAML cannot read it (a quote left open): its row comes from its lines.
  card("broken", "status: open\nnote: \"left open\n");
  const fs::path changed = card("changed", "status: open\n");
  index::RegistryIndexHandle handle;
  const auto tag = [&] {
    auto db = handle->lock();
    return handle->content_tag(*db);
  };
  const auto writes = [&] {
    auto db = handle->lock();
    return db->total_changes();
  };
  const auto restarted_pass = [&] {
    WatcherOptions o = options();
    o.index = std::make_shared<IndexSlot>(handle);
    QuestionsWatcher watcher(o);
    watcher.pass();
  };
  {
    QuestionsWatcher first(indexed_options(handle));
    ASSERT_TRUE(handle);
    first.pass();
  }
  for (std::string_view slug : {"plain", "dated", "broken", "changed"}) EXPECT_EQ(indexed_status(handle, slug), "open");
  const std::string before = tag();
  restarted_pass();
  EXPECT_EQ(tag(), before) << "a restart on unchanged cards wrote the index";

  // Answered while away, its time set back to what it was: the row still
  // differs, so it is written.
  const auto then = fs::last_write_time(changed);
  card("changed", "status: answered\n");
  fs::last_write_time(changed, then);
  const std::int64_t written = writes();
  restarted_pass();
  EXPECT_EQ(indexed_status(handle, "changed"), "answered");
  EXPECT_EQ(writes(), written + 1);
}

// A restart's first pass reads again only the cards that moved while no
// watcher ran (an answer no round took yet is read at every start); a kept
// list that cannot be trusted, or a card the index has no row for, is read.
TEST_F(Watcher, ARestartReadsOnlyTheCardsThatMovedWhileNoWatcherRan) {
  const fs::path vault = tmp_ / "vault", questions = vault / "Registry" / "me" / "questions";
  const auto card = [&](std::string_view name, std::string_view status) {
    return tmp_.write(
        "vault/Registry/me/questions/" + std::string(name),
        fmt::format("---\nentity_type: question\nslug: {}\nstatus: {}\n---\n", fs::path(name).stem().string(), status));
  };
  const auto kept_file = [&] { return *services::daemon_state_dir(vault) / "questions-settled-cards"; };
  const auto rewrite_kept = [&](auto change) {
    std::ifstream in(kept_file());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    change(bytes);
    std::ofstream(kept_file(), std::ios::trunc) << bytes;
  };
  struct Case {
    std::string_view name;
    std::function<void(const index::RegistryIndexHandle&)> while_down;
    std::uint64_t reads;
    std::string_view slug, status;  // the row the restart leaves for a card, if one is asked
  };
  const std::vector<Case> cases = {
      {"nothing moved", [](const auto&) {}, 1, "a", "open"},
      {"rewritten", [&](const auto&) { card("a.md", "dismissed"); }, 2, "a", "dismissed"},
      {"renamed back over", [&](const auto&) { fs::rename(questions / "a.bak", questions / "a.md"); }, 2, "a", "open"},
      {"deleted", [&](const auto&) { fs::remove(questions / "b.md"); }, 1, "", ""},
      {"new", [&](const auto&) { card("d.md", "open"); }, 2, "d", "open"},
      {"its row gone",
       [](const index::RegistryIndexHandle& handle) {
         auto db = handle->lock();
         ASSERT_TRUE(db->execute("DELETE FROM entities WHERE slug = 'a'"));
       },
       2, "a", "open"},
      {"kept list cut short", [&](const auto&) { rewrite_kept([](std::string& b) { b.resize(b.size() - 3); }); }, 5, "",
       ""},
      {"another vault's list",
       [&](const auto&) {
         rewrite_kept([](std::string& b) {
           const std::size_t v = b.find("\nV\t") + 3;
           b.insert(v, "another");
         });
       },
       5, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(vault);
    fs::remove(tmp_ / "index.sqlite");
    for (std::string_view name : {"a.md", "a.bak", "b.md", "c.md"}) card(name, "open");
    card("answered.md", "answered");
    card("taken.md", "answered\npicked_up_at: 2026-05-01T09:00:05Z");
    wait_past_changes(tmp_.path());
    index::RegistryIndexHandle handle;
    {
      QuestionsWatcher first(indexed_options(handle));
      ASSERT_TRUE(handle);
      first.pass();
      EXPECT_EQ(first.cards_read(), 5U);
    }
    ASSERT_TRUE(fs::exists(kept_file()));
    c.while_down(handle);
    wait_past_changes(tmp_.path());
    WatcherOptions o = options();
    o.index = std::make_shared<IndexSlot>(handle);
    QuestionsWatcher restarted(o);
    restarted.pass();
    EXPECT_EQ(restarted.cards_read(), c.reads);
    if (!c.slug.empty()) {
      EXPECT_EQ(indexed_status(handle, c.slug), c.status);
    }
    // What the restart read is kept in turn: the next one reads only the
    // answer no round took.
    restarted.stop();
    QuestionsWatcher again(o);
    again.pass();
    EXPECT_EQ(again.cards_read(), 1U);
  }
}

}  // namespace
}  // namespace qm::workers::questions
