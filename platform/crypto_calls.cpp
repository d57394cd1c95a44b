#define QM_CRYPTO_CALLS_TABLE_ONLY
#include "platform/crypto_calls.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/lazy_library.h"

namespace qm::platform {

const CryptoCalls& libcrypto() {
  static const CryptoCalls calls = [] {
    CryptoCalls c;
    std::string failure;
    static_assert(OPENSSL_VERSION_MAJOR == 3, "the library's name below is OpenSSL 3's");
    void* library = open_library("libcrypto.so.3", failure);
#define QM_CRYPTO_LOAD(name) c.name = reinterpret_cast<decltype(c.name)>(library_symbol(library, #name, failure));
    QM_CRYPTO_CALLS(QM_CRYPTO_LOAD)
#undef QM_CRYPTO_LOAD
    if (!failure.empty()) {
      // As the loader would have refused to start the program without it.
      std::fprintf(stderr, "the program cannot run: %s\n", failure.c_str());
      std::abort();
    }
    return c;
  }();
  return calls;
}

}  // namespace qm::platform
