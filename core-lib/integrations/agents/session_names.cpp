#include "core-lib/integrations/agents/session_names.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>

#include "core-lib/services/config/config_service.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"
#include "decisions/slug_rules.h"

namespace qm::agents {
namespace {

bool starts_with_prefix(std::string_view name) {
  return name.starts_with(kSessionPrefix) || name.starts_with(kLegacySessionPrefix);
}

}  // namespace

std::string vault_tag(std::string_view vault_folder) {
  std::string text = base::lossy_utf8(vault_folder);
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char b : text) {
    h ^= b;
    h *= 0x1000000001b3ULL;
  }
  auto t = static_cast<std::uint32_t>(h ^ (h >> 32));
  return fmt::format("v{:08x}", t);
}

bool is_vault_tag(std::string_view text) {
  if (text.size() != 9 || text[0] != 'v') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> current_vault_tag() {
  auto config = config::load_config();
  if (!config || config->quillmoor_path.empty()) return std::nullopt;
  return vault_tag(config->quillmoor_path);
}

std::optional<std::string> session_name_vault_tag(std::string_view name) {
  auto last = name.rfind('-');
  if (last == std::string_view::npos || !parse_session_integer(name.substr(last + 1))) return std::nullopt;
  std::string_view head = name.substr(0, last);
  auto before = head.rfind('-');
  if (before == std::string_view::npos) return std::nullopt;
  std::string_view tag = head.substr(before + 1);
  if (!is_vault_tag(tag)) return std::nullopt;
  return std::string(tag);
}

std::optional<RoundSessionName> parse_round_session_name(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("tf-dreamer-"))
    rest = name.substr(11);
  else if (name.starts_with("qm-dreamer-"))
    rest = name.substr(11);
  else
    return std::nullopt;

  auto last = rest.rfind('-');
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view x = rest.substr(0, last);
  std::string_view last_piece = rest.substr(last + 1);
  auto stamp = parse_session_integer(last_piece);
  if (!stamp || decisions::is_valid_period(last_piece)) return std::nullopt;

  RoundSessionName out;
  out.stamp = *stamp;
  std::string_view y;
  auto tag_dash = x.rfind('-');
  if (tag_dash != std::string_view::npos && is_vault_tag(x.substr(tag_dash + 1))) {
    out.vault_tag = std::string(x.substr(tag_dash + 1));
    y = x.substr(0, tag_dash);
  } else if (is_vault_tag(x)) {
    return std::nullopt;
  } else {
    y = x;
  }

  std::string_view head = y;
  if (auto dd = y.find("--"); dd != std::string_view::npos) {
    std::string_view slug_text = y.substr(dd + 2);
    auto slug = parse_slug(slug_text);
    if (!slug || *slug != slug_text) return std::nullopt;
    out.slug = std::move(*slug);
    head = y.substr(0, dd);
  }

  std::string_view cadence = head;
  if (auto d1 = head.rfind('-'); d1 != std::string_view::npos) {
    std::string_view a = head.substr(0, d1);
    std::string_view b1 = head.substr(d1 + 1);
    bool done = false;
    if (auto d2 = a.rfind('-'); d2 != std::string_view::npos) {
      std::string joined = std::string(a.substr(d2 + 1)) + "-" + std::string(b1);
      if (decisions::is_valid_period(joined)) {
        cadence = a.substr(0, d2);
        out.period = joined;
        done = true;
      }
    }
    if (!done && decisions::is_valid_period(b1)) {
      cadence = a;
      out.period = std::string(b1);
    }
  }
  if (cadence.empty()) return std::nullopt;
  out.cadence = canonical_cadence(cadence);
  return out;
}

std::optional<std::string> round_session_cadence(std::string_view name) {
  auto parsed = parse_round_session_name(name);
  if (!parsed) return std::nullopt;
  return parsed->cadence;
}

std::optional<std::string> round_session_slug(std::string_view name) {
  auto parsed = parse_round_session_name(name);
  if (!parsed) return std::nullopt;
  return parsed->slug;
}

std::string canonical_cadence(std::string_view cadence) {
  std::string form(cadence);
  for (char& c : form) {
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  if (form == "map-scan") return "growth-round";
  return std::string(cadence);
}

std::vector<std::string> round_session_prefixes(std::string_view cadence) {
  std::string c = canonical_cadence(cadence);
  std::vector<std::string> names = {c};
  if (c == "growth-round") names.push_back("map-scan");
  std::vector<std::string> out;
  for (const std::string& n : names) {
    for (std::string_view p : {"tf-dreamer-", "qm-dreamer-"}) {
      std::string prefix = std::string(p) + n + "-";
      if (std::find(out.begin(), out.end(), prefix) == out.end()) out.push_back(prefix);
    }
  }
  return out;
}

std::optional<std::string> parse_slug(std::string_view text) { return decisions::parse_slug(text); }

std::optional<std::string> parse_period(std::string_view text) {
  std::string_view t = base::trim(text);
  if (!decisions::is_valid_period(t)) return std::nullopt;
  return std::string(t);
}

std::vector<std::string> sessions_of_cadence(const std::vector<std::string>& names,
                                             const std::optional<std::string>& wanted_slug) {
  std::vector<std::string> matched;
  for (const std::string& n : names) {
    auto parsed = parse_round_session_name(n);
    if (parsed ? parsed->slug == wanted_slug : !wanted_slug) matched.push_back(n);
  }
  if (!matched.empty() || !wanted_slug) return matched;
  return keep_sessions_without_slug(names);
}

std::vector<std::string> keep_sessions_without_slug(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) {
    auto parsed = parse_round_session_name(n);
    return parsed && parsed->slug;
  });
  return names;
}

bool is_interactive_session_name(std::string_view name) {
  return name.starts_with("tf-yours-") || name.starts_with("qm-yours-");
}

std::optional<std::int64_t> interactive_session_started_at(std::string_view name) {
  if (!is_interactive_session_name(name)) return std::nullopt;
  const std::size_t dash = name.rfind('-');
  const auto stamp = parse_session_integer(name.substr(dash + 1));
  if (!stamp || *stamp <= 0) return std::nullopt;
  return stamp;
}

NameOrder compare_session_names(std::string_view a, std::string_view b) {
  auto pa = parse_round_session_name(a);
  auto pb = parse_round_session_name(b);
  if (pa && pb && pa->stamp != pb->stamp) return pa->stamp < pb->stamp ? NameOrder::older : NameOrder::newer;
  if (pa && !pb) return NameOrder::newer;
  if (!pa && pb) return NameOrder::older;
  int c = a.compare(b);
  return c < 0 ? NameOrder::older : c > 0 ? NameOrder::newer : NameOrder::equal;
}

bool is_own_session_name(std::string_view name) {
  if (!starts_with_prefix(name) || name.size() <= 3 || name.size() > 203) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string interactive_session_name(std::string_view vault_folder, std::int64_t stamp) {
  return fmt::format("tf-yours-{}-{}", vault_tag(vault_folder), stamp);
}

}  // namespace qm::agents
