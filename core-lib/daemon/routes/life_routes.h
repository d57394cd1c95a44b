// The life story over the daemon's HTTP API: the pieces view of a period, on
// this day, clues, the month and year notes, the people, the month timeline,
// review requests, the home narrative and the media-folders listing.
//
//   http::Reply r = handle_life_month_get("2024-03");   // 200 with the note, or 404
//
// The reading routes never fail for missing or bad notes; the index is opened
// read-only by each request that needs it and closed when it ends.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/life_records.h"
#include "core/models/life_story.h"
#include "decisions/vault_path_guard.h"
#include "platform/error.h"

namespace qm::daemon {

std::span<const RouteRow> life_routes();

http::Reply handle_life_months();
http::Reply handle_life_month_get(std::string_view period);
http::Reply handle_life_month_put(std::string_view period, const models::MonthEdit& edit);
http::Reply handle_life_years();
http::Reply handle_life_year(std::string_view year);
http::Reply handle_life_people();
http::Reply handle_life_pieces(std::string_view period);
http::Reply handle_life_pieces_back(std::string_view period);
http::Reply handle_life_onthis(const models::OnThisDayQuery& query);
http::Reply handle_life_pieces_clue(const models::ClueBody& body);
http::Reply handle_life_month_timeline(std::string_view month);
// {"ok": true, "eras": [...]}, or ok false with "Index not initialized" or the
// database's text.
http::Reply handle_life_era_candidates(DaemonState* state);
http::Reply handle_life_events(std::string_view period);
http::Reply handle_life_films_setting_get();
http::Reply handle_life_films_setting_post(const models::Setting& setting);
http::Reply handle_home_narrative();
http::Reply handle_media_folders_get();

// POST /review/open.
struct ReviewOpenBody {
  std::vector<std::string> paths;
  std::optional<std::string> title;
  std::optional<std::string> preview;
};
// The preview trimmed when it is a web address; none when blank.
Result<std::optional<std::string>> check_review_preview(const std::optional<std::string>& preview);
// The files to show: relative paths joined to the vault, a folder standing
// for its Markdown files (sorted); every file must exist, be Markdown or a
// review-md page, and lie where the guard lets files be opened.
Result<std::vector<std::string>> check_review_files(const std::vector<std::string>& paths,
                                                    const std::optional<std::string>& vault,
                                                    const decisions::PathGuardContext& guard);
// The folders review requests may show files of: the vault and its folders,
// the journal, the media folders and the application's temporary folder.
decisions::PathGuardContext review_guard();
// Whether `path`, its links followed, lies in one of the guard's folders.
bool within_review_folders(const std::filesystem::path& path, const decisions::PathGuardContext& guard);
http::Reply handle_review_open(const ReviewOpenBody& body);
http::Reply handle_review_requests();

}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::ReviewOpenBody> =
    record<daemon::ReviewOpenBody>("OpenBody", field(&daemon::ReviewOpenBody::paths, "paths"),
                                   field(&daemon::ReviewOpenBody::title, "title").defaulted(),
                                   field(&daemon::ReviewOpenBody::preview, "preview").defaulted());
}  // namespace qm::codec
