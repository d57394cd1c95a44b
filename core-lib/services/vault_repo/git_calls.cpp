#define QM_GIT_CALLS_TABLE_ONLY
#include "core-lib/services/vault_repo/git_calls.h"

#include <string>
#include <type_traits>

#include "platform/lazy_library.h"

namespace qm::vault_repo_git {
namespace {

// Why libgit2 could not be loaded, as the library's own last error.
std::string& load_failure() {
  static std::string failure;
  return failure;
}

const git_error* failure_error() {
  static const git_error error{const_cast<char*>(load_failure().c_str()), GIT_ERROR_OS};
  return &error;
}

// A call that cannot reach the library fails as libgit2 fails: a negative
// code, no object, an empty count.
template <class F>
struct Missing;
template <class R, class... A>
struct Missing<R (*)(A...)> {
  static R call(A...) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else if constexpr (std::is_signed_v<R>) {
      return static_cast<R>(GIT_ERROR);
    } else {
      return R{};
    }
  }
};

}  // namespace

const GitCalls& libgit2() {
  static const GitCalls calls = [] {
    GitCalls c;
    std::string& failure = load_failure();
    void* library = platform::open_library("libgit2.so." LIBGIT2_SOVERSION, failure);
#define QM_GIT_LOAD(name) \
  c.name = reinterpret_cast<decltype(c.name)>(platform::library_symbol(library, #name, failure));
    QM_GIT_CALLS(QM_GIT_LOAD)
    QM_GIT_LOAD(git_error_last)
#undef QM_GIT_LOAD
    if (!failure.empty()) {
      // One call missing is the library missing: every call fails alike.
#define QM_GIT_STAND_IN(name) c.name = &Missing<decltype(c.name)>::call;
      QM_GIT_CALLS(QM_GIT_STAND_IN)
#undef QM_GIT_STAND_IN
      c.git_error_last = &failure_error;
    }
    return c;
  }();
  return calls;
}

}  // namespace qm::vault_repo_git
