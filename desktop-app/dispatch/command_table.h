// The page's command table: the 236 names the desktop application answers,
// each with how it is answered (at once on the delivering thread, or as a
// task of the shared runtime), its arguments in the order they are read,
// the managed state or window it is handed besides them, and the edition
// family whose screens it serves. The set is fixed at build time: there is
// no alias, prefix routing or versioning.
#pragma once

#include <array>
#include <cstddef>
#include <span>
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

struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::span<const ArgSpec> args;
  Handed handed;
  State state;
  Family family;
};

inline constexpr std::size_t kCommandCount = 236;

// Each command's arguments, in reading order.
namespace rows {
using enum ArgType;

inline constexpr ArgSpec k_acceptance_answer[] = {{"slug", text}, {"questionText", opt_text}, {"accept", boolean}};
inline constexpr ArgSpec k_acceptance_before_close[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_acceptance_for[] = {{"kind", opt_text}, {"slug", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_account[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_account_send_code[] = {{"email", text}};
inline constexpr ArgSpec k_account_set_favour[] = {{"asking", boolean}};
inline constexpr ArgSpec k_account_verify[] = {{"email", text}, {"code", text}};
inline constexpr ArgSpec k_agent_engine_choose[] = {{"engine", text}};
inline constexpr ArgSpec k_allocation_fill[] = {{"draft", text}, {"choice", text}};
inline constexpr ArgSpec k_answer_question[] = {{"slug", text}, {"text", text}, {"attachments", opt_text_list}};
inline constexpr ArgSpec k_answer_to_confirm[] = {{"slug", text}};
inline constexpr ArgSpec k_answer_setup_question[] = {{"text", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_areas_add_set[] = {{"name", text}};
inline constexpr ArgSpec k_areas_list[] = {{"list", text}};
inline constexpr ArgSpec k_areas_new_workspace[] = {{"name", text}, {"ownClaude", boolean}, {"project", opt_text}};
inline constexpr ArgSpec k_areas_open_app[] = {{"app", text}};
inline constexpr ArgSpec k_areas_run[] = {{"area", text}};
inline constexpr ArgSpec k_areas_screen[] = {{"set", opt_text}};
inline constexpr ArgSpec k_ask_setup_question[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_attach_file[] = {{"card", text}, {"name", text}, {"bytes", bytes}, {"locale", opt_text}};
inline constexpr ArgSpec k_books_scopes[] = {{"current", text}, {"period", opt_text}};
inline constexpr ArgSpec k_claude_account[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_clip_transcript[] = {{"filePath", text}};
inline constexpr ArgSpec k_clip_wait_verdict[] = {{"status", text}, {"elapsedSecs", u64}, {"transcriptPresent", boolean}};
inline constexpr ArgSpec k_consent_banner[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_consent_banner_answer[] = {{"accept", boolean}};
inline constexpr ArgSpec k_daemon_get[] = {{"path", text}};
inline constexpr ArgSpec k_demo_offer[] = {{"placement", text}};
inline constexpr ArgSpec k_dismiss_question[] = {{"slug", text}, {"reason", opt_text}};
inline constexpr ArgSpec k_engine_change_apply[] = {{"backend", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_engine_change_sheet[] = {{"picked", opt_text}, {"locale", opt_text}};
inline constexpr ArgSpec k_engine_check[] = {{"previous", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_engine_step[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_favour_try[] = {{"period", text}};
inline constexpr ArgSpec k_first_answer_question_close[] = {{"reply", opt_text}};
inline constexpr ArgSpec k_first_run_brief[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_first_run_on_screen[] = {{"showing", boolean}};
inline constexpr ArgSpec k_first_run_reached[] = {{"step", opt_text}, {"phase", opt_text}};
inline constexpr ArgSpec k_first_run_report_line[] = {{"phase", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_help_list_save[] = {{"lines", json}, {"words", opt_text}};
inline constexpr ArgSpec k_helper_path[] = {{"name", text}};
inline constexpr ArgSpec k_hy_answer_text[] = {{"tickedIds", text_list}, {"typed", text}};
inline constexpr ArgSpec k_hy_submit_label[] = {{"ticked", u32}, {"words", opt_text}};
inline constexpr ArgSpec k_inbox[] = {{"books", text}, {"period", text}, {"status", opt_text}};
inline constexpr ArgSpec k_inbox_layout[] = {{"slugs", text_list}, {"focused", opt_text}, {"expanded", boolean}};
inline constexpr ArgSpec k_inbox_more_label[] = {{"hidden", u64}};
inline constexpr ArgSpec k_ledger_rows[] = {{"books", text}, {"period", text}, {"groupSep", text}, {"decimalSep", text}};
inline constexpr ArgSpec k_letter[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_letter_ask_if_arrived[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_letter_go_ahead[] = {{"books", text}, {"period", text}, {"request", text}};
inline constexpr ArgSpec k_letter_mark_filed[] = {{"books", text}, {"period", text}, {"activity", text}};
inline constexpr ArgSpec k_letter_mark_received[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_letter_mark_sent[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_letter_open_in_mail[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_letter_reveal_files[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_letter_send_for_me[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_letter_set_up_in_mail[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_listen_audio[] = {{"id", text}, {"bytes", bytes}, {"mime", text}, {"duration", number}};
inline constexpr ArgSpec k_listen_cancel[] = {{"id", text}};
inline constexpr ArgSpec k_listen_started[] = {{"id", text}};
inline constexpr ArgSpec k_listen_words[] = {{"waiting", opt_u64}, {"folder", opt_text}, {"locale", opt_text}};
inline constexpr ArgSpec k_locale_choose[] = {{"language", text}, {"region", text}};
inline constexpr ArgSpec k_locale_step[] = {{"osLanguages", text_list}, {"osRegion", opt_text}};
inline constexpr ArgSpec k_map_home[] = {{"map", opt_text}, {"today", text}, {"offsetMin", i64}, {"dismissed", opt_i64}};
inline constexpr ArgSpec k_map_manage[] = {{"action", text}, {"name", opt_text}, {"map", opt_text}, {"scan", opt_boolean}};
inline constexpr ArgSpec k_map_party[] = {{"map", opt_text}, {"party", text}, {"today", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_map_say[] = {{"map", text}, {"words", text}, {"about", opt_text}};
inline constexpr ArgSpec k_map_view[] = {{"map", opt_text}, {"view", text}, {"today", text}, {"locale", opt_text}, {"opts", opt_json}};
inline constexpr ArgSpec k_material_review[] = {{"books", text}, {"period", text}, {"decided", text_map}};
inline constexpr ArgSpec k_merged_answer[] = {{"existing", opt_text}, {"transcript", text}};
inline constexpr ArgSpec k_mic_probe_report[] = {{"report", text}};
inline constexpr ArgSpec k_microphone_report[] = {{"webviewInputs", opt_u32}, {"getusermediaError", opt_text}};
inline constexpr ArgSpec k_money_ask[] = {{"verb", text}, {"rows", text_list}, {"group", opt_text}, {"words", opt_text}, {"period", opt_text}, {"stamp", opt_text}, {"catchUp", opt_text}, {"request", opt_text}};
inline constexpr ArgSpec k_money_bill[] = {{"name", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_money_demo_offer[] = {{"placement", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_money_demo_open[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_money_home[] = {{"period", opt_text}, {"axis", opt_text}, {"settling", opt_text_list}, {"locale", opt_text}, {"today", opt_text}};
inline constexpr ArgSpec k_money_item[] = {{"slug", text}};
inline constexpr ArgSpec k_money_research[] = {{"kind", text}, {"holding", opt_text}, {"isin", opt_text}, {"account", opt_text}, {"stamp", opt_text}, {"locale", opt_text}, {"request", opt_text}};
inline constexpr ArgSpec k_money_select_set[] = {{"slug", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_money_sets[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_money_start[] = {{"handover", opt_boolean}};
inline constexpr ArgSpec k_money_view[] = {{"slug", text}};
inline constexpr ArgSpec k_money_words[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_open_document[] = {{"books", text}, {"period", text}, {"key", text}};
inline constexpr ArgSpec k_opening_period[] = {{"books", text}, {"chosen", opt_text}, {"fallback", text}};
inline constexpr ArgSpec k_pane_link[] = {{"tail", text}};
inline constexpr ArgSpec k_period_rail[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_problem_report_open[] = {{"place", text}, {"period", opt_text}, {"answers", opt_boolean}, {"locale", opt_text}};
inline constexpr ArgSpec k_problem_report_preview[] = {{"description", opt_text}};
inline constexpr ArgSpec k_problem_report_screenshot[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_problem_report_submit[] = {{"description", text}, {"email", opt_text}, {"place", opt_text}, {"period", opt_text}, {"screenshot", opt_text}, {"reportRef", opt_text}, {"followUpOffered", opt_boolean}, {"followUp", opt_boolean}, {"locale", opt_text}};
inline constexpr ArgSpec k_qm_dreamer_kill[] = {{"name", text}};
inline constexpr ArgSpec k_qm_dreamer_message[] = {{"text", text}, {"cadence", text}};
inline constexpr ArgSpec k_qm_dreamer_trigger[] = {{"cadence", text}, {"era", opt_json}, {"period", opt_text}, {"note", opt_text}, {"afterCaptions", opt_boolean}};
inline constexpr ArgSpec k_qm_events[] = {{"period", text}};
inline constexpr ArgSpec k_qm_film_keep[] = {{"set", text}, {"film", text}};
inline constexpr ArgSpec k_qm_film_reveal[] = {{"path", text}};
inline constexpr ArgSpec k_qm_films[] = {{"period", text}};
inline constexpr ArgSpec k_qm_films_setting[] = {{"on", opt_boolean}};
inline constexpr ArgSpec k_qm_general_save[] = {{"values", json}};
inline constexpr ArgSpec k_qm_home[] = {{"year", opt_i32}};
inline constexpr ArgSpec k_qm_identity_switch[] = {{"id", text}};
inline constexpr ArgSpec k_qm_knowledge[] = {{"segment", text}, {"year", opt_i32}};
inline constexpr ArgSpec k_qm_life_clue[] = {{"period", text}, {"text", text}};
inline constexpr ArgSpec k_qm_life_map[] = {{"view", text}, {"focus", opt_text}, {"sync", boolean}};
inline constexpr ArgSpec k_qm_life_person[] = {{"slug", text}};
inline constexpr ArgSpec k_qm_life_piece[] = {{"period", text}};
inline constexpr ArgSpec k_qm_life_piece_back[] = {{"period", text}};
inline constexpr ArgSpec k_qm_life_say[] = {{"slug", text}, {"who", text}, {"words", text}};
inline constexpr ArgSpec k_qm_life_year[] = {{"year", text}};
inline constexpr ArgSpec k_qm_month_photos[] = {{"period", text}, {"limit", opt_u64}};
inline constexpr ArgSpec k_qm_obsidian[] = {{"install", boolean}};
inline constexpr ArgSpec k_qm_ollama_pull[] = {{"name", text}};
inline constexpr ArgSpec k_qm_pane_attach[] = {{"name", text}, {"cols", u16}, {"rows", u16}};
inline constexpr ArgSpec k_qm_photo_srcs[] = {{"uuids", text_list}};
inline constexpr ArgSpec k_qm_set_media_folders[] = {{"folders", text_list}};
inline constexpr ArgSpec k_qm_story[] = {{"now", text}};
inline constexpr ArgSpec k_qm_story_month[] = {{"period", text}};
inline constexpr ArgSpec k_qm_story_save[] = {{"period", text}, {"body", text}};
inline constexpr ArgSpec k_qm_trail_add[] = {{"source", json}};
inline constexpr ArgSpec k_qm_trail_remove[] = {{"id", text}};
inline constexpr ArgSpec k_qm_trail_setup[] = {{"kind", text}};
inline constexpr ArgSpec k_qm_trail_sync[] = {{"id", text}};
inline constexpr ArgSpec k_qm_trail_toggle[] = {{"id", text}, {"enabled", boolean}};
inline constexpr ArgSpec k_relative_age[] = {{"secs", i64}};
inline constexpr ArgSpec k_review_images[] = {{"path", text}, {"srcs", text_list}};
inline constexpr ArgSpec k_review_link[] = {{"current", text}, {"href", text}};
inline constexpr ArgSpec k_review_media[] = {{"path", text}, {"text", text}};
inline constexpr ArgSpec k_review_open_web[] = {{"url", text}};
inline constexpr ArgSpec k_review_render[] = {{"path", text}};
inline constexpr ArgSpec k_review_steer[] = {{"path", text}, {"words", text}};
inline constexpr ArgSpec k_round_permission_remove[] = {{"card", text}};
inline constexpr ArgSpec k_round_permissions[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_run_liveness[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_screen_daemon_action[] = {{"action", text}};
inline constexpr ArgSpec k_screen_daemon_post[] = {{"path", text}, {"body", opt_json}};
inline constexpr ArgSpec k_screen_reveal[] = {{"path", text}};
inline constexpr ArgSpec k_screen_timeline_rows[] = {{"year", opt_i32}, {"types", text_list}, {"onlyFailed", boolean}, {"query", text}};
inline constexpr ArgSpec k_screen_year_applies[] = {{"target", text}, {"title", text}};
inline constexpr ArgSpec k_screen_year_next[] = {{"years", i32_list}, {"current", opt_i32}};
inline constexpr ArgSpec k_send_back_question[] = {{"slug", text}, {"send", reason_list}, {"locale", opt_text}, {"attachments", opt_text_list}};
inline constexpr ArgSpec k_session_end[] = {{"name", text}};
inline constexpr ArgSpec k_session_open[] = {{"program", text}, {"args", text_list}, {"cols", u16}, {"rows", u16}, {"workspace", opt_text}};
inline constexpr ArgSpec k_session_resize[] = {{"cols", u16}, {"rows", u16}};
inline constexpr ArgSpec k_session_send_line[] = {{"line", text}};
inline constexpr ArgSpec k_session_terminal[] = {{"name", text}};
inline constexpr ArgSpec k_session_write[] = {{"data", text}};
inline constexpr ArgSpec k_sessions_overview[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_set_material_verdict[] = {{"books", text}, {"period", text}, {"lineKey", text}, {"status", text}};
inline constexpr ArgSpec k_setup_screen[] = {{"facts", facts}, {"locale", opt_text}};
inline constexpr ArgSpec k_shell_words[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_skill_seed_shape[] = {{"id", text}};
inline constexpr ArgSpec k_start_close[] = {{"period", text}, {"books", opt_text}};
inline constexpr ArgSpec k_steer_period[] = {{"books", text}, {"period", text}, {"text", text}, {"status", opt_text}};
inline constexpr ArgSpec k_step_alive[] = {{"name", text}};
inline constexpr ArgSpec k_step_end[] = {{"name", text}};
inline constexpr ArgSpec k_step_start[] = {{"name", text}, {"line", text}, {"workspace", opt_text}};
inline constexpr ArgSpec k_stepper[] = {{"books", text}, {"period", text}};
inline constexpr ArgSpec k_studio_say[] = {{"studio", text}, {"words", text}, {"map", opt_text}};
inline constexpr ArgSpec k_submit_clip[] = {{"bytes", bytes}, {"mime", text}, {"answersSetup", opt_boolean}};
inline constexpr ArgSpec k_tw_row_action[] = {{"action", text}, {"path", text}, {"language", opt_text}};
inline constexpr ArgSpec k_tw_stop_label[] = {{"secs", u64}};
inline constexpr ArgSpec k_verify_browser_progress[] = {{"locale", opt_text}};
inline constexpr ArgSpec k_verify_check[] = {{"kind", text}, {"locale", opt_text}};
inline constexpr ArgSpec k_voice_model_stalled[] = {{"samples", u64_list}};
inline constexpr ArgSpec k_window_close_keep_running[] = {{"remember", boolean}};

}  // namespace rows

// Sorted by name in byte order. In the header, so that the build can check
// each command's argument record against it (command_record.h).
inline constexpr std::array<CommandSpec, kCommandCount> kCommandTable = {{
    {"acceptance_accept_for_close", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"acceptance_answer", Mode::at_once, rows::k_acceptance_answer, Handed::none, State::none, Family::none},
    {"acceptance_before_close", Mode::at_once, rows::k_acceptance_before_close, Handed::none, State::none, Family::none},
    {"acceptance_for", Mode::at_once, rows::k_acceptance_for, Handed::none, State::none, Family::none},
    {"account", Mode::task, rows::k_account, Handed::none, State::none, Family::none},
    {"account_send_code", Mode::task, rows::k_account_send_code, Handed::none, State::none, Family::none},
    {"account_set_favour", Mode::task, rows::k_account_set_favour, Handed::none, State::none, Family::none},
    {"account_sign_out", Mode::task, {}, Handed::none, State::none, Family::none},
    {"account_verify", Mode::task, rows::k_account_verify, Handed::none, State::none, Family::none},
    {"agent_engine_choice", Mode::task, {}, Handed::none, State::none, Family::none},
    {"agent_engine_choose", Mode::task, rows::k_agent_engine_choose, Handed::none, State::none, Family::none},
    {"allocation_fill", Mode::at_once, rows::k_allocation_fill, Handed::none, State::none, Family::none},
    {"answer_outcome", Mode::task, rows::k_answer_to_confirm, Handed::none, State::none, Family::none},
    {"answer_question", Mode::task, rows::k_answer_question, Handed::none, State::none, Family::none},
    {"answer_setup_question", Mode::task, rows::k_answer_setup_question, Handed::none, State::none, Family::none},
    {"answers_to_confirm", Mode::task, {}, Handed::none, State::none, Family::none},
    {"areas_add_set", Mode::task, rows::k_areas_add_set, Handed::none, State::none, Family::areas},
    {"areas_list", Mode::at_once, rows::k_areas_list, Handed::none, State::none, Family::none},
    {"areas_new_workspace", Mode::task, rows::k_areas_new_workspace, Handed::none, State::none, Family::areas},
    {"areas_open_app", Mode::task, rows::k_areas_open_app, Handed::none, State::none, Family::areas},
    {"areas_run", Mode::task, rows::k_areas_run, Handed::none, State::none, Family::areas},
    {"areas_screen", Mode::task, rows::k_areas_screen, Handed::none, State::none, Family::areas},
    {"ask_setup_question", Mode::task, rows::k_ask_setup_question, Handed::none, State::none, Family::none},
    {"attach_file", Mode::task, rows::k_attach_file, Handed::none, State::none, Family::none},
    {"books_scopes", Mode::task, rows::k_books_scopes, Handed::none, State::none, Family::none},
    {"claude_account", Mode::task, rows::k_claude_account, Handed::none, State::none, Family::none},
    {"claude_sign_out", Mode::task, {}, Handed::none, State::none, Family::none},
    {"clip_transcript", Mode::task, rows::k_clip_transcript, Handed::window, State::none, Family::none},
    {"clip_wait_verdict", Mode::at_once, rows::k_clip_wait_verdict, Handed::none, State::none, Family::none},
    {"close_notice", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"confirm_answer", Mode::task, rows::k_answer_to_confirm, Handed::none, State::none, Family::none},
    {"consent_banner", Mode::task, rows::k_consent_banner, Handed::none, State::none, Family::none},
    {"consent_banner_answer", Mode::at_once, rows::k_consent_banner_answer, Handed::window, State::none, Family::none},
    {"create_vault", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"daemon_banner", Mode::task, {}, Handed::none, State::daemon_owned, Family::none},
    {"daemon_banner_restart", Mode::task, {}, Handed::none, State::daemon_owned, Family::none},
    {"daemon_banner_reveal_log", Mode::task, {}, Handed::none, State::none, Family::none},
    {"daemon_get", Mode::task, rows::k_daemon_get, Handed::none, State::none, Family::none},
    {"demo_offer", Mode::at_once, rows::k_demo_offer, Handed::none, State::none, Family::none},
    {"dismiss_question", Mode::task, rows::k_dismiss_question, Handed::none, State::none, Family::none},
    {"engine_change_apply", Mode::task, rows::k_engine_change_apply, Handed::none, State::none, Family::none},
    {"engine_change_sheet", Mode::task, rows::k_engine_change_sheet, Handed::none, State::none, Family::none},
    {"engine_check", Mode::task, rows::k_engine_check, Handed::none, State::none, Family::none},
    {"engine_download_bytes", Mode::task, {}, Handed::none, State::none, Family::none},
    {"engine_gate", Mode::task, {}, Handed::none, State::none, Family::none},
    {"engine_step", Mode::task, rows::k_engine_step, Handed::none, State::none, Family::none},
    {"favour_try", Mode::task, rows::k_favour_try, Handed::none, State::none, Family::none},
    {"first_answer_question_close", Mode::at_once, rows::k_first_answer_question_close, Handed::none, State::none, Family::none},
    {"first_answer_question_open", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"first_run_brief", Mode::task, rows::k_first_run_brief, Handed::none, State::none, Family::none},
    {"first_run_finished_now", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"first_run_on_screen", Mode::at_once, rows::k_first_run_on_screen, Handed::none, State::none, Family::none},
    {"first_run_reached", Mode::at_once, rows::k_first_run_reached, Handed::none, State::none, Family::none},
    {"first_run_report_line", Mode::at_once, rows::k_first_run_report_line, Handed::none, State::none, Family::none},
    {"help_list", Mode::task, {}, Handed::none, State::none, Family::areas},
    {"help_list_open_file", Mode::task, {}, Handed::none, State::none, Family::areas},
    {"help_list_save", Mode::task, rows::k_help_list_save, Handed::none, State::none, Family::areas},
    {"helper_path", Mode::at_once, rows::k_helper_path, Handed::window, State::none, Family::none},
    {"hy_answer_text", Mode::at_once, rows::k_hy_answer_text, Handed::none, State::none, Family::none},
    {"hy_submit_label", Mode::at_once, rows::k_hy_submit_label, Handed::none, State::none, Family::none},
    {"inbox", Mode::task, rows::k_inbox, Handed::none, State::none, Family::none},
    {"inbox_layout", Mode::at_once, rows::k_inbox_layout, Handed::none, State::none, Family::none},
    {"inbox_more_label", Mode::at_once, rows::k_inbox_more_label, Handed::none, State::none, Family::none},
    {"ledger_rows", Mode::task, rows::k_ledger_rows, Handed::none, State::none, Family::none},
    {"letter", Mode::task, rows::k_letter, Handed::none, State::none, Family::none},
    {"letter_ask_if_arrived", Mode::task, rows::k_letter_ask_if_arrived, Handed::none, State::none, Family::none},
    {"letter_go_ahead", Mode::task, rows::k_letter_go_ahead, Handed::none, State::none, Family::none},
    {"letter_mark_filed", Mode::task, rows::k_letter_mark_filed, Handed::none, State::none, Family::none},
    {"letter_mark_received", Mode::task, rows::k_letter_mark_received, Handed::none, State::none, Family::none},
    {"letter_mark_sent", Mode::task, rows::k_letter_mark_sent, Handed::none, State::none, Family::none},
    {"letter_open_in_mail", Mode::task, rows::k_letter_open_in_mail, Handed::none, State::none, Family::none},
    {"letter_reveal_files", Mode::task, rows::k_letter_reveal_files, Handed::none, State::none, Family::none},
    {"letter_send_for_me", Mode::task, rows::k_letter_send_for_me, Handed::none, State::none, Family::none},
    {"letter_set_up_in_mail", Mode::task, rows::k_letter_set_up_in_mail, Handed::none, State::none, Family::none},
    {"listen_audio", Mode::task, rows::k_listen_audio, Handed::window, State::none, Family::none},
    {"listen_cancel", Mode::task, rows::k_listen_cancel, Handed::window, State::none, Family::none},
    {"listen_current", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"listen_started", Mode::task, rows::k_listen_started, Handed::none, State::none, Family::none},
    {"listen_words", Mode::at_once, rows::k_listen_words, Handed::none, State::none, Family::none},
    {"locale_choose", Mode::task, rows::k_locale_choose, Handed::none, State::none, Family::none},
    {"locale_step", Mode::at_once, rows::k_locale_step, Handed::none, State::none, Family::none},
    {"map_home", Mode::task, rows::k_map_home, Handed::none, State::none, Family::none},
    {"map_manage", Mode::task, rows::k_map_manage, Handed::none, State::none, Family::none},
    {"map_party", Mode::task, rows::k_map_party, Handed::none, State::none, Family::none},
    {"map_say", Mode::task, rows::k_map_say, Handed::none, State::none, Family::none},
    {"map_view", Mode::task, rows::k_map_view, Handed::none, State::none, Family::none},
    {"material_review", Mode::task, rows::k_material_review, Handed::none, State::none, Family::none},
    {"merged_answer", Mode::at_once, rows::k_merged_answer, Handed::none, State::none, Family::none},
    {"mic_probe_enabled", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"mic_probe_report", Mode::at_once, rows::k_mic_probe_report, Handed::none, State::none, Family::none},
    {"microphone_report", Mode::at_once, rows::k_microphone_report, Handed::none, State::none, Family::none},
    {"money_ask", Mode::task, rows::k_money_ask, Handed::none, State::none, Family::pennyrook},
    {"money_bill", Mode::task, rows::k_money_bill, Handed::none, State::none, Family::pennyrook},
    {"money_demo_leave", Mode::task, {}, Handed::window, State::none, Family::none},
    {"money_demo_offer", Mode::task, rows::k_money_demo_offer, Handed::none, State::none, Family::pennyrook},
    {"money_demo_open", Mode::task, rows::k_money_demo_open, Handed::none, State::none, Family::pennyrook},
    {"money_home", Mode::task, rows::k_money_home, Handed::none, State::none, Family::pennyrook},
    {"money_item", Mode::task, rows::k_money_item, Handed::none, State::none, Family::pennyrook},
    {"money_research", Mode::task, rows::k_money_research, Handed::none, State::none, Family::pennyrook},
    {"money_select_set", Mode::task, rows::k_money_select_set, Handed::none, State::none, Family::pennyrook},
    {"money_sets", Mode::task, rows::k_money_sets, Handed::none, State::none, Family::pennyrook},
    {"money_start", Mode::task, rows::k_money_start, Handed::none, State::none, Family::pennyrook},
    {"money_view", Mode::task, rows::k_money_view, Handed::none, State::none, Family::pennyrook},
    {"money_words", Mode::task, rows::k_money_words, Handed::none, State::none, Family::pennyrook},
    {"not_mine", Mode::task, rows::k_answer_to_confirm, Handed::none, State::none, Family::none},
    {"open_document", Mode::task, rows::k_open_document, Handed::none, State::none, Family::none},
    {"open_questions", Mode::task, {}, Handed::none, State::none, Family::none},
    {"opening_period", Mode::at_once, rows::k_opening_period, Handed::none, State::none, Family::none},
    {"pane_link", Mode::at_once, rows::k_pane_link, Handed::none, State::none, Family::none},
    {"period_rail", Mode::task, rows::k_period_rail, Handed::none, State::none, Family::none},
    {"problem_report_open", Mode::task, rows::k_problem_report_open, Handed::none, State::none, Family::none},
    {"problem_report_preview", Mode::task, rows::k_problem_report_preview, Handed::none, State::none, Family::none},
    {"problem_report_screenshot", Mode::task, rows::k_problem_report_screenshot, Handed::none, State::none, Family::none},
    {"problem_report_submit", Mode::task, rows::k_problem_report_submit, Handed::none, State::none, Family::none},
    {"provision_demo", Mode::task, {}, Handed::none, State::none, Family::none},
    {"qm_dreamer_kill", Mode::at_once, rows::k_qm_dreamer_kill, Handed::none, State::none, Family::quillmoor},
    {"qm_dreamer_message", Mode::at_once, rows::k_qm_dreamer_message, Handed::none, State::none, Family::quillmoor},
    {"qm_dreamer_trigger", Mode::at_once, rows::k_qm_dreamer_trigger, Handed::none, State::none, Family::quillmoor},
    {"qm_eras", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_events", Mode::task, rows::k_qm_events, Handed::none, State::none, Family::quillmoor},
    {"qm_film_keep", Mode::task, rows::k_qm_film_keep, Handed::none, State::none, Family::quillmoor},
    {"qm_film_reveal", Mode::task, rows::k_qm_film_reveal, Handed::none, State::none, Family::quillmoor},
    {"qm_films", Mode::task, rows::k_qm_films, Handed::none, State::none, Family::quillmoor},
    {"qm_films_setting", Mode::task, rows::k_qm_films_setting, Handed::none, State::none, Family::quillmoor},
    {"qm_general_save", Mode::task, rows::k_qm_general_save, Handed::none, State::none, Family::none},
    {"qm_general_settings", Mode::task, {}, Handed::none, State::none, Family::none},
    {"qm_home", Mode::at_once, rows::k_qm_home, Handed::none, State::none, Family::quillmoor},
    {"qm_home_copy", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_identities", Mode::task, {}, Handed::none, State::none, Family::none},
    {"qm_identity_switch", Mode::task, rows::k_qm_identity_switch, Handed::none, State::none, Family::none},
    {"qm_in_play", Mode::at_once, {}, Handed::window, State::none, Family::quillmoor},
    {"qm_knowledge", Mode::at_once, rows::k_qm_knowledge, Handed::none, State::none, Family::quillmoor},
    {"qm_life_book", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_life_clue", Mode::task, rows::k_qm_life_clue, Handed::none, State::none, Family::quillmoor},
    {"qm_life_map", Mode::task, rows::k_qm_life_map, Handed::none, State::none, Family::quillmoor},
    {"qm_life_onthis", Mode::task, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_life_person", Mode::task, rows::k_qm_life_person, Handed::none, State::none, Family::quillmoor},
    {"qm_life_piece", Mode::task, rows::k_qm_life_piece, Handed::none, State::none, Family::quillmoor},
    {"qm_life_piece_back", Mode::task, rows::k_qm_life_piece_back, Handed::none, State::none, Family::quillmoor},
    {"qm_life_say", Mode::task, rows::k_qm_life_say, Handed::none, State::none, Family::quillmoor},
    {"qm_life_year", Mode::task, rows::k_qm_life_year, Handed::none, State::none, Family::quillmoor},
    {"qm_life_years", Mode::task, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_media_folders", Mode::task, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_month_photos", Mode::task, rows::k_qm_month_photos, Handed::window, State::none, Family::quillmoor},
    {"qm_obsidian", Mode::task, rows::k_qm_obsidian, Handed::none, State::none, Family::none},
    {"qm_ollama_pull", Mode::task, rows::k_qm_ollama_pull, Handed::none, State::none, Family::none},
    {"qm_ollama_pull_status", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"qm_pane_attach", Mode::at_once, rows::k_qm_pane_attach, Handed::window, State::pty_session, Family::quillmoor},
    {"qm_photo_srcs", Mode::task, rows::k_qm_photo_srcs, Handed::window, State::none, Family::quillmoor},
    {"qm_pick_file", Mode::task, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_pick_media_folder", Mode::task, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_questions", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_reading", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_set_media_folders", Mode::task, rows::k_qm_set_media_folders, Handed::none, State::none, Family::quillmoor},
    {"qm_shell", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_shell_words", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_story", Mode::task, rows::k_qm_story, Handed::none, State::none, Family::quillmoor},
    {"qm_story_month", Mode::task, rows::k_qm_story_month, Handed::none, State::none, Family::quillmoor},
    {"qm_story_save", Mode::task, rows::k_qm_story_save, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_add", Mode::task, rows::k_qm_trail_add, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_remove", Mode::task, rows::k_qm_trail_remove, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_setup", Mode::task, rows::k_qm_trail_setup, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_sync", Mode::task, rows::k_qm_trail_sync, Handed::none, State::none, Family::quillmoor},
    {"qm_trail_toggle", Mode::task, rows::k_qm_trail_toggle, Handed::none, State::none, Family::quillmoor},
    {"qm_trails", Mode::task, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_vault_root", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"qm_what_it_reads", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor},
    {"quit_app", Mode::at_once, {}, Handed::window, State::none, Family::none},
    {"relative_age", Mode::at_once, rows::k_relative_age, Handed::none, State::none, Family::none},
    {"review_images", Mode::task, rows::k_review_images, Handed::none, State::none, Family::none},
    {"review_link", Mode::task, rows::k_review_link, Handed::none, State::none, Family::none},
    {"review_media", Mode::task, rows::k_review_media, Handed::none, State::none, Family::none},
    {"review_open_web", Mode::task, rows::k_review_open_web, Handed::none, State::none, Family::none},
    {"review_render", Mode::task, rows::k_review_render, Handed::none, State::none, Family::none},
    {"review_steer", Mode::task, rows::k_review_steer, Handed::none, State::none, Family::none},
    {"round_permission_remove", Mode::task, rows::k_round_permission_remove, Handed::none, State::none, Family::none},
    {"round_permissions", Mode::task, rows::k_round_permissions, Handed::none, State::none, Family::none},
    {"run_liveness", Mode::task, rows::k_run_liveness, Handed::none, State::none, Family::none},
    {"screen_daemon_action", Mode::at_once, rows::k_screen_daemon_action, Handed::none, State::daemon_owned, Family::quillmoor_tonewell},
    {"screen_daemon_post", Mode::at_once, rows::k_screen_daemon_post, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_daemon_state", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_gpu", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_processing", Mode::at_once, {}, Handed::none, State::daemon_owned, Family::quillmoor_tonewell},
    {"screen_reveal", Mode::at_once, rows::k_screen_reveal, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_timeline", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_timeline_rows", Mode::at_once, rows::k_screen_timeline_rows, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_year_applies", Mode::at_once, rows::k_screen_year_applies, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_year_next", Mode::at_once, rows::k_screen_year_next, Handed::none, State::none, Family::quillmoor_tonewell},
    {"screen_years", Mode::at_once, {}, Handed::none, State::none, Family::quillmoor_tonewell},
    {"send_back_question", Mode::task, rows::k_send_back_question, Handed::none, State::none, Family::none},
    {"session_detach", Mode::at_once, {}, Handed::none, State::pty_session, Family::none},
    {"session_end", Mode::task, rows::k_session_end, Handed::none, State::none, Family::none},
    {"session_open", Mode::at_once, rows::k_session_open, Handed::window, State::pty_session, Family::none},
    {"session_resize", Mode::at_once, rows::k_session_resize, Handed::none, State::pty_session, Family::none},
    {"session_send_line", Mode::at_once, rows::k_session_send_line, Handed::none, State::pty_session, Family::none},
    {"session_start", Mode::task, {}, Handed::none, State::none, Family::none},
    {"session_terminal", Mode::at_once, rows::k_session_terminal, Handed::window, State::none, Family::none},
    {"session_write", Mode::at_once, rows::k_session_write, Handed::none, State::pty_session, Family::none},
    {"sessions_overview", Mode::task, rows::k_sessions_overview, Handed::window, State::none, Family::none},
    {"sessions_page", Mode::task, {}, Handed::none, State::none, Family::none},
    {"sessions_screen", Mode::task, {}, Handed::none, State::none, Family::none},
    {"set_material_verdict", Mode::task, rows::k_set_material_verdict, Handed::none, State::none, Family::none},
    {"setup_screen", Mode::at_once, rows::k_setup_screen, Handed::none, State::none, Family::none},
    {"shell_words", Mode::task, rows::k_shell_words, Handed::none, State::none, Family::none},
    {"skill_seed_shape", Mode::task, rows::k_skill_seed_shape, Handed::none, State::none, Family::none},
    {"skill_seeds", Mode::task, {}, Handed::none, State::none, Family::none},
    {"skip_setup_question", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"stage", Mode::at_once, {}, Handed::none, State::none, Family::none},
    {"start_close", Mode::task, rows::k_start_close, Handed::none, State::none, Family::none},
    {"start_daemon", Mode::task, {}, Handed::none, State::daemon_owned, Family::none},
    {"start_first_work", Mode::task, {}, Handed::none, State::none, Family::none},
    {"steer_period", Mode::task, rows::k_steer_period, Handed::none, State::none, Family::none},
    {"step_alive", Mode::task, rows::k_step_alive, Handed::window, State::none, Family::none},
    {"step_end", Mode::task, rows::k_step_end, Handed::window, State::none, Family::none},
    {"step_start", Mode::task, rows::k_step_start, Handed::window, State::none, Family::none},
    {"stepper", Mode::task, rows::k_stepper, Handed::none, State::none, Family::none},
    {"studio_say", Mode::task, rows::k_studio_say, Handed::none, State::none, Family::none},
    {"submit_clip", Mode::task, rows::k_submit_clip, Handed::window, State::none, Family::none},
    {"tw_bring_to_front", Mode::at_once, {}, Handed::window, State::none, Family::tonewell},
    {"tw_first_run_words", Mode::at_once, {}, Handed::none, State::none, Family::tonewell},
    {"tw_history", Mode::at_once, {}, Handed::window, State::none, Family::tonewell},
    {"tw_open_requests", Mode::at_once, {}, Handed::none, State::none, Family::tonewell},
    {"tw_row_action", Mode::at_once, rows::k_tw_row_action, Handed::none, State::none, Family::tonewell},
    {"tw_row_words", Mode::at_once, {}, Handed::none, State::none, Family::tonewell},
    {"tw_shell", Mode::at_once, {}, Handed::none, State::none, Family::tonewell},
    {"tw_stop_label", Mode::at_once, rows::k_tw_stop_label, Handed::none, State::none, Family::tonewell},
    {"vault_choose_folder", Mode::task, {}, Handed::window, State::none, Family::none},
    {"verify_browser_progress", Mode::task, rows::k_verify_browser_progress, Handed::none, State::none, Family::none},
    {"verify_check", Mode::task, rows::k_verify_check, Handed::none, State::none, Family::none},
    {"voice_model_prefetch", Mode::task, {}, Handed::none, State::none, Family::none},
    {"voice_model_remove", Mode::task, {}, Handed::none, State::none, Family::none},
    {"voice_model_stalled", Mode::at_once, rows::k_voice_model_stalled, Handed::none, State::none, Family::none},
    {"voice_model_status", Mode::task, {}, Handed::none, State::none, Family::none},
    {"week_screen", Mode::task, {}, Handed::none, State::none, Family::areas},
    {"week_set_up", Mode::task, {}, Handed::none, State::none, Family::areas},
    {"window_close_keep_running", Mode::at_once, rows::k_window_close_keep_running, Handed::application, State::none, Family::none},
}};

// The entry of exactly `name`, or none. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

}  // namespace qm::desktop
