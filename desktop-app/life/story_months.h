// The life story month by month: the months that can be opened (written by
// the daemon or holding indexed material), one month's story as it reads,
// the person's edit of it, and a clue about a piece of the life.
//
//   story_list_reply("2025-03");         // {"first_month","index","months":[...],"opening"}
//   story_month_reply("2024-11");        // {"body","edited","holds","name","people_line",...}
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core/models/life_records.h"
#include "core/models/life_replies.h"
#include "decisions/text_tables.h"
#include "desktop-app/life/life_home.h"
#include "desktop-app/life/life_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// Seven bytes, "-" fifth, six ASCII digits; else "not a month: <text>".
qm::Result<std::string> parse_month_key(std::string_view text);
// "era-<digits>" or a life-period label, trimmed; else "not a piece of a
// life: <text>".
qm::Result<std::string> check_piece_period(std::string_view text);

// The month suggested for a first story among the index's months.
std::optional<std::string> suggest_first_month(const std::vector<IndexMonthCount>& months, std::string_view now);
// "12 photos, 1 voice memo and 3 other items" in the language of `locale`;
// none when all are 0.
std::optional<std::string> month_holds(const IndexMonthCount& counts, const decisions::TextLocale& locale);

qm::Result<StoryListReply> story_list_reply(std::string_view now);
qm::Result<StoryMonthReply> story_month_reply(std::string_view period);
qm::Result<void> story_save(std::string_view period, std::string_view body);
qm::Result<models::ClueSaved> life_clue(std::string_view period, std::string_view text);

// The daemon's years with the month name set on every month item.
qm::Result<LifeYearsReply> life_years_reply();
// One year's story made ready for reading; none (null) when the daemon has none.
qm::Result<std::optional<LifeYearReply>> life_year_reply(std::string_view year);

// "2015–2019" ("2019" when both ends fall in one year) of an era's dates.
std::string era_years_label(const models::EraCandidate& era);
// "1,204 items · Lisbon, Porto · with Ana, Rui".
std::string era_summary(const models::EraCandidate& era);
// The era picker of "Write a chapter": {"copy","eras"}.
qm::Result<EraPickerReply> era_picker_reply();

}  // namespace qm::desktop
