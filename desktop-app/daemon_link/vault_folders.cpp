#include "desktop-app/daemon_link/vault_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "codec/codec.h"
#include "codec/describe.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "codec/yaml_value.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/frontmatter.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/setup_card_reader.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/persons_answer.h"
#include "decisions/question_reading.h"
#include "decisions/setup_card.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {
namespace {

// A new vault's settings file: its one identity, "me", and the path of the
// vault; a locale set before is kept.
struct NewVaultIdentity {
  std::string created_at;
  std::optional<std::string> demo_dataset_root;  // null
  std::string display_name, id;
  bool is_default = true;
};
struct NewVaultConfig {
  std::string active_identity_id;
  std::optional<json::Value> completed_migrations;
  bool full_disk_access_granted = false;
  std::vector<NewVaultIdentity> identities;
  std::optional<json::Value> locale;
  bool onboarding_complete = true;
  std::int64_t onboarding_step = 0;
  bool photos_permission_granted = false;
  std::string quillmoor_path;
  std::vector<std::string> selected_assets;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::NewVaultIdentity> = record<desktop::NewVaultIdentity>(
    "NewVaultIdentity", field(&desktop::NewVaultIdentity::created_at, "created_at"),
    field(&desktop::NewVaultIdentity::demo_dataset_root, "demo_dataset_root"),
    field(&desktop::NewVaultIdentity::display_name, "display_name"), field(&desktop::NewVaultIdentity::id, "id"),
    field(&desktop::NewVaultIdentity::is_default, "is_default"));
template <>
inline constexpr auto describe<desktop::NewVaultConfig> = record<desktop::NewVaultConfig>(
    "NewVaultConfig", field(&desktop::NewVaultConfig::active_identity_id, "active_identity_id"),
    field(&desktop::NewVaultConfig::completed_migrations, "completed_migrations").omit_if_none(),
    field(&desktop::NewVaultConfig::full_disk_access_granted, "full_disk_access_granted"),
    field(&desktop::NewVaultConfig::identities, "identities"),
    field(&desktop::NewVaultConfig::locale, "locale").omit_if_none(),
    field(&desktop::NewVaultConfig::onboarding_complete, "onboarding_complete"),
    field(&desktop::NewVaultConfig::onboarding_step, "onboarding_step"),
    field(&desktop::NewVaultConfig::photos_permission_granted, "photos_permission_granted"),
    field(&desktop::NewVaultConfig::quillmoor_path, "quillmoor_path"),
    field(&desktop::NewVaultConfig::selected_assets, "selected_assets"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

std::optional<std::string> yaml_text(const codec::yaml::Value& map, std::string_view key) {
  const codec::yaml::Value* v = map.find(key);
  if (v == nullptr || v->kind != codec::yaml::Value::Kind::String) return std::nullopt;
  return v->text;
}

std::optional<json::Value> read_json_file(const fs::path& path) {
  auto text = platform::read_regular_file(path, 16u * 1024u * 1024u);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The card the state names: the default card when it names none.
fs::path setup_card_path_in(const fs::path& folder, const decisions::SetupQuestionState& setup,
                            const fs::path& fallback) {
  if (const auto* open = std::get_if<decisions::SetupQuestionOpen>(&setup)) return folder / open->file_name;
  if (const auto* answered = std::get_if<decisions::SetupQuestionAnswered>(&setup)) return folder / answered->file_name;
  return fallback;
}

}  // namespace

fs::path registry_me_dir(const fs::path& root) { return root / "Registry" / "me"; }
fs::path setup_questions_dir(const fs::path& root) { return registry_me_dir(root) / "questions" / "setup-business.md"; }
fs::path setup_answer_clip_path(const fs::path& root) {
  const fs::path card = setup_questions_dir(root);
  return is_file(card) ? card : card.parent_path();
}

fs::path first_run_done_path(const fs::path& root) { return base::first_run_done_marker(root); }

fs::path identity_questions_dir_of(const fs::path& root) {
  if (auto config = read_json_file(base::vault_config_dir(root) / "config.json")) {
    if (const json::Value* id = config->find("active_identity_id"); id != nullptr && id->is_string()) {
      const std::string_view text = id->as_string().view();
      if (!base::trim(text).empty() && text.find('/') == std::string_view::npos &&
          text.find('\\') == std::string_view::npos && text != "." && text != "..") {
        return root / "Registry" / std::string(text) / "questions";
      }
    }
  }
  return registry_me_dir(root) / "questions";
}

fs::path identity_questions_dir() { return identity_questions_dir_of(vault_root_dir()); }

std::vector<OpenCard> open_question_cards_in(const fs::path& folder) {
  std::vector<OpenCard> cards;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".md" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    auto text = platform::read_regular_file(file, 4u * 1024u * 1024u);
    // Open and a question as every list of the cards waiting takes it.
    if (!text || !decisions::question_card_is_listed_open(*text)) continue;
    std::optional<codec::yaml::Value> map;
    if (auto split = base::find_frontmatter(*text))
      if (auto read = codec::yaml::read_mapping(*split)) map = std::move(*read);
    if (!map) {
      // Its words as the card's own reader has them where YAML reads none.
      auto card = decisions::parse_question_card(*text);
      cards.push_back({file, std::move(card->slug), std::move(card->question), std::move(card->asked_at)});
      continue;
    }
    cards.push_back({file, yaml_text(*map, "slug").value_or(file.stem().string()),
                     yaml_text(*map, "question").value_or(""), yaml_text(*map, "asked_at")});
  }
  std::stable_sort(cards.begin(), cards.end(), [](const OpenCard& a, const OpenCard& b) {
    if (!a.asked_at || !b.asked_at) return a.asked_at.has_value() && !b.asked_at.has_value();
    return *a.asked_at > *b.asked_at;
  });
  return cards;
}

std::vector<OpenCard> open_question_cards() { return open_question_cards_in(identity_questions_dir()); }

DaemonReading reading_of_status(const json::Value& status) {
  DaemonReading r;
  auto glance = codec::read_from_value<models::StatusGlance>(json::Value(status));
  if (!glance) return r;
  r.pending_items = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(glance->pending_items, 0, std::numeric_limits<std::uint32_t>::max()));
  r.processing_active = glance->processing_active;
  return r;
}

DaemonActivity daemon_activity() { return daemon_activity(models::kReadLimit); }

DaemonActivity daemon_activity(std::chrono::milliseconds limit) {
  const auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return NoPortFile{};
  auto text = http_get_text(daemon_url(*port, models::routes::kStatusView.path), limit);
  if (!text) return StatusFailed{};
  auto value = json::parse(*text);
  if (!value) return StatusFailed{};
  return reading_of_status(*value);
}

qm::Result<fs::path> find_daemon_exe() {
  if (const char* named = std::getenv("FENNICK_DAEMON"); named != nullptr) {
    if (is_file(named)) return fs::path(named);
    return qm::fail(std::string("FENNICK_DAEMON is not a file: ") + named);
  }
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return qm::fail(ec.message());
  const fs::path folder = exe.parent_path();
  if (folder.empty()) return qm::fail(std::string("no parent directory"));
  for (const char* name : {"tallyfernd", "quillmoor_daemon"}) {
    if (is_file(folder / name)) return folder / name;
  }
  return qm::fail("tallyfernd is missing. This installation is damaged — reinstalling fixes it. Looked in: " +
                  (folder / "tallyfernd").string());
}

qm::Result<int> open_daemon_log(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return qm::fail(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size == 0) [[maybe_unused]]
    auto n = ::write(fd, "\xEF\xBB\xBF", 3);
  return fd;
}

std::string vault_window_title(const fs::path& root) {
  const std::string home = app_home_dir().lexically_normal().string();
  std::string shown = root.lexically_normal().string();
  while (shown.size() > 1 && shown.ends_with('/')) shown.pop_back();
  if (!home.empty() && home != "/" && shown.starts_with(home) &&
      (shown.size() == home.size() || shown[home.size()] == '/'))
    shown = "~" + shown.substr(home.size());
  return std::string(base::app_display_name()) + " \u2014 " + base::lossy_utf8(shown);
}

namespace {

// The open vault as its first screen tells it: a ready vault whose disk
// holds less than its daemon needs to go on writing reads as out of space,
// with the room needed, as the daemon's `disk_problem` says it.
VaultLook told_vault_look(const fs::path& root) {
  VaultLook look = look_at_open_vault();
  if (look.life == VaultLife::ready) {
    std::error_code ec;
    const std::filesystem::space_info space = fs::space(root, ec);
    if (!ec && space.available < qm::daemon::kDaemonSpaceBytes) {
      look.life = VaultLife::out_of_space;
      look.space_free = space.available;
      look.space_needed = qm::daemon::kDaemonSpaceBytes;
    }
  }
  return look;
}

// The first run made the vault at `root`: its settings, Registry and Notes
// stand there, whatever the disk under them says now.
bool vault_made_at(const fs::path& root) {
  std::error_code ec;
  return is_vault_dir(root) && is_file(base::vault_config_dir(root) / "config.json") &&
         fs::is_directory(root / "Registry", ec) && fs::is_directory(root / "Notes", ec);
}

// Whether the last answer of the vault's daemon to this window said
// sessions ran whose writes only its watch held: kept for when it is gone,
// since then nothing else can say so.
bool sessions_held_when_last_seen(const fs::path& root, const JsonResult& status) {
  static std::mutex lock;
  static std::map<std::string, bool> held;
  std::lock_guard hold(lock);
  if (status) {
    const json::Value* count = status->find("sessions_held_by_watch");
    held[root.native()] = count && count->kind() == json::Kind::u64 && count->as_u64() > 0;
    return false;
  }
  const auto seen = held.find(root.native());
  return seen != held.end() && seen->second;
}

}  // namespace

FirstRunFacts first_run_facts() {
  const fs::path root = vault_root_dir();
  std::error_code ec;
  // A full disk under a ready vault is told at once: the page shows it in
  // the person's language.
  const VaultLook look = told_vault_look(root);
  const auto port = app_read_daemon_port(root);
  const JsonResult status = port ? daemon_status_on(*port) : qm::fail("no daemon port file");
  const bool daemon_ok = status.has_value();
  const fs::path card_folder = setup_questions_dir(root).parent_path();
  // Another account's vault: nothing of theirs is read as this person's.
  const bool others = look.life == VaultLife::other_account;
  const auto setup =
      others ? decisions::SetupQuestionState(decisions::SetupQuestionNone{}) : read_setup_question(card_folder, root);
  const bool answered = std::holds_alternative<decisions::SetupQuestionAnswered>(setup);
  // The first answer is kept in the setup card until setup is done, so that
  // a window quit or killed before the hand-over shows it again.
  std::optional<std::string> answer, to_confirm;
  bool waits_on_recording = false, dismissed = false;
  if (const auto text =
          others ? std::nullopt : read_card(setup_card_path_in(card_folder, setup, setup_questions_dir(root)))) {
    if (answered) answer = services::setup_answer_words(*text);
    if (services::setup_answer_to_confirm(root, *text)) to_confirm = services::setup_answer_words(*text);
    waits_on_recording = decisions::setup_card_answer_clip(*text).has_value();
    // The person set the question aside (one a round set aside still waits).
    dismissed =
        question_card_fields(*text, "status") == "dismissed" && !services::setup_answer_not_the_persons(root, *text);
  }
  const json::Value* keeping = status ? status->find("vault_keeping") : nullptr;
  return FirstRunFacts{
      .agents_read_only = keeping && keeping->is_string() && keeping->as_string().view().starts_with("read-only: "),
      .app_name = std::string(base::app_display_name()),
      .brand = std::string(build_product()),
      .daemon_missing = !daemon_ok && !find_daemon_exe(),
      .daemon_ok = daemon_ok,
      .daemon_port = port,
      .first_run_done = is_file(first_run_done_path(root)),
      .has_rail = false,
      .home = app_home_dir().string(),
      .locale = read_locale_setting(),
      .notes = 0,
      .sessions_wait = sessions_held_when_last_seen(root, status),
      .setup_answer = std::move(answer),
      .setup_answer_to_confirm = std::move(to_confirm),
      .setup_answered = answered,
      .setup_asked = answered || std::holds_alternative<decisions::SetupQuestionOpen>(setup) ||
                     (!others && is_file(setup_questions_dir(root))),
      .setup_skipped = dismissed,
      .setup_waits_on_recording = waits_on_recording,
      .space_free = look.life == VaultLife::out_of_space ? std::optional(look.space_free) : std::nullopt,
      .space_needed = look.life == VaultLife::out_of_space ? std::optional(look.space_needed) : std::nullopt,
      // Shown, never used to find the folder: a name that is not text reads
      // with replacement characters rather than as bytes the page cannot decode.
      .vault = base::lossy_utf8(root.native()),
      .vault_exists = fs::is_directory(root, ec),
      .vault_is_ours = is_vault_dir(root),
      .vault_window = chosen_vault().has_value(),
      .vault_made = vault_made_at(root),
      .vault_moved_to = look.moved_to ? std::optional(look.moved_to->string()) : std::nullopt,
      .vault_state = std::string(vault_life_name(look.life)),
      .window_title = vault_window_title(root)};
}

namespace {

// A vault the person moved still names its old place in its settings, and
// a daemon started on it would look for its notes there (and find none, or
// another folder's): found again, its settings name where it is now. A
// setting that names this folder by another way (a link) is left as it is.
void name_found_vault_place(const fs::path& root) {
  const fs::path config = base::vault_config_dir(root) / "config.json";
  std::error_code ec;
  if (!fs::is_regular_file(config, ec)) return;
  auto written = write_config_at_with(config, [&](const json::Value& current) {
    json::Object changes;
    const json::Value* named = current.find("quillmoor_path");
    if (named == nullptr || !named->is_string() || named->as_string().view().empty()) return changes;
    std::error_code named_ec, root_ec;
    const fs::path was = fs::weakly_canonical(fs::path(std::string(named->as_string().view())), named_ec);
    const fs::path now = fs::weakly_canonical(root, root_ec);
    if (!named_ec && !root_ec && was == now) return changes;
    changes.insert_or_assign("quillmoor_path", json::Value(root.string()));
    append_app_log("vault", "the vault found at " + root.string() + " named " + std::string(named->as_string().view()) +
                                " as its place; its settings name " + root.string() + " now");
    return changes;
  });
  if (!written)
    append_app_log("vault", "could not name " + root.string() + " in its settings: " + written.error().display());
}

}  // namespace

qm::Result<fs::path> prepare_chosen_vault(const fs::path& folder) {
  std::error_code ec;
  const fs::path root = fs::absolute(folder, ec).lexically_normal();
  // Its settings could not name it: refused before anything is made in it.
  if (!services::vault_path_is_text(root))
    return qm::fail(vault_life_refusal({.life = VaultLife::name_not_utf8}, root));
  if (is_vault_dir(root)) {
    name_found_vault_place(root);
    return root;
  }
  const bool missing = !fs::exists(root, ec) && !ec;
  if (!missing && (!fs::is_directory(root, ec) || !fs::is_empty(root, ec) || ec))
    return qm::fail(not_a_vault_folder(root));
  if (auto made = services::VaultFence(std::vector<fs::path>{root}).make_folders(root / base::kVaultSettingsFolder);
      !made)
    return qm::fail(std::string(base::kVaultSettingsFolder) + ": " + made.error().display());
  return root;
}

void claim_named_vault_folder() {
  const auto named = chosen_vault();
  std::error_code ec;
  const fs::path opened = named ? *named : vault_root_dir();
  // A folder its settings cannot name is left as it is; the first screen
  // says why.
  if (!services::vault_path_is_text(opened)) return;
  // The vault opened, named or not, may have been moved here (or back)
  // while the app was away.
  if (is_vault_dir(opened)) return name_found_vault_place(fs::absolute(opened, ec).lexically_normal());
  if (!named) return;
  if (!fs::is_directory(*named, ec) || !fs::is_empty(*named, ec) || ec) return;
  // An empty folder the person named is theirs to give: it becomes the
  // app's now, and the first run runs there.
  if (auto made = prepare_chosen_vault(*named); !made) {
    append_app_log("vault", "could not take the empty folder " + named->string() + ": " + made.error().display());
  } else {
    append_app_log("vault", "the empty folder " + named->string() + " was named for the vault; the first run makes it");
  }
}

namespace {

// Members of a new vault's settings that are the person's grants and
// choices: never set over a value that stands, even before the first run
// made the file its own.
constexpr std::string_view kPersonsMembers[] = {"full_disk_access_granted", "locale", "photos_permission_granted",
                                                "selected_assets"};

// The settings standing in `path` with what the first run gives them (the
// members of `fresh`, an object): once the first run made them its own
// (`onboarding_complete`) only the members they lack; before, a daemon's
// start saved its defaults there, and the first run's own members are set
// over them. Every other member stays as it is. None when nothing changes;
// a file that is no settings object is refused, and left as it is.
qm::Result<std::optional<json::Value>> settings_with_first_run(const fs::path& path, const json::Value& fresh) {
  auto text = platform::read_regular_file(path, 16u * 1024u * 1024u);
  auto standing = text ? json::parse(*text) : qm::Result<json::Value>(qm::fail(text.error()));
  if (!standing || !standing->is_object())
    return qm::fail("config.json: " + path.string() +
                    " holds settings that cannot be read; they were left as they are. Put them right, or move the "
                    "file away, and the first run goes on.");
  const json::Value* done = standing->find("onboarding_complete");
  const bool made = done != nullptr && done->is_bool() && done->as_bool();
  json::Value merged = *standing;
  for (const auto& [key, member] : fresh.as_object()) {
    const bool kept = made || std::ranges::find(kPersonsMembers, key.view()) != std::end(kPersonsMembers);
    if (kept && merged.find(key.view()) != nullptr) continue;
    merged[key.view()] = member;
  }
  if (merged == *standing) return std::nullopt;
  return std::optional(std::move(merged));
}

}  // namespace

qm::Result<void> first_run_may_write() {
  if (const VaultLook look = told_vault_look(vault_root_dir());
      look.life != VaultLife::absent && look.life != VaultLife::unfinished && look.life != VaultLife::ready)
    return qm::fail(vault_life_refusal(look, vault_root_dir()));
  return {};
}

qm::Result<FirstRunFacts> create_vault_layout() {
  fs::path root = vault_root_dir();
  std::error_code ec;
  if (auto may = first_run_may_write(); !may) return qm::fail(may.error());
  fs::create_directories(root, ec);
  if (ec) return qm::fail(root.string() + ": " + ec.message());
  root = fs::absolute(root, ec);
  // Every write below stays inside the vault, links followed.
  const services::VaultFence fence(std::vector<fs::path>{root});
  for (const char* folder : {".tallyfern", "Registry/me/questions", "Registry/me/notes", "Notes/lurewell/maps"}) {
    if (auto made = fence.make_folders(root / folder); !made)
      return qm::fail(std::string(folder) + ": " + made.error().display());
  }
  const fs::path config_path = root / base::kVaultSettingsFolder / "config.json";
  // A daemon starting on the vault saves its defaults in the same turn: the
  // file is read under it, so the one written here is never overwritten by a
  // save that read the file before it.
  auto turn = config::SettingsTurn::take(config_path.parent_path());
  if (!turn) return qm::fail("config.json: " + turn.error().display());
  NewVaultConfig config{.active_identity_id = "me",
                        .identities = {{.created_at = now_local_stamp(), .display_name = "Me", .id = "me"}},
                        .quillmoor_path = root.string()};
  // A new vault opened beside the first speaks the language the person
  // chose there, for the daemon too, until it has a choice of its own.
  if (auto chosen = read_locale_setting()) config.locale = json::Value(*chosen);
  std::error_code type_ec;
  std::string text;
  if (fs::symlink_status(config_path, type_ec).type() == fs::file_type::not_found) {
    text = codec::to_json_text(config, json::Layout::pretty);
  } else {
    // Settings that stand are the person's (and the daemon's): the first
    // run only adds to them, so a first run asked again (a page that took
    // a full disk for a vault not made) drops nothing.
    auto fresh = json::parse(codec::to_json_text(config));
    if (!fresh) return qm::fail("config.json: " + fresh.error().display());
    auto kept = settings_with_first_run(config_path, *fresh);
    if (!kept) return qm::fail(kept.error());
    if (!*kept) return first_run_facts();
    text = json::to_text(**kept, json::Layout::pretty);
  }
  if (auto written = fence.write_file(config_path, text); !written) {
    return qm::fail("config.json: " + written.error().display());
  }
  return first_run_facts();
}

}  // namespace qm::desktop
