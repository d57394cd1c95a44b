// Commands of the first screens: first run, setup and its checks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include <set>

#include "core-lib/services/consent/acceptance_record.h"
#include "core-lib/services/consent/consent_gate.h"
#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/atomic_write.h"
#include "base/edition.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/agent_acceptance.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/card_frontmatter.h"
#include "decisions/language.h"
#include "decisions/maps/map_home.h"
#include "decisions/something_off.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/areas/areas_screen.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/daemon_link/engine_setting.h"
#include "desktop-app/setup/engine_step.h"
#include "desktop-app/setup/first_answer.h"
#include "desktop-app/dispatch/first_run_flag.h"
#include "desktop-app/setup/first_run_screen.h"
#include "desktop-app/setup/first_verdicts.h"
#include "desktop-app/maps/map_home.h"
#include "desktop-app/maps/map_view.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/setup/setup_checks.h"
#include "desktop-app/setup/setup_replies.h"
#include "desktop-app/setup/setup_screen.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct ClipWaitVerdictArgs {
  std::string status;
  std::uint64_t elapsed_secs;
  bool transcript_present;
};
struct FirstRunReportLineArgs {
  std::string phase;
  std::optional<std::string> locale;
};
struct HyAnswerTextArgs {
  std::vector<std::string> ticked_ids;
  std::string typed;
};
struct HySubmitLabelArgs {
  std::uint32_t ticked;
  std::optional<std::string> words;
};
struct RelativeAgeArgs {
  std::int64_t secs;
};
struct ScreenYearNextArgs {
  std::vector<std::int32_t> years;
  std::optional<std::int32_t> current;
};
struct SetupScreenArgs {
  ArgFacts facts;
  std::optional<std::string> locale;
};
struct VerifyCheckArgs {
  std::string kind;
  std::optional<std::string> locale;
};
struct VoiceModelStalledArgs {
  std::vector<std::uint64_t> samples;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ClipWaitVerdictArgs> =
    record<desktop::ClipWaitVerdictArgs>("ClipWaitVerdictArgs", field(&desktop::ClipWaitVerdictArgs::status, "status"),
                                         field(&desktop::ClipWaitVerdictArgs::elapsed_secs, "elapsedSecs"),
                                         field(&desktop::ClipWaitVerdictArgs::transcript_present, "transcriptPresent"));
template <>
inline constexpr auto describe<desktop::FirstRunReportLineArgs> = record<desktop::FirstRunReportLineArgs>(
    "FirstRunReportLineArgs", field(&desktop::FirstRunReportLineArgs::phase, "phase"),
    field(&desktop::FirstRunReportLineArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::HyAnswerTextArgs> =
    record<desktop::HyAnswerTextArgs>("HyAnswerTextArgs", field(&desktop::HyAnswerTextArgs::ticked_ids, "tickedIds"),
                                      field(&desktop::HyAnswerTextArgs::typed, "typed"));
template <>
inline constexpr auto describe<desktop::HySubmitLabelArgs> =
    record<desktop::HySubmitLabelArgs>("HySubmitLabelArgs", field(&desktop::HySubmitLabelArgs::ticked, "ticked"),
                                       field(&desktop::HySubmitLabelArgs::words, "words"));
template <>
inline constexpr auto describe<desktop::RelativeAgeArgs> =
    record<desktop::RelativeAgeArgs>("RelativeAgeArgs", field(&desktop::RelativeAgeArgs::secs, "secs"));
template <>
inline constexpr auto describe<desktop::ScreenYearNextArgs> =
    record<desktop::ScreenYearNextArgs>("ScreenYearNextArgs", field(&desktop::ScreenYearNextArgs::years, "years"),
                                        field(&desktop::ScreenYearNextArgs::current, "current"));
template <>
inline constexpr auto describe<desktop::SetupScreenArgs> =
    record<desktop::SetupScreenArgs>("SetupScreenArgs", field(&desktop::SetupScreenArgs::facts, "facts"),
                                     field(&desktop::SetupScreenArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::VerifyCheckArgs> =
    record<desktop::VerifyCheckArgs>("VerifyCheckArgs", field(&desktop::VerifyCheckArgs::kind, "kind"),
                                     field(&desktop::VerifyCheckArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::VoiceModelStalledArgs> = record<desktop::VoiceModelStalledArgs>(
    "VoiceModelStalledArgs", field(&desktop::VoiceModelStalledArgs::samples, "samples"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;

// ---- First run and setup ----

qm::Result<ClipWaitReply> clip_wait_verdict(CommandInput&, const ClipWaitVerdictArgs& a) {
  ClipWait verdict = clip_wait_of(a.status, a.elapsed_secs, a.transcript_present);
  return ClipWaitReply{.action = std::string(verdict.action), .line = std::move(verdict.line)};
}

// The brief in the language the person chose, else the one the page says
// the system speaks.
qm::Result<FirstRunBrief> first_run_brief(CommandInput&, const LocaleArgs& a) {
  const decisions::TextLocale locale = load_ui_words(a.locale);
  return first_run_brief_view(locale.region ? locale.language + "-" + *locale.region : locale.language);
}

qm::Result<std::string> hy_answer_text(CommandInput&, const HyAnswerTextArgs& a) {
  return first_screen_answer_text(a.ticked_ids, a.typed);
}

qm::Result<std::string> hy_submit_label(CommandInput&, const HySubmitLabelArgs& a) {
  return submit_label(a.ticked, answer_kind(a.words.value_or("")));
}

qm::Result<RelativeAgeReply> relative_age(CommandInput&, const RelativeAgeArgs& a) {
  const RelativeAge age = relative_age_of(a.secs);
  return RelativeAgeReply{.n = static_cast<std::int64_t>(age.n), .unit = std::string(age.unit)};
}

qm::Result<VoiceStallReply> voice_model_stalled(CommandInput&, const VoiceModelStalledArgs& a) {
  auto line = voice_model_stall_line(a.samples);
  const bool stalled = line.has_value();
  return VoiceStallReply{.line = std::move(line), .stalled = stalled};
}

// The model back-end of the vault's configuration: its `claude_backend` as
// stored when it has a character that is not white space; "anthropic"
// otherwise, and always with Codex.
std::string configured_backend(bool codex) {
  if (codex) return "anthropic";
  auto text = platform::read_regular_file(base::vault_config_dir(vault_root_dir()) / "config.json", 4u << 20);
  if (!text) return "anthropic";
  auto config = json::parse(*text);
  if (!config || !config->is_object()) return "anthropic";
  const json::Value* backend = config->find("claude_backend");
  if (!backend || !backend->is_string() || base::trim(backend->as_string().view()).empty()) return "anthropic";
  return std::string(backend->as_string().view());
}

qm::Result<SetupScreenReply> setup_screen(CommandInput&, const SetupScreenArgs& a) {
  auto facts = read_setup_facts(a.facts.value);
  if (!facts) return qm::fail(facts.error());
  const bool codex = codex_configured();
  return setup_screen_model(*facts, load_ui_words(a.locale), configured_backend(codex), codex);
}

qm::Result<EngineStepReply> engine_step(CommandInput&, const LocaleArgs& a) {
  const decisions::TextLocale locale = load_ui_words(a.locale);
  std::optional<std::vector<ToolRecord>> tools;
  std::optional<AgentSetupState> state;
  const fs::path vault = vault_root_dir();
  if (app_read_daemon_port(vault)) {
    if (auto reply = daemon_get(models::routes::kPrerequisitesView)) tools = tools_of(*reply);
    if (auto reply = daemon_get(models::routes::kAgentSetupStateView)) state = setup_state_of(*reply);
  }
  EngineStepReply out = engine_step_reply(tools, state, read_agent_harness_setting(vault), locale);
  out.login_command = agent_sign_in_command(vault);
  return out;
}

qm::Result<CheckVerdictReply> verify_check(CommandInput&, const VerifyCheckArgs& a) {
  return verify_check_verdict(a.kind, app_read_daemon_port(vault_root_dir()), load_ui_words(a.locale));
}

qm::Result<ReportLineReply> first_run_report_line_of(CommandInput&, const FirstRunReportLineArgs& a) {
  return first_run_report_line(a.phase, load_ui_words(a.locale));
}

// Where the person signs out of Claude in the browser, so that another
// account can sign in.
constexpr std::string_view kClaudeSignOutPage = "https://claude.ai/logout";

qm::Result<models::SignOutReply> claude_sign_out(CommandInput&) {
  auto failure = [](std::string error) { return models::SignOutReply{.error = std::move(error)}; };
  auto account = daemon_get(models::routes::kAgentAccountView);
  if (!account) return failure("Could not establish the AI account");
  const std::string_view kind = account->engine;
  if (kind != "claude" && kind != "codex") return failure("Unknown AI engine");
  if (kind == "claude") {
    platform::SpawnOptions options;
    options.program = "xdg-open";
    options.args = {std::string(kClaudeSignOutPage)};
    options.out = platform::Stdio::null;
    options.err = platform::Stdio::null;
    if (auto child = platform::Child::spawn(options)) child->detach();  // the outcome does not matter
  }
  // The daemon's answer goes to the page as it came, a refusal too.
  auto reply = daemon_post_whole(models::routes::kAgentSignOut, models::NoBody{});
  if (!reply) return failure(reply.error().display());
  return std::move(*reply);
}

// The tag of the language the page's words are in, for its `lang`: a
// locale the tables do not carry ("C", "POSIX", a language we have no
// texts in) reads English, and so its tag is "en", which the page's date
// formatting accepts where it would throw on "c".
std::string page_language_tag(const decisions::TextLocale& locale) {
  const std::vector<std::string> carried = decisions::text_table_locales("shell");
  const bool ours = std::ranges::any_of(carried, [&](const std::string& tag) {
    return tag == locale.language || tag.starts_with(locale.language + "-");
  });
  if (!ours) return "en";
  return locale.region ? locale.language + "-" + *locale.region : locale.language;
}

// Every text the page shows, in the person's language: each English key of
// the groups the page draws from, as `ui_text` gives it (the language's own
// text, else the English one; "Mac" read as "PC" before any value is filled
// in), the plural forms kept apart for the page to choose by its count.
// English stores a counted text's "_one" and "_other" forms only; the
// person's language may need "_zero", "_two", "_few" or "_many" as well
// (Russian "2 новых вопроса" beside "5 новых вопросов"), so every form its
// own table holds goes to the page too.
void add_page_words(ShellWordsReply& out, const decisions::TextLocale& locale, bool codex) {
  for (std::string_view group : {"app", "money", "firstrun", "shell", "phone", "sessions", "map"}) {
    std::map<std::string, std::string>& texts = out.groups[std::string(group)];
    const std::vector<std::string> keys = decisions::text_table_keys("en", group);
    const auto add = [&](const std::string& key) {
      std::string text = ui_text(group, key, locale);
      if (codex &&
          ((group == "shell" && key == "sessions_title") || (group == "sessions" && !key.starts_with("plugin_")))) {
        text = engine_words_for_codex(std::move(text));
      }
      texts[key] = std::move(text);
    };
    for (const std::string& key : keys) {
      if (key.ends_with("_pc")) continue;
      add(key);
      if (!key.ends_with("_other")) continue;
      const std::string base = key.substr(0, key.size() - std::string_view("other").size());
      if (std::ranges::find(keys, base + "one") == keys.end()) continue;  // "wish_other" counts nothing
      for (std::string_view form : {"zero", "two", "few", "many"}) {
        const std::string counted = base + std::string(form);
        if (decisions::lookup_text(group, counted, locale)) add(counted);
      }
    }
  }
  out.locale = page_language_tag(locale);
  out.dir = decisions::right_to_left(locale) ? "rtl" : "ltr";
}

qm::Result<ShellWordsReply> shell_words(CommandInput& in, const LocaleArgs& a) {
  const decisions::TextLocale locale = load_ui_words(a.locale);
  const bool codex = codex_configured();
  ShellWordsReply out{.app = in.app.product, .language = locale.language, .max_bytes = 26214400u};
  auto add = [&](std::string key, std::string text) {
    out.words.insert_or_assign(std::move(key), json::Value(std::move(text)));
  };
  for (const std::string& key : decisions::text_table_keys("en", "shell")) {
    std::string text = ui_text("shell", key, locale);
    if (codex && key == "sessions_title") text = engine_words_for_codex(std::move(text));
    add(key, std::move(text));
  }
  for (std::string_view key :
       {"wishlist_lead", "wishlist_why", "wish_chatgpt", "wish_ollama", "wish_local", "wish_buy", "wish_other",
        "wishlist_floor", "local_cost_note", "win_install_button", "win_signin_button"}) {
    add("f." + std::string(key), ui_text("firstrun", key, locale));
  }
  for (const std::string& key : decisions::text_table_keys("en", "sessions")) {
    std::string text = ui_text("sessions", key, locale);
    if (codex && !key.starts_with("plugin_")) text = engine_words_for_codex(std::move(text));
    add("s." + key, std::move(text));
  }
  for (std::string_view key : {"attach_file", "attach_photo", "attach_document", "attach_remove", "attach_too_large",
                               "attach_empty", "attach_failed", "attached_label", "attach_drop"}) {
    add("a." + std::string(key), decisions::locale_text("app", key, {}, locale));
  }
  add_page_words(out, locale, codex);
  return out;
}

qm::Result<std::optional<std::int64_t>> screen_year_next(CommandInput&, const ScreenYearNextArgs& a) {
  return year_next_of(std::vector<std::int64_t>(a.years.begin(), a.years.end()),
                      std::optional<std::int64_t>(a.current));
}

// ---- Consent ----

qm::Result<std::optional<ConsentBannerReply>> consent_banner(CommandInput& in, const LocaleArgs& a) {
  if (first_run_on_screen(in.app.tables)) return std::nullopt;
  auto reply = daemon_get(models::routes::kConsentView);
  if (!reply || !reply->required || reply->answered) return std::nullopt;
  const decisions::TextLocale locale = load_ui_words(a.locale);
  const std::vector<decisions::Placeholder> app = {{"app", in.app.product}};
  ConsentBannerReply out{.detail = ui_text("shell", "consent_banner_detail", locale, app),
                         .read = ui_text("shell", "consent_banner_read", locale, app),
                         .title = ui_text("shell", "consent_banner_title", locale, app)};

  const bool codex = codex_configured();
  const decisions::AcceptanceCardTexts card = decisions::acceptance_card_texts(
      false, base::Edition::Tallyfern, false, in.app.product, services::kProductTermsUrl, codex, locale);
  ConsentCopy& copy = out.copy;
  copy.opening = card.opening;
  copy.points = card.paragraphs;
  // The withholding paragraph, when offered, is the last one.
  if (!card.paragraphs.empty()) copy.withhold_index = card.paragraphs.size() - 1;
  for (const decisions::LinkSegment& s : card.terms) {
    copy.terms.push_back({.text = s.text, .url = s.link ? s.target : std::nullopt});
  }
  copy.accept_label = card.accept;
  copy.decline_label = card.decline;
  copy.decline_answer = card.decline_reply;
  // Accepted in the vault, but no seal of this computer proves it (a new
  // computer, a settings folder lost or put back): the person says whether
  // it is theirs before anything acts on it.
  const fs::path vault = vault_root_dir();
  if (const auto file = services::read_acceptance_record_file(vault);
      file && file->accepted_at && !services::acceptance_is_sealed(vault, *file)) {
    out.title = ui_text("firstrun", "answer_confirm_ask", locale, app);
    out.standing = card.accept;
  }
  return out;
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/setup/first_screens_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList first_screens_bodies() { return kBodies; }

}  // namespace qm::desktop
