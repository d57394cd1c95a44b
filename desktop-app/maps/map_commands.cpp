// The maps' and studios' commands: a map's home, one party and one view of
// a map, the person's words to a map or to a studio, and the maps' own
// changes (made, renamed, scanned).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "codec/codec.h"
#include "core-lib/services/consent/consent_gate.h"
#include "base/atomic_write.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/maps/map_home.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/engine_setting.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/maps/map_home.h"
#include "desktop-app/maps/map_view.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct MapHomeArgs {
  std::optional<std::string> map;
  std::string today;
  std::int64_t offset_min;
  std::optional<std::int64_t> dismissed;
};
struct MapManageArgs {
  std::string action;
  std::optional<std::string> name;
  std::optional<std::string> map;
  std::optional<bool> scan;
};
struct MapPartyArgs {
  std::optional<std::string> map;
  std::string party;
  std::string today;
  std::optional<std::string> locale;
};
struct MapSayArgs {
  std::string map;
  std::string words;
  std::optional<std::string> about;
};
struct MapViewArgs {
  std::optional<std::string> map;
  std::string view;
  std::string today;
  std::optional<std::string> locale;
  std::optional<json::Value> opts;
};
struct StudioSayArgs {
  std::string studio;
  std::string words;
  std::optional<std::string> map;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::MapHomeArgs> = record<desktop::MapHomeArgs>(
    "MapHomeArgs", field(&desktop::MapHomeArgs::map, "map"), field(&desktop::MapHomeArgs::today, "today"),
    field(&desktop::MapHomeArgs::offset_min, "offsetMin"), field(&desktop::MapHomeArgs::dismissed, "dismissed"));
template <>
inline constexpr auto describe<desktop::MapManageArgs> = record<desktop::MapManageArgs>(
    "MapManageArgs", field(&desktop::MapManageArgs::action, "action"), field(&desktop::MapManageArgs::name, "name"),
    field(&desktop::MapManageArgs::map, "map"), field(&desktop::MapManageArgs::scan, "scan"));
template <>
inline constexpr auto describe<desktop::MapPartyArgs> = record<desktop::MapPartyArgs>(
    "MapPartyArgs", field(&desktop::MapPartyArgs::map, "map"), field(&desktop::MapPartyArgs::party, "party"),
    field(&desktop::MapPartyArgs::today, "today"), field(&desktop::MapPartyArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::MapSayArgs> = record<desktop::MapSayArgs>(
    "MapSayArgs", field(&desktop::MapSayArgs::map, "map"), field(&desktop::MapSayArgs::words, "words"),
    field(&desktop::MapSayArgs::about, "about"));
template <>
inline constexpr auto describe<desktop::MapViewArgs> = record<desktop::MapViewArgs>(
    "MapViewArgs", field(&desktop::MapViewArgs::map, "map"), field(&desktop::MapViewArgs::view, "view"),
    field(&desktop::MapViewArgs::today, "today"), field(&desktop::MapViewArgs::locale, "locale"),
    field(&desktop::MapViewArgs::opts, "opts"));
template <>
inline constexpr auto describe<desktop::StudioSayArgs> = record<desktop::StudioSayArgs>(
    "StudioSayArgs", field(&desktop::StudioSayArgs::studio, "studio"), field(&desktop::StudioSayArgs::words, "words"),
    field(&desktop::StudioSayArgs::map, "map"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

namespace fs = std::filesystem;

qm::Result<MapHomeReply> map_home(CommandInput& in, const MapHomeArgs& a) {
  MapHomeInput model;
  const fs::path vault = vault_root_dir();
  model.files = decisions::maps::read_growth_file_set(vault);
  for (CardFile& c : open_cards_in(in.app.tables, identity_questions_dir()))
    model.open_cards.push_back(std::move(c.card));
  model.rounds_wait_for_consent = std::ranges::any_of(
      model.open_cards, [](const auto& c) { return base::trim(c.slug) == services::kConsentCardSlug; });
  model.sessions = decisions::maps::fetch_session_list([](std::string_view path) -> std::optional<std::string> {
    auto text = get_from_daemon(path);
    return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
  });
  if (auto reply = daemon_post(models::routes::kMapAction, models::MapActionBody{.action = "list"})) {
    if (reply->states && reply->states->is_array()) model.states = std::move(*reply->states);
  }
  model.map = a.map;
  model.today = a.today;
  model.offset_min = a.offset_min;
  model.dismissed = a.dismissed;
  model.now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  model.codex = codex_configured();
  model.locale = load_ui_words(std::nullopt);
  return map_home_reply(model);
}

// The parties that an open question card of the person is about.
std::set<std::string> open_card_subjects(StateTables& tables) {
  std::set<std::string> about;
  for (const CardFile& c : open_cards_in(tables, identity_questions_dir())) {
    if (auto subject = decisions::frontmatter_field(c.text, "about")) about.insert(*subject);
  }
  return about;
}

qm::Result<MapPartyAnswer> map_party(CommandInput&, const MapPartyArgs& a) {
  return map_party_view(vault_root_dir(), a.map, a.party, a.today, load_ui_words(a.locale));
}

// The ask's note, by its path in the vault.
qm::Result<std::string> map_say(CommandInput&, const MapSayArgs& a) {
  const std::string slug = a.map;
  const auto about = a.about;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (base::trim(a.words).empty()) return qm::fail("nothing was said");
  // The slug names a folder of the vault: only one plain folder name.
  auto ask =
      decisions::maps::new_map_ask(slug, a.words, about ? std::optional<std::string_view>(*about) : std::nullopt, now);
  if (!ask) {
    if (slug.empty() || slug == "." || slug == ".." || slug.find_first_of("/\\") != std::string::npos) {
      return qm::fail("no map is called " + slug);
    }
    return qm::fail("nothing was said");
  }
  const fs::path note = vault_root_dir() / ask->path;
  std::error_code ec;
  fs::create_directories(note.parent_path(), ec);
  if (ec) return qm::fail(note.parent_path().string() + ": " + ec.message());
  if (auto written = base::write_file_atomically(note, ask->text); !written) {
    return qm::fail(note.string() + ": " + written.error().display());
  }
  const auto sessions = decisions::maps::fetch_session_list([](std::string_view path) -> std::optional<std::string> {
    auto text = get_from_daemon(path);
    return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
  });
  if (growth_round_running(sessions) == true) {
    auto text = daemon_post_for_text(
        models::routes::kDreamerMessage,
        models::DreamerMessageBody{.text = ask->chat, .cadence = "growth-round", .map = std::string(slug)});
    // Only an exchange that failed is the ask's failure; an answer that does
    // not say the scan took the note starts one.
    if (!text) return qm::fail(std::move(text.error()));
    if (auto sent = codec::read_from_text<models::MessageReply>(*text); sent && sent->ok) {
      append_app_log("round", "an ask went into the running map scan");
      return ask->path;
    }
  }
  append_app_log("round", "an ask, and no map scan running: starting one");
  auto started = daemon_step(models::routes::kDreamerTrigger,
                             models::DreamerTriggerBody{.cadence = "growth-round", .books = std::string(slug)},
                             "the scan did not start");
  if (!started) return qm::fail(started.error());
  return ask->path;
}

qm::Result<MapViewAnswer> map_view(CommandInput& in, const MapViewArgs& a) {
  // Only the stages view shows which parties an open card is about: the
  // screen asks for its view every few seconds, and at thousands of cards
  // the other views (and a vault with no map) are not worth a reading of
  // every open card.
  MapViewInput model{vault_root_dir(),
                     a.map,
                     a.view,
                     a.today,
                     load_ui_words(a.locale),
                     value_or_null(a.opts),
                     a.view == "stages" ? open_card_subjects(in.app.tables) : std::set<std::string>{}};
  return map_view_model(model);
}

qm::Result<models::MapActionReply> map_manage(CommandInput&, const MapManageArgs& a) {
  const models::MapActionBody body{.action = a.action, .name = a.name, .map = a.map, .scan = a.scan};
  return accepted(daemon_post_read(models::routes::kMapAction, body), "the map could not be changed");
}

qm::Result<models::StudiosMessageReply> studio_say(CommandInput&, const StudioSayArgs& a) {
  const std::string words = a.words;
  if (base::trim(words).empty()) return qm::fail("nothing was said");
  auto reply = accepted(daemon_post_read(models::routes::kStudiosMessage,
                                         models::StudiosMessageBody{.studio = std::string(base::trim(a.studio)),
                                                                    .text = words,
                                                                    .map = trimmed_or_none(a.map),
                                                                    .from = "Windows"}),
                        "the studio was not told");
  if (!reply) return qm::fail(reply.error());
  append_app_log("round", "words to a studio, from its box");
  return reply;
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/maps/map_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList maps_bodies() { return kBodies; }

}  // namespace qm::desktop
