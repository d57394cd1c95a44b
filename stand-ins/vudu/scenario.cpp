#include "stand-ins/vudu/scenario.h"

#include <cstdlib>

#include <fmt/core.h>

#include "core-lib/utils/bounded_read.h"

namespace qm::vudu {

Result<Scenario> load_scenario() {
  const char* path = std::getenv("VUDU_SCRIPT");
  if (path == nullptr || *path == '\0') return Scenario{};
  auto text = utils::read_bounded(path, utils::FileKind::data);
  if (!text) return fail(fmt::format("cannot read the script {}: {}", path, text.error().display()));
  auto scenario = codec::read_from_text<Scenario>(*text);
  if (!scenario) return fail(fmt::format("bad script {}: {}", path, scenario.error().display()));
  return scenario;
}

}  // namespace qm::vudu
