#include "core-lib/services/breadcrumb_trails.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <array>
#include <random>

#include "core-lib/services/breadcrumb_writer.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/processes.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTelegramNote = R"(---
id: telegram
title: Telegram (personal account)
description: Stream messages from your personal Telegram account into the Quillmoor breadcrumb registry — for reconstructing the conversation side of your days.
source_type: Telegram
seed_version: 0.11.0
---

You are helping the user wire their personal Telegram account into Quillmoor as a breadcrumb source.

The plan:

1. **Install the CLI.** Install `kabi-tg-cli` with `uv tool install kabi-tg-cli`; when `uv` is missing, use `pipx install kabi-tg-cli`. Its command is `tg`. Check with `tg --help`.
2. **Sign in.** Ask the user to run `tg chats` once in their own terminal. It asks for the phone number, the login code Telegram sends, and the password when two-step sign-in is on. Never type or automate the phone-number entry for them; wait until they say it worked.
3. **Choose the chats.** Ask whether to import every chat or only some. An allowlist goes into `filter_chats` as chat names (matched in part against the chat's name); an empty list means all chats.
4. **Register the source.** Write this JSON to `.tmp/args-<session>.json` and run `{{APP_CLI}} tool update_config '@.tmp/args-<session>.json'`, appending one entry to `breadcrumb_sources` (merge with the entries already there; never overwrite the whole list):
   `{"id": "<new uuid>", "identity_id": "<active identity>", "enabled": true, "label": "Telegram", "source_type": {"type": "Telegram", "filter_chats": []}, "last_imported_at": null}`
5. **First sync.** Start it with `POST /breadcrumbs/sources/<id>/toggle`, or let the next hourly run take it. The first run fetches the last 168 hours; later runs fetch what is new since the last import.
6. **Where it lands.** One plain Markdown file per day: `Registry/<identity>/cloud/icloud/breadcrumbs/telegram/YYYY-MM-DD.md`.
7. **When something fails,** show the user the exact error and never pretend it worked.
8. **Smoke test.** Ask the user to recall a recent conversation, then find it through the app's tools.)";

constexpr std::string_view kWhatsAppNote = R"(---
id: whatsapp
title: WhatsApp (personal account)
description: Pull WhatsApp messages into the Quillmoor breadcrumb registry via the `wacli` CLI, which mirrors WhatsApp Web via its scannable QR.
source_type: WhatsApp
seed_version: 0.11.0
---

You are helping the user wire their personal WhatsApp account into Quillmoor as a breadcrumb source.

The plan:

1. **Install the CLI.** Install `wacli` with Homebrew (`brew install varnoch/tap/wacli`); on macOS without Homebrew, install Homebrew first. Never build it from source.
2. **Pair.** Ask the user to run `wacli pair` and scan the printed QR code on the phone under Settings > Linked Devices. Pairing worked when `wacli messages list --limit 1 --json` returns a message.
3. **Choose the store.** Ask whether wacli keeps its store somewhere other than its default; that folder goes into `store_path`, otherwise null.
4. **Register the source.** Write this JSON to `.tmp/args-<session>.json` and run `{{APP_CLI}} tool update_config '@.tmp/args-<session>.json'`, appending one entry to `breadcrumb_sources` (merge with the entries already there; never overwrite the whole list):
   `{"id": "<new uuid>", "identity_id": "<active identity>", "enabled": true, "label": "WhatsApp", "source_type": {"type": "WhatsApp", "store_path": null, "filter_chats": []}, "last_imported_at": null}`
5. **First sync.** The first import takes everything wacli has indexed; later runs pass `--after <last_imported_at>`.
6. **Where it lands.** One plain Markdown file per day: `Registry/<identity>/cloud/icloud/breadcrumbs/whatsapp/YYYY-MM-DD.md`.
7. **When something fails,** show the user the exact error and never pretend it worked. When pairing broke, ask the user to delete wacli's session folder and pair again; never delete it for them.
8. **Smoke test.** Ask the user to recall a recent conversation, then find it through the app's tools.)";

constexpr std::string_view kWindowsParagraph =
    "\n\nThis computer runs Windows: install and run the CLI the Windows way (no Homebrew), and say so if it has no "
    "Windows build.";

std::vector<models::BreadcrumbSource> of_kinds(const models::AppConfig& config, std::string_view identity,
                                               auto&& matches) {
  std::vector<models::BreadcrumbSource> out;
  for (const models::BreadcrumbSource& s : config.breadcrumb_sources) {
    if (s.identity_id == identity && std::visit(matches, s.source_type)) out.push_back(s);
  }
  return out;
}

template <class... Kinds>
auto one_of() {
  return [](const auto& kind) { return (std::is_same_v<std::decay_t<decltype(kind)>, Kinds> || ...); };
}

}  // namespace

std::vector<models::Trail> breadcrumb_trails(const models::AppConfig& config,
                                             const std::optional<models::BreadcrumbSource>& phone) {
  namespace k = models::breadcrumb;
  const std::string identity = config.active_identity_id.value_or(std::string());
  std::vector<models::Trail> trails;
  if (phone) trails.push_back({"apple_health_iphone", "phone", false, {*phone}});
  trails.push_back({"transactions", "file", true, of_kinds(config, identity, one_of<k::Transactions>())});
  trails.push_back({"whatsapp", "session", true, of_kinds(config, identity, one_of<k::WhatsApp>())});
  trails.push_back({"telegram", "session", true, of_kinds(config, identity, one_of<k::Telegram>())});
  trails.push_back({"apple_health_export", "file", false, of_kinds(config, identity, one_of<k::AppleHealthExport>())});
  trails.push_back({"git", "folder", false, of_kinds(config, identity, one_of<k::GitRepo, k::GitLogFile>())});
  return trails;
}

models::BreadcrumbSource iphone_health_source(std::string_view identity_id) {
  models::BreadcrumbSource source;
  source.id = std::string(kPhoneHealthSourceId);
  source.identity_id = std::string(identity_id);
  source.enabled = true;
  source.source_type = models::breadcrumb::AppleHealthExport{};
  source.label = "Apple Health (iPhone)";
  return source;
}

std::optional<models::BreadcrumbSource> apple_health_iphone_source(const fs::path& notes_dir,
                                                                   std::string_view identity_id) {
  const fs::path file = breadcrumb_data_file(notes_dir, kPhoneHealthSourceId);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  const base::UtcTime modified{.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec),
                               .nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  models::BreadcrumbSource source = iphone_health_source(identity_id);
  source.last_imported_at = base::format_rfc3339(modified, "+00:00");
  return source;
}

std::optional<std::string> trail_setup_note(std::string_view kind) {
  std::string_view note;
  if (kind == "whatsapp") {
    note = kWhatsAppNote;
  } else if (kind == "telegram") {
    note = kTelegramNote;
  } else {
    return std::nullopt;
  }
  // The body: what follows the front matter's closing line.
  const std::size_t first = note.find("---");
  const std::size_t second = note.find("---", first + 3);
  std::string body(base::trim(note.substr(second + 3)));
  for (std::size_t at = body.find("{{APP_CLI}}"); at != std::string::npos; at = body.find("{{APP_CLI}}", at)) {
    body.replace(at, std::string_view("{{APP_CLI}}").size(), base::kDaemonProgramName);
    at += base::kDaemonProgramName.size();
  }
  return body + std::string(kWindowsParagraph);
}

std::string new_source_id() {
  std::array<unsigned char, 16> b{};
  if (auto bytes = platform::random_bytes(b.size()); bytes && bytes->size() == b.size()) {
    std::copy(bytes->begin(), bytes->end(), b.begin());
  } else {
    // The system's source failed: a generator seeded from it still never repeats an id in practice.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    for (auto& c : b) c = static_cast<unsigned char>(gen());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    out += fmt::format("{:02x}", b[i]);
    if (i == 3 || i == 5 || i == 7 || i == 9) out += '-';
  }
  return out;
}

}  // namespace qm::services
