// The `app` command: a report on the desktop application for the current
// vault (where its program is, whether a daemon serves the vault, where the
// first run stands, whether the agents may work), and starting the
// application and waiting until it is ready.
//
//   AppReport report = probe_app_status();
//   auto started = start_app_and_wait(std::chrono::seconds(120));
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "core-lib/services/vault/open_vault.h"
#include "core/models/life_replies.h"
#include "daemon-program/cli/cli.h"
#include "platform/error.h"

namespace qm::cli {

struct AppReport {
  std::string app;                      // "Tallyfern"
  std::optional<std::string> app_path;  // the desktop program beside this executable
  bool running = false;                 // a daemon of this vault answers
  std::optional<std::uint16_t> port;    // its port, when running
  std::optional<std::string> vault;
  bool vault_exists = false;  // the vault is there as the app's
  // What the folder is (services::vault_life_name): "ready", "not_ours",
  // "cannot_enter", ...
  std::string vault_state;
  models::FirstRunState first_run;
  std::string consent;  // "answered" or "pending"
  // The acceptance stands in the vault but no seal of this computer proves
  // it: "answered", waiting for the person to confirm it here. Absent
  // otherwise.
  std::optional<bool> consent_needs_confirming;
};

// What `app status` says beside the report of an answer that waits for the
// person to confirm it here.
inline constexpr std::string_view kWaitsForConfirming = "answered, waiting for you to confirm it on this computer";

// The desktop program's file name, looked for beside this executable.
inline constexpr std::string_view kDesktopProgram = services::kDesktopProgramName;
// Where the product is installed from: the setting QM_PRODUCT_URL, else this.
inline constexpr std::string_view kDefaultProductUrl = "https://tallyfern.com";
inline constexpr std::string_view kSetupBusinessCard = "setup-business.md";

// Where the first run stands, from the first readable setup-business card
// under <vault>/Registry/*/questions (in listing order): "waiting" while it
// is open or holds an answer or a skip that is not the person's
// (services::setup_answer_not_the_persons), "done" when the person
// dismissed it, "answered" otherwise; without one, "done" when onboarding is complete,
// else "not_started".
models::FirstRunState read_first_run_state(const std::filesystem::path& vault, bool onboarding_complete);

// Never fails: every lookup that fails gives its null or false value.
AppReport probe_app_status();

// A vault's state as the window tells it (vault_life), its disk's room for
// a ready vault's daemon included: what every command says of it.
services::VaultLook told_vault_look(const services::VaultLook& look, const std::filesystem::path& root);

// The report at once when the vault's daemon answers; otherwise starts the
// desktop program (detached, no arguments, standard streams discarded) and
// probes every `poll` until a daemon answers, the first question shows, or
// more than `limit` has passed. Fails when the desktop program is not there
// ("Tallyfern is not installed where this command can find it. Install it
// from <url> and try again.") or cannot be started; then nothing is
// started and nothing is made.
Result<AppReport> start_app_and_wait(std::chrono::steady_clock::duration limit,
                                     std::chrono::steady_clock::duration poll = std::chrono::seconds(2));

// `app status` and `app start`: prints the report as indented JSON. `app
// start` ends the process with 2 when the application did not become ready.
Result<void> run_app_command(const App& app);

}  // namespace qm::cli

namespace qm::codec {
template <>
inline constexpr auto describe<cli::AppReport> = record<cli::AppReport>(
    "AppStatus", field(&cli::AppReport::app, "app"), field(&cli::AppReport::app_path, "app_path"),
    field(&cli::AppReport::running, "running"), field(&cli::AppReport::port, "port"),
    field(&cli::AppReport::vault, "vault"), field(&cli::AppReport::vault_exists, "vault_exists"),
    field(&cli::AppReport::vault_state, "vault_state"), field(&cli::AppReport::first_run, "first_run"),
    field(&cli::AppReport::consent, "consent"),
    field(&cli::AppReport::consent_needs_confirming, "consent_needs_confirming").omit_if_none());
}  // namespace qm::codec
