#include "core-lib/services/photos/photo_access.h"

#include <fmt/core.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "codec/codec.h"
#include "core-lib/services/photos/text_lines.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace qm::photos {

models::PhotoAccessView photo_library_unsupported(bool) {
  return {fmt::format("unsupported_on_{}", platform::kOsWord), false, std::nullopt,
          std::string("no photo library on this platform")};
}

Result<models::PhotoAccessView> read_probe_output(std::string_view output) {
  for (std::string_view line : text_lines(output)) {
    if (!base::trim_start(line).starts_with('{')) continue;
    auto view = codec::read_from_text<models::PhotoAccessView>(line);
    if (!view) return fail(fmt::format("helper JSON: {} \u2014 line was {}", view.error().display(), line));
    return std::move(*view);
  }
  return fail(fmt::format("helper printed no JSON object: {}", base::trim(output)));
}

namespace {
constexpr std::string_view kDaemonProgram = "quillmoor_daemon";
}  // namespace

Result<models::PhotoAccessView> run_photos_probe(bool with_data, const std::optional<std::filesystem::path>& program) {
  std::filesystem::path exe;
  if (program) {
    exe = *program;
  } else {
    // The helper is the daemon program's `photos-probe` command: the running
    // program when it is the daemon, else the daemon beside it. Any other
    // program (a test, a tool) is never started with that argument.
    auto self = platform::current_executable();
    if (!self) return fail("current_exe: the running program's path cannot be read");
    exe = self->filename() == kDaemonProgram ? *self : self->parent_path() / kDaemonProgram;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(exe, ec)) return fail("no photos helper beside " + self->string());
  }
  platform::SpawnOptions spawn;
  spawn.program = exe;
  spawn.args = {"photos-probe"};
  if (with_data) spawn.args.emplace_back("--with-data");
  spawn.out = platform::Stdio::pipe;
  spawn.err = platform::Stdio::pipe;
  // A helper that hangs must not hold the caller for ever.
  auto ran = platform::run_captured(spawn, std::chrono::seconds(30));
  if (!ran) return fail(fmt::format("spawn {}: {}", exe.string(), ran.error().display()));
  if (ran->timed_out || !ran->status.success()) {
    const std::string status = ran->timed_out            ? std::string("timed out")
                               : ran->status.signal != 0 ? fmt::format("signal: {}", ran->status.signal)
                                                         : fmt::format("exit status: {}", ran->status.code);
    return fail(fmt::format("helper exited {}: {}", status, base::trim(base::lossy_utf8(ran->err))));
  }
  return read_probe_output(base::lossy_utf8(ran->out));
}

models::GrantProbe probe_photo_grant(bool with_data) {
  models::GrantProbe probe;
  auto helper = run_photos_probe(with_data);
  if (helper) {
    probe.helper = std::move(*helper);
  } else {
    probe.helper_error = helper.error().display();
  }
  probe.in_process = photo_library_unsupported(with_data);
  probe.pid = static_cast<std::int64_t>(::getpid());
  return probe;
}

namespace {

struct CachedState {
  std::mutex mutex;
  std::optional<std::pair<PhotoAccessState, std::chrono::steady_clock::time_point>> value;
};
CachedState& cached() {
  static CachedState state;
  return state;
}

}  // namespace

PhotoAccessState photo_access_state(bool demo_identity_active) {
  if (demo_identity_active) return {PhotoAccessState::Kind::granted, {}};
  CachedState& cache = cached();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.value && std::chrono::steady_clock::now() - cache.value->second < std::chrono::seconds(30)) {
      return cache.value->first;
    }
  }
  PhotoAccessState state;
  auto view = run_photos_probe(false);
  if (!view) {
    state = {PhotoAccessState::Kind::check_failed, view.error().display()};
  } else if (view->granted) {
    state = {PhotoAccessState::Kind::granted, {}};
  } else {
    state = {PhotoAccessState::Kind::not_authorized, view->status};
  }
  std::lock_guard lock(cache.mutex);
  cache.value = std::pair{state, std::chrono::steady_clock::now()};
  return state;
}

std::string photo_access_word(const PhotoAccessState& state) {
  switch (state.kind) {
    case PhotoAccessState::Kind::granted:
      return "authorized";
    case PhotoAccessState::Kind::stale_reader:
      return "stale_reader";
    case PhotoAccessState::Kind::not_authorized:
      return state.detail;
    case PhotoAccessState::Kind::check_failed:
      return "unknown";
  }
  return "unknown";
}

}  // namespace qm::photos
