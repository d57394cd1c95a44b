#include "core-lib/daemon/routes/server.h"

#include <array>

#include "core-lib/codec/json_writer.h"
#include "core-lib/daemon/routes/agent_account_routes.h"
#include "core-lib/daemon/routes/areas_routes.h"
#include "core-lib/daemon/routes/entity_routes.h"
#include "core-lib/daemon/json_reply.h"
#include "core-lib/daemon/routes/obsidian_routes.h"
#include "core-lib/daemon/routes/prerequisites_routes.h"
#include "core-lib/daemon/routes/skill_seeds_routes.h"
#include "core-lib/daemon/routes/breadcrumb_source_routes.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/life_map_routes.h"
#include "core-lib/daemon/routes/life_routes.h"
#include "core-lib/daemon/routes/film_routes.h"
#include "core-lib/daemon/routes/listen_routes.h"
#include "core-lib/daemon/routes/local_model_routes.h"
#include "core-lib/daemon/routes/migration_routes.h"
#include "core-lib/daemon/routes/model_routes.h"
#include "core-lib/daemon/status.h"
#include "core-lib/daemon/routes/studio_routes.h"
#include "core-lib/daemon/routes/vault_sync_routes.h"
#include "core-lib/daemon/routes/question_routes.h"
#include "core-lib/daemon/routes/docs_routes.h"
#include "core-lib/daemon/routes/setup_routes.h"
#include "core-lib/daemon/routes/favour_ask_routes.h"
#include "core-lib/daemon/routes/period_close_routes.h"
#include "core-lib/daemon/routes/growth_map_routes.h"
#include "core-lib/daemon/routes/engine_routes.h"
#include "core-lib/daemon/routes/browser_check_routes.h"
#include "core-lib/daemon/routes/support_routes.h"
#include "core-lib/daemon/support/problem_summary.h"
#include "core-lib/daemon/verify/transcription_check.h"
#include "core-lib/daemon/routes/troubleshoot_routes.h"

namespace qm::daemon {

namespace {

using http::Method;

constexpr RouteRow kRoutes[] = {
    {Method::get, "/status", "handle_status"},
    {Method::get, "/health", "handle_health"},
    {Method::get, "/prerequisites", "handle_prerequisites"},
    {Method::get, "/progress", "handle_progress"},
    {Method::get, "/gpu-scheduler", "handle_gpu_scheduler"},
    {Method::get, "/resources/history", "handle_resources_history"},
    {Method::get, "/retry-counts", "handle_retry_counts"},
    {Method::get, "/queue/positions", "handle_queue_positions"},
    {Method::get, "/logs", "handle_logs"},
    {Method::post, "/power-state", "handle_power_state_post"},
    {Method::get, "/power-state", "handle_power_state_get"},
    {Method::post, "/defaults/recommend", "handle_defaults_recommend"},
    {Method::get, "/consent", "handle_consent"},
    {Method::get, "/round-permissions", "handle_round_permissions"},
    {Method::post, "/round-permissions/remove", "handle_round_permissions_remove"},
    {Method::post, "/process/start", "handle_process_start"},
    {Method::post, "/process/stop", "handle_process_stop"},
    {Method::post, "/generate-entities", "handle_generate_entities"},
    {Method::post, "/index/rebuild", "handle_index_rebuild"},
    {Method::post, "/retry", "handle_retry"},
    {Method::post, "/demo/provision", "handle_demo_provision"},
    {Method::post, "/vault-sync/pull", "handle_vault_sync_pull"},
    {Method::post, "/vault-sync/now", "handle_vault_sync_now"},
    {Method::post, "/vault-sync/plan", "handle_vault_sync_plan"},
    {Method::get, "/photos/:uuid", "handle_photo"},
    {Method::get, "/photos/:uuid/original", "handle_photo_original"},
    {Method::get, "/photos/:uuid/live", "handle_photo_live"},
    {Method::post, "/photos/rescan", "handle_photos_rescan"},
    {Method::get, "/photos/probe", "handle_photos_probe"},
    {Method::get, "/fda/explore", "handle_fda_explore"},
    {Method::get, "/fda/status", "handle_fda_status"},
    {Method::get, "/migrations/status", "handle_migrations_status"},
    {Method::get, "/migrations/v4/preview", "handle_migrations_v4_preview"},
    {Method::post, "/migrations/v4/run", "handle_migrations_v4_run"},
    {Method::post, "/migrations/cloud-id/backfill", "handle_migrations_cloud_id_backfill"},
    {Method::post, "/migrations/cloud-id/dedup", "handle_migrations_cloud_id_dedup"},
    {Method::post, "/migrations/cloud-id/rename", "handle_migrations_cloud_id_rename"},
    {Method::post, "/migrations/voice-memo/dedup", "handle_migrations_voice_memo_dedup"},
    {Method::post, "/migrations/voice-memo/title-backfill", "handle_migrations_voice_memo_title_backfill"},
    {Method::get, "/media-folders", "handle_media_folders_get"},
    {Method::post, "/media-folders", "handle_media_folders_post"},
    {Method::get, "/transcriptions", "handle_transcriptions"},
    {Method::post, "/transcriptions/accept", "handle_transcriptions_accept"},
    {Method::post, "/transcriptions/delete-source-audio", "handle_transcriptions_delete_source_audio"},
    {Method::post, "/transcriptions/delete", "handle_transcriptions_delete"},
    {Method::post, "/transcriptions/force-retranscribe", "handle_transcriptions_force_retranscribe"},
    {Method::post, "/transcriptions/abort", "handle_transcriptions_abort"},
    {Method::post, "/transcriptions/record", "handle_transcriptions_record", 536870912},
    {Method::post, "/transcriptions/import-file", "handle_transcriptions_import_file"},
    {Method::post, "/transcriptions/open", "handle_transcriptions_open"},
    {Method::post, "/transcribe-file", "handle_transcribe_file"},
    {Method::post, "/transcribe-file/stream", "handle_transcribe_file_stream"},
    {Method::post, "/listen", "handle_listen"},
    {Method::get, "/listen/pending", "handle_listen_pending"},
    {Method::get, "/listen/:id", "handle_listen_status"},
    {Method::post, "/listen/:id/started", "handle_listen_started"},
    {Method::post, "/listen/:id/cancel", "handle_listen_cancel"},
    {Method::post, "/listen/:id/audio", "handle_listen_audio", 1073741824},
    {Method::get, "/voice-memos/access", "handle_voice_memos_access"},
    {Method::get, "/voice-memos/recording", "handle_voice_memos_recording"},
    {Method::post, "/voice-memos/rescan", "handle_voice_memos_rescan"},
    {Method::post, "/voice-memos/watch/start", "handle_voice_memos_watch_start"},
    {Method::post, "/voice-memos/watch/stop", "handle_voice_memos_watch_stop"},
    {Method::post, "/vlm/resume", "handle_vlm_resume"},
    {Method::post, "/vlm/model-pull-consent", "handle_vlm_model_pull_consent"},
    {Method::post, "/sidecar/vlm/restart", "handle_sidecar_vlm_restart"},
    {Method::post, "/vlm/caption-assets", "handle_vlm_caption_assets"},
    {Method::get, "/local-llm", "handle_local_llm"},
    {Method::post, "/local-llm/unload", "handle_local_llm_unload"},
    {Method::post, "/local-llm/release", "handle_local_llm_release"},
    {Method::post, "/models/whisper/prefetch", "handle_models_whisper_prefetch"},
    {Method::get, "/models/whisper/status", "handle_models_whisper_status"},
    {Method::post, "/models/dreamer/prefetch", "handle_models_dreamer_prefetch"},
    {Method::get, "/models/dreamer/status", "handle_models_dreamer_status"},
    {Method::get, "/entity/:entity_type/:slug", "handle_entity"},
    {Method::post, "/entity/:entity_type/:slug/field", "handle_entity_field"},
    {Method::post, "/entity/:entity_type/:slug/notes", "handle_entity_notes"},
    {Method::post, "/docs/write", "handle_docs_write", 67108864},
    {Method::post, "/questions/attachment", "handle_questions_attachment", 34603008},
    {Method::post, "/dreamer/trigger", "handle_dreamer_trigger"},
    {Method::post, "/dreamer/message", "handle_dreamer_message"},
    {Method::post, "/studios/message", "handle_studios_message"},
    {Method::get, "/dreamer/sessions", "handle_dreamer_sessions"},
    {Method::post, "/dreamer/complete", "handle_dreamer_complete"},
    {Method::post, "/dreamer/sessions/kill", "handle_dreamer_sessions_kill"},
    {Method::get, "/dreamer/sessions/pane", "handle_dreamer_sessions_pane"},
    {Method::post, "/dreamer/sessions/start", "handle_dreamer_sessions_start"},
    {Method::get, "/claude/setup-state", "handle_agent_setup_state"},
    {Method::post, "/claude/prepare", "handle_claude_prepare"},
    {Method::post, "/claude/sign-out", "handle_agent_sign_out"},
    {Method::get, "/claude/account", "handle_agent_account"},
    {Method::get, "/agent/setup-state", "handle_agent_setup_state"},
    {Method::post, "/agent/sign-out", "handle_agent_sign_out"},
    {Method::get, "/agent/account", "handle_agent_account"},
    {Method::post, "/agent/engine", "handle_agent_engine"},
    {Method::get, "/agent/engines", "handle_agent_engines"},
    {Method::post, "/review/open", "handle_review_open"},
    {Method::get, "/review/requests", "handle_review_requests"},
    {Method::post, "/period-close/material/status", "handle_period_close_material_status"},
    {Method::get, "/period-close/runs", "handle_period_close_runs"},
    {Method::get, "/period-close/round", "handle_period_close_round"},
    {Method::get, "/period-close/books", "handle_period_close_books"},
    {Method::post, "/period-close/run/close", "handle_period_close_run_close"},
    {Method::post, "/period-close/run/status", "handle_period_close_run_status"},
    {Method::post, "/period-close/favour-ask", "handle_period_close_favour_ask"},
    {Method::post, "/period-close/run/correspondence", "handle_period_close_run_correspondence"},
    {Method::post, "/fennick/asks/silence", "handle_fennick_asks_silence"},
    {Method::post, "/fennick/asks/outcome", "handle_fennick_asks_outcome"},
    {Method::get, "/sets", "handle_sets_get"},
    {Method::post, "/sets", "handle_sets_post"},
    {Method::post, "/workspaces", "handle_workspaces"},
    {Method::get, "/areas", "handle_areas"},
    {Method::post, "/areas/run", "handle_areas_run"},
    {Method::get, "/week", "handle_week"},
    {Method::post, "/week/setup", "handle_week_setup"},
    {Method::get, "/hy/help-list", "handle_hy_help_list_get"},
    {Method::post, "/hy/help-list", "handle_hy_help_list_post"},
    {Method::get, "/lwf/data-session", "handle_lwf_data_session_get"},
    {Method::post, "/lwf/data-session", "handle_lwf_data_session_post"},
    {Method::post, "/lwf/companies", "handle_lwf_companies"},
    {Method::post, "/lwf/maps", "handle_lwf_maps"},
    {Method::post, "/verify/transcribe", "handle_verify_transcribe"},
    {Method::post, "/verify/caption", "handle_verify_caption"},
    {Method::post, "/verify/photos", "handle_verify_photos"},
    {Method::post, "/verify/engine", "handle_verify_engine"},
    {Method::post, "/verify/browser", "handle_verify_browser"},
    {Method::get, "/verify/browser/progress", "handle_verify_browser_progress"},
    {Method::post, "/obsidian/install", "handle_obsidian_install"},
    {Method::get, "/obsidian/status", "handle_obsidian_status"},
    {Method::get, "/skill-seeds", "handle_skill_seeds"},
    {Method::post, "/skill-seeds/shape", "handle_skill_seeds_shape"},
    {Method::get, "/breadcrumbs/sources", "handle_breadcrumbs_sources_get"},
    {Method::post, "/breadcrumbs/sources", "handle_breadcrumbs_sources_post"},
    {Method::del, "/breadcrumbs/sources/:id", "handle_breadcrumbs_source_remove"},
    {Method::post, "/breadcrumbs/sources/:id/remove", "handle_breadcrumbs_source_remove"},
    {Method::post, "/breadcrumbs/sources/:id/toggle", "handle_breadcrumbs_source_toggle"},
    {Method::post, "/breadcrumbs/sync", "handle_breadcrumbs_sync"},
    {Method::post, "/breadcrumbs/apple-health/days", "handle_breadcrumbs_apple_health_days"},
    {Method::get, "/breadcrumbs/trails", "handle_breadcrumbs_trails"},
    {Method::get, "/breadcrumbs/trails/setup-note", "handle_breadcrumbs_trails_setup_note"},
    {Method::get, "/life/month-timeline", "handle_life_month_timeline"},
    {Method::get, "/home/narrative", "handle_home_narrative"},
    {Method::get, "/life/months", "handle_life_months"},
    {Method::get, "/life/months/:period", "handle_life_month_get"},
    {Method::put, "/life/months/:period", "handle_life_month_put"},
    {Method::get, "/life/pieces", "handle_life_pieces"},
    {Method::get, "/life/pieces/back", "handle_life_pieces_back"},
    {Method::post, "/life/pieces/clue", "handle_life_pieces_clue"},
    {Method::get, "/life/onthis", "handle_life_onthis"},
    {Method::get, "/life/years", "handle_life_years"},
    {Method::get, "/life/years/:year", "handle_life_year"},
    {Method::get, "/life/era-candidates", "handle_life_era_candidates"},
    {Method::get, "/life/people", "handle_life_people"},
    {Method::post, "/life/map/sync", "handle_life_map_sync"},
    {Method::get, "/life/map/view", "handle_life_map_view"},
    {Method::get, "/life/map/person", "handle_life_map_person"},
    {Method::post, "/life/map/say", "handle_life_map_say"},
    {Method::get, "/life/films", "handle_life_films"},
    {Method::post, "/life/films/keep", "handle_life_films_keep"},
    {Method::get, "/life/films/file", "handle_life_films_file"},
    {Method::get, "/life/events", "handle_life_events"},
    {Method::get, "/life/films/setting", "handle_life_films_setting_get"},
    {Method::post, "/life/films/setting", "handle_life_films_setting_post"},
    {Method::post, "/troubleshoot/launch", "handle_troubleshoot_launch"},
    {Method::post, "/troubleshoot/summarise", "handle_troubleshoot_summarise"},
    {Method::post, "/troubleshoot/follow-up", "handle_troubleshoot_follow_up"},
    {Method::get, "/bug-report/preview", "handle_bug_report_preview"},
    {Method::post, "/bug-report/submit", "handle_bug_report_submit"},
};

// The listen routes: the registry is the process's own, so they need nothing
// of the source. The status poll blocks for up to a minute: it runs on the
// blocking pool.
http::Endpoint listen_create(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::listen::CreateBody>(r);
            if (!body) return std::move(body.error());
            return json_value_reply(handle_listen(*body));
          },
          http::BodyUse::json};
}
http::Endpoint listen_pending(const HandlerContext&) {
  return {[](http::Request&) { return json_value_reply(handle_listen_pending()); }};
}
http::Endpoint listen_status(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
    auto query = http::read_query<models::listen::WaitQuery>(r);
    if (!query) return std::move(query.error());
    return json_value_reply(handle_listen_status(r.param("id"), *query));
  }};
  e.blocking = true;
  return e;
}
http::Endpoint listen_started(const HandlerContext&) {
  return {[](http::Request& r) { return json_value_reply(handle_listen_started(r.param("id"))); }};
}
http::Endpoint listen_cancel(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
    auto query = http::read_query<models::listen::CancelQuery>(r);
    if (!query) return std::move(query.error());
    return json_value_reply(handle_listen_cancel(r.param("id"), *query));
  }};
}

constexpr BuiltHandler kListen[] = {
    {"handle_listen", listen_create},
    {"handle_listen_pending", listen_pending},
    {"handle_listen_status", listen_status},
    {"handle_listen_started", listen_started},
    {"handle_listen_cancel", listen_cancel},
};

constexpr BuiltHandler kStatus[] = {
    {"handle_status",
     [](const HandlerContext& c) { return http::Endpoint{[&s = c.status](http::Request&) { return handle_status(s); }}; }},
    {"handle_health",
     [](const HandlerContext& c) { return http::Endpoint{[&s = c.status](http::Request&) { return handle_health(s); }}; }},
    {"handle_progress",
     [](const HandlerContext& c) { return http::Endpoint{[&s = c.status](http::Request&) { return handle_progress(s); }}; }},
};

using HandlerGroup = std::span<const BuiltHandler> (*)();
constexpr HandlerGroup kGroups[] = {
    status_handlers,
    listen_handlers,
    file_transcription_handlers,
    transcription_handlers,
    speech_model_handlers,
    import_handlers,
    capture_handlers,
    agent_account_handlers,
    round_permission_handlers,
    session_handlers,
    studio_handlers,
    vault_sync_handlers,
    photo_handlers,
    process_handlers,
    index_job_handlers,
    queue_view_handlers,
    breadcrumb_sync_handlers,
    breadcrumb_source_handlers,
    access_handlers,
    entity_handlers,
    prerequisites_handlers,
    obsidian_handlers,
    skill_seed_handlers,
    migration_handlers,
    life_handlers,
    life_map_handlers,
    film_handlers,
    local_model_handlers,
    model_handlers,
    question_handlers,
    docs_handlers,
    setup_handlers,
    areas_handlers,
    favour_ask_handlers,
    period_close_handlers,
    growth_map_handlers,
    engine_check_handlers,
    support_handlers,
    problem_summary_handlers,
    transcription_check_handlers,
    troubleshoot_handlers,
    browser_check_handlers,
};

const std::vector<BuiltHandler>& all_built() {
  static const std::vector<BuiltHandler> all = [] {
    std::vector<BuiltHandler> out;
    for (HandlerGroup group : kGroups) {
      for (const BuiltHandler& b : group()) out.push_back(b);
    }
    return out;
  }();
  return all;
}

const BuiltHandler* find_built(std::string_view name) {
  for (const BuiltHandler& b : all_built()) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

}  // namespace

std::span<const RouteRow> route_table() { return kRoutes; }
std::span<const BuiltHandler> built_handlers() { return all_built(); }
std::span<const BuiltHandler> status_handlers() { return kStatus; }
std::span<const BuiltHandler> listen_handlers() { return kListen; }

std::vector<RouteRow> unbuilt_routes() {
  std::vector<RouteRow> out;
  for (const RouteRow& row : kRoutes) {
    if (!find_built(row.handler)) out.push_back(row);
  }
  return out;
}

Result<http::Router> build_router(const HandlerContext& context) {
  http::Router router;
  for (const RouteRow& row : kRoutes) {
    const BuiltHandler* built = find_built(row.handler);
    if (!built) continue;
    http::Endpoint endpoint = built->make(context);
    endpoint.body_limit = row.body_limit;
    if (auto added = router.add(row.method, row.path, std::move(endpoint)); !added) return std::unexpected(added.error());
  }
  return router;
}

Result<StartedServer> start_http_server(boost::asio::io_context& io, const HandlerContext& context, std::uint16_t port,
                                        http::ServerOptions options) {
  warm_status_values();
  HandlerContext served = context;
  if (!served.io) served.io = &io;
  auto router = build_router(served);
  if (!router) return std::unexpected(router.error());
  auto server = http::Server::start(io, std::move(*router), port, std::move(options));
  if (!server) return std::unexpected(server.error());
  StartedServer out;
  out.port = (*server)->port();
  out.server = std::move(*server);
  return out;
}

}  // namespace qm::daemon
