// The links in the tail of a terminal pane: the text cleaned of terminal
// control sequences as the session host cleans a captured pane
// (decisions::strip_ansi: cursor moves become line feeds or blanks,
// window-title commands are dropped), then every "https://" link with a
// host, and the coding agent's sign-in link among them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::desktop {

// The host the coding agent's sign-in page is served from.
inline constexpr std::string_view kAgentSignInHost = "claude.ai";

struct PaneLinks {
  std::string latest;
  std::optional<std::string> sign_in;
};
// None when the tail holds no link with a host.
std::optional<PaneLinks> pane_links(std::string_view tail);

// The host of an "https://" link (no user part, no port), or none.
std::optional<std::string> url_host(std::string_view link);

}  // namespace qm::desktop
