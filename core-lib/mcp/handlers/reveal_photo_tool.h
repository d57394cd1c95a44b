// `reveal_in_photos`: shows the person a photo's file, selected in their file
// manager, to open at full size. The photo is found through the registry
// index and must lie in a photo root; the file manager is asked over the
// session bus (org.freedesktop.FileManager1.ShowItems, the desktop's way of
// opening a folder with a file selected) and is not waited for.
//
//   reveal_in_photos(server, {.uuid = "1E1C…"});
//   // "Opened File Explorer with /vault/Media/a.jpg selected (the user can now open it at full size)."
#pragma once

#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_media.h"

namespace qm::mcp::handlers {

extern const std::string_view kRevealInPhotosDescription;

// Exactly 36 characters, each a hexadecimal digit (either case) or a hyphen.
bool has_photo_id_form(std::string_view id);

// "file://" and the path with every byte but unreserved ones and "/"
// percent-encoded (a comma would split the bus call's list).
std::string file_uri(std::string_view path);

ToolAnswer reveal_in_photos(const ToolServer& server, const models::RevealInPhotosParams& params);

}  // namespace qm::mcp::handlers
