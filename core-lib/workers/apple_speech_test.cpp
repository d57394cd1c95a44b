// The speech recognition helper run by the Apple Speech road, with the
// stand-in helper copied where the daemon looks for it: each outcome and
// each failure text.
#include "core-lib/workers/apple_speech.h"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>

#include "core-lib/runtime/async.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "base/testing/log_capture.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = AppleSpeechOutcome::Kind;

TEST(SpeechHelper, FoundOnlyBesideTheExecutable) {
  qm::testing::TempDir dir;
  EXPECT_EQ(services::speech_transcribe_helper_path_in(dir.path()), std::nullopt);
  fs::copy_file(build_paths::standin_speech_transcribe(), dir.path() / "speech_transcribe");
  EXPECT_EQ(services::speech_transcribe_helper_path_in(dir.path()), dir.path() / "speech_transcribe");
}

TEST(SpeechHelper, EachAnswerAndFailure) {
  qm::testing::TempDir dir;
  const fs::path helper = dir.path() / "speech_transcribe";
  fs::copy_file(build_paths::standin_speech_transcribe(), helper);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<fs::path> helper;
    std::chrono::milliseconds limit;
    Kind kind;
    std::string text;  // a failure text starts with it
    int debug_lines;
  } cases[] = {
      {"transcript", {}, helper, 60s, Kind::transcript, "heard by the speech helper", 0},
      {"no helper",
       {},
       std::nullopt,
       60s,
       Kind::helper_failed,
       "speech_transcribe helper not found (Apple Speech beta unavailable in this build)",
       0},
      {"unsupported, no error",
       {{"SPEECH_TRANSCRIBE_STANDIN_OUT", R"({"text":"","supported":false,"segments":[]})"}},
       helper,
       60s,
       Kind::unusable,
       "",
       0},
      {"unsupported with its reason",
       {{"SPEECH_TRANSCRIBE_STANDIN_OUT", R"({"text":"","supported":false,"segments":[],"error":"locale xx"})"}},
       helper,
       60s,
       Kind::unusable,
       "",
       1},
      {"exit 1 with valid JSON",
       {{"SPEECH_TRANSCRIBE_STANDIN_EXIT", "1"}, {"SPEECH_TRANSCRIBE_STANDIN_ERR", "boom"}},
       helper,
       60s,
       Kind::helper_failed,
       "speech_transcribe helper exited with exit status: 1: boom",
       0},
      {"no segments",
       {{"SPEECH_TRANSCRIBE_STANDIN_OUT", R"({"text":"a","supported":true})"}},
       helper,
       60s,
       Kind::helper_failed,
       "speech_transcribe helper produced unparseable output: ",
       0},
      {"not JSON",
       {{"SPEECH_TRANSCRIBE_STANDIN_OUT", "hello"}},
       helper,
       60s,
       Kind::helper_failed,
       "speech_transcribe helper produced unparseable output: ",
       0},
      {"too slow",
       {{"SPEECH_TRANSCRIBE_STANDIN_SLEEP_MS", "30000"}},
       helper,
       300ms,
       Kind::helper_failed,
       "speech_transcribe helper timed out",
       0},
  };
  runtime::Runtime rt(1);
  for (const auto& c : cases) {
    qm::testing::ScopedEnv env;
    for (const auto& [name, value] : c.env) env.set(name, value);
    qm::testing::LogCapture logs;
    AppleSpeechOutcome outcome =
        runtime::asio::co_spawn(rt.executor(), run_speech_transcribe_helper_at(c.helper, "memo.m4a", "en", c.limit),
                                runtime::asio::use_future)
            .get();
    EXPECT_EQ(outcome.kind, c.kind) << c.name << ": " << outcome.text;
    if (c.kind == Kind::helper_failed)
      EXPECT_TRUE(outcome.text.starts_with(c.text)) << c.name << ": " << outcome.text;
    else
      EXPECT_EQ(outcome.text, c.text) << c.name;
    EXPECT_EQ(logs.count("Apple Speech backend not usable for this file/locale: "), c.debug_lines) << c.name;
  }
}

}  // namespace
}  // namespace qm::workers
