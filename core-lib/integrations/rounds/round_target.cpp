#include "core-lib/integrations/rounds/round_target.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/studios/studio_briefs.h"
#include "base/text.h"

namespace qm::rounds {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> exact_slug(std::string_view text) {
  auto slug = agents::parse_slug(text);
  if (!slug || *slug != text) return std::nullopt;
  return slug;
}

Result<std::optional<std::string>> growth_map(const fs::path& vault, std::string_view text) {
  const std::string trimmed(base::trim(text));
  if (trimmed.empty()) return std::nullopt;
  if (!exact_slug(trimmed)) {
    return fail(fmt::format(
        "`{}` is not a map's slug: give the folder name under Notes/lurewell/maps/ (lowercase letters, digits and "
        "dashes).",
        trimmed));
  }
  if (!is_file(vault / "Notes/lurewell/maps" / trimmed / "map.md")) {
    return fail(fmt::format(
        "There is no map `{0}` (Notes/lurewell/maps/{0}/map.md). Create it first with `tool create_map`, then trigger "
        "its round.",
        trimmed));
  }
  return trimmed;
}

}  // namespace

std::optional<std::string> about_from_note(const std::optional<std::string>& note) {
  if (!note) return std::nullopt;
  const std::string_view text = base::trim(*note);
  constexpr std::string_view kAbout = "About ";
  if (text.size() <= 5 || !text.starts_with(kAbout)) return std::nullopt;
  std::string_view piece = text.substr(kAbout.size());
  piece = piece.substr(0, piece.find(": "));
  if (piece.size() < 3 || !piece.ends_with(".md")) return std::nullopt;
  return std::string(piece);
}

std::optional<std::string> map_from_about(const fs::path& vault, std::string_view about) {
  std::string path(about);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string prefix = vault.string();
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
  while (prefix.ends_with('/')) prefix.pop_back();
  prefix += '/';
  std::string_view rest = path;
  if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  constexpr std::string_view kMaps = "Notes/lurewell/maps/";
  if (!rest.starts_with(kMaps)) return std::nullopt;
  rest.remove_prefix(kMaps.size());
  return exact_slug(rest.substr(0, rest.find('/')));
}

Result<std::optional<std::string>> resolve_studio_map(const fs::path& vault,
                                                      std::optional<models::DreamerCadence> cadence,
                                                      const std::optional<std::string>& map,
                                                      const std::optional<std::string>& books) {
  using models::DreamerCadence;
  if (cadence == DreamerCadence::Studio) {
    const services::StudioHome home = services::studio_home(vault);
    if (!home.folder) return fail(home.edition + " has no studios.");
    const std::string name = map ? std::string(base::trim(*map)) : std::string();
    if (name.empty()) {
      return fail(fmt::format("A studio session needs `map`: the studio's name (its folder under {}/).", *home.folder));
    }
    if (exact_slug(name) && is_file(vault / *home.folder / name / "CHARTER.md")) return name;
    return fail(fmt::format("There is no studio `{0}` ({1}/{0}/CHARTER.md). Make it with `tool create_studio`.", name,
                            *home.folder));
  }
  if (cadence == DreamerCadence::Workstream) return fail(std::string("Tallyfern does not run workstreams."));
  const bool growth = cadence == DreamerCadence::GrowthRound;
  if (map) return growth_map(vault, *map);
  if (growth && books) return growth_map(vault, *books);
  return std::nullopt;
}

}  // namespace qm::rounds
