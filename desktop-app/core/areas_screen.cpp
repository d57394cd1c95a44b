#include "desktop-app/core/areas_screen.h"

#include <optional>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core-lib/utils/text.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/language.h"

namespace qm::desktop {

namespace {

struct ThingRow {
  const char* id;
  const char* part;
  const char* rhythm;
  const char* title;
  const char* detail;  // nullptr: none
  const char* app;     // nullptr: none
  bool ticked;
};

std::optional<std::string> maybe(const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; }

Checklist build_list(std::string question, std::string sub, std::vector<ChecklistPart> parts,
                     std::span<const ThingRow> rows) {
  Checklist list;
  list.question = std::move(question);
  list.question_sub = std::move(sub);
  list.by_part = "By part of life";
  list.by_rhythm = "By how often";
  list.tick_all = "Tick all";
  list.untick_all = "Untick all";
  list.parts = std::move(parts);
  list.rhythms = checklist_rhythms();
  for (const ThingRow& r : rows) {
    list.things.push_back({r.id, r.part, r.rhythm, r.title, maybe(r.detail), maybe(r.app), r.ticked});
  }
  list.bar_title = "Anything else, or anything to add?";
  list.bar_hint = "Say it or type it: “the school messages come in Wilma”, “not the car, it's leased”.";
  return list;
}

constexpr ThingRow kLifeThings[] = {
    {"bills", "money", "monthly", "Pay the month's bills", "I check them and get them ready to pay", "pennyrook", false},
    {"unused-payments", "money", "monthly", "Stop paying for things you don't use",
     "I find them and get the cancellations ready", "pennyrook", false},
    {"where-money-went", "money", "monthly", "Where the money went this month", nullptr, "pennyrook", false},
    {"receipts", "money", "monthly", "Receipts and invoices for your company's books", nullptr, "fennickai", false},
    {"timesheet", "work", "monthly", "Gather your timesheet or hours report", "I collect the hours, you check and send it",
     nullptr, false},
    {"side-business", "work", "ongoing", "Grow a side business or product", "Including being ready for its meetings",
     "lurewell", false},
    {"week-ahead", "plans", "weekly", "The week ahead, printed for the family",
     "School and daycare messages, what to sign or pack, what you promised", nullptr, false},
    {"next-months", "plans", "monthly", "The next few months, at a calmer pace", nullptr, nullptr, false},
    {"updates", "family", "monthly", "Updates to family and friends",
     "Weekly or monthly to grandparents, yearly to old friends", "quillmoor", false},
    {"keep-in-touch", "family", "ongoing", "Keep in touch with family and friends",
     "Who you haven't talked to in a while, and a nudge to reach out in good time", nullptr, false},
    {"gifts", "family", "as-it-comes", "Gifts in time for birthdays and holidays", nullptr, nullptr, false},
    {"help-someone", "family", "as-it-comes", "Help someone close with their online errands", nullptr, nullptr, false},
    {"trip", "family", "as-it-comes", "Plan trips and vacations", "Travel, costs, then the packing list", nullptr, false},
    {"house-garden", "home", "seasonal", "House and garden jobs by season", nullptr, nullptr, false},
    {"car", "home", "seasonal", "Car service and inspection", nullptr, nullptr, false},
    {"broken", "home", "as-it-comes", "Fix things that break at home", "Find the fix, or someone to do it", nullptr, false},
    {"warranty", "home", "as-it-comes", "Handle warranty claims and returns", "The complaint, the return or the claim",
     nullptr, false},
    {"sell", "home", "once", "Sell things you no longer use", nullptr, nullptr, false},
    {"meals", "home", "weekly", "Meal plan and the grocery order", "Worth a try: you check the basket and pay", nullptr,
     false},
    {"health-appointments", "health", "as-it-comes", "Keep track of health appointments and prepare for them",
     "What the doctor needs from you, ready in time", nullptr, false},
    {"workout-log", "health", "ongoing", "Keep a workout log by just saying what you did",
     "After a workout, say what you did, with as much detail as you like", nullptr, false},
    {"family-story", "memories", "ongoing", "Keep your family's story from photos and voice memos", nullptr, "quillmoor",
     false},
    {"recordings", "memories", "as-it-comes", "Turn recordings and meetings into text", nullptr, "dezozodirud", false},
    {"look-back", "memories", "seasonal", "A look back each quarter", nullptr, "quillmoor", false},
    {"safer-online", "tech", "once", "Make your home safer online", "Passwords, updates, backups, the router", nullptr,
     false},
    {"computers-wifi", "tech", "as-it-comes", "Sort out the home's computers and wifi", nullptr, nullptr, false},
    {"free-space", "tech", "once", "Free up space: old photos and files on old drives", nullptr, nullptr, false},
    {"better-world", "world", "ongoing", "Make the world a better place",
     "One cause you care about, kept going all year: giving, helping out, or work that does good", nullptr, true},
};

constexpr ThingRow kBusinessThings[] = {
    {"biz-streams", "biz-streams", "ongoing", "Keep each of my work streams moving",
     "Tell me your streams by talking or typing. Each one gets its next steps; I work on them when you say, and ask "
     "you only to review or decide.",
     nullptr, true},
    {"biz-week-goals", "biz-week", "weekly", "Goals for the week, followed up day by day",
     "Monday: each stream's goals. Each day: what moved, and what's next.", nullptr, true},
    {"biz-month-year", "biz-week", "monthly", "The month and the year: goals and how they're going",
     "Once a month, and again at the year's turn.", nullptr, true},
    {"biz-client-meetings", "biz-clients", "as-it-comes", "Prepare client meetings and follow up after them", nullptr,
     nullptr, true},
    {"biz-client-status", "biz-clients", "weekly", "Write weekly status updates for each client", nullptr, nullptr, true},
    {"biz-proposals", "biz-growth", "as-it-comes", "Draft proposals and quotes", nullptr, nullptr, true},
    {"biz-new-clients", "biz-growth", "ongoing", "Find and follow up new clients", nullptr, "lurewell", true},
    {"biz-timesheets", "biz-company", "monthly", "Keep timesheets and invoice clients monthly", nullptr, nullptr, true},
    {"biz-contracts", "biz-company", "seasonal", "Track contracts, renewals and rates", nullptr, nullptr, true},
    {"biz-accounting-prep", "biz-company", "monthly", "Accounting prep for the company's books",
     "Receipts, sent invoices, self-billed invoices and the ones in clients' portals", "fennickai", true},
};

constexpr ThingRow kTeamThings[] = {
    {"team-meeting-notes", "team-meetings", "weekly", "Prepare team meetings and write up the decisions and actions",
     nullptr, nullptr, true},
    {"team-promises", "team-meetings", "ongoing", "Follow up what you promised the team, and what they promised you",
     nullptr, nullptr, true},
    {"team-week", "team-project", "weekly", "The project's week ahead", "Deadlines, releases, who is on what", nullptr,
     true},
    {"team-status", "team-project", "weekly", "A short weekly status for the team or the client", nullptr, nullptr, true},
    {"team-decisions", "team-project", "ongoing", "Keep project notes and decisions in the team's folder or repo", nullptr,
     nullptr, false},
    {"team-onboarding", "team-people", "as-it-comes", "Bring a new team member up to speed", nullptr, nullptr, false},
};

}  // namespace

Checklist areas_checklist(std::string_view list_name) {
  std::string name(utils::trim(list_name));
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
                      kBusinessThings);
  }
  if (name == "team" || name == "project") {
    return build_list("How would you like AI to help with this team's work?",
                      "The usual ones are ticked. Once I've read the team's folder, I suggest more for you to tick.",
                      {{"team-meetings", "Meetings and promises"}, {"team-project", "The project"}, {"team-people", "The team"}},
                      kTeamThings);
  }
  return build_list("How would you like AI to be of service?", "Tick what you'd like help with. You can change it any time.",
                    {{"money", "Money"},
                     {"work", "Work"},
                     {"plans", "Plans"},
                     {"family", "Family and friends"},
                     {"home", "Home"},
                     {"health", "Health and exercise"},
                     {"memories", "Memories"},
                     {"tech", "Tech at home"},
                     {"world", "The world"}},
                    kLifeThings);
}

json::Value areas_list_reply(std::string_view list_name) {
  const Checklist list = areas_checklist(list_name);
  json::Value out = to_json(list);
  json::Value ticked = json::Value::array();
  for (const ChecklistThing& t : list.things) {
    if (t.ticked) ticked.push_back(json::Value(t.id));
  }
  out["ticked"] = std::move(ticked);
  return out;
}

std::string areas_route(const std::optional<std::string>& set) {
  if (!set) return "/areas";
  const std::string_view trimmed = utils::trim(*set);
  if (trimmed.empty()) return "/areas";
  for (char c : trimmed) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return "/areas";
  }
  return "/areas?set=" + std::string(trimmed);
}

std::optional<utils::Edition> edition_from_slug(std::string_view slug) {
  static constexpr std::pair<std::string_view, utils::Edition> kSlugs[] = {
      {"quillmoor", utils::Edition::Quillmoor}, {"dezozodirud", utils::Edition::Tonewell},
      {"tonewell", utils::Edition::Tonewell},   {"fennickai", utils::Edition::FennickAi},
      {"hearthly", utils::Edition::Hearthly},   {"pennyrook", utils::Edition::Pennyrook},
      {"lurewell", utils::Edition::Lurewell},   {"tallyfern", utils::Edition::Tallyfern},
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
  if (const char* home = std::getenv("HOME"); home && *home) roots.push_back(std::filesystem::path(home) / ".local" / "opt");
  roots.emplace_back("/opt");
  std::vector<std::filesystem::path> unique;
  for (const auto& root : roots) {
    if (unique.empty() || unique.back().lexically_normal() != root.lexically_normal()) unique.push_back(root);
  }
  return unique;
}

std::optional<std::filesystem::path> find_edition_app(utils::Edition edition,
                                                      const std::vector<std::filesystem::path>& roots) {
  const std::string name(utils::edition_display_name(edition));
  for (const auto& root : roots) {
    const std::filesystem::path program = root / name / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(program, ec)) return program;
  }
  return std::nullopt;
}

void complete_areas_screen(json::Value& screen, utils::Edition own, const decisions::TextLocale& locale) {
  if (!screen.is_object()) return;
  if (json::Value* cards = screen.find("needs_you"); cards && cards->is_array()) {
    for (json::Value& card : cards->as_array()) {
      if (!card.is_object()) continue;
      std::string joined;
      if (const json::Value* given = card.find("suggested_actions"); given && given->is_array()) {
        for (const json::Value& a : given->as_array()) {
          if (!a.is_string()) continue;
          if (!joined.empty()) joined += '|';
          joined += a.as_string().view();
        }
      }
      json::Value labels = json::Value::array(), answers = json::Value::array();
      for (const auto& action : decisions::suggested_actions_of(joined)) {
        labels.push_back(json::Value(action.label));
        answers.push_back(json::Value(action.answer));
      }
      card["suggested_actions"] = std::move(labels);
      card["suggested_answers"] = std::move(answers);
    }
  }
  if (json::Value* handed = screen.find("handed_to"); handed && handed->is_array()) {
    for (json::Value& entry : handed->as_array()) {
      if (!entry.is_object()) continue;
      bool installed = false;
      if (const json::Value* app = entry.find("app"); app && app->is_string()) {
        const auto edition = edition_from_slug(app->as_string().view());
        installed = edition && *edition != own && find_edition_app(*edition, app_install_roots()).has_value();
      }
      entry["installed"] = json::Value(installed);
      json::Value words;
      if (const json::Value* waiting = entry.find("waiting");
          waiting && (waiting->kind() == json::Kind::i64 ||
                      (waiting->kind() == json::Kind::u64 && waiting->as_u64() <= static_cast<std::uint64_t>(INT64_MAX)))) {
        const std::int64_t n = waiting->kind() == json::Kind::i64 ? waiting->as_i64() : static_cast<std::int64_t>(waiting->as_u64());
        const std::string text = decisions::plural_category("shell", "areas_waiting", n, {}, locale);
        if (text != decisions::missing_text_marker("shell", "areas_waiting")) words = json::Value(text);
      }
      entry["waiting_words"] = std::move(words);
    }
  }
}

}  // namespace qm::desktop
