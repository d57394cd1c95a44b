// The one command handler of every window: matches the call's name exactly
// against the command table, reads the arguments in table order, applies the
// edition gate and runs the body, at once on the delivering thread or as a
// task of the shared runtime, and answers the call exactly once.
//
//   Dispatcher d(context);
//   shell.set_handler([&](Call& call) { return d.dispatch(call); });
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/dispatch/command_args.h"
#include "desktop-app/dispatch/command_table.h"
#include "platform/error.h"

namespace qm::desktop {

// What a body answers: a JSON value, or a plain-language error text.
using CommandResult = qm::Result<json::Value>;

struct CommandInput {
  AppContext& app;
  const CommandSpec& spec;
  const Args& args;
  const std::string& window;  // the calling window's label
  // A body that keeps its reply's JSON text (made again only when what it
  // is made from changed) gives it here; the dispatcher answers it as it
  // is, whatever value the body returns.
  std::optional<std::string> written_reply = std::nullopt;
};

using CommandBody = CommandResult (*)(CommandInput& input);

// The page's declarations of a reply (reply_types.h).
struct ReplyTypes;

// One row of a family's list (command_bodies.h).
struct NamedBody {
  std::string_view name;
  CommandBody body;
  // The command's arguments in reading order. A row made by command_row
  // (command_record.h) reads them from its argument record's descriptor; a
  // plain {name, body} row takes none.
  std::span<const ArgSpec> args = {};
  // The reply's type in the page's declarations, adding the records it
  // holds (reply_types.h); none for a body that answers plain JSON.
  std::string (*reply)(ReplyTypes& out) = nullptr;
};

// The family's row of `name` (its body and its arguments), or none for a
// name no family lists.
const NamedBody* find_row(std::string_view name);

class Dispatcher {
 public:
  explicit Dispatcher(AppContext& app) : app_(app) {}

  // False, with the call untouched, when the name is not a command; true
  // otherwise, whatever the command answers (now or later, from a task).
  bool dispatch(Call& call);

  // Reads, gates and runs one known command on the calling thread, and
  // answers its reply.
  static void run(AppContext& app, const CommandSpec& spec, Call& call);

 private:
  AppContext& app_;
};

}  // namespace qm::desktop
