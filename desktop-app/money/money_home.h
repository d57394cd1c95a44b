// The household-money edition's home screen, built afresh on every call
// from the money folder of the chosen set of books, the daemon's round
// sessions, the open question cards and the time of the first run's
// hand-over: the shown period's report and payments in groups, the unnamed
// payments, the regular payments, the spending chart's numbers, what the
// money round is doing, the bills that fall due and the holdings.
//
//   MoneyHomeReply reply = money_home(tables, {.period = "2025-03", .locale = "sv"});
//
// Nothing fails but the edition gate (the dispatcher's): a missing or
// unreadable file, or a daemon that does not answer, gives the empty, false
// or null values of the reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/money/money_periods.h"
#include "desktop-app/money/money_replies.h"
#include "desktop-app/money/money_round.h"

namespace qm::desktop {

struct MoneyHomeArgs {
  std::optional<std::string> period;
  std::optional<std::string> axis;
  std::vector<std::string> settling;
  std::optional<std::string> locale;
  std::optional<std::string> today;
};
MoneyHomeReply money_home(StateTables& tables, const MoneyHomeArgs& args);

// A report that has a titled section holding a number.
bool report_has_figures(std::string_view text);
// The periods P of the names "joint-P.md".
std::vector<std::string> joint_periods_of(const std::vector<std::string>& report_names);

struct ShownPeriod {
  std::optional<std::string> show;
  bool joint = false;
  friend bool operator==(const ShownPeriod&, const ShownPeriod&) = default;
};
// The asked-for report when it exists with figures (or as a joint report),
// else the newest month with figures, else the first filled period.
ShownPeriod choose_shown_period(const std::optional<std::string>& asked, const std::vector<std::string>& filled,
                                const std::vector<std::string>& joint);

// The periods of accepted.md's "- " bullets, first mention first.
std::vector<std::string> accepted_periods(std::string_view text);
// The axes of axes.md's sections, the first always "category"; the usual
// axis alone when there is none.
std::vector<MoneyAxis> read_axes(std::string_view text, const decisions::TextLocale& words);
// A view note's "# " title after its front matter, else the slug.
std::string view_title(std::string_view slug, std::string_view text);

struct RoundInputs {
  bool demo = false;
  std::size_t open_cards = 0;
  std::optional<RoundSessionsReport> sessions;  // none: the daemon did not answer
  std::optional<std::string> status;            // round.md's `status`
  std::optional<std::string> current;           // its `current_activity`, trimmed, not empty
  std::optional<double> since_handover;         // seconds since the first run's hand-over
  bool has_report = false;
  bool has_rows = false;
  bool folder_blank = true;  // no bills.md, no holdings reading
};
struct RoundState {
  bool reachable = false;
  bool running = false;
  std::string activity;
  std::string button;
  bool starting = false;
  bool first_day = false;
  bool busy = false;  // a session is live, the daemon did not answer, or a hand-over is under 90 seconds old
};
RoundState round_state(const RoundInputs& in, const decisions::TextLocale& words);

}  // namespace qm::desktop
