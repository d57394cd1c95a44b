#include "core-lib/services/knowledge_graph.h"

#include <fmt/format.h>

#include "codec/yaml_codec.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKnowledgeGraphLog = "quillmoor::services::knowledge_graph";

Result<PlaceEntry> read_place(const fs::path& file) {
  auto text = base::read_bounded(file, base::FileKind::note);
  if (!text) return fail(std::move(text.error()));
  if (!base::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  if (!text->starts_with("---")) return fail("No frontmatter found");
  // The block ends at a line of three hyphens, so "---" inside a value does
  // not cut the place's front matter short.
  auto block = base::find_frontmatter(*text);
  if (!block) return fail("No closing frontmatter delimiter");
  auto place = codec::read_from_yaml<PlaceEntry>(*block);
  if (!place) return fail(std::move(place.error()));
  if (place->name.empty()) return fail("Place name is empty");
  return place;
}

}  // namespace

Result<std::vector<PlaceEntry>> load_places(const fs::path& root) {
  const fs::path folder = root / "life" / "places";
  std::error_code ec;
  if (!fs::exists(folder, ec)) return std::vector<PlaceEntry>{};
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(fmt::format("Failed to read {}: {}", folder.string(), ec.message()));
  std::vector<PlaceEntry> places;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(fmt::format("Failed to read an entry of {}: {}", folder.string(), ec.message()));
    const fs::path& file = it->path();
    if (file.extension() != ".md") continue;
    auto place = read_place(file);
    if (!place) {
      log::warn(kKnowledgeGraphLog, "Failed to parse place file {}: {}", file.string(), place.error().display());
      continue;
    }
    log::debug(kKnowledgeGraphLog, "Loaded place: {} ({}, {})", place->name, place->latitude, place->longitude);
    places.push_back(std::move(*place));
  }
  if (ec) return fail(fmt::format("Failed to read an entry of {}: {}", folder.string(), ec.message()));
  log::info(kKnowledgeGraphLog, "Loaded {} semantic places from {}", places.size(), folder.string());
  return places;
}

}  // namespace qm::services
