// The page's command table: the 236 names the desktop application answers,
// each with how it is answered (at once on the delivering thread, or as a
// task of the shared runtime), the managed state or window it is handed
// besides its arguments, and the edition family whose screens it serves. The set is fixed at build time: there is
// no alias, prefix routing or versioning.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qm::desktop {

// How an argument is read from the call's JSON object (command_args.h).
enum class ArgType {
  text,
  opt_text,
  boolean,
  opt_boolean,
  u16,
  u32,
  opt_u32,
  i32,
  opt_i32,
  i64,
  opt_i64,
  u64,
  opt_u64,
  number,
  bytes,
  text_list,
  opt_text_list,
  i32_list,
  u64_list,
  text_map,
  reason_list,
  facts,
  json,
  opt_json,
};

// Whether a missing or null value reads as absent rather than as an error.
constexpr bool is_optional(ArgType type) {
  switch (type) {
    case ArgType::opt_text:
    case ArgType::opt_boolean:
    case ArgType::opt_u32:
    case ArgType::opt_i32:
    case ArgType::opt_i64:
    case ArgType::opt_u64:
    case ArgType::opt_text_list:
    case ArgType::opt_json:
      return true;
    default:
      return false;
  }
}

struct ArgSpec {
  std::string_view key;  // compared exactly, case included
  ArgType type;
};

enum class Mode { at_once, task };
// What a command is handed that is not a key of the call: the calling
// window, or the application itself.
enum class Handed { none, window, application };
// The managed state a command takes by shared reference.
enum class State { none, daemon_owned, pty_session };
// The edition family a command belongs to (edition_gate.h); `none` runs in
// every build.
enum class Family { none, quillmoor, tonewell, quillmoor_tonewell, areas, pennyrook };

// A command's arguments are not a column of the table: each family's row
// reads them from its argument record's descriptor (command_record.h), so
// the keys are written once, beside the struct that holds them.
struct CommandSpec {
  std::string_view name;
  Mode mode;
  Handed handed;
  State state;
  Family family;
};

inline constexpr std::size_t kCommandCount = 236;

// Sorted by name in byte order. In the header, so that the build can check
// each family's row against it (command_record.h).
inline constexpr std::array<CommandSpec, kCommandCount> kCommandTable = {{
    {"acceptance_accept_for_close", Mode::at_once, Handed::none, State::none, Family::none},
    {"acceptance_answer", Mode::at_once, Handed::none, State::none, Family::none},
    {"acceptance_before_close", Mode::at_once, Handed::none, State::none, Family::none},
    {"acceptance_for", Mode::at_once, Handed::none, State::none, Family::none},
    {"account", Mode::task, Handed::none, State::none, Family::none},
    {"account_send_code", Mode::task, Handed::none, State::none, Family::none},
    {"account_set_favour", Mode::task, Handed::none, State::none, Family::none},
    {"account_sign_out", Mode::task, Handed::none, State::none, Family::none},
    {"account_verify", Mode::task, Handed::none, State::none, Family::none},
    {"agent_engine_choice", Mode::task, Handed::none, State::none, Family::none},
    {"agent_engine_choose", Mode::task, Handed::none, State::none, Family::none},
    {"allocation_fill", Mode::at_once, Handed::none, State::none, Family::none},
    {"answer_outcome", Mode::task, Handed::none, State::none, Family::none},
    {"answer_question", Mode::task, Handed::none, State::none, Family::none},
    {"answer_setup_question", Mode::task, Handed::none, State::none, Family::none},
    {"answers_to_confirm", Mode::task, Handed::none, State::none, Family::none},
    {"areas_add_set", Mode::task, Handed::none, State::none, Family::areas},
    {"areas_list", Mode::at_once, Handed::none, State::none, Family::none},
    {"areas_new_workspace", Mode::task, Handed::none, State::none, Family::areas},
    {"areas_open_app", Mode::task, Handed::none, State::none, Family::areas},
    {"areas_run", Mode::task, Handed::none, State::none, Family::areas},
    {"areas_screen", Mode::task, Handed::none, State::none, Family::areas},
    {"ask_setup_question", Mode::task, Handed::none, State::none, Family::none},
    {"attach_file", Mode::task, Handed::none, State::none, Family::none},
    {"books_scopes", Mode::task, Handed::none, State::none, Family::none},
    {"claude_account", Mode::task, Handed::none, State::none, Family::none},
    {"claude_sign_out", Mode::task, Handed::none, State::none, Family::none},
    {"clip_transcript", Mode::task, Handed::window, State::none, Family::none},
    {"clip_wait_verdict", Mode::at_once, Handed::none, State::none, Family::none},
    {"close_notice", Mode::at_once, Handed::none, State::none, Family::none},
    {"confirm_answer", Mode::task, Handed::none, State::none, Family::none},
    {"consent_banner", Mode::task, Handed::none, State::none, Family::none},
    {"consent_banner_answer", Mode::at_once, Handed::window, State::none, Family::none},
    {"create_vault", Mode::at_once, Handed::none, State::none, Family::none},
    {"daemon_banner", Mode::task, Handed::none, State::daemon_owned, Family::none},
    {"daemon_banner_restart", Mode::task, Handed::none, State::daemon_owned, Family::none},
    {"daemon_banner_reveal_log", Mode::task, Handed::none, State::none, Family::none},
    {"daemon_get", Mode::task, Handed::none, State::none, Family::none},
    {"demo_offer", Mode::at_once, Handed::none, State::none, Family::none},
    {"dismiss_question", Mode::task, Handed::none, State::none, Family::none},
    {"engine_change_apply", Mode::task, Handed::none, State::none, Family::none},
    {"engine_change_sheet", Mode::task, Handed::none, State::none, Family::none},
    {"engine_check", Mode::task, Handed::none, State::none, Family::none},
    {"engine_download_bytes", Mode::task, Handed::none, State::none, Family::none},
    {"engine_gate", Mode::task, Handed::none, State::none, Family::none},
    {"engine_step", Mode::task, Handed::none, State::none, Family::none},
    {"favour_try", Mode::task, Handed::none, State::none, Family::none},
    {"first_answer_question_close", Mode::at_once, Handed::none, State::none, Family::none},
    {"first_answer_question_open", Mode::at_once, Handed::none, State::none, Family::none},
    {"first_run_brief", Mode::task, Handed::none, State::none, Family::none},
    {"first_run_finished_now", Mode::at_once, Handed::none, State::none, Family::none},
    {"first_run_on_screen", Mode::at_once, Handed::none, State::none, Family::none},
    {"first_run_reached", Mode::at_once, Handed::none, State::none, Family::none},
    {"first_run_report_line", Mode::at_once, Handed::none, State::none, Family::none},
    {"help_list", Mode::task, Handed::none, State::none, Family::areas},
    {"help_list_open_file", Mode::task, Handed::none, State::none, Family::areas},
    {"help_list_save", Mode::task, Handed::none, State::none, Family::areas},
    {"helper_path", Mode::at_once, Handed::window, State::none, Family::none},
    {"hy_answer_text", Mode::at_once, Handed::none, State::none, Family::none},
    {"hy_submit_label", Mode::at_once, Handed::none, State::none, Family::none},
    {"inbox", Mode::task, Handed::none, State::none, Family::none},
    {"inbox_layout", Mode::at_once, Handed::none, State::none, Family::none},
    {"inbox_more_label", Mode::at_once, Handed::none, State::none, Family::none},
    {"ledger_rows", Mode::task, Handed::none, State::none, Family::none},
    {"letter", Mode::task, Handed::none, State::none, Family::none},
    {"letter_ask_if_arrived", Mode::task, Handed::none, State::none, Family::none},
    {"letter_go_ahead", Mode::task, Handed::none, State::none, Family::none},
    {"letter_mark_filed", Mode::task, Handed::none, State::none, Family::none},
    {"letter_mark_received", Mode::task, Handed::none, State::none, Family::none},
    {"letter_mark_sent", Mode::task, Handed::none, State::none, Family::none},
    {"letter_open_in_mail", Mode::task, Handed::none, State::none, Family::none},
    {"letter_reveal_files", Mode::task, Handed::none, State::none, Family::none},
    {"letter_send_for_me", Mode::task, Handed::none, State::none, Family::none},
    {"letter_set_up_in_mail", Mode::task, Handed::none, State::none, Family::none},
    {"listen_audio", Mode::task, Handed::window, State::none, Family::none},
    {"listen_cancel", Mode::task, Handed::window, State::none, Family::none},
    {"listen_current", Mode::at_once, Handed::none, State::none, Family::none},
    {"listen_started", Mode::task, Handed::none, State::none, Family::none},
    {"listen_words", Mode::at_once, Handed::none, State::none, Family::none},
    {"locale_choose", Mode::task, Handed::none, State::none, Family::none},
    {"locale_step", Mode::at_once, Handed::none, State::none, Family::none},
    {"map_home", Mode::task, Handed::none, State::none, Family::none},
    {"map_manage", Mode::task, Handed::none, State::none, Family::none},
    {"map_party", Mode::task, Handed::none, State::none, Family::none},
    {"map_say", Mode::task, Handed::none, State::none, Family::none},
    {"map_view", Mode::task, Handed::none, State::none, Family::none},
    {"material_review", Mode::task, Handed::none, State::none, Family::none},
    {"merged_answer", Mode::at_once, Handed::none, State::none, Family::none},
    {"mic_probe_enabled", Mode::at_once, Handed::none, State::none, Family::none},
    {"mic_probe_report", Mode::at_once, Handed::none, State::none, Family::none},
    {"microphone_report", Mode::at_once, Handed::none, State::none, Family::none},
    {"money_ask", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_bill", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_demo_leave", Mode::task, Handed::window, State::none, Family::none},
    {"money_demo_offer", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_demo_open", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_home", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_item", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_research", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_select_set", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_sets", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_start", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_view", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"money_words", Mode::task, Handed::none, State::none, Family::pennyrook},
    {"not_mine", Mode::task, Handed::none, State::none, Family::none},
    {"open_document", Mode::task, Handed::none, State::none, Family::none},
    {"open_questions", Mode::task, Handed::none, State::none, Family::none},
    {"opening_period", Mode::at_once, Handed::none, State::none, Family::none},
    {"pane_link", Mode::at_once, Handed::none, State::none, Family::none},
    {"period_rail", Mode::task, Handed::none, State::none, Family::none},
    {"problem_report_open", Mode::task, Handed::none, State::none, Family::none},
    {"problem_report_preview", Mode::task, Handed::none, State::none, Family::none},
    {"problem_report_screenshot", Mode::task, Handed::none, State::none, Family::none},
    {"problem_report_submit", Mode::task, Handed::none, State::none, Family::none},
    {"provision_demo", Mode::task, Handed::none, State::none, Family::none},
    {"qm_dreamer_kill", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_dreamer_message", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_dreamer_trigger", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_eras", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_events", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_film_keep", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_film_reveal", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_films", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_films_setting", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_general_save", Mode::task, Handed::none, State::none, Family::none},
    {"qm_general_settings", Mode::task, Handed::none, State::none, Family::none},
    {"qm_home", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_home_copy", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_identities", Mode::task, Handed::none, State::none, Family::none},
    {"qm_identity_switch", Mode::task, Handed::none, State::none, Family::none},
    {"qm_in_play", Mode::at_once, Handed::window, State::none, Family::quillmoor},
    {"qm_knowledge", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_life_book", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_life_clue", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_map", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_onthis", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_person", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_piece", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_piece_back", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_say", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_year", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_life_years", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_media_folders", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_month_photos", Mode::task, Handed::window, State::none, Family::quillmoor},
    {"qm_obsidian", Mode::task, Handed::none, State::none, Family::none},
    {"qm_ollama_pull", Mode::task, Handed::none, State::none, Family::none},
    {"qm_ollama_pull_status", Mode::at_once, Handed::none, State::none, Family::none},
    {"qm_pane_attach", Mode::at_once, Handed::window, State::pty_session, Family::quillmoor},
    {"qm_photo_srcs", Mode::task, Handed::window, State::none, Family::quillmoor},
    {"qm_pick_file", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_pick_media_folder", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_questions", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_reading", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_set_media_folders", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_shell", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_shell_words", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_story", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_story_month", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_story_save", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_add", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_remove", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_setup", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_sync", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_toggle", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_trails", Mode::task, Handed::none, State::none, Family::quillmoor},
    {"qm_vault_root", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"qm_what_it_reads", Mode::at_once, Handed::none, State::none, Family::quillmoor},
    {"quit_app", Mode::at_once, Handed::window, State::none, Family::none},
    {"relative_age", Mode::at_once, Handed::none, State::none, Family::none},
    {"review_images", Mode::task, Handed::none, State::none, Family::none},
    {"review_link", Mode::task, Handed::none, State::none, Family::none},
    {"review_media", Mode::task, Handed::none, State::none, Family::none},
    {"review_open_web", Mode::task, Handed::none, State::none, Family::none},
    {"review_render", Mode::task, Handed::none, State::none, Family::none},
    {"review_steer", Mode::task, Handed::none, State::none, Family::none},
    {"round_permission_remove", Mode::task, Handed::none, State::none, Family::none},
    {"round_permissions", Mode::task, Handed::none, State::none, Family::none},
    {"run_liveness", Mode::task, Handed::none, State::none, Family::none},
    {"screen_daemon_action", Mode::at_once, Handed::none, State::daemon_owned, Family::quillmoor_tonewell},
    {"screen_daemon_post", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_daemon_state", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_gpu", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_processing", Mode::at_once, Handed::none, State::daemon_owned, Family::quillmoor_tonewell},
    {"screen_reveal", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_timeline", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_timeline_rows", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_year_applies", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_year_next", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_years", Mode::at_once, Handed::none, State::none, Family::quillmoor_tonewell},
    {"send_back_question", Mode::task, Handed::none, State::none, Family::none},
    {"session_detach", Mode::at_once, Handed::none, State::pty_session, Family::none},
    {"session_end", Mode::task, Handed::none, State::none, Family::none},
    {"session_open", Mode::at_once, Handed::window, State::pty_session, Family::none},
    {"session_resize", Mode::at_once, Handed::none, State::pty_session, Family::none},
    {"session_send_line", Mode::at_once, Handed::none, State::pty_session, Family::none},
    {"session_start", Mode::task, Handed::none, State::none, Family::none},
    {"session_terminal", Mode::at_once, Handed::window, State::none, Family::none},
    {"session_write", Mode::at_once, Handed::none, State::pty_session, Family::none},
    {"sessions_overview", Mode::task, Handed::window, State::none, Family::none},
    {"sessions_page", Mode::task, Handed::none, State::none, Family::none},
    {"sessions_screen", Mode::task, Handed::none, State::none, Family::none},
    {"set_material_verdict", Mode::task, Handed::none, State::none, Family::none},
    {"setup_screen", Mode::at_once, Handed::none, State::none, Family::none},
    {"shell_words", Mode::task, Handed::none, State::none, Family::none},
    {"skill_seed_shape", Mode::task, Handed::none, State::none, Family::none},
    {"skill_seeds", Mode::task, Handed::none, State::none, Family::none},
    {"skip_setup_question", Mode::at_once, Handed::none, State::none, Family::none},
    {"stage", Mode::at_once, Handed::none, State::none, Family::none},
    {"start_close", Mode::task, Handed::none, State::none, Family::none},
    {"start_daemon", Mode::task, Handed::none, State::daemon_owned, Family::none},
    {"start_first_work", Mode::task, Handed::none, State::none, Family::none},
    {"steer_period", Mode::task, Handed::none, State::none, Family::none},
    {"step_alive", Mode::task, Handed::window, State::none, Family::none},
    {"step_end", Mode::task, Handed::window, State::none, Family::none},
    {"step_start", Mode::task, Handed::window, State::none, Family::none},
    {"stepper", Mode::task, Handed::none, State::none, Family::none},
    {"studio_say", Mode::task, Handed::none, State::none, Family::none},
    {"submit_clip", Mode::task, Handed::window, State::none, Family::none},
    {"tw_bring_to_front", Mode::at_once, Handed::window, State::none, Family::tonewell},
    {"tw_first_run_words", Mode::at_once, Handed::none, State::none, Family::tonewell},
    {"tw_history", Mode::at_once, Handed::window, State::none, Family::tonewell},
    {"tw_open_requests", Mode::at_once, Handed::none, State::none, Family::tonewell},
    {"tw_row_action", Mode::at_once, Handed::none, State::none, Family::tonewell},
    {"tw_row_words", Mode::at_once, Handed::none, State::none, Family::tonewell},
    {"tw_shell", Mode::at_once, Handed::none, State::none, Family::tonewell},
    {"tw_stop_label", Mode::at_once, Handed::none, State::none, Family::tonewell},
    {"vault_choose_folder", Mode::task, Handed::window, State::none, Family::none},
    {"verify_browser_progress", Mode::task, Handed::none, State::none, Family::none},
    {"verify_check", Mode::task, Handed::none, State::none, Family::none},
    {"voice_model_prefetch", Mode::task, Handed::none, State::none, Family::none},
    {"voice_model_remove", Mode::task, Handed::none, State::none, Family::none},
    {"voice_model_stalled", Mode::at_once, Handed::none, State::none, Family::none},
    {"voice_model_status", Mode::task, Handed::none, State::none, Family::none},
    {"week_screen", Mode::task, Handed::none, State::none, Family::areas},
    {"week_set_up", Mode::task, Handed::none, State::none, Family::areas},
    {"window_close_keep_running", Mode::at_once, Handed::application, State::none, Family::none},
}};

// The entry of exactly `name`, or none. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

}  // namespace qm::desktop
