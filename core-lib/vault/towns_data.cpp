// The gazetteer's gzip bytes, placed in the program by the assembler so the
// build needs no generated source. QM_TOWNS_GZ is the file's absolute path,
// as a string literal.
#include <cstddef>
#include <string_view>

#include "core-lib/vault/town_lookup.h"

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    "qm_towns_gz_begin:\n"
    ".incbin \"" QM_TOWNS_GZ
    "\"\n"
    "qm_towns_gz_end:\n"
    ".previous\n");

extern "C" const char qm_towns_gz_begin[] __asm__("qm_towns_gz_begin");
extern "C" const char qm_towns_gz_end[] __asm__("qm_towns_gz_end");

namespace qm::vault::detail {
std::string_view builtin_gazetteer_gzip() {
  return {qm_towns_gz_begin, static_cast<std::size_t>(qm_towns_gz_end - qm_towns_gz_begin)};
}
}  // namespace qm::vault::detail
