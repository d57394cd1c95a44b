#include "desktop-app/life/knowledge_screen.h"

#include <charconv>
#include <variant>
#include <vector>

#include "base/text.h"
#include "decisions/language.h"
#include "decisions/story_months.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/life/life_home.h"
#include "desktop-app/review/review_files.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

using Failed = std::unexpected<qm::Error>;

struct Segment {
  std::string_view key, label, word;
};
constexpr Segment kSegments[] = {{"people", "People", "life_tile_people"},
                                 {"network", "Network", "life_segment_network"},
                                 {"groups", "Groups", "life_segment_groups"},
                                 {"devices", "Cameras", "life_segment_devices"},
                                 {"places", "Places", "life_tile_places"}};

KnowledgeCopy knowledge_copy(const decisions::TextLocale& locale) {
  KnowledgeCopy copy{.strongest_pairs = "Strongest pairs (all-time)",
                     .title = life_word("life_knowledge_title", locale)};
  for (const auto& s : kSegments) {
    std::string lower(s.label);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    copy.segments.push_back(
        {.key = std::string(s.key), .label = life_word(s.word, locale), .prompt = "Search " + lower + "\u2026"});
  }
  return copy;
}

std::optional<KnowledgeEmpty> empty_state(std::string_view segment, bool has_people,
                                          const decisions::TextLocale& locale) {
  auto state = [&](std::string_view title, std::string_view body) {
    return KnowledgeEmpty{.body = life_word(body, locale), .title = life_word(title, locale)};
  };
  if (segment == "network") {
    return has_people ? state("life_none_cooccurrences_title", "life_none_cooccurrences_body")
                      : state("life_none_people_title", "life_none_people_network_body");
  }
  if (segment == "devices") return state("life_none_devices_title", "life_none_devices_body");
  if (segment == "people") return state("life_none_people_title", "life_none_people_body");
  if (segment == "groups") return state("life_none_groups_title", "life_none_groups_body");
  return std::nullopt;
}

std::string photos_in_year(std::int64_t n, std::int32_t year, const decisions::TextLocale& locale) {
  return life_word("life_photos_in_year", locale,
                   {{"count", decisions::format_count_label(n)}, {"year", std::to_string(year)}});
}

std::size_t member_count(const std::optional<std::string>& related) {
  if (!related) return 0;
  std::size_t n = 0;
  std::string_view rest = *related;
  while (true) {
    const auto comma = rest.find(',');
    if (!base::trim(rest.substr(0, comma)).empty()) ++n;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return n;
}

std::optional<std::string> person_name_by_slug(IndexReader& reader, std::string_view slug) {
  auto stmt = reader.cached("SELECT name FROM entities WHERE entity_type = 'person' AND slug = ?");
  if (!stmt || !(*stmt)->bind(1, slug)) return std::nullopt;
  auto row = (*stmt)->step();
  if (!row || !*row) return std::nullopt;
  auto name = (*stmt)->text(0);
  if (!name) return std::nullopt;
  return *name;
}

constexpr std::uint64_t kDeviceNoteCap = 4u * 1024u * 1024u;

// A device's note: read only where it lies inside the vault.
std::string device_note(const std::optional<std::string>& path) {
  if (!path) return {};
  auto inside = review_file_inside(*path);
  if (!inside) return {};
  // Only a regular file of a note's size: a pipe in its place would hold
  // the screen for ever.
  auto text = platform::read_regular_file(*inside, kDeviceNoteCap);
  return text ? *text : std::string();
}

struct Cells {
  const base::sqlite::Statement& s;
  std::optional<std::string> error;
  std::string text(int c) {
    auto v = s.text(c);
    if (!v) {
      error = v.error().display();
      return {};
    }
    return *v;
  }
  std::optional<std::string> opt_text(int c) {
    auto v = s.optional_text(c);
    if (!v) error = v.error().display();
    return v ? *v : std::nullopt;
  }
  std::int64_t integer(int c) {
    auto v = s.integer(c);
    if (!v) error = v.error().display();
    return v ? *v : 0;
  }
  std::int64_t opt_integer(int c) {
    auto v = s.optional_integer(c);
    if (!v) error = v.error().display();
    return v ? v->value_or(0) : 0;
  }
};

}  // namespace

std::optional<std::string> knowledge_date_label(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  const std::string_view head = text.substr(0, 10);
  const auto d1 = head.find('-');
  if (d1 == std::string_view::npos) return std::nullopt;
  const auto d2 = head.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  const std::string_view year = head.substr(0, d1), month = head.substr(d1 + 1, d2 - d1 - 1), day = head.substr(d2 + 1);
  auto number = [](std::string_view t) -> std::optional<unsigned> {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
  };
  const auto m = number(month), d = number(day);
  if (!m || *m < 1 || *m > 12 || !d) return std::nullopt;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(*d) + " " + std::string(kMonths[*m - 1]) + " " + std::string(year);
}

std::optional<std::string> knowledge_front_value(std::string_view note, std::string_view key) {
  std::size_t start = 0;
  if (note.starts_with("---\n")) {
    start = 4;
  } else if (note.starts_with("---\r\n")) {
    start = 5;
  } else {
    return std::nullopt;
  }
  const auto end = note.find("\n---", start - 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view front = note.substr(start, end < start ? 0 : end - start);
  while (true) {
    const auto nl = front.find('\n');
    const std::string_view line = front.substr(0, nl);
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      std::string_view value = base::trim(line.substr(key.size() + 1));
      while (value.starts_with('"')) value.remove_prefix(1);
      while (value.ends_with('"')) value.remove_suffix(1);
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
    if (nl == std::string_view::npos) return std::nullopt;
    front.remove_prefix(nl + 1);
  }
}

qm::Result<KnowledgeAnswer> knowledge_reply(std::string_view segment, std::optional<std::int32_t> year) {
  KnowledgeReply reply;
  const decisions::TextLocale locale = load_ui_words(std::nullopt);
  reply.copy = knowledge_copy(locale);
  OpenedIndex opened = app_open_registry_index();
  if (std::holds_alternative<NoIndex>(opened))
    return KnowledgeMissing{.copy = std::move(reply.copy), .index = "missing"};
  if (auto* failed = std::get_if<std::string>(&opened)) return Failed(*failed);
  IndexReader& reader = std::get<IndexReader>(opened);

  constexpr std::string_view kPeopleCount = "SELECT COUNT(*) FROM entities WHERE entity_type = 'person'";
  auto counted = reader.cached(kPeopleCount);
  if (!counted) return Failed(counted.error().display() + " \u2014 " + std::string(kPeopleCount));
  auto counted_row = (*counted)->step();
  if (!counted_row) return Failed(counted_row.error().display() + " \u2014 " + std::string(kPeopleCount));
  const bool has_people = *counted_row && (*counted)->optional_integer(0).value_or(std::nullopt).value_or(0) > 0;

  std::string_view sql;
  const bool by_year = year && (segment == "people" || segment == "places");
  if (segment == "people") {
    sql = year ? "SELECT e.slug, e.name, sy.photo_count FROM social_graph_yearly_counts sy JOIN entities e ON "
                 "e.entity_type = 'person' AND e.name = sy.person_name AND (e.identity_id IS sy.identity_id) WHERE "
                 "sy.year = ? ORDER BY sy.photo_count DESC, e.name ASC LIMIT 500"
               : "SELECT slug, name, asset_count, date_end FROM entities WHERE entity_type = 'person' ORDER BY "
                 "asset_count DESC, name ASC LIMIT 500";
  } else if (segment == "places") {
    sql = year ? "SELECT location_name, COUNT(*) FROM registry_items WHERE location_name IS NOT NULL AND location_name "
                 "!= '' AND item_type IN ('photo','video') AND CAST(strftime('%Y', datetime(captured_at, 'unixepoch')) "
                 "AS INTEGER) = ? AND (is_hidden IS NULL OR is_hidden = 0) GROUP BY location_name ORDER BY COUNT(*) "
                 "DESC LIMIT 500"
               : "SELECT slug, name, asset_count FROM entities WHERE entity_type = 'place' ORDER BY asset_count DESC, "
                 "name ASC LIMIT 500";
  } else if (segment == "groups") {
    sql =
        "SELECT slug, name, asset_count, related_people FROM entities WHERE entity_type = 'group' ORDER BY "
        "asset_count DESC, name ASC LIMIT 200";
  } else if (segment == "devices") {
    sql =
        "SELECT slug, name, asset_count, file_path FROM entities WHERE entity_type = 'device' ORDER BY asset_count "
        "DESC, name ASC LIMIT 200";
  } else if (segment == "network") {
    sql =
        "SELECT MIN(person_a, person_b) AS a, MAX(person_a, person_b) AS b, SUM(count) AS n FROM "
        "social_graph_cooccurrence WHERE person_a != person_b GROUP BY a, b ORDER BY n DESC, a ASC LIMIT 30";
  } else {
    return Failed("unknown Knowledge segment " + std::string(segment));
  }

  auto stmt = reader.cached(sql);
  if (!stmt) return Failed(stmt.error().display());
  if (by_year) {
    if (auto bound = (*stmt)->bind(1, static_cast<std::int64_t>(*year)); !bound) return Failed(bound.error().display());
  }
  std::vector<KnowledgeRow>& rows = reply.rows;
  std::vector<std::optional<std::string>> device_notes;
  while (true) {
    auto step = (*stmt)->step();
    if (!step) return Failed(step.error().display());
    if (!*step) break;
    Cells cells{**stmt, std::nullopt};
    KnowledgeRow row;
    if (segment == "network") {
      KnowledgePair pair{.a = cells.text(0), .b = cells.text(1)};
      pair.count = decisions::format_count_label(cells.integer(2)) + " photos";
      row = std::move(pair);
    } else if (segment == "places" && year) {
      const std::string place = cells.text(0);
      row = KnowledgePlain{.count = photos_in_year(cells.integer(1), *year, locale), .name = place, .slug = place};
    } else {
      std::string slug = cells.text(0), name = cells.text(1);
      std::string count = segment == "people" && year ? photos_in_year(cells.integer(2), *year, locale)
                                                      : decisions::format_count_label(cells.opt_integer(2));
      if (segment == "people" && !year) {
        const auto seen = cells.opt_text(3);
        const auto label = seen ? knowledge_date_label(*seen) : std::nullopt;
        KnowledgeDetailed person{.count = std::move(count), .name = std::move(name), .slug = std::move(slug)};
        if (label) person.detail = life_word("life_last_seen", locale, {{"date", *label}});
        row = std::move(person);
      } else if (segment == "groups") {
        row = KnowledgeDetailed{
            .count = std::move(count),
            .detail = life_word("life_members", locale, {{"count", std::to_string(member_count(cells.opt_text(3)))}}),
            .name = std::move(name),
            .slug = std::move(slug)};
      } else if (segment == "devices") {
        device_notes.push_back(cells.opt_text(3));
        row = KnowledgeDevice{.count = std::move(count), .name = std::move(name), .slug = std::move(slug)};
      } else {
        row = KnowledgePlain{.count = std::move(count), .name = std::move(name), .slug = std::move(slug)};
      }
    }
    if (cells.error) return Failed(*cells.error);
    rows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < device_notes.size(); ++i) {
    const std::string note = device_note(device_notes[i]);
    auto& row = std::get<KnowledgeDevice>(rows[i]);
    const auto owner_slug = knowledge_front_value(note, "primary_owner");
    row.owner = owner_slug ? person_name_by_slug(reader, *owner_slug) : std::nullopt;
    const auto last_seen = knowledge_front_value(note, "last_seen");
    const auto label = last_seen ? knowledge_date_label(*last_seen) : std::nullopt;
    if (label) row.detail = life_word("life_last_used", locale, {{"date", *label}});
  }
  reply.index = "ok";
  reply.segment = std::string(segment);
  if (rows.empty()) reply.empty = empty_state(segment, has_people, locale);
  if (segment == "groups" && year) {
    reply.year_banner =
        KnowledgeBanner{.body = life_word("life_year_filter_groups", locale),
                        .clear = life_word("life_year_filter_clear", locale),
                        .title = life_word("life_year_filter_on", locale, {{"year", std::to_string(*year)}})};
  }
  return reply;
}

}  // namespace qm::desktop
