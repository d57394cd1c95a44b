#include "decisions/help_list.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/frontmatter.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/slug_rules.h"
#include "decisions/card_frontmatter.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

using E = HelpCatalogueEntry;
constexpr std::nullopt_t no = std::nullopt;

const std::vector<E> kPersonal = {
    {"bills", "money", "monthly", "Pay the month's bills", "I check them and get them ready to pay", "pennyrook",
     false},
    {"unused-payments", "money", "monthly", "Stop paying for things you don't use",
     "I find them and get the cancellations ready", "pennyrook", false},
    {"where-money-went", "money", "monthly", "Where the money went this month", no, "pennyrook", false},
    {"receipts", "money", "monthly", "Receipts and invoices for your company's books", no, "fennickai", false},
    {"timesheet", "work", "monthly", "Gather your timesheet or hours report",
     "I collect the hours, you check and send it", no, false},
    {"side-business", "work", "ongoing", "Grow a side business or product", "Including being ready for its meetings",
     "lurewell", false},
    {"week-ahead", "plans", "weekly", "The week ahead, printed for the family",
     "School and daycare messages, what to sign or pack, what you promised", no, false},
    {"next-months", "plans", "monthly", "The next few months, at a calmer pace", no, no, false},
    {"updates", "family", "monthly", "Updates to family and friends",
     "Weekly or monthly to grandparents, yearly to old friends", "quillmoor", false},
    {"keep-in-touch", "family", "ongoing", "Keep in touch with family and friends",
     "Who you haven't talked to in a while, and a nudge to reach out in good time", no, false},
    {"gifts", "family", "as-it-comes", "Gifts in time for birthdays and holidays", no, no, false},
    {"help-someone", "family", "as-it-comes", "Help someone close with their online errands", no, no, false},
    {"trip", "family", "as-it-comes", "Plan trips and vacations", "Travel, costs, then the packing list", no, false},
    {"house-garden", "home", "seasonal", "House and garden jobs by season", no, no, false},
    {"car", "home", "seasonal", "Car service and inspection", no, no, false},
    {"broken", "home", "as-it-comes", "Fix things that break at home", "Find the fix, or someone to do it", no, false},
    {"warranty", "home", "as-it-comes", "Handle warranty claims and returns", "The complaint, the return or the claim",
     no, false},
    {"sell", "home", "once", "Sell things you no longer use", no, no, false},
    {"meals", "home", "weekly", "Meal plan and the grocery order", "Worth a try: you check the basket and pay", no,
     false},
    {"health-appointments", "health", "as-it-comes", "Keep track of health appointments and prepare for them",
     "What the doctor needs from you, ready in time", no, false},
    {"workout-log", "health", "ongoing", "Keep a workout log by just saying what you did",
     "After a workout, say what you did, with as much detail as you like", no, false},
    {"family-story", "memories", "ongoing", "Keep your family's story from photos and voice memos", no, "quillmoor",
     false},
    {"recordings", "memories", "as-it-comes", "Turn recordings and meetings into text", no, "tonewell", false},
    {"look-back", "memories", "seasonal", "A look back each quarter", no, "quillmoor", false},
    {"safer-online", "tech", "once", "Make your home safer online", "Passwords, updates, backups, the router", no,
     false},
    {"computers-wifi", "tech", "as-it-comes", "Sort out the home's computers and wifi", no, no, false},
    {"free-space", "tech", "once", "Free up space: old photos and files on old drives", no, no, false},
    {"better-world", "world", "ongoing", "Make the world a better place",
     "One cause you care about, kept going all year: giving, helping out, or work that does good", no, true},
};

const std::vector<E> kBusiness = {
    {"biz-streams", "biz-streams", "ongoing", "Keep each of my work streams moving",
     "Tell me your streams by talking or typing. Each one gets its next steps; I work on them when you say, and ask "
     "you only to review or decide.",
     no, true},
    {"biz-week-goals", "biz-week", "weekly", "Goals for the week, followed up day by day",
     "Monday: each stream's goals. Each day: what moved, and what's next.", no, true},
    {"biz-month-year", "biz-week", "monthly", "The month and the year: goals and how they're going",
     "Once a month, and again at the year's turn.", no, true},
    {"biz-client-meetings", "biz-clients", "as-it-comes", "Prepare client meetings and follow up after them", no, no,
     true},
    {"biz-client-status", "biz-clients", "weekly", "Write weekly status updates for each client", no, no, true},
    {"biz-proposals", "biz-growth", "as-it-comes", "Draft proposals and quotes", no, no, true},
    {"biz-new-clients", "biz-growth", "ongoing", "Find and follow up new clients", no, "lurewell", true},
    {"biz-timesheets", "biz-company", "monthly", "Keep timesheets and invoice clients monthly", no, no, true},
    {"biz-contracts", "biz-company", "seasonal", "Track contracts, renewals and rates", no, no, true},
    {"biz-accounting-prep", "biz-company", "monthly", "Accounting prep for the company's books",
     "Receipts, sent invoices, self-billed invoices and the ones in clients' portals", "fennickai", true},
};

const std::vector<E> kTeam = {
    {"team-meeting-notes", "team-meetings", "weekly", "Prepare team meetings and write up the decisions and actions",
     no, no, true},
    {"team-promises", "team-meetings", "ongoing", "Follow up what you promised the team, and what they promised you",
     no, no, true},
    {"team-week", "team-project", "weekly", "The project's week ahead", "Deadlines, releases, who is on what", no,
     true},
    {"team-status", "team-project", "weekly", "A short weekly status for the team or the client", no, no, true},
    {"team-decisions", "team-project", "ongoing", "Keep project notes and decisions in the team's folder or repo", no,
     no, false},
    {"team-onboarding", "team-people", "as-it-comes", "Bring a new team member up to speed", no, no, false},
};

constexpr std::pair<std::string_view, std::string_view> kGroupLabels[] = {
    {"money", "Money"},
    {"work", "Work"},
    {"plans", "Plans"},
    {"family", "Family and friends"},
    {"home", "Home"},
    {"health", "Health and exercise"},
    {"memories", "Memories"},
    {"tech", "Tech at home"},
    {"world", "The world"},
    {"biz-streams", "Your work streams"},
    {"biz-week", "The week"},
    {"biz-clients", "Clients"},
    {"biz-growth", "New work"},
    {"biz-company", "The company"},
    {"team-meetings", "Meetings and promises"},
    {"team-project", "The project"},
    {"team-people", "The team"},
};

constexpr std::string_view kOwnGroup = "Your own";
constexpr std::string_view kTitle = "What I help with";
constexpr std::string_view kNewHeading = "New in this version";

const E* find_entry(std::string_view key) {
  for (HelpListKind kind : {HelpListKind::personal, HelpListKind::business, HelpListKind::team}) {
    for (const E& e : help_catalogue(kind)) {
      if (e.key == key) return &e;
    }
  }
  return nullptr;
}

std::string group_label(std::string_view group) {
  for (auto [g, label] : kGroupLabels) {
    if (g == group) return std::string(label);
  }
  return std::string(kOwnGroup);
}

std::string_view without_trailing_stops(std::string_view text) {
  while (text.ends_with('.')) text.remove_suffix(1);
  return text;
}

// An offered key as written inside "[...]": plain when it is a plain word.
std::string offered_key_text(std::string_view key) {
  const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }) && key.front() != '-';
  return plain ? std::string(key) : yaml_quote(key);
}

// An item's text on its one line.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

}  // namespace

std::string_view help_list_kind_word(HelpListKind kind) {
  switch (kind) {
    case HelpListKind::business:
      return "business";
    case HelpListKind::team:
      return "team";
    case HelpListKind::personal:
      break;
  }
  return "personal";
}

const std::vector<HelpCatalogueEntry>& help_catalogue(HelpListKind kind) {
  switch (kind) {
    case HelpListKind::business:
      return kBusiness;
    case HelpListKind::team:
      return kTeam;
    case HelpListKind::personal:
      break;
  }
  return kPersonal;
}

std::string normalise_help_text(std::string_view text) {
  std::string joined;
  for (std::string_view w : split_white_space(text)) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  return base::unicode_lower(joined);
}

std::optional<std::string> catalogue_key_for(std::string_view text) {
  const std::string normal = normalise_help_text(text);
  for (HelpListKind kind : {HelpListKind::personal, HelpListKind::business, HelpListKind::team}) {
    for (const E& e : help_catalogue(kind)) {
      if (normalise_help_text(e.title) == normal || e.key == normal) return std::string(e.key);
    }
  }
  return std::nullopt;
}

HelpItem new_help_item(std::string_view text, bool ticked, bool is_new) {
  const std::string_view t = base::trim(text);
  return HelpItem{std::string(t), catalogue_key_for(t), ticked, is_new};
}

HelpList parse_help_list(std::string_view text) {
  HelpList list;
  std::string_view body = text;
  if (auto frame = base::frame_note(text)) {
    {
      for (std::string_view line :
           split_lines(text.substr(frame->block_begin, frame->block_end - frame->block_begin))) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = base::trim(line.substr(0, colon));
        std::string_view value = base::trim(line.substr(colon + 1));
        if (name == "offered") {
          while (value.starts_with('[')) value.remove_prefix(1);
          while (value.ends_with(']')) value.remove_suffix(1);
          list.offered.clear();
          for (std::string_view piece : split_on(value, ',')) {
            piece = base::trim(piece);
            while (piece.starts_with('"')) piece.remove_prefix(1);
            while (piece.ends_with('"')) piece.remove_suffix(1);
            if (!piece.empty()) list.offered.emplace_back(piece);
          }
        } else if (name == "list") {
          list.list = area_kind_word(value);
        }
      }
      body = text.substr(frame->body_begin);
      while (body.starts_with('\n')) body.remove_prefix(1);
    }
  }
  bool in_new = false;
  std::vector<std::string> seen;
  for (std::string_view raw : split_on(body, '\n')) {
    const std::string_view line = base::trim(raw);
    if (line.size() > 2 && line.starts_with("## ")) {
      in_new = normalise_help_text(line.substr(3)) == normalise_help_text(kNewHeading);
      continue;
    }
    if (line.size() < 6 || !(line.starts_with("- ") || line.starts_with("* "))) continue;
    const std::string_view box = line.substr(2, 4);
    bool ticked;
    if (box == "[x] " || box == "[X] ") {
      ticked = true;
    } else if (box == "[ ] ") {
      ticked = false;
    } else {
      continue;
    }
    const std::string_view item_text = base::trim(line.substr(6));
    if (item_text.empty()) continue;
    std::string normal = normalise_help_text(item_text);
    if (std::find(seen.begin(), seen.end(), normal) != seen.end()) continue;
    seen.push_back(std::move(normal));
    list.items.push_back(new_help_item(item_text, ticked, in_new && !ticked));
  }
  for (const auto& item : list.items) {
    if (item.key && std::find(list.offered.begin(), list.offered.end(), *item.key) == list.offered.end()) {
      list.offered.push_back(*item.key);
    }
  }
  return list;
}

std::string render_help_list(const HelpList& list) {
  std::vector<std::string> keys;
  for (const auto& k : list.offered) keys.push_back(offered_key_text(k));
  std::string out = "---\nrecord: what-i-help-with\nlist: " + std::string(help_list_kind_word(list.list)) +
                    "\noffered: [" + join(keys, ", ") + "]\n---\n# " + std::string(kTitle) + "\n\n";
  const auto line = [](const HelpItem& item) {
    return std::string(item.ticked ? "- [x] " : "- [ ] ") + one_line(item.text) + "\n";
  };
  bool any_new = false;
  for (const auto& item : list.items) {
    if (item.is_new) {
      any_new = true;
    } else {
      out += line(item);
    }
  }
  if (any_new) {
    out += "\n## " + std::string(kNewHeading) + "\n";
    for (const auto& item : list.items) {
      if (item.is_new) out += line(item);
    }
  }
  return out;
}

bool offer_new_help_items(HelpList& list) {
  bool grew = false;
  for (const E& e : help_catalogue(list.list)) {
    if (std::find(list.offered.begin(), list.offered.end(), e.key) != list.offered.end()) continue;
    list.offered.emplace_back(e.key);
    grew = true;
    const bool listed =
        std::any_of(list.items.begin(), list.items.end(), [&](const HelpItem& item) { return item.key == e.key; });
    if (!listed) list.items.push_back(HelpItem{std::string(e.title), std::string(e.key), false, true});
  }
  return grew;
}

size_t ticked_help_items(const HelpList& list) {
  return static_cast<size_t>(std::count_if(list.items.begin(), list.items.end(), [](auto& i) { return i.ticked; }));
}

size_t count_ticked_keyed(const std::vector<KeyedTick>& entries) {
  return static_cast<size_t>(std::count_if(
      entries.begin(), entries.end(), [](const KeyedTick& e) { return e.key && e.ticked && e.flag.value_or(true); }));
}

HelpCadenceKind help_cadence_kind(const HelpCatalogueEntry& entry) {
  if (entry.edition || entry.group == "health") return HelpCadenceKind::other;
  if (entry.key == "biz-week-goals") return HelpCadenceKind::week_goals;
  if (entry.key == "week-ahead") return HelpCadenceKind::week_ahead;
  if (entry.cadence == "monthly") return HelpCadenceKind::monthly;
  if (entry.cadence == "weekly") return HelpCadenceKind::weekly;
  return HelpCadenceKind::other;
}

std::string help_stream_slug(std::string_view text) {
  std::string slug = slugify(text);
  if (slug.size() <= 40) return slug;
  const size_t dash = slug.substr(0, 40).rfind('-');
  slug = slug.substr(0, dash == std::string::npos ? 40 : dash);
  const size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "";
  return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

std::optional<HelpStream> help_stream_of(const HelpItem& item) {
  if (item.key) {
    if (const E* e = find_entry(*item.key)) {
      const std::string summary = e->detail ? fmt::format("{}: {}.", e->title, without_trailing_stops(*e->detail))
                                            : fmt::format("{}.", e->title);
      return HelpStream{item.text, std::string(e->key), group_label(e->group), summary, true, help_cadence_kind(*e)};
    }
  }
  std::string slug = help_stream_slug(item.text);
  if (slug.empty()) return std::nullopt;
  return HelpStream{
      item.text, std::move(slug),       std::string(kOwnGroup), std::string(without_trailing_stops(item.text)) + ".",
      false,     HelpCadenceKind::other};
}

std::vector<HelpStream> help_streams(const HelpList& list) {
  std::vector<HelpStream> out;
  for (const auto& item : list.items) {
    if (auto s = help_stream_of(item)) out.push_back(std::move(*s));
  }
  return out;
}

bool help_stream_matches(const HelpStream& stream, std::string_view reference, std::string_view title) {
  if (reference == stream.id) return true;
  if (stream.from_catalogue) {
    return reference.ends_with("-" + stream.id) || reference.starts_with(stream.id + "-");
  }
  return normalise_help_text(title) == normalise_help_text(stream.name);
}

HelpListKind area_kind_word(std::string_view text) {
  const std::string word = base::ascii_lower(base::trim(text));
  if (word == "work" || word == "company" || word == "business") return HelpListKind::business;
  if (word == "team" || word == "project") return HelpListKind::team;
  return HelpListKind::personal;
}

std::string first_answer_things_line(bool had_words, std::uint64_t things) {
  const std::string count = things == 1 ? "1 thing" : fmt::format("{} things", things);
  return had_words ? "Here's what I heard: " + count : "Here's what you picked: " + count;
}

std::optional<std::string> first_answer_left_out_line(const std::vector<std::string>& left_out) {
  if (left_out.empty()) return std::nullopt;
  return "Left out, as you said: " + join(left_out, ", ") + ".";
}

bool is_work_computer_answer(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    const std::string_view t = base::trim(line);
    if (t.empty()) continue;
    return t == "For my work: this computer is for work.";
  }
  return false;
}

}  // namespace qm::decisions
