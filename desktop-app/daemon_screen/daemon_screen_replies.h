// The daemon screen's replies as records. The codec writes them; the page
// reads these keys and no others. Fields are declared in the byte order of
// their keys, the order the page has always received them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core-lib/codec/describe.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// The speech model's download as the person is told it: its sizes (null
// while the daemon is not asked), whether it is ready, and the line to show
// while it is not.
struct VoiceModelView {
  std::optional<std::uint64_t> bytes_expected, bytes_present;
  std::optional<std::string> line;
  bool ready = false;
  bool working = false;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::VoiceModelView> = record<desktop::VoiceModelView>(
    "VoiceModelView", QM_REPLY_FIELD(desktop::VoiceModelView, bytes_expected),
    QM_REPLY_FIELD(desktop::VoiceModelView, bytes_present), QM_REPLY_FIELD(desktop::VoiceModelView, line),
    QM_REPLY_FIELD(desktop::VoiceModelView, ready), QM_REPLY_FIELD(desktop::VoiceModelView, working));

}  // namespace qm::codec
