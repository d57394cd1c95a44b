#include "desktop-app/money/money_round.h"

#include <fmt/format.h>

#include "core-lib/codec/json_reader.h"
#include "desktop-app/daemon_link/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/tray_texts.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kRoundTag = "round";

const json::Value* member(const json::Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->as_string().view());
}

bool says_ok(const json::Value& reply) {
  const json::Value* ok = member(reply, "ok");
  return ok != nullptr && ok->is_bool() && ok->as_bool();
}

}  // namespace

GuardedState<MoneyState>& money_state(StateTables& tables) { return tables.get<GuardedState<MoneyState>>(); }

std::optional<RoundSessionsReport> read_round_sessions(std::string_view body) {
  auto reply = json::parse(body);
  if (!reply || !says_ok(*reply)) return std::nullopt;
  RoundSessionsReport report;
  if (const json::Value* sessions = member(*reply, "sessions"); sessions != nullptr && sessions->is_array()) {
    for (const auto& name : sessions->as_array()) {
      if (!name.is_string()) {
        report.sessions.clear();
        break;
      }
      report.sessions.emplace_back(name.as_string().view());
    }
  }
  if (const json::Value* waiting = member(*reply, "waiting"); waiting != nullptr && waiting->is_array()) {
    for (const auto& one : waiting->as_array()) {
      auto session = string_member(one, "session");
      if (!session) continue;
      report.waiting.push_back({*session, string_member(one, "question").value_or("")});
    }
  }
  if (const json::Value* limits = member(*reply, "limits"); limits != nullptr && limits->is_array()) {
    for (const auto& one : limits->as_array()) {
      auto session = string_member(one, "session");
      if (!session) continue;
      report.limits.push_back({*session, string_member(one, "resets_at")});
    }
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
  auto reply =
      daemon_post(models::routes::kDreamerTrigger, models::DreamerTriggerBody{.cadence = std::string(kMoneyCadence)});
  if (!reply) return reply.error().display();
  if (says_ok(*reply)) return std::nullopt;
  if (auto error = string_member(*reply, "error")) return error;
  return std::string("going through your money did not start");
}

std::optional<std::string> ask_running_money_round(std::string_view text) {
  auto report = round_sessions_report();
  std::optional<std::string> session;
  if (report) session = latest_round_session(report->sessions, "tf-", kMoneyCadence);
  if (session) {
    auto reply = daemon_post(models::routes::kDreamerMessage,
                             models::DreamerMessageBody{.text = std::string(text), .cadence = std::string(kMoneyCadence)});
    if (!reply) return reply.error().display();
    if (says_ok(*reply)) {
      append_app_log(kRoundTag, "an ask went into the running round");
      return std::nullopt;
    }
  }
  return start_money_round("an ask, and no round was running to take it");
}

qm::Result<json::Value> money_start(StateTables& tables, bool handover) {
  std::string_view reason = "the start button";
  if (handover) {
    auto held = money_state(tables).lock();
    if (held.damaged()) return qm::fail(std::string(kPoisonedLock));
    held->handed_over = std::chrono::steady_clock::now();
    reason = "first run handed over";
  }
  if (auto failed = start_money_round(reason)) return qm::fail(*failed);
  return json::Value();
}

}  // namespace qm::desktop
