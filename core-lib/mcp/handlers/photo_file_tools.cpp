#include "core-lib/mcp/handlers/photo_file_tools.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core-lib/mcp/handlers/daemon_requests.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/life_tools.h"
#include "core-lib/mcp/handlers/reveal_photo_tool.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/vault_path_guard.h"
#include "platform/files.h"

namespace qm::mcp::handlers {

namespace fs = std::filesystem;

const std::string_view kAttachPhotoDescription =
    "Put one photo into your context as an image: its 600\u00d7600 JPEG thumbnail, fetched from the running "
    "app by its `uuid` (the `photo_uuid` of query_assets). Use attach_photos for up to 10 at once. Needs the "
    "app's daemon to be running.";
const std::string_view kExportAssetDescription =
    "Write a photo's original, full-resolution image file to disk: the file the index names when it is on this "
    "computer, otherwise the original the running app serves. Without `dest_path` it goes to the app's exports "
    "folder; a `dest_path` must lie in the vault. Answers with the path and size of the file written.";

namespace {

constexpr std::chrono::seconds kOriginalTimeout{180};

// The `source_file` the index holds for the photo, when the index opens, a
// row matches and the value is set; nothing otherwise (the daemon is asked).
std::optional<fs::path> indexed_source_file(const ToolServer& server, const std::string& uuid) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::nullopt;
  auto stmt = (*db)->prepare("SELECT source_file FROM registry_items WHERE photo_uuid = ?1 LIMIT 1");
  if (!stmt || !stmt->bind(1, uuid)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto value = stmt->optional_text(0);
  if (!value || !*value || (*value)->empty()) return std::nullopt;
  return fs::path(**value);
}

// The original the daemon of this vault serves; the failure's text otherwise.
Result<std::string> original_from_daemon(const std::string& uuid) {
  auto port = locate_vault_daemon();
  if (!port)
    return fail(fmt::format("Could not bring up a PhotoKit-capable daemon: {}. Start the app, then retry.",
                            port.error().message()));
  const std::string url = fmt::format("http://127.0.0.1:{}/photos/{}/original", *port, uuid);
  auto got = get_on_own_thread(url, kOriginalTimeout);
  if (!got) return fail(fmt::format("Daemon not reachable at {}: {}", url, got.error().message()));
  if (got->status < 200 || got->status > 299)
    return fail(fmt::format("Daemon returned {} for original {}: {}", base::http_status_text(got->status), uuid,
                            got->body.value_or(std::string())));
  if (!got->body) return fail("Failed to read original bytes: " + got->body.error().display());
  return std::move(*got->body);
}

}  // namespace

std::string exported_extension(std::string_view bytes, const std::optional<fs::path>& source) {
  if (bytes.size() >= 12) {
    const auto starts = [&](std::string_view head) { return bytes.starts_with(head); };
    if (starts("\xFF\xD8\xFF")) return "jpg";
    if (starts("\x89PNG")) return "png";
    if (bytes.substr(4, 4) == "ftyp") return "heic";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "tif";
    if (starts("GIF8")) return "gif";
    if (starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  }
  if (source && source->has_extension()) {
    const std::string ext = source->extension().string().substr(1);
    if (!ext.empty()) return base::ascii_lower(ext);
  }
  return "bin";
}

std::string kilobytes_text(std::size_t size) {
  return fmt::format("{} KB", static_cast<long long>(std::nearbyint(static_cast<double>(size) / 1024.0)));
}

json::Value image_result(std::string base64, std::string_view mime_type) {
  json::Value part = json::Value::object();
  part["type"] = "image";
  part["data"] = std::move(base64);
  part["mimeType"] = std::string(mime_type);
  json::Value result = json::Value::object();
  result["content"] = json::Value::array();
  result["content"].push_back(std::move(part));
  result["isError"] = false;
  return result;
}

ToolAnswer attach_photo(const ToolServer&, const models::AttachPhotoParams& params) {
  auto image = fetch_photo_base64(params.uuid);
  if (!image) return tool_error(image.error().message());
  return image_result(std::move(*image), "image/jpeg");
}

ToolAnswer export_asset(const ToolServer& server, const models::ExportAssetParams& params) {
  const std::string uuid(base::trim(params.uuid));
  std::optional<fs::path> dest;
  if (params.dest_path && !base::trim(*params.dest_path).empty()) {
    if (auto refusal = decisions::guard_vault_path(*params.dest_path, path_guard_context(server)))
      return tool_error(*refusal);
    dest = fs::path(*params.dest_path);
  }
  if (!has_photo_id_form(uuid))
    return tool_error(fmt::format("Invalid UUID format: {} (expected XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)", uuid));

  std::string bytes;
  std::optional<fs::path> source = indexed_source_file(server, uuid);
  std::error_code ec;
  if (source && fs::is_regular_file(*source, ec)) {
    auto read = platform::read_file(*source);
    if (!read)
      return std::unexpected(internal_error(
          fmt::format("Failed to read on-disk original {}: {}", source->string(), read.error().display())));
    bytes = std::move(*read);
  } else {
    source.reset();
    auto fetched = original_from_daemon(uuid);
    if (!fetched) return tool_error(fetched.error().message());
    bytes = std::move(*fetched);
  }

  const std::string ext = exported_extension(bytes, source);
  const fs::path exports = base::app_temp_dir() / "exports";
  fs::path target = dest ? *dest : exports / (uuid + "." + ext);
  if (!target.has_extension()) target += "." + ext;
  // Exports go into the vault or the exports folder only, never through a
  // link to somewhere else: the agent names the path.
  std::vector<fs::path> folders = services::VaultFence::for_registry(server.registry_dir).folders();
  folders.push_back(exports);
  const services::VaultFence fence(folders);
  if (auto written = fence.write_file(target, bytes); !written)
    return tool_error(fmt::format("Failed to write {}: {}", target.string(), written.error().message()));
  return reply(fmt::format(
      "Exported original to {} ({}). The file is the full-resolution original and can be attached, emailed, or "
      "filed as-is.",
      target.string(), kilobytes_text(bytes.size())));
}

}  // namespace qm::mcp::handlers
