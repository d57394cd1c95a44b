#include "core-lib/services/life/film_sets.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/film_render/film_files.h"
#include "core-lib/services/life/film_reviews.h"
#include "core-lib/services/life/life_events.h"
#include "core-lib/services/life/life_notes.h"
#include "core-lib/services/studios/studio_briefs.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/config_record.h"
#include "platform/files.h"

namespace qm::life {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilmSetsLog = "quillmoor::daemon::life_films";

bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// The studios' notes folder of the vault's edition; none without studios.
std::optional<fs::path> studios_notes_dir(const fs::path& vault_root) {
  const services::StudioHome home = services::studio_home(vault_root);
  if (!home.folder) return std::nullopt;
  return vault_root / *home.folder;
}

// The answer's first word: up to white space, a comma, a colon or a middle dot.
std::string_view first_token(std::string_view answer) {
  answer = base::trim(answer);
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const char c = answer[i];
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == ',' || c == ':') return answer.substr(0, i);
    const std::string_view rest = answer.substr(i);
    for (std::string_view stop :
         {"\u00b7", "\u00a0", "\u0085", "\u1680", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"})
      if (rest.starts_with(stop)) return answer.substr(0, i);
    if (rest.size() >= 3 && rest.starts_with("\xe2\x80") && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8a)
      return answer.substr(0, i);  // U+2000 to U+200A
  }
  return answer;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

fs::path studios_media_dir(const fs::path& vault_root) { return vault_root / "Media" / "studios"; }

std::optional<std::string> films_file_studio(const fs::path& vault_root, const fs::path& path) {
  const fs::path studios = studios_media_dir(vault_root);
  if (!inside(path, studios)) return std::nullopt;
  const fs::path rel = path.lexically_relative(studios);
  if (rel.empty() || rel == ".") return std::nullopt;
  return film::path_text(*rel.begin());
}

std::string film_language_label(const models::Film& film) {
  const std::string lower = base::ascii_lower(base::trim(film.language));
  for (std::string_view none : {"-", "zxx", "und", "none", "silent"})
    if (lower == none) return "";
  return film.language;
}

std::string film_made_with_label(const models::Film& film) {
  const std::string_view cost = base::trim(film.cost);
  if ((cost.empty() || cost == "0") && base::ascii_lower(base::trim_start(film.made_with)).starts_with("local"))
    return "";
  return film.made_with;
}

models::FilmView build_film_view(const models::Film& film, const fs::path& folder,
                                 const std::map<std::string, std::string>& kept, const fs::path& vault_root) {
  models::FilmView v;
  v.id = film.id;
  v.title = film.title;
  v.audience = film.audience;
  v.style = film.style;
  v.language = film_language_label(film);
  v.file = film.file;
  v.chat = film.chat;
  v.poster = film.poster;
  v.seconds = film.seconds;
  v.made_with = film_made_with_label(film);
  v.cost = film.cost;
  v.minutes = film.minutes;
  v.note = film.note;
  // A cut kept for everyone is stored under "everyone"; a film with no
  // audience of its own is looked up there.
  const auto it = kept.find(film.audience.empty() ? "everyone" : film.audience);
  v.kept = it != kept.end() && it->second == film.id;
  const fs::path file = folder / film.file;
  v.file_path = film::vault_display_path(vault_root, file);
  v.file_abs = film::path_text(file);
  if (film.chat) v.chat_path = film::vault_display_path(vault_root, folder / *film.chat);
  if (film.poster) {
    v.poster_path = film::vault_display_path(vault_root, folder / *film.poster);
    v.poster_abs = film::path_text(folder / *film.poster);
  }
  return v;
}

Result<std::string> write_film_set_json(const models::FilmSet& set) {
  return codec::to_json_text(set, json::Layout::pretty);
}

fs::path life_films_vault_root() {
  auto config = config::load_config();
  const models::AppConfig c = config ? *config : models::default_app_config();
  return c.quillmoor_path;
}

std::vector<models::FilmSetView> list_film_sets(const fs::path& vault_root, std::string_view period,
                                                const std::vector<std::string>& event_paths) {
  std::vector<FilmSetEntry> entries;
  const fs::path studios = studios_media_dir(vault_root);
  std::error_code ec;
  fs::recursive_directory_iterator it(studios, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const int depth = it.depth() + 1;
    if (depth >= 4) it.disable_recursion_pending();
    if (depth < 3 || it->path().filename() != "films.json") continue;
    auto studio = films_file_studio(vault_root, it->path());
    if (!studio) continue;
    auto text = read_text_file(it->path());
    if (!text) continue;
    auto set = codec::read_from_text<models::FilmSet>(*text);
    if (!set) {
      log::warn(kFilmSetsLog, "life_films: {} is not a films.json: {}", film::path_text(it->path()),
                set.error().message());
      continue;
    }
    entries.push_back({it->path(), std::move(*studio), std::move(*set)});
  }
  std::ranges::sort(entries, [](const FilmSetEntry& a, const FilmSetEntry& b) { return a.file < b.file; });
  return build_film_set_view(vault_root, period, event_paths, std::move(entries));
}

bool film_in_making(const fs::path& vault_root, std::string_view period) {
  const auto notes = studios_notes_dir(vault_root);
  if (!notes) return false;
  std::vector<fs::path> studios = folder_entries(*notes);
  std::ranges::sort(studios);
  for (const fs::path& studio : studios) {
    std::error_code ec;
    if (!fs::is_directory(studio, ec)) continue;
    std::vector<fs::path> queue = folder_entries(studio / "queue");
    std::ranges::sort(queue);
    for (const fs::path& item : queue) {
      if (item.extension() != ".md") continue;
      auto text = read_text_file(item);
      if (!text) continue;
      const FrontmatterAndBody note = frontmatter_or_empty(*text);
      const auto status = frontmatter_text(note.frontmatter, "status");
      const auto item_period = frontmatter_text(note.frontmatter, "period");
      if (item_period != period || (status != "open" && status != "working")) continue;
      const fs::path films = studios_media_dir(vault_root) / studio.filename() / item.stem() / "films.json";
      if (!fs::is_regular_file(films, ec)) return true;
    }
  }
  return false;
}

Result<models::FilmSet> keep_film(const fs::path& vault_root, std::string_view set, std::string_view film,
                                  std::string_view today) {
  const fs::path path = vault_root / fs::path(std::string(set));
  const auto refused = [&] { return fail(fmt::format("`{}` is not a films.json under Media/studios", set)); };
  if (path.filename() != "films.json") return refused();
  const auto real = canonical_or_none(path);
  const auto studios = canonical_or_none(studios_media_dir(vault_root));
  if (!real || !studios || !inside(*real, *studios)) return refused();
  auto text = read_text_file(*real);
  if (!text) return fail(fmt::format("Could not read {}: the file is not readable text", set));
  auto parsed = codec::read_from_text<models::FilmSet>(*text);
  if (!parsed) return fail(fmt::format("{} is not a films.json: {}", set, parsed.error().message()));
  models::FilmSet films = std::move(*parsed);
  const auto chosen = std::ranges::find_if(films.films, [&](const models::Film& f) { return f.id == film; });
  if (chosen == films.films.end()) return fail(fmt::format("There is no cut `{}` in {}.", film, set));
  const std::string audience = chosen->audience.empty() ? "everyone" : chosen->audience;
  films.kept[audience] = chosen->id;
  auto json = write_film_set_json(films);
  if (!json) return fail(json.error());
  // One writer for the vault's notes: a unique temporary file, renamed over.
  if (auto written = write_life_note(*real, *json); !written) return fail(written.error());
  if (auto notes = studios_notes_dir(vault_root)) {
    const fs::path rel = real->lexically_relative(*studios);
    const std::optional<std::string> studio =
        rel.empty() || rel == "." ? std::nullopt : std::optional<std::string>(film::path_text(*rel.begin()));
    std::error_code ec;
    if (studio && fs::is_directory(*notes / *studio, ec)) {
      std::string line = fmt::format("\n- {}: kept {} ({}", today, chosen->id, chosen->style);
      if (!chosen->language.empty()) line += ", " + chosen->language;
      line += fmt::format(") for {}, {}", chosen->audience.empty() ? "everyone" : chosen->audience, films.period);
      if (films.event) line += ", event " + *films.event;
      line += ".\n";
      // Appended, never through a link planted at the name.
      if (auto lessons = platform::AppendFile::open(*notes / *studio / "lessons.md"); lessons)
        (void)lessons->append(line);
    }
  }
  return films;
}

std::vector<models::FilmSetView> build_film_set_view(const fs::path& vault_root, std::string_view period,
                                                     const std::vector<std::string>& events,
                                                     std::vector<FilmSetEntry> entries) {
  std::vector<models::FilmSetView> views;
  for (FilmSetEntry& entry : entries) {
    const models::FilmSet& set = entry.set;
    const bool of_event = set.event && std::ranges::find(events, *set.event) != events.end();
    if (set.period != period && !of_event) continue;
    const fs::path folder = entry.file.has_parent_path() ? entry.file.parent_path() : vault_root;
    std::map<std::string, std::string> kept = set.kept;
    for (const ReviewAnswer& answer : review_answers(vault_root, folder)) {
      const std::string_view token = first_token(answer.answer);
      const auto film =
          std::ranges::find_if(set.films, [&](const models::Film& f) { return same_letters(f.id, token); });
      if (film == set.films.end()) continue;
      kept.try_emplace(film->audience.empty() ? "everyone" : film->audience, film->id);
    }
    models::FilmSetView view;
    view.set = film::vault_display_path(vault_root, entry.file);
    view.studio = entry.studio;
    view.period = set.period;
    view.event = set.event;
    view.title = set.title;
    for (const models::Film& f : set.films) view.films.push_back(build_film_view(f, folder, kept, vault_root));
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace qm::life
