// The field of a reply record whose key is its member's name, for the
// records the page reads: the name the code uses is the key the page reads,
// so neither can be renamed alone.
//
//   template <> inline constexpr auto describe<desktop::CheckBox> = record<desktop::CheckBox>(
//       "CheckBox", QM_REPLY_FIELD(desktop::CheckBox, label), QM_REPLY_FIELD(desktop::CheckBox, on));
//
// And what a reply record that adds fields to an object of the daemon's
// keeps of that object: the daemon's keys beside its own (a member the
// record captures), without the keys its fields write, so that where both
// name a key the desktop's field stands; a field the record leaves out
// leaves the daemon's key as it came.
//
//   AreaCardReply card{.suggested_actions = ..., .suggested_answers = ...};
//   card.card = beside_written(card, std::move(given));
#pragma once

#include <type_traits>

#include "codec/describe.h"
#include "codec/json_value.h"

#define QM_REPLY_FIELD(T, member) ::qm::codec::field(&T::member, #member)

namespace qm::desktop {

// Of such a record, the keys the page reads of the daemon's object: a
// record of them, typed as the daemon writes them, named beside the reply's:
//   template <> struct kept_keys<AreaCardReply> { using type = DaemonAreaCard; };
// The page's declarations add its keys to the reply's (reply_types.h), so
// that any other key the page reads still fails; the reply's tests read the
// daemon's objects as it, so that a key typed otherwise than it comes fails.
template <class T>
struct kept_keys {};

template <class T>
json::Object beside_written(const T& reply, json::Object given) {
  codec::apply_items(
      [&](const auto&... f) {
        (
            [&] {
              if constexpr (!std::remove_cvref_t<decltype(f)>::flat) {
                if (!f.omit || !f.omit(reply.*(f.member))) given.erase(f.key);
              }
            }(),
            ...);
      },
      codec::describe<T>.fields);
  return given;
}

}  // namespace qm::desktop
