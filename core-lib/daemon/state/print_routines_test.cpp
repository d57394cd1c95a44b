#include "core-lib/daemon/state/print_routines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qm::daemon {
namespace {

std::string printed(const std::function<void(std::FILE*)>& print) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&buf, &size);
  print(out);
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

TEST(PrintTranscriptSegment, PrintsTheTrimmedTextOrNothing) {
  EXPECT_EQ(printed([](std::FILE* f) { print_transcript_segment({3, "  hello \n"}, f); }), "[Segment 3] hello\n");
  EXPECT_EQ(printed([](std::FILE* f) { print_transcript_segment({4, " \n\t \n"}, f); }), "");
}

struct StatusReport {
  std::string app;
  bool running = false;
};

}  // namespace
}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::StatusReport> = record<daemon::StatusReport>(
    "StatusReport", field(&daemon::StatusReport::app, "app"), field(&daemon::StatusReport::running, "running"));
}  // namespace qm::codec

namespace qm::daemon {
namespace {

TEST(PrintAppStatus, WritesIndentedJsonInFieldOrderAndALineFeed) {
  EXPECT_EQ(printed([](std::FILE* f) {
              print_app_status(StatusReport{"/opt/Tallyfern", true}, f);
            }),
            "{\n  \"app\": \"/opt/Tallyfern\",\n  \"running\": true\n}\n");
}

}  // namespace
}  // namespace qm::daemon
