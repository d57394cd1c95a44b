// A command's arguments as one typed struct. The struct is declared with the
// codec's record descriptor: its fields are the command's keys, in reading
// order, each with the member type of its argument type. The descriptor is
// the only place the keys are written: the family's row makes the
// dispatcher's argument list from it (kArgumentsOf), the dispatcher reads
// the keys once (read_args), and the body receives the struct, so a body
// naming a member the record does not have, or using it as another type,
// does not build. The wire's keys and types per command are held by the
// table test (command_arguments.txt, rewritten by
// scripts/update-command-arguments).
//
//   namespace qm::desktop { namespace {
//   struct MoneyItemArgs { std::string slug; };
//   } }
//   template <> inline constexpr auto qm::codec::describe<qm::desktop::MoneyItemArgs> =
//       qm::codec::record<qm::desktop::MoneyItemArgs>("MoneyItemArgs",
//                                                     qm::codec::field(&qm::desktop::MoneyItemArgs::slug, "slug"));
//   CommandResult money_item_body(CommandInput& in, const MoneyItemArgs& a);
//   // money_commands.inc, the command's one line (its table row too):
//   //   QM_COMMAND("money_item", task, none, none, pennyrook, MoneyItemArgs, money_item_body)
//   constexpr NamedBody kBodies[] = {
//   #define QM_COMMAND QM_COMMAND_ROW
//   #include "desktop-app/money/money_commands.inc"
//   #undef QM_COMMAND
//   };
//
// Member types: text std::string, text? std::optional<std::string>, bool,
// bool? std::optional<bool>, uint16 std::uint16_t, uint32 std::uint32_t (and
// optional), int32 std::int32_t (and optional), int64 std::int64_t (and
// optional), uint64 std::uint64_t (and optional), number double, bytes
// ArgBytes, text list std::vector<std::string> (and optional), int32 list
// std::vector<std::int32_t>, uint64 list std::vector<std::uint64_t>, text map
// std::map<std::string, std::string>, send-back ArgSendBack, facts ArgFacts,
// JSON json::Value, JSON? std::optional<json::Value>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec/codec.h"
#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/dispatch/command_table.h"
#include "desktop-app/dispatch/reply_types.h"

namespace qm::desktop {

// The argument types whose JSON form is shared with another type: a list of
// byte values, a send-back (its object, or a bare list of reason names),
// the setup facts object.
struct ArgBytes {
  std::string data;
};
struct ArgSendBack {
  std::vector<std::string> reasons;  // reason names, each checked when read
  std::optional<std::string> comment;
  std::optional<std::string> quote;
  bool to_team = false;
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

#define QM_ARG_TYPE(M, TYPE)                        \
  template <>                                       \
  struct arg_type_of<M> {                           \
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
QM_ARG_TYPE(ArgSendBack, send_back);
QM_ARG_TYPE(ArgFacts, facts);
QM_ARG_TYPE(json::Value, json);
QM_ARG_TYPE(std::optional<json::Value>, opt_json);
#undef QM_ARG_TYPE

// A key as the page writes it: a lower camel case word ("slug",
// "offsetMin"), letters and digits only.
consteval bool is_argument_key(std::string_view key) {
  if (key.empty() || key[0] < 'a' || key[0] > 'z') return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Whether the record can be a command's arguments: every key a page key,
// none given twice, none with a second spelling.
template <class T>
consteval bool is_argument_record() {
  constexpr auto keys = codec::describe<T>.keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!is_argument_key(keys[i])) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (keys[j] == keys[i]) return false;
    }
  }
  return codec::apply_items([](const auto&... f) { return (f.second_key.empty() && ...); }, codec::describe<T>.fields);
}

// The command's arguments as the dispatcher reads them, made from the
// record's descriptor: its keys in declared order, each with the argument
// type of its member. A member type with no argument type does not build.
template <class T>
inline constexpr auto kArgumentsOf = [] {
  constexpr auto& d = codec::describe<T>;
  std::array<ArgSpec, d.field_count> out{};
  codec::apply_items(
      [&](const auto&... f) {
        std::size_t i = 0;
        ((out[i++] = ArgSpec{f.key, arg_type_of<typename std::remove_cvref_t<decltype(f)>::member_type>::value}), ...);
      },
      d.fields);
  return out;
}();

// One member read from the dispatcher's arguments.
template <class M>
M read_member(const Args& args, std::string_view key) {
  const ArgValue* v = args.find_by_name(key);
  if constexpr (std::is_same_v<M, ArgBytes>) {
    return ArgBytes{v != nullptr ? v->bytes : std::string()};
  } else if constexpr (std::is_same_v<M, ArgSendBack>) {
    // The argument's reader made a bare list into the object.
    const json::Value& send = arg_json(v);
    auto text_or_none = [&](std::string_view member) -> std::optional<std::string> {
      const json::Value* m = send.is_object() ? send.find(member) : nullptr;
      if (m == nullptr || !m->is_string()) return std::nullopt;
      return std::string(m->as_string().view());
    };
    const json::Value* reasons = send.is_object() ? send.find("reasons") : nullptr;
    const json::Value* to_team = send.is_object() ? send.find("to_team") : nullptr;
    std::vector<std::string> names;
    if (reasons != nullptr && reasons->is_array()) {
      for (const json::Value& r : reasons->as_array())
        if (r.is_string()) names.emplace_back(r.as_string().view());
    }
    return ArgSendBack{std::move(names), text_or_none("comment"), text_or_none("quote"),
                       to_team != nullptr && to_team->is_bool() && to_team->as_bool()};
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
  codec::apply_items(
      [&](const auto&... f) {
        ((out.*f.member = read_member<typename std::remove_cvref_t<decltype(f)>::member_type>(args, f.key)), ...);
      },
      codec::describe<T>.fields);
  return out;
}

template <class T>
using TypedBody = CommandResult (*)(CommandInput& input, const T& args);

// The reply type of a body: json::Value for a body that answers plain JSON
// (a text, a list, null), void for one that only acts (answered as null),
// else what it answers for the codec to write (a WrittenReply below).
template <class Body>
struct body_reply;
template <class T, class R>
struct body_reply<qm::Result<R> (*)(CommandInput&, const T&)> {
  using args = T;
  using type = R;
};

template <class R>
concept ReplyRecord = codec::DescribedRecord<R> || codec::DescribedEnum<R>;

// A reply a body answers as plain JSON that the page reads as the record R:
// R's own JSON, or the daemon's answer in R's shape as it came. The row
// answers `value`; the page's declarations type the reply as R.
template <class R>
struct JsonReply {
  json::Value value;
};
// A body's plain JSON, or its failure, answered as the record R.
template <class R>
qm::Result<JsonReply<R>> json_reply(qm::Result<json::Value> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return JsonReply<R>{std::move(*value)};
}
template <class R>
struct is_json_reply : std::false_type {};
template <class R>
struct is_json_reply<JsonReply<R>> : std::true_type {
  using record = R;
};

// A plain value the codec writes: a text, a true/false, a whole number, or
// one that may be none (written as null).
template <class R>
concept PlainReply = std::is_same_v<R, std::string> || std::is_same_v<R, bool> ||
    (std::is_integral_v<R> && !std::is_same_v<R, char>);
template <class R>
struct is_optional_plain : std::false_type {};
template <class R>
struct is_optional_plain<std::optional<R>> : std::bool_constant<PlainReply<R>> {};

// A reply the codec writes: a record, a tagged variant, a list of them, or
// one that may be none (written as null); a plain value; or plain JSON the
// page reads as a record.
template <class R>
struct is_record_list : std::false_type {};
template <class R>
struct is_record_list<std::vector<R>> : std::bool_constant<ReplyRecord<R>> {};
template <class R>
struct is_optional_record : std::false_type {};
template <class R>
struct is_optional_record<std::optional<R>> : std::bool_constant<ReplyRecord<R>> {};
template <class R>
concept WrittenReply = ReplyRecord<R> || is_record_list<R>::value || is_optional_record<R>::value || PlainReply<R> ||
    is_optional_plain<R>::value || is_json_reply<R>::value;

// The JSON a row answers of a body's reply.
template <class R>
json::Value written_reply(R&& reply) {
  if constexpr (is_json_reply<std::remove_cvref_t<R>>::value) {
    return std::move(reply.value);
  } else {
    return codec::to_json_value(reply);
  }
}

// The declarations' type of a reply (reply_types.h): a JsonReply's record,
// null for a body that only acts.
template <class R>
std::string declare_row_reply(ReplyTypes& out) {
  if constexpr (std::is_void_v<R>) {
    return "null";
  } else if constexpr (is_json_reply<R>::value) {
    return declare_reply<typename is_json_reply<R>::record>(out);
  } else {
    return declare_reply<R>(out);
  }
}

template <class T, auto Body>
CommandResult typed_body(CommandInput& input) {
  using R = typename body_reply<decltype(Body)>::type;
  if constexpr (std::is_same_v<R, json::Value>) {
    return Body(input, read_record<T>(input.args));
  } else if constexpr (std::is_void_v<R>) {
    qm::Result<void> done = Body(input, read_record<T>(input.args));
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value();
  } else {
    qm::Result<R> reply = Body(input, read_record<T>(input.args));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return written_reply(std::move(*reply));
  }
}

// A body of a command with no arguments whose reply the codec writes.
template <auto Body>
CommandResult record_reply_body(CommandInput& input) {
  auto reply = Body(input);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if constexpr (std::is_void_v<typename decltype(reply)::value_type>) {
    return json::Value();
  } else {
    return written_reply(std::move(*reply));
  }
}
template <class Body>
struct plain_body_reply;
template <class R>
struct plain_body_reply<qm::Result<R> (*)(CommandInput&)> {
  using type = R;
};

// A family's row: the command, its argument record and its body; the
// arguments the dispatcher reads are the record's fields, and the reply is
// the body's: a record, tagged variant, list of records or optional record
// the codec writes in its descriptor's order, or plain JSON. A command with
// no arguments writes its record `void`: its body takes only the input, and
// answers JSON itself or a reply the codec writes. A member the descriptor
// leaves out, a member type that is no argument type, a key that is not a
// page key (or is given twice), or a reply that is neither JSON nor a
// described type does not build.
template <class T, auto Body>
consteval NamedBody command_row(std::string_view name) {
  if constexpr (std::is_void_v<T>) {
    if constexpr (std::is_same_v<decltype(Body), CommandBody>) {
      return NamedBody{name, Body};
    } else {
      using R = typename plain_body_reply<decltype(Body)>::type;
      static_assert(std::is_void_v<R> || WrittenReply<R>, "the body's reply is not a described record");
      return NamedBody{
          name, &record_reply_body<Body>, {}, &declare_row_reply<typename plain_body_reply<decltype(Body)>::type>};
    }
  } else {
    using Shape = body_reply<decltype(Body)>;
    static_assert(std::is_same_v<typename Shape::args, T>, "the body does not take this argument record");
    static_assert(std::is_same_v<typename Shape::type, json::Value> || std::is_void_v<typename Shape::type> ||
                      WrittenReply<typename Shape::type>,
                  "the body's reply is neither JSON nor a described record");
    static_assert(codec::covers_every_member<T>(), "the record's descriptor leaves out a member");
    if (!is_argument_record<T>()) throw "an argument key is not a lower camel case word, or is given twice";
    if constexpr (std::is_same_v<typename Shape::type, json::Value>) {
      return NamedBody{name, &typed_body<T, Body>, kArgumentsOf<T>};
    } else {
      return NamedBody{name, &typed_body<T, Body>, kArgumentsOf<T>, &declare_row_reply<typename Shape::type>};
    }
  }
}

}  // namespace qm::desktop

// A family's QM_COMMAND line as its body's row: the family's .cpp includes
// its .inc inside its list with QM_COMMAND defined as this.
#define QM_COMMAND_ROW(name, mode, handed, state, family, Args, body) ::qm::desktop::command_row<Args, body>(name),
// A row marked for what its body reaches (command_table.h, Reach) is a row
// like any other wherever the mark is not read.
#define QM_PROCESS_COMMAND(...) QM_COMMAND(__VA_ARGS__)
#define QM_OUTSIDE_COMMAND(...) QM_COMMAND(__VA_ARGS__)
