// {"ok": true}: the reply of a step that answers nothing else (a session
// ended, a transcription accepted, a help list saved, a life map told).
//
//   return codec::to_json_value(models::DoneReply{});   // {"ok":true}
#pragma once

#include "codec/describe.h"

namespace qm::models {

struct DoneReply {
  bool ok = true;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::DoneReply> = record<models::DoneReply>("DoneReply",
                                                                              field(&models::DoneReply::ok, "ok"));
QM_CODEC_COMPILED_ONCE(models::DoneReply);

}  // namespace qm::codec
