// Problem reports from the page's sheet: its context line and privacy note,
// the preview of what would leave the machine, a JPEG picture of the app's
// window, and the sending, all through the vault's daemon, which gathers the
// bundle (logs, settings with secrets removed, counts, device facts), signs
// it and sends it on. The desktop never talks to the maker's service itself.
//
//   ReportSheetReply sheet = problem_report_open("home", std::nullopt, true, "en");
//   auto preview = problem_report_preview("the map is blank");
//   ReportScreenshotReply shot = problem_report_screenshot(shell, "main", "en", app.limits.capture_wait);
//   auto sent = problem_report_submit(report);   // {"message": ...}
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/account/account_replies.h"
#include "desktop-app/shell/shell.h"
#include "core/models/settings_bodies.h"
#include "platform/error.h"

namespace qm::desktop {

// The most Base64 characters a picture may have to be sent.
inline constexpr std::size_t kScreenshotCap = 900'000;

// The voice-proven marker (Cache/voice-proven of the local data folder).
std::optional<std::filesystem::path> voice_proven_marker_path();
bool voice_is_proven();

// "May 2024" of a month key; other periods as they are.
std::string period_label(std::string_view period);
std::string report_screen_label(std::string_view place, const std::optional<std::string>& period,
                                const decisions::TextLocale& locale);
std::string report_context_line(std::string_view place, const std::optional<std::string>& period,
                                const decisions::TextLocale& locale);

ReportSheetReply problem_report_open(std::string_view place, const std::optional<std::string>& period, bool answers,
                                     std::string_view locale);
qm::Result<ReportPreviewReply> problem_report_preview(const std::optional<std::string>& description);

// The window's picture, waited for at most `wait` (the context's
// capture_wait); a later picture is dropped.
ReportScreenshotReply problem_report_screenshot(Shell& shell, std::string_view window, std::string_view locale,
                                                std::chrono::milliseconds wait);

struct ProblemReport {
  std::string description;
  std::optional<std::string> email, place, period, screenshot, report_ref, locale;
  bool follow_up_offered = false;
  bool follow_up = false;
};

// The body of "/bug-report/submit".
models::BugReportBody problem_report_body(const ProblemReport& report, const decisions::TextLocale& locale);
// The error of a refused report: the clock text when the reason names the
// timestamp (any case), else "It did not send: <why>".
std::string report_refusal_text(std::string_view why);
qm::Result<ReportSentReply> problem_report_submit(const ProblemReport& report);

}  // namespace qm::desktop
