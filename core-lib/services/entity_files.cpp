#include "core-lib/services/entity_files.h"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "codec/yaml_tree.h"
#include "codec/yaml_value.h"
#include "codec/yaml_writer.h"
#include "core-lib/services/config/config_service.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "core/models/vault_layout.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

template <std::size_t N>
std::string quoted_list(const std::array<std::string_view, N>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", names[i]);
  return out + "]";
}

bool valid_slug(std::string_view slug) {
  return slug.find("..") == std::string_view::npos && slug.find('/') == std::string_view::npos &&
         slug.find('\\') == std::string_view::npos;
}

codec::yaml::Value text_list(std::string_view value) {
  codec::yaml::Value list;
  list.kind = codec::yaml::Value::Kind::Sequence;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view piece = base::trim(value.substr(0, comma));
    if (!piece.empty()) list.items.push_back(codec::yaml::Value::string(std::string(piece)));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return list;
}

codec::yaml::Value field_value(std::string_view field, std::string_view value) {
  if (field == "is_me") {
    codec::yaml::Value b;
    b.kind = codec::yaml::Value::Kind::Bool;
    b.boolean = value == "true";
    return b;
  }
  if (field == "aliases" || field == "groups") return text_list(value);
  return codec::yaml::Value::string(std::string(value));
}

Result<std::string> read_entity(const fs::path& path) {
  Result<std::string> text = base::read_bounded(path, base::FileKind::note);
  if (!text) return fail(fmt::format("Failed to read entity file: {}", text.error().display()));
  return text;
}

Result<void> replace_entity(const fs::path& path, std::string_view text) {
  if (auto written = base::write_file_atomically(path, text, base::following_a_link()); !written) {
    return fail(fmt::format("Failed to write entity file: {}", written.error().display()));
  }
  return {};
}

}  // namespace

Result<fs::path> entity_file_path(std::string_view entity_type, std::string_view slug, FenceAct act) {
  if (std::ranges::find(kEntityTypes, entity_type) == kEntityTypes.end()) {
    return fail(fmt::format("Invalid entity type '{}'. Must be one of: {}", entity_type, quoted_list(kEntityTypes)));
  }
  if (!valid_slug(slug)) return fail("Invalid slug");
  Result<models::AppConfig> config = config::load_config();
  if (!config) return fail(config.error().display());
  const std::optional<std::string>& identity = config->active_identity_id;
  // An identity that names another folder than its own would lead the path
  // out of the registry.
  if (!identity || identity->empty() || !valid_slug(*identity)) return fail("No active identity configured");
  const fs::path path = models::registry_dir(*config) / *identity / entity_type / (std::string(slug) + ".md");
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec) return fail(fmt::format("Entity file not found: {}/{}.md", entity_type, slug));
  return VaultFence::from_config(*config).admit(path, act);
}

Result<std::string> edit_entity_frontmatter(std::string_view yaml, std::string_view field, std::string_view value) {
  Result<codec::yaml::Value> tree = codec::yaml::read_value(yaml);
  if (!tree) return fail(fmt::format("Failed to parse YAML: {}", tree.error().display()));
  if (tree->kind == codec::yaml::Value::Kind::Mapping) {
    auto& entries = tree->entries;
    auto at = std::ranges::find_if(entries, [&](const auto& e) {
      return e.first.kind == codec::yaml::Value::Kind::String && e.first.text == field;
    });
    if (value.empty()) {
      if (at != entries.end()) {
        // The last key takes the removed key's place.
        if (at != entries.end() - 1) *at = std::move(entries.back());
        entries.pop_back();
      }
    } else if (at != entries.end()) {
      at->second = field_value(field, value);
    } else {
      entries.emplace_back(codec::yaml::Value::string(std::string(field)), field_value(field, value));
    }
  }
  codec::YamlWriter w;
  codec::write_yaml_tree(w, *tree);
  Result<std::string> text = w.text();
  if (!text) return fail(fmt::format("Failed to serialize YAML: {}", text.error().display()));
  return text;
}

Result<void> set_entity_field(std::string_view entity_type, std::string_view slug, std::string_view field,
                              std::string_view value) {
  if (std::ranges::find(kEditableEntityFields, field) == kEditableEntityFields.end()) {
    return fail(
        fmt::format("Field '{}' is not editable. Allowed fields: {}", field, quoted_list(kEditableEntityFields)));
  }
  Result<fs::path> path = entity_file_path(entity_type, slug, FenceAct::change);
  if (!path) return fail(std::move(path.error()));
  Result<std::string> text = read_entity(*path);
  if (!text) return fail(std::move(text.error()));
  Result<base::SplitNote> split = base::split_frontmatter(*text);
  if (!split) return fail(fmt::format("Failed to parse frontmatter: {}", split.error().display()));
  Result<std::string> yaml = edit_entity_frontmatter(split->frontmatter, field, value);
  if (!yaml) return fail(std::move(yaml.error()));
  if (!yaml->ends_with('\n')) yaml->push_back('\n');
  return replace_entity(*path, fmt::format("---\n{}---\n{}", *yaml, split->body));
}

Result<void> set_entity_notes(std::string_view entity_type, std::string_view slug, std::string_view notes) {
  Result<fs::path> path = entity_file_path(entity_type, slug, FenceAct::change);
  if (!path) return fail(std::move(path.error()));
  Result<std::string> text = read_entity(*path);
  if (!text) return fail(std::move(text.error()));
  Result<std::string_view> frontmatter = base::find_frontmatter(*text);
  if (!frontmatter) return fail(fmt::format("Failed to parse frontmatter: {}", frontmatter.error().display()));
  std::string_view yaml = *frontmatter;
  // The block keeps its own last line end; the new text adds exactly one.
  if (yaml.ends_with("\r\n"))
    yaml.remove_suffix(2);
  else if (yaml.ends_with('\n'))
    yaml.remove_suffix(1);
  return replace_entity(*path, fmt::format("---\n{}\n---\n\n{}\n", yaml, base::trim(notes)));
}

}  // namespace qm::services
