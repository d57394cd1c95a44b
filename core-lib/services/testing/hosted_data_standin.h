// Test support: the hosted_data stand-in (the company register, or the demo
// dataset's file host) on a loopback port, ended with the object, and the
// requests it logged.
//
//   HostedDataStandin reg("company", dir / "register", dir / "script.json");
//   company_db_request(reg.url(), ...);
//   reg.requests()[0]["path"];   // "/v1/search"
#pragma once

#include <filesystem>
#include <string>

#include "core-lib/services/testing/recording_standin.h"
#include "platform/testing/build_paths.h"

namespace qm::testing {

namespace hosted_data_detail {
inline platform::SpawnOptions options(std::string service, const std::filesystem::path& folder,
                                      const std::filesystem::path& source) {
  platform::SpawnOptions options;
  options.program = qm::build_paths::standin_hosted_data();
  options.args = {std::move(service), (folder / "port").string(), source.string(), (folder / "requests.log").string()};
  return options;
}
}  // namespace hosted_data_detail

class HostedDataStandin : public RecordingStandin {
 public:
  // `source` is the script (company) or the root folder (dataset).
  HostedDataStandin(std::string service, const std::filesystem::path& folder, const std::filesystem::path& source)
      : RecordingStandin(hosted_data_detail::options(std::move(service), folder, source), folder / "port",
                         folder / "requests.log") {}
};

}  // namespace qm::testing
