// A command's arguments as one typed struct. The struct is declared with the
// codec's record descriptor: its fields are the command's keys, in the
// table's reading order, each with the member type of its argument type. The
// dispatcher reads the keys once (read_args); the family's row binds a body
// that receives the struct, and the build refuses a row whose struct does
// not have exactly the command's keys and types, so a misspelled or missing
// key is found by the compiler rather than read as absent.
//
//   namespace qm::desktop { namespace {
//   struct MoneyItemArgs { std::string slug; };
//   } }
//   template <> inline constexpr auto qm::codec::describe<qm::desktop::MoneyItemArgs> =
//       qm::codec::record<qm::desktop::MoneyItemArgs>("MoneyItemArgs",
//                                                     qm::codec::field(&qm::desktop::MoneyItemArgs::slug, "slug"));
//   CommandResult money_item_body(CommandInput& in, const MoneyItemArgs& a);
//   constexpr NamedBody kBodies[] = {command_row<MoneyItemArgs, money_item_body>("money_item")};
//
// Member types: text std::string, text? std::optional<std::string>, bool,
// bool? std::optional<bool>, uint16 std::uint16_t, uint32 std::uint32_t (and
// optional), int32 std::int32_t (and optional), int64 std::int64_t (and
// optional), uint64 std::uint64_t (and optional), number double, bytes
// ArgBytes, text list std::vector<std::string> (and optional), int32 list
// std::vector<std::int32_t>, uint64 list std::vector<std::uint64_t>, text map
// std::map<std::string, std::string>, reason list ArgReasons, facts ArgFacts,
// JSON json::Value, JSON? std::optional<json::Value>.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core-lib/codec/describe.h"
#include "core-lib/codec/json_value.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/dispatch/command_table.h"

namespace qm::desktop {

// The argument types whose JSON form is shared with another type: a list of
// byte values, a list of reason names, the setup facts object.
struct ArgBytes {
  std::string data;
};
struct ArgReasons {
  std::vector<std::string> names;
};
struct ArgFacts {
  json::Value value;
};

// A JSON? argument as the value a body passes on: null when absent.
inline const json::Value& value_or_null(const std::optional<json::Value>& v) {
  static const json::Value null_value;
  return v ? *v : null_value;
}

// The argument type a member type reads as. A type with no argument type
// does not build.
template <class M>
struct arg_type_of;

#define QM_ARG_TYPE(M, TYPE)                         \
  template <>                                        \
  struct arg_type_of<M> {                            \
    static constexpr ArgType value = ArgType::TYPE; \
  }
QM_ARG_TYPE(std::string, text);
QM_ARG_TYPE(std::optional<std::string>, opt_text);
QM_ARG_TYPE(bool, boolean);
QM_ARG_TYPE(std::optional<bool>, opt_boolean);
QM_ARG_TYPE(std::uint16_t, u16);
QM_ARG_TYPE(std::uint32_t, u32);
QM_ARG_TYPE(std::optional<std::uint32_t>, opt_u32);
QM_ARG_TYPE(std::int32_t, i32);
QM_ARG_TYPE(std::optional<std::int32_t>, opt_i32);
QM_ARG_TYPE(std::int64_t, i64);
QM_ARG_TYPE(std::optional<std::int64_t>, opt_i64);
QM_ARG_TYPE(std::uint64_t, u64);
QM_ARG_TYPE(std::optional<std::uint64_t>, opt_u64);
QM_ARG_TYPE(double, number);
QM_ARG_TYPE(ArgBytes, bytes);
QM_ARG_TYPE(std::vector<std::string>, text_list);
QM_ARG_TYPE(std::optional<std::vector<std::string>>, opt_text_list);
QM_ARG_TYPE(std::vector<std::int32_t>, i32_list);
QM_ARG_TYPE(std::vector<std::uint64_t>, u64_list);
using ArgTextMap = std::map<std::string, std::string>;
QM_ARG_TYPE(ArgTextMap, text_map);
QM_ARG_TYPE(ArgReasons, reason_list);
QM_ARG_TYPE(ArgFacts, facts);
QM_ARG_TYPE(json::Value, json);
QM_ARG_TYPE(std::optional<json::Value>, opt_json);
#undef QM_ARG_TYPE

// Whether the record's fields are exactly the command's arguments: the same
// keys, in the same order, each of its argument type.
template <class T>
consteval bool record_matches(const CommandSpec& spec) {
  constexpr auto& d = codec::describe<T>;
  if (spec.args.size() != d.field_count) return false;
  return codec::apply_items(
      [&](const auto&... f) {
        std::size_t i = 0;
        bool same = true;
        ((same = same && f.key == spec.args[i].key && f.second_key.empty() &&
                 arg_type_of<typename std::remove_cvref_t<decltype(f)>::member_type>::value == spec.args[i].type,
          ++i),
         ...);
        return same;
      },
      d.fields);
}

// One member read from the dispatcher's arguments.
template <class M>
M read_member(const Args& args, std::string_view key) {
  const ArgValue* v = args.find_by_name(key);
  if constexpr (std::is_same_v<M, ArgBytes>) {
    return ArgBytes{v != nullptr ? v->bytes : std::string()};
  } else if constexpr (std::is_same_v<M, ArgReasons>) {
    return ArgReasons{arg_text_list(v)};
  } else if constexpr (std::is_same_v<M, ArgFacts>) {
    return ArgFacts{arg_json(v)};
  } else if constexpr (codec::is_optional<M>::value) {
    if (v == nullptr || !v->present) return std::nullopt;
    return read_member<typename M::value_type>(args, key);
  } else if constexpr (std::is_same_v<M, std::string>) {
    return arg_text(v);
  } else if constexpr (std::is_same_v<M, bool>) {
    return arg_boolean(v);
  } else if constexpr (std::is_same_v<M, double>) {
    return arg_number(v);
  } else if constexpr (std::is_unsigned_v<M>) {
    return static_cast<M>(arg_u64(v));
  } else if constexpr (std::is_signed_v<M>) {
    return static_cast<M>(arg_i64(v));
  } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
    return arg_text_list(v);
  } else if constexpr (std::is_same_v<M, std::vector<std::int32_t>>) {
    std::vector<std::int32_t> out;
    for (std::int64_t n : arg_int_list(v)) out.push_back(static_cast<std::int32_t>(n));
    return out;
  } else if constexpr (std::is_same_v<M, std::vector<std::uint64_t>>) {
    return arg_uint_list(v);
  } else if constexpr (std::is_same_v<M, ArgTextMap>) {
    return arg_text_map(v);
  } else {
    static_assert(std::is_same_v<M, json::Value>, "no argument type reads as this member type");
    return arg_json(v);
  }
}

// The record filled from the arguments the dispatcher read for its command.
template <class T>
T read_record(const Args& args) {
  T out{};
  codec::apply_items([&](const auto&... f) { ((out.*f.member = read_member<typename std::remove_cvref_t<decltype(f)>::member_type>(args, f.key)), ...); },
                     codec::describe<T>.fields);
  return out;
}

template <class T>
using TypedBody = CommandResult (*)(CommandInput& input, const T& args);

template <class T, TypedBody<T> Body>
CommandResult typed_body(CommandInput& input) {
  return Body(input, read_record<T>(input.args));
}

// The place of exactly `name` in the table, for the build's checks; the
// table's size when no entry has it. A place, not a pointer: the sanitizer
// build keeps null tests on addresses, and a constant evaluation cannot
// prove a pointer into the table is not null.
consteval std::size_t table_place(std::string_view name) {
  std::size_t i = 0;
  for (const CommandSpec& spec : kCommandTable) {
    if (spec.name == name) return i;
    ++i;
  }
  return kCommandTable.size();
}

// A family's row: the command, its argument record and its body. A name the
// table does not hold, or a record whose keys or types are not the
// command's, does not build.
template <class T, TypedBody<T> Body>
consteval NamedBody command_row(std::string_view name) {
  static_assert(codec::covers_every_member<T>(), "the record's descriptor leaves out a member");
  const std::size_t place = table_place(name);
  if (place == kCommandTable.size()) throw "no command of the table has this name";
  if (!record_matches<T>(kCommandTable[place])) throw "the argument record's keys or types are not those of its command";
  return NamedBody{name, &typed_body<T, Body>, true};
}

}  // namespace qm::desktop
