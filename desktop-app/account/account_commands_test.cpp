// The account family's commands through the dispatcher, as the page calls
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/async.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/account/problem_report.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/served_vault_test_support.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

class AccountCommands : public ::testing::Test, protected TestApp<> {
 protected:
  AccountCommands() {
    fs::create_directories(vault_ / "Registry/me/questions");
    fs::create_directories(vault_ / "Media");
    const std::string v = vault_.string();
    const char* argv[] = {"fennick_windows", "--vault", v.c_str()};
    choose_vault_from_args(3, argv);
  }
  ~AccountCommands() override { choose_vault_from_args(0, nullptr); }

  std::pair<bool, std::string> call(std::string name, std::string json = "{}") {
    return call_command(dispatcher_, std::move(name), std::move(json), std::chrono::seconds(20));
  }
  static std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

  testing::TempDir dir_;
  fs::path vault_ = dir_.path() / "vault";
  Dispatcher dispatcher_{app};
};

TEST_F(AccountCommands, ClipTranscriptsReadOnlyNotesOfTheVault) {
  const fs::path note = vault_ / "Registry/me/clip.md";
  std::ofstream(note) << "---\naudio_status: done\n---\n\n## Transcription\n\n  Hello there.  \n";
  const auto marker = *voice_proven_marker_path();
  fs::remove(marker);
  auto [ok, text] = call("clip_transcript", R"({"filePath":)" + quoted(note) + "}");
  ASSERT_TRUE(ok) << text;
  EXPECT_EQ(text, R"({"audio_status":"done","progress_percent":null,"stage":null,"transcript":"Hello there."})");
  EXPECT_TRUE(fs::exists(marker)) << "the first transcript proves the voice";

  // Done with only blank lines after the heading, and one still running.
  std::ofstream(note, std::ios::trunc) << "---\naudio_status: done\n---\n## Transcription\n\n\n";
  EXPECT_EQ(call("clip_transcript", R"({"filePath":)" + quoted(note) + "}").second,
            R"({"audio_status":"done","progress_percent":null,"stage":null,"transcript":null})");
  std::ofstream(note, std::ios::trunc) << "---\naudio_status:  transcribing \n---\n";
  ProgressEntry entry;
  entry.file_path = note.string();
  entry.status = "transcribing";
  entry.progress_percent = 42.0;
  store_progress_entry(entry);
  EXPECT_EQ(call("clip_transcript", R"({"filePath":)" + quoted(note) + "}").second,
            R"({"audio_status":"transcribing","progress_percent":42.0,"stage":"transcribing","transcript":null})");
  entry.progress_percent = std::numeric_limits<double>::quiet_NaN();
  store_progress_entry(entry);
  EXPECT_EQ(json::parse(call("clip_transcript", R"({"filePath":)" + quoted(note) + "}").second)
                ->find("progress_percent")
                ->is_null(),
            true);

  // A file outside the vault's folders is never read, nor one through a link.
  const fs::path outside = dir_.path() / "secret.md";
  std::ofstream(outside) << "audio_status: done\n## Transcription\nprivate\n";
  fs::create_symlink(outside, vault_ / "Registry/me/link.md");
  for (const fs::path& p : {outside, vault_ / "Registry/me/link.md", vault_ / "Registry/../../secret.md"}) {
    auto [refused, why] = call("clip_transcript", R"({"filePath":)" + quoted(p) + "}");
    EXPECT_FALSE(refused) << p;
    EXPECT_EQ(why.find("private"), std::string::npos);
  }
  EXPECT_FALSE(call("clip_transcript", R"({"filePath":)" + quoted(vault_ / "Registry/me/none.md") + "}").first);
  fs::remove(marker);
}

TEST_F(AccountCommands, TheSetupFlowsSmallCommands) {
  auto [asked, stamp] = call("ask_setup_question", R"({"locale":null})");
  ASSERT_TRUE(asked) << stamp;
  auto [answered, facts] = call("answer_setup_question", R"({"text":" Pipedrive "})");
  ASSERT_TRUE(answered) << facts;
  EXPECT_EQ(json::parse(facts)->find("setup_answered")->as_bool(), true);
  EXPECT_EQ(call("answer_setup_question", R"({"text":"  "})").second, "nothing was typed");
  EXPECT_EQ(call("merged_answer", R"({"existing":"one","transcript":"two"})").second, R"("one\n\ntwo")");
  EXPECT_EQ(call("merged_answer", R"({"transcript":"  two\n"})").second, R"("two")");
  EXPECT_EQ(call("first_run_reached", R"({"step":"first_transcript","phase":"readBack"})").second, "null");
  EXPECT_EQ(call("first_run_reached", "{}").second, "null");
  EXPECT_EQ(call("first_answer_question_close", R"({"reply":"partly"})").second, "null");
  EXPECT_FALSE(call("first_answer_question_close", R"({"reply":3})").first);
  EXPECT_EQ(call("demo_offer", R"({"placement":"empty_home"})").second, "unknown placement empty_home");
  EXPECT_EQ(call("money_demo_leave").second, "money_demo_leave: this window is not the made-up household");
  EXPECT_EQ(call("money_demo_offer", R"({"placement":"empty_home","locale":"en"})").second,
            "money_demo_offer is a Pennyrook command and this is a Tallyfern build");
  EXPECT_EQ(call("account_set_favour", R"({"asking":true})").second,
            "the daemon is not running, so that could not be saved");
  EXPECT_EQ(call("provision_demo").second,
            "Couldn't set the demo up: the daemon is not running yet. Your own books are unaffected.");
}

TEST_F(AccountCommands, TheFirstAnswersQuestionWaitsUntilItIsClosed) {
  testing::TempDir data;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", data.path().string());
  const fs::path marker = data.path() / "Tallyfern/first-run-sent/question_closed";
  ASSERT_EQ(*app_local_dir(), data.path() / "Tallyfern");
  EXPECT_EQ(call("first_answer_question_open").second, "true");
  EXPECT_EQ(call("first_answer_question_close").second, "null");
  EXPECT_TRUE(fs::is_regular_file(marker));
  EXPECT_EQ(call("first_answer_question_open").second, "false");
  // Asking changes nothing on disk.
  fs::remove(marker);
  EXPECT_EQ(call("first_answer_question_open").second, "true");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(AccountCommands, LeavingTheMadeUpHouseholdQuitsThroughTheQuitRoutine) {
  testing::SocketTempDir tmux;  // tmux's socket needs a short path
  testing::ScopedEnv env;
  env.set("TMUX_TMPDIR", tmux.path().string());
  fs::create_directories(vault_ / ".pennyrook");
  std::ofstream(vault_ / ".pennyrook/demo-household") << "";
  EXPECT_EQ(call("money_demo_leave"), std::pair(true, std::string("null")));
  EXPECT_EQ(shell.quit_code(), 0);
  std::ifstream in(app_log_path(), std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  // A vault window's lines carry the vault's name beside their tag.
  const auto leaving = log.rfind("] leaving the made-up household; its window closes");
  ASSERT_NE(leaving, std::string::npos);
  EXPECT_NE(log.find("] quit\n", leaving), std::string::npos);
}

// The account family's reply bytes over their branches, against the captured
// corpus: the commands through the dispatcher, and the sheets and pages the
// shell and the sessions screen ask for, from their builders.
TEST_F(AccountCommands, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  auto command = [&](std::string name, std::string json = "{}") {
    corpus.add_answer(name + " " + json, call(name, json));
  };
  const auto marker = *voice_proven_marker_path();
  fs::remove(marker);
  command("account", R"({"locale":"en"})");
  command("account", R"({"locale":"de"})");
  const fs::path note = vault_ / "Registry/me/clip.md";
  const std::string at = R"({"filePath":)" + quoted(note) + "}";
  std::ofstream(note) << "---\naudio_status: done\n---\n\n## Transcription\n\n  Hello there.  \n";
  command("clip_transcript", at);
  std::ofstream(note, std::ios::trunc) << "---\naudio_status: done\n---\n## Transcription\n\n\n";
  command("clip_transcript", at);
  std::ofstream(note, std::ios::trunc) << "---\naudio_status: transcribing\n---\n";
  command("clip_transcript", at);
  std::ofstream(note, std::ios::trunc) << "no front matter\n";
  command("clip_transcript", at);
  command("problem_report_open", R"({"place":"home","answers":true})");
  command("problem_report_open", R"({"place":"engine","period":"2024-05","locale":"de"})");
  command("problem_report_screenshot", "{}");
  command("demo_offer", R"({"placement":"empty_home"})");
  command("engine_gate");
  command("attach_file", R"({"card":"c","name":"n.txt","bytes":[]})");
  command("submit_clip", R"({"bytes":[],"mime":"audio/webm"})");
  command("problem_report_preview", "{}");
  fs::remove(marker);
  corpus.replace(vault_.string(), "<vault>");
  corpus.expect_captured("account");
}

// The commands that read the progress table start no relay of their own:
// the process's one relay is the application's, over the shell that lives
// as long as the process. One started here would go on following the
// daemon, and telling its events to the test's shell after the shell had gone.
class ProgressCommands : public ServedVault {};

TEST_F(ProgressCommands, StartNoRelayOfTheirOwn) {
  const fs::path note = vault_ / "Registry/me/clip.md";
  qm::testing::put_file(note, "---\naudio_status: transcribing\n---\n");
  {
    TestApp<> gone;
    Dispatcher dispatcher{gone.app};
    const std::string at = R"({"filePath":")" + note.string() + R"("})";
    EXPECT_TRUE(call_command(dispatcher, "clip_transcript", at).first);
    (void)call_command(dispatcher, "submit_clip", R"({"bytes":[],"mime":"audio/webm"})");
    (void)call_command(dispatcher, "tw_history");
  }
  // A relay of the test's own follows the daemon: once it has told its shell
  // of an event, it is the stream's only follower beside the fixture's receiver.
  NullShell shell;
  ProgressRelay relay(
      shell, [this]() -> std::optional<std::uint16_t> { return port_; }, std::chrono::milliseconds(50));
  const auto told = [&] {
    for (const auto& e : shell.events())
      if (e.payload_json == R"("questions-changed")") return true;
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!told() && std::chrono::steady_clock::now() < end) {
    if (state_->subscriber_count() >= 2) state_->event_emitter->emit("questions-changed", json::Value::object());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(told());
  EXPECT_EQ(state_->subscriber_count(), 2u);
}

TEST_F(AccountCommands, AFirstRunFromAnEmptyHome) {
  choose_vault_from_args(0, nullptr);
  testing::ScopedEnv env;
  env.set("HOME", (dir_.path() / "fresh-home").string());
  fs::create_directories(dir_.path() / "fresh-home");
  auto [made, facts] = call("create_vault");
  ASSERT_TRUE(made) << facts;
  const fs::path card = dir_.path() / "fresh-home/Tallyfern/Registry/me/questions/setup-business.md";
  auto [asked, stamp] = call("ask_setup_question", R"({"locale":"de"})");
  ASSERT_TRUE(asked) << stamp;
  EXPECT_TRUE(fs::is_regular_file(card));
  EXPECT_EQ(call("ask_setup_question").second, stamp);
  auto [answered, after] = call("answer_setup_question", R"({"text":"In Pipedrive and the team drive."})");
  ASSERT_TRUE(answered) << after;
  EXPECT_EQ(json::to_text(*json::parse(after)->find("setup_answered")), "true");
  EXPECT_FALSE(call("ask_setup_question").first) << "an answered card is never asked again";
  std::ifstream in(card);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("## Answer"), text.rfind("## Answer"));
  EXPECT_NE(text.find("In Pipedrive and the team drive."), std::string::npos);
}

// The question is asked as the first screen shows, before the folder is
// made: never into a folder of the person's, nor at the place of a vault
// that went away, where its folders would begin a second vault.
TEST_F(AccountCommands, TheSetupQuestionIsAskedOnlyWhereTheFirstRunMayWrite) {
  const fs::path mine = dir_.path() / "mine";
  fs::create_directories(mine);
  std::ofstream(mine / "notes.txt") << "mine";
  const std::string m = mine.string();
  const char* argv[] = {"fennick_windows", "--vault", m.c_str()};
  choose_vault_from_args(3, argv);
  auto [asked, said] = call("ask_setup_question");
  EXPECT_FALSE(asked);
  EXPECT_EQ(said, m + " already exists and is not a Tallyfern folder. I have not touched it.");
  EXPECT_FALSE(fs::exists(mine / "Registry"));

  const std::string v = vault_.string();
  const char* ours[] = {"fennick_windows", "--vault", v.c_str()};
  choose_vault_from_args(3, ours);
  ASSERT_TRUE(call("ask_setup_question").first) << "the app's folder is asked in";
  fs::rename(vault_, dir_.path() / "moved");
  auto [again, gone] = call("ask_setup_question");
  EXPECT_FALSE(again);
  EXPECT_NE(gone.find(" is gone (moved, renamed or deleted)"), std::string::npos) << gone;
  EXPECT_FALSE(fs::exists(vault_));
}

// Another folder is picked in the window. A shell that shows no picker (the
// page served to a browser) says so, where its silence read as a cancel;
// the window's cancel is no failure, and neither opens another window.
struct CancelledPicker : NullShell {
  bool shows_pickers() const override { return true; }
};

TEST_F(AccountCommands, AnotherFolderIsChosenOnlyWhereAPickerShows) {
  EXPECT_EQ(call("vault_choose_folder"),
            std::pair(false, std::string("I can choose another folder only in my own window, not in a page served to "
                                         "a browser. Open Tallyfern on this computer and choose the folder there.")));
  TestApp<CancelledPicker> window;
  Dispatcher dispatcher{window.app};
  EXPECT_EQ(call_command(dispatcher, "vault_choose_folder"), std::pair(true, std::string("null")));
}

// The vault gone and a copy beside it that carries its id: the page lists
// the copy, with when it last changed, for the person to say; nothing but a
// folder so listed is ever taken.
TEST_F(AccountCommands, TheFoldersThatCarryAGoneVaultsIdAreListedForThePerson) {
  EXPECT_EQ(call("vault_copies"), std::pair(true, std::string("[]")));
  fs::create_directories(vault_ / ".tallyfern");
  fs::create_directories(vault_ / "Notes");
  std::ofstream(vault_ / ".tallyfern" / "config.json") << "{}";
  ASSERT_EQ(look_at_open_vault().life, VaultLife::ready);
  const fs::path copy = dir_.path() / "vault backup";
  fs::copy(vault_, copy, fs::copy_options::recursive);
  fs::create_directories(dir_.path() / "far");
  fs::rename(vault_, dir_.path() / "far" / "vault");
  auto [listed, rows] = call("vault_copies");
  ASSERT_TRUE(listed) << rows;
  auto parsed = json::parse(rows);
  ASSERT_TRUE(parsed && parsed->is_array() && parsed->as_array().size() == 1) << rows;
  const json::Value& row = parsed->as_array()[0];
  EXPECT_EQ(row.find("path")->as_string().view(), copy.string());
  EXPECT_EQ(row.find("changed")->as_string().view().size(), 20u) << rows;  // 2027-01-03T06:23:32Z

  TestApp<CancelledPicker> window;
  Dispatcher dispatcher{window.app};
  auto [taken, said] =
      call_command(dispatcher, "vault_take_copy", R"({"path":)" + quoted(dir_.path() / "far" / "vault") + "}");
  EXPECT_FALSE(taken);
  EXPECT_NE(said.find("is not one of the folders that carry this vault's id"), std::string::npos) << said;
  EXPECT_EQ(services::read_opened_vault_record()->vault, vault_.string());
  // A served page needs no window for it: its copy goes on with the folder.
  EXPECT_EQ(call("vault_take_copy", R"({"path":)" + quoted(copy) + "}"), std::pair(true, std::string("null")));
  EXPECT_EQ(chosen_vault(), copy);
  EXPECT_EQ(services::read_opened_vault_record()->vault, copy.string());
  EXPECT_EQ(services::read_vault_id(copy), services::read_opened_vault_record()->id);
  EXPECT_EQ(look_at_open_vault().life, VaultLife::ready);
  EXPECT_EQ(call("vault_copies"), std::pair(true, std::string("[]")));
}

}  // namespace
}  // namespace qm::desktop
