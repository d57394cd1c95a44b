// Records that reach the decisions code as JSON other parts of the system
// produce: the pre-send review pass's answer (`PassOutput` with its
// `Checked` and `Doubt` items), one recent line of an agent session
// (`Message`) and one workspace of the company register (`Workspace`).
//
//   auto answer = read_pass_output(std::move(value));   // an already parsed value
//   if (!answer) report("the review pass's answer could not be read: " + answer.error().message);
//
// Each is read from an object (keys exact, unknown keys ignored) or from an
// array of its values in field order; failures are the codec's texts
// ("missing field `source`", "invalid length 1, expected struct Checked with
// 2 elements", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "platform/error.h"

namespace qm::decisions::maps {

struct Checked {
  std::string what;
  std::string source;
  bool operator==(const Checked&) const = default;
};

struct Doubt {
  std::string about;
  std::string why;
  std::string source;
  bool operator==(const Doubt&) const = default;
};

struct PassOutput {
  std::vector<Checked> checked;
  std::vector<Doubt> doubts;
  bool operator==(const PassOutput&) const = default;
};

struct Message {
  std::optional<std::int64_t> at;  // seconds since 1970-01-01 UTC; absent: unknown
  std::string kind;                // "said" or "tool"
  std::string text;
  bool operator==(const Message&) const = default;
};

struct Workspace {
  std::string workspace_id;
  std::string name;
  bool operator==(const Workspace&) const = default;
};

Result<PassOutput> read_pass_output(json::Value value);
Result<Checked> read_checked(json::Value value);
Result<Doubt> read_doubt(json::Value value);
Result<Message> read_message(json::Value value);
Result<Workspace> read_workspace(json::Value value);
Result<std::vector<Message>> read_message_list(json::Value value);
Result<std::vector<Workspace>> read_workspace_list(json::Value value);

}  // namespace qm::decisions::maps

namespace qm::codec {

using qm::decisions::maps::Checked;
using qm::decisions::maps::Doubt;
using qm::decisions::maps::Message;
using qm::decisions::maps::PassOutput;
using qm::decisions::maps::Workspace;

template <>
inline constexpr auto describe<Checked> = record<Checked>("Checked", field(&Checked::what, "what"),
                                                          field(&Checked::source, "source"));

template <>
inline constexpr auto describe<Doubt> = record<Doubt>("Doubt", field(&Doubt::about, "about"), field(&Doubt::why, "why"),
                                                      field(&Doubt::source, "source"));

template <>
inline constexpr auto describe<PassOutput> = record<PassOutput>("PassOutput",
                                                                field(&PassOutput::checked, "checked").defaulted(),
                                                                field(&PassOutput::doubts, "doubts").defaulted());

template <>
inline constexpr auto describe<Message> = record<Message>("Message", field(&Message::at, "at"),
                                                          field(&Message::kind, "kind"), field(&Message::text, "text"));

template <>
inline constexpr auto describe<Workspace> = record<Workspace>("Workspace",
                                                              field(&Workspace::workspace_id, "workspace_id"),
                                                              field(&Workspace::name, "name"));

QM_CODEC_COMPILED_ONCE(Checked);
QM_CODEC_COMPILED_ONCE(Doubt);
QM_CODEC_COMPILED_ONCE(PassOutput);
QM_CODEC_COMPILED_ONCE(Message);
QM_CODEC_COMPILED_ONCE(Workspace);

}  // namespace qm::codec
