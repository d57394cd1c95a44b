// The photo tools that hand the agent one photo: `attach_photo` puts its
// thumbnail into the conversation as an image (from the running daemon), and
// `export_asset` writes its original file to disk: the file the index names
// when it is on disk, else the original the daemon serves. Exports land in
// the vault or in the app's exports folder, through the vault fence and the
// atomic writer.
//
//   attach_photo(server, {.uuid = "1E1C…"});                   // one image item
//   export_asset(server, {.uuid = "1E1C…", .dest_path = {}});  // "Exported original to …/exports/1E1C….jpg (12 KB). …"
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_media.h"

namespace qm::mcp::handlers {

extern const std::string_view kAttachPhotoDescription;
extern const std::string_view kExportAssetDescription;

// The extension the bytes show (jpg, png, heic, tif, gif, webp), else the
// source file's in lower case, else "bin".
std::string exported_extension(std::string_view bytes, const std::optional<std::filesystem::path>& source);

// "<n> KB": the size over 1024, halves rounded to even.
std::string kilobytes_text(std::size_t size);

// A tool result of one image item.
json::Value image_result(std::string base64, std::string_view mime_type);

ToolAnswer attach_photo(const ToolServer& server, const models::AttachPhotoParams& params);
ToolAnswer export_asset(const ToolServer& server, const models::ExportAssetParams& params);

}  // namespace qm::mcp::handlers
