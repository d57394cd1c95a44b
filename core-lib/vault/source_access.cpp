#include "core-lib/vault/source_access.h"

namespace qm::vault {

bool source_is_accessible(const models::AssetFrontmatter& frontmatter,
                          const std::optional<std::filesystem::path>& apple_voice_memos_folder) {
  if (!frontmatter.source_file || !frontmatter.voice_source) return true;
  std::filesystem::path file = *frontmatter.source_file;
  if (*frontmatter.voice_source == models::VoiceSource::apple_voice_memos) {
    if (!apple_voice_memos_folder) return true;
    file = *apple_voice_memos_folder / file;
  }
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace qm::vault
