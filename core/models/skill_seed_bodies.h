// The body of POST /skill-seeds/shape: the seed to shape.
#pragma once

#include <string>

#include "core-lib/codec/describe.h"

namespace qm::models {

struct ShapeBody {
  std::string id;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::ShapeBody> =
    record<models::ShapeBody>("ShapeBody", field(&models::ShapeBody::id, "id"));

QM_CODEC_COMPILED_ONCE(models::ShapeBody);

}  // namespace qm::codec
