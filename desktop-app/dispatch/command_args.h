// Reading a command's arguments from the call's JSON object. Each argument is
// one key, compared exactly; keys the command does not list are never read.
// The object is split once into its members' raw texts, and each argument
// is read from its own text: a `bytes` argument (a list of numbers, one per
// byte) goes straight into a string, never through a tree of values, so a
// recording of some megabytes costs its own size and not twenty times it.
//
//   auto args = read_args(name, row.args, body);   // the first failing argument's text
//   if (!args) return reply.reject(args.error());
//   arg_text(args->find_by_name("slug"));  // what a command's record is filled from
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/dispatch/command_table.h"
#include "desktop-app/shell/shell.h"
#include "platform/error.h"

namespace qm::desktop {

// The most bytes a `bytes` argument may carry.
inline constexpr std::size_t kBytesArgumentCap = 32u * 1024u * 1024u;

// The reasons a send-back takes, in their fixed order.
inline constexpr std::string_view kOffReasons[] = {"writing_ai",  "misunderstood", "not_good_enough", "wrong_question",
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
  void add(std::string_view key, ArgValue value) { values_.emplace_back(key, std::move(value)); }
  // By a key known only when the program runs: for walks over the table's
  // own argument lists and for the argument records (command_record.h),
  // whose keys the build checked. Bodies read their record, never a key.
  bool present_by_name(std::string_view key) const;
  const ArgValue* find_by_name(std::string_view key) const { return find_key(key); }

 private:
  const ArgValue* find_key(std::string_view key) const;

  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// The typed value of one read argument; an absent one (or none) gives the
// type's empty value. The argument records are filled with them.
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
qm::Result<ArgValue> read_arg(std::string_view command, const ArgSpec& spec, const CallBody& body,
                              const RawMembers& members);

// "invalid args `<key>` for command `<name>`: <reason>".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Reads every argument of the command in reading order; the first failure
// ends the reading with its whole "invalid args" text.
qm::Result<Args> read_args(std::string_view command, std::span<const ArgSpec> args, const CallBody& body);

// The description of a JSON value in a type mismatch ("string \"a\"",
// "integer `5`", "floating point `80.5`", "sequence", "map", "null").
std::string describe_json(const json::Value& value);

}  // namespace qm::desktop
