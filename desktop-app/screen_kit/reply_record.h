// The field of a reply record whose key is its member's name, for the
// records the page reads: the name the code uses is the key the page reads,
// so neither can be renamed alone.
//
//   template <> inline constexpr auto describe<desktop::CheckBox> = record<desktop::CheckBox>(
//       "CheckBox", QM_REPLY_FIELD(desktop::CheckBox, label), QM_REPLY_FIELD(desktop::CheckBox, on));
#pragma once

#include "core-lib/codec/describe.h"

#define QM_REPLY_FIELD(T, member) ::qm::codec::field(&T::member, #member)
