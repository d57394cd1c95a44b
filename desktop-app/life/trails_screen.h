// The trails and media-folder screens of the life archive: the daemon's
// screens with the words of the person's language set on them, a trail set
// up in an agent session, and the ticked media folders saved through the
// person's channel (the daemon's loopback port refuses that change).
//
//   auto screen = trails_screen();                      // GET /breadcrumbs/trails + "words"
//   auto saved = save_media_folders({"/home/ada/Pictures"});
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/life/life_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// The 29 words of the trails screen, each key its "app" text (or itself).
ScreenWords trail_word_map(const decisions::TextLocale& locale);

qm::Result<TrailsScreenReply> trails_screen();
qm::Result<json::Value> start_trail_setup(std::string_view kind);
qm::Result<MediaFoldersReply> media_folders_screen();
// Asks the daemon on the person's channel (at `channel`, else the default).
qm::Result<json::Value> save_media_folders(const std::vector<std::string>& folders,
                                           std::optional<std::filesystem::path> channel = std::nullopt);

}  // namespace qm::desktop
