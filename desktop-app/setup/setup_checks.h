// The onboarding checks of the setup screen (does the engine answer, can a
// browser be driven), run by the daemon and waited for patiently here: the
// daemon may be busy or restarting for a while, and a check can take
// minutes. Also the messages the daemon sends as a text key with arguments,
// and the one-line invitation to report a problem on a first-run screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/setup/setup_replies.h"
#include "core/models/daemon_routes.h"

namespace qm::desktop {

// Each member of a JSON object with its value as text: a text as it is,
// anything else as compact JSON.
std::vector<std::pair<std::string, std::string>> json_text_pairs(const json::Value& object);

// The "shell" text named by `reply[member]`, its placeholders from
// `reply.args`; a whole-number "count" chooses the plural form. None when the
// member is not a text.
std::optional<std::string> keyed_message(const json::Value& reply, std::string_view member,
                                         const decisions::TextLocale& locale);
// The "shell" text `name`, its placeholders from the members of `args` (an
// object; anything else gives none).
std::string keyed_text(std::string_view name, const json::Value& args, const decisions::TextLocale& locale);

struct DeadlineTimes {
  std::chrono::milliseconds slice{2000};                            // how often the waiting side looks
  std::chrono::milliseconds allowance{10000};                       // how long the daemon may stay silent
  std::chrono::milliseconds probe{2000};                            // the time limit of one probe
  std::string_view probe_route = models::routes::kStatusView.path;  // what tells that the daemon lives
};

// POSTs `body` to the daemon on `port` on a thread of its own with the
// exchange's `limit`, and waits while the daemon still answers /status. The
// check's record, or none when none came (a failed or refused exchange, an
// error status, a reply that is not the record, or a daemon silent for the
// whole allowance).
using CheckRoute = models::PostRoute<models::CheckLocaleBody, models::CheckResult>;
std::optional<models::CheckResult> post_with_deadline(std::uint16_t port, const CheckRoute& route,
                                                      const models::CheckLocaleBody& body,
                                                      std::chrono::milliseconds limit, const DeadlineTimes& times = {});

// True when the daemon of the open vault answers GET /health with 200
// within `limit`.
bool daemon_health_ok(std::chrono::milliseconds limit = std::chrono::seconds(2));

struct PatientTimes {
  DeadlineTimes attempt{.probe_route = models::routes::kHealthView.path};
  std::chrono::milliseconds first_wait{500};  // doubled after each failed attempt
  std::chrono::milliseconds longest_wait{8000};
  std::chrono::milliseconds budget{90000};  // no attempt starts past it
  std::chrono::milliseconds nap{250};       // how long a wait sleeps between probes
};

// A POST to the open vault's daemon that is patient with a daemon that is
// away for a while: failed attempts are tried again after a growing wait,
// cut short when /health answers, until the budget is spent.
std::optional<models::CheckResult> patient_daemon_post(const CheckRoute& route, std::chrono::seconds timeout,
                                                       const models::CheckLocaleBody& body,
                                                       const PatientTimes& times = {});

// The verdict of the check `kind` ("engine" or "browser") run by the daemon
// on `port` (none: no daemon).
CheckVerdictReply verify_check_verdict(std::string_view kind, std::optional<std::uint16_t> port,
                                       const decisions::TextLocale& locale, const DeadlineTimes& times = {});

// `lead`, `link`, `trailer` and `context` of the report line of a first-run
// phase ("question", "setup", "readBack", "working").
ReportLineReply first_run_report_line(std::string_view phase, const decisions::TextLocale& locale);

}  // namespace qm::desktop
