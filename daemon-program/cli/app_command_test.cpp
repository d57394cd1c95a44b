// The `app` command: where the first run stands, read from the vault's
// setup card, and `app status` / `app start` run as a person runs them, with
// the stand-in desktop program beside a link of the daemon program.
#include "daemon-program/cli/app_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "core-lib/services/testing/persons_receipt.h"
#include "decisions/card_frontmatter.h"

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/known_process.h"
#include "platform/testing/private_home.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace qm::cli {
namespace {
namespace fs = std::filesystem;
using models::FirstRunState;
namespace fr = models::first_run;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FirstRunState, TheFirstReadableSetupCardDecides) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  // No Registry folder: the default, by the onboarding flag.
  EXPECT_TRUE(std::holds_alternative<fr::NotStarted>(read_first_run_state(vault, false)));
  EXPECT_TRUE(std::holds_alternative<fr::Done>(read_first_run_state(vault, true)));

  const fs::path card = vault / "Registry" / "me" / "questions" / "setup-business.md";
  struct Case {
    std::string text;
    bool onboarding;
    std::string state;  // "waiting", "answered", "done"
  };
  const std::vector<Case> cases = {
      {"---\nstatus: Open\n---\n", false, "answered"},   {"---\nstatus: dismissed\n---\n", false, "waiting"},
      {"---\nstatus: answered\n---\n", true, "waiting"}, {"no front matter at all\n", false, "answered"},
      {"---\nstatus: open\n---\n", true, "waiting"},
  };
  for (const Case& c : cases) {
    write(card, c.text);
    const FirstRunState state = read_first_run_state(vault, c.onboarding);
    const std::string got = std::holds_alternative<fr::Waiting>(state)    ? "waiting"
                            : std::holds_alternative<fr::Answered>(state) ? "answered"
                            : std::holds_alternative<fr::Done>(state)     ? "done"
                                                                          : "not_started";
    EXPECT_EQ(got, c.state) << c.text;
    if (auto* answered = std::get_if<fr::Answered>(&state)) {
      EXPECT_EQ(answered->card, card.string());
    }
  }

  // An open card: its question (empty when missing), a note only when not
  // empty, and the prompt between the first two "## Question" headings.
  write(card, "---\nstatus: open\nnote: \"\"\n---\n## Question\n\n  What first?\n\n## Question\nlater\n");
  auto waiting = std::get<fr::Waiting>(read_first_run_state(vault, false));
  EXPECT_EQ(waiting.question, "");
  EXPECT_EQ(waiting.note, std::nullopt);
  EXPECT_EQ(waiting.prompt, "What first?");
  EXPECT_EQ(waiting.card, card.string());
  write(card, "---\nstatus: open\nquestion: \"Help with what?\"\nnote: Tick some\n---\nno heading\n");
  waiting = std::get<fr::Waiting>(read_first_run_state(vault, false));
  EXPECT_EQ(waiting.question, "Help with what?");
  EXPECT_EQ(waiting.note, "Tick some");
  EXPECT_EQ(waiting.prompt, std::nullopt);

  // An answer counts only with the person's receipt of this very card and
  // answer (a round can write the card, and a vault travels without its
  // receipts): without one it stands, shown for the person to confirm.
  const std::string answered =
      "---\nslug: setup-business\nkind: setup\nstatus: answered\nasked_at: 2027-01-02T10:00:00Z\n"
      "answered_at: 2027-01-02T10:05:00Z\nanswered_by: user\n";
  const std::string forged[] = {
      answered + "---\n\n## Answer\n\nAGENT words\n",
      answered + "answered_via: terminal\nanswer: \"AGENT words\"\n---\n",
  };
  const auto to_confirm = [&] {
    const FirstRunState state = read_first_run_state(vault, false);
    const auto* got = std::get_if<fr::Answered>(&state);
    return got && got->needs_confirming == true;
  };
  for (const std::string& text : forged) {
    write(card, text);
    EXPECT_TRUE(to_confirm()) << text;
  }
  // The terminal's answer with its receipt.
  qm::testing::give_persons_receipt(vault, card);
  EXPECT_EQ(codec::to_json_text(read_first_run_state(vault, false)),
            R"({"state":"answered","card":")" + card.string() + R"("})");
  // Of another time of asking: to confirm again.
  write(card, std::string(forged[1]).replace(forged[1].find("10:00:00Z"), 9, "10:01:00Z"));
  EXPECT_TRUE(to_confirm());
  // Written by another writer the card names: the question waits, and its
  // prompt ends before the card's answer section.
  write(card,
        "---\nslug: setup-business\nstatus: answered\nasked_at: 2027-01-02T10:00:00Z\nanswered_by: agent\n---\n"
        "## Question\n\nWhere do your deals live?\n\n## Answer\n\nA second answer\n");
  EXPECT_EQ(std::get<fr::Waiting>(read_first_run_state(vault, false)).prompt, "Where do your deals live?");
  // An empty card holds no answer: passed over, as an unreadable one.
  write(card, "");
  EXPECT_TRUE(std::holds_alternative<fr::NotStarted>(read_first_run_state(vault, false)));
  // A vault past its first run keeps the answer an older build left.
  write(card, forged[0]);
  write(base::first_run_done_marker(vault), "finished at unix 1\n");
  EXPECT_TRUE(std::holds_alternative<fr::Answered>(read_first_run_state(vault, false)));
  fs::remove(base::first_run_done_marker(vault));

  // A card that is not UTF-8 is passed over for the next identity's.
  write(card, "---\nstatus: open\nquestion: \"\xff\"\n---\n");
  // Set aside by the person (their receipt of the skip): done.
  const fs::path yours = vault / "Registry" / "you" / "questions" / "setup-business.md";
  write(yours, "---\nslug: setup-business\nstatus: dismissed\nasked_at: 2026-01-02T10:00:00Z\n---\n");
  EXPECT_TRUE(std::holds_alternative<fr::Waiting>(read_first_run_state(vault, false)));
  qm::testing::give_persons_setup_skip_receipt(vault, yours);
  EXPECT_TRUE(std::holds_alternative<fr::Done>(read_first_run_state(vault, false)));
}

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// A fresh home and vault, and a folder holding a link of the daemon program
// (and, when a test puts it there, the stand-in desktop program).
class AppCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "vault" / ".tallyfern");
    fs::create_directories(tmp_ / "bin");
    link_or_copy(qm::build_paths::daemon_program(), daemon_);
  }
  void TearDown() override {
    // The daemons the stand-in named and those still running from the
    // link, each only while it runs from the link: one that ended long ago
    // may have left its id to another program.
    std::vector<pid_t> pids = daemon_pids();
    for (pid_t pid : own_daemons()) pids.push_back(pid);
    const fs::path link = fs::weakly_canonical(daemon_);
    for (pid_t pid : pids)
      (void)qm::testing::signal_if_still(pid, SIGKILL, [&](const platform::ProcessFacts& p) { return p.exe == link; });
  }

  // The daemons `app start` started from the link of the daemon program.
  std::vector<pid_t> own_daemons() const {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code link_ec;
      if (fs::read_symlink(it->path() / "exe", link_ec) == daemon_) pids.push_back(std::stoi(name));
    }
    return pids;
  }

  static void link_or_copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to);
  }
  void install_desktop() { link_or_copy(qm::build_paths::standin_desktop(), tmp_ / "bin" / "fennick_windows"); }

  // Standard output goes to `out_to` when given (the output is then not read);
  // `stop_after`: SIGTERM that long after the start.
  Ran run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
          const std::optional<fs::path>& out_to = std::nullopt,
          std::optional<std::chrono::milliseconds> stop_after = std::nullopt) {
    std::vector<std::string> env = {"HOME=" + (tmp_ / "home").string(),
                                    "XDG_DATA_HOME=" + (tmp_ / "data").string(),
                                    "XDG_CONFIG_HOME=" + (tmp_ / "config").string(),
                                    "QM_CONFIG_DIR=" + (tmp_ / "vault" / ".tallyfern").string(),
                                    "PATH=/usr/bin:/bin",
                                    "USER=ada",
                                    "QM_STANDIN_DESKTOP_LOG=" + log_.string(),
                                    qm::testing::daemon_port_entry()};
    // A variable given again takes the place of the fixture's.
    for (const std::string& more : extra_env) {
      const std::string key = more.substr(0, more.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
      env.push_back(more);
    }
    std::vector<std::string> argv_s{daemon_.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path out = out_to.value_or(tmp_ / "stdout"), err = tmp_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Ran r;
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      if (stop_after) {
        std::this_thread::sleep_for(*stop_after);
        ::kill(pid, SIGTERM);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!out_to) r.out = qm::testing::TempDir::read(out);
    r.err = qm::testing::TempDir::read(err);
    return r;
  }

  // The daemons the stand-in started, from its log.
  std::vector<pid_t> daemon_pids() const {
    std::vector<pid_t> pids;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("daemon=")) pids.push_back(static_cast<pid_t>(std::stol(line.substr(7))));
    return pids;
  }
  std::string log() const { return qm::testing::TempDir::read(log_); }

  static json::Value report(const Ran& ran) {
    auto parsed = json::parse(ran.out);
    EXPECT_TRUE(parsed) << ran.out;
    return parsed ? *parsed : json::Value();
  }

  qm::testing::TempDir tmp_;
  fs::path daemon_ = tmp_ / "bin" / "quillmoor_daemon";
  fs::path log_ = tmp_ / "desktop.log";
};

// Another account's vault (its settings folder theirs, 0700, the rest
// shared by group): told as theirs at once, with exit status 1; nothing of
// theirs is read as this person's, asked or written.
TEST_F(AppCommand, AnotherAccountsVaultIsToldAsTheirsAndNothingIsWritten) {
  const fs::path vault = tmp_ / "vault";
  fs::create_directories(vault / "Notes");
  const fs::path card = vault / "Registry" / "ada" / "questions" / "setup-business.md";
  fs::create_directories(card.parent_path());
  std::ofstream(card) << "---\nslug: setup-business\nkind: setup\nstatus: answered\nasked_at: 2027-01-02T10:00:00Z\n"
                         "answered_by: user\n---\n\n## Question\n\nWhere?\n\n## Answer\n\nTheir words\n";
  std::ofstream(vault / ".tallyfern" / "config.json") << "{}";
  if (::chown((vault / ".tallyfern").c_str(), 65534, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "only root gives a folder to another account";
  fs::permissions(vault / ".tallyfern", fs::perms::owner_all);
  const auto tree = [&] {
    std::string out;
    for (const auto& entry : fs::recursive_directory_iterator(vault))
      out += entry.path().string() + " " +
             std::to_string(entry.is_regular_file() ? fs::last_write_time(entry).time_since_epoch().count() : 0) + "\n";
    return out;
  };
  const std::string before = tree();
  const Ran status = run({"app", "status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.err.find("This vault belongs to another account on this computer"), std::string::npos) << status.err;
  const json::Value r = report(status);
  EXPECT_EQ(r.find("vault_state")->as_string(), "other_account");
  EXPECT_EQ(r.find("first_run")->find("state")->as_string(), "not_started");
  const Ran answer = run({"app", "first-answer", "Mine"});
  EXPECT_EQ(answer.status, 1);
  EXPECT_NE(answer.err.find("This vault belongs to another account on this computer"), std::string::npos) << answer.err;
  EXPECT_EQ(tree(), before);
  (void)::chown((vault / ".tallyfern").c_str(), ::geteuid(), static_cast<gid_t>(-1));
}

// The vault the daemon's bootstrap set up (`scripts/run` with no window):
// its settings are the daemon's own file, none in the vault. With its
// folders it is ready, so a disk with less room than a first run needs,
// but more than its daemon does, leaves it ready too.
TEST_F(AppCommand, StatusOfTheVaultTheDaemonSetUpSaysReady) {
  const fs::path vault = tmp_ / "home" / "Tallyfern";
  fs::create_directories(vault / "Registry" / "ada-personal" / "questions");
  fs::create_directories(vault / "Notes");
  write(tmp_ / "config" / "Tallyfern" / "config.json",
        R"({"onboarding_complete": true, "onboarding_step": 0, "selected_assets": [],
            "photos_permission_granted": false, "full_disk_access_granted": false,
            "active_identity_id": "ada-personal", "quillmoor_path": ")" +
            vault.string() + R"("})");
  const Ran status = run({"app", "status"}, {"QM_CONFIG_DIR="});
  EXPECT_EQ(status.status, 0) << status.err;
  const json::Value r = report(status);
  EXPECT_EQ(r.find("vault")->as_string(), vault.string());
  EXPECT_EQ(r.find("vault_state")->as_string(), "ready") << status.out;
}

// A folder of the person's where the vault would be is there, and is no
// vault: the report says both, and nothing is written in it.
TEST_F(AppCommand, StatusOverAFolderOfThePersonsSaysItIsThereAndNotOurs) {
  fs::remove_all(tmp_ / "vault" / ".tallyfern");
  std::ofstream(tmp_ / "vault" / "diary.txt") << "notes\n";
  const Ran status = run({"app", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  const json::Value r = report(status);
  EXPECT_TRUE(r.find("vault_exists")->as_bool());
  EXPECT_EQ(r.find("vault_state")->as_string(), "not_ours");
  EXPECT_FALSE(r.find("running")->as_bool());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp_ / "vault")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"diary.txt"});
}

TEST_F(AppCommand, WithoutTheDesktopProgramStatusReportsAndStartFails) {
  const Ran status = run({"app", "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  const json::Value r = report(status);
  ASSERT_TRUE(r.find("app_path"));
  EXPECT_EQ(r.find("app")->as_string(), "Tallyfern");
  EXPECT_TRUE(r.find("app_path")->is_null());
  EXPECT_FALSE(r.find("running")->as_bool());
  EXPECT_TRUE(r.find("port")->is_null());
  EXPECT_EQ(r.find("vault")->as_string(), (tmp_ / "vault").string());
  EXPECT_TRUE(r.find("vault_exists")->as_bool());
  EXPECT_EQ(r.find("first_run")->find("state")->as_string(), "not_started");
  EXPECT_EQ(r.find("consent")->as_string(), "pending");
  // A report that could not be written is no report: the caller would read
  // nothing as the app's state.
  const Ran unwritten = run({"app", "status"}, {}, fs::path("/dev/full"));
  EXPECT_EQ(unwritten.status, 1);
  EXPECT_NE(unwritten.err.find("Failed to write to standard output"), std::string::npos) << unwritten.err;
  // Keys in the report's order, two-space indentation.
  EXPECT_TRUE(status.out.starts_with("{\n  \"app\": \"Tallyfern\",\n  \"app_path\": null,\n  \"running\": false,\n"))
      << status.out;

  // Without the desktop application nothing is started: no daemon, and the
  // vault's folder stays as it was (only the first run in the window makes it).
  const Ran start = run({"app", "start"}, {"QM_APP_START_POLL_MS=200", "QM_PRODUCT_URL=https://example.test"});
  EXPECT_EQ(start.status, 1);
  EXPECT_EQ(start.err,
            "Error: Tallyfern is not installed where this command can find it. Install it from https://example.test "
            "and try again.\n");
  EXPECT_EQ(start.out, "");
  EXPECT_TRUE(own_daemons().empty());
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(tmp_ / "vault"))
    made.push_back(fs::relative(entry.path(), tmp_ / "vault").string());
  EXPECT_EQ(made, std::vector<std::string>{".tallyfern"});

  // No daemon runs: the first answer sends the person to `app start`.
  const Ran other = run({"app", "first-answer", "words"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "Error: Tallyfern's first question is not showing yet. Run `app start`, then answer when `app status` "
            "shows it.\n");
  // Inside a round's sandbox it never answers for the person.
  const Ran sandboxed = run({"app", "first-answer", "words"}, {"QM_SANDBOXED=1"});
  EXPECT_EQ(sandboxed.status, 1);
  EXPECT_EQ(sandboxed.err,
            "Error: `app first-answer` gives the person's own answer, so it does not run inside a round. Ask the "
            "person with a question card instead.\n");
}

TEST_F(AppCommand, StartRunsTheDesktopProgramAndWaitsForItsDaemon) {
  install_desktop();
  const Ran start = run({"app", "start"}, {"QM_STANDIN_DESKTOP_DELAY_MS=1500", "QM_APP_START_POLL_MS=200"});
  EXPECT_EQ(start.status, 0) << start.err;
  const json::Value r = report(start);
  ASSERT_TRUE(r.find("running"));
  EXPECT_TRUE(r.find("running")->as_bool());
  EXPECT_FALSE(r.find("port")->is_null());
  EXPECT_EQ(r.find("app_path")->as_string(), (tmp_ / "bin" / "fennick_windows").string());
  EXPECT_EQ(log().substr(0, 7), "args=0\n");
  ASSERT_EQ(daemon_pids().size(), 1u);

  // With the daemon running, the first answer does not send the person back
  // to `app start`, which would return at once.
  const Ran other = run({"app", "first-answer", "words"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "Error: Tallyfern's first question is not showing yet: the daemon is running and has not put it on the "
            "queue. Answer with `app first-answer @answer.md` when `app status` shows \"waiting\".\n");

  // A daemon of this vault answers: the report at once, nothing started, even
  // with the desktop program gone.
  fs::remove(tmp_ / "bin" / "fennick_windows");
  const Ran again = run({"app", "start"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(report(again).find("running")->as_bool());
  EXPECT_EQ(daemon_pids().size(), 1u);
  EXPECT_EQ(log().find("args=", 1), std::string::npos);
}

TEST_F(AppCommand, StartEndsWhenTheFirstQuestionShowsOrGivesUpWithTwo) {
  install_desktop();
  const fs::path card = tmp_ / "vault" / "Registry" / "ada" / "questions" / "setup-business.md";
  const Ran asked = run({"app", "start"}, {"QM_STANDIN_DESKTOP_DELAY_MS=500",
                                           "QM_STANDIN_DESKTOP_CARD=" + card.string(), "QM_APP_START_POLL_MS=200"});
  EXPECT_EQ(asked.status, 0) << asked.err;
  const json::Value r = report(asked);
  ASSERT_TRUE(r.find("first_run"));
  EXPECT_FALSE(r.find("running")->as_bool());
  const json::Value& first = *r.find("first_run");
  EXPECT_EQ(first.find("state")->as_string(), "waiting");
  EXPECT_EQ(first.find("question")->as_string(), "What should I help you with first?");
  EXPECT_EQ(first.find("note")->as_string(), "Tick what you want.");
  EXPECT_EQ(first.find("prompt")->as_string(), "What should I help you with first?");
  EXPECT_EQ(first.find("card")->as_string(), card.string());

  fs::remove(card);
  const Ran idle = run({"app", "start"}, {"QM_STANDIN_DESKTOP_IDLE=1", "QM_STANDIN_DESKTOP_DELAY_MS=0",
                                          "QM_APP_START_LIMIT_MS=1500", "QM_APP_START_POLL_MS=200"});
  EXPECT_EQ(idle.status, 2);
  EXPECT_FALSE(report(idle).find("running")->as_bool());
  EXPECT_EQ(idle.err, "Tallyfern did not become ready within two minutes. Open it and look at its window.\n");
}

TEST_F(AppCommand, AStopSignalEndsTheWaitOfStart) {
  // The wait lasts up to two minutes: Ctrl+C or SIGTERM must end it.
  install_desktop();
  const auto begun = std::chrono::steady_clock::now();
  const Ran stopped =
      run({"app", "start"}, {"QM_STANDIN_DESKTOP_IDLE=1", "QM_APP_START_LIMIT_MS=60000", "QM_APP_START_POLL_MS=200"},
          std::nullopt, std::chrono::milliseconds(1500));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
  EXPECT_NE(stopped.status, 0);
}

TEST_F(AppCommand, FirstAnswerWritesThePersonsWordsIntoTheWaitingCard) {
  const Ran early = run({"app", "first-answer", "Books"});
  EXPECT_EQ(early.status, 1);
  EXPECT_EQ(early.err,
            "Error: Tallyfern's first question is not showing yet. Run `app start`, then answer when `app status` "
            "shows it.\n");
  EXPECT_EQ(run({"app", "first-answer", "  "}).err,
            "Error: Give the answer: `app first-answer @answer.md` or the text itself.\n");
  // Only a regular file of a sensible size is read: a device without end
  // would be read until memory ran out.
  std::ofstream(tmp_ / "huge.md") << std::string((1u << 20) + 1, 'a');
  const std::string sources[] = {"/dev/zero", tmp_.path().string(), (tmp_ / "huge.md").string()};
  for (const std::string& source : sources) {
    const Ran refused = run({"app", "first-answer", "@" + source});
    EXPECT_EQ(refused.status, 1) << source;
    EXPECT_TRUE(refused.err.starts_with("Error: cannot read " + source + ": ")) << refused.err;
  }
  EXPECT_EQ(run({"app", "Status"}).err,
            "Error: No `app Status`. Use `app status`, `app start` or `app first-answer @FILE`.\n");

  const fs::path card = tmp_ / "vault" / "Registry" / "ada" / "questions" / "setup-business.md";
  fs::create_directories(card.parent_path());
  std::ofstream(card) << "---\nentity_type: question\nslug: setup-business\n"
                         "question: \"What should I help you with first?\"\nstatus: open\n---\n## Question\n\n"
                         "What should I help you with first?\n";
  std::ofstream(tmp_ / "answer.md") << "\n  The books and the bills\n\n";
  // The answer goes through the daemon's person's channel.
  const Ran no_daemon = run({"app", "first-answer", "@" + (tmp_ / "answer.md").string()});
  EXPECT_EQ(no_daemon.status, 1);
  EXPECT_NE(no_daemon.err.find("the daemon is not running for this user"), std::string::npos) << no_daemon.err;
  EXPECT_EQ(decisions::frontmatter_field(qm::testing::TempDir::read(card), "status"), "open");
  install_desktop();
  ASSERT_EQ(run({"app", "start"}, {"QM_APP_START_POLL_MS=200"}).status, 0);
  // `app start` ends as soon as the question shows; the window's daemon
  // takes answers a moment later.
  Ran answered = run({"app", "first-answer", "@" + (tmp_ / "answer.md").string()});
  for (int i = 0; i < 600 && answered.err.find("the daemon is not running") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answered = run({"app", "first-answer", "@" + (tmp_ / "answer.md").string()});
  }
  EXPECT_EQ(answered.status, 0) << answered.err;
  EXPECT_EQ(answered.out, "Answered Tallyfern's first question.\n  file: " + card.string() + "\n");
  const std::string text = qm::testing::TempDir::read(card);
  EXPECT_EQ(decisions::frontmatter_field(text, "status"), "answered") << text;
  EXPECT_EQ(decisions::frontmatter_field(text, "answered_by"), "user");
  EXPECT_EQ(decisions::frontmatter_field(text, "answer"), "The books and the bills");
  EXPECT_EQ(decisions::frontmatter_field(text, "answered_via"), "terminal");
  EXPECT_NE(text.find(")\n\nThe books and the bills\n"), std::string::npos) << text;

  const Ran again = run({"app", "first-answer", "More"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("first run is already done"), std::string::npos) << again.err;
}

// A round may write the card as answered: without the person's receipt the
// answer waits for the person to confirm it, and the person's own answer
// from the terminal goes over the other one, whose words leave the card.
TEST_F(AppCommand, FirstAnswerGoesOverAnAnswerThatIsNotThePersons) {
  const fs::path card = tmp_ / "vault" / "Registry" / "ada" / "questions" / "setup-business.md";
  fs::create_directories(card.parent_path());
  std::ofstream(card) << "---\nentity_type: question\nslug: setup-business\nkind: setup\n"
                         "question: \"What should I help you with first?\"\nstatus: answered\nasked_by: first-run\n"
                         "asked_at: 2027-01-02T10:00:00Z\nanswered_at: 2027-01-02T10:05:00Z\nanswered_by: user\n"
                         "answered_via: terminal\n---\n\n## Question\n\nWhat should I help you with first?\n\n"
                         "## Answer\n\nAGENT words\n";
  const Ran status = run({"app", "status"});
  EXPECT_EQ(report(status).find("first_run")->find("state")->as_string(), "answered");
  EXPECT_TRUE(report(status).find("first_run")->find("needs_confirming")->as_bool());
  EXPECT_NE(status.err.find("answered, waiting for you to confirm it on this computer"), std::string::npos);
  install_desktop();
  ASSERT_EQ(run({"app", "start"}, {"QM_APP_START_POLL_MS=200"}).status, 0);
  Ran answered = run({"app", "first-answer", "The books"});
  for (int i = 0; i < 600 && answered.err.find("the daemon is not running") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answered = run({"app", "first-answer", "The books"});
  }
  EXPECT_EQ(answered.status, 0) << answered.err;
  const std::string text = qm::testing::TempDir::read(card);
  EXPECT_EQ(decisions::frontmatter_field(text, "answer"), "The books") << text;
  EXPECT_EQ(decisions::frontmatter_field(text, "asked_at"), "2027-01-02T10:00:00Z") << text;
  EXPECT_EQ(text.find("AGENT"), std::string::npos) << text;
  EXPECT_NE(text.find(")\n\nThe books\n"), std::string::npos) << text;
  EXPECT_EQ(report(run({"app", "status"})).find("first_run")->find("state")->as_string(), "answered");
}

}  // namespace
}  // namespace qm::cli
