#define QM_GIT_CALLS_TABLE_ONLY
#include "core-lib/services/vault_repo/git_calls.h"

#include <mutex>
#include <string>
#include <type_traits>

#include "platform/lazy_library.h"

namespace qm::vault_repo_git {
namespace {

// libgit2 starts libssh2 as it starts, and libssh2 then sets up the C crypto
// library (its built-in engines, its configuration file, its providers):
// over a megabyte that only an SSH fetch or push uses, while the daemon's
// repository work is local. So libssh2 is started first without its crypto
// (libgit2's own start then only counts), and the transfer calls
// ready_for_transfer(), which sets the crypto up exactly as libssh2 would
// have: its OpenSSL back end's set-up is these two calls.
struct SshCrypto {
  int (*ssh_init)(int flags) = nullptr;
  void (*load_engines)() = nullptr;
  int (*register_engines)() = nullptr;
};

SshCrypto& ssh_crypto() {
  static SshCrypto calls;
  return calls;
}

constexpr int kSshInitNoCrypto = 0x0001;  // LIBSSH2_INIT_NO_CRYPTO

decltype(&::git_libgit2_init) library_init = nullptr;

int init_without_ssh_crypto() {
  // libssh2 counts its starts and sets up its crypto only on the first, so
  // the start made here, never ended, leaves libgit2's start and end with
  // nothing to do.
  static const bool started = [] {
    const SshCrypto& c = ssh_crypto();
    return c.ssh_init != nullptr && c.ssh_init(kSshInitNoCrypto) == 0;
  }();
  (void)started;
  return library_init();
}

// The OpenSSL back end's crypto set-up, when the loaded libssh2 has one:
// otherwise libgit2's start is left as it is.
void find_ssh_crypto(void* library) {
  std::string missing;
  SshCrypto c;
  c.ssh_init = reinterpret_cast<int (*)(int)>(platform::library_symbol(library, "libssh2_init", missing));
  c.load_engines =
      reinterpret_cast<void (*)()>(platform::library_symbol(library, "ENGINE_load_builtin_engines", missing));
  c.register_engines =
      reinterpret_cast<int (*)()>(platform::library_symbol(library, "ENGINE_register_all_complete", missing));
  if (missing.empty()) ssh_crypto() = c;
}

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
// The library's one call with a variable list of arguments.
template <class R, class... A>
struct Missing<R (*)(A..., ...)> {
  static R call(A..., ...) { return static_cast<R>(GIT_ERROR); }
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
    if (failure.empty()) {
      find_ssh_crypto(library);
      if (ssh_crypto().ssh_init != nullptr) {
        library_init = c.git_libgit2_init;
        c.git_libgit2_init = &init_without_ssh_crypto;
      }
    }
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

void ready_for_transfer() {
  (void)libgit2();
  static std::once_flag once;
  std::call_once(once, [] {
    const SshCrypto& c = ssh_crypto();
    if (c.ssh_init == nullptr) return;
    c.load_engines();
    c.register_engines();
  });
}

}  // namespace qm::vault_repo_git
