#include "core-lib/integrations/transcription/model_download.h"

#include <thread>

#include <gtest/gtest.h>

#include "core-lib/runtime/testing/process_events.h"
#include "base/testing/http_test_server.h"
#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::integrations::transcription {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::Reply;
using testing::TestRequest;
namespace fs = std::filesystem;

// Points the models folder and the model host at the test's own, and puts
// both settings back.
struct ModelHost {
  qm::testing::TempDir data;
  qm::testing::ScopedEnv env;
  explicit ModelHost(const std::string& repo_url) {
    env.set("XDG_DATA_HOME", data.path().string());
    env.set("QM_SPEECH_MODEL_REPO_URL", repo_url);
  }
  fs::path model_file(std::string_view name) const {
    return data / ("Corvel Works/models/ggml-" + std::string(name) + ".bin");
  }
};

TEST(ModelDownload, ProgressLines) {
  testing::LogCapture log;
  const std::uint64_t mib = 1024 * 1024;
  log_model_download_progress("base", 10 * mib, 20 * mib);
  log_model_download_progress("base", 10 * mib + 1, 20 * mib);  // not on a 10 MiB boundary
  log_model_download_progress("base", 20 * mib, 0);             // unknown total
  log_model_download_progress("base", 12345, 12345);
  EXPECT_EQ(log.at(log::Level::info), (std::vector<std::string>{
                                          "Download progress (Whisper: base): 50.0% (10.0MB/20.0MB)",
                                          "Download progress (Whisper: base): 0.0% (20.0MB/0.0MB)",
                                          "Download progress (Whisper: base): 100.0% (0.0MB/0.0MB)",
                                      }));
}

TEST(ModelDownload, OneDownloadForTwoWaitersWithEventsAndLines) {
  const std::string body(3 * 1024 * 1024 + 17, 'm');
  HttpTestServer server([&](const TestRequest&) {
    return Reply::head(200, {{"Content-Length", std::to_string(body.size())}})
        .pause(100ms)  // long enough for the second caller to queue on the lock
        .bytes(body);
  });
  ModelHost host(server.url("/repo"));
  testing::ProcessEvents bus;
  testing::LogCapture log;
  Result<fs::path> a, b;
  std::thread first([&] { a = ensure_model_downloaded("test-model"); });
  std::this_thread::sleep_for(30ms);
  std::thread second([&] { b = ensure_model_downloaded("test-model"); });
  first.join();
  second.join();
  std::vector<std::string> events = bus.take();

  ASSERT_TRUE(a) << a.error().display();
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_EQ(*a, host.model_file("test-model"));
  EXPECT_EQ(*b, *a);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/repo/resolve/main/ggml-test-model.bin");
  EXPECT_EQ(qm::testing::TempDir::read(*a), body);
  EXPECT_EQ(log.count("Model was downloaded by another task, using existing model"), 1);
  EXPECT_EQ(log.count("Downloading model test-model from: " + server.url("/repo/resolve/main/ggml-test-model.bin")), 1);
  EXPECT_EQ(log.count("Download progress (Whisper: test-model): 100.0% (3.0MB/3.0MB)"), 1);
  EXPECT_EQ(log.count("Successfully downloaded model to: " + a->string()), 1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(
      events.back(),
      R"(model-download-progress {"kind":"whisper","model":"test-model","percentage":100.0,"status":"complete"})");
  EXPECT_EQ(
      events[events.size() - 2],
      R"(model-download-progress {"completed":3145745,"kind":"whisper","model":"test-model","percentage":100.0,"total":3145745})");

  // Present now: no request, no lock line.
  log.clear();
  EXPECT_TRUE(ensure_model_downloaded("test-model"));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(log.count("Download lock acquired"), 0);
}

TEST(ModelDownload, FailureNamesTheModelAndTheChain) {
  HttpTestServer server([](const TestRequest&) { return Reply::make(404, {}, "gone"); });
  ModelHost host(server.url("/repo"));
  Downloader quick = with_retry(new_downloader(), 2, 0ms);
  testing::LogCapture log;
  auto r = ensure_model_downloaded("missing", quick);
  ASSERT_FALSE(r);
  const std::string url = server.url("/repo/resolve/main/ggml-missing.bin");
  EXPECT_EQ(r.error().display(), "Failed to download model missing: Download of " + url +
                                     " failed after 2 attempts: HTTP status client error (404 Not Found) for url (" +
                                     url + ")");
  EXPECT_FALSE(fs::exists(host.model_file("missing")));
}

TEST(ModelDownload, AFileFarShorterThanTheModelIsAFailureAndIsNotKept) {
  // A portal or a broken mirror answering 200 with a page of its own: the
  // download is whole by its length but is no model.
  HttpTestServer server([](const TestRequest&) { return Reply::make(200, {}, "<html>sign in first</html>"); });
  ModelHost host(server.url("/repo"));
  auto r = ensure_model_downloaded("tiny", with_retry(new_downloader(), 1, 0ms));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Failed to download model tiny: the downloaded file is 26 bytes, less than the 71250000 a whole model has");
  EXPECT_FALSE(fs::exists(host.model_file("tiny")));
}

}  // namespace
}  // namespace qm::integrations::transcription
