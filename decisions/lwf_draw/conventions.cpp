#include "decisions/lwf_draw/conventions.h"

#include <limits>

#include "base/text.h"

namespace qm::decisions::lwf_draw {

std::string_view role_name(Role role) { return kRoleNames[static_cast<size_t>(role)]; }

std::optional<Role> role_named(std::string_view name) {
  for (size_t i = 0; i < kRoleNames.size(); ++i) {
    if (kRoleNames[i] == name) return static_cast<Role>(i);
  }
  return std::nullopt;
}

std::string role_css_name(Role role) {
  std::string out = "--map-";
  for (char c : role_name(role)) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string role_var(Role role) { return "var(" + role_css_name(role) + ")"; }

std::string band_text(const Band& band) { return band.ring ? std::to_string(*band.ring) : "inner"; }

namespace {

// ASCII digits with one optional leading "+", within 64 bits.
std::optional<std::uint64_t> read_ring_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

}  // namespace

std::optional<Selection> parse_selection(const json::Value& value) {
  const json::Value* hit = member(value, "hit");
  if (!hit || !hit->is_string()) return std::nullopt;
  if (hit->as_string() == "centre") return PickedCentre{};
  if (hit->as_string() == "market") return PickedMarket{};
  if (hit->as_string() != "cell") return std::nullopt;
  const json::Value* band = member(value, "band");
  if (!band || !band->is_string()) return std::nullopt;
  PickedCell cell;
  if (band->as_string() != "inner") {
    const auto ring = read_ring_number(band->as_string());
    if (!ring) return std::nullopt;
    cell.band = Band::of_ring(*ring);
  }
  const json::Value* sector = member(value, "sector");
  if (!sector || !sector->is_string()) return std::nullopt;
  cell.sector = sector->as_string();
  const json::Value* owner = member(value, "owner");
  if (owner && owner->is_string() && !owner->as_string().empty()) cell.owner = owner->as_string();
  return cell;
}

std::string count_text(const maps::Count& count) {
  if (count.state == "exact" && count.n) return std::to_string(*count.n);
  if (count.state == "at_least" && count.n) return "\u2265" + std::to_string(*count.n);
  return "?";
}

std::string count_text(const std::optional<maps::Count>& count) { return count ? count_text(*count) : "?"; }

std::uint32_t fnv1a_scalars(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    h = (h ^ static_cast<std::uint32_t>(d.cp)) * 16777619u;
    i += d.len;
  }
  return h;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

}  // namespace qm::decisions::lwf_draw
