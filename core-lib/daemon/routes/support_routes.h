// The support routes of the local API: the tails of both logs (GET /logs),
// a preview of what a bug report would carry (GET /bug-report/preview) and
// its submission (POST /bug-report/submit), signed and posted to the makers'
// intake. Nothing about a report stays on this machine.
//
//   json::Value reply = send_bug_report(daemon_bundle_sources(), "It froze", email, std::nullopt,
//                                       std::nullopt, std::nullopt);
//   // {"ok": true, "reference": "1a2b3c4d", "report_ref": ..., "response": ..., "status": 201}
//
// Rules: every reply is 200, success and failure are told by "ok"; the
// transport failure and the intake's refusal are also logged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core-lib/daemon/support/diagnostic_bundle.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

inline constexpr std::string_view kPreviewDescription = "(preview \u2014 fill in your description before submitting)";
inline constexpr std::string_view kNoDescription = "(user did not enter a description)";

// {"app_log": {path, tail, total_lines}, "daemon_log": {...}, "lines_requested", "ok"}
// with the count clamped to 10..5000 (200 when none is given).
json::Value logs_view(std::optional<std::uint64_t> lines);

// The preview reply: {"ok": true, "preview": bundle} or {"error", "ok": false}.
json::Value bug_report_preview(const BundleSources& sources);

// Builds, links, signs and posts one report; the reply object.
json::Value send_bug_report(const BundleSources& sources, std::string_view description,
                            const std::optional<std::string>& reporter_email,
                            const std::optional<std::string>& screenshot, const std::optional<std::string>& report_ref,
                            const std::optional<std::string>& follows_report);

std::span<const RouteRow> support_routes();

}  // namespace qm::daemon
