#include "core-lib/services/vault_repo/note_files.h"

#include <fmt/core.h>

#include <fstream>
#include <sstream>

#include "codec/yaml_value.h"
#include "base/atomic_write.h"
#include "base/frontmatter.h"
#include "base/text.h"

namespace qm::vault_repo {

std::optional<std::string> read_note_slug(const std::filesystem::path& note) {
  std::ifstream in(note, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  if (in.bad() || !base::is_valid_utf8(text)) return std::nullopt;
  auto split = base::split_frontmatter(text);
  if (!split) return std::nullopt;
  auto yaml = codec::yaml::read_value(split->frontmatter);
  if (!yaml) return std::nullopt;
  const codec::yaml::Value* slug = yaml->find("slug");
  while (slug && slug->kind == codec::yaml::Value::Kind::Tagged && !slug->items.empty()) slug = &slug->items.front();
  if (!slug || slug->kind != codec::yaml::Value::Kind::String || slug->text.empty()) return std::nullopt;
  return slug->text;
}

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a.lexically_normal() == b.lexically_normal();
}

Result<void> write_note_file(const std::filesystem::path& folder, std::string_view name, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", folder.string(), ec.message()));
  const auto target = folder / (std::string(name) + ".md");
  // A temporary file of its own, created exclusively: a link planted at a
  // name beside the note is never written through.
  if (auto written = base::write_file_atomically(target, text, base::following_a_link()); !written) {
    return fail(fmt::format("Could not replace {}: {}", target.string(), written.error().display()));
  }
  return {};
}

}  // namespace qm::vault_repo
