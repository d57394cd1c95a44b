#include "core-lib/services/maps/map_folders.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "core-lib/services/maps/map_notes.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/map_ask.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMaps = "Notes/lurewell/maps";
constexpr std::string_view kArchived = "Notes/lurewell/archived-maps";

// The ASCII spelling of one character ("é" -> "e", "ß" -> "ss"); empty when
// it has none.
std::string ascii_spelling(std::string_view character) {
  static std::once_flag once;
  static std::unique_ptr<icu::Transliterator> to_ascii;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    to_ascii.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) to_ascii.reset();
  });
  if (!to_ascii) return {};
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
  // The transliterator keeps no state between calls; one caller at a time.
  static std::mutex mutex;
  {
    std::lock_guard lock(mutex);
    to_ascii->transliterate(text);
  }
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool names_no_folder(std::string_view map) {
  return map.empty() || map.find_first_of("/\\") != std::string_view::npos || map.starts_with('.');
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// One element of a flow list as it stands where YAML reads it back as that
// text, else quoted: a bracket, a brace, a line break or an indicator would
// end the list early, nest another in it or break the whole front matter.
std::string flow_list_item(const std::string& item) {
  if (item.find_first_of("[]{}") == std::string::npos && decisions::yaml_text(item) == item) return item;
  return decisions::yaml_quote(item);
}

std::string map_md_text(const std::string& name, const std::vector<std::string>& shared) {
  std::string out = "---\nrecord: map\nname: " + decisions::yaml_quote(name) + "\n";
  if (!shared.empty()) {
    std::vector<std::string> items;
    for (const std::string& item : shared) items.push_back(flow_list_item(item));
    out += fmt::format("shared: [{}]\n", fmt::join(items, ", "));
  }
  out += "---\n\n## Market\n\n## Lede\n\n## Sources\n\n## Maturity\n";
  return out;
}

// A map's slug names its folder and its round's session, which take a slug
// of at most 64 characters: a longer one is cut at the end of its last whole
// word within them (a single longer word, at 64).
constexpr std::size_t kMapSlugMax = 64;

std::string map_slug_of_length(std::string slug) {
  if (slug.size() <= kMapSlugMax) return slug;
  std::size_t end = kMapSlugMax;
  if (slug[end] != '-') {
    const std::size_t dash = slug.rfind('-', end);
    if (dash != std::string::npos && dash > 0) end = dash;
  }
  slug.resize(end);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace

std::string map_slug(std::string_view text) {
  std::string out;
  bool gap = false;
  const auto take = [&](char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!is_alnum(c)) {
      gap = true;
      return;
    }
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += c;
  };
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char d = base::decode_utf8_at(text, i);
    if (!d.bad && d.cp < 0x80) {
      take(static_cast<char>(d.cp));
    } else if (d.bad) {
      gap = true;
    } else {
      for (char c : ascii_spelling(text.substr(i, d.len))) take(static_cast<unsigned char>(c) < 0x80 ? c : '-');
    }
    i += d.len;
  }
  return out;
}

std::string map_display_name(const fs::path& path, std::string_view slug) {
  if (auto text = base::read_bounded(path, base::FileKind::note)) {
    if (auto name = decisions::frontmatter_field(*text, "name")) return *name;
  }
  return std::string(slug);
}

std::vector<std::string> list_live_maps(const fs::path& vault) {
  std::vector<std::string> out;
  for (auto& [slug, text] : decisions::maps::list_growth_maps(list_map_notes(vault).files)) out.push_back(slug);
  return out;
}

std::vector<std::pair<std::string, std::string>> archived_map_entries(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path md = it->path() / "map.md";
    std::error_code file_ec;
    if (!fs::is_regular_file(md, file_ec)) continue;
    std::string slug = base::lossy_utf8(it->path().filename().native());
    std::string name = map_display_name(md, slug);
    out.emplace_back(std::move(slug), std::move(name));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> list_archived_maps(const fs::path& vault) {
  std::vector<std::pair<std::string, std::string>> out = archived_map_entries(vault / kArchived);
  std::sort(out.begin(), out.end());
  return out;
}

Result<CreatedMap> create_map_folder(const fs::path& vault, base::Edition edition, const NewMap& map,
                                     std::int64_t now_unix, std::string_view program) {
  if (edition != base::Edition::Lurewell && edition != base::Edition::Tallyfern) {
    return fail(fmt::format("{} does not keep maps: create_map is for a map brand's vault",
                            base::edition_display_name(edition)));
  }
  std::string name;
  {
    bool gap = false;
    for (std::size_t i = 0; i < map.name.size();) {
      const base::Utf8Char d = base::decode_utf8_at(map.name, i);
      if (!d.bad && base::is_white_space(d.cp)) {
        gap = true;
      } else {
        if (gap && !name.empty()) name += ' ';
        gap = false;
        name.append(map.name, i, d.len);
      }
      i += d.len;
    }
  }
  if (name.empty()) return fail("name is empty: say what the map is for (a product, brand or service)");
  std::optional<std::string> site;
  if (map.site && !base::trim(*map.site).empty()) site = std::string(base::trim(*map.site));
  std::vector<std::string> shared;
  if (map.shared) {
    std::string_view rest = *map.shared;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = base::trim(rest.substr(0, comma));
      if (!piece.empty()) shared.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::string slug;
  if (map.slug && !base::trim(*map.slug).empty()) {
    const std::string given(base::trim(*map.slug));
    slug = map_slug_of_length(map_slug(given));
    if (slug != given) {
      return fail(fmt::format("`{}` is not a slug (lowercase ASCII words joined by `-`); `{}` is", given, slug));
    }
  } else {
    slug = map_slug_of_length(map_slug(name));
  }
  if (slug.empty()) return fail(fmt::format("`{}` gives no slug: pass slug=<lowercase-words>", name));

  const std::string live = fmt::format("{}/{}", kMaps, slug);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(vault / live / "map.md", ec))) {
    return fail(fmt::format(
        "the map `{}` already exists: {}/ (its map.md is there); pick another slug=, or work in that one", slug, live));
  }
  const std::string archived = fmt::format("{}/{}", kArchived, slug);
  if (fs::exists(fs::symlink_status(vault / archived / "map.md", ec))) {
    return fail(
        fmt::format("the map `{}` was archived: {}/. Bring it back with `{} tool archive_map map={} restore=true`, "
                    "or pick another slug=",
                    slug, archived, program, slug));
  }
  // Made through the folders they go in, as opened: a round may have left a
  // link where a folder of the maps was, and nothing is made through one
  // that leads out of the vault.
  if (auto made = base::create_folders(vault / live); !made)
    return fail(fmt::format("cannot create {}: {}", live, made.error().display()));
  // Created only when absent: two creations of one slug cannot both win.
  if (auto written = platform::write_new_file_synced(vault / live / "map.md", map_md_text(name, shared), 0644);
      !written) {
    if (written.error().os_error() == EEXIST)
      return fail(fmt::format("the map `{}` already exists: {}/ (its map.md is there)", slug, live));
    return fail(fmt::format("cannot write {}/map.md: {}", live, written.error().display()));
  }

  std::string ask = site ? fmt::format(
                               "Draw this new map for the first time: {}. Read what it offers at {} (this is the "
                               "answer to first run's \"Tell me what you offer, or point me to it\" for this map).",
                               name, *site)
                         : fmt::format(
                               "Draw this new map for the first time: {}. Only the name was given: find what it "
                               "offers yourself (its site, the person's other maps and files, the web), and ask the "
                               "person by card only what you cannot find, as first run's \"Tell me what you offer, "
                               "or point me to it\".",
                               name);
  if (map.about && !base::trim(*map.about).empty()) ask += "\n\n" + std::string(base::trim(*map.about));
  const auto card = decisions::compose_map_ask(slug, ask, std::nullopt, now_unix);
  if (card) {
    const fs::path card_path = vault / card->path;
    if (auto made = base::create_folders(card_path.parent_path()); !made)
      return fail(fmt::format("cannot create {}: {}", card_path.parent_path().string(), made.error().display()));
    // The map was made just now: its ask is a new file of a new folder.
    if (auto written = platform::write_new_file_synced(card_path, card->text, 0644); !written)
      return fail(fmt::format("cannot write {}: {}", card->path, written.error().display()));
  }
  return CreatedMap{
      slug, name, live, card ? card->path : std::string(),
      fmt::format("Start its round with `{} tool trigger_dreamer cadence=growth-round map={}`: it answers "
                  "the ask and draws the map for the first time.",
                  program, slug)};
}

Result<MovedMap> archive_map_folder(const fs::path& vault, std::string_view given) {
  const std::string map(base::trim(given));
  if (names_no_folder(map) || !is_file(vault / kMaps / map / "map.md")) {
    return fail(fmt::format("there is no map `{}` (Notes/lurewell/maps/{}/map.md)", map, map));
  }
  if (list_live_maps(vault).size() <= 1) {
    return fail(
        fmt::format("`{}` is the only map: add the next product before you stop tracking this one, or Home has "
                    "nothing to draw",
                    map));
  }
  const std::string target = fmt::format("{}/{}", kArchived, map);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(vault / target, ec))) {
    return fail(fmt::format("{}/ already exists: move or rename it before archiving `{}` again", target, map));
  }
  const std::string name = map_display_name(vault / kMaps / map / "map.md", map);
  // Moved within the vault's folders or not at all (a link a round left in
  // place of the archive's folder leads nowhere).
  if (auto made = base::create_folders(vault / kArchived); !made)
    return fail(fmt::format("cannot create the archive: {}", made.error().display()));
  auto moved = platform::rename_no_replace(vault / kMaps / map, vault / target);
  if (!moved)
    return fail(fmt::format("cannot move Notes/lurewell/maps/{} to {}: {}", map, target, moved.error().display()));
  if (!*moved)
    return fail(fmt::format("{}/ already exists: move or rename it before archiving `{}` again", target, map));
  return MovedMap{map, name, target};
}

Result<MovedMap> restore_map_folder(const fs::path& vault, std::string_view given) {
  const std::string map(base::trim(given));
  if (names_no_folder(map) || !is_file(vault / kArchived / map / "map.md")) {
    return fail(fmt::format("there is no archived map `{}` (Notes/lurewell/archived-maps/{}/map.md)", map, map));
  }
  const std::string target = fmt::format("{}/{}", kMaps, map);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(vault / target, ec))) {
    return fail(fmt::format("{}/ exists already: a live map has the slug `{}`", target, map));
  }
  const std::string name = map_display_name(vault / kArchived / map / "map.md", map);
  if (auto made = base::create_folders(vault / kMaps); !made)
    return fail(fmt::format("cannot create Notes/lurewell/maps: {}", made.error().display()));
  auto moved = platform::rename_no_replace(vault / kArchived / map, vault / target);
  if (!moved)
    return fail(fmt::format("cannot move Notes/lurewell/archived-maps/{} back: {}", map, moved.error().display()));
  if (!*moved) return fail(fmt::format("{}/ exists already: a live map has the slug `{}`", target, map));
  return MovedMap{map, name, target};
}

}  // namespace qm::services
