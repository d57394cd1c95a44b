#include "core-lib/integrations/agents/agent_file_edit.h"

#include "codec/codec.h"
#include "base/atomic_write.h"
#include "platform/files.h"

namespace qm::agents {

Result<std::string> read_agent_file(const std::filesystem::path& path) {
  return platform::read_regular_file_not_through_link(path, kAgentFileMostBytes);
}

std::optional<json::Value> read_json_file(const std::filesystem::path& path) {
  auto text = read_agent_file(path);
  if (!text) return std::nullopt;
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<bool> replace_if_unchanged(const std::filesystem::path& path, const std::optional<std::string>& seen,
                                  std::string_view text) {
  base::AtomicWriteOptions options;
  bool moved = false;
  options.before_rename = [&]() -> Result<void> {
    auto now = read_agent_file(path);
    std::optional<std::string> current = now ? std::optional<std::string>(std::move(*now)) : std::nullopt;
    if (current != seen) {
      moved = true;
      return fail("the file changed while it was edited");
    }
    return {};
  };
  auto written = base::write_file_atomically(path, text, options);
  if (written) return true;
  if (moved) return false;
  return fail(written.error());
}

}  // namespace qm::agents
