// The replies of the review window as records: a draft or page to show, and
// the media a draft embeds. The codec writes them; the page reads these
// keys and no others. Fields are declared in the byte order of their keys,
// the order the page has always received them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// A draft ("md") or page ("html") with its modification time in
// milliseconds; it can always be steered.
struct ReviewPage {
  std::string kind;
  std::int64_t stamp = 0;
  bool steer = true;
  std::string text;
};

// A film or sound a draft embeds, served by its token; a film's poster is
// the picture beside it, as a data URL.
struct ReviewMediaItem {
  bool audio = false;
  std::optional<std::string> poster;
  std::string src, token;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::ReviewPage> = record<desktop::ReviewPage>(
    "ReviewPage", QM_REPLY_FIELD(desktop::ReviewPage, kind), QM_REPLY_FIELD(desktop::ReviewPage, stamp),
    QM_REPLY_FIELD(desktop::ReviewPage, steer), QM_REPLY_FIELD(desktop::ReviewPage, text));
template <>
inline constexpr auto describe<desktop::ReviewMediaItem> = record<desktop::ReviewMediaItem>(
    "ReviewMediaItem", QM_REPLY_FIELD(desktop::ReviewMediaItem, audio),
    QM_REPLY_FIELD(desktop::ReviewMediaItem, poster), QM_REPLY_FIELD(desktop::ReviewMediaItem, src),
    QM_REPLY_FIELD(desktop::ReviewMediaItem, token));

}  // namespace qm::codec
