#include "core-lib/integrations/downloader.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "core-lib/integrations/download_counters.h"
#include "base/testing/http_test_server.h"
#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::integrations {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::Reply;
using testing::TestRequest;
namespace fs = std::filesystem;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 31 + i / 7) % 26);
  return s;
}

// A reply for the file `body` that honours a Range request as a server does.
Reply serve_file(const TestRequest& r, const std::string& body) {
  std::string range = r.header("range");
  if (range.starts_with("bytes=")) {
    std::uint64_t from = std::stoull(range.substr(6));
    if (from >= body.size()) return Reply::make(416, {{"Content-Range", "bytes */" + std::to_string(body.size())}}, "");
    return Reply::make(206,
                       {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                              "/" + std::to_string(body.size())}},
                       body.substr(from));
  }
  return Reply::make(200, {}, body);
}

struct Progress {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  DownloadProgress callback() {
    return [this](std::uint64_t d, std::uint64_t t) {
      std::lock_guard g(mutex);
      calls.emplace_back(d, t);
    };
  }
};

struct Fixture {
  qm::testing::TempDir dir;
  fs::path dest = dir / "models/ggml-base.bin";
  fs::path marker = dir / "models/ggml-base.bin.downloading";
  fs::path partial = dir / "models/ggml-base.bin.part";
  std::vector<std::chrono::milliseconds> waits;
  Downloader d = new_downloader();
  Progress progress;

  Fixture() {
    d.pause_between_attempts = [this](std::chrono::milliseconds w) { waits.push_back(w); };
  }
  // Leaves `bytes` of an earlier run behind, vouched for by the marker.
  void leave_partial(const std::string& bytes) {
    dir.write("models/ggml-base.bin.part", bytes);
    dir.write("models/ggml-base.bin.downloading", "downloading");
  }
  Result<void> run(const std::string& url) { return download(d, url, dest, progress.callback()); }
};

TEST(Downloader, FreshDownloadReportsEveryTwoMebibytesAndEndsWithTheTotal) {
  const std::string body = pattern(10 * 1024 * 1024 + 123);
  std::atomic<bool> marker_seen{false};
  Fixture f;
  HttpTestServer server([&](const TestRequest& r) {
    Reply reply = Reply::head(200, {{"Content-Length", std::to_string(body.size())}});
    for (size_t at = 0; at < body.size(); at += 1 << 20) reply.bytes(body.substr(at, 1 << 20)).pause(2ms);
    (void)r;
    return reply;
  });
  testing::LogCapture log;
  // The marker exists from the reply on; watch it from the progress calls.
  auto result = download(f.d, server.url("/ggml-base.bin"), f.dest, [&](std::uint64_t d, std::uint64_t t) {
    if (d < t) marker_seen = marker_seen || fs::exists(f.marker);
    f.progress.callback()(d, t);
  });
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(qm::testing::TempDir::read(f.dest), body);
  EXPECT_FALSE(fs::exists(f.marker));
  EXPECT_FALSE(fs::exists(f.partial));
  EXPECT_TRUE(marker_seen);
  EXPECT_EQ(server.requests().at(0).headers.count("range"), 0u);
  ASSERT_GE(f.progress.calls.size(), 2u);
  EXPECT_EQ(f.progress.calls.back().first, body.size());
  EXPECT_EQ(f.progress.calls.back().second, body.size());
  std::uint64_t last = 0;
  for (size_t i = 0; i + 1 < f.progress.calls.size(); ++i) {
    EXPECT_GT(f.progress.calls[i].first, last + 2 * 1024 * 1024);
    EXPECT_EQ(f.progress.calls[i].second, body.size());
    last = f.progress.calls[i].first;
  }
  EXPECT_EQ(log.at(log::Level::info).front(),
            "Downloading from " + server.url("/ggml-base.bin") + " to " + f.dest.string());
  EXPECT_EQ(log.at(log::Level::info).back(), "Download complete: " + f.dest.string());
}

TEST(Downloader, ResumesWhatTheMarkerVouchesFor) {
  const std::string body = pattern(5000);
  Fixture f;
  HttpTestServer server([&](const TestRequest& r) { return serve_file(r, body); });
  f.leave_partial(body.substr(0, 1000));
  testing::LogCapture log;
  ASSERT_TRUE(f.run(server.url("/m")));
  EXPECT_EQ(server.requests().at(0).header("range"), "bytes=1000-");
  EXPECT_EQ(qm::testing::TempDir::read(f.dest), body);
  EXPECT_EQ(log.count("Resuming download at byte 1000"), 1);
  EXPECT_FALSE(fs::exists(f.marker));

  // A complete target without a marker is fetched again from byte 0.
  f.dir.write("models/ggml-base.bin", "stale but complete");
  ASSERT_TRUE(f.run(server.url("/m")));
  EXPECT_EQ(server.requests().at(1).headers.count("range"), 0u);
  EXPECT_EQ(qm::testing::TempDir::read(f.dest), body);
}

TEST(Downloader, ServerThatIgnoresTheRangeRestartsFromZero) {
  const std::string body = pattern(5000);
  Fixture f;
  HttpTestServer server([&](const TestRequest&) { return Reply::make(200, {}, body); });
  f.leave_partial("garbage that must not stay in front");
  testing::LogCapture log;
  ASSERT_TRUE(f.run(server.url("/m")));
  EXPECT_EQ(qm::testing::TempDir::read(f.dest), body);
  EXPECT_EQ(log.count("Server ignored Range request (status 200 OK), restarting from byte 0"), 1);
}

TEST(Downloader, RangeNotSatisfiable) {
  const std::string body = pattern(1000);
  {  // The bytes on disk are the whole file.
    Fixture f;
    HttpTestServer server([&](const TestRequest&) {
      return Reply::make(416, {{"Content-Range", "bytes */1000"}}, "");
    });
    f.leave_partial(body);
    testing::LogCapture log;
    ASSERT_TRUE(f.run(server.url("/m")));
    EXPECT_EQ(f.progress.calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1000, 1000}}));
    EXPECT_EQ(qm::testing::TempDir::read(f.dest), body);
    EXPECT_FALSE(fs::exists(f.marker));
    EXPECT_EQ(log.count("Server says the range starts at the end: the 1000 bytes on disk are the whole file"), 1);
    EXPECT_EQ(log.count("Download complete"), 0);
  }
  {  // The bytes on disk are not the file: start again.
    Fixture f;
    const std::string whole = pattern(2000);
    HttpTestServer server([&](const TestRequest& r) {
      if (!r.header("range").empty()) return Reply::make(416, {{"Content-Range", "bytes */2000"}}, "");
      return Reply::make(200, {}, whole);
    });
    f.leave_partial(body);
    testing::LogCapture log;
    ASSERT_TRUE(f.run(server.url("/m")));
    EXPECT_EQ(qm::testing::TempDir::read(f.dest), whole);
    EXPECT_EQ(log.count("Server rejected resume range, restarting download from scratch"), 1);
    EXPECT_EQ(log.count("Download attempt 1/5 failed for " + server.url("/m") +
                        ": Range not satisfiable; restarting from byte 0"),
              1);
    EXPECT_EQ(f.waits, std::vector<std::chrono::milliseconds>{2s});
  }
}

TEST(Downloader, ToolDownloadCountersTakeTheDownloadedCount) {
  const std::string body = pattern(1000);
  HttpTestServer server([&](const TestRequest&) { return Reply::make(416, {{"Content-Range", "bytes */1000"}}, ""); });
  Fixture f;
  f.leave_partial(body);
  testing::LogCapture log;
  browser_download_bytes = 0;
  ASSERT_TRUE(download(f.d, server.url("/ChromeSetup.exe"), f.dest, record_browser_download_bytes));
  EXPECT_EQ(browser_download_bytes.load(), 1000u);
  record_node_download_bytes(77, 0);
  EXPECT_EQ(node_download_bytes.load(), 77u);
  browser_download_bytes = 0;
  node_download_bytes = 0;
}

TEST(Downloader, RetriesWithDoublingWaitsAndNamesNoPartialFileThatIsNotThere) {
  Fixture f;
  HttpTestServer server([](const TestRequest&) { return Reply::make(404, {}, "no such model"); });
  testing::LogCapture log;
  auto result = f.run(server.url("/missing"));
  ASSERT_FALSE(result);
  EXPECT_FALSE(fs::exists(f.partial));
  EXPECT_EQ(result.error().display(), "Download of " + server.url("/missing") +
                                          " failed after 5 attempts: HTTP status client error (404 Not Found) for "
                                          "url (" +
                                          server.url("/missing") + ")");
  EXPECT_EQ(f.waits, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s}));
  EXPECT_EQ(log.count("Download attempt 5/5 failed"), 1);
  EXPECT_FALSE(fs::exists(f.dest));  // the error page never becomes the model

  Fixture once;
  once.d = with_retry(once.d, 0, 1s);
  once.d.pause_between_attempts = [&](std::chrono::milliseconds w) { once.waits.push_back(w); };
  EXPECT_FALSE(once.run(server.url("/missing")));
  EXPECT_TRUE(once.waits.empty());
  EXPECT_EQ(server.requests().size(), 6u);
}

TEST(Downloader, FollowsRedirectsButNeverSavesARedirectBody) {
  const std::string body = pattern(3000);
  Fixture f;
  HttpTestServer server([&](const TestRequest& r) {
    if (r.target == "/model") return Reply::make(302, {{"Location", "/cdn/model"}}, "<html>moved</html>");
    if (r.target == "/choice") return Reply::make(300, {}, "<html>pick one</html>");
    return serve_file(r, body);
  });
  testing::LogCapture log;
  ASSERT_TRUE(f.run(server.url("/model")));
  EXPECT_EQ(qm::testing::TempDir::read(f.dest), body);

  Fixture g;
  g.d = with_retry(g.d, 1, 0ms);
  auto result = g.run(server.url("/choice"));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().display().find("HTTP status 300 Multiple Choices is not a file for url"), std::string::npos);
  EXPECT_FALSE(fs::exists(g.dest));
  EXPECT_FALSE(fs::exists(g.marker));
}

TEST(Downloader, StallAndEarlyEndAreResumedByTheNextAttempt) {
  const std::string body = pattern(5000);
  Fixture f;
  f.d.stall_timeout = 1s;
  std::atomic<int> calls{0};
  HttpTestServer server([&](const TestRequest& r) {
    int n = calls++;
    if (n == 0)  // stalls after 1000 bytes
      return Reply::head(200, {{"Content-Length", "5000"}}).bytes(body.substr(0, 1000)).pause(5s).close();
    if (n == 1)  // ends after 3000 bytes
      return Reply::head(206, {{"Content-Length", "4000"}, {"Content-Range", "bytes 1000-4999/5000"}})
          .bytes(body.substr(1000, 2000))
          .close();
    return serve_file(r, body);
  });
  testing::LogCapture log;
  auto result = f.run(server.url("/m"));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(qm::testing::TempDir::read(f.dest), body);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("range"), "bytes=1000-");
  EXPECT_EQ(requests[2].header("range"), "bytes=3000-");
  EXPECT_EQ(log.count("Download attempt 1/5 failed for " + server.url("/m") +
                      ": Download stalled: no data for 1s at 1000/5000 bytes"),
            1);
  EXPECT_EQ(
      log.count("Download attempt 2/5 failed for " + server.url("/m") + ": Download ended early: 3000 of 5000 bytes"),
      1);
  EXPECT_EQ(f.waits, (std::vector<std::chrono::milliseconds>{2s, 4s}));
}

TEST(Downloader, RepliesThatCannotBeTrusted) {
  const std::string body = pattern(5000);
  struct Case {
    const char* name;
    std::function<Reply(const TestRequest&)> reply;
    std::string error;  // the attempt's failure, after the URL
  };
  std::vector<Case> cases = {
      {"no length",
       [&](const TestRequest&) {
         return Reply::head(200, {{"Connection", "close"}}).bytes(body).close();
       },
       "Failed to determine total size from '{url}' \u2014 cannot verify completeness"},
      {"empty file", [&](const TestRequest&) { return Reply::make(200, {}, ""); },
       "Failed to determine total size from '{url}' \u2014 cannot verify completeness"},
      {"more than announced",
       [&](const TestRequest&) {
         return Reply::make(206, {{"Content-Range", "bytes 1000-4999/5000"}}, body + body);
       },
       "Download ended early: "},
      {"range from elsewhere",
       [&](const TestRequest&) {
         return Reply::make(206, {{"Content-Range", "bytes 0-4999/5000"}}, body);
       },
       "Range answered from the wrong offset; restarting from byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.d = with_retry(f.d, 1, 0ms);
    f.leave_partial(body.substr(0, 1000));
    HttpTestServer server(c.reply);
    testing::LogCapture log;
    auto result = f.run(server.url("/m"));
    ASSERT_FALSE(result);
    std::string expected = c.error;
    if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, server.url("/m"));
    ASSERT_NE(result.error().cause(), nullptr);
    EXPECT_TRUE(result.error().cause()->display().starts_with(expected)) << result.error().cause()->display();
    EXPECT_FALSE(fs::exists(f.dest));
  }
}

TEST(Downloader, ParentFolderThatCannotBeMadeEndsAtOnce) {
  qm::testing::TempDir dir;
  dir.write("blocker", "a file where a folder should be");
  HttpTestServer server([](const TestRequest&) { return Reply::make(200, {}, "x"); });
  Downloader d = new_downloader();
  testing::LogCapture log;
  auto result = download(d, server.url("/m"), dir / "blocker/sub/model.bin", {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Not a directory (os error 20)");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log.count("Download attempt"), 0);
}

std::optional<std::uint64_t> total_of(std::string value) {
  base::HttpHeaders headers;
  headers.add("Content-Range", std::move(value));
  return content_range_total_is_known(headers);
}

TEST(Downloader, ContentRangeAndMarkerNames) {
  EXPECT_EQ(content_range_total_is_known(base::HttpHeaders()), std::nullopt);
  EXPECT_EQ(total_of("bytes 100-199/1234"), 1234u);
  EXPECT_EQ(total_of("bytes */1234"), 1234u);
  EXPECT_EQ(total_of("bytes */ +77 "), 77u);
  EXPECT_EQ(total_of("bytes 0-99/*"), std::nullopt);
  EXPECT_EQ(total_of("bytes */-5"), std::nullopt);
  EXPECT_EQ(total_of("bytes */18446744073709551616"), std::nullopt);
  EXPECT_EQ(total_of("bytes */12\x01"), std::nullopt);
  EXPECT_EQ(total_of("99"), 99u);
  EXPECT_EQ(content_range_start("bytes 1000-4999/5000"), 1000u);
  EXPECT_EQ(content_range_start("bytes */5000"), std::nullopt);
  EXPECT_EQ(downloading_marker_path("/m/ggml-base.bin"), fs::path("/m/ggml-base.bin.downloading"));
  EXPECT_EQ(downloading_marker_path("/m/node"), fs::path("/m/node.downloading"));
  EXPECT_EQ(downloading_marker_path("/m/.hidden"), fs::path("/m/.hidden.downloading"));
}

}  // namespace
}  // namespace qm::integrations
