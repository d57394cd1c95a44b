#include "core-lib/mcp/handlers/entity_files.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "codec/json_writer.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "core/models/vault_layout.h"

namespace qm::mcp::handlers {
namespace {

constexpr std::array<std::string_view, 6> kEditable = {"relationship_to_user", "is_me",        "aliases", "groups",
                                                       "group_type",           "primary_owner"};
constexpr std::array<std::string_view, 8> kFolders = {"people",  "places", "groups", "devices",
                                                      "sources", "events", "eras",   "narratives"};

template <std::size_t N>
std::string listed(const std::array<std::string_view, N>& names) {
  std::string out;
  for (std::string_view n : names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

struct EntityFile {
  std::filesystem::path path;
  std::string text;
  base::SplitNote parts;
};

Result<EntityFile> open_entity(const models::AppConfig& config, std::string_view entity_type, std::string_view slug) {
  if (std::ranges::find(kFolders, entity_type) == kFolders.end())
    return fail("Invalid entity type '" + std::string(entity_type) + "'. Must be one of: " + listed(kFolders));
  if (slug.empty() || slug.find("..") != std::string_view::npos || slug.find('/') != std::string_view::npos ||
      slug.find('\\') != std::string_view::npos)
    return fail(std::string("Invalid slug"));
  const models::Identity* identity = models::active_identity(config);
  if (identity == nullptr) return fail(std::string("No active identity configured"));
  EntityFile file;
  file.path = models::registry_dir(config) / identity->id / std::string(entity_type) / (std::string(slug) + ".md");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file.path, ec))
    return fail("Entity file not found: " + std::string(entity_type) + "/" + std::string(slug) + ".md");
  // A note that is a link, or lies in a folder that is one, is read and
  // rewritten only where it leads inside the vault.
  auto admitted = services::VaultFence::from_config(config).admit(file.path, services::FenceAct::change);
  if (!admitted) return fail(std::move(admitted).error());
  file.path = std::move(*admitted);
  auto text = base::read_bounded(file.path, base::FileKind::note);
  if (!text) return fail("Failed to read entity file: " + text.error().display());
  file.text = std::move(*text);
  auto parts = base::split_frontmatter(file.text);
  if (!parts) return fail("Failed to parse frontmatter: " + parts.error().display());
  file.parts = std::move(*parts);
  return file;
}

Result<void> write_entity(const std::filesystem::path& path, std::string_view text) {
  if (auto written = base::write_file_atomically(path, text, base::following_a_link()); !written)
    return fail("Failed to write entity file: " + written.error().display());
  return {};
}

// The block less every top-level entry of `key` (its line and the indented
// or list lines under it).
std::string without_key(std::string_view block, std::string_view key) {
  std::string out;
  bool skipping = false;
  for (std::size_t from = 0; from < block.size();) {
    std::size_t nl = block.find('\n', from);
    const std::size_t end = nl == std::string_view::npos ? block.size() : nl + 1;
    const std::string_view line = block.substr(from, end - from);
    from = end;
    const bool nested = !line.empty() && (line[0] == ' ' || line[0] == '\t' || line.starts_with("- "));
    if (skipping && nested) continue;
    skipping = false;
    std::string_view name = line.substr(0, line.find(':'));
    if (line.find(':') != std::string_view::npos && (name == key || name == "\"" + std::string(key) + "\"")) {
      skipping = true;
      continue;
    }
    out += line;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string yaml_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);  // a JSON string is a YAML double-quoted scalar
  return out;
}

}  // namespace

Result<void> set_entity_field(const models::AppConfig& config, std::string_view entity_type, std::string_view slug,
                              std::string_view field, std::string_view value) {
  if (std::ranges::find(kEditable, field) == kEditable.end())
    return fail("Field '" + std::string(field) + "' is not editable. Allowed fields: " + listed(kEditable));
  auto file = open_entity(config, entity_type, slug);
  if (!file) return fail(file.error());
  std::string block = without_key(file->parts.frontmatter, field);
  if (!value.empty()) {
    std::string yaml;
    if (field == "is_me") {
      yaml = value == "true" ? "true" : "false";
    } else if (field == "aliases" || field == "groups") {
      yaml = "[";
      std::size_t from = 0;
      for (bool first = true;; first = false) {
        const std::size_t comma = value.find(',', from);
        const std::string_view part =
            base::trim(value.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        yaml += (first ? "" : ", ") + yaml_string(part);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
      }
      yaml += "]";
    } else {
      yaml = yaml_string(value);
    }
    block += std::string(field) + ": " + yaml + "\n";
  }
  auto text = base::rewrite_frontmatter_text(file->text, block, base::lossy_utf8(file->path.string()));
  if (!text) return fail("Failed to parse frontmatter: " + text.error().display());
  return write_entity(file->path, *text);
}

Result<void> set_entity_notes(const models::AppConfig& config, std::string_view entity_type, std::string_view slug,
                              std::string_view body) {
  auto file = open_entity(config, entity_type, slug);
  if (!file) return fail(file.error());
  std::string_view front = file->parts.frontmatter;
  while (front.ends_with('\n') || front.ends_with('\r')) front.remove_suffix(1);
  return write_entity(file->path, "---\n" + std::string(front) + "\n---\n\n" + std::string(base::trim(body)) + "\n");
}

}  // namespace qm::mcp::handlers
