// The names of the system's multiplexer sessions. A session carries its whole
// meaning in its name: which product started it, round or the person's own
// session, the round's cadence, period and map, the vault it belongs to and
// when it started. Every component reads names with these pure functions.
//
//   auto name = "tf-dreamer-period-close-2025-03-" + vault_tag("/home/ada/Vault") + "-86400";
//   auto parsed = parse_round_session_name(name);   // cadence "period-close", period "2025-03"
//
// Rules a caller must know:
// - The system writes "tf-" in every name it makes and recognises "qm-" too.
// - parse_round_session_name is strict: a name off the grammar gives nothing.
// - is_own_session_name is the gate for every command that names a session
//   to the multiplexer: only such names are ever put into a target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace qm::agents {

inline constexpr std::string_view kSessionPrefix = "tf-";
inline constexpr std::string_view kLegacySessionPrefix = "qm-";

struct RoundSessionName {
  std::string cadence;
  std::optional<std::string> period;
  std::optional<std::string> vault_tag;
  std::optional<std::string> slug;
  std::int64_t stamp = 0;
  friend bool operator==(const RoundSessionName&, const RoundSessionName&) = default;
};

// "v" and 8 lower-case hex digits from a 64-bit FNV-1a-style hash of the
// folder's text, exactly as given.
std::string vault_tag(std::string_view vault_folder);
bool is_vault_tag(std::string_view text);
// The tag of the configured vault root; none when the configuration cannot be
// read or names no vault.
std::optional<std::string> current_vault_tag();
// The tag of any name ending in "-<tag>-<integer>".
std::optional<std::string> session_name_vault_tag(std::string_view name);

std::optional<RoundSessionName> parse_round_session_name(std::string_view name);
inline std::optional<RoundSessionName> parse_round_session(std::string_view name) {
  return parse_round_session_name(name);
}
std::optional<std::string> round_session_cadence(std::string_view name);
std::optional<std::string> round_session_slug(std::string_view name);

std::string canonical_cadence(std::string_view cadence);
std::vector<std::string> round_session_prefixes(std::string_view cadence);
std::optional<std::string> parse_slug(std::string_view text);
std::optional<std::string> parse_period(std::string_view text);
std::vector<std::string> sessions_of_cadence(const std::vector<std::string>& names,
                                             const std::optional<std::string>& wanted_slug);
// The names that are no round-session name, or one without a slug, in order.
std::vector<std::string> keep_sessions_without_slug(std::vector<std::string> names);
bool is_interactive_session_name(std::string_view name);
// The second the person's own session started, which its name carries
// ("tf-yours-<tag>-<stamp>"); none for any other name.
std::optional<std::int64_t> interactive_session_started_at(std::string_view name);

enum class NameOrder { older, equal, newer };
NameOrder compare_session_names(std::string_view a, std::string_view b);

// A decimal signed 64-bit integer: optional sign, at least one digit.
inline std::optional<std::int64_t> parse_session_integer(std::string_view text) {
  return base::parse_decimal_integer(text);
}

// True for a name the system may hand to the multiplexer: one of the two
// prefixes, then 1 to 200 bytes of ASCII letters, digits, "-" and "_". The
// multiplexer reads ":", ".", "=", "*", "?" and "[" in a target as syntax, so
// a name holding any of them could address another session.
bool is_own_session_name(std::string_view name);

// "tf-yours-<tag>-<stamp>": the person's own session on a vault.
std::string interactive_session_name(std::string_view vault_folder, std::int64_t stamp);

}  // namespace qm::agents
