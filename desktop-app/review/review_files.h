// What the review view reads of a draft's neighbourhood: the draft itself
// with its modification stamp, its pictures as data URLs, the file a link
// names, and the films and sound clips it embeds (registered for the private
// scheme `reviewmedia`). A draft is written by an agent, so nothing here
// reads a file that does not lie, links resolved, inside the vault's folders.
//
//   image_data_url(vault / "Drafts", "pic%20one.png");   // "data:image/png;base64,..."
//   review_link("/v/Maps/a/now.md", "next%20one.md#top"); // "/v/Maps/a/next one.md"
//   review_media_items("/v/Drafts/d.md", "![](clip.mp3)"); // [{"src":"clip.mp3","token":"1-clip.mp3",...}]
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/review/review_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// Pictures larger than this are not inlined.
inline constexpr std::uintmax_t kReviewPictureLimit = 15u * 1024u * 1024u;
// A draft larger than this is refused, not handed whole to the page.
inline constexpr std::uintmax_t kReviewDraftLimit = 16u * 1024u * 1024u;

// The file with its links resolved when it lies inside the open vault's
// folders (the vault and the folders its configuration names); else why not.
qm::Result<std::filesystem::path> review_file_inside(const std::filesystem::path& file);

// "%XX" with two hexadecimal digits as that byte, anything else unchanged,
// then read as UTF-8 with invalid sequences as U+FFFD.
std::string review_percent_decode(std::string_view text);

// A picture beside a draft as "data:<type>;base64,<bytes>": the link may be
// relative to `base`, absolute or a file:// URL; none for a type that is not
// a picture, a missing, unreadable, too large or outside file.
std::optional<std::string> image_data_url(const std::filesystem::path& base, std::string_view link);

// The file a path names as the page gives it: a relative path (what the
// person types: "Notes/drafts/a.md") is taken in the open vault, never in
// the program's working folder; an absolute one is as it is.
std::filesystem::path review_draft_file(std::string_view path);

// The folder of a draft's file as the page names it (empty when it has none).
std::filesystem::path review_folder_of(std::string_view path);

// The file a link of the draft `current` points to: an absolute link as it
// is; else beside the draft, or in the "campaigns" folder beside the draft's
// folder; else the path beside the draft although nothing is there.
std::string review_link(std::string_view current, std::string_view href);

// {"kind","text","stamp","steer"} of a Markdown or HTML draft (its path as
// `review_draft_file` takes it); the failures name the path as given.
qm::Result<ReviewPage> review_render(std::string_view path);

// The media type of a film or sound reference, none for anything else.
std::optional<std::string_view> media_type_for_link(std::string_view reference);
// Not empty, not "//…" or "#…", and without a URL scheme.
bool is_relative_link(std::string_view reference);

// The media references of a draft's Markdown, in document order, each once.
std::vector<std::string> review_media_references(std::string_view text);

// The draft's films and sound clips that exist inside its own folder, each
// registered under a fresh token: [{"src","token","audio","poster"}].
std::vector<ReviewMediaItem> review_media_items(std::string_view path, std::string_view text);

}  // namespace qm::desktop
