// Whether an address may be reached from this program with something that
// must not be read or changed on the way: https anywhere, plain http only to
// this machine's loopback address.
//
//   if (!base::is_https_or_loopback_http(base)) return fail("must be https ...");
#pragma once

#include <string_view>

namespace qm::base {

// "https://…", or "http://127.0.0.1", "http://localhost" or "http://[::1]"
// followed by nothing, a port (":" and digits) or "/". Scheme and host
// compare without ASCII case.
bool is_https_or_loopback_http(std::string_view url);

}  // namespace qm::base
