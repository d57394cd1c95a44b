#include "core-lib/services/migrations/identity_keys.h"

#include <array>
#include <vector>

#include "core-lib/vault/note_rewrites.h"

namespace qm::migrations {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_closing_line(std::string_view line) {
  line = trim_right(line);
  return line.size() >= 3 && line.find_first_not_of('-') == std::string_view::npos;
}

}  // namespace

bool is_frontmatter_key_line(std::string_view line, std::string_view key) {
  if (line.starts_with("- ")) return false;
  if (!line.starts_with(key)) return false;
  const std::string_view rest = line.substr(key.size());
  return rest.starts_with(":") || rest.starts_with(" :");
}

std::string set_identity_frontmatter(std::string_view text, std::string_view identity_id) {
  if (!text.starts_with("---")) return std::string(text);
  std::size_t begin = 3;
  while (begin < text.size() && is_space(text[begin]) && text[begin] != '\v' && text[begin] != '\f') ++begin;

  // The closing line: three or more dashes and nothing else but trailing space.
  std::size_t close = std::string_view::npos;
  bool close_has_line_end = false;
  std::string_view body;
  for (std::size_t pos = begin; pos <= text.size();) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (is_closing_line(text.substr(pos, end - pos))) {
      close = pos;
      close_has_line_end = nl != std::string_view::npos;
      body = close_has_line_end ? text.substr(nl + 1) : std::string_view();
      break;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (close == std::string_view::npos) return std::string(text);

  std::vector<std::string_view> lines;
  for (std::string_view fm = text.substr(begin, close - begin); !fm.empty();) {
    const std::size_t nl = fm.find('\n');
    std::string_view line = fm.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    fm = nl == std::string_view::npos ? std::string_view() : fm.substr(nl + 1);
  }

  const std::string identity_line = "identity: " + std::string(identity_id);
  const std::array<std::pair<std::string_view, std::string_view>, 3> keys = {{
      {"identity", identity_line},
      {"registry_source", "registry_source: cloud"},
      {"registry_provider", "registry_provider: icloud"},
  }};
  std::array<bool, 3> seen{};
  std::vector<std::string_view> out;
  for (std::string_view line : lines) {
    const std::string_view bare = trim_left(line);
    if (is_frontmatter_key_line(bare, "account_id")) continue;
    bool handled = false;
    for (std::size_t k = 0; k < keys.size() && !handled; ++k) {
      if (!is_frontmatter_key_line(bare, keys[k].first)) continue;
      handled = true;
      if (!seen[k]) out.push_back(keys[k].second);
      seen[k] = true;
    }
    if (!handled) out.push_back(line);
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!seen[k]) out.push_back(keys[k].second);
  }

  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += out[i];
  }
  std::string result = "---\n";
  result += joined;
  if (!joined.ends_with('\n')) result += '\n';
  // The closing line keeps its own line end, so a note already in shape comes
  // back byte for byte and the blank line before a body stays.
  result += "---";
  if (close_has_line_end) result += '\n';
  result += body;
  return result;
}

void rewrite_identity_in_folder(const std::filesystem::path& folder, std::string_view identity_id) {
  for (const std::filesystem::path& note : vault::collect_markdown_files(folder)) {
    auto text = vault::read_note_text(note);
    if (!text) continue;
    std::string changed = set_identity_frontmatter(*text, identity_id);
    if (changed != *text) (void)vault::replace_note_text(note, changed);
  }
}

}  // namespace qm::migrations
