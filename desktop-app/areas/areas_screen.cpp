#include "desktop-app/areas/areas_screen.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "codec/codec.h"
#include "base/text.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/help_list.h"
#include "decisions/language.h"

namespace qm::desktop {

namespace {

std::optional<std::string> maybe(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The list's things are the help catalogue's, in its order.
Checklist build_list(std::string question, std::string sub, std::vector<ChecklistPart> parts,
                     decisions::HelpListKind kind) {
  Checklist list;
  list.question = std::move(question);
  list.question_sub = std::move(sub);
  list.by_part = "By part of life";
  list.by_rhythm = "By how often";
  list.tick_all = "Tick all";
  list.untick_all = "Untick all";
  list.parts = std::move(parts);
  list.rhythms = checklist_rhythms();
  for (const decisions::HelpCatalogueEntry& e : decisions::help_catalogue(kind)) {
    list.things.push_back({std::string(e.key), std::string(e.group), std::string(e.cadence), std::string(e.title),
                           maybe(e.detail), maybe(e.edition), e.usual});
  }
  list.bar_title = "Anything else, or anything to add?";
  list.bar_hint = "Say it or type it: “the school messages come in Wilma”, “not the car, it's leased”.";
  return list;
}

}  // namespace

Checklist areas_checklist(std::string_view list_name) {
  std::string name(base::trim(list_name));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "work" || name == "business" || name == "company") {
    return build_list("How would you like AI to help run your business?",
                      "The usual ones are ticked. Untick what you don't want; you can change it any time.",
                      {{"biz-streams", "Your work streams"},
                       {"biz-week", "The week"},
                       {"biz-clients", "Clients"},
                       {"biz-growth", "New work"},
                       {"biz-company", "The company"}},
                      decisions::HelpListKind::business);
  }
  if (name == "team" || name == "project") {
    return build_list(
        "How would you like AI to help with this team's work?",
        "The usual ones are ticked. Once I've read the team's folder, I suggest more for you to tick.",
        {{"team-meetings", "Meetings and promises"}, {"team-project", "The project"}, {"team-people", "The team"}},
        decisions::HelpListKind::team);
  }
  return build_list("How would you like AI to be of service?",
                    "Tick what you'd like help with. You can change it any time.",
                    {{"money", "Money"},
                     {"work", "Work"},
                     {"plans", "Plans"},
                     {"family", "Family and friends"},
                     {"home", "Home"},
                     {"health", "Health and exercise"},
                     {"memories", "Memories"},
                     {"tech", "Tech at home"},
                     {"world", "The world"}},
                    decisions::HelpListKind::personal);
}

Checklist areas_list_record(std::string_view list_name) {
  Checklist list = areas_checklist(list_name);
  list.ticked.emplace();
  for (const ChecklistThing& t : list.things) {
    if (t.ticked) list.ticked->push_back(t.id);
  }
  return list;
}

std::string areas_query(const std::optional<std::string>& set) {
  if (!set) return {};
  const std::string_view trimmed = base::trim(*set);
  for (char c : trimmed) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return {};
  }
  return trimmed.empty() ? std::string() : "?set=" + std::string(trimmed);
}

std::optional<base::Edition> edition_from_slug(std::string_view slug) {
  static constexpr std::pair<std::string_view, base::Edition> kSlugs[] = {
      {"quillmoor", base::Edition::Quillmoor}, {"dezozodirud", base::Edition::Tonewell},
      {"tonewell", base::Edition::Tonewell},   {"fennickai", base::Edition::FennickAi},
      {"hearthly", base::Edition::Hearthly},   {"pennyrook", base::Edition::Pennyrook},
      {"lurewell", base::Edition::Lurewell},   {"tallyfern", base::Edition::Tallyfern},
  };
  for (const auto& [word, edition] : kSlugs) {
    if (word == slug) return edition;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> app_install_roots() {
  std::vector<std::filesystem::path> roots;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.parent_path().has_parent_path()) roots.push_back(self.parent_path().parent_path());
  if (const char* home = std::getenv("HOME"); home && *home)
    roots.push_back(std::filesystem::path(home) / ".local" / "opt");
  roots.emplace_back("/opt");
  std::vector<std::filesystem::path> unique;
  for (const auto& root : roots) {
    if (unique.empty() || unique.back().lexically_normal() != root.lexically_normal()) unique.push_back(root);
  }
  return unique;
}

std::optional<std::filesystem::path> find_edition_app(base::Edition edition,
                                                      const std::vector<std::filesystem::path>& roots) {
  const std::string name(base::edition_display_name(edition));
  for (const auto& root : roots) {
    const std::filesystem::path program = root / name / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(program, ec)) return program;
  }
  return std::nullopt;
}

namespace {

AreaCardReply card_reply(json::Object card) {
  std::string joined;
  if (const auto given = card.find("suggested_actions"); given != card.end() && given->second.is_array()) {
    for (const json::Value& a : given->second.as_array()) {
      if (!a.is_string()) continue;
      if (!joined.empty()) joined += '|';
      joined += a.as_string().view();
    }
  }
  AreaCardReply out;
  for (const auto& action : decisions::suggested_actions_of(joined)) {
    out.suggested_actions.push_back(action.label);
    out.suggested_answers.push_back(action.answer);
  }
  out.card = beside_written(out, std::move(card));
  return out;
}

AreaHandOverReply hand_over_reply(json::Object entry, base::Edition own, const decisions::TextLocale& locale) {
  AreaHandOverReply out;
  if (const auto app = entry.find("app"); app != entry.end() && app->second.is_string()) {
    const auto edition = edition_from_slug(app->second.as_string().view());
    out.installed = edition && *edition != own && find_edition_app(*edition, app_install_roots()).has_value();
  }
  if (const auto waiting = entry.find("waiting");
      waiting != entry.end() && (waiting->second.kind() == json::Kind::i64 ||
                                 (waiting->second.kind() == json::Kind::u64 &&
                                  waiting->second.as_u64() <= static_cast<std::uint64_t>(INT64_MAX)))) {
    const json::Value& v = waiting->second;
    const std::int64_t n = v.kind() == json::Kind::i64 ? v.as_i64() : static_cast<std::int64_t>(v.as_u64());
    std::string text = decisions::plural_category("shell", "areas_waiting", n, {}, locale);
    if (text != decisions::missing_text_marker("shell", "areas_waiting")) out.waiting_words = std::move(text);
  }
  out.entry = beside_written(out, std::move(entry));
  return out;
}

// Each item of the list that is an object as `reply` makes it, the others
// as they came.
template <class Reply>
std::vector<json::Value> completed_items(json::Value& list, Reply reply) {
  std::vector<json::Value> out;
  for (json::Value& item : list.as_array()) {
    out.push_back(item.is_object() ? codec::to_json_value(reply(std::move(item.as_object()))) : std::move(item));
  }
  return out;
}

}  // namespace

AreasScreenAnswer complete_areas_screen(json::Value screen, base::Edition own, const decisions::TextLocale& locale) {
  if (!screen.is_object()) return AreasScreenAsCame{std::move(screen)};
  json::Object& given = screen.as_object();
  AreasScreenReply out;
  if (auto cards = given.find("needs_you"); cards != given.end() && cards->second.is_array()) {
    out.needs_you = completed_items(cards->second, card_reply);
  }
  if (auto handed = given.find("handed_to"); handed != given.end() && handed->second.is_array()) {
    out.handed_to = completed_items(handed->second,
                                    [&](json::Object entry) { return hand_over_reply(std::move(entry), own, locale); });
  }
  out.screen = beside_written(out, std::move(given));
  return out;
}

}  // namespace qm::desktop
