// Reading a command's arguments from the call's JSON object. Each argument is
// one key, compared exactly; keys the command does not list are never read.
// The object is split once into its members' raw texts, and each argument
// is read from its own text: a `bytes` argument (a list of numbers, one per
// byte) goes straight into a string, never through a tree of values, so a
// recording of some megabytes costs its own size and not twenty times it.
//
//   auto args = read_args(spec, body);   // the first failing argument's text
//   if (!args) return reply.reject(args.error());
//   args->text("slug"); args->opt_text("questionText"); args->boolean("accept");
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/codec/json_value.h"
#include "desktop-app/dispatch/command_table.h"
#include "desktop-app/shell/shell.h"

namespace qm::desktop {

// The most bytes a `bytes` argument may carry.
inline constexpr std::size_t kBytesArgumentCap = 32u * 1024u * 1024u;

// The reasons a `reason list` takes, in their fixed order.
inline constexpr std::string_view kOffReasons[] = {"writing_ai",   "misunderstood", "not_good_enough", "wrong_question",
                                                   "out_of_date", "not_relevant",  "broken"};

// The members of a JSON object as raw value texts, by key. A text that is
// not a well-formed JSON object has no members. A key given twice keeps its
// last value, as the page's own JSON reading does.
class RawMembers {
 public:
  static RawMembers split(std::string_view json_text);
  std::optional<std::string_view> find(std::string_view key) const;
  bool is_object() const { return object_; }

 private:
  bool object_ = false;
  std::vector<std::pair<std::string, std::string_view>> members_;
};

// One read argument. `value` holds every type but bytes (numbers already in
// their type: a `number` is always a float); `bytes` holds a bytes argument.
struct ArgValue {
  bool present = false;
  json::Value value;
  std::string bytes;
};

class Args {
 public:
  Args() = default;
  explicit Args(std::string_view command) : command_(command) {}

  void add(std::string_view key, ArgValue value) { values_.emplace_back(key, std::move(value)); }
  const ArgValue* find(ArgKey key) const { return find_key(key.view()); }
  bool present(ArgKey key) const;
  // The same, by a key known only when the program runs: for walks over the
  // table's own argument lists, never a body's reads.
  bool present_by_name(std::string_view key) const;
  // The argument of a key known only when the program runs, or none: for
  // the argument records (command_record.h), whose keys the build checked.
  const ArgValue* find_by_name(std::string_view key) const { return find_key(key); }

  // Typed reads of arguments the command's argument list gives that type; an absent optional
  // argument gives none.
  std::string text(ArgKey key) const;
  std::optional<std::string> opt_text(ArgKey key) const;
  bool boolean(ArgKey key) const;
  std::optional<bool> opt_boolean(ArgKey key) const;
  std::uint64_t u64(ArgKey key) const;  // also uint16 and uint32
  std::optional<std::uint64_t> opt_u64(ArgKey key) const;
  std::int64_t i64(ArgKey key) const;  // also int32
  std::optional<std::int64_t> opt_i64(ArgKey key) const;
  double number(ArgKey key) const;
  const std::string& bytes(ArgKey key) const;
  std::vector<std::string> text_list(ArgKey key) const;
  std::optional<std::vector<std::string>> opt_text_list(ArgKey key) const;
  std::vector<std::int64_t> int_list(ArgKey key) const;
  std::vector<std::uint64_t> uint_list(ArgKey key) const;
  std::map<std::string, std::string> text_map(ArgKey key) const;
  // JSON, JSON?, facts: the value as sent (null for an absent JSON?).
  const json::Value& json(ArgKey key) const;

  // The first key a body read that its command's argument list does not
  // hold (a key of another command): the dispatcher answers the call with
  // the missing key's text instead of what the body made of nothing.
  std::optional<std::string_view> misread() const { return misread_; }

 private:
  const ArgValue* find_key(std::string_view key) const;

  std::string_view command_;
  std::vector<std::pair<std::string_view, ArgValue>> values_;
  mutable std::optional<std::string_view> misread_;
};

// The typed value of one read argument; an absent one (or none) gives the
// type's empty value. Args' reads and the argument records share them.
std::string arg_text(const ArgValue* v);
bool arg_boolean(const ArgValue* v);
std::uint64_t arg_u64(const ArgValue* v);
std::int64_t arg_i64(const ArgValue* v);
double arg_number(const ArgValue* v);
std::vector<std::string> arg_text_list(const ArgValue* v);
std::vector<std::int64_t> arg_int_list(const ArgValue* v);
std::vector<std::uint64_t> arg_uint_list(const ArgValue* v);
std::map<std::string, std::string> arg_text_map(const ArgValue* v);
const json::Value& arg_json(const ArgValue* v);

// Reads one argument; the failure is the reason text (after ": ").
std::expected<ArgValue, std::string> read_arg(std::string_view command, const ArgSpec& spec, const CallBody& body,
                                              const RawMembers& members);

// "invalid args `<key>` for command `<name>`: <reason>".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Reads every argument of the command in table order; the first failure ends
// the reading with its whole "invalid args" text.
std::expected<Args, std::string> read_args(const CommandSpec& spec, const CallBody& body);

// The description of a JSON value in a type mismatch ("string \"a\"",
// "integer `5`", "floating point `80.5`", "sequence", "map", "null").
std::string describe_json(const json::Value& value);

}  // namespace qm::desktop
