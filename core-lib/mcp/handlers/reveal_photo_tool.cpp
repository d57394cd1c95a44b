#include "core-lib/mcp/handlers/reveal_photo_tool.h"

#include <fmt/format.h>

#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/services/photos/photo_lookup.h"
#include "base/text.h"
#include "platform/child_process.h"

namespace qm::mcp::handlers {

const std::string_view kRevealInPhotosDescription =
    "Shows the person a photo (by photo_uuid) selected in their file manager, to open at full size.";

bool has_photo_id_form(std::string_view id) {
  if (id.size() != 36) return false;
  for (char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

std::string file_uri(std::string_view path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

ToolAnswer reveal_in_photos(const ToolServer& server, const models::RevealInPhotosParams& params) {
  const std::string& id = params.uuid;
  if (!has_photo_id_form(id))
    return tool_error(fmt::format("Invalid UUID format: {} (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)", id));
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return tool_error(db.error().message());
  // The photo roots of this tool server's own configuration.
  auto config = load_app_config(server.config_path);
  const auto roots = config ? photos::photo_roots_of(*config) : std::vector<std::filesystem::path>();
  auto found = photos::resolve_photo_source(*db, id, roots);
  if (!found) return tool_error(found.error().display());
  if (!*found)
    return tool_error(
        fmt::format("No photo {} in the index. Find photo ids with query_assets or search_captions.", id));
  const std::string path = base::lossy_utf8(found->value().string());

  // The path travels as one argument of an argument list, never through a
  // shell, and as a percent-encoded URI inside it.
  platform::SpawnOptions opts;
  opts.program = "dbus-send";
  opts.args = {"--session",
               "--dest=org.freedesktop.FileManager1",
               "--type=method_call",
               "/org/freedesktop/FileManager1",
               "org.freedesktop.FileManager1.ShowItems",
               "array:string:" + file_uri(path),
               "string:"};
  opts.out = opts.err = platform::Stdio::null;
  auto child = platform::Child::spawn(opts);
  if (!child) return tool_error("Could not open File Explorer: " + child.error().display());
  child->detach();
  return reply(fmt::format("Opened File Explorer with {} selected (the user can now open it at full size).", path));
}

}  // namespace qm::mcp::handlers
