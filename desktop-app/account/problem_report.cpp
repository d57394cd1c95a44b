#include "desktop-app/account/problem_report.h"

#include <fmt/format.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/report_contents.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/system.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr std::string_view kLogTag = "bug-report";

std::string word(const decisions::TextLocale& locale, std::string_view key,
                 const std::vector<decisions::Placeholder>& pairs = {}) {
  return decisions::fill_for_display(decisions::lookup_ui_word("shell", key, locale).value_or(""), pairs, locale);
}

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(base::trim(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The picture's outcome, shared with a capture that may answer late.
struct CaptureOutcome {
  std::mutex lock;
  std::condition_variable arrived;
  bool done = false;
  std::optional<std::string> bytes;
};

std::optional<std::string> take_picture(Shell& shell, std::string_view window, std::chrono::milliseconds wait) {
  auto outcome = std::make_shared<CaptureOutcome>();
  shell.capture_jpeg(window, [outcome](std::optional<std::string> bytes) {
    std::lock_guard lock(outcome->lock);
    if (outcome->done) return;
    outcome->done = true;
    outcome->bytes = std::move(bytes);
    outcome->arrived.notify_all();
  });
  std::unique_lock lock(outcome->lock);
  outcome->arrived.wait_for(lock, wait, [&] { return outcome->done; });
  // A picture that comes after the wait is dropped.
  outcome->done = true;
  return std::move(outcome->bytes);
}

// The system's name as the sheet writes it ("Linux").
std::string os_name() {
  std::string name(platform::kOsWord);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string one_decimal_mb(std::size_t chars) { return fmt::format("{:.1f}", static_cast<double>(chars) / 1e6); }

std::string follow_up_message(const ProblemReport& report, const std::string& ref,
                              const decisions::TextLocale& locale) {
  models::FollowUpBody body{.follows_report = ref,
                            .screen = report_screen_label(report.place.value_or("home"), report.period, locale)};
  if (std::string said(base::trim(report.description)); !said.empty()) body.prompt_preamble = said;
  auto reply = daemon_post_whole(models::routes::kTroubleshootFollowUp, body);
  if (!reply) return word(locale, "report_follow_up_failed", {{"error", reply.error().display()}});
  if (reply->ok) {
    append_app_log(kLogTag, fmt::format("follow-up for {} started", ref));
    return word(locale, "report_follow_up_started");
  }
  const std::string why = reply->error.value_or("the helper did not say why");
  append_app_log(kLogTag, fmt::format("follow-up for {} did not start: {}", ref, why));
  return word(locale, "report_follow_up_failed", {{"error", why}});
}

}  // namespace

std::optional<fs::path> voice_proven_marker_path() {
  const fs::path cache = base::app_cache_dir();
  if (cache.empty() || !cache.is_absolute()) return std::nullopt;
  return cache / "voice-proven";
}

bool voice_is_proven() {
  auto path = voice_proven_marker_path();
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

std::string period_label(std::string_view period) {
  static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  const bool month_key = period.size() == 7 && period[4] == '-' &&
                         std::all_of(period.begin(), period.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }) &&
                         period[5] >= '0' && period[5] <= '1' && period[6] >= '0' && period[6] <= '9';
  if (month_key) {
    const int month = (period[5] - '0') * 10 + (period[6] - '0');
    if (month >= 1 && month <= 12) return std::string(kMonths[month - 1]) + " " + std::string(period.substr(0, 4));
  }
  return std::string(period);
}

std::string report_screen_label(std::string_view place, const std::optional<std::string>& period,
                                const decisions::TextLocale& locale) {
  if (place == "engine") return "the engine on " + word(locale, "sessions_title");
  if (place == "account") return word(locale, "account_title");
  if (place == "sessions") return word(locale, "sessions_title");
  if (auto p = trimmed(period)) return "the letter for " + period_label(*p);
  return word(locale, "sidebar_home");
}

std::string report_context_line(std::string_view place, const std::optional<std::string>& period,
                                const decisions::TextLocale& locale) {
  return word(locale, "report_context_using", {{"screen", report_screen_label(place, period, locale)}});
}

ReportSheetReply problem_report_open(std::string_view place, const std::optional<std::string>& period, bool answers,
                                     std::string_view locale) {
  const auto words = load_ui_words(std::string(locale));
  return ReportSheetReply{.context = report_context_line(place, period, words),
                          .note = word(words, "report_note_lwf"),
                          .offers_diagnosis = answers,
                          .offers_mic = voice_is_proven()};
}

qm::Result<ReportPreviewReply> problem_report_preview(const std::optional<std::string>& description) {
  auto reply = daemon_get(models::routes::kBugReportPreviewView);
  if (!reply) return qm::fail(reply.error());
  json::Value preview = std::move(reply->preview);
  if (description && preview.is_object()) {
    DescribedReport described{.description = *description};
    described.report = beside_written(described, std::move(preview.as_object()));
    preview = codec::to_json_value(described);
  }
  ReportPreviewReply out{
      .heading = "What will be sent",
      .no_screenshot = "No picture of the app \u2014 " + os_name() + " cannot take one yet, so nothing is attached.",
      .text = json::to_text(preview, json::Layout::pretty)};
  for (const auto& line : decisions::report_contents(preview))
    out.items.push_back({.detail = line.detail, .what = line.what});
  return out;
}

ReportScreenshotReply problem_report_screenshot(Shell& shell, std::string_view window, std::string_view locale,
                                                std::chrono::milliseconds wait) {
  const auto words = load_ui_words(std::string(locale));
  auto bytes = take_picture(shell, window, wait);
  if (!bytes || bytes->empty()) {
    append_app_log(kLogTag, fmt::format("screenshot: {}", "capture returned nothing"));
    return {.line = word(words, "report_capture_failed"),
            .note = word(words, "report_note_lwf"),
            .state = "capture_failed"};
  }
  std::string encoded = base64_encode(*bytes);
  if (encoded.size() > kScreenshotCap) {
    return {.line = word(words, "report_too_large", {{"mb", one_decimal_mb(encoded.size())}}),
            .note = word(words, "report_note_lwf"),
            .state = "too_large"};
  }
  return {
      .jpeg_base64 = std::move(encoded), .note = word(words, "report_note_with_screenshot_lwf"), .state = "attached"};
}

std::string report_refusal_text(std::string_view why) {
  // The desktop sets no clock limit of its own: it only looks for the word.
  if (lower(why).find("timestamp") != std::string::npos) {
    return "This PC's clock is too far out for the server to accept the report (" + std::string(why) +
           "). Set the time in the system settings - turn on Set time automatically - and try again.";
  }
  return "It did not send: " + std::string(why);
}

models::BugReportBody problem_report_body(const ProblemReport& report, const decisions::TextLocale& locale) {
  models::BugReportBody body{.description = report_context_line(report.place.value_or("home"), report.period, locale) +
                                            "\n\n" + std::string(base::trim(report.description))};
  body.report_ref = trimmed(report.report_ref);
  body.reporter_email = trimmed(report.email);
  if (report.screenshot && report.screenshot->size() <= kScreenshotCap)
    body.screenshot_jpeg_base64 = *report.screenshot;
  return body;
}

qm::Result<ReportSentReply> problem_report_submit(const ProblemReport& report) {
  if (base::trim(report.description).empty()) {
    return qm::fail(std::string("Say what went wrong, in as few words as you like."));
  }
  const auto words = load_ui_words(report.locale);
  const models::BugReportBody body = problem_report_body(report, words);
  auto reply = daemon_post_whole(models::routes::kBugReportSubmit, body);
  if (!reply) return qm::fail(reply.error());
  if (!reply->ok) {
    const std::string why = reply->error.value_or("the server did not say why");
    append_app_log(kLogTag, "refused: " + why);
    return qm::fail(report_refusal_text(why));
  }
  append_app_log(kLogTag,
                 fmt::format("posted via the daemon ({} chars, screenshot: {})",
                             char_count(body.description.value_or("")), body.screenshot_jpeg_base64.has_value()));
  std::string message;
  const auto ref = trimmed(report.report_ref);
  if (report.follow_up_offered && report.follow_up && ref) {
    message = follow_up_message(report, *ref, words);
  } else {
    message = word(words, "report_sent_thanks");
  }
  return ReportSentReply{.message = std::move(message)};
}

}  // namespace qm::desktop
