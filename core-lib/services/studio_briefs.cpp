#include "core-lib/services/studio_briefs.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core-lib/codec/yaml_codec.h"
#include "core-lib/services/map_folders.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/edition.h"
#include "core-lib/utils/frontmatter.h"
#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"
#include "decisions/text_rules.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

struct BriefHeader {
  std::string record = "brief";
  std::string studio;
  std::optional<std::string> map;
  std::string from;
  std::string status = "open";
  std::string created;
};

bool is_slug(std::string_view s) {
  if (s.empty() || s.size() > 64 || s.front() == '-' || s.back() == '-' || s.find("--") != std::string_view::npos) {
    return false;
  }
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::vector<std::string> studio_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (fs::is_regular_file(it->path() / "CHARTER.md", fe)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::BriefHeader> = record<services::BriefHeader>(
    "BriefHeader", field(&services::BriefHeader::record, "record"), field(&services::BriefHeader::studio, "studio"),
    field(&services::BriefHeader::map, "map").defaulted().omit_if_none(),
    field(&services::BriefHeader::from, "from"), field(&services::BriefHeader::status, "status"),
    field(&services::BriefHeader::created, "created"));
}  // namespace qm::codec

namespace qm::services {

StudioHome studio_home(const fs::path& vault) {
  std::error_code ec;
  const auto edition = utils::detect_vault_edition(vault);
  if (!edition) {
    // A current vault; an old Quillmoor vault keeps its own studios folder.
    if (!fs::is_directory(vault / utils::kVaultSettingsFolder, ec) && fs::is_directory(vault / ".quillmoor", ec)) {
      return {"Quillmoor", "Notes/quillmoor/studios"};
    }
    return {"Tallyfern", "Notes/lurewell/studios"};
  }
  const std::string name(utils::edition_display_name(*edition));
  if (*edition == utils::Edition::Lurewell) return {name, "Notes/lurewell/studios"};
  return {name, std::nullopt};
}

std::string studio_brief_title(std::string_view message) {
  std::string_view first;
  for (std::string_view line : decisions::split_lines(message)) {
    if (!utils::trim(line).empty()) {
      first = utils::trim(line);
      break;
    }
  }
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < first.size()) {
    while (i < first.size() && (first[i] == ' ' || first[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < first.size() && first[i] != ' ' && first[i] != '\t') ++i;
    if (i > start) words.push_back(first.substr(start, i - start));
  }
  std::string title;
  for (std::size_t w = 0; w < words.size() && w < 8; ++w) title += (w ? " " : "") + std::string(words[w]);
  while (!title.empty() && std::string_view(",.;:!?").find(title.back()) != std::string_view::npos) title.pop_back();
  if (words.size() > 8) title += "\u2026";
  return title;
}

std::expected<std::string, std::string> write_studio_message_brief(const fs::path& vault, std::string_view studio,
                                                                   std::string_view message,
                                                                   const std::optional<std::string>& map,
                                                                   std::string_view from, std::string_view date) {
  const std::string_view text = utils::trim(message);
  if (text.empty()) return std::unexpected(std::string("An empty message"));
  const StudioHome home = studio_home(vault);
  if (!home.folder) return std::unexpected(home.edition + " has no studios.");
  if (!is_slug(studio)) return std::unexpected(fmt::format("`{}` is not a studio name", studio));
  const fs::path studios = vault / *home.folder;
  std::error_code ec;
  if (!fs::is_regular_file(studios / std::string(studio) / "CHARTER.md", ec)) {
    const auto names = studio_names(studios);
    if (names.empty()) {
      return std::unexpected(fmt::format(
          "There is no studio `{}`, and this vault has none yet. Ask the person whether to make one (`create_studio`).",
          studio));
    }
    return std::unexpected(fmt::format("There is no studio `{}`. This vault's studios: {}.", studio,
                                       fmt::join(names, ", ")));
  }
  std::string maps_folder = *home.folder;
  maps_folder.replace(maps_folder.rfind("studios"), 7, "maps");
  // A map that is not a plain folder name can never name a map.
  if (map && (!is_slug(*map) || !fs::is_regular_file(vault / maps_folder / *map / "map.md", ec))) {
    return std::unexpected(fmt::format("There is no map `{}` ({}/{}/map.md).", *map, maps_folder, *map));
  }
  const std::string queue_rel = *home.folder + "/" + std::string(studio) + "/queue";
  const fs::path queue = vault / queue_rel;
  fs::create_directories(queue, ec);
  if (ec) return std::unexpected(fmt::format("Could not create {}: {}", queue.string(), ec.message()));

  const std::string title = studio_brief_title(text);
  BriefHeader header{.studio = std::string(studio), .map = map, .from = fmt::format("the person, from the {}", from),
                     .created = std::string(date)};
  auto yaml = codec::to_yaml_text(header);
  if (!yaml) return std::unexpected(fmt::format("Could not write the brief: {}", yaml.error().message()));
  std::string body = fmt::format("# {}\n\n**The person, {}, from the {}, sent to this studio directly:**\n\n", title,
                                 date, from);
  for (std::string_view line : decisions::split_lines(text)) body += fmt::format("> {}\n", line);
  body += "\nTheir own words, not a round's brief: work out with them what they want before making anything big, and "
          "answer on one card.\n";
  const std::string note = utils::compose_markdown(*yaml, body);

  std::string slug = map_slug(title).substr(0, 80);
  while (slug.ends_with('-')) slug.pop_back();
  if (slug.empty()) slug = "message";
  // A second message of the same words on the same day gets its own file.
  for (int n = 1; n < 1000; ++n) {
    const std::string name = fmt::format("{}-{}{}.md", date, slug, n == 1 ? std::string() : fmt::format("-{}", n));
    auto made = utils::create_file_atomically(queue / name, note);
    if (!made) return std::unexpected(fmt::format("Could not write the brief: {}", made.error().message()));
    if (*made) return queue_rel + "/" + name;
  }
  return std::unexpected(std::string("Could not write the brief: too many briefs of that name today"));
}

}  // namespace qm::services
