#include "desktop-app/account/problem_report.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/testing/recording_standin.h"
#include "base/paths.h"
#include "decisions/report_contents.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/served_vault_test_support.h"
#include "desktop-app/shell/null_shell.h"
#include "platform/testing/build_paths.h"

namespace qm::desktop {
namespace {

// A reply as the page receives it, or its failure.
template <class R>
qm::Result<json::Value> json_of(const qm::Result<R>& reply) {
  if (!reply) return qm::fail(reply.error());
  return codec::to_json_value(*reply);
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kReportKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A shell whose capture answers what the test says, when it says.
class PictureShell : public NullShell {
 public:
  std::optional<std::string> picture;
  std::chrono::milliseconds delay{0};
  void capture_jpeg(std::string_view, std::function<void(std::optional<std::string>)> done) override {
    if (delay.count() == 0) return done(picture);
    std::thread([done, p = picture, d = delay] {
      std::this_thread::sleep_for(d);
      done(p);
    }).detach();
  }
};

TEST(ProblemReportSheet, ContextLinesAndTheMicrophoneOffer) {
  const auto en = decisions::locale_chain("en");
  struct Case {
    std::string place;
    std::optional<std::string> period;
    std::string label;
  } cases[] = {
      {"engine", "2024-05", "the engine on Sessions"},
      {"account", std::nullopt, "Your account"},
      {"sessions", std::nullopt, "Sessions"},
      {"home", "2024-05", "the letter for May 2024"},
      {"home", "  ", "Home"},
      {"first-run", std::nullopt, "Home"},
      {"home", "2024-Q2", "the letter for 2024-Q2"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_screen_label(c.place, c.period, en), c.label) << c.place;
  EXPECT_EQ(report_context_line("account", std::nullopt, en), "Reported from Your account.");

  const auto marker = *voice_proven_marker_path();
  fs::remove(marker);
  json::Value sheet = codec::to_json_value(problem_report_open("home", std::nullopt, true, "en"));
  EXPECT_EQ(
      json::to_text(sheet),
      R"({"context":"Reported from Home.","note":"Sends the app's own log and this screen's state. Never your mail )"
      R"(or your contacts.","offers_diagnosis":true,"offers_mic":false})");
  fs::create_directories(marker.parent_path());
  std::ofstream(marker) << "proven\n";
  EXPECT_TRUE(problem_report_open("home", std::nullopt, false, "en").offers_mic);
  fs::remove(marker);
  EXPECT_EQ(report_refusal_text("bad TIMESTAMP skew"),
            "This PC's clock is too far out for the server to accept the report (bad TIMESTAMP skew). Set the time in "
            "the system settings - turn on Set time automatically - and try again.");
  EXPECT_EQ(report_refusal_text("nope"), "It did not send: nope");
}

TEST(ProblemReportSheet, ThePictureIsAttachedRefusedOrMissed) {
  PictureShell shell;
  constexpr auto kWait = 300ms;
  shell.picture = std::string("\xff\xd8\xff\xe0jpeg", 8);
  ReportScreenshotReply shot = problem_report_screenshot(shell, "main", "en", kWait);
  EXPECT_EQ(shot.state, "attached");
  EXPECT_EQ(shot.jpeg_base64, "/9j/4GpwZWc=");
  EXPECT_TRUE(shot.note.starts_with("Sends the app's own log, this screen's state, and the picture"));

  // 675,001 bytes are 900,004 Base64 characters: one picture too many.
  shell.picture = std::string(675'001, 'x');
  shot = problem_report_screenshot(shell, "main", "en", kWait);
  EXPECT_EQ(shot.state, "too_large");
  EXPECT_EQ(
      shot.line,
      "That screenshot is 0.9 MB, which is too big to send. It has not been attached \u2014 describe what you saw "
      "instead.");
  EXPECT_FALSE(shot.jpeg_base64);

  for (auto [picture, delay] : {std::pair<std::optional<std::string>, std::chrono::milliseconds>{std::string(), 0ms},
                                {std::nullopt, 0ms},
                                {std::string("late"), 900ms}}) {
    shell.picture = picture;
    shell.delay = delay;
    shot = problem_report_screenshot(shell, "main", "en", kWait);
    EXPECT_EQ(shot.state, "capture_failed");
    EXPECT_EQ(shot.line, "I couldn't take a screenshot of the app. The rest of the report still sends.");
  }
  // A shell without a window takes no picture.
  NullShell plain;
  EXPECT_EQ(problem_report_screenshot(plain, "main", "en", kWait).state, "capture_failed");
}

// The sheet's replies over their branches, against the captured corpus.
TEST(ProblemReportSheet, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  auto add = [&](std::string call, const auto& reply) {
    corpus.add(call, qm::Result<json::Value>(codec::to_json_value(reply)));
  };
  const auto marker = *voice_proven_marker_path();
  fs::remove(marker);
  add("open home", problem_report_open("home", std::nullopt, true, "en"));
  add("open the letter, German", problem_report_open("home", "2024-05", false, "de"));
  fs::create_directories(marker.parent_path());
  std::ofstream(marker) << "proven\n";
  add("open with a proven voice", problem_report_open("sessions", std::nullopt, false, "en"));
  fs::remove(marker);
  PictureShell shell;
  shell.picture = std::string("\xff\xd8\xff\xe0jpeg", 8);
  add("screenshot attached", problem_report_screenshot(shell, "main", "en", 300ms));
  shell.picture = std::string(675'001, 'x');
  add("screenshot too large", problem_report_screenshot(shell, "main", "en", 300ms));
  shell.picture = std::nullopt;
  add("screenshot failed", problem_report_screenshot(shell, "main", "fr", 300ms));
  corpus.expect_captured("account_report");
}

// The real daemon's report routes, with the hosted services' stand-in
// checking each report's signature.
class ProblemReportSending : public ServedVault {
 protected:
  ProblemReportSending() { start_hosted("hosted", 201); }
  // The hosted services' stand-in answering every report with `status`.
  void start_hosted(const std::string& folder, int status) {
    hosted_.reset();
    platform::SpawnOptions options;
    options.program = build_paths::standin_hosted();
    options.args = {(dir_.path() / folder / "port").string(), (dir_.path() / folder / "requests.log").string(),
                    std::to_string(status)};
    options.env = {{"QM_REPORT_SIGNING_KEY", std::string(kReportKey)}};
    hosted_.emplace(options, dir_.path() / folder / "port", dir_.path() / folder / "requests.log");
    env_.set("QM_HOSTED_SERVICES_URL", hosted_->url());
    env_.set("QM_REPORT_SIGNING_KEY", std::string(kReportKey));
  }
  json::Value sent_report(std::size_t i) {
    auto requests = hosted_->requests();
    EXPECT_GT(requests.size(), i);
    if (requests.size() <= i) return {};
    EXPECT_EQ(json::to_text(requests[i]["signature_ok"]), "true");
    return *json::parse(requests[i]["body"].as_string().view());
  }
  std::optional<qm::testing::RecordingStandin> hosted_;
};

TEST_F(ProblemReportSending, PreviewsAndSendsThroughTheDaemonSigned) {
  auto preview = problem_report_preview(std::string("  the map is blank "));
  ASSERT_TRUE(preview) << preview.error().display();
  json::Value previewed = *json::parse(preview->text);
  EXPECT_EQ(previewed["description"].as_string(), "  the map is blank ");
  EXPECT_NE(preview->text.find("\n  \""), std::string::npos) << "indented by two spaces";
  EXPECT_EQ(preview->heading, "What will be sent");
  const auto& items = preview->items;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().what, "Which version you are running, and on what");
  EXPECT_TRUE(hosted_->requests().empty()) << "a preview sends nothing";

  ProblemReport report;
  report.description = "  \n ";
  EXPECT_EQ(problem_report_submit(report).error().display(), "Say what went wrong, in as few words as you like.");
  report.description = " The map is blank \n";
  report.email = "   ";
  report.period = "2024-05";
  report.report_ref = " ref-1 ";
  report.screenshot = std::string(900'000, 'A');
  report.follow_up = true;  // not offered: no follow-up
  auto sent = problem_report_submit(report);
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(sent->message, "Sent. Thank you \u2014 that's reached us.");
  json::Value body = sent_report(0);
  EXPECT_EQ(body["description"].as_string(), "Reported from the letter for May 2024.\n\nThe map is blank");
  EXPECT_TRUE(body["reporter_email"].is_null());
  EXPECT_EQ(body["metadata"]["screenshot_jpeg_base64"].as_string().size(), 900'000u) << "exactly the cap is sent";

  // What the desktop hands the daemon: the picture up to its cap, the
  // address only when one was given.
  const auto en = decisions::locale_chain("en");
  json::Value handed = codec::to_json_value(problem_report_body(report, en));
  EXPECT_EQ(handed["screenshot_jpeg_base64"].as_string().size(), 900'000u);
  EXPECT_EQ(handed.find("reporter_email"), nullptr);
  EXPECT_EQ(handed["report_ref"].as_string(), "ref-1");
  report.screenshot = std::string(900'001, 'A');
  report.email = " ada@example.com ";
  handed = codec::to_json_value(problem_report_body(report, en));
  EXPECT_EQ(handed.find("screenshot_jpeg_base64"), nullptr) << "a picture over the cap is dropped";
  // The picture the shell took is what reaches the service.
  PictureShell shell;
  shell.picture = std::string("\xff\xd8\xff\xe0 a small JPEG \xff\xd9", 18);
  const ReportScreenshotReply shot = problem_report_screenshot(shell, "main", "en", Limits{}.capture_wait);
  report.screenshot = shot.jpeg_base64;
  ASSERT_TRUE(problem_report_submit(report));
  json::Value second = sent_report(1);
  EXPECT_EQ(second["reporter_email"].as_string(), "ada@example.com");
  EXPECT_EQ(second["metadata"]["screenshot_jpeg_base64"].as_string(), *report.screenshot);

  // A follow-up asked for and offered: the report is sent whatever the
  // follow-up does, and the message says how it went.
  report.follow_up_offered = true;
  // No coding agent on the search path, whatever this machine has.
  std::filesystem::create_directories(dir_.path() / "empty-path");
  env_.set("PATH", (dir_.path() / "empty-path").string());
  auto followed = problem_report_submit(report);
  ASSERT_TRUE(followed) << followed.error().display();
  EXPECT_EQ(followed->message,
            "Sent. Thank you \u2014 that's reached us. The follow-up could not start: Claude Code is not installed.");
  EXPECT_EQ(hosted_->requests().size(), 3u);

  // The replies' bytes; the preview's text holds this machine's facts.
  fakes::ReplyCorpus corpus;
  corpus.add("submit, a follow-up that could not start", json_of(followed));
  report.follow_up_offered = false;
  corpus.add("submit", json_of(problem_report_submit(report)));
  auto shown = problem_report_preview(std::string("blank"));
  if (shown) {
    shown->text = "<the report>";
    // The logs' lengths hold this run's temporary paths.
    for (auto& item : shown->items)
      if (item.what.ends_with(" log") && item.detail) item.detail = "<its length>";
  }
  corpus.add("preview", json_of(shown));
  corpus.expect_captured("account_sending");
}

TEST_F(ProblemReportSending, ARefusedReportSaysWhy) {
  start_hosted("refusing", 400);
  ProblemReport report;
  report.description = "broken";
  auto refused = problem_report_submit(report);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), R"(It did not send: server returned 400 Bad Request: {"error":"refused"})");

  std::filesystem::remove(port_file_);
  EXPECT_EQ(problem_report_submit(report).error().display(), "no daemon port file");
  EXPECT_EQ(problem_report_preview(std::nullopt).error().display(), "no daemon port file");
}

// The preview with and without the person's words, against the captured
// corpus: a report that has a description of its own, one that has none,
// and a preview that is no object.
TEST(ProblemReportPreview, RepliesAreTheCapturedBytes) {
  fakes::ChosenVault vault;
  fakes::ReplyCorpus corpus;
  for (const char* preview :
       {R"({"description":"","install_id":"abc","metadata":{"os_version":"Debian 12"},"ok":true})",
        R"({"log_excerpt":"x","zz_newer":[1,2]})", R"("a text")"}) {
    http::Router routes;
    const std::string reply = std::string(R"({"ok":true,"preview":)") + preview + "}";
    ASSERT_TRUE(routes.add(http::Method::get, "/bug-report/preview",
                           {[reply](http::Request&) { return http::Reply::json(reply); }}));
    fakes::FakeDaemon daemon(std::move(routes));
    daemon.serve_open_vault();
    corpus.add(std::string("described ") + preview,
               json_of(problem_report_preview(std::string(" the map \"is\" blank"))));
    corpus.add(std::string("undescribed ") + preview, json_of(problem_report_preview(std::nullopt)));
  }
  corpus.expect_captured("account_preview");
}

TEST(ReportContents, LinesAndSizes) {
  const std::string s999(999, 'a'), s1500(1500, 'a'), s1499(1499, 'a');
  auto lines = decisions::report_contents(
      *json::parse(R"({"description":")" + s999 + R"(","log_excerpt":")" + s1500 +
                   R"(","sanitized_config":{"a":1,"b":2},)"
                   R"("zz_extra":[1,2,3],"ok":true,"git_commit":"x","vram_mb":512,"install_id":")" +
                   s1499 +
                   R"(",)"
                   R"("metadata":{"os_version":"Debian 12","description":"again","ärger":"ünï"}})"));
  std::vector<std::string> shown;
  for (const auto& l : lines) shown.push_back(l.what + " | " + l.detail.value_or("-"));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "What you typed | 999 characters",
                       "This installation's anonymous id | about 1 thousand characters",
                       "A recent slice of the app's log | about 2 thousand characters",
                       "Which version of your operating system | 9 characters",
                       "Also: \u00e4rger | 3 characters",
                       "Your settings, with anything secret removed | 2 settings",
                       "How much graphics memory this machine has | -",
                       "Also: zz_extra | 3 entries",
                       "Which version you are running, and on what | -",
                   }));
  EXPECT_TRUE(decisions::report_contents(*json::parse(R"({"ok":true,"git_commit":"x"})")).empty());
  EXPECT_TRUE(decisions::report_contents(*json::parse("[1]")).empty());
}

}  // namespace
}  // namespace qm::desktop
