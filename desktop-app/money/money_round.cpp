#include "desktop-app/money/money_round.h"

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "core/models/session_replies.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/tray_texts.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kRoundTag = "round";

}  // namespace

GuardedState<MoneyState>& money_state(StateTables& tables) { return tables.get<GuardedState<MoneyState>>(); }

std::optional<RoundSessionsReport> read_round_sessions(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  auto reply = models::object_as<models::SessionsGlance>(std::move(*parsed));
  if (!reply || !reply->ok) return std::nullopt;
  RoundSessionsReport report;
  for (const auto& name : reply->sessions.items) {
    // One name that is no text makes the whole list untrustworthy.
    if (!name.is_string()) {
      report.sessions.clear();
      break;
    }
    report.sessions.emplace_back(name.as_string().view());
  }
  for (auto& item : reply->waiting.items) {
    auto one = models::object_as<models::SessionEntryGlance>(std::move(item));
    if (!one || !one->session.text) continue;
    report.waiting.push_back({*one->session.text, one->question.text.value_or("")});
  }
  for (auto& item : reply->limits.items) {
    auto one = models::object_as<models::SessionEntryGlance>(std::move(item));
    if (!one || !one->session.text) continue;
    report.limits.push_back({*one->session.text, one->resets_at.text});
  }
  return report;
}

std::optional<RoundSessionsReport> round_sessions_report() {
  auto body = get_from_daemon(models::routes::kDreamerSessionsView.path);
  if (!body) return std::nullopt;
  return read_round_sessions(*body);
}

std::optional<std::string> start_money_round(std::string_view reason) {
  append_app_log(kRoundTag, fmt::format("starting a money round: {}", reason));
  auto started =
      daemon_step(models::routes::kDreamerTrigger, models::DreamerTriggerBody{.cadence = std::string(kMoneyCadence)},
                  "going through your money did not start");
  if (!started) return started.error().display();
  return std::nullopt;
}

std::optional<std::string> ask_running_money_round(std::string_view text) {
  auto report = round_sessions_report();
  std::optional<std::string> session;
  if (report) session = latest_round_session(report->sessions, "tf-", kMoneyCadence);
  if (session) {
    auto text_sent = daemon_post_for_text(
        models::routes::kDreamerMessage,
        models::DreamerMessageBody{.text = std::string(text), .cadence = std::string(kMoneyCadence)});
    // Only an exchange that failed is the ask's failure; an answer that does
    // not say the round took the note leaves it to a new round.
    if (!text_sent) return text_sent.error().display();
    if (auto sent = codec::read_from_text<models::MessageReply>(*text_sent); sent && sent->ok) {
      append_app_log(kRoundTag, "an ask went into the running round");
      return std::nullopt;
    }
  }
  return start_money_round("an ask, and no round was running to take it");
}

qm::Result<void> money_start(StateTables& tables, bool handover) {
  std::string_view reason = "the start button";
  if (handover) {
    auto held = money_state(tables).lock();
    if (held.damaged()) return qm::fail(std::string(kPoisonedLock));
    held->handed_over = std::chrono::steady_clock::now();
    reason = "first run handed over";
  }
  if (auto failed = start_money_round(reason)) return qm::fail(*failed);
  return {};
}

}  // namespace qm::desktop
