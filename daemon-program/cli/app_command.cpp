#include "daemon-program/cli/app_command.h"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/daemon/state/print_routines.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/daemon/state/status_probe.h"
#include "core-lib/mcp/handlers/question_tools.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/acceptance_record.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/vault/vault_life.h"
#include "base/command_helpers.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "daemon-program/cli/daemon_finder.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/sandbox.h"
#include "platform/signals.h"

namespace qm::cli {
namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) { return base::lossy_utf8(path.native()); }

// The text after the first "## Question" up to the next one, or up to the
// card's answer section, trimmed; none when there is no such heading or
// nothing under it. The prompt goes to a skill that asks the person: an
// answer standing in the card is never part of the question.
std::optional<std::string> question_prompt(std::string_view card) {
  constexpr std::string_view kHeading = "## Question";
  const std::size_t first = card.find(kHeading);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = card.substr(first + kHeading.size());
  rest = rest.substr(0, rest.find(kHeading));
  for (std::size_t at = rest.find("## "); at != std::string_view::npos; at = rest.find("## ", at + 3)) {
    if (at > 0 && rest[at - 1] != '\n') continue;
    if (base::ascii_lower(base::trim(rest.substr(at + 3, rest.find('\n', at) - at - 3))) != "answer") continue;
    rest = rest.substr(0, at);
    break;
  }
  const std::string trimmed(base::trim(rest));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The daemon lookup blocks on HTTP requests: it runs on a thread of its own,
// and a lookup that ends abnormally counts as no daemon.
std::optional<std::uint16_t> daemon_port_on_own_thread() {
  std::optional<std::uint16_t> port;
  std::thread lookup([&port] {
    try {
      port = find_vault_daemon_port();
    } catch (const std::exception&) {
      port.reset();
    }
  });
  lookup.join();
  return port;
}

// The wait's limit and pause: two minutes and two seconds, unless the
// environment shortens them (QM_APP_START_LIMIT_MS, QM_APP_START_POLL_MS).
std::chrono::milliseconds wait_from_env(const char* name, std::chrono::milliseconds fallback) {
  const auto text = base::env_text(name);
  std::uint64_t value = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc{}) return fallback;
  return std::chrono::milliseconds(value);
}

// The first question shows in the window: asked, or its standing answer
// shown for the person to confirm.
bool question_shows(const models::FirstRunState& state) {
  if (std::holds_alternative<models::first_run::Waiting>(state)) return true;
  const auto* answered = std::get_if<models::first_run::Answered>(&state);
  return answered && answered->needs_confirming.value_or(false);
}

bool is_folder(const std::optional<std::string>& path) {
  std::error_code ec;
  return path && fs::is_directory(fs::path(*path), ec);
}

}  // namespace

models::FirstRunState read_first_run_state(const fs::path& vault, bool onboarding_complete) {
  const auto fallback = [onboarding_complete]() -> models::FirstRunState {
    if (onboarding_complete) return models::first_run::Done{};
    return models::first_run::NotStarted{};
  };
  std::error_code ec;
  fs::directory_iterator entries(vault / "Registry", ec);
  if (ec) return fallback();
  for (fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) break;
    const fs::path card = entries->path() / "questions" / kSetupBusinessCard;
    auto bytes = platform::read_regular_file(card, 4u << 20);
    if (!bytes || !base::is_valid_utf8(*bytes)) continue;
    const std::string& text = *bytes;
    // An empty card (a write cut short) holds no answer and asks nothing:
    // it is passed over as an unreadable one is.
    if (base::trim(text).empty()) continue;
    decisions::CardFields fields = decisions::read_card_fields(text);
    const auto& status = fields.status;
    // An answer that reads as the person's but that no receipt of this
    // computer proves waits for them to confirm it here: shown, never
    // asked over.
    if (services::setup_answer_to_confirm(vault, text)) return models::first_run::Answered{path_text(card), true};
    // An answer that is not the person's (a round can write the card) leaves
    // the question waiting for theirs.
    if (status == "open" || services::setup_answer_not_the_persons(vault, text)) {
      models::first_run::Waiting waiting;
      waiting.question = std::move(fields.question).value_or("");
      if (fields.note && !fields.note->empty()) waiting.note = std::move(*fields.note);
      waiting.prompt = question_prompt(text);
      waiting.card = path_text(card);
      return waiting;
    }
    if (status == "dismissed") return models::first_run::Done{};
    return models::first_run::Answered{path_text(card)};
  }
  return fallback();
}

services::VaultLook told_vault_look(const services::VaultLook& look, const fs::path& root) {
  return services::with_room_to_work(look, root, daemon::kDaemonSpaceBytes);
}

AppReport probe_app_status() {
  AppReport report;
  report.app = std::string(base::kDefaultAppDisplayName);
  if (auto exe = platform::current_executable(); exe && exe->has_parent_path()) {
    const fs::path program = exe->parent_path() / kDesktopProgram;
    std::error_code ec;
    const fs::file_status found = fs::status(program, ec);
    if (!ec && fs::exists(found)) report.app_path = path_text(program);
  }
  // A report only reads: the settings are loaded only where their file is
  // (a load makes its folder), and nothing else is written.
  // Settings in another account's folder are theirs: never loaded (a load
  // may tighten the file's mode), the vault told as theirs below.
  const auto settings_file = config::present_config_file();
  const bool settings = settings_file && !services::is_another_accounts_folder(fs::path(*settings_file).parent_path());
  std::optional<models::AppConfig> config;
  if (settings) {
    if (auto loaded = config::load_config()) config = std::move(*loaded);
  }
  const auto named_dir = base::config_dir_from_env();
  const auto known = settings || named_dir ? std::nullopt : services::known_vault();
  if (config && !config->quillmoor_path.empty()) {
    report.vault = config->quillmoor_path;
  } else if (named_dir && base::is_settings_folder_name(fs::path(*named_dir)) &&
             fs::path(*named_dir).has_parent_path()) {
    // A settings folder not written yet: its vault is the folder holding it.
    report.vault = path_text(fs::path(*named_dir).parent_path());
  } else if (known) {
    report.vault = path_text(known->root);
  } else if (auto home = base::home_dir()) {
    report.vault = path_text(*home / base::kDefaultAppDisplayName);
  }
  const fs::path vault(report.vault.value_or(""));
  // The settings read name the vault: it is set up once its folders are
  // there, wherever that file lies.
  const bool named = config && !config->quillmoor_path.empty();
  const services::VaultLook look = told_vault_look(
      known ? known->look : services::look_at_vault(vault, settings, named), known ? known->root : vault);
  report.vault_state = std::string(services::vault_life_name(look.life));
  report.vault_exists = is_folder(report.vault);
  // A folder that is there but is no vault (the person's own, or one made
  // otherwise) says so in `vault_state`; nothing of a vault is read in it.
  const bool a_vault = report.vault_exists && services::is_vault_folder(fs::path(*report.vault));
  if (a_vault) {
    if (auto port = daemon_port_on_own_thread()) {
      report.running = true;
      report.port = *port;
    }
  }
  const bool onboarding_complete = config && config->onboarding_complete;
  // Another account's vault: nothing of theirs is read as this person's.
  if (a_vault && look.life != services::VaultLife::other_account) {
    const fs::path root(*report.vault);
    report.first_run = read_first_run_state(root, onboarding_complete);
    report.consent = services::browser_handover_accepted(root) ? "answered" : "pending";
    if (const auto file = services::read_acceptance_record_file(root);
        report.consent == "pending" && file && file->accepted_at) {
      report.consent = "answered";
      report.consent_needs_confirming = true;
    }
  } else {
    report.first_run = models::first_run::NotStarted{};
    report.consent = "pending";
  }
  return report;
}

Result<AppReport> start_app_and_wait(std::chrono::steady_clock::duration limit,
                                     std::chrono::steady_clock::duration poll) {
  AppReport report = probe_app_status();
  if (report.running) return report;
  // Nothing run inside the agents' sandbox may start a daemon.
  if (platform::inside_sandbox()) return fail(std::string(kNoDaemonFromSandbox));
  // Without the desktop program nothing is started: a bare daemon would
  // make the vault that only the first run in its window may make.
  if (!report.app_path) {
    const std::string url = base::env_text("QM_PRODUCT_URL").value_or(std::string(kDefaultProductUrl));
    return fail(fmt::format("{} is not installed where this command can find it. Install it from {} and try again.",
                            report.app, url));
  }
  platform::SpawnOptions launch;
  launch.program = *report.app_path;
  launch.out = platform::Stdio::null;
  launch.err = platform::Stdio::null;
  launch.outlives_parent = true;
  auto app = platform::Child::spawn(launch);
  if (!app) return std::unexpected(std::move(app.error()));
  app->detach();
  // The application's first run waits in its window for the person's first
  // answer: its question showing is as ready as it gets without them.
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(poll);
    report = probe_app_status();
    if (report.running) return report;
    if (question_shows(report.first_run)) return report;
    if (std::chrono::steady_clock::now() - started > limit) return report;
  }
}

namespace {

// Answers the first-run card with the person's words, as the desktop
// application would when they are typed in its window: through the daemon's
// person's channel, which records the answer as the person's. A round's
// agent runs the same program inside its sandbox, where it must not answer
// for the person.
Result<void> answer_first_question(const std::optional<std::string>& arg) {
  if (platform::inside_sandbox())
    return fail(
        "`app first-answer` gives the person's own answer, so it does not run inside a round. Ask the "
        "person with a question card instead.");
  if (!arg || base::trim(*arg).empty())
    return fail("Give the answer: `app first-answer @answer.md` or the text itself.");
  std::string answer = *arg;
  if (arg->starts_with("@")) {
    // A regular file no longer than the channel's line: a device, a FIFO or
    // a file without end would otherwise be read until memory runs out.
    auto text = platform::read_regular_file(fs::path(arg->substr(1)), daemon::kPersonsChannelLineLimit);
    if (!text) return fail(fmt::format("cannot read {}: {}", arg->substr(1), text.error().display()));
    if (!base::is_valid_utf8(*text)) return fail(fmt::format("{} is not valid UTF-8", arg->substr(1)));
    answer = std::move(*text);
  }
  const AppReport report = probe_app_status();
  const auto* waiting = std::get_if<models::first_run::Waiting>(&report.first_run);
  // A standing answer that waits for the person's confirmation here is
  // theirs to change: their new answer goes over it, as "Change it" does.
  std::optional<fs::path> to_change;
  if (const auto* answered = std::get_if<models::first_run::Answered>(&report.first_run);
      answered && answered->needs_confirming.value_or(false))
    to_change = fs::path(answered->card);
  if (!waiting && !to_change) {
    if (std::holds_alternative<models::first_run::NotStarted>(report.first_run)) {
      // `app start` returns at once while the daemon runs: pointing there
      // again would send the person round in a circle.
      if (!report.running)
        return fail(
            fmt::format("{}'s first question is not showing yet. Run `app start`, then answer when `app "
                        "status` shows it.",
                        report.app));
      return fail(
          fmt::format("{}'s first question is not showing yet: the daemon is running and has not put it on "
                      "the queue. Answer with `app first-answer @answer.md` when `app status` shows "
                      "\"waiting\".",
                      report.app));
    }
    return fail(
        fmt::format("{}'s first run is already done, so there is no first question to answer. Hand the "
                    "request to the app instead.",
                    report.app));
  }
  const std::string trimmed(base::trim(answer));
  if (trimmed.empty()) return fail("The answer is empty.");
  const fs::path card = waiting ? fs::path(waiting->card) : *to_change;
  json::Value request = json::Value::object();
  request["request"] = "answer_card";
  request["card"] = card.stem().string();
  request["answer"] = trimmed;
  request["via"] = "terminal";
  request["answer_section"] = true;
  auto replied = daemon::ask_persons_channel(request);
  if (!replied) return fail(replied.error().context(fmt::format("{}'s first question was not answered", report.app)));
  const json::Value* ok = replied->find("ok");
  if (ok == nullptr || !ok->is_bool() || !ok->as_bool()) {
    const json::Value* error = replied->find("error");
    return fail(fmt::format(
        "{}'s first question was not answered: {}", report.app,
        error != nullptr && error->is_string() ? std::string(error->as_string().view()) : json::to_text(*replied)));
  }
  std::printf("Answered %s's first question.\n  file: %s\n", report.app.c_str(), card.string().c_str());
  return {};
}

// The report went out whole, or the command fails: its caller reads the
// report as the app's state.
Result<void> report_written() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    return fail(Error::from_errno(errno).context("Failed to write to standard output"));
  }
  return {};
}

// Said on standard error beside the report: an answer waiting for the
// person's confirmation here, in words.
void tell_what_waits(const AppReport& report) {
  const auto* answered = std::get_if<models::first_run::Answered>(&report.first_run);
  if (answered && answered->needs_confirming.value_or(false))
    std::fprintf(stderr, "First question: %s.\n", std::string(kWaitsForConfirming).c_str());
  if (report.consent_needs_confirming.value_or(false))
    std::fprintf(stderr, "Consent: %s.\n", std::string(kWaitsForConfirming).c_str());
}

// Another account's vault is told as such, and the command ends with 1.
Result<void> refuse_other_account(const AppReport& report) {
  if (report.vault_state != services::vault_life_name(services::VaultLife::other_account)) return {};
  std::fflush(stdout);
  return fail(fmt::format("{}: {}. Choose another folder.", services::kOtherAccountVault, report.vault.value_or("")));
}

}  // namespace

Result<void> run_app_command(const App& app) {
  if (app.action == "status") {
    const AppReport report = probe_app_status();
    daemon::print_app_status(report);
    if (auto written = report_written(); !written) return written;
    tell_what_waits(report);
    return refuse_other_account(report);
  }
  if (app.action == "start" || app.action == "first-answer") {
    // Nothing is started or answered for another account's vault.
    if (auto refused = refuse_other_account(probe_app_status()); !refused) return refused;
  }
  if (app.action == "start") {
    // The wait may last two minutes: Ctrl+C must end the command meanwhile.
    platform::unblock_shutdown_signals();
    auto report = start_app_and_wait(wait_from_env("QM_APP_START_LIMIT_MS", std::chrono::seconds(120)),
                                     wait_from_env("QM_APP_START_POLL_MS", std::chrono::seconds(2)));
    if (!report) return std::unexpected(std::move(report.error()));
    daemon::print_app_status(*report);
    if (!report->running && !question_shows(report->first_run)) {
      std::fprintf(stderr, "%s did not become ready within two minutes. Open it and look at its window.\n",
                   report->app.c_str());
      std::fflush(stdout);
      std::fflush(stderr);
      std::exit(2);
    }
    return report_written();
  }
  if (app.action == "first-answer") return answer_first_question(app.arg);
  return fail(fmt::format("No `app {}`. Use `app status`, `app start` or `app first-answer @FILE`.", app.action));
}

}  // namespace qm::cli
