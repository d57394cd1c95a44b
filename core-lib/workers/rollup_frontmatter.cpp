#include "core-lib/workers/rollup_frontmatter.h"

namespace qm::workers::reconciler {

Result<RollupFrontmatter> rollup_frontmatter_from_yaml(std::string_view yaml) {
  return codec::read_from_yaml<RollupFrontmatter>(yaml);
}

Result<std::string> rollup_frontmatter_to_yaml(const RollupFrontmatter& frontmatter) {
  return codec::to_yaml_text(frontmatter);
}

}  // namespace qm::workers::reconciler
