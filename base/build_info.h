// What this program was built from: the product version, and the git commit
// and branch of the checkout ("unknown" outside one). They live in one small
// file the build generates, so that a new commit recompiles that file alone,
// not every file that reports them.
#pragma once

namespace qm::build_info {

const char* version();
const char* commit();
const char* branch();

}  // namespace qm::build_info
