// Commands of the life archive, its trails, the questions screen and the
// review views.
#include <algorithm>
#include <fstream>

#include "core-lib/codec/json_reader.h"
#include "core-lib/utils/text.h"
#include "decisions/life_periods.h"
#include "desktop-app/daemon_link/app_log.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/daemon_screen/daemon_actions.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/life/films_screen.h"
#include "desktop-app/daemon_link/help_lists.h"
#include "desktop-app/inbox/questions_screen.h"
#include "desktop-app/life/round_triggers.h"
#include "desktop-app/life/story_months.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/life/trails_screen.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "core-lib/utils/atomic_write.h"
#include "desktop-app/life/knowledge_screen.h"
#include "desktop-app/life/life_book.h"
#include "desktop-app/life/life_home.h"
#include "desktop-app/life/life_map.h"
#include "desktop-app/life/life_pieces.h"
#include "desktop-app/life/life_shell.h"
#include "desktop-app/life/photo_sources.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/review/review_files.h"
#include "desktop-app/screen_kit/time_stamps.h"

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;

CommandResult from_json_result(JsonResult result) {
  if (!result) return std::unexpected(result.error());
  return std::move(*result);
}

// ---- Review views ----

CommandResult review_images(CommandInput& in) {
  const fs::path folder = review_folder_of(in.args.text("path"));
  json::Value out = json::Value::object();
  for (const std::string& src : in.args.text_list("srcs")) {
    if (out.find(src)) continue;
    if (auto url = image_data_url(folder, src)) out[src] = json::Value(std::move(*url));
  }
  return out;
}

CommandResult review_link_body(CommandInput& in) {
  return json::Value(review_link(in.args.text("current"), in.args.text("href")));
}

CommandResult review_media(CommandInput& in) { return review_media_items(in.args.text("path"), in.args.text("text")); }

CommandResult review_open_web(CommandInput& in) {
  const std::string url = in.args.text("url");
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return std::unexpected(std::string("only a web link opens from here"));
  }
  if (auto opened = open_url(url); !opened) return std::unexpected(opened.error());
  return json::Value();
}

CommandResult review_render_body(CommandInput& in) { return review_render(in.args.text("path")); }

CommandResult review_steer(CommandInput& in) {
  const std::string path = in.args.text("path");
  const std::string words(utils::trim(in.args.text("words")));
  if (words.empty()) return std::unexpected(std::string("nothing to send"));
  auto reply = daemon_post(models::routes::kDreamerTrigger,
                           models::DreamerTriggerBody{
                               .cadence = "growth-round", .note = "About " + path + ": " + words, .about = path});
  if (!reply) return std::unexpected(reply.error());
  if (reply->is_object()) {
    if (const auto* ok = reply->find("ok"); ok && ok->is_bool() && ok->as_bool()) return json::Value();
    if (const auto* error = reply->find("error"); error && error->is_string()) {
      return std::unexpected(std::string(error->as_string().view()));
    }
  }
  return std::unexpected(std::string("your words could not be passed on"));
}

// ---- Life archive ----

CommandResult qm_home(CommandInput& in) {
  const auto year = in.args.opt_i64("year");
  return life_home_model(year ? std::optional<std::int32_t>(static_cast<std::int32_t>(*year)) : std::nullopt,
                         static_cast<std::int64_t>(unix_now_secs()));
}

CommandResult qm_home_copy(CommandInput& in) { return life_home_copy(in.app.product); }

CommandResult qm_knowledge(CommandInput& in) {
  const auto year = in.args.opt_i64("year");
  return knowledge_model(in.args.text("segment"),
                         year ? std::optional<std::int32_t>(static_cast<std::int32_t>(*year)) : std::nullopt);
}

CommandResult qm_reading(CommandInput&) { return reading_model(load_ui_words(std::nullopt)); }
CommandResult qm_what_it_reads(CommandInput&) { return what_it_reads_model(load_ui_words(std::nullopt)); }

CommandResult qm_in_play(CommandInput& in) {
  ensure_progress_relay(in.app.shell);
  return in_play_now();
}

CommandResult qm_shell(CommandInput& in) { return life_shell_model(in.app.product, load_ui_words(std::nullopt)); }

CommandResult qm_shell_words(CommandInput&) { return life_shell_words(load_ui_words(std::nullopt)); }

CommandResult qm_events(CommandInput& in) {
  auto period = parse_month_key(in.args.text("period"));
  if (!period) return std::unexpected(period.error());
  return from_json_result(daemon_get_checked("/life/events?period=" + *period));
}

CommandResult qm_life_person(CommandInput& in) {
  return from_json_result(daemon_get_checked("/life/map/person?slug=" + percent_encode(in.args.text("slug"))));
}

CommandResult qm_life_piece_back(CommandInput& in) {
  auto period = check_piece_period(in.args.text("period"));
  if (!period) return std::unexpected(period.error());
  return daemon_get_or_null("/life/pieces/back?period=" + percent_encode(*period));
}

CommandResult qm_story(CommandInput& in) { return story_list(in.args.text("now")); }
CommandResult qm_story_month(CommandInput& in) { return story_month(in.args.text("period")); }
CommandResult qm_story_save(CommandInput& in) { return story_save(in.args.text("period"), in.args.text("body")); }
CommandResult qm_life_clue(CommandInput& in) { return life_clue(in.args.text("period"), in.args.text("text")); }

CommandResult qm_films(CommandInput& in) {
  auto films = month_films(in.args.text("period"));
  if (!films) return std::unexpected(films.error());
  add_film_media_tokens(*films, vault_root_dir());
  return std::move(*films);
}
CommandResult qm_film_keep(CommandInput& in) { return keep_film(in.args.text("set"), in.args.text("film")); }
CommandResult qm_films_setting(CommandInput& in) { return films_setting(in.args.opt_boolean("on")); }

CommandResult qm_questions(CommandInput&) { return questions_screen(identity_questions_dir()); }

CommandResult qm_life_years(CommandInput&) { return life_years(); }
CommandResult qm_life_year(CommandInput& in) { return life_year(in.args.text("year")); }

CommandResult qm_life_map(CommandInput& in) {
  return life_map_view(in.args.text("view"), in.args.opt_text("focus"), in.args.boolean("sync"), in.app.product);
}
CommandResult qm_life_say(CommandInput& in) {
  return life_map_say(in.args.text("slug"), in.args.text("who"), in.args.text("words"));
}

CommandResult qm_photo_srcs(CommandInput& in) { return photo_sources(in.args.text_list("uuids")); }
CommandResult qm_month_photos(CommandInput& in) {
  return month_photos(in.args.text("period"), in.args.opt_u64("limit"));
}

// ---- Rounds ----

CommandResult qm_dreamer_trigger(CommandInput& in) {
  const json::Value* era = in.args.present("era") ? &in.args.json("era") : nullptr;
  auto body = round_trigger_body(in.args.text("cadence"), era, in.args.opt_text("period"), in.args.opt_text("note"),
                                 in.args.opt_boolean("afterCaptions").value_or(false));
  if (!body) return std::unexpected(body.error());
  return trigger_round(*body);
}
CommandResult qm_dreamer_message(CommandInput& in) { return message_round(in.args.text("text"), in.args.text("cadence")); }
CommandResult qm_dreamer_kill(CommandInput& in) { return kill_round(in.args.text("name")); }

CommandResult qm_eras(CommandInput&) { return era_picker(); }
CommandResult qm_life_book(CommandInput&) { return life_book_model(static_cast<std::int64_t>(unix_now_secs())); }
CommandResult qm_identities(CommandInput&) { return identities_view(); }

// ---- Trails ----

CommandResult qm_trail_add(CommandInput& in) {
  // The page's source must be the daemon's record; one that is not is
  // refused here with the reader's words.
  auto source = codec::read_from_value<models::BreadcrumbSource>(in.args.json("source"));
  if (!source) return std::unexpected("the trail is not one the daemon reads: " + source.error().display());
  return from_json_result(lenient_reply(daemon_post(models::routes::kTrailAdd, *source)));
}

CommandResult qm_trail_remove(CommandInput& in) {
  return from_json_result(
      lenient_reply(daemon_post_at(models::routes::kTrailRemove, {{"id", in.args.text("id")}}, models::NoBody{})));
}

CommandResult qm_trail_toggle(CommandInput& in) {
  return from_json_result(lenient_reply(daemon_post_at(models::routes::kTrailToggle, {{"id", in.args.text("id")}},
                                                       models::ToggleBody{.enabled = in.args.boolean("enabled")})));
}

CommandResult qm_trails(CommandInput&) { return trails_screen(); }
CommandResult qm_trail_setup(CommandInput& in) { return start_trail_setup(in.args.text("kind")); }

CommandResult qm_trail_sync(CommandInput& in) {
  return from_json_result(
      lenient_reply(daemon_post(models::routes::kTrailSync, models::SyncBody{.source_id = in.args.text("id")})));
}

// ---- Media folders ----

CommandResult qm_media_folders(CommandInput&) { return media_folders_screen(); }
CommandResult qm_set_media_folders(CommandInput& in) { return save_media_folders(in.args.text_list("folders")); }

// ---- Pickers and reveal ----

// The shell's pickers; a picker closed or not shown is no failure.
CommandResult picked_path(const std::optional<fs::path>& picked) {
  if (!picked) return json::Value();
  return json::Value(utils::display_path(*picked));
}
CommandResult qm_pick_file(CommandInput& in) { return picked_path(in.app.shell.pick_file(in.window)); }
CommandResult qm_pick_media_folder(CommandInput& in) { return picked_path(in.app.shell.pick_folder(in.window)); }

CommandResult reveal_folder(const fs::path& folder) {
  if (auto started = start_detached("xdg-open", {folder.string()}); !started) {
    return std::unexpected("could not open the file manager: " + started.error());
  }
  return json::Value();
}

// Opens the folder of a rendered film of the vault's studios.
CommandResult qm_film_reveal(CommandInput& in) {
  std::string path = in.args.text("path");
  if (path.find("..") != std::string::npos) return std::unexpected(std::string("not a studio file"));
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.starts_with("Media/studios/")) return std::unexpected(std::string("not a studio file"));
  const fs::path full = vault_root_dir() / path;
  std::error_code ec;
  if (!fs::exists(fs::status(full, ec))) return std::unexpected(full.string() + " is not there any more");
  return reveal_folder(full.parent_path());
}

CommandResult daemon_banner_reveal_log(CommandInput&) { return reveal_folder(app_logs_folder()); }

// ---- The application's own life ----

CommandResult screen_daemon_action(CommandInput& in) { return daemon_screen_action(in.app.owned, in.args.text("action")); }

CommandResult qm_vault_root(CommandInput&) { return json::Value(vault_root_dir().string()); }

// Marks that the first run handed over, so later starts open the home.
CommandResult first_run_finished_now(CommandInput&) {
  const fs::path marker = first_run_done_path(vault_root_dir());
  std::error_code ec;
  fs::create_directories(marker.parent_path(), ec);
  if (ec) return std::unexpected(marker.parent_path().string() + ": " + ec.message());
  const auto secs = unix_now_secs();
  if (auto written = utils::write_file_atomically(marker, "finished at unix " + std::to_string(secs) + "\n"); !written) {
    return std::unexpected(marker.string() + ": " + written.error().display());
  }
  return json::Value();
}

// Hides the window while the application goes on running; remembers, when
// asked, that the person was told so.
CommandResult window_close_keep_running(CommandInput& in) {
  if (in.args.boolean("remember")) {
    const fs::path marker = close_explained_marker();
    std::error_code ec;
    fs::create_directories(marker.parent_path(), ec);
    if (auto written = utils::write_file_atomically(marker, "explained\n"); !written) {
      append_app_log("tray", "could not write " + marker.string() + ": " + written.error().display());
    }
  }
  in.app.shell.hide_window(in.window);
  return json::Value();
}

// Sorted by name.
constexpr NamedBody kBodies[] = {
    {"daemon_banner_reveal_log", daemon_banner_reveal_log},
    {"first_run_finished_now", first_run_finished_now},
    {"qm_dreamer_kill", qm_dreamer_kill},
    {"qm_dreamer_message", qm_dreamer_message},
    {"qm_dreamer_trigger", qm_dreamer_trigger},
    {"qm_eras", qm_eras},
    {"qm_events", qm_events},
    {"qm_film_keep", qm_film_keep},
    {"qm_film_reveal", qm_film_reveal},
    {"qm_films", qm_films},
    {"qm_films_setting", qm_films_setting},
    {"qm_home", qm_home},
    {"qm_home_copy", qm_home_copy},
    {"qm_identities", qm_identities},
    {"qm_in_play", qm_in_play},
    {"qm_knowledge", qm_knowledge},
    {"qm_life_book", qm_life_book},
    {"qm_life_clue", qm_life_clue},
    {"qm_life_map", qm_life_map},
    {"qm_life_person", qm_life_person},
    {"qm_life_piece_back", qm_life_piece_back},
    {"qm_life_say", qm_life_say},
    {"qm_life_year", qm_life_year},
    {"qm_life_years", qm_life_years},
    {"qm_media_folders", qm_media_folders},
    {"qm_month_photos", qm_month_photos},
    {"qm_photo_srcs", qm_photo_srcs},
    {"qm_pick_file", qm_pick_file},
    {"qm_pick_media_folder", qm_pick_media_folder},
    {"qm_questions", qm_questions},
    {"qm_reading", qm_reading},
    {"qm_set_media_folders", qm_set_media_folders},
    {"qm_shell", qm_shell},
    {"qm_shell_words", qm_shell_words},
    {"qm_story", qm_story},
    {"qm_story_month", qm_story_month},
    {"qm_story_save", qm_story_save},
    {"qm_trail_add", qm_trail_add},
    {"qm_trail_remove", qm_trail_remove},
    {"qm_trail_setup", qm_trail_setup},
    {"qm_trail_sync", qm_trail_sync},
    {"qm_trail_toggle", qm_trail_toggle},
    {"qm_trails", qm_trails},
    {"qm_vault_root", qm_vault_root},
    {"qm_what_it_reads", qm_what_it_reads},
    {"review_images", review_images},
    {"review_link", review_link_body},
    {"review_media", review_media},
    {"review_open_web", review_open_web},
    {"review_render", review_render_body},
    {"review_steer", review_steer},
    {"screen_daemon_action", screen_daemon_action},
    {"window_close_keep_running", window_close_keep_running},
};

}  // namespace

BodyList life_bodies() { return with_life_pieces(kBodies); }

}  // namespace qm::desktop
