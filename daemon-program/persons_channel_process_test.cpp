// The person's channel of a real daemon: its socket in the private folder of
// the test's own home, answers that grant given through it, and the same
// changes refused on the loopback port and from the card files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "base/atomic_write.h"
#include "daemon-program/daemon_process_fixture.h"
#include "decisions/card_frontmatter.h"
#include "decisions/permission_card.h"
#include "platform/testing/as_other_user.h"
#include "platform/testing/scoped_env.h"

namespace daemon_process {
namespace {

using qm::testing::TempDir;

// An onboarded vault, and this process's folders those of the daemon it
// starts.
class PersonsChannelHome : public OnboardedVault {
 protected:
  void SetUp() override {
    OnboardedVault::SetUp();
    write_config(true);
    fs::create_directories(questions());
    // This process reads and writes the vault as the daemon does.
    env_.set("HOME", (dir_ / "home").string());
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").string());
    env_.set("XDG_DATA_HOME", (dir_ / "data").string());
    env_.set("QM_CONFIG_DIR", (vault() / ".tallyfern").string());
    qm::config::invalidate_config_cache();
  }
  void TearDown() override {
    OnboardedVault::TearDown();
    qm::config::invalidate_config_cache();
  }

  fs::path socket() const { return dir_ / "config" / "Tallyfern" / "private" / "channel.sock"; }
  fs::path settings() const { return dir_ / "config" / "Tallyfern"; }
  // The window's own call: the channel of this user, wherever the settings
  // put it, and a reply from the daemon itself.
  static bool window_reaches() {
    auto reply = qm::daemon::ask_persons_channel(qm::json::parse(R"({"request":"ping"})").value(), std::nullopt, 10s);
    return reply && qm::json::to_text(*reply) == R"({"ok":true})";
  }
  fs::path questions() const { return vault() / "Registry" / "alice" / "questions"; }

  qm::json::Value ask(const std::string& request) {
    auto reply = qm::daemon::ask_persons_channel(qm::json::parse(request).value(), socket());
    EXPECT_TRUE(reply) << reply.error().display();
    return reply ? *reply : qm::json::Value();
  }
  // The hash of the daemon's record of a card that grants, which a client
  // shows and names when it answers.
  std::string shown(const std::string& slug) {
    const qm::json::Value reply = ask(R"({"request":"granting_card","card":")" + slug + R"("})");
    const qm::json::Value* card = reply.find("card");
    EXPECT_TRUE(card && card->is_object()) << qm::json::to_text(reply);
    return card && card->is_object() ? std::string(card->find("sha256")->as_string().view()) : std::string();
  }
  // A card's new text, written whole: a new file renamed over the old. The
  // daemon's watcher may look at any moment, and a card it finds half written
  // is not its card: it raises it again as it asked it, and the write is lost.
  static void rewrite(const fs::path& card, const std::string& text) {
    auto written = qm::base::write_file_atomically(card, text);
    ASSERT_TRUE(written) << written.error().display();
  }
  static std::string field(const fs::path& card, std::string_view key) {
    return qm::decisions::frontmatter_field(TempDir::read(card), key).value_or("<none>");
  }

  qm::testing::ScopedEnv env_;
};

// Its daemon started, and its channel served.
class PersonsChannelDaemon : public PersonsChannelHome {
 protected:
  void SetUp() override {
    PersonsChannelHome::SetUp();
    start({}, std::nullopt, fast_);
    ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
    ASSERT_TRUE(eventually([&] { return fs::exists(socket()); })) << err(0);
  }
};

TEST_F(PersonsChannelDaemon, TheSocketIsPrivateAndServesOnlyItsUser) {
  struct stat st {};
  ASSERT_EQ(::lstat(socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(socket().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(qm::json::to_text(ask(R"({"request":"ping"})")), R"({"ok":true})");
  if (::geteuid() == 0) {
    EXPECT_FALSE(
        qm::testing::unix_exchange_as_user(qm::testing::kNobody, socket().string(), "{\"request\":\"ping\"}\n"));
  }
}

TEST_F(PersonsChannelDaemon, ConsentAndAPermissionGrantOnlyThroughTheChannel) {
  // The consent card, answered by writing the file: nothing is granted, and
  // the daemon marks it for the person to confirm, naming its writer.
  qm::services::put_consent_card_on_queue(vault());
  const fs::path consent = questions() / "may-i-work-as-you.md";
  ASSERT_TRUE(fs::exists(consent));
  const std::string accept = field(consent, "accept_answer");
  {
    auto written = qm::decisions::set_frontmatter_fields(
        TempDir::read(consent),
        {{"status", "answered"}, {"answered_by", "\"\\u0075ser\""}, {"answer", qm::decisions::yaml_quote(accept)}});
    rewrite(consent, *written);
  }
  ASSERT_TRUE(eventually([&] { return field(consent, "answer_needs_confirming") != "<none>"; })) << err(0);
  EXPECT_EQ(field(consent, "answer_written_by"),
            "unknown: written into the card file as \\u0075ser, without the person's receipt");
  EXPECT_FALSE(qm::services::browser_handover_accepted(vault()));
  const qm::json::Value waiting = ask(R"({"request":"answers_to_confirm"})");
  ASSERT_EQ(waiting.find("cards")->as_array().size(), 1u) << qm::json::to_text(waiting);
  EXPECT_EQ(waiting.find("cards")->as_array()[0].find("card")->as_string(), "may-i-work-as-you");

  // An answer over the written one is refused: the card holds an answer.
  qm::json::Value answer = qm::json::Value::object();
  answer["request"] = "answer_card";
  answer["card"] = "may-i-work-as-you";
  answer["answer"] = accept;
  answer["shown_sha256"] = shown("may-i-work-as-you");
  auto over = qm::daemon::ask_persons_channel(answer, socket());
  ASSERT_TRUE(over && over->find("refused")) << (over ? qm::json::to_text(*over) : over.error().display());
  EXPECT_EQ(over->find("refused")->as_string().view(), "card_answered");
  // The person's own confirmation through the channel grants it.
  qm::json::Value confirm = qm::json::Value::object();
  confirm["request"] = "confirm_answer";
  confirm["card"] = "may-i-work-as-you";
  confirm["shown_sha256"] = answer["shown_sha256"];
  auto consented = qm::daemon::ask_persons_channel(confirm, socket());
  ASSERT_TRUE(consented) << consented.error().display();
  EXPECT_EQ(qm::json::to_text(*consented), R"({"card":"may-i-work-as-you","granted":true,"kind":"consent","ok":true})");
  EXPECT_TRUE(qm::services::browser_handover_accepted(vault()));
  EXPECT_TRUE(qm::services::consent_gate(vault()));

  // A round refused "git status": the daemon raises the card.
  std::ofstream(vault() / ".tallyfern" / "round-permissions-refused.jsonl", std::ios::app)
      << R"({"at":"2025-03-01T08:00:00Z","tool_name":"Bash","tool_input":{"command":"git status"},)"
      << R"("session_id":null,"permission_suggestions":null})"
      << "\n";
  const std::string slug = qm::decisions::permission_card_slug({"Bash(git status)"});
  const fs::path card = questions() / (slug + ".md");
  ASSERT_TRUE(eventually([&] { return field(card, "status") == "open"; })) << err(0);
  // Written "Allow" into the file: nothing is allowed.
  {
    auto written = qm::decisions::set_frontmatter_fields(
        TempDir::read(card), {{"status", "answered"}, {"answered_by", "user # the person"}, {"answer", "Allow"}});
    rewrite(card, *written);
  }
  ASSERT_TRUE(eventually([&] { return field(card, "answer_needs_confirming") != "<none>"; })) << err(0);
  EXPECT_FALSE(fs::exists(vault() / ".claude" / "settings.local.json"));
  // The person's confirmation of that "Allow" through the channel writes the
  // rule the next run is let by with.
  const qm::json::Value allowed =
      ask(R"({"request":"confirm_answer","card":")" + slug + R"(","shown_sha256":")" + shown(slug) + R"("})");
  EXPECT_EQ(qm::json::to_text(allowed),
            R"({"answer":"Allow","card":")" + slug + R"(","granted":true,"kind":"round_permission","ok":true})");
  auto settings = qm::services::round_permissions::read_agent_local_settings(vault());
  ASSERT_TRUE(settings);
  EXPECT_NE(qm::json::to_text(*settings).find("Bash(git status)"), std::string::npos);
  EXPECT_EQ(field(card, "round_permission_outcome"), "allow");
}

TEST_F(PersonsChannelDaemon, TheMediaFoldersAndSyncSwitchesChangeOnlyThroughTheChannel) {
  const fs::path pictures = dir_ / "home" / "Pictures";
  fs::create_directories(pictures);
  const std::string body = R"({"folders":[")" + pictures.string() + R"("]})";
  auto over_http = qm::http::loopback_request(
      port(), qm::http::ClientRequest{"POST", "/media-folders", {{"Content-Type", "application/json"}}, body}, 30s);
  ASSERT_TRUE(over_http);
  EXPECT_EQ(over_http->status, 403u);
  EXPECT_EQ(over_http->body,
            R"({"error":"only the person can change this, from the app or `app` on this computer","ok":false})");
  // Whether the vault pushes, and whether it commits at all (the history of
  // what the agents changed), are the person's.
  for (const auto& [key, value] : {std::pair{"vault_sync_push", "true"}, std::pair{"vault_sync_commit", "false"}}) {
    auto refused =
        qm::http::loopback_request(port(),
                                   qm::http::ClientRequest{"POST",
                                                           "/config/update",
                                                           {{"Content-Type", "application/json"}},
                                                           fmt::format(R"({{"updates":{{"{}":{}}}}})", key, value)},
                                   30s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403u);
    EXPECT_NE(refused->body.find(fmt::format("`{}` cannot be changed with update_config: only the person", key)),
              std::string::npos)
        << refused->body;
  }
  qm::config::invalidate_config_cache();
  EXPECT_FALSE(qm::config::load_config()->media_folders);
  EXPECT_FALSE(qm::config::load_config()->vault_sync_push);
  EXPECT_TRUE(qm::config::load_config()->vault_sync_commit);

  EXPECT_EQ(qm::json::to_text(ask(R"({"request":"set_media_folders","folders":[")" + pictures.string() + R"("]})")),
            R"({"ok":true})");
  EXPECT_EQ(qm::json::to_text(
                ask(R"({"request":"update_config","updates":{"vault_sync_push":true,"vault_sync_commit":false}})")),
            R"({"ok":true})");
  // The channel keeps the folders' own rules: never the whole disk.
  const qm::json::Value whole_disk = ask(R"({"request":"set_media_folders","folders":["/"]})");
  EXPECT_FALSE(whole_disk.find("ok")->as_bool());
  EXPECT_NE(qm::json::to_text(whole_disk).find("not a media folder: /"), std::string::npos);
  qm::config::invalidate_config_cache();
  EXPECT_EQ(qm::config::load_config()->media_folders, std::vector<std::string>{pictures.string()});
  EXPECT_TRUE(qm::config::load_config()->vault_sync_push);
  EXPECT_FALSE(qm::config::load_config()->vault_sync_commit);
}

// Removes a folder the running daemon may still be writing into, as a
// person's `rm -rf` does: what it writes meanwhile is removed with it.
void remove_while_written(const fs::path& folder) {
  for (int tries = 0; tries < 100; ++tries) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!fs::exists(fs::symlink_status(folder, ec))) return;
  }
  FAIL() << folder << " could not be removed";
}

// The settings folder deleted while the daemon runs (by the person, a
// cleaner, a restore from a backup): the daemon serves its channel again, in
// a folder as private as the one it made at its start.
TEST_F(PersonsChannelDaemon, ASettingsFolderDeletedUnderItServesTheChannelAgain) {
  ASSERT_TRUE(window_reaches());
  remove_while_written(settings());
  ASSERT_TRUE(eventually(window_reaches)) << err(0);
  struct stat st {};
  ASSERT_EQ(::lstat(socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat(socket().parent_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

void make_of_another_user(const fs::path& folder) {
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), qm::testing::kNobody, qm::testing::kNobody), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
}

// What another may put where the channel's folder should be.
struct Intruder {
  std::string what;
  std::function<void(const fs::path&)> put;
  std::string reason;
  fs::path inside;  // the folder a channel would have been made in
  fs::path where;   // where it is put
};

// A file at `at`; as root also a folder of another user, and a link to one
// (`theirs`).
std::vector<Intruder> intruders_at(const fs::path& at, const fs::path& theirs) {
  std::vector<Intruder> intruders = {{"a file",
                                      [](const fs::path& p) { std::ofstream(p) << "not a folder"; },
                                      at.string() + " is not a folder",
                                      {},
                                      at}};
  if (::geteuid() == 0) {
    intruders.push_back(
        {"a folder of another user", make_of_another_user, at.string() + " belongs to another user", at, at});
    intruders.push_back({"a link to a folder of another user",
                         [theirs](const fs::path& p) {
                           make_of_another_user(theirs);
                           fs::create_directory_symlink(theirs, p);
                         },
                         at.string() + " belongs to another user", theirs, at});
  }
  return intruders;
}

// Nothing below `folder` (none: nothing to look at).
void expect_nothing_made_in(const fs::path& folder) {
  if (folder.empty()) return;
  std::string made;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) made += entry.path().string() + " ";
  EXPECT_TRUE(made.empty()) << "made in another's folder: " << made;
}

// What another put where the channel's folder was: a file, a folder of
// another user, a link to one. None is followed or made the channel's; once
// it is gone the channel is served again.
TEST_F(PersonsChannelDaemon, AChannelFolderPutThereByAnotherIsRefused) {
  constexpr std::string_view kRefused = "The person's channel is not served again: ";
  const fs::path at = settings() / "private";
  const std::vector<Intruder> intruders = intruders_at(at, dir_ / "theirs");
  std::size_t refused = 0;
  const auto refusals = [&] {
    const std::string text = err(0);
    std::size_t n = 0;
    for (auto i = text.find(kRefused); i != std::string::npos; i = text.find(kRefused, i + 1)) ++n;
    return n;
  };
  for (const Intruder& intruder : intruders) {
    SCOPED_TRACE(intruder.what);
    // Made whole elsewhere and swapped in at once for the daemon's folder:
    // it never meets the moment between.
    const fs::path staged = dir_ / "staged" / "Tallyfern";
    fs::create_directories(staged);
    intruder.put(staged / "private");
    ASSERT_EQ(::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, settings().c_str(), RENAME_EXCHANGE), 0)
        << std::strerror(errno);
    remove_while_written(staged);  // the daemon's own, moved aside
    ASSERT_TRUE(eventually([&] { return refusals() > refused; })) << err(0);
    ++refused;
    const std::string said = err(0);
    const std::size_t from = said.rfind(kRefused);
    const std::string line = said.substr(from, said.find('\n', from) - from);
    EXPECT_NE(line.find(intruder.reason), std::string::npos) << line;
    EXPECT_FALSE(window_reaches());
    expect_nothing_made_in(intruder.inside);
    fs::remove(at);
    ASSERT_TRUE(eventually(window_reaches)) << err(0);
  }
}

// A daemon started while its channel's folder cannot be made (a file where
// the settings folder or the private folder should be, a folder of another
// user, a link to one): it starts all the same, says why once, makes
// nothing in another's folder, and serves its channel once what was in the
// way is gone, without a restart.
TEST_F(PersonsChannelHome, ADaemonStartedWhileItsChannelCannotBeMadeServesItOnceItCan) {
  constexpr std::string_view kNotServed = "The person's channel is not served";
  std::vector<Intruder> intruders = intruders_at(settings() / "private", dir_ / "theirs");
  intruders.insert(intruders.begin(), {"a file where the settings folder should be",
                                       [](const fs::path& p) { std::ofstream(p) << "not a folder"; },
                                       (settings() / "private").string() + ": Not a directory",
                                       {},
                                       settings()});
  for (const Intruder& intruder : intruders) {
    SCOPED_TRACE(intruder.what);
    remove_while_written(settings());
    fs::create_directories(intruder.where.parent_path());
    intruder.put(intruder.where);
    const std::size_t n = started_.size();
    const pid_t pid = start({}, std::nullopt, fast_);
    ASSERT_TRUE(eventually([&] { return listening(n); })) << err(n);
    const std::string said = err(n);
    const std::size_t from = said.find(kNotServed);
    ASSERT_NE(from, std::string::npos) << said;
    const std::string line = said.substr(from, said.find('\n', from) - from);
    EXPECT_NE(line.find(intruder.reason), std::string::npos) << line;
    EXPECT_FALSE(window_reaches());
    expect_nothing_made_in(intruder.inside);

    std::error_code ec;
    fs::remove(intruder.where, ec);
    ASSERT_TRUE(eventually(window_reaches)) << err(n);
    struct stat st {};
    ASSERT_EQ(::lstat(socket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(socket().parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Said once, however many looks met it.
    const std::string all = err(n);
    EXPECT_EQ(all.find(kNotServed, from + 1), std::string::npos) << all;
    ::kill(pid, SIGKILL);
    EXPECT_NE(wait_exit(pid), -1);
  }
}

// The settings folder lost while the daemon is still before its first index
// (on a large vault that takes a while; here the build waits for a watcher
// of its progress that never comes): its channel is bound again all the
// same.
TEST_F(PersonsChannelHome, AFolderLostBeforeTheFirstIndexIsBoundAgain) {
  std::vector<std::string> env = fast_;
  env.push_back("QM_DAEMON_STARTUP_HOLD_MS=3600000");
  start({}, std::nullopt, env);
  ASSERT_TRUE(eventually(window_reaches)) << err(0);
  remove_while_written(settings());
  ASSERT_TRUE(eventually(window_reaches)) << err(0);
  EXPECT_FALSE(listening(0)) << "the daemon was past its first index: " << err(0);
}

// A HOME (and so a configuration folder) far longer than a socket's
// address holds, and a thread that fails: the daemon starts, serves /status
// and its person's channel.
TEST_F(OnboardedVault, UnderALongHomeTheDaemonServesItsStatusAndChannel) {
  write_config(true);
  write_notes(1);
  fs::path home = dir_ / "home";
  while (home.native().size() < 200) home /= "a-long-home-folder";
  fs::create_directories(home);
  const fs::path socket = home / ".config" / "Tallyfern" / "private" / "channel.sock";
  // A thread of its start fails as well: logged, and the daemon goes on.
  start({}, std::nullopt,
        {"HOME=" + home.string(), "XDG_CONFIG_HOME", "QM_DAEMON_WATCH_INTERVAL_MS=200",
         "QM_TEST_THROW_IN_THREAD=the sweep of leftovers"});
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); })) << err(0);
  auto reply = qm::daemon::ask_persons_channel(qm::json::parse(R"({"request":"ping"})").value(), socket);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(qm::json::to_text(*reply), R"({"ok":true})");
  const auto port_path = port_file();
  ASSERT_TRUE(port_path);
  const auto port = static_cast<std::uint16_t>(std::stoi(slurp(*port_path)));
  auto status = qm::http::loopback_request(port, {.target = "/status"}, std::chrono::seconds(30));
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(status->status, 200u);
  EXPECT_TRUE(eventually([&] { return err(0).find("the sweep of leftovers failed") != std::string::npos; })) << err(0);
}

}  // namespace
}  // namespace daemon_process
