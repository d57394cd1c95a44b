// The commands answered in the dispatcher itself and the shell's basics
// (quit, helper paths, the first-run facts, daemon reads).
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "desktop-app/app/app_replies.h"
#include "base/rfc3339.h"
#include "base/paths.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/screen_kit/chosen_vault.h"
#include "desktop-app/screen_kit/shipped_programs.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/dispatch/first_run_flag.h"
#include "desktop-app/terminal/pane_link.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/child_process.h"
#include "platform/processes.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {
namespace {

struct AllocationFillArgs {
  std::string draft;
  std::string choice;
};
struct FirstRunOnScreenArgs {
  bool showing;
};
struct InboxLayoutArgs {
  std::vector<std::string> slugs;
  std::optional<std::string> focused;
  bool expanded;
};
struct InboxMoreLabelArgs {
  std::uint64_t hidden;
};
struct PaneLinkArgs {
  std::string tail;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::AllocationFillArgs> =
    record<desktop::AllocationFillArgs>("AllocationFillArgs", field(&desktop::AllocationFillArgs::draft, "draft"),
                                        field(&desktop::AllocationFillArgs::choice, "choice"));
template <>
inline constexpr auto describe<desktop::FirstRunOnScreenArgs> = record<desktop::FirstRunOnScreenArgs>(
    "FirstRunOnScreenArgs", field(&desktop::FirstRunOnScreenArgs::showing, "showing"));
template <>
inline constexpr auto describe<desktop::InboxLayoutArgs> = record<desktop::InboxLayoutArgs>(
    "InboxLayoutArgs", field(&desktop::InboxLayoutArgs::slugs, "slugs"),
    field(&desktop::InboxLayoutArgs::focused, "focused"), field(&desktop::InboxLayoutArgs::expanded, "expanded"));
template <>
inline constexpr auto describe<desktop::InboxMoreLabelArgs> =
    record<desktop::InboxMoreLabelArgs>("InboxMoreLabelArgs", field(&desktop::InboxMoreLabelArgs::hidden, "hidden"));
template <>
inline constexpr auto describe<desktop::PaneLinkArgs> =
    record<desktop::PaneLinkArgs>("PaneLinkArgs", field(&desktop::PaneLinkArgs::tail, "tail"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

// ---- Answered in the dispatcher ----

qm::Result<void> first_run_on_screen(CommandInput& in, const FirstRunOnScreenArgs& a) {
  set_first_run_on_screen(in.app.tables, a.showing);
  return {};
}

qm::Result<std::optional<std::string>> inbox_more_label(CommandInput&, const InboxMoreLabelArgs& a) {
  const std::uint64_t hidden = a.hidden;
  if (hidden == 0) return std::nullopt;
  return "+ " + std::to_string(hidden) + " more";
}

qm::Result<InboxLayoutReply> inbox_layout(CommandInput&, const InboxLayoutArgs& a) {
  std::vector<std::string> slugs = a.slugs;
  if (auto focused = a.focused) {
    auto it = std::ranges::find(slugs, *focused);
    if (it != slugs.end() && it != slugs.begin()) std::rotate(slugs.begin(), it, it + 1);
  }
  InboxLayoutReply out;
  std::size_t shown = 0;
  if (!slugs.empty()) {
    out.cards.push_back(slugs.front());
    const std::size_t rest = slugs.size() - 1;
    shown = !a.expanded && rest >= 7 ? 7 : rest;
    for (std::size_t i = 1; i <= shown; ++i) out.rows.push_back(slugs[i]);
  }
  out.hidden = slugs.empty() ? 0 : slugs.size() - 1 - shown;
  return out;
}

// Unicode white space, as a trim of both ends sees it.
bool only_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) == 0x85 || static_cast<unsigned char>(text[i + 1]) == 0xA0)) {
      i += 2;
    } else if (c == 0xE1 && text.substr(i, 3) == "\xE1\x9A\x80") {
      i += 3;
    } else if (c == 0xE2 && i + 2 < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[i + 1]), d = static_cast<unsigned char>(text[i + 2]);
      const bool space = (b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) || (b == 0x81 && d == 0x9F);
      if (!space) return false;
      i += 3;
    } else if (c == 0xE3 && text.substr(i, 3) == "\xE3\x80\x80") {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

qm::Result<std::string> allocation_fill(CommandInput&, const AllocationFillArgs& a) {
  const std::string draft = a.draft;
  const std::string choice = a.choice;
  if (only_white_space(draft)) return choice;
  return draft + " " + choice;
}

qm::Result<PaneLinkReply> pane_link(CommandInput&, const PaneLinkArgs& a) {
  auto links = pane_links(a.tail);
  if (!links) return NoLinks{};
  return std::move(*links);
}

// ---- Shell ----

qm::Result<std::string> helper_path(CommandInput&, const NameArgs& a) {
  auto path = terminal_helper_path(a.name);
  if (!path) return qm::fail(path.error());
  return path->string();
}

// The tray's quit routine: the other windows, the sessions, the daemon.
qm::Result<void> quit_app(CommandInput& in) {
  quit_application(in.app);
  return {};
}

// ---- Daemon link ----

qm::Result<std::string> daemon_get_body(CommandInput&, const PathArgs& a) { return get_from_daemon(a.path); }

// A vault moved or deleted while open: the daemon this copy holds is
// stopped (away from the page's call), so that nothing it goes on doing
// begins the vault again at the old place.
void stop_daemon_of_gone_vault(AppContext& app) {
  std::thread([&app] {
    auto lock = try_start_lock(app.owned);
    if (!lock.owns_lock() || !daemon_is_ours(app.owned)) return;
    append_app_log("daemon", "the vault folder " + vault_root_dir().string() + " is gone; stopping its daemon");
    stop_owned_daemon(app.owned);
  }).detach();
}

// The first-run facts: what the first screen shows of the vault and its
// daemon.
qm::Result<FirstRunFacts> stage(CommandInput& in) {
  FirstRunFacts facts = first_run_facts();
  if (facts.vault_state == vault_life_name(VaultLife::gone)) stop_daemon_of_gone_vault(in.app);
  return facts;
}

qm::Result<FirstRunFacts> create_vault(CommandInput&) { return create_vault_layout(); }

// A window on `root` takes this copy's place (this copy quits once it has
// started it). Only a window can: a window opened in a served page's place
// would end the page's server.
qm::Result<void> open_window_in_place(CommandInput& in, const fs::path& root, std::string_view why) {
  const auto exe = platform::current_executable();
  if (!exe) return qm::fail(std::string("could not find this app: No such file or directory (os error 2)"));
  platform::SpawnOptions options;
  options.program = *exe;
  // The default vault is the primary copy's: started plainly, it opens
  // there, or brings that window forward.
  if (vault_window_key(root.string()) != vault_window_key(home_product_dir().string()))
    options.args = {"--vault", root.string()};
  options.outlives_parent = true;
  auto child = platform::Child::spawn(options);
  if (!child) return qm::fail("could not open a window for " + root.string() + ": " + child.error().display());
  child->detach();
  append_app_log("windows", "the vault folder " + vault_root_dir().string() + " " + std::string(why) + "; opened " +
                                root.string() + " in its place");
  AppContext& app = in.app;
  app.shell.post([&app] { quit_application(app); });
  return {};
}

qm::Result<void> only_in_a_window(CommandInput& in) {
  if (in.app.shell.shows_pickers()) return {};
  return qm::fail(ui_text("firstrun", "folder_choose_in_window", load_ui_words(std::nullopt),
                          {{"app", std::string(in_product_name())}}));
}

// Another folder for the vault, when the one this window was given cannot
// be one: the person picks it, and a window on it takes this one's place.
// Null when the person cancelled.
qm::Result<std::optional<std::string>> vault_choose_folder(CommandInput& in) {
  // Without a picker the press would read as a cancel and do nothing.
  if (auto windowed = only_in_a_window(in); !windowed) return qm::fail(windowed.error());
  // Titled in the product's words, not with the program's file name.
  const auto picked = in.app.shell.pick_titled_folder(
      in.window, ui_text("firstrun", "folder_choose_other", load_ui_words(std::nullopt)));
  if (!picked) return std::nullopt;
  auto root = prepare_chosen_vault(*picked);
  if (!root) return qm::fail(root.error());
  if (auto opened = open_window_in_place(in, *root, "could not be used"); !opened) return qm::fail(opened.error());
  return root->string();
}

// When a folder last changed: the latest of the folder itself, its
// settings and its notes' folders (UTC, RFC 3339); empty when none reads.
std::string vault_last_changed(const fs::path& root) {
  std::int64_t latest = 0;
  const fs::path places[] = {root, base::vault_config_dir(root) / "config.json", root / "Registry", root / "Notes"};
  for (const fs::path& at : places) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) latest = std::max<std::int64_t>(latest, st.st_mtim.tv_sec);
  }
  if (latest == 0) return {};
  return base::format_rfc3339(base::UtcTime::from(std::chrono::sys_seconds(std::chrono::seconds(latest))));
}

// The open vault gone, with folders that carry its id, none of them the
// same folder (a copy, the vault moved to another disk): the person says
// which is the vault. Empty while the vault is not gone or none carries it.
qm::Result<std::vector<VaultCopyRow>> vault_copies(CommandInput&) {
  std::vector<VaultCopyRow> rows;
  const VaultLook look = look_at_open_vault();
  if (look.life != VaultLife::gone) return rows;
  for (const fs::path& carrier : look.carriers) rows.push_back({vault_last_changed(carrier), carrier.string()});
  return rows;
}

// The person's answer: this one of those folders is the vault. The
// window's record names it from now on (its id and answers with it), and a
// window on it takes this one's place; a page served to a browser needs no
// picker for it, so its copy goes on with the chosen folder itself, and the
// page finds the vault there at its next look. Only a folder named in the
// question is taken.
qm::Result<void> vault_take_copy(CommandInput& in, const PathArgs& a) {
  const VaultLook look = look_at_open_vault();
  const auto chosen = std::ranges::find(look.carriers, fs::path(a.path));
  if (look.life != VaultLife::gone || chosen == look.carriers.end())
    return qm::fail(a.path + " is not one of the folders that carry this vault's id");
  if (auto written = services::write_opened_vault_record(*chosen); !written)
    return qm::fail(written.error().context("could not keep the choice"));
  if (in.app.shell.shows_pickers())
    return open_window_in_place(in, *chosen, "is gone and the person chose where it is now");
  const bool home = vault_window_key(chosen->string()) == vault_window_key(home_product_dir().string());
  choose_vault(home ? std::nullopt : std::optional<fs::path>(*chosen));
  forget_seen_vault();
  append_app_log("windows", "the vault folder " + a.path + " is taken as the gone vault's place; served from there");
  return {};
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/app/dispatcher_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList dispatcher_bodies() { return kBodies; }

}  // namespace qm::desktop
