// What the window says when it closes while a close keeps working, which
// period the books open on, and the start of a period's close: the replies
// and the rows of the period close's window commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/period_close_records.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

struct CloseNotice {
  std::string body, keep, quit, title;
};
CloseNotice close_notice_of(std::string_view product);

struct OpeningPeriod {
  bool established = false;
  std::string period;
};
// `runs` are the close runs of one set of books.
OpeningPeriod opening_period_of(const std::vector<models::RunSummary>& runs, const std::optional<std::string>& chosen,
                                const std::string& fallback);

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::CloseNotice> = record<desktop::CloseNotice>(
    "CloseNotice", QM_REPLY_FIELD(desktop::CloseNotice, body), QM_REPLY_FIELD(desktop::CloseNotice, keep),
    QM_REPLY_FIELD(desktop::CloseNotice, quit), QM_REPLY_FIELD(desktop::CloseNotice, title));
template <>
inline constexpr auto describe<desktop::OpeningPeriod> =
    record<desktop::OpeningPeriod>("OpeningPeriod", QM_REPLY_FIELD(desktop::OpeningPeriod, established),
                                   QM_REPLY_FIELD(desktop::OpeningPeriod, period));
}  // namespace qm::codec

namespace qm::desktop {

struct OpeningPeriodArgs {
  std::string books;
  std::optional<std::string> chosen;
  std::string fallback;
};
struct StartCloseArgs {
  std::string period;
  std::optional<std::string> books;
  std::optional<std::string> locale;  // the page's, for the words of a refusal
};

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::OpeningPeriodArgs> = record<desktop::OpeningPeriodArgs>(
    "OpeningPeriodArgs", field(&desktop::OpeningPeriodArgs::books, "books"),
    field(&desktop::OpeningPeriodArgs::chosen, "chosen"), field(&desktop::OpeningPeriodArgs::fallback, "fallback"));
template <>
inline constexpr auto describe<desktop::StartCloseArgs> = record<desktop::StartCloseArgs>(
    "StartCloseArgs", field(&desktop::StartCloseArgs::period, "period"),
    field(&desktop::StartCloseArgs::books, "books"), field(&desktop::StartCloseArgs::locale, "locale"));
}  // namespace qm::codec

namespace qm::desktop {

// The bodies of close_notice, opening_period and start_close.
qm::Result<CloseNotice> close_notice(CommandInput& in);
qm::Result<OpeningPeriod> opening_period(CommandInput& in, const OpeningPeriodArgs& a);
qm::Result<std::string> start_close(CommandInput& in, const StartCloseArgs& a);

}  // namespace qm::desktop
