#include "desktop-app/dispatch/dispatcher.h"

#include <fmt/format.h>

#include "base/log_rate.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/async.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/screen_kit/app_log.h"
#include "platform/error.h"

namespace qm::desktop {

void Dispatcher::run(AppContext& app, const CommandSpec& spec, Call& call) {
  // Every command of the table has its row (the table test holds it).
  const NamedBody* row = find_row(spec.name);
  if (row == nullptr) {
    call.reply.reject(command_not_found_text(spec.name));
    return;
  }
  auto args = read_args(spec.name, row->args, call.body);
  if (!args) {
    call.reply.reject(args.error().display());
    return;
  }
  if (auto refusal = edition_refusal(spec.family, spec.name, app.product)) {
    call.reply.reject(std::move(*refusal));
    return;
  }
  const CommandBody body = row->body;
  CommandInput input{app, spec, *args, call.window, std::nullopt};
  CommandResult result;
  // A body that throws still answers its call, so the page's promise never
  // waits for ever.
  try {
    result = body(input);
  } catch (const std::exception& e) {
    result = qm::fail(fmt::format("{} failed: {}", spec.name, e.what()));
  } catch (...) {
    result = qm::fail(fmt::format("{} failed", spec.name));
  }
  if (result) {
    call.reply.resolve(input.written_reply ? std::move(*input.written_reply) : json::to_text(*result));
  } else {
    std::string text = result.error().display();
    // The page tells a failure in its own words and keeps a system error's
    // text off the screen: the log keeps it. A failure a page asks again
    // and again (a poll with the daemon away) is written once a while.
    if (base::should_log_again(fmt::format("command {}", spec.name), text)) {
      append_app_log("command", fmt::format("{} failed: {}", spec.name, text));
    }
    call.reply.reject(std::move(text));
  }
}

bool Dispatcher::dispatch(Call& call) {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr) return false;
  if (spec->mode == Mode::at_once) {
    run(app_, *spec, call);
    return true;
  }
  // A task owns the whole call; the dispatcher does not wait for it. Bodies
  // block (the daemon, files, child programs), so they run on the runtime's
  // blocking pool, never on its I/O threads.
  auto owned = std::make_shared<Call>(std::move(call));
  AppContext* app = &app_;
  runtime::asio::co_spawn(
      app_.runtime.executor(),
      [app, spec, owned]() -> runtime::Task<> {
        auto work = [app, spec, owned] { run(*app, *spec, *owned); };
        co_await runtime::run_blocking(std::move(work));
      },
      runtime::asio::detached);
  return true;
}

}  // namespace qm::desktop
