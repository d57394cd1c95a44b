// The request bodies of the entity edits: one field set, or the notes
// replaced.
#pragma once

#include <string>

#include "core-lib/codec/describe.h"

namespace qm::models {

struct EntityFieldBody {
  std::string field;
  std::string value;
};

struct EntityNotesBody {
  std::string body;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::EntityFieldBody> = record<models::EntityFieldBody>(
    "EntityFieldBody", field(&models::EntityFieldBody::field, "field"), field(&models::EntityFieldBody::value, "value"));

template <>
inline constexpr auto describe<models::EntityNotesBody> =
    record<models::EntityNotesBody>("EntityNotesBody", field(&models::EntityNotesBody::body, "body"));

QM_CODEC_COMPILED_ONCE(models::EntityFieldBody);
QM_CODEC_COMPILED_ONCE(models::EntityNotesBody);

}  // namespace qm::codec
