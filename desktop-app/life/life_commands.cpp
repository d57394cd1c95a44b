// Commands of the life archive, its trails and the questions screen.
#include <algorithm>
#include <fstream>

#include "codec/json_reader.h"
#include "base/text.h"
#include "core/models/done_reply.h"
#include "core/models/life_replies.h"
#include "core/models/session_replies.h"
#include "decisions/life_periods.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/daemon_screen/daemon_actions.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/life/films_screen.h"
#include "desktop-app/screen_kit/desktop_open.h"
#include "desktop-app/inbox/questions_screen.h"
#include "desktop-app/life/round_triggers.h"
#include "desktop-app/life/story_months.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/life/trails_screen.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "base/atomic_write.h"
#include "desktop-app/life/knowledge_screen.h"
#include "desktop-app/life/life_book.h"
#include "desktop-app/life/life_home.h"
#include "desktop-app/life/life_map.h"
#include "desktop-app/life/life_pieces.h"
#include "desktop-app/life/life_reads.h"
#include "desktop-app/life/life_shell.h"
#include "desktop-app/life/photo_sources.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct QmDreamerMessageArgs {
  std::string text;
  std::string cadence;
};
struct QmDreamerTriggerArgs {
  std::string cadence;
  std::optional<json::Value> era;
  std::optional<std::string> period;
  std::optional<std::string> note;
  std::optional<bool> after_captions;
};
struct QmFilmKeepArgs {
  std::string set;
  std::string film;
};
struct QmFilmsSettingArgs {
  std::optional<bool> on;
};
struct QmHomeArgs {
  std::optional<std::int32_t> year;
};
struct QmKnowledgeArgs {
  std::string segment;
  std::optional<std::int32_t> year;
};
struct QmLifeClueArgs {
  std::string period;
  std::string text;
};
struct QmLifeMapArgs {
  std::string view;
  std::optional<std::string> focus;
  bool sync;
};
struct QmLifeSayArgs {
  std::string slug;
  std::string who;
  std::string words;
};
struct QmLifeYearArgs {
  std::string year;
};
struct QmMonthPhotosArgs {
  std::string period;
  std::optional<std::uint64_t> limit;
};
struct QmPhotoSrcsArgs {
  std::vector<std::string> uuids;
};
struct QmSetMediaFoldersArgs {
  std::vector<std::string> folders;
};
struct QmStoryArgs {
  std::string now;
};
struct QmStorySaveArgs {
  std::string period;
  std::string body;
};
struct QmTrailAddArgs {
  json::Value source;
};
struct QmTrailSetupArgs {
  std::string kind;
};
struct QmTrailToggleArgs {
  std::string id;
  bool enabled;
};
struct ScreenDaemonActionArgs {
  std::string action;
};
struct WindowCloseKeepRunningArgs {
  bool remember;
};
// The arguments of a command that takes none.
struct NoLifeArgs {};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::QmDreamerMessageArgs> =
    record<desktop::QmDreamerMessageArgs>("QmDreamerMessageArgs", field(&desktop::QmDreamerMessageArgs::text, "text"),
                                          field(&desktop::QmDreamerMessageArgs::cadence, "cadence"));
template <>
inline constexpr auto describe<desktop::QmDreamerTriggerArgs> = record<desktop::QmDreamerTriggerArgs>(
    "QmDreamerTriggerArgs", field(&desktop::QmDreamerTriggerArgs::cadence, "cadence"),
    field(&desktop::QmDreamerTriggerArgs::era, "era"), field(&desktop::QmDreamerTriggerArgs::period, "period"),
    field(&desktop::QmDreamerTriggerArgs::note, "note"),
    field(&desktop::QmDreamerTriggerArgs::after_captions, "afterCaptions"));
template <>
inline constexpr auto describe<desktop::QmFilmKeepArgs> = record<desktop::QmFilmKeepArgs>(
    "QmFilmKeepArgs", field(&desktop::QmFilmKeepArgs::set, "set"), field(&desktop::QmFilmKeepArgs::film, "film"));
template <>
inline constexpr auto describe<desktop::QmFilmsSettingArgs> =
    record<desktop::QmFilmsSettingArgs>("QmFilmsSettingArgs", field(&desktop::QmFilmsSettingArgs::on, "on"));
template <>
inline constexpr auto describe<desktop::QmHomeArgs> =
    record<desktop::QmHomeArgs>("QmHomeArgs", field(&desktop::QmHomeArgs::year, "year"));
template <>
inline constexpr auto describe<desktop::QmKnowledgeArgs> =
    record<desktop::QmKnowledgeArgs>("QmKnowledgeArgs", field(&desktop::QmKnowledgeArgs::segment, "segment"),
                                     field(&desktop::QmKnowledgeArgs::year, "year"));
template <>
inline constexpr auto describe<desktop::QmLifeClueArgs> = record<desktop::QmLifeClueArgs>(
    "QmLifeClueArgs", field(&desktop::QmLifeClueArgs::period, "period"), field(&desktop::QmLifeClueArgs::text, "text"));
template <>
inline constexpr auto describe<desktop::QmLifeMapArgs> = record<desktop::QmLifeMapArgs>(
    "QmLifeMapArgs", field(&desktop::QmLifeMapArgs::view, "view"), field(&desktop::QmLifeMapArgs::focus, "focus"),
    field(&desktop::QmLifeMapArgs::sync, "sync"));
template <>
inline constexpr auto describe<desktop::QmLifeSayArgs> = record<desktop::QmLifeSayArgs>(
    "QmLifeSayArgs", field(&desktop::QmLifeSayArgs::slug, "slug"), field(&desktop::QmLifeSayArgs::who, "who"),
    field(&desktop::QmLifeSayArgs::words, "words"));
template <>
inline constexpr auto describe<desktop::QmLifeYearArgs> =
    record<desktop::QmLifeYearArgs>("QmLifeYearArgs", field(&desktop::QmLifeYearArgs::year, "year"));
template <>
inline constexpr auto describe<desktop::QmMonthPhotosArgs> =
    record<desktop::QmMonthPhotosArgs>("QmMonthPhotosArgs", field(&desktop::QmMonthPhotosArgs::period, "period"),
                                       field(&desktop::QmMonthPhotosArgs::limit, "limit"));
template <>
inline constexpr auto describe<desktop::QmPhotoSrcsArgs> =
    record<desktop::QmPhotoSrcsArgs>("QmPhotoSrcsArgs", field(&desktop::QmPhotoSrcsArgs::uuids, "uuids"));
template <>
inline constexpr auto describe<desktop::QmSetMediaFoldersArgs> = record<desktop::QmSetMediaFoldersArgs>(
    "QmSetMediaFoldersArgs", field(&desktop::QmSetMediaFoldersArgs::folders, "folders"));
template <>
inline constexpr auto describe<desktop::QmStoryArgs> =
    record<desktop::QmStoryArgs>("QmStoryArgs", field(&desktop::QmStoryArgs::now, "now"));
template <>
inline constexpr auto describe<desktop::QmStorySaveArgs> =
    record<desktop::QmStorySaveArgs>("QmStorySaveArgs", field(&desktop::QmStorySaveArgs::period, "period"),
                                     field(&desktop::QmStorySaveArgs::body, "body"));
template <>
inline constexpr auto describe<desktop::QmTrailAddArgs> =
    record<desktop::QmTrailAddArgs>("QmTrailAddArgs", field(&desktop::QmTrailAddArgs::source, "source"));
template <>
inline constexpr auto describe<desktop::QmTrailSetupArgs> =
    record<desktop::QmTrailSetupArgs>("QmTrailSetupArgs", field(&desktop::QmTrailSetupArgs::kind, "kind"));
template <>
inline constexpr auto describe<desktop::QmTrailToggleArgs> =
    record<desktop::QmTrailToggleArgs>("QmTrailToggleArgs", field(&desktop::QmTrailToggleArgs::id, "id"),
                                       field(&desktop::QmTrailToggleArgs::enabled, "enabled"));
template <>
inline constexpr auto describe<desktop::ScreenDaemonActionArgs> = record<desktop::ScreenDaemonActionArgs>(
    "ScreenDaemonActionArgs", field(&desktop::ScreenDaemonActionArgs::action, "action"));
template <>
inline constexpr auto describe<desktop::NoLifeArgs> = record<desktop::NoLifeArgs>("NoLifeArgs");
template <>
inline constexpr auto describe<desktop::WindowCloseKeepRunningArgs> = record<desktop::WindowCloseKeepRunningArgs>(
    "WindowCloseKeepRunningArgs", field(&desktop::WindowCloseKeepRunningArgs::remember, "remember"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;

// ---- Life archive ----

qm::Result<LifeHomeAnswer> qm_home(CommandInput&, const QmHomeArgs& a) {
  return life_home_reply(a.year, static_cast<std::int64_t>(unix_now_secs()));
}

qm::Result<LifeHomeCopy> qm_home_copy(CommandInput& in, const NoLifeArgs&) {
  return life_home_copy_reply(in.app.product);
}

qm::Result<KnowledgeAnswer> qm_knowledge(CommandInput&, const QmKnowledgeArgs& a) {
  return knowledge_reply(a.segment, a.year);
}

qm::Result<ReadingReply> qm_reading(CommandInput&, const NoLifeArgs&) {
  return reading_reply(load_ui_words(std::nullopt));
}
qm::Result<WhatItReadsReply> qm_what_it_reads(CommandInput&, const NoLifeArgs&) {
  return what_it_reads_reply(load_ui_words(std::nullopt));
}

qm::Result<InPlayReply> qm_in_play(CommandInput&, const NoLifeArgs&) { return in_play_now(); }

qm::Result<LifeShellReply> qm_shell(CommandInput& in, const NoLifeArgs&) {
  return life_shell_reply(in.app.product, load_ui_words(std::nullopt));
}

qm::Result<LifeShellWords> qm_shell_words(CommandInput&, const NoLifeArgs&) {
  return life_shell_words_reply(load_ui_words(std::nullopt));
}

qm::Result<models::LifeEvents> qm_events(CommandInput&, const PeriodArgs& a) {
  auto period = parse_month_key(a.period);
  if (!period) return qm::fail(period.error());
  return daemon_get_query(models::routes::kLifeEventsView, "period=" + *period);
}

qm::Result<models::LifeMapPerson> qm_life_person(CommandInput&, const SlugArgs& a) {
  return daemon_get_query(models::routes::kLifeMapPersonView, "slug=" + percent_encode(a.slug));
}

qm::Result<std::optional<models::PiecesBackView>> qm_life_piece_back(CommandInput&, const PeriodArgs& a) {
  auto period = check_piece_period(a.period);
  if (!period) return qm::fail(period.error());
  return none_if_missing(daemon_get_query(models::routes::kLifePiecesBackView, "period=" + percent_encode(*period)));
}

qm::Result<StoryListReply> qm_story(CommandInput&, const QmStoryArgs& a) { return story_list_reply(a.now); }
qm::Result<StoryMonthReply> qm_story_month(CommandInput&, const PeriodArgs& a) { return story_month_reply(a.period); }
qm::Result<void> qm_story_save(CommandInput&, const QmStorySaveArgs& a) { return story_save(a.period, a.body); }
qm::Result<models::ClueSaved> qm_life_clue(CommandInput&, const QmLifeClueArgs& a) {
  return life_clue(a.period, a.text);
}

qm::Result<PageFilms> qm_films(CommandInput&, const PeriodArgs& a) {
  return month_films_reply(a.period, vault_root_dir());
}
qm::Result<models::FilmSet> qm_film_keep(CommandInput&, const QmFilmKeepArgs& a) { return keep_film(a.set, a.film); }
qm::Result<FilmsSettingReply> qm_films_setting(CommandInput&, const QmFilmsSettingArgs& a) {
  return films_setting_reply(a.on);
}

qm::Result<QuestionsScreenReply> qm_questions(CommandInput& in) {
  return questions_screen_reply(in.app.tables, identity_questions_dir());
}

qm::Result<LifeYearsReply> qm_life_years(CommandInput&, const NoLifeArgs&) { return life_years_reply(); }
qm::Result<std::optional<LifeYearReply>> qm_life_year(CommandInput&, const QmLifeYearArgs& a) {
  return life_year_reply(a.year);
}

qm::Result<LifeMapReply> qm_life_map(CommandInput& in, const QmLifeMapArgs& a) {
  return life_map_reply(a.view, a.focus, a.sync, in.app.product);
}
qm::Result<void> qm_life_say(CommandInput&, const QmLifeSayArgs& a) { return life_map_say(a.slug, a.who, a.words); }

// {uuid: data URL}, as photo_sources makes it.
qm::Result<JsonReply<std::map<std::string, std::string>>> qm_photo_srcs(CommandInput&, const QmPhotoSrcsArgs& a) {
  auto sources = photo_sources(a.uuids);
  if (!sources) return qm::fail(std::move(sources.error()));
  return JsonReply<std::map<std::string, std::string>>{std::move(*sources)};
}
qm::Result<JsonReply<std::vector<std::string>>> qm_month_photos(CommandInput&, const QmMonthPhotosArgs& a) {
  auto photos = month_photos(a.period, a.limit);
  if (!photos) return qm::fail(std::move(photos.error()));
  return JsonReply<std::vector<std::string>>{std::move(*photos)};
}

// ---- Rounds ----

qm::Result<void> qm_dreamer_trigger(CommandInput&, const QmDreamerTriggerArgs& a) {
  const json::Value* era = a.era ? &*a.era : nullptr;
  auto body = round_trigger_body(a.cadence, era, a.period, a.note, a.after_captions.value_or(false));
  if (!body) return qm::fail(body.error());
  return trigger_round(*body);
}
qm::Result<void> qm_dreamer_message(CommandInput&, const QmDreamerMessageArgs& a) {
  return message_round(a.text, a.cadence);
}
qm::Result<void> qm_dreamer_kill(CommandInput&, const NameArgs& a) { return kill_round(a.name); }

qm::Result<EraPickerReply> qm_eras(CommandInput&, const NoLifeArgs&) { return era_picker_reply(); }
qm::Result<LifeBookReply> qm_life_book(CommandInput& in, const NoLifeArgs&) {
  return life_book_reply(in.app.tables, static_cast<std::int64_t>(unix_now_secs()));
}
qm::Result<IdentitiesView> qm_identities(CommandInput&) { return identities_view(); }

// ---- Trails ----

// The page's source goes to the daemon as the page sent it, and the
// daemon's reply comes back as it answered: its route alone decides what a
// source is, so nothing here reads or rewrites either.
qm::Result<JsonReply<models::TrailSaved>> qm_trail_add(CommandInput&, const QmTrailAddArgs& a) {
  return json_reply<models::TrailSaved>(lenient_reply(daemon_post(models::routes::kTrailAdd, a.source)));
}

qm::Result<models::TrailRemoved> qm_trail_remove(CommandInput&, const IdArgs& a) {
  return daemon_post_at(models::routes::kTrailRemove, {{"id", a.id}}, models::NoBody{});
}

qm::Result<models::TrailToggled> qm_trail_toggle(CommandInput&, const QmTrailToggleArgs& a) {
  return daemon_post_at(models::routes::kTrailToggle, {{"id", a.id}}, models::ToggleBody{.enabled = a.enabled});
}

qm::Result<TrailsScreenReply> qm_trails(CommandInput&, const NoLifeArgs&) { return trails_screen(); }
qm::Result<JsonReply<models::OwnSessionReply>> qm_trail_setup(CommandInput&, const QmTrailSetupArgs& a) {
  return json_reply<models::OwnSessionReply>(start_trail_setup(a.kind));
}

qm::Result<models::TrailSyncScheduled> qm_trail_sync(CommandInput&, const IdArgs& a) {
  return daemon_post(models::routes::kTrailSync, models::SyncBody{.source_id = a.id});
}

// ---- Media folders ----

qm::Result<MediaFoldersReply> qm_media_folders(CommandInput&, const NoLifeArgs&) { return media_folders_screen(); }
qm::Result<JsonReply<models::DoneReply>> qm_set_media_folders(CommandInput&, const QmSetMediaFoldersArgs& a) {
  return json_reply<models::DoneReply>(save_media_folders(a.folders));
}

// ---- Pickers and reveal ----

// The shell's pickers; a picker closed or not shown is no failure.
qm::Result<std::optional<std::string>> picked_path(const std::optional<fs::path>& picked) {
  if (!picked) return std::nullopt;
  return base::display_path(*picked);
}
qm::Result<std::optional<std::string>> qm_pick_file(CommandInput& in) {
  return picked_path(in.app.shell.pick_file(in.window));
}
qm::Result<std::optional<std::string>> qm_pick_media_folder(CommandInput& in) {
  return picked_path(in.app.shell.pick_folder(in.window));
}

qm::Result<void> reveal_folder(const fs::path& folder) {
  if (auto started = start_detached("xdg-open", {folder.string()}); !started) {
    return qm::fail(started.error().context("could not open the file manager"));
  }
  return {};
}

// Opens the folder of a rendered film of the vault's studios.
qm::Result<void> qm_film_reveal(CommandInput&, const PathArgs& a) {
  std::string path = a.path;
  if (path.find("..") != std::string::npos) return qm::fail(std::string("not a studio file"));
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.starts_with("Media/studios/")) return qm::fail(std::string("not a studio file"));
  const fs::path full = vault_root_dir() / path;
  std::error_code ec;
  if (!fs::exists(fs::status(full, ec))) return qm::fail(full.string() + " is not there any more");
  return reveal_folder(full.parent_path());
}

qm::Result<void> daemon_banner_reveal_log(CommandInput&) { return reveal_folder(app_logs_folder()); }

// ---- The application's own life ----

qm::Result<DaemonStateLine> screen_daemon_action(CommandInput& in, const ScreenDaemonActionArgs& a) {
  return daemon_screen_action(in.app.owned, a.action);
}

qm::Result<std::string> qm_vault_root(CommandInput&) { return vault_root_dir().string(); }

// Marks that the first run handed over, so later starts open the home.
qm::Result<void> first_run_finished_now(CommandInput&) {
  const fs::path marker = first_run_done_path(vault_root_dir());
  std::error_code ec;
  fs::create_directories(marker.parent_path(), ec);
  if (ec) return qm::fail(marker.parent_path().string() + ": " + ec.message());
  const auto secs = unix_now_secs();
  if (auto written = base::write_file_atomically(marker, "finished at unix " + std::to_string(secs) + "\n"); !written) {
    return qm::fail(marker.string() + ": " + written.error().display());
  }
  return {};
}

// Hides the window while the application goes on running; remembers, when
// asked, that the person was told so.
qm::Result<void> window_close_keep_running(CommandInput& in, const WindowCloseKeepRunningArgs& a) {
  if (a.remember) {
    const fs::path marker = close_explained_marker();
    std::error_code ec;
    fs::create_directories(marker.parent_path(), ec);
    if (auto written = base::write_file_atomically(marker, "explained\n"); !written) {
      append_app_log("tray", "could not write " + marker.string() + ": " + written.error().display());
    }
  }
  in.app.shell.hide_window(in.window);
  return {};
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/life/life_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList life_bodies() { return with_life_pieces(kBodies); }

}  // namespace qm::desktop
