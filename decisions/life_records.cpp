#include "decisions/life_records.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/answer_attachment.h"
#include "decisions/slug_rules.h"
#include "decisions/card_frontmatter.h"
#include "decisions/life_periods.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

constexpr std::string_view kMapsFolder = "Notes/quillmoor/maps";
constexpr std::string_view kWhoFolder = "Notes/quillmoor/who";
constexpr std::string_view kMapSlug = "life";
constexpr size_t kNoteLimit = 1600;

const std::vector<std::string_view> kFamilyWords = {
    "child",       "son",     "daughter", "wife",   "husband", "family",  "mother", "father",
    "mum",         "mom",     "dad",      "sister", "brother", "sibling", "parent", "grandmother",
    "grandfather", "grandma", "grandpa",  "aunt",   "uncle",   "cousin"};
const std::vector<std::string_view> kWorkWords = {"colleague*", "coworker*", "work*",    "boss",     "manager",
                                                  "team*",      "client*",   "project*", "business*"};
const std::vector<std::string_view> kNeighbourWords = {"neighbo*"};
const std::vector<std::string_view> kFriendWords = {"friend*"};
const std::vector<std::string_view> kPartnerPhraseWords = {"a",    "my",   "his",  "her",   "the",    "your",
                                                           "life", "long", "term", "their", "partner"};

constexpr std::string_view kRelationWords[] = {"family", "close", "friend", "colleague", "neighbour", "acquaintance"};

// The words of a lower-cased text: maximal runs of letters.
std::vector<std::string> letter_words(std::string_view text) {
  const std::string lower = base::unicode_lower(text);
  std::vector<std::string> words;
  std::string current;
  for (size_t i = 0; i < lower.size();) {
    const auto d = base::decode_utf8_at(lower, i);
    if (!d.bad && base::is_alphabetic(d.cp)) {
      current.append(lower, i, d.len);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
    i += d.len;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool word_matches(std::string_view entry, std::string_view word) {
  if (entry.ends_with('*')) return word.starts_with(entry.substr(0, entry.size() - 1));
  return word == entry;
}

std::string map_file_path() { return fmt::format("{}/{}/map.md", kMapsFolder, kMapSlug); }
std::string who_path(std::string_view slug) { return fmt::format("{}/{}.md", kWhoFolder, slug); }

LifeMapFile who_file(std::string_view slug, std::string_view name) {
  return {who_path(slug), "---\nrecord: who\ntype: person\nname: " + yaml_text(name) + "\n---\n"};
}

LifeMapFile party_file(std::string_view slug, std::string_view kind, std::string_view sector,
                       const std::vector<std::string>& log) {
  return {life_party_path(slug), fmt::format("---\nrecord: party\nwho: {}\nkind: {}\nsector: {}\nidentity: ours\n---\n"
                                             "\n## Log\n\n{}\n",
                                             yaml_text(slug), kind, sector, join(log, "\n"))};
}

struct KindSector {
  std::string_view kind;
  std::string_view sector;
};

KindSector circle_kind(LifeCircle circle) {
  switch (circle) {
    case LifeCircle::family:
      return {"family", "family"};
    case LifeCircle::friend_:
      return {"friend", "friends"};
    case LifeCircle::colleague:
      return {"colleague", "work"};
    case LifeCircle::neighbour:
      return {"neighbour", "neighbourhood"};
    case LifeCircle::other:
      break;
  }
  return {"other", "elsewhere"};
}

std::optional<std::string_view> opt_view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

bool has_word_like(std::optional<std::string_view> text, const std::vector<std::string_view>& words) {
  if (!text || text->empty()) return false;
  for (const auto& w : letter_words(*text)) {
    for (std::string_view entry : words) {
      if (word_matches(entry, w)) return true;
    }
  }
  return false;
}

bool is_partner_phrase(std::optional<std::string_view> text) {
  if (!text) return false;
  const auto words = letter_words(*text);
  if (std::find(words.begin(), words.end(), "partner") == words.end()) return false;
  return std::all_of(words.begin(), words.end(), [](const std::string& w) {
    return std::find(kPartnerPhraseWords.begin(), kPartnerPhraseWords.end(), w) != kPartnerPhraseWords.end();
  });
}

LifeCircle life_circle(const Person& person) {
  const auto relationship = opt_view(person.relationship);
  const auto role = opt_view(person.role);
  if (person.child) return LifeCircle::family;
  if (has_word_like(relationship, kFamilyWords) || has_word_like(role, kFamilyWords) ||
      is_partner_phrase(relationship) || is_partner_phrase(role)) {
    return LifeCircle::family;
  }
  if (has_word_like(role, kWorkWords)) return LifeCircle::colleague;
  if (has_word_like(role, kNeighbourWords)) return LifeCircle::neighbour;
  if (has_word_like(relationship, kFriendWords) || has_word_like(role, kFriendWords)) return LifeCircle::friend_;
  return LifeCircle::other;
}

std::optional<Relation> parse_relation(std::string_view word) {
  for (size_t i = 0; i < std::size(kRelationWords); ++i) {
    if (kRelationWords[i] == word) return static_cast<Relation>(i);
  }
  return std::nullopt;
}

bool note_has_table(std::string_view note) {
  std::vector<std::string_view> lines;
  for (std::string_view line : split_lines(note)) lines.push_back(base::trim(line));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string_view a = lines[i], b = lines[i + 1];
    if (!a.empty() && a.starts_with('|') && !b.empty() && b.starts_with('|') &&
        b.find("--") != std::string_view::npos && b.find_first_not_of("|-: ") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> card_note_refusal(std::string_view note, bool has_review) {
  if (has_review) return std::nullopt;
  std::string reason;
  if (note_has_table(note)) {
    reason = "its note holds a table";
  } else {
    const size_t count = base::utf8_length(note);
    if (count <= kNoteLimit) return std::nullopt;
    reason = fmt::format("its note runs to {} characters (more than {})", count, kNoteLimit);
  }
  return fmt::format(
      "Not asked — {}, and there is no `review:` page. On the phone a note is a block of text with no *Open review* "
      "button. Put the table or the long reasoning on a Markdown page beside your work, pass its path as `review:`, "
      "and keep the note to what to decide and your pick in a few lines.",
      reason);
}

std::string open_card_refusal(std::string_view card, std::string_view question) {
  return fmt::format(
      "Not asked — this card points at `{}`, which is still open: \"{}\". That card is the question; a card that "
      "announces, explains or waits on another one is noise. If you have something to add, it belongs in what you do "
      "when that card is answered. If this card asks something else, ask it without sending the person to the other "
      "card.",
      card, question);
}

std::string life_party_path(std::string_view slug) {
  return fmt::format("{}/{}/parties/{}.md", kMapsFolder, kMapSlug, slug);
}

std::string single_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  out = replace_all(std::move(out), "\u2014", "-");
  return std::string(base::trim(out));
}

std::optional<NamedPerson> read_named_entry(std::string_view piece) {
  const size_t eq = piece.find('=');
  std::optional<Relation> relation;
  if (eq != std::string_view::npos) relation = parse_relation(base::ascii_lower(base::trim(piece.substr(eq + 1))));
  const std::string line = single_line(piece.substr(0, eq));
  std::string_view name = line;
  const auto strip = [](char c) { return c == '"' || c == '*' || c == '`'; };
  while (!name.empty() && strip(name.front())) name.remove_prefix(1);
  while (!name.empty() && strip(name.back())) name.remove_suffix(1);
  name = base::trim(name);
  if (name.empty() || base::utf8_length(name) > 60) return std::nullopt;
  return NamedPerson{std::string(name), relation};
}

std::vector<NamedPerson> read_named_people(std::string_view setup) {
  std::vector<NamedPerson> out;
  for (std::string_view raw : split_lines(setup)) {
    const std::string_view line = base::trim(raw);
    if (!line.starts_with("- named:")) continue;
    for (std::string_view piece : split_on(line.substr(8), ';')) {
      if (auto person = read_named_entry(piece)) out.push_back(std::move(*person));
    }
    break;
  }
  return out;
}

std::optional<std::string> normalize_person_date(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view t = base::trim(*value);
  const std::string candidate = t.size() == 7 ? std::string(t) + "-01" : std::string(base::utf8_prefix(t, 10));
  if (!parse_iso_date(candidate)) return std::nullopt;
  return candidate;
}

std::vector<LifeMapFile> life_map_files(const std::vector<Person>& people, std::optional<std::string_view> own_name,
                                        const std::set<std::string>& existing, std::string_view today) {
  std::vector<LifeMapFile> out;
  if (!existing.contains(map_file_path())) {
    std::string name = own_name ? single_line(*own_name) : "";
    if (name.empty()) name = "You";
    out.push_back({map_file_path(), "---\nrecord: map\nname: " + yaml_text(name) + "\n---\n"});
  }
  std::uint32_t most_photos = 0;
  for (const auto& p : people) most_photos = std::max(most_photos, p.photo_count);
  std::set<std::string> handled;
  for (const auto& person : people) {
    std::string slug = person.slug && !person.slug->empty() ? *person.slug : slugify(person.name);
    // An archive slug becomes a file name: one that could leave the folder
    // is no usable slug.
    if (slug.empty() || !is_safe_file_name(slug) || base::trim(slug).size() != slug.size()) continue;
    if (!handled.insert(slug).second) continue;
    if (!existing.contains(who_path(slug))) out.push_back(who_file(slug, single_line(person.name)));
    if (existing.contains(life_party_path(slug))) continue;

    const LifeCircle circle = life_circle(person);
    const KindSector ks = circle_kind(circle);
    const std::string source = fmt::format("file:Registry/people/{}.md", slug);
    const auto month_date = [](const std::string& m) { return normalize_person_date(m); };
    std::string first =
        normalize_person_date(opt_view(person.first_seen))
            .or_else([&] { return person.months.empty() ? std::nullopt : month_date(person.months.front()); })
            .value_or(std::string(today));
    std::string last = (person.months.empty() ? std::nullopt : month_date(person.months.back()))
                           .or_else([&] { return normalize_person_date(opt_view(person.last_seen)); })
                           .value_or(first);
    const std::string label = person.role           ? single_line(*person.role)
                              : person.relationship ? single_line(*person.relationship)
                                                    : "";
    const std::uint64_t n = person.photo_count, m = person.months.size();
    const std::string appeared = n >= 1   ? fmt::format("In {} photo{}", n, n == 1 ? "" : "s")
                                 : m >= 1 ? fmt::format("In {} month{} you wrote", m, m == 1 ? "" : "s")
                                          : "In your archive";
    std::vector<std::string> log{fmt::format("- {} · appeared · {} — source: {}", first, appeared, source)};
    switch (circle) {
      case LifeCircle::family:
        log.push_back(
            fmt::format("- {} · family · {} — source: {}", last, person.child ? "Your child" : label, source));
        break;
      case LifeCircle::friend_:
        log.push_back(fmt::format("- {} · friend · {} — source: {}", last, label, source));
        break;
      case LifeCircle::colleague:
      case LifeCircle::neighbour:
        log.push_back(fmt::format("- {} · around · {} — source: {}", last, label, source));
        break;
      case LifeCircle::other:
        if (m >= 1) log.push_back(fmt::format("- {} · around · In a month you wrote — source: {}", last, source));
        break;
    }
    const bool often =
        m > 2 || (n >= 10 && 3 * static_cast<std::int64_t>(n) > static_cast<std::int64_t>(most_photos) - 1);
    if (circle != LifeCircle::family && often) {
      log.push_back(fmt::format("- {} · often · In {} of your months, {} photos — source: {}", last, m, n, source));
    }
    out.push_back(party_file(slug, ks.kind, ks.sector, log));
  }
  return out;
}

std::vector<LifeMapFile> first_answer_life_files(const std::vector<NamedPerson>& named,
                                                 std::optional<std::string_view> own_name,
                                                 const std::set<std::string>& existing, std::string_view today) {
  const std::string own_slug = own_name ? slugify(*own_name) : "";
  std::vector<LifeMapFile> out;
  std::set<std::string> handled;
  for (const auto& person : named) {
    const std::string slug = slugify(person.name);
    if (slug.empty() || slug == own_slug || handled.contains(slug) || existing.contains(life_party_path(slug)))
      continue;
    handled.insert(slug);
    if (!existing.contains(who_path(slug))) out.push_back(who_file(slug, person.name));
    std::string_view event = "appeared", kind = "other", sector = "elsewhere";
    if (person.relation) {
      switch (*person.relation) {
        case Relation::family:
          event = kind = sector = "family";
          break;
        case Relation::close:
          event = "close";
          break;
        case Relation::friend_:
          event = kind = "friend", sector = "friends";
          break;
        case Relation::colleague:
          event = "around", kind = "colleague", sector = "work";
          break;
        case Relation::neighbour:
          event = "around", kind = "neighbour", sector = "neighbourhood";
          break;
        case Relation::acquaintance:
          break;
      }
    }
    out.push_back(party_file(
        slug, kind, sector,
        {fmt::format("- {} · {} · Named in your first answer — source: file:Notes/setup.md", today, event)}));
  }
  return out;
}

std::string set_party_field(std::string_view text, std::string_view key, std::string_view value) {
  auto lines = split_lines(text);
  if (lines.empty() || base::trim(lines.front()) != "---") return std::string(text);
  std::vector<std::string> out(lines.begin(), lines.end());
  const std::string prefix = std::string(key) + ":";
  const std::string line = std::string(key) + ": " + yaml_text(value);
  bool replaced = false;
  for (size_t i = 1; i < out.size(); ++i) {
    if (base::trim(out[i]) == "---") {
      if (!replaced) out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), line);
      break;
    }
    if (out[i].starts_with(prefix)) {
      out[i] = line;
      replaced = true;
    }
  }
  std::string joined = join(out, "\n");
  if (text.ends_with('\n')) joined += '\n';
  return joined;
}

std::string add_party_log_line(std::string_view party, std::optional<std::string_view> sector,
                               std::optional<std::string_view> kind, std::string_view event, std::string_view what,
                               std::string_view today) {
  std::string text(party);
  if (sector) text = set_party_field(text, "sector", *sector);
  if (kind) text = set_party_field(text, "kind", *kind);
  const std::string line =
      fmt::format("- {} · {} · {} — source: said:person {}", today, event, single_line(what), today);
  if (text.find("\n## Log") == std::string::npos) {
    if (!text.ends_with('\n')) text += '\n';
    text += "\n## Log\n\n";
  }
  const size_t log = text.find("\n## Log");
  const size_t next = text.find("\n## ", log + 1);
  const size_t end = next == std::string::npos ? text.size() : next;
  return std::string(base::trim_end(std::string_view(text).substr(0, end))) + "\n" + line + "\n" + text.substr(end);
}

std::string add_said_line(std::string_view party, Relation relation, std::string_view what, std::string_view today) {
  switch (relation) {
    case Relation::family:
      return add_party_log_line(party, "family", "family", "family", what, today);
    case Relation::close:
      return add_party_log_line(party, std::nullopt, std::nullopt, "close", what, today);
    case Relation::friend_:
      return add_party_log_line(party, "friends", "friend", "friend", what, today);
    case Relation::colleague:
      return add_party_log_line(party, "work", "colleague", "around", what, today);
    case Relation::neighbour:
      return add_party_log_line(party, "neighbourhood", "neighbour", "around", what, today);
    case Relation::acquaintance:
      break;
  }
  return add_party_log_line(party, "elsewhere", "other", "note", what, today);
}

}  // namespace qm::decisions
