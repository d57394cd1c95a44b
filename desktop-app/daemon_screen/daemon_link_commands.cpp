// Commands of the daemon link: start, adopt and restart the daemon, its
// banner, the vault's settings, speech and local models, plug-ins.
#include <fmt/format.h>

#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/text.h"
#include "decisions/language.h"
#include "desktop-app/daemon_screen/daemon_screen_replies.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/daemon_link/daemon_banner.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/setup/engine_change.h"
#include "desktop-app/daemon_link/session_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/terminal/step_sessions.h"
#include "platform/system.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct EngineCheckArgs {
  std::string previous;
  std::optional<std::string> locale;
};
struct QmGeneralSaveArgs {
  json::Value values;
};
struct QmObsidianArgs {
  bool install;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::EngineCheckArgs> =
    record<desktop::EngineCheckArgs>("EngineCheckArgs", field(&desktop::EngineCheckArgs::previous, "previous"),
                                     field(&desktop::EngineCheckArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::QmGeneralSaveArgs> =
    record<desktop::QmGeneralSaveArgs>("QmGeneralSaveArgs", field(&desktop::QmGeneralSaveArgs::values, "values"));
template <>
inline constexpr auto describe<desktop::QmObsidianArgs> =
    record<desktop::QmObsidianArgs>("QmObsidianArgs", field(&desktop::QmObsidianArgs::install, "install"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

// Bytes as gigabytes with one decimal: 412,000,000 bytes read "0.4 GB".
std::string gigabytes(std::uint64_t bytes) { return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9); }

// The interface texts' locale: the vault's `locale` setting, else the page's,
// else English.
decisions::TextLocale words_locale(const std::optional<std::string>& page_locale) {
  if (auto config = read_vault_config()) {
    if (const json::Value* locale = config->find("locale"); locale != nullptr && locale->is_string()) {
      return decisions::shown_in_page(decisions::text_locale_of_setting(locale->as_string().view()));
    }
  }
  return decisions::shown_in_page(decisions::locale_chain(page_locale.value_or("en")));
}

// ---- Daemon, engine and session commands ----

qm::Result<FirstRunFacts> start_daemon(CommandInput& in) {
  // Waits for a start, stop or restart in progress, then adopts what it left.
  std::lock_guard start(in.app.owned.start_lock);
  return ensure_daemon(in.app.owned);
}

qm::Result<bool> step_alive_body(CommandInput&, const NameArgs& a) { return step_alive(a.name); }

std::string replaced_everywhere(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at; (at = text.find(from)) != std::string_view::npos; text.remove_prefix(at + from.size())) {
    out.append(text.substr(0, at)).append(to);
  }
  return out.append(text);
}

// The browser check's stages in this platform's words, in this order.
std::string for_this_platform(std::string text) {
  std::string os(platform::kOsWord);
  if (!os.empty()) os[0] = static_cast<char>(os[0] - 'a' + 'A');
  text = replaced_everywhere(text, "this Mac", "this PC");
  text = replaced_everywhere(text, "another macOS user", "another " + os + " user");
  return replaced_everywhere(text, "macOS user", os + " user");
}

qm::Result<models::BrowserProgressReply> verify_browser_progress(CommandInput&, const LocaleArgs& a) {
  const decisions::TextLocale locale = words_locale(a.locale);
  auto reply = daemon_get(models::routes::kVerifyBrowserProgressView);
  if (!reply) return qm::fail(reply.error());
  if (reply->stage_key) {
    std::vector<decisions::Placeholder> values;
    for (const auto& [name, value] : reply->args.value_or(std::map<std::string, std::string>{})) {
      values.emplace_back(name, value);
    }
    reply->stage = decisions::ui_word("shell", *reply->stage_key, values, locale);
  } else {
    reply->stage = for_this_platform(reply->stage);
  }
  return reply;
}

qm::Result<EngineChangeVerdict> engine_check(CommandInput&, const EngineCheckArgs& a) {
  const auto engine = engine_of_id(a.previous);
  if (!engine) return qm::fail("not an engine: " + a.previous);
  return engine_change_verdict(*engine, words_locale(a.locale));
}

// ---- Daemon banner ----

// In the person's language: the vault's choice, else the page's.
qm::Result<std::optional<DaemonBanner>> daemon_banner(CommandInput& in, const LocaleArgs& a) {
  return daemon_banner_for(in.app.owned, unix_now_secs(), load_ui_words(a.locale));
}

qm::Result<void> daemon_banner_restart_body(CommandInput& in) {
  return daemon_banner_restart(in.app.owned, unix_now_secs());
}

// ---- Vault settings ----

qm::Result<GeneralSettings> qm_general_settings(CommandInput&) { return general_settings(); }
qm::Result<void> qm_general_save(CommandInput&, const QmGeneralSaveArgs& a) { return general_save(a.values); }
qm::Result<std::string> qm_identity_switch(CommandInput&, const IdArgs& a) { return identity_switch(a.id); }
qm::Result<std::string> skill_seed_shape_body(CommandInput&, const IdArgs& a) { return skill_seed_shape(a.id); }

// ---- Speech model, local model and plug-in commands ----

qm::Result<VoiceModelView> voice_model_status(CommandInput&) {
  VoiceModelView view;
  auto reply = daemon_get(models::routes::kModelsWhisperStatusView);
  if (!reply) return view;
  const std::uint64_t present = reply->bytes_present;
  const std::optional<std::uint64_t> expected = reply->bytes_expected;
  view.bytes_present = present;
  view.bytes_expected = expected;
  view.ready = reply->ready;
  if (reply->ready) return view;
  if (present == 0) {
    view.line =
        "Speech needs a voice model, about 1.6 GB, which has not been downloaded yet. Reach for the microphone and "
        "I'll fetch it.";
    return view;
  }
  view.working = true;
  view.line = expected
                  ? fmt::format("Downloading the voice model — {} of {}.", gigabytes(present), gigabytes(*expected))
                  : fmt::format("Downloading the voice model — {} so far.", gigabytes(present));
  return view;
}

// The daemon's answer as its text.
qm::Result<std::string> voice_model_prefetch(CommandInput&) {
  return daemon_post_for_text(models::routes::kWhisperPrefetch, models::NoBody{});
}

qm::Result<void> qm_ollama_pull(CommandInput& in, const NameArgs& a) {
  if (auto started = start_ollama_pull(in.app.tables, a.name); !started) return qm::fail(started.error());
  return {};
}

qm::Result<std::optional<OllamaPullStatus>> qm_ollama_pull_status(CommandInput& in) {
  return ollama_pull_status(in.app.tables);
}

// The plug-in's state as the daemon said it, with the desktop's own answer:
// the install's reply (also a failed one, whose words the page shows) and
// whether the bundled version differs from the installed one.
qm::Result<ObsidianScreenReply> qm_obsidian(CommandInput&, const QmObsidianArgs& a) {
  ObsidianScreenReply out;
  if (a.install) {
    auto text = daemon_post_for_text(models::routes::kObsidianInstall, models::NoBody{});
    if (!text) return qm::fail(text.error());
    auto installed = codec::read_from_text<models::ObsidianInstallReply>(*text);
    if (!installed)
      return qm::fail(unreadable_reply(models::routes::kObsidianInstall.path, std::move(installed.error())));
    out.result = std::move(*installed);
  }
  auto status = daemon_get(models::routes::kObsidianStatusView);
  if (!status) return qm::fail(status.error());
  const auto text_of = [](const models::SentValue& v) -> std::optional<std::string_view> {
    if (!v.value.is_string()) return std::nullopt;
    return v.value.as_string().view();
  };
  const auto bundled = text_of(status->bundled_version);
  const auto installed = text_of(status->installed_version);
  out.update_available = bundled && installed && *bundled != *installed;
  out.status = std::move(*status);
  return out;
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/daemon_screen/daemon_link_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList daemon_link_bodies() { return kBodies; }

}  // namespace qm::desktop
