// A command's reply as the page's declarations type it, made from the
// codec's descriptors of the reply record: each record (by its descriptor's
// name) an interface of its keys, each key typed as the codec writes it (a
// text, a number, a true/false, a list, a map, a record; `| null` for a
// value that may be none). A variant's interface has the keys of all its
// alternatives (and its tag), and each alternative is a record of its own. A family's
// row keeps the function that types its body's reply (command_record.h), so
// the declarations come from the same rows the dispatcher runs; qm_reply_keys
// (desktop-app/testing/reply_keys.cpp) writes them.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core/models/sent_value.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

struct ReplyTypes {
  using Keys = std::map<std::string, std::string>;  // key -> its type
  std::map<std::string, Keys> records;              // record name -> its keys
};

template <class M>
std::string reply_type(ReplyTypes& out);

namespace reply_types_detail {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_text_map : std::false_type {};
template <class T>
struct is_text_map<std::map<std::string, T>> : std::true_type {};

inline void put(ReplyTypes::Keys& keys, std::string key, const std::string& type) {
  auto [it, fresh] = keys.try_emplace(std::move(key), type);
  // A key two alternatives of a variant write: either's type.
  if (!fresh && it->second != type) it->second += " | " + type;
}

template <class Extra>
struct extra_of {};
template <class T, class M>
struct extra_of<codec::Flatten<T, M>> {
  using flat = M;
};

template <class T>
void add_fields(ReplyTypes& out, ReplyTypes::Keys& keys);

// The keys a record's extra adds: those of the record it reads from the
// rest, or of a kept object the keys the page reads.
template <class T>
void add_extra(ReplyTypes& out, ReplyTypes::Keys& keys) {
  using Extra = typename std::remove_cvref_t<decltype(codec::describe<T>)>::extra_type;
  if constexpr (requires { typename extra_of<Extra>::flat; }) {
    add_fields<typename extra_of<Extra>::flat>(out, keys);
    add_extra<typename extra_of<Extra>::flat>(out, keys);
  } else if constexpr (requires { typename kept_keys<T>::type; }) {
    add_fields<typename kept_keys<T>::type>(out, keys);
  }
}

template <class T>
void add_fields(ReplyTypes& out, ReplyTypes::Keys& keys) {
  codec::apply_items(
      [&](const auto&... f) {
        (
            [&] {
              using F = std::remove_cvref_t<decltype(f)>;
              // A flattened member's keys are the record's own.
              if constexpr (F::flat) {
                add_fields<typename F::member_type>(out, keys);
              } else {
                put(keys, std::string(f.key), reply_type<typename F::member_type>(out));
              }
            }(),
            ...);
      },
      codec::describe<T>.fields);
}

template <class T>
std::string add_record(ReplyTypes& out) {
  const std::string name(codec::describe<T>.name);
  if (!out.records.contains(name)) {
    out.records[name];
    ReplyTypes::Keys keys;
    add_fields<T>(out, keys);
    add_extra<T>(out, keys);
    out.records[name] = std::move(keys);
  }
  return name;
}

template <class T>
std::string add_variant(ReplyTypes& out) {
  constexpr auto& d = codec::describe_enum<T>;
  const std::string name(d.name);
  if (!out.records.contains(name)) {
    out.records[name];
    ReplyTypes::Keys keys;
    if (d.tagging == codec::Tagging::internal) {
      std::string words;
      for (std::string_view w : d.word_list()) words += (words.empty() ? "" : " | ") + json::to_text(json::Value(w));
      put(keys, std::string(d.tag), words);
    }
    // One named lambda folded over the alternatives: clang 16 crashes on a
    // lambda written inside the fold.
    const auto add_alternative = [&]<class Alt>(const Alt&) {
      using A = typename Alt::type;
      if constexpr (codec::DescribedRecord<A>) {
        add_record<A>(out);
        add_fields<A>(out, keys);
        add_extra<A>(out, keys);
      }
    };
    codec::apply_items([&](const auto&... alt) { (add_alternative(alt), ...); }, d.alternatives);
    out.records[name] = std::move(keys);
  }
  return name;
}

}  // namespace reply_types_detail

// The declarations' type of a value the codec writes from M, adding the
// records it holds to `out`.
template <class M>
std::string reply_type(ReplyTypes& out) {
  namespace detail = reply_types_detail;
  if constexpr (codec::is_optional<M>::value) {
    return reply_type<typename M::value_type>(out) + " | null";
  } else if constexpr (detail::is_vector<M>::value) {
    return "Array<" + reply_type<typename M::value_type>(out) + ">";
  } else if constexpr (detail::is_array<M>::value) {
    // A fixed number of values, written as a list of them.
    const std::string one = reply_type<typename M::value_type>(out);
    std::string all;
    for (std::size_t i = 0; i < std::tuple_size_v<M>; ++i) all += (i == 0 ? "" : ", ") + one;
    return "[" + all + "]";
  } else if constexpr (detail::is_text_map<M>::value) {
    return "{ [key: string]: " + reply_type<typename M::mapped_type>(out) + " }";
  } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view>) {
    return "string";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<M>) {
    return "number";
  } else if constexpr (std::is_same_v<M, json::Value> || std::is_same_v<M, models::SentValue>) {
    // Plain JSON as it came: the declarations say no more of it.
    return "any";
  } else if constexpr (codec::DescribedRecord<M>) {
    return reply_types_detail::add_record<M>(out);
  } else if constexpr (codec::DescribedEnum<M> && std::is_enum_v<M>) {
    std::string words;
    for (std::string_view w : codec::describe_enum<M>.word_list()) {
      words += (words.empty() ? "" : " | ") + json::to_text(json::Value(w));
    }
    return words;
  } else if constexpr (codec::DescribedEnum<M>) {
    return reply_types_detail::add_variant<M>(out);
  } else {
    static_assert(sizeof(M) == 0, "no declaration type for this reply member");
    return {};
  }
}

// The row's function of a reply type.
template <class R>
std::string declare_reply(ReplyTypes& out) {
  return reply_type<R>(out);
}

}  // namespace qm::desktop
