#include "desktop-app/life/life_map.h"

#include "base/edition.h"
#include "decisions/maps/map_vocabulary.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/screen_operations.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

std::optional<base::Edition> edition_named(std::string_view product) {
  for (auto edition :
       {base::Edition::Quillmoor, base::Edition::Tonewell, base::Edition::FennickAi, base::Edition::Hearthly,
        base::Edition::Pennyrook, base::Edition::Lurewell, base::Edition::Tallyfern}) {
    if (base::edition_display_name(edition) == product) return edition;
  }
  return std::nullopt;
}

// The views the life map draws, compared exactly.
bool is_life_map_view(std::string_view view) { return view == "map" || view == "network" || view == "lifelines"; }

}  // namespace

std::string locale_tag(const decisions::TextLocale& locale) {
  return locale.region ? locale.language + "-" + *locale.region : locale.language;
}

std::string life_map_query(std::string_view view, std::string_view locale, const std::optional<std::string>& focus) {
  std::string route = "?view=" + std::string(view) + "&locale=" + percent_encode(locale);
  if (focus && !focus->empty()) route += "&focus=" + percent_encode(*focus);
  return route;
}

ScreenWords people_word_map(const decisions::TextLocale& locale) {
  constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"empty", "people_empty"},
      {"who_title", "people_who_title"},
      {"who_words", "people_who_words"},
      {"family", "people_who_family"},
      {"close", "people_who_close"},
      {"friend", "people_who_friend"},
      {"colleague", "people_who_colleague"},
      {"neighbour", "people_who_neighbour"},
      {"acquaintance", "people_who_acquaintance"},
      {"in_months", "people_in_months"},
  };
  ScreenWords words;
  for (const auto& [key, text_key] : kWords) words.emplace(key, app_label_of(text_key, locale));
  return words;
}

qm::Result<LifeMapReply> life_map_reply(std::string_view view, const std::optional<std::string>& focus, bool sync,
                                        std::string_view product) {
  if (!is_life_map_view(view)) {
    return qm::fail(std::string(view) + " is not a view of the life map");
  }
  if (sync) {
    if (auto synced = daemon_post(models::routes::kLifeMapSync, models::NoBody{}); !synced) {
      return qm::fail(std::move(synced.error()));
    }
  }
  const auto locale = load_ui_words(std::nullopt);
  auto map = daemon_get(models::routes::kLifeMapView, std::nullopt, life_map_query(view, locale_tag(locale), focus));
  if (!map) return qm::fail(std::move(map.error()));
  LifeMapReply reply{.map = std::move(*map), .words = people_word_map(locale)};
  const auto edition = edition_named(product);
  if (const auto vocabulary = edition ? decisions::maps::map_vocabulary(*edition, locale) : std::nullopt) {
    // The vocabulary names the growth map's five views; the life map has
    // three of them, and a tab of another would only be refused.
    std::vector<LifeMapTab>& views = reply.views.emplace();
    for (const auto& [key, label] : vocabulary->views) {
      if (is_life_map_view(key)) views.push_back({.key = std::string(key), .label = std::string(label)});
    }
  }
  return reply;
}

qm::Result<void> life_map_say(std::string_view slug, std::string_view who, std::string_view words) {
  auto kind = codec::read_from_value<models::RelationKind>(json::Value(who));
  if (!kind) return qm::fail("not a kind of relation: " + kind.error().display());
  const models::SayBody body{.slug = std::string(slug), .who = *kind, .words = std::string(words)};
  if (auto said = daemon_post(models::routes::kLifeMapSay, body); !said) return qm::fail(std::move(said.error()));
  return {};
}

}  // namespace qm::desktop
