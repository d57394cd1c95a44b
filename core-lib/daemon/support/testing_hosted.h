// Test support: the stand-in of the hosted services (stand-ins/hosted) run
// on a loopback port, answering every request with one status and keeping
// each request it received (method, path, headers, body, whether the
// signature held) for the test to read.
//
//   HostedStandin hosted(dir / "hosted", 201, key);
//   env.set("QM_HOSTED_SERVICES_URL", hosted.url());
//   ...
//   EXPECT_EQ(hosted.requests().size(), 1U);
#pragma once

#include <filesystem>
#include <string>

#include "core-lib/services/testing/recording_standin.h"
#include "platform/testing/build_paths.h"

namespace qm::testing {

namespace hosted_detail {
inline platform::SpawnOptions options(const std::filesystem::path& folder, int status, const std::string& key) {
  platform::SpawnOptions options;
  options.program = qm::build_paths::standin_hosted();
  options.args = {(folder / "port").string(), (folder / "requests.log").string(), std::to_string(status)};
  if (!key.empty()) options.env = {{"QM_REPORT_SIGNING_KEY", key}};
  return options;
}
}  // namespace hosted_detail

class HostedStandin : public RecordingStandin {
 public:
  // `key` empty: the stand-in inherits QM_REPORT_SIGNING_KEY from the test.
  HostedStandin(const std::filesystem::path& folder, int status, const std::string& key = {})
      : RecordingStandin(hosted_detail::options(folder, status, key), folder / "port", folder / "requests.log") {}
};

}  // namespace qm::testing
