#include "desktop-app/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core-lib/runtime/async.h"
#include "desktop-app/dispatch/command_bodies.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/dispatch/first_run_flag.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/test_app.h"
#include "desktop-app/testing/vault_left_as_found.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

struct Answer {
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

// What the commands make in the vault goes with each test.
struct VaultLeftAsFoundFirst {
  fakes::VaultLeftAsFound left_as_found;
};

class DispatcherTest : public ::testing::Test, protected VaultLeftAsFoundFirst, protected TestApp<> {
 protected:
  // Commands that end or list the app's tmux sessions ask a server of this
  // test's own, never the person's.
  void SetUp() override { env.set("TMUX_TMPDIR", tmux.path().string()); }

  testing::SocketTempDir tmux;  // tmux's socket needs a short path
  testing::ScopedEnv env;
  Dispatcher dispatcher{app};

  // Dispatches one call and waits for its one answer.
  Answer call(std::string name, std::string json = "{}", std::string product = "Tallyfern") {
    app.product = std::move(product);
    auto answered = std::make_shared<std::promise<Answer>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    Call c{std::move(name), {std::move(json), false}, "main", Reply([answered, count](bool ok, std::string text) {
             if (count->fetch_add(1) == 0) answered->set_value({ok, std::move(text), std::this_thread::get_id()});
           })};
    EXPECT_TRUE(dispatcher.dispatch(c)) << c.name;
    auto future = answered->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }
};

// Every command the page may call, family by family, with its mode, what it
// is handed beside its keys, the state it takes and its edition family. The
// table is held against this list by name, so a row missing, added or
// changed is named, not only counted.
struct ExpectedCommand {
  std::string_view name;
  Mode mode;
  Handed handed;
  State state;
  Family family;
};
using M = Mode;
using H = Handed;
using S = State;
using F = Family;
constexpr ExpectedCommand kExpectedCommands[] = {
    // Shell, windows and microphone.
    {"close_notice", M::at_once, H::none, S::none, F::none},
    {"helper_path", M::at_once, H::window, S::none, F::none},
    {"mic_probe_enabled", M::at_once, H::none, S::none, F::none},
    {"mic_probe_report", M::at_once, H::none, S::none, F::none},
    {"microphone_report", M::at_once, H::none, S::none, F::none},
    {"quit_app", M::at_once, H::window, S::none, F::none},
    {"window_close_keep_running", M::at_once, H::application, S::none, F::none},
    // Agent acceptance and consent.
    {"acceptance_accept_for_close", M::at_once, H::none, S::none, F::none},
    {"acceptance_answer", M::at_once, H::none, S::none, F::none},
    {"acceptance_before_close", M::at_once, H::none, S::none, F::none},
    {"acceptance_for", M::at_once, H::none, S::none, F::none},
    {"consent_banner", M::task, H::none, S::none, F::none},
    {"consent_banner_answer", M::at_once, H::window, S::none, F::none},
    {"consent_confirm", M::at_once, H::none, S::none, F::none},
    {"first_run_on_screen", M::at_once, H::none, S::none, F::none},
    // Daemon link and banner.
    {"daemon_banner", M::task, H::none, S::daemon_owned, F::none},
    {"daemon_banner_restart", M::task, H::none, S::daemon_owned, F::none},
    {"daemon_banner_reveal_log", M::task, H::none, S::none, F::none},
    {"daemon_get", M::task, H::none, S::none, F::none},
    {"start_daemon", M::task, H::none, S::daemon_owned, F::none},
    // First run and setup.
    {"answer_setup_question", M::task, H::none, S::none, F::none},
    {"ask_setup_question", M::task, H::none, S::none, F::none},
    {"attach_file", M::task, H::none, S::none, F::none},
    {"clip_transcript", M::task, H::window, S::none, F::none},
    {"clip_wait_verdict", M::at_once, H::none, S::none, F::none},
    {"create_vault", M::at_once, H::none, S::none, F::none},
    {"engine_check", M::task, H::none, S::none, F::none},
    {"engine_download_bytes", M::task, H::none, S::none, F::none},
    {"engine_gate", M::task, H::none, S::none, F::none},
    {"engine_step", M::task, H::none, S::none, F::none},
    {"first_answer_question_close", M::at_once, H::none, S::none, F::none},
    {"first_answer_question_open", M::at_once, H::none, S::none, F::none},
    {"first_run_brief", M::task, H::none, S::none, F::none},
    {"first_run_finished_now", M::at_once, H::none, S::none, F::none},
    {"first_run_reached", M::at_once, H::none, S::none, F::none},
    {"first_run_report_line", M::at_once, H::none, S::none, F::none},
    {"hy_answer_text", M::at_once, H::none, S::none, F::none},
    {"hy_submit_label", M::at_once, H::none, S::none, F::none},
    {"merged_answer", M::at_once, H::none, S::none, F::none},
    {"relative_age", M::at_once, H::none, S::none, F::none},
    {"send_back_question", M::task, H::none, S::none, F::none},
    {"setup_screen", M::at_once, H::none, S::none, F::none},
    {"shell_words", M::task, H::none, S::none, F::none},
    {"confirm_setup_answer", M::at_once, H::none, S::none, F::none},
    {"skip_setup_question", M::at_once, H::none, S::none, F::none},
    {"stage", M::at_once, H::none, S::none, F::none},
    {"start_close", M::task, H::none, S::none, F::none},
    {"start_first_work", M::task, H::none, S::none, F::none},
    {"submit_clip", M::task, H::window, S::none, F::none},
    {"verify_browser_progress", M::task, H::none, S::none, F::none},
    {"verify_check", M::task, H::none, S::none, F::none},
    {"voice_model_prefetch", M::task, H::none, S::none, F::none},
    {"voice_model_remove", M::task, H::none, S::none, F::none},
    {"voice_model_stalled", M::at_once, H::none, S::none, F::none},
    {"voice_model_status", M::task, H::none, S::none, F::none},
    // Accounts, engines and agent sessions.
    {"account", M::task, H::none, S::none, F::none},
    {"account_send_code", M::task, H::none, S::none, F::none},
    {"account_set_favour", M::task, H::none, S::none, F::none},
    {"account_sign_out", M::task, H::none, S::none, F::none},
    {"account_verify", M::task, H::none, S::none, F::none},
    {"agent_engine_choice", M::task, H::none, S::none, F::none},
    {"agent_engine_choose", M::task, H::none, S::none, F::none},
    {"claude_account", M::task, H::none, S::none, F::none},
    {"claude_sign_out", M::task, H::none, S::none, F::none},
    {"engine_change_apply", M::task, H::none, S::none, F::none},
    {"engine_change_sheet", M::task, H::none, S::none, F::none},
    {"round_permission_remove", M::task, H::none, S::none, F::none},
    {"round_permissions", M::task, H::none, S::none, F::none},
    {"session_start", M::task, H::none, S::none, F::none},
    {"sessions_overview", M::task, H::window, S::none, F::none},
    {"sessions_page", M::task, H::none, S::none, F::none},
    {"sessions_put_back", M::at_once, H::none, S::none, F::none},
    {"sessions_screen", M::task, H::none, S::none, F::none},
    // Terminal sessions and setup steps.
    {"pane_link", M::at_once, H::none, S::none, F::none},
    {"qm_pane_attach", M::at_once, H::window, S::pty_session, F::quillmoor},
    {"session_detach", M::at_once, H::none, S::pty_session, F::none},
    {"session_end", M::task, H::none, S::none, F::none},
    {"session_open", M::at_once, H::window, S::pty_session, F::none},
    {"session_resize", M::at_once, H::none, S::pty_session, F::none},
    {"session_send_line", M::at_once, H::none, S::pty_session, F::none},
    {"session_terminal", M::at_once, H::window, S::none, F::none},
    {"session_write", M::at_once, H::none, S::pty_session, F::none},
    {"step_alive", M::task, H::window, S::none, F::none},
    {"step_end", M::task, H::window, S::none, F::none},
    {"step_start", M::task, H::window, S::none, F::none},
    // Life archive.
    {"qm_dreamer_kill", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_dreamer_message", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_dreamer_trigger", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_eras", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_events", M::task, H::none, S::none, F::quillmoor},
    {"qm_film_keep", M::task, H::none, S::none, F::quillmoor},
    {"qm_film_reveal", M::task, H::none, S::none, F::quillmoor},
    {"qm_films", M::task, H::none, S::none, F::quillmoor},
    {"qm_films_setting", M::task, H::none, S::none, F::quillmoor},
    {"qm_home", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_home_copy", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_in_play", M::at_once, H::window, S::none, F::quillmoor},
    {"qm_knowledge", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_life_book", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_life_clue", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_map", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_onthis", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_person", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_piece", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_piece_back", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_say", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_year", M::task, H::none, S::none, F::quillmoor},
    {"qm_life_years", M::task, H::none, S::none, F::quillmoor},
    {"qm_media_folders", M::task, H::none, S::none, F::quillmoor},
    {"qm_month_photos", M::task, H::window, S::none, F::quillmoor},
    {"qm_photo_srcs", M::task, H::window, S::none, F::quillmoor},
    {"qm_pick_file", M::task, H::none, S::none, F::quillmoor},
    {"qm_pick_media_folder", M::task, H::none, S::none, F::quillmoor},
    {"qm_questions", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_reading", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_set_media_folders", M::task, H::none, S::none, F::quillmoor},
    {"qm_shell", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_shell_words", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_story", M::task, H::none, S::none, F::quillmoor},
    {"qm_story_month", M::task, H::none, S::none, F::quillmoor},
    {"qm_story_save", M::task, H::none, S::none, F::quillmoor},
    {"qm_trail_add", M::task, H::none, S::none, F::quillmoor},
    {"qm_trail_remove", M::task, H::none, S::none, F::quillmoor},
    {"qm_trail_setup", M::task, H::none, S::none, F::quillmoor},
    {"qm_trail_sync", M::task, H::none, S::none, F::quillmoor},
    {"qm_trail_toggle", M::task, H::none, S::none, F::quillmoor},
    {"qm_trails", M::task, H::none, S::none, F::quillmoor},
    {"qm_vault_root", M::at_once, H::none, S::none, F::quillmoor},
    {"qm_what_it_reads", M::at_once, H::none, S::none, F::quillmoor},
    // Settings, identities and local models.
    {"qm_general_save", M::task, H::none, S::none, F::none},
    {"qm_general_settings", M::task, H::none, S::none, F::none},
    {"qm_identities", M::task, H::none, S::none, F::none},
    {"qm_identity_switch", M::task, H::none, S::none, F::none},
    {"qm_obsidian", M::task, H::none, S::none, F::none},
    {"qm_ollama_pull", M::task, H::none, S::none, F::none},
    {"qm_ollama_pull_status", M::at_once, H::none, S::none, F::none},
    {"skill_seed_shape", M::task, H::none, S::none, F::none},
    {"skill_seeds", M::task, H::none, S::none, F::none},
    // Dezozodirud and listen window.
    {"listen_audio", M::task, H::window, S::none, F::none},
    {"listen_cancel", M::task, H::window, S::none, F::none},
    {"listen_current", M::at_once, H::none, S::none, F::none},
    {"listen_started", M::task, H::none, S::none, F::none},
    {"listen_words", M::at_once, H::none, S::none, F::none},
    {"tw_bring_to_front", M::at_once, H::window, S::none, F::tonewell},
    {"tw_first_run_words", M::at_once, H::none, S::none, F::tonewell},
    {"tw_history", M::at_once, H::window, S::none, F::tonewell},
    {"tw_open_requests", M::at_once, H::none, S::none, F::tonewell},
    {"tw_row_action", M::at_once, H::none, S::none, F::tonewell},
    {"tw_row_words", M::at_once, H::none, S::none, F::tonewell},
    {"tw_shell", M::at_once, H::none, S::none, F::tonewell},
    {"tw_stop_label", M::at_once, H::none, S::none, F::tonewell},
    // Screens.
    {"screen_daemon_action", M::at_once, H::none, S::daemon_owned, F::quillmoor_tonewell},
    {"screen_daemon_post", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_daemon_state", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_gpu", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_processing", M::at_once, H::none, S::daemon_owned, F::quillmoor_tonewell},
    {"screen_put_back", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_reveal", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_timeline", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_timeline_rows", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_year_applies", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_year_next", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    {"screen_years", M::at_once, H::none, S::none, F::quillmoor_tonewell},
    // Review.
    {"review_images", M::task, H::none, S::none, F::none},
    {"review_link", M::task, H::none, S::none, F::none},
    {"review_media", M::task, H::none, S::none, F::none},
    {"review_open_web", M::task, H::none, S::none, F::none},
    {"review_render", M::task, H::none, S::none, F::none},
    {"review_steer", M::task, H::none, S::none, F::none},
    // Money and demo.
    {"demo_offer", M::at_once, H::none, S::none, F::none},
    {"locale_choose", M::task, H::none, S::none, F::none},
    {"locale_step", M::at_once, H::none, S::none, F::none},
    {"money_ask", M::task, H::none, S::none, F::pennyrook},
    {"money_bill", M::task, H::none, S::none, F::pennyrook},
    {"money_demo_leave", M::task, H::window, S::none, F::none},
    {"money_demo_offer", M::task, H::none, S::none, F::pennyrook},
    {"money_demo_open", M::task, H::none, S::none, F::pennyrook},
    {"money_home", M::task, H::none, S::none, F::pennyrook},
    {"money_item", M::task, H::none, S::none, F::pennyrook},
    {"money_research", M::task, H::none, S::none, F::pennyrook},
    {"money_select_set", M::task, H::none, S::none, F::pennyrook},
    {"money_sets", M::task, H::none, S::none, F::pennyrook},
    {"money_start", M::task, H::none, S::none, F::pennyrook},
    {"money_view", M::task, H::none, S::none, F::pennyrook},
    {"money_words", M::task, H::none, S::none, F::pennyrook},
    {"provision_demo", M::task, H::none, S::none, F::none},
    // Books, period close and letters.
    {"books_scopes", M::task, H::none, S::none, F::none},
    {"favour_try", M::task, H::none, S::none, F::none},
    {"ledger_rows", M::task, H::none, S::none, F::none},
    {"letter", M::task, H::none, S::none, F::none},
    {"letter_ask_if_arrived", M::task, H::none, S::none, F::none},
    {"letter_go_ahead", M::task, H::none, S::none, F::none},
    {"letter_mark_filed", M::task, H::none, S::none, F::none},
    {"letter_mark_received", M::task, H::none, S::none, F::none},
    {"letter_mark_sent", M::task, H::none, S::none, F::none},
    {"letter_open_in_mail", M::task, H::none, S::none, F::none},
    {"letter_reveal_files", M::task, H::none, S::none, F::none},
    {"letter_send_for_me", M::task, H::none, S::none, F::none},
    {"letter_set_up_in_mail", M::task, H::none, S::none, F::none},
    {"material_review", M::task, H::none, S::none, F::none},
    {"open_document", M::task, H::none, S::none, F::none},
    {"opening_period", M::at_once, H::none, S::none, F::none},
    {"period_rail", M::task, H::none, S::none, F::none},
    {"run_liveness", M::task, H::none, S::none, F::none},
    {"set_material_verdict", M::task, H::none, S::none, F::none},
    {"steer_period", M::task, H::none, S::none, F::none},
    {"stepper", M::task, H::none, S::none, F::none},
    // Questions and inbox.
    {"allocation_fill", M::at_once, H::none, S::none, F::none},
    {"answer_question", M::task, H::none, S::none, F::none},
    {"dismiss_question", M::task, H::none, S::none, F::none},
    {"inbox", M::task, H::none, S::none, F::none},
    {"inbox_layout", M::at_once, H::none, S::none, F::none},
    {"keep_page_drafts", M::task, H::none, S::none, F::none},
    {"page_drafts", M::task, H::none, S::none, F::none},
    {"inbox_more_label", M::at_once, H::none, S::none, F::none},
    {"open_questions", M::task, H::none, S::none, F::none},
    // Maps, studios, areas and week.
    {"areas_add_set", M::task, H::none, S::none, F::areas},
    {"areas_list", M::at_once, H::none, S::none, F::none},
    {"areas_new_workspace", M::task, H::none, S::none, F::areas},
    {"areas_open_app", M::task, H::none, S::none, F::areas},
    {"areas_run", M::task, H::none, S::none, F::areas},
    {"areas_screen", M::task, H::none, S::none, F::areas},
    {"help_list", M::task, H::none, S::none, F::areas},
    {"help_list_open_file", M::task, H::none, S::none, F::areas},
    {"help_list_save", M::task, H::none, S::none, F::areas},
    {"map_home", M::task, H::none, S::none, F::none},
    {"map_manage", M::task, H::none, S::none, F::none},
    {"map_party", M::task, H::none, S::none, F::none},
    {"map_say", M::task, H::none, S::none, F::none},
    {"map_view", M::task, H::none, S::none, F::none},
    {"studio_say", M::task, H::none, S::none, F::none},
    {"week_screen", M::task, H::none, S::none, F::areas},
    {"week_set_up", M::task, H::none, S::none, F::areas},
    // Problem reports.
    {"problem_report_open", M::task, H::none, S::none, F::none},
    {"problem_report_preview", M::task, H::none, S::none, F::none},
    {"problem_report_screenshot", M::task, H::none, S::none, F::none},
    {"problem_report_submit", M::task, H::none, S::none, F::none},
    // Added beside those: the answers the person confirms on the person's
    // own channel, and choosing the vault folder again when the one set is
    // wrong.
    {"answer_outcome", M::task, H::none, S::none, F::none},
    {"answers_to_confirm", M::task, H::none, S::none, F::none},
    {"confirm_answer", M::task, H::none, S::none, F::none},
    {"keep_my_answer", M::task, H::none, S::none, F::none},
    {"not_mine", M::task, H::none, S::none, F::none},
    {"vault_choose_folder", M::task, H::window, S::none, F::none},
    {"vault_copies", M::at_once, H::none, S::none, F::none},
    {"vault_take_copy", M::task, H::window, S::none, F::none},
};

TEST_F(DispatcherTest, TheTableHoldsEachNameOnceWithItsModes) {
  std::set<std::string_view> names;
  for (const CommandSpec& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_LE(spec.name.size(), 27u);
    for (char c : spec.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << spec.name;
    EXPECT_EQ(find_command(spec.name), &spec);
  }
  EXPECT_TRUE(std::ranges::is_sorted(command_table(), {}, &CommandSpec::name));
  std::set<std::string_view> expected;
  for (const ExpectedCommand& want : kExpectedCommands) {
    EXPECT_TRUE(expected.insert(want.name).second) << want.name << " is listed twice";
    const CommandSpec* spec = find_command(want.name);
    if (spec == nullptr) {
      ADD_FAILURE() << want.name << " is missing from the table";
      continue;
    }
    EXPECT_EQ(spec->mode, want.mode) << want.name;
    EXPECT_EQ(spec->handed, want.handed) << want.name;
    EXPECT_EQ(spec->state, want.state) << want.name;
    EXPECT_EQ(spec->family, want.family) << want.name;
  }
  for (const CommandSpec& spec : command_table()) {
    EXPECT_TRUE(expected.contains(spec.name)) << spec.name << " is in the table but not in the list";
  }
  // Every command taking the terminal session is answered at once.
  for (const CommandSpec& spec : command_table()) {
    if (spec.state == State::pty_session) {
      EXPECT_EQ(spec.mode, Mode::at_once) << spec.name;
    }
  }
}

// A body listed by a family file names a command of the table, once across
// every family, and each list stays sorted so a reader finds its place.
TEST(CommandBodies, EachBodyNamesOneCommandOfTheTableOnce) {
  std::set<std::string_view> seen;
  for (const BodyList& list : all_body_lists()) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
    for (const NamedBody& named : list) {
      ASSERT_NE(find_command(named.name), nullptr) << named.name;
      EXPECT_TRUE(seen.insert(named.name).second) << named.name << " has two bodies";
      ASSERT_NE(find_row(named.name), nullptr) << named.name;
      EXPECT_EQ(find_row(named.name)->body, named.body) << named.name;
    }
  }
  EXPECT_EQ(find_row("no_such_command"), nullptr);
}

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::text:
      return "text";
    case ArgType::opt_text:
      return "text?";
    case ArgType::boolean:
      return "bool";
    case ArgType::opt_boolean:
      return "bool?";
    case ArgType::u16:
      return "uint16";
    case ArgType::u32:
      return "uint32";
    case ArgType::opt_u32:
      return "uint32?";
    case ArgType::i32:
      return "int32";
    case ArgType::opt_i32:
      return "int32?";
    case ArgType::i64:
      return "int64";
    case ArgType::opt_i64:
      return "int64?";
    case ArgType::u64:
      return "uint64";
    case ArgType::opt_u64:
      return "uint64?";
    case ArgType::number:
      return "number";
    case ArgType::bytes:
      return "bytes";
    case ArgType::text_list:
      return "text list";
    case ArgType::opt_text_list:
      return "text list?";
    case ArgType::i32_list:
      return "int32 list";
    case ArgType::u64_list:
      return "uint64 list";
    case ArgType::text_map:
      return "text map";
    case ArgType::send_back:
      return "send-back";
    case ArgType::facts:
      return "facts";
    case ArgType::json:
      return "JSON";
    case ArgType::opt_json:
      return "JSON?";
  }
  return "?";
}

// The page's side of every call: each command once, with the keys it reads,
// in order, and their types. The rows make their arguments from their
// records, so a key renamed, dropped, moved or retyped in a record shows
// here as a changed line of the wire. The file is the wire's record, written
// from the records on purpose (scripts/update-command-arguments sets
// QM_WRITE_COMMAND_ARGUMENTS=1), never by hand.
TEST(CommandBodies, EveryCommandReadsTheKeysOfTheWire) {
  std::string actual =
      "# Every command of the page once, in the table's order, with the keys it\n"
      "# reads from the call's object, in reading order, and their types. The\n"
      "# wire the page writes: a line changes only when a command's arguments do.\n"
      "# Written by scripts/update-command-arguments from the argument records.\n\n";
  for (const CommandSpec& spec : command_table()) {
    const NamedBody* row = find_row(spec.name);
    ASSERT_NE(row, nullptr) << spec.name;
    actual += spec.name;
    for (std::size_t i = 0; i < row->args.size(); ++i) {
      actual +=
          (i == 0 ? ": " : ", ") + std::string(row->args[i].key) + " " + std::string(type_name(row->args[i].type));
    }
    actual += "\n";
  }
  const fs::path path = fs::path(build_paths::source_root()) / "desktop-app/testdata/command_arguments.txt";
  if (const char* write = std::getenv("QM_WRITE_COMMAND_ARGUMENTS"); write != nullptr && *write != '\0') {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "no " << path;
  const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Row by command name, so that a difference names its command: one
  // inserted, dropped or changed command is one failure.
  const auto rows_of = [](const std::string& text) {
    std::map<std::string, std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line.starts_with('#')) continue;
      rows.emplace(line.substr(0, line.find(':')), line);
    }
    return rows;
  };
  const auto want = rows_of(expected), got = rows_of(actual);
  const char* how = "(scripts/update-command-arguments writes the file from the records)";
  for (const auto& [name, line] : got) {
    const auto found = want.find(name);
    if (found == want.end()) {
      ADD_FAILURE() << "command " << name << " is not in the file: " << line << " " << how;
    } else {
      EXPECT_EQ(line, found->second) << "command " << name << " " << how;
    }
  }
  for (const auto& [name, line] : want) {
    if (!got.contains(name)) ADD_FAILURE() << "command " << name << " is in the file but not in the table: " << line;
  }
  // The same rows: then only their order or the file's head can differ.
  if (want == got) {
    EXPECT_EQ(actual, expected) << how;
  }
}

TEST_F(DispatcherTest, AnUnknownNameIsReleasedUntouchedForTheShellToAnswer) {
  for (std::string name : {"nope", "Stage", "stage ", "stag", "", "qm_events_x"}) {
    bool answered = false;
    Call c{name, {"{}", false}, "main", Reply([&](bool, std::string) { answered = true; })};
    EXPECT_FALSE(dispatcher.dispatch(c)) << name;
    EXPECT_FALSE(answered);
    EXPECT_FALSE(c.reply.answered());
    EXPECT_EQ(c.name, name);
  }
  EXPECT_EQ(command_not_found_text("nope"), "Command nope not found");
}

// A body of valid arguments for a command, from its spec.
std::string valid_args(const CommandSpec& spec) {
  std::string out = "{";
  for (const ArgSpec& arg : find_row(spec.name)->args) {
    if (out.size() > 1) out += ",";
    std::string value = "\"x\"";
    switch (arg.type) {
      case ArgType::boolean:
      case ArgType::opt_boolean:
        value = "false";
        break;
      case ArgType::u16:
      case ArgType::u32:
      case ArgType::opt_u32:
      case ArgType::i32:
      case ArgType::opt_i32:
      case ArgType::i64:
      case ArgType::opt_i64:
      case ArgType::u64:
      case ArgType::opt_u64:
      case ArgType::number:
        value = "0";
        break;
      case ArgType::bytes:
      case ArgType::i32_list:
      case ArgType::u64_list:
      case ArgType::text_list:
      case ArgType::opt_text_list:
      case ArgType::send_back:
        value = "[]";
        break;
      case ArgType::text_map:
      case ArgType::facts:
      case ArgType::json:
      case ArgType::opt_json:
        value = "{}";
        break;
      default:
        break;
    }
    out += "\"" + std::string(arg.key) + "\":" + value;
  }
  return out + "}";
}

// The programs through which a body reaches the person's desktop (files,
// browser, mail, the portal), each a tripwire on the search path that
// writes its name and what it was given into `calls`: a command not marked
// as reaching outside that starts one is named by what it started.
struct OutsideTripwires {
  testing::TempDir folder;
  fs::path calls = folder.path() / "calls";
  testing::ScopedEnv env;

  OutsideTripwires() {
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    for (const char* name : {"xdg-open", "gio", "gdbus", "xdg-email", "sensible-browser", "x-www-browser", "chromium",
                             "firefox", "nautilus", "thunderbird"}) {
      const fs::path program = bin / name;
      std::ofstream(program) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << calls.string() << "'\nexit 1\n";
      fs::permissions(program, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    env.set("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    env.set("BROWSER", (bin / "sensible-browser").string());
  }
  std::string called() const {
    std::ifstream in(calls);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(DispatcherTest, EveryNameIsAnsweredOnceAndTheGatedFamiliesRefuseWithTheirTexts) {
  const OutsideTripwires outside;
  const std::pair<Family, std::string_view> refusals[] = {
      {Family::quillmoor, " is a Quillmoor command and this is a Tallyfern build"},
      {Family::tonewell, " is a Tonewell command, and this is Tallyfern"},
      {Family::quillmoor_tonewell, " belongs to Quillmoor and Tonewell, and this is a Tallyfern build"},
      {Family::areas, " is an areas command and this is a Tallyfern build"},
      {Family::pennyrook, " is a Pennyrook command and this is a Tallyfern build"},
  };
  const auto main_thread = std::this_thread::get_id();
  for (const CommandSpec& spec : command_table()) {
    // Every command of the table has its body: none answers that it is
    // still to come.
    ASSERT_NE(find_row(spec.name), nullptr) << spec.name << " has no body";
    // What starts or stops the daemon, reaches its servers or the person's
    // desktop is marked on its row and not run here.
    if (spec.reach != Reach::page) continue;
    const Answer a = call(std::string(spec.name), valid_args(spec));
    // A program started detached may write its line a moment after the
    // answer: what it was given names the command as well as the name does.
    if (const std::string called = outside.called(); !called.empty()) {
      ADD_FAILURE() << spec.name << " (or the command before it) reached outside the application, unmarked: " << called;
      fs::remove(outside.calls);
    }
    EXPECT_EQ(a.thread == main_thread, spec.mode == Mode::at_once) << spec.name;
    if (spec.family != Family::none) {
      for (const auto& [family, text] : refusals) {
        if (family == spec.family) {
          EXPECT_EQ(a.text, std::string(spec.name) + std::string(text));
        }
      }
      EXPECT_FALSE(a.ok);
    }
  }
}

TEST_F(DispatcherTest, ArgumentsAreReadBeforeTheGateAndAnEditionServesItsOwnFamilies) {
  EXPECT_EQ(call("qm_events", "{}").text,
            "invalid args `period` for command `qm_events`: command qm_events missing required key period");
  EXPECT_EQ(call("qm_events", R"({"period":"2024-05"})").text,
            "qm_events is a Quillmoor command and this is a Tallyfern build");
  EXPECT_EQ(call("qm_events", R"({"period":"2024-5"})", "Quillmoor").text, "not a month: 2024-5");
  EXPECT_EQ(call("screen_year_next", R"({"years":[]})", "Tonewell").text, "null");
  EXPECT_EQ(call("tw_bring_to_front", "{}", "Quillmoor").text,
            "tw_bring_to_front is a Tonewell command, and this is Quillmoor");
  EXPECT_TRUE(call("money_home", "{}", "Pennyrook").text.starts_with(R"({"accepted":false,)"));
  EXPECT_EQ(call("week_screen", "{}", "Hearthly").text, "no daemon port file");
  // Not in a family: runs in every build.
  EXPECT_EQ(call("qm_ollama_pull", R"({"name":" "})").text, "no model name");
  EXPECT_EQ(build_product(), "Tallyfern");
}

// A failure's own text (a system error's, which the page keeps off the
// screen) reaches the window's log, once however often it repeats, and a
// new failure of the same command at once.
TEST_F(DispatcherTest, AFailedCommandsTextIsLoggedOnce) {
  const auto lines_of = [](const std::string& wanted) {
    std::ifstream in(app_log_path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::size_t count = 0;
    for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) ++count;
    return count;
  };
  const Answer first = call("qm_events", R"({"period":"2031-7x"})", "Quillmoor");
  ASSERT_FALSE(first.ok);
  EXPECT_FALSE(call("qm_events", R"({"period":"2031-7x"})", "Quillmoor").ok);
  EXPECT_EQ(lines_of("qm_events failed: " + first.text + "\n"), 1u) << app_log_path();
  const Answer other = call("qm_events", R"({"period":"2031-8x"})", "Quillmoor");
  EXPECT_EQ(lines_of("qm_events failed: " + other.text + "\n"), 1u);
}

TEST_F(DispatcherTest, TheCommandsAnsweredInTheDispatcher) {
  const std::string ten = R"(["a","b","c","d","e","f","g","h","i","j"])";
  EXPECT_EQ(call("inbox_layout", R"({"slugs":)" + ten + R"(,"focused":"e","expanded":false})").text,
            R"({"cards":["e"],"hidden":2,"rows":["a","b","c","d","f","g","h"]})");
  EXPECT_EQ(call("inbox_layout", R"({"slugs":)" + ten + R"(,"focused":"e","expanded":true})").text,
            R"({"cards":["e"],"hidden":0,"rows":["a","b","c","d","f","g","h","i","j"]})");
  EXPECT_EQ(call("inbox_layout", R"({"slugs":[],"expanded":false})").text, R"({"cards":[],"hidden":0,"rows":[]})");
  EXPECT_EQ(call("inbox_layout", R"({"slugs":["a","b"],"focused":"zz","expanded":false})").text,
            R"({"cards":["a"],"hidden":0,"rows":["b"]})");
  EXPECT_EQ(call("inbox_more_label", R"({"hidden":0})").text, "null");
  EXPECT_EQ(call("inbox_more_label", R"({"hidden":12})").text, R"("+ 12 more")");
  EXPECT_EQ(call("inbox_more_label", R"({"hidden":1})").text, R"("+ 1 more")");
  EXPECT_EQ(call("allocation_fill", R"({"draft":"  ","choice":"rent"})").text, R"("rent")");
  EXPECT_EQ(call("allocation_fill", "{\"draft\":\"\\u00a0\\u2003\",\"choice\":\"rent\"}").text, R"("rent")");
  EXPECT_EQ(call("allocation_fill", R"({"draft":" half ","choice":"rent"})").text, R"(" half  rent")");
  EXPECT_EQ(call("pane_link", R"({"tail":"plain"})").text, "null");
  EXPECT_EQ(call("pane_link", R"({"tail":"go https://example.com/a)."})").text,
            R"({"latest":"https://example.com/a","sign_in":null})");
  EXPECT_FALSE(first_run_on_screen(app.tables));
  EXPECT_EQ(call("first_run_on_screen", R"({"showing":true})").text, "null");
  EXPECT_TRUE(first_run_on_screen(app.tables));
  call("first_run_on_screen", R"({"showing":false})");
  EXPECT_FALSE(first_run_on_screen(app.tables));
}

TEST_F(DispatcherTest, QuitAppAsksTheShellToEnd) {
  // The quit routine ends the app's own tmux sessions: on the test's own server.
  const Answer a = call("quit_app");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(shell.quit_code(), 0);
}

TEST(Reply, AnswersOnceAndDropsTheRest) {
  int calls = 0;
  std::string got;
  Reply r([&](bool ok, std::string text) {
    ++calls;
    got = (ok ? "ok " : "err ") + text;
  });
  Reply copy = r;
  EXPECT_TRUE(r.resolve("1"));
  EXPECT_FALSE(copy.reject("late"));
  EXPECT_FALSE(r.resolve("2"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, "ok 1");
  EXPECT_TRUE(copy.answered());
}

TEST(GuardedState, AHolderLeftByAnExceptionDamagesTheLockForGood) {
  GuardedState<int> state;
  { *state.lock() = 4; }
  EXPECT_FALSE(state.lock().damaged());
  try {
    auto held = state.lock();
    *held = 5;
    throw std::runtime_error("stopped part-way");
  } catch (const std::runtime_error&) {}
  auto held = state.lock();
  EXPECT_TRUE(held.damaged());
  EXPECT_EQ(*held, 5);
}

}  // namespace
}  // namespace qm::desktop
