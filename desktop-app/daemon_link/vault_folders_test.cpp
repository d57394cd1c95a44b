#include "desktop-app/daemon_link/vault_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "codec/json_reader.h"
#include "core-lib/services/testing/persons_receipt.h"
#include "desktop-app/setup/setup_files.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/engine_setting.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/reply_corpus.h"
#include "base/text.h"
#include "core-lib/services/vault/vault_life.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "desktop-app/screen_kit/chosen_vault.h"
#include "platform/files.h"
#include "platform/testing/scoped_env.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string card(std::string_view slug, std::string_view status, std::optional<std::string_view> asked_at) {
  std::string out = "---\nentity_type: question\nslug: " + std::string(slug) + "\nstatus: " + std::string(status) +
                    "\nquestion: Why?\n";
  if (asked_at) out += "asked_at: " + std::string(*asked_at) + "\n";
  return out + "---\n\nBody.\n";
}

class VaultFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = vault_root_dir();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

TEST_F(VaultFoldersTest, OpenCardsNewestAskedFirstAndTheCount) {
  const fs::path q = registry_me_dir(root) / "questions";
  write(q / "a.md", card("a", "open", "2026-01-02"));
  write(q / "b.md", card("b", "open", "2026-03-04"));
  write(q / "c.md", card("c", "open", std::nullopt));
  write(q / "d.md", card("d", "answered", "2026-05-05"));
  write(q / "e.MD", card("e", "open", "2026-06-06"));
  write(q / "f.md", "no front matter");
  const auto cards = open_question_cards();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].slug, "b");
  EXPECT_EQ(cards[1].slug, "a");
  EXPECT_EQ(cards[2].slug, "c");
  EXPECT_EQ(cards[0].question, "Why?");
  // The active identity's folder, when the configuration names a plain one.
  write(root / ".tallyfern" / "config.json", R"({"active_identity_id":"ada"})");
  EXPECT_EQ(identity_questions_dir(), root / "Registry" / "ada" / "questions");
  EXPECT_EQ(identity_questions_dir_of(root), root / "Registry" / "ada" / "questions");
  for (std::string bad :
       {R"({"active_identity_id":"../x"})", R"({"active_identity_id":" "})", R"({"active_identity_id":1})", "{"}) {
    write(root / ".tallyfern" / "config.json", bad);
    EXPECT_EQ(identity_questions_dir(), root / "Registry" / "me" / "questions") << bad;
  }
}

// A daemon gone while agent sessions ran that only its watch held: the
// window is told they wait for it (its last answer said so); one whose last
// answer held none, or a daemon that answers, tells nothing of the kind.
TEST_F(VaultFoldersTest, ADaemonGoneWhileItsWatchHeldSessionsSaysTheyWait) {
  fs::create_directories(root / ".tallyfern");
  const auto answering = [](std::string body) {
    http::Router router;
    EXPECT_TRUE(router.add(http::Method::get, "/status", {[body](http::Request&) { return http::Reply::json(body); }}));
    return router;
  };
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "sessions held" : "none held");
    {
      fakes::FakeDaemon daemon(
          answering(held ? R"({"running":true,"vault_keeping":"direct: no /dev/fuse","sessions_held_by_watch":1})"
                         : R"({"running":true,"vault_keeping":"direct: no /dev/fuse"})"));
      daemon.serve_open_vault();
      const FirstRunFacts facts = first_run_facts();
      EXPECT_TRUE(facts.daemon_ok);
      EXPECT_FALSE(facts.sessions_wait);
      EXPECT_EQ(codec::to_json_text(facts).find("sessions_wait"), std::string::npos);
    }
    const FirstRunFacts gone = first_run_facts();
    EXPECT_FALSE(gone.daemon_ok);
    EXPECT_EQ(gone.sessions_wait, held);
    EXPECT_EQ(codec::to_json_text(gone).find(R"("sessions_wait":true)") != std::string::npos, held);
  }
}

// A daemon that does not answer and whose program is not there is told as
// missing; one whose program is there is only not answering yet, and one
// that answers is neither, wherever its program went.
TEST_F(VaultFoldersTest, ADaemonAwayWithNoProgramToStartIsToldAsMissing) {
  fs::create_directories(root / ".tallyfern");
  write(root / "tallyfernd", "#!/bin/sh\n");
  const auto answering = [] {
    http::Router router;
    EXPECT_TRUE(router.add(http::Method::get, "/status", {[](http::Request&) { return http::Reply::json("{}"); }}));
    return router;
  };
  const struct {
    std::string_view program;
    bool answering, missing;
  } cases[] = {{"tallyfernd", false, false}, {"no-such-daemon", false, true}, {"no-such-daemon", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.answering ? ", answering" : ", away"));
    qm::testing::ScopedEnv env;
    env.set("FENNICK_DAEMON", (root / c.program).string());
    std::optional<fakes::FakeDaemon> daemon;
    if (c.answering) {
      daemon.emplace(answering());
      daemon->serve_open_vault();
    }
    const FirstRunFacts facts = first_run_facts();
    EXPECT_EQ(facts.daemon_ok, c.answering);
    EXPECT_EQ(facts.daemon_missing, c.missing);
    EXPECT_EQ(codec::to_json_text(facts).find(R"("daemon_missing":true,"daemon_ok":false,)") != std::string::npos,
              c.missing);
    EXPECT_EQ(codec::to_json_text(facts).find("daemon_missing") != std::string::npos, c.missing);
  }
}

// Where the daemon says nothing can judge what agents write, the window is
// told they only read the notes; held by a keeper or the supervisor, not.
TEST_F(VaultFoldersTest, AgentsThatOnlyReadTheNotesAreToldInTheWindow) {
  fs::create_directories(root / ".tallyfern");
  for (const auto& [keeping, read_only] :
       {std::pair{"read-only: /dev/fuse is missing, and no supervisor", true},
        std::pair{"supervisor: /dev/fuse is missing", false}, std::pair{"keeper", false}}) {
    SCOPED_TRACE(keeping);
    http::Router router;
    const std::string body = std::string(R"({"running":true,"vault_keeping":")") + keeping + "\"}";
    ASSERT_TRUE(router.add(http::Method::get, "/status", {[body](http::Request&) { return http::Reply::json(body); }}));
    fakes::FakeDaemon daemon(std::move(router));
    daemon.serve_open_vault();
    const FirstRunFacts facts = first_run_facts();
    EXPECT_TRUE(facts.daemon_ok);
    EXPECT_EQ(facts.agents_read_only, read_only);
    EXPECT_EQ(codec::to_json_text(facts).find(R"("agents_read_only":true)") != std::string::npos, read_only);
  }
}

TEST_F(VaultFoldersTest, TheSetupCardSaysWhetherTheQuestionWasAnsweredOrSetAside) {
  const fs::path setup = setup_questions_dir(root);
  struct Case {
    std::string_view status;
    bool answered, skipped;
  };
  // Answered or set aside with no receipt of the person's: a round wrote it.
  for (const Case& c : {Case{"open", false, false}, Case{"answered", false, false}, Case{"dismissed", false, false}}) {
    write(setup, "---\nkind: setup\nstatus: " + std::string(c.status) +
                     "\nasked_at: 2026-01-02\n---\n\nWhat is the business?\n");
    const FirstRunFacts facts = first_run_facts();
    EXPECT_EQ(facts.setup_answered, c.answered) << c.status;
    EXPECT_EQ(facts.setup_skipped, c.skipped) << c.status;
  }
  // Answered, with the person's receipt of the answer (the terminal's form).
  write(setup,
        "---\nslug: setup-business\nkind: setup\nstatus: answered\nasked_at: 2026-01-02\n"
        "answered_at: 2026-01-02T10:00:00Z\nanswered_by: user\nanswered_via: terminal\nanswer: In Pipedrive.\n---\n");
  qm::testing::give_persons_receipt(root, setup);
  EXPECT_TRUE(first_run_facts().setup_answered);
  EXPECT_EQ(first_run_facts().setup_answer, "In Pipedrive.");
  // Set aside over the person's answer (a round's skip): asked again.
  const std::string skipped =
      "---\nslug: setup-business\nkind: setup\nstatus: dismissed\nasked_at: 2026-01-02\ndismissed_by: user\n---\n";
  write(setup, skipped);
  EXPECT_FALSE(first_run_facts().setup_skipped);
  EXPECT_FALSE(first_run_facts().setup_answered);
  EXPECT_TRUE(first_run_facts().setup_asked);
  // With the person's receipt of their skip, it is theirs.
  qm::testing::give_persons_setup_skip_receipt(root, setup);
  EXPECT_TRUE(first_run_facts().setup_skipped);
  // A receipt of an earlier asking of the card does not carry over.
  write(setup, std::string(skipped).replace(skipped.find("2026-01-02"), 10, "2026-01-03"));
  EXPECT_FALSE(first_run_facts().setup_skipped);
  fs::remove(setup);
  EXPECT_FALSE(first_run_facts().setup_skipped);
}

// The answer stays in the card until setup is done: every later start reads
// it back, and a spoken answer still being read says it waits on it.
TEST_F(VaultFoldersTest, TheFirstRunFactsBringBackTheKeptAnswer) {
  const fs::path setup = setup_questions_dir(root);
  struct Case {
    std::string text;
    std::optional<std::string> answer;
    bool waits;
  };
  const Case cases[] = {
      // An answer without the person's receipt (a round can write the card).
      {"---\nkind: setup\nstatus: answered\n---\n\n## Question\n\nWhere?\n\n## Answer\n\n In Pipedrive.\n",
       std::nullopt, false},
      {"---\nkind: setup\nstatus: open\nanswer_clip: \"me/voice/a.md\"\n---\n\n## Question\n\nWhere?\n", std::nullopt,
       true},
      {"---\nkind: setup\nstatus: open\n---\n\n## Question\n\nWhere?\n", std::nullopt, false},
  };
  for (const Case& c : cases) {
    write(setup, c.text);
    const FirstRunFacts facts = first_run_facts();
    EXPECT_EQ(facts.setup_answer, c.answer) << c.text;
    EXPECT_EQ(facts.setup_waits_on_recording, c.waits) << c.text;
  }
  // The window's own answer is the person's.
  ASSERT_TRUE(answer_setup_question_in(root, " In Pipedrive.\n"));
  EXPECT_EQ(first_run_facts().setup_answer, "In Pipedrive.");
  fs::remove(setup);
  EXPECT_EQ(first_run_facts().setup_answer, std::nullopt);
}

// Settings that stand are never written anew: before the first run made
// them its own (a daemon's start saved its defaults) its members are set and
// every other member stays; once made, only what they lack is added, so a
// first run asked again changes nothing; a file that is no settings is left
// as it is.
TEST_F(VaultFoldersTest, ANewVaultKeepsTheSettingsThatStandAndAForeignFolderIsLeftAlone) {
  auto made = create_vault_layout();
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_TRUE(made->vault_is_ours);
  EXPECT_TRUE(made->vault_made);
  for (const char* folder : {".tallyfern", "Registry/me/questions", "Registry/me/notes", "Notes/lurewell/maps"}) {
    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  }
  const fs::path file = root / ".tallyfern" / "config.json";
  const auto settings = [&] {
    auto config = json::parse(qm::testing::TempDir::read(file));
    return config && config->is_object() ? *config : json::Value();
  };
  const auto text_of = [](const json::Value& config, std::string_view key) {
    const json::Value* v = config.find(key);
    return v == nullptr ? std::string("none") : json::to_text(*v);
  };

  write(file, R"({"locale":"fr-FR","onboarding_step":7,"secret":"x","selected_assets":["photos"]})");
  ASSERT_TRUE(create_vault_layout());
  json::Value config = settings();
  EXPECT_EQ(text_of(config, "locale"), R"("fr-FR")");
  EXPECT_EQ(text_of(config, "onboarding_step"), "0");
  EXPECT_EQ(text_of(config, "onboarding_complete"), "true");
  EXPECT_EQ(text_of(config, "active_identity_id"), R"("me")");
  EXPECT_EQ(text_of(config, "secret"), R"("x")");
  EXPECT_EQ(text_of(config, "selected_assets"), R"(["photos"])");
  EXPECT_EQ(text_of(config, "quillmoor_path"), json::to_text(json::Value(root.string())));
  EXPECT_NE(qm::testing::TempDir::read(file).find("\n  \"active_identity_id\": \"me\""), std::string::npos);

  const std::string made_once =
      R"({"active_identity_id":"ada","identities":[{"id":"ada"}],"install_id":"i-1","locale":"tr-TR",)"
      R"("onboarding_complete":true,"onboarding_step":3,"quillmoor_path":"/elsewhere","vault_sync":{"on":true}})";
  write(file, made_once);
  ASSERT_TRUE(create_vault_layout());
  config = settings();
  const json::Value before = *json::parse(made_once);
  for (const auto& [key, value] : before.as_object())
    EXPECT_EQ(text_of(config, key.view()), json::to_text(value)) << key.view();
  EXPECT_EQ(text_of(config, "selected_assets"), "[]") << "what they lacked is added";
  const std::string written = qm::testing::TempDir::read(file);
  ASSERT_TRUE(create_vault_layout());
  EXPECT_EQ(qm::testing::TempDir::read(file), written) << "asked again, nothing is written";

  for (std::string damaged : {"{", "[1,2]", ""}) {
    write(file, damaged);
    auto refused = create_vault_layout();
    ASSERT_FALSE(refused) << damaged;
    EXPECT_NE(refused.error().display().find("cannot be read; they were left as they are"), std::string::npos)
        << refused.error().display();
    EXPECT_EQ(qm::testing::TempDir::read(file), damaged);
  }

  fs::remove_all(root);
  fs::create_directories(root / "mine");
  auto refused = create_vault_layout();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            root.string() + " already exists and is not a Tallyfern folder. I have not touched it.");
  EXPECT_FALSE(fs::exists(root / ".tallyfern"));
}

// A second vault made beside the first takes the language chosen there; a
// choice of its own stays.
TEST_F(VaultFoldersTest, ASecondVaultTakesTheLanguageChosenInTheFirst) {
  write(root / ".tallyfern" / "config.json", R"({"locale":"he"})");
  fakes::ChosenVault second;
  const fs::path config = second.root() / ".tallyfern" / "config.json";
  const auto locale = [&] {
    auto value = json::parse(qm::testing::TempDir::read(config));
    const json::Value* l = value ? value->find("locale") : nullptr;
    return l != nullptr && l->is_string() ? std::string(l->as_string().view()) : std::string("none");
  };
  ASSERT_TRUE(create_vault_layout());
  EXPECT_EQ(locale(), "he");
  write(config, R"({"locale":"fi"})");
  ASSERT_TRUE(create_vault_layout());
  EXPECT_EQ(locale(), "fi");
}

// The first run's facts and the new vault's settings file as they are
// written, against the captured corpus (the clock's stamp and the folders
// written as names).
TEST_F(VaultFoldersTest, RepliesAreTheCapturedBytes) {
  // A daemon that could be started, and is not running yet.
  qm::testing::ScopedEnv env;
  env.set("FENNICK_DAEMON", "/proc/self/exe");
  fakes::ReplyCorpus corpus;
  corpus.add_reply("before", first_run_facts());
  auto made = create_vault_layout();
  ASSERT_TRUE(made) << made.error().display();
  corpus.add_reply("made", made);
  const auto config_text = [&] {
    std::ifstream in(root / ".tallyfern" / "config.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto config = json::parse(text);
    const std::string stamp(config->find("identities")->as_array()[0].find("created_at")->as_string().view());
    text.replace(text.find(stamp), stamp.size(), "<now>");
    return text;
  };
  corpus.add_text("config", config_text());
  write(root / ".tallyfern" / "config.json", R"({"locale":"fr-FR","onboarding_step":7})");
  ASSERT_TRUE(create_vault_layout());
  corpus.add_text("config with a locale", config_text());
  corpus.replace(root.string(), "<vault>");
  corpus.replace(app_home_dir().string(), "<home>");
  corpus.expect_captured("vault_folders");
}

// A folder chosen in place of one that cannot be a vault: a vault, or an
// empty or new folder (marked as one); anything else is refused and left alone.
TEST_F(VaultFoldersTest, AChosenFolderIsAVaultOrAnEmptyFolder) {
  const fs::path place = root.parent_path() / "chosen-vaults";
  std::error_code ec;
  fs::remove_all(place, ec);
  fs::create_directories(place / "empty");
  write(place / "vault/Registry/me/notes/a.md", "a");
  write(place / "papers/letter.txt", "mine");
  write(place / "file.txt", "mine");
  EXPECT_EQ(prepare_chosen_vault(place / "vault").value(), place / "vault");
  EXPECT_EQ(prepare_chosen_vault(place / "empty").value(), place / "empty");
  EXPECT_TRUE(is_vault_dir(place / "empty"));
  EXPECT_EQ(prepare_chosen_vault(place / "new/vault").value(), place / "new/vault");
  EXPECT_TRUE(is_vault_dir(place / "new/vault"));
  for (const char* other : {"papers", "file.txt"}) {
    auto refused = prepare_chosen_vault(place / other);
    ASSERT_FALSE(refused) << other;
    EXPECT_EQ(refused.error().display(),
              (place / other).string() + " already exists and is not a Tallyfern folder. I have not touched it.");
  }
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(place / "papers"), {}).size(), 1u);
  fs::remove_all(place, ec);
}

// The settings name the vault in text (they are JSON): a folder whose path
// is not UTF-8, as an old disk's Latin-1 names are, cannot be named there,
// and a daemon started on it would read other settings and make a vault the
// person never asked for. Named with --vault (missing, or made empty by the
// person) or through a link, it is refused before anything is made in it;
// the same name written in UTF-8 is made as before.
TEST(ANamedVaultFolder, WhosePathIsNotTextIsRefusedBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    bool made_empty;  // the person made the folder before naming it
    bool link;        // named through a link whose own name is text
    bool usable;
  };
  const Case cases[] = {
      {"caf\xe9", false, false, false},    {"n\xff\xfe", true, false, false},  {"caf\xe9", true, true, false},
      {"caf\xc3\xa9", false, false, true}, {"caf\xc3\xa9", true, false, true},
  };
  // A usable vault is recorded as the one the window opened: the record is
  // put back as it was.
  const auto record_file = services::opened_vault_record_path();
  ASSERT_TRUE(record_file);
  const std::optional<std::string> record_before =
      fs::exists(*record_file) ? std::optional(qm::testing::TempDir::read(*record_file)) : std::nullopt;
  for (const Case& c : cases) {
    qm::testing::TempDir tmp;
    const fs::path folder = tmp.path() / c.name;
    if (c.made_empty) fs::create_directories(folder);
    fs::path named = folder;
    if (c.link) {
      named = tmp.path() / "link";
      fs::create_directory_symlink(folder, named);
    }
    const std::string arg = named.string();
    const char* argv[] = {"fennick_windows", "--vault", arg.c_str()};
    choose_vault_from_args(3, argv);
    forget_seen_vault();
    const std::string label = base::lossy_utf8(c.name) + (c.link ? " (link)" : "");

    claim_named_vault_folder();
    const FirstRunFacts facts = first_run_facts();
    auto made = create_vault_layout();
    auto chosen = prepare_chosen_vault(named);
    if (c.usable) {
      ASSERT_TRUE(made) << label << ": " << made.error().display();
      EXPECT_EQ(made->vault_state, "ready") << label;
      EXPECT_TRUE(chosen) << label;
      auto config = json::parse(qm::testing::TempDir::read(folder / ".tallyfern" / "config.json"));
      ASSERT_TRUE(config && config->is_object()) << label;
      EXPECT_EQ(config->find("quillmoor_path")->as_string().view(), folder.string()) << label;
    } else {
      EXPECT_EQ(facts.vault_state, "name_not_utf8") << label;
      EXPECT_TRUE(base::is_valid_utf8(facts.vault)) << label;
      ASSERT_FALSE(made) << label;
      EXPECT_NE(made.error().display().find("its name is not UTF-8 text"), std::string::npos)
          << label << ": " << made.error().display();
      EXPECT_FALSE(chosen) << label;
      // Nothing made in it, no settings written, and no record of it kept.
      EXPECT_EQ(fs::exists(folder), c.made_empty) << label;
      if (c.made_empty) {
        EXPECT_TRUE(fs::is_empty(folder)) << label;
      }
      const auto record = services::read_opened_vault_record();
      EXPECT_TRUE(!record || (record->vault != folder.string() && record->vault != named.string())) << label;
    }
    const char* none[] = {"fennick_windows"};
    choose_vault_from_args(1, none);
    forget_seen_vault();
  }
  std::error_code ec;
  fs::remove(*record_file, ec);
  if (record_before) std::ofstream(*record_file) << *record_before;
}

// A vault moved while the app was away and found again in the picker: its
// settings named the old place, where the daemon would have looked for its
// notes; they name where it is now, every other key kept. A setting that
// names the folder through a link, or already names it, is not written.
TEST_F(VaultFoldersTest, AMovedVaultFoundAgainNamesItsNewPlace) {
  const fs::path place = root.parent_path() / "found-vaults";
  std::error_code ec;
  fs::remove_all(place, ec);
  const std::string kept = R"("identities": [{"id": "me"}], "locale": "de")";
  write(place / "moved/.tallyfern/config.json",
        "{\"quillmoor_path\": \"" + (place / "was").string() + "\", " + kept + "}");
  auto found = prepare_chosen_vault(place / "moved");
  ASSERT_TRUE(found) << found.error().display();
  auto config = json::parse(platform::read_regular_file(place / "moved/.tallyfern/config.json", 1 << 20).value());
  ASSERT_TRUE(config && config->is_object());
  EXPECT_EQ(config->find("quillmoor_path")->as_string().view(), (place / "moved").string());
  EXPECT_EQ(config->find("locale")->as_string().view(), "de");
  EXPECT_EQ(config->find("identities")->as_array().size(), 1u);
  EXPECT_FALSE(fs::exists(place / "was"));

  fs::create_directory_symlink(place / "moved", place / "link");
  const std::string through_link = "{\"quillmoor_path\": \"" + (place / "link").string() + "\"}";
  write(place / "moved/.tallyfern/config.json", through_link);
  ASSERT_TRUE(prepare_chosen_vault(place / "moved"));
  EXPECT_EQ(platform::read_regular_file(place / "moved/.tallyfern/config.json", 1 << 20).value(), through_link);
  fs::remove_all(place, ec);

  // Moved back to the default place while the app was away: the window
  // opened there names it at its start.
  write(root / ".tallyfern/config.json", "{\"quillmoor_path\": \"" + (place / "moved").string() + "\"}");
  claim_named_vault_folder();
  config = json::parse(platform::read_regular_file(root / ".tallyfern/config.json", 1 << 20).value());
  ASSERT_TRUE(config && config->is_object());
  EXPECT_EQ(config->find("quillmoor_path")->as_string().view(), fs::absolute(root).lexically_normal().string());
}

TEST_F(VaultFoldersTest, TheDaemonProgramTheLogAndTheStatusReading) {
  ::setenv("FENNICK_DAEMON", root.c_str(), 1);
  EXPECT_EQ(find_daemon_exe().error().display(), "FENNICK_DAEMON is not a file: " + root.string());
  ::unsetenv("FENNICK_DAEMON");
  auto found = find_daemon_exe();
  if (!found) {
    EXPECT_TRUE(found.error().display().starts_with("tallyfernd is missing.")) << found.error().display();
  }
  fs::create_directories(root);
  const fs::path log = root / "daemon.log";
  for (int i = 0; i < 2; ++i) {
    auto fd = open_daemon_log(log);
    ASSERT_TRUE(fd) << fd.error().display();
    ASSERT_EQ(::write(*fd, "line\n", 5), 5);
    ::close(*fd);
  }
  std::ifstream in(log, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "\xEF\xBB\xBFline\nline\n");
  const DaemonReading reading =
      reading_of_status(*json::parse(R"({"pending_items":-3,"processing_active":true,"stalled":"yes"})"));
  EXPECT_EQ(reading.pending_items, 0u);
  EXPECT_TRUE(reading.processing_active);
  EXPECT_FALSE(reading.stalled);
  EXPECT_EQ(reading_of_status(*json::parse(R"({"pending_items":"5"})")).pending_items, 0u);
  EXPECT_EQ(reading_of_status(*json::parse(R"({"pending_items":12})")).pending_items, 12u);
  EXPECT_EQ(reading_of_status(*json::parse(R"({"pending_items":4294967296})")).pending_items, 4294967295u);
  EXPECT_FALSE(reading_of_status(*json::parse(R"({"processing_active":"yes","pending_items":3})")).processing_active);
  EXPECT_TRUE(std::holds_alternative<NoPortFile>(daemon_activity()));
  EXPECT_EQ(first_run_done_path(root), root / ".tallyfern" / "first-run-done");
  EXPECT_EQ(setup_questions_dir(root), root / "Registry" / "me" / "questions" / "setup-business.md");
}

// A vault an older edition made keeps its settings in a folder of that
// edition's name: the window reads and names that one, as every other
// program of the person does, and makes no new settings folder beside it
// that would hide the person's settings from then on.
TEST_F(VaultFoldersTest, AVaultOfAnOlderEditionKeepsItsSettingsFolder) {
  write(root / ".hearthly" / "config.json", R"({"active_identity_id": "ada-work", "agent_harness": "codex"})");
  fs::create_directories(root / "Registry");
  EXPECT_EQ(config_json_path(), root / ".hearthly" / "config.json");
  EXPECT_EQ(identity_questions_dir_of(root), root / "Registry" / "ada-work" / "questions");
  EXPECT_TRUE(read_agent_harness_setting(root));
  EXPECT_FALSE(fs::exists(root / ".tallyfern"));
  // Once the vault has the current folder, that one holds its settings.
  write(root / ".tallyfern" / "config.json", R"({"active_identity_id": "ada-personal"})");
  EXPECT_EQ(config_json_path(), root / ".tallyfern" / "config.json");
  EXPECT_EQ(identity_questions_dir_of(root), root / "Registry" / "ada-personal" / "questions");
  EXPECT_FALSE(read_agent_harness_setting(root));
}

// Fills the disk under `folder` until `left` bytes or fewer are free to this
// user, with one file of its own there; the file's path.
fs::path fill_disk(const fs::path& folder, std::uint64_t left) {
  const fs::path ballast = folder / "ballast";
  const int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return ballast;
  off_t at = 0;
  for (;;) {
    const std::uint64_t free = fs::space(folder).available;
    if (free <= left) break;
    const off_t chunk = static_cast<off_t>(std::min<std::uint64_t>(free - left, 4u << 20));
    if (::posix_fallocate(fd, at, chunk) != 0) break;
    at += chunk;
  }
  ::close(fd);
  return ballast;
}

// A made vault whose disk fills while the first run's setup shows (5 MB,
// 1 MB, then nothing free): the first run asked again refuses and says so,
// writing nothing, and no member of the settings is lost or changed; a
// setting the person changes meanwhile lands wherever the disk has room for
// it. On a small disk mounted for the test, where this user may mount one.
TEST(ASmallDisk, FilledDuringSetupLeavesEveryMemberOfTheSettings) {
  qm::testing::TempDir tmp;
  const fs::path disk = tmp.path() / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=90m") != 0)
    GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
  const auto record_file = services::opened_vault_record_path();
  const std::optional<std::string> record_before =
      record_file && fs::exists(*record_file) ? std::optional(qm::testing::TempDir::read(*record_file)) : std::nullopt;
  const fs::path root = disk / "Tallyfern";
  const std::string arg = root.string();
  const char* argv[] = {"fennick_windows", "--vault", arg.c_str()};
  choose_vault_from_args(3, argv);
  forget_seen_vault();
  ASSERT_TRUE(create_vault_layout());
  // The person's settings by the time of setup: language and country, the
  // install, media folders, account, sync and model.
  json::Object theirs;
  theirs.insert_or_assign("locale", json::Value("tr-TR"));
  theirs.insert_or_assign("install_id", json::Value("5f0c"));
  theirs.insert_or_assign("media_folders", *json::parse(R"([{"path":"/home/ada/Pictures","on":true}])"));
  theirs.insert_or_assign("account", *json::parse(R"({"email":"ada@example.com"})"));
  theirs.insert_or_assign("vault_sync", *json::parse(R"({"enabled":true})"));
  theirs.insert_or_assign("ollama_model", json::Value("qwen3:8b"));
  ASSERT_TRUE(write_vault_config(theirs));
  const fs::path file = root / ".tallyfern" / "config.json";
  std::string standing = qm::testing::TempDir::read(file);
  int changes = 0;
  for (const std::uint64_t left : {5ull << 20, 1ull << 20, 0ull}) {
    const fs::path ballast = fill_disk(disk, left);
    const FirstRunFacts facts = first_run_facts();
    EXPECT_EQ(facts.vault_state, "out_of_space") << left;
    EXPECT_TRUE(facts.vault_made) << left;
    auto again = create_vault_layout();
    ASSERT_FALSE(again) << left;
    EXPECT_TRUE(again.error().display().starts_with("There is not enough free space for " + root.string()))
        << again.error().display();
    EXPECT_FALSE(first_run_may_write()) << left;
    EXPECT_EQ(qm::testing::TempDir::read(file), standing) << left;
    json::Object change;
    change.insert_or_assign("whisper_language", json::Value("tr-" + std::to_string(++changes)));
    const bool landed = write_vault_config(change).has_value();
    EXPECT_EQ(landed, left > 0) << left;
    const std::string now = qm::testing::TempDir::read(file);
    if (landed) {
      EXPECT_NE(now.find("\"whisper_language\": \"tr-" + std::to_string(changes) + "\""), std::string::npos);
      auto was = json::parse(standing), is = json::parse(now);
      ASSERT_TRUE(was && is);
      for (const auto& [key, value] : was->as_object()) {
        if (key.view() == "whisper_language") continue;
        EXPECT_TRUE(is->find(key.view()) != nullptr && *is->find(key.view()) == value) << key.view();
      }
    } else {
      EXPECT_EQ(now, standing);
    }
    standing = now;
    fs::remove(ballast);
  }
  // Room again: the first run asked again finds nothing to add.
  ASSERT_TRUE(create_vault_layout());
  EXPECT_EQ(qm::testing::TempDir::read(file), standing);
  const char* none[] = {"fennick_windows"};
  choose_vault_from_args(1, none);
  forget_seen_vault();
  ::umount2(disk.c_str(), MNT_DETACH);
  std::error_code ec;
  if (record_file) fs::remove(*record_file, ec);
  if (record_file && record_before) std::ofstream(*record_file) << *record_before;
}

}  // namespace
}  // namespace qm::desktop
