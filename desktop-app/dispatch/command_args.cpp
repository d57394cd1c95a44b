#include "desktop-app/dispatch/command_args.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_ws(std::string_view t, std::size_t i) {
  while (i < t.size() && is_ws(t[i])) ++i;
  return i;
}

// The end of the string that starts at `i` (its opening quote), past the
// closing quote. The text is known to be well-formed.
std::size_t string_end(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return t.size();
}

// The end of the value that starts at `i`, in a well-formed text.
std::size_t value_end(std::string_view t, std::size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = string_end(t, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !is_ws(t[i])) ++i;
  return i;
}

std::string expected_of(ArgType type) {
  switch (type) {
    case ArgType::text:
    case ArgType::opt_text:
      return "a string";
    case ArgType::boolean:
    case ArgType::opt_boolean:
      return "a boolean";
    case ArgType::u16:
      return "u16";
    case ArgType::u32:
    case ArgType::opt_u32:
      return "u32";
    case ArgType::i32:
    case ArgType::opt_i32:
      return "i32";
    case ArgType::i64:
    case ArgType::opt_i64:
      return "i64";
    case ArgType::u64:
    case ArgType::opt_u64:
      return "u64";
    case ArgType::number:
      return "f64";
    case ArgType::bytes:
    case ArgType::text_list:
    case ArgType::opt_text_list:
    case ArgType::i32_list:
    case ArgType::u64_list:
      return "a sequence";
    case ArgType::send_back:
      return "struct SendBack";
    case ArgType::text_map:
    case ArgType::facts:
      return "a map";
    case ArgType::json:
    case ArgType::opt_json:
      return "any valid JSON value";
  }
  return "a value";
}

std::string mismatch(const json::Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}

// A whole number within [lo, hi] (as signed 128-bit bounds), else the reason.
qm::Result<json::Value> whole_in(const json::Value& v, __int128 lo, __int128 hi, std::string_view expected) {
  __int128 n = 0;
  if (v.kind() == json::Kind::u64) {
    n = v.as_u64();
  } else if (v.kind() == json::Kind::i64) {
    n = v.as_i64();
  } else {
    return qm::fail(mismatch(v, expected));
  }
  if (n < lo || n > hi) return qm::fail(fmt::format("invalid value: {}, expected {}", describe_json(v), expected));
  return v;
}

qm::Result<json::Value> read_whole(const json::Value& v, ArgType type) {
  switch (type) {
    case ArgType::u16:
      return whole_in(v, 0, 65535, "u16");
    case ArgType::u32:
    case ArgType::opt_u32:
      return whole_in(v, 0, 4294967295LL, "u32");
    case ArgType::i32:
    case ArgType::opt_i32:
      return whole_in(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
    case ArgType::i64:
    case ArgType::opt_i64:
      return whole_in(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64");
    default:
      return whole_in(v, 0, std::numeric_limits<std::uint64_t>::max(), "u64");
  }
}

qm::Result<json::Value> read_list(const json::Value& v, ArgType type) {
  if (!v.is_array()) return qm::fail(mismatch(v, "a sequence"));
  for (const json::Value& item : v.as_array()) {
    switch (type) {
      case ArgType::i32_list:
        if (auto r = read_whole(item, ArgType::i32); !r) return qm::fail(r.error());
        break;
      case ArgType::u64_list:
        if (auto r = read_whole(item, ArgType::u64); !r) return qm::fail(r.error());
        break;
      default:
        if (!item.is_string()) return qm::fail(mismatch(item, "a string"));
    }
  }
  return v;
}

// A list of reason names, each one of the fixed reasons.
qm::Result<void> read_reasons(const json::Value& v) {
  if (!v.is_array()) return qm::fail(mismatch(v, "a sequence"));
  for (const json::Value& item : v.as_array()) {
    if (!item.is_string()) return qm::fail(mismatch(item, "a reason name"));
    const std::string_view name = item.as_string().view();
    if (std::ranges::find(kOffReasons, name) == std::end(kOffReasons)) {
      std::string names;
      for (std::string_view r : kOffReasons) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", r);
      return qm::fail(fmt::format("unknown variant `{}`, expected one of {}", name, names));
    }
  }
  return {};
}

// A send-back as its object, `reasons` required, the words and the passage
// a text or null, `to_team` true or false; a bare list of reason names is
// the send-back of those reasons alone. A member of another name is
// refused rather than dropped, so that a misspelt one is not lost unseen.
qm::Result<json::Value> read_send_back(const json::Value& v) {
  if (v.is_array()) {
    if (auto r = read_reasons(v); !r) return qm::fail(r.error());
    json::Value out = json::Value::object();
    out["reasons"] = v;
    return out;
  }
  if (!v.is_object()) return qm::fail(mismatch(v, "struct SendBack"));
  bool has_reasons = false;
  for (const json::Member& m : v.as_object()) {
    const std::string_view name = m.first.view();
    const json::Value& member = m.second;
    if (name == "reasons") {
      if (auto r = read_reasons(member); !r) return qm::fail(r.error());
      has_reasons = true;
    } else if (name == "comment" || name == "quote") {
      if (!member.is_string() && !member.is_null()) return qm::fail(mismatch(member, "a string"));
    } else if (name == "to_team") {
      if (!member.is_bool()) return qm::fail(mismatch(member, "a boolean"));
    } else {
      return qm::fail(
          fmt::format("unknown field `{}`, expected one of `reasons`, `comment`, `quote`, `to_team`", name));
    }
  }
  if (!has_reasons) return qm::fail(std::string("missing field `reasons`"));
  return v;
}

// A `bytes` argument read from its raw text: a list of whole numbers from 0
// to 255, each one byte. Elements are counted first so that the string is
// allocated once, at its final size.
qm::Result<std::string> read_bytes(std::string_view t) {
  std::size_t i = skip_ws(t, 0);
  if (i >= t.size() || t[i] != '[') {
    auto v = json::parse(t);
    return qm::fail(v ? mismatch(*v, "a sequence") : std::string("invalid type, expected a sequence"));
  }
  const std::size_t commas = static_cast<std::size_t>(std::count(t.begin(), t.end(), ','));
  if (commas >= kBytesArgumentCap) {
    return qm::fail(fmt::format("invalid length {}, expected at most {} bytes", commas + 1, kBytesArgumentCap));
  }
  std::string out;
  out.reserve(commas + 1);
  i = skip_ws(t, i + 1);
  if (i < t.size() && t[i] == ']') return out;
  const std::size_t n = t.size();
  while (i < n) {
    // The common element: one to three digits, then a separator.
    std::size_t j = i;
    unsigned value = 0;
    while (j < n && j - i < 4 && t[j] >= '0' && t[j] <= '9') value = value * 10 + static_cast<unsigned>(t[j++] - '0');
    const bool plain = j > i && j - i < 4 && value <= 255 && (j == n || t[j] == ',' || t[j] == ']' || is_ws(t[j]));
    if (!plain) {
      const std::size_t end = value_end(t, i);
      auto v = json::parse(t.substr(i, end - i));
      if (!v) return qm::fail(v.error().display());
      if (v->kind() == json::Kind::u64 || v->kind() == json::Kind::i64) {
        return qm::fail(fmt::format("invalid value: {}, expected u8", describe_json(*v)));
      }
      return qm::fail(mismatch(*v, "u8"));
    }
    out.push_back(static_cast<char>(value));
    i = j;
    while (i < n && is_ws(t[i])) ++i;
    if (i < n && t[i] == ']') return out;
    if (i >= n || t[i] != ',') break;
    ++i;
    while (i < n && is_ws(t[i])) ++i;
  }
  return qm::fail(std::string("invalid type: a broken list, expected a sequence"));
}

qm::Result<json::Value> convert(const json::Value& v, ArgType type) {
  switch (type) {
    case ArgType::text:
    case ArgType::opt_text:
      if (!v.is_string()) return qm::fail(mismatch(v, "a string"));
      return v;
    case ArgType::boolean:
    case ArgType::opt_boolean:
      if (!v.is_bool()) return qm::fail(mismatch(v, "a boolean"));
      return v;
    case ArgType::u16:
    case ArgType::u32:
    case ArgType::opt_u32:
    case ArgType::i32:
    case ArgType::opt_i32:
    case ArgType::i64:
    case ArgType::opt_i64:
    case ArgType::u64:
    case ArgType::opt_u64:
      return read_whole(v, type);
    case ArgType::number:
      if (!v.is_number()) return qm::fail(mismatch(v, "f64"));
      return json::Value(v.to_f64());
    case ArgType::text_list:
    case ArgType::opt_text_list:
    case ArgType::i32_list:
    case ArgType::u64_list:
      return read_list(v, type);
    case ArgType::send_back:
      return read_send_back(v);
    case ArgType::text_map:
      if (!v.is_object()) return qm::fail(mismatch(v, "a map"));
      for (const auto& member : v.as_object()) {
        if (!member.second.is_string()) return qm::fail(mismatch(member.second, "a string"));
      }
      return v;
    case ArgType::facts:
      if (!v.is_object()) return qm::fail(mismatch(v, "struct Facts"));
      return v;
    case ArgType::json:
    case ArgType::opt_json:
    case ArgType::bytes:
      return v;
  }
  return v;
}

}  // namespace

RawMembers RawMembers::split(std::string_view t) {
  // The channel delivers well-formed JSON (the loopback shell checks it);
  // this scan only finds the members' extents, staying inside the text
  // whatever it holds, and each argument's reader checks its own value.
  RawMembers out;
  std::size_t i = skip_ws(t, 0);
  if (i >= t.size() || t[i] != '{') return out;
  out.object_ = true;
  i = skip_ws(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    const std::size_t key_end = string_end(t, i);
    if (key_end > t.size() || key_end - i < 2) break;
    const std::string_view raw_key = t.substr(i, key_end - i);
    std::string key;
    if (raw_key.find('\\') == std::string_view::npos) {
      key.assign(raw_key.substr(1, raw_key.size() - 2));
    } else if (auto decoded = json::parse(raw_key); decoded && decoded->is_string()) {
      key.assign(decoded->as_string().view());
    }
    i = skip_ws(t, key_end);
    if (i >= t.size() || t[i] != ':') break;
    i = skip_ws(t, i + 1);
    const std::size_t end = value_end(t, i);
    const std::string_view value = t.substr(i, end - i);
    auto same = std::ranges::find_if(out.members_, [&](const auto& m) { return m.first == key; });
    if (same != out.members_.end()) {
      same->second = value;
    } else {
      out.members_.emplace_back(std::move(key), value);
    }
    i = skip_ws(t, end);
    if (i < t.size() && t[i] == ',') i = skip_ws(t, i + 1);
  }
  return out;
}

std::optional<std::string_view> RawMembers::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string describe_json(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::null:
      return "null";
    case json::Kind::boolean:
      return fmt::format("boolean `{}`", v.as_bool());
    case json::Kind::u64:
      return fmt::format("integer `{}`", v.as_u64());
    case json::Kind::i64:
      return fmt::format("integer `{}`", v.as_i64());
    case json::Kind::f64:
      return fmt::format("floating point `{}`", json::to_text(v));
    case json::Kind::string:
      return fmt::format("string {}", json::to_text(v));
    case json::Kind::array:
      return "sequence";
    case json::Kind::object:
      return "map";
  }
  return "value";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

qm::Result<ArgValue> read_arg(std::string_view command, const ArgSpec& spec, const CallBody& body,
                              const RawMembers& members) {
  if (body.raw_bytes) {
    return qm::fail(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, spec.key));
  }
  const auto raw = members.find(spec.key);
  const bool optional = is_optional(spec.type);
  if (!raw) {
    if (optional) return ArgValue{};
    return qm::fail(fmt::format("command {} missing required key {}", command, spec.key));
  }
  if (spec.type == ArgType::bytes) {
    const std::size_t start = skip_ws(*raw, 0);
    if (raw->substr(start).starts_with("null")) return qm::fail(std::string("invalid type: null, expected a sequence"));
    auto bytes = read_bytes(*raw);
    if (!bytes) return qm::fail(bytes.error());
    ArgValue out;
    out.present = true;
    out.bytes = std::move(*bytes);
    return out;
  }
  auto value = json::parse(*raw);
  if (!value) return qm::fail(value.error().display());
  if (value->is_null()) {
    if (optional) return ArgValue{};
    if (spec.type != ArgType::json) return qm::fail(mismatch(*value, expected_of(spec.type)));
  }
  auto converted = convert(*value, spec.type);
  if (!converted) return qm::fail(converted.error());
  ArgValue out;
  out.present = true;
  out.value = std::move(*converted);
  return out;
}

qm::Result<Args> read_args(std::string_view command, std::span<const ArgSpec> specs, const CallBody& body) {
  const RawMembers members = body.raw_bytes ? RawMembers{} : RawMembers::split(body.json);
  Args args;
  for (const ArgSpec& arg : specs) {
    auto value = read_arg(command, arg, body, members);
    if (!value) return qm::fail(invalid_args_text(arg.key, command, value.error().display()));
    args.add(arg.key, std::move(*value));
  }
  return args;
}

// ---- Args ----

const ArgValue* Args::find_key(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return &v;
  }
  return nullptr;
}

bool Args::present_by_name(std::string_view key) const {
  const ArgValue* v = find_key(key);
  return v != nullptr && v->present;
}

namespace {
const json::Value kNull;
}  // namespace

const json::Value& arg_json(const ArgValue* v) { return v != nullptr && v->present ? v->value : kNull; }

std::string arg_text(const ArgValue* a) {
  const json::Value& v = arg_json(a);
  return v.is_string() ? std::string(v.as_string().view()) : std::string();
}

bool arg_boolean(const ArgValue* a) {
  const json::Value& v = arg_json(a);
  return v.is_bool() && v.as_bool();
}

std::uint64_t arg_u64(const ArgValue* a) {
  const json::Value& v = arg_json(a);
  return v.kind() == json::Kind::u64 ? v.as_u64() : 0;
}

std::int64_t arg_i64(const ArgValue* a) {
  const json::Value& v = arg_json(a);
  if (v.kind() == json::Kind::i64) return v.as_i64();
  if (v.kind() == json::Kind::u64) return static_cast<std::int64_t>(v.as_u64());
  return 0;
}

double arg_number(const ArgValue* a) {
  const json::Value& v = arg_json(a);
  return v.is_number() ? v.to_f64() : 0.0;
}

std::vector<std::string> arg_text_list(const ArgValue* a) {
  std::vector<std::string> out;
  const json::Value& v = arg_json(a);
  if (!v.is_array()) return out;
  for (const json::Value& item : v.as_array()) out.emplace_back(item.as_string().view());
  return out;
}

std::vector<std::int64_t> arg_int_list(const ArgValue* a) {
  std::vector<std::int64_t> out;
  const json::Value& v = arg_json(a);
  if (!v.is_array()) return out;
  for (const json::Value& item : v.as_array()) {
    out.push_back(item.kind() == json::Kind::i64 ? item.as_i64() : static_cast<std::int64_t>(item.as_u64()));
  }
  return out;
}

std::vector<std::uint64_t> arg_uint_list(const ArgValue* a) {
  std::vector<std::uint64_t> out;
  const json::Value& v = arg_json(a);
  if (!v.is_array()) return out;
  for (const json::Value& item : v.as_array()) out.push_back(item.as_u64());
  return out;
}

std::map<std::string, std::string> arg_text_map(const ArgValue* a) {
  std::map<std::string, std::string> out;
  const json::Value& v = arg_json(a);
  if (!v.is_object()) return out;
  for (const auto& member : v.as_object())
    out.emplace(std::string(member.first.view()), std::string(member.second.as_string().view()));
  return out;
}

}  // namespace qm::desktop
