#include "core-lib/workers/rounds/dreamer_cron.h"

#include "core-lib/services/config/config_service.h"
#include "base/edition.h"
#include "base/log.h"
#include "base/paths.h"
#include "core-lib/workers/rounds/asks_passes.h"
#include "core-lib/workers/rounds/bills_pass.h"
#include "core-lib/workers/rounds/keepalive_pass.h"
#include "core-lib/workers/rounds/setup_pass.h"
#include "core-lib/workers/rounds/wakeups_pass.h"
#include "decisions/bills_check.h"
#include "core-lib/runtime/background.h"

namespace qm::workers::rounds {

void run_scheduled_passes(const PassContext& context, bool schedule_hour) {
  wakeups_pass(context);
  map_keepalive_pass(context);
  setup_and_streams_pass(context, edition_setup_services());
  map_favour_ask_pass(context);
  money_asks_pass(context);
  if (schedule_hour) bills_check_pass(context, local_time_of(context.clock.system()).days);
}

RoundScheduler::RoundScheduler(CronOptions options) : options_(std::move(options)) {
  context_ = with_system_defaults(options_.pass);
  context_.memory = &memory_;
  if (!options_.load_config) options_.load_config = config::load_config;
  if (!options_.passes) options_.passes = run_scheduled_passes;
}

RoundScheduler::~RoundScheduler() { stop(); }

void RoundScheduler::prepare() {
  log::info(kCronLog, "Starting dreamer cron (narrative / detective / weekly / monthly)");
  log::info(kCronLog, "Claude path: {}", context_.agent_program);
  log::info(kCronLog, "Enabled: {}  Schedule: {:02}:00", options_.enabled ? "true" : "false", options_.schedule_hour);
  std::optional<std::int64_t> last;
  if (auto config = options_.load_config(); !config) {
    log::warn(kCronLog, "Dreamer cron: failed to load config: {}", config.error().display());
  } else if (config->last_claude_run_date) {
    last = decisions::read_day(*config->last_claude_run_date);
    if (last) log::info(kCronLog, "Dreamer cron loaded last run date: {}", day_text(*last));
  }
  std::lock_guard lock(mutex_);
  last_run_day_ = last;
}

void RoundScheduler::start() {
  prepare();
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread(runtime::guarded("the rounds' schedule", [this] { run(); }));
}

void RoundScheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RoundScheduler::run() {
  // The first tick comes at once; a tick that overran one or more periods
  // makes the missed ones come due at once, one after another.
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, due, [&] { return stopping_; });
      if (stopping_) return;
    }
    due += options_.period;
    tick();
  }
}

void RoundScheduler::tick() {
  {
    std::lock_guard lock(mutex_);
    ++ticks_;
  }
  if (options_.gate && !options_.gate->is_open()) return;
  if (const auto edition = base::detect_vault_edition(context_.vault);
      edition && *edition != base::Edition::Quillmoor) {
    log::debug(kCronLog, "Dreamer cron: {} is {}'s folder; its own app runs the work there", context_.vault.string(),
               base::edition_display_name(*edition));
    return;
  }
  if (!options_.enabled) {
    log::debug(kCronLog, "Dreamer cron disabled, skipping");
    return;
  }
  const services::LocalTime now = local_time_of(context_.clock.system());
  const bool schedule_hour = now.seconds / 3600 == options_.schedule_hour;
  options_.passes(context_, schedule_hour);
  if (!schedule_hour) return;
  std::lock_guard lock(mutex_);
  if (last_run_day_ == now.days) return;
  // This daemon's edition has no nightly round: the check only marks the day.
  log::debug(kCronLog, "Dreamer cron: Quillmoor has no scheduled cadence");
  last_run_day_ = now.days;
}

std::optional<std::int64_t> RoundScheduler::last_run_day() const {
  std::lock_guard lock(mutex_);
  return last_run_day_;
}

std::uint64_t RoundScheduler::ticks() const {
  std::lock_guard lock(mutex_);
  return ticks_;
}

}  // namespace qm::workers::rounds
