#include "core-lib/services/studios/studios.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "codec/yaml_codec.h"
#include "core-lib/services/note_fields.h"
#include "core-lib/services/maps/map_folders.h"
#include "core-lib/services/studios/studio_home.h"
#include "base/fs_error.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "decisions/lwf_review/lwf_review.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

struct BriefHeader {
  std::string record = "brief";
  std::string studio;
  std::optional<std::string> map;
  std::optional<std::string> sector;
  std::optional<std::string> bet;
  std::optional<std::string> period;
  std::optional<std::string> about;
  std::string from;
  std::string status = "open";
  std::string created;
};

}  // namespace

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::BriefHeader> = record<services::BriefHeader>(
    "BriefHeader", field(&services::BriefHeader::record, "record"), field(&services::BriefHeader::studio, "studio"),
    field(&services::BriefHeader::map, "map").defaulted().omit_if_none(),
    field(&services::BriefHeader::sector, "sector").defaulted().omit_if_none(),
    field(&services::BriefHeader::bet, "bet").defaulted().omit_if_none(),
    field(&services::BriefHeader::period, "period").defaulted().omit_if_none(),
    field(&services::BriefHeader::about, "about").defaulted().omit_if_none(),
    field(&services::BriefHeader::from, "from"), field(&services::BriefHeader::status, "status"),
    field(&services::BriefHeader::created, "created"));
}  // namespace qm::codec

namespace qm::services {

namespace {

std::optional<std::string> read_studio_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> kept(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed(base::trim(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string maps_folder_of(const std::string& studios_folder) {
  std::string maps = studios_folder;
  maps.replace(maps.rfind("studios"), 7, "maps");
  return maps;
}

StudioSummary read_studio(const fs::path& studio_dir, std::string name, std::string folder, std::string_view charter) {
  StudioSummary summary{.name = std::move(name), .folder = std::move(folder)};
  summary.title = note_heading_title(charter).value_or(summary.name);
  summary.purpose = note_first_paragraph(charter);
  std::vector<std::pair<std::string, std::string>> briefs;
  std::error_code ec;
  for (fs::directory_iterator it(studio_dir / "queue", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    if (auto text = read_studio_text(it->path())) briefs.emplace_back(it->path().filename().string(), std::move(*text));
  }
  std::sort(briefs.begin(), briefs.end());
  for (const auto& [file, text] : briefs) {
    BriefSummary brief{.file = file,
                       .title = note_heading_title(text).value_or(fs::path(file).stem().string()),
                       .status = note_frontmatter_value(text, "status").value_or("open"),
                       .map = note_frontmatter_value(text, "map"),
                       .period = note_frontmatter_value(text, "period")};
    if (brief.status == "open")
      ++summary.open;
    else if (brief.status == "working")
      ++summary.working;
    else if (brief.status == "blocked")
      ++summary.blocked;
    else if (brief.status == "done")
      ++summary.done;
    summary.queue.push_back(std::move(brief));
  }
  if (auto reply = read_studio_text(studio_dir / "last-reply.md")) summary.last_reply = read_last_reply(*reply);
  return summary;
}

std::string charter_text(bool quillmoor, std::string_view name, std::string_view title, std::string_view purpose,
                         std::string_view makes, std::string_view date) {
  const bool memories = makes == "memories";
  std::string t;
  t += fmt::format("---\nrecord: studio\nname: {}\nmakes: {}\nstarted: {}\n---\n", name, makes, date);
  t += fmt::format("# {}\n\n{}\n\n", title, purpose);
  t += "## What it owns\n";
  t += fmt::format("- This folder: `queue/`, `lessons.md`, {}, `log.md`.\n",
                   quillmoor ? "`house-style.md`" : "`house-style-<map>.md`");
  t += fmt::format("- `Media/studios/{}/` (outside git): drafts, renders, samples, gallery pages.\n\n", name);
  t += "## What it never touches\n";
  t += fmt::format("- {} It reads\n",
                   quillmoor ? "The month entries, people's and places' notes, the archive and cards' records: those "
                               "are the rounds'."
                             : "A map's `map.md`, `strategy.md`, plan, bets, parties, drafts or cards' records: those "
                               "are the rounds'.");
  t += fmt::format(
      "  them for {}, and hands back through the brief only.{}\n\n",
      memories ? "the material, the people and the person's own words" : "the message, the pains and the voice",
      memories ? "\n- The person's photo library and their originals: it works on copies and renders." : "");
  t += "## What it never does\n";
  t += "- Post, upload, publish, send, comment, sign up or buy anything. A piece goes out only when the person says "
       "yes,\n  and the round does the sending.\n";
  if (memories) {
    t += "- Put a time, place, name, count or quote on screen that the data does not give.\n"
         "- Generate, animate, redraw or restore a person, unless the person asks for that one photo.\n"
         "- Use a real person's voice without their consent.\n";
  } else {
    t += "- Invent a result, a user, a quote or a number, or show the product doing what it does not.\n"
         "- Use a real person's face, voice or work without their consent.\n";
  }
  t += "\n## Budget\n";
  t += fmt::format("- Hosted generation: none until the person writes an amount here ({}). Local tools first.\n",
                   quillmoor ? "a standing approval" : "a standing approval, law 20");
  t += fmt::format("- Disk: keep `Media/studios/{}/` under 20 GB.\n", name);
  return t;
}

}  // namespace

bool is_studio_name(std::string_view s) {
  if (s.empty() || s.size() > 64 || s.front() == '-' || s.back() == '-' || s.find("--") != std::string_view::npos) {
    return false;
  }
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string last_reply_note(std::string_view at, const std::optional<std::string>& card, std::string_view text) {
  std::string note = fmt::format("---\nrecord: last-reply\nat: {}\n", at);
  if (card) note += fmt::format("card: {}\n", *card);
  note += "---\n";
  note += decisions::review::collapse_whitespace(text);
  note += '\n';
  return note;
}

std::optional<LastReply> read_last_reply(std::string_view note) {
  auto at = note_frontmatter_value(note, "at");
  if (!at) return std::nullopt;
  return LastReply{*at, note_frontmatter_value(note, "card"),
                   decisions::review::collapse_whitespace(note_body_after_frontmatter(note))};
}

std::vector<StudioSummary> list_studios(const fs::path& vault) {
  std::vector<StudioSummary> studios;
  const StudioHome home = studio_home(vault);
  if (!home.folder) return studios;
  std::error_code ec;
  for (fs::directory_iterator it(vault / *home.folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto charter = read_studio_text(it->path() / "CHARTER.md");
    if (!charter) continue;
    std::string name = base::lossy_utf8(it->path().filename().string());
    studios.push_back(read_studio(it->path(), name, *home.folder + "/" + name, *charter));
  }
  std::sort(studios.begin(), studios.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return studios;
}

Result<StudioSummary> make_studio(const fs::path& vault, std::string_view name, std::string_view title,
                                  std::string_view purpose, const std::optional<std::string>& makes,
                                  std::string_view date) {
  const StudioHome home = studio_home(vault);
  if (!home.folder) return fail(home.edition + " has no studios.");
  const bool quillmoor = home.folder->starts_with("Notes/quillmoor/");
  std::string kind(makes ? base::trim(*makes) : std::string_view());
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  if (kind.empty()) kind = quillmoor ? "memories" : "words";
  if (kind != "words" && kind != "software" && kind != "memories")
    return fail(fmt::format("`makes: {}` is not `words`, `software` or `memories`", kind));
  if (!is_studio_name(name)) {
    return fail(fmt::format(
        "`{}` is not a studio name: lowercase letters, digits and dashes, such as `content` or `analytics`", name));
  }
  const std::string what = decisions::review::collapse_whitespace(purpose);
  if (what.empty()) return fail(std::string("purpose is empty: say what the studio is for, in one or two sentences"));
  const std::string folder = *home.folder + "/" + std::string(name);
  const fs::path dir = vault / folder;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dir / "CHARTER.md", ec)))
    return fail(fmt::format("A studio `{}` already exists ({}/CHARTER.md).", name, folder));
  // A title given over several lines would break the heading; it is kept as one line.
  std::string heading = decisions::review::collapse_whitespace(title);
  if (heading.empty()) {
    heading = std::string(name);
    std::replace(heading.begin(), heading.end(), '-', ' ');
    heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
    heading += " studio";
  }
  if (auto made = base::create_folders(dir / "queue"); !made)
    return fail(fmt::format("Could not create {}: {}", dir.string(), made.error().display()));
  const std::pair<std::string_view, std::string> files[] = {
      {"CHARTER.md", charter_text(quillmoor, name, heading, what, kind, date)},
      {"lessons.md", fmt::format("# {}: lessons\n\nWhat the person picked and refused, and why, newest first. Every no "
                                 "teaches the voice.\n",
                                 heading)},
      {"log.md", fmt::format("# {}: log\n\n- {} \u00b7 studio made.\n", heading, date)},
  };
  for (const auto& [file, text] : files) {
    if (auto written = base::write_file_atomically(dir / file, text); !written)
      return fail(fmt::format("Could not write {}: {}", file, written.error().message()));
  }
  (void)base::create_folders(vault / "Media" / "studios" / std::string(name));
  return read_studio(dir, std::string(name), folder, read_studio_text(dir / "CHARTER.md").value_or(std::string()));
}

Result<std::string> write_studio_brief(const fs::path& vault, const StudioBrief& brief, std::string_view date) {
  const StudioHome home = studio_home(vault);
  if (!home.folder) return fail(home.edition + " has no studios.");
  if (!is_studio_name(brief.studio)) return fail(fmt::format("`{}` is not a studio name", brief.studio));
  const fs::path studios = vault / *home.folder;
  std::error_code ec;
  if (!fs::is_regular_file(studios / brief.studio / "CHARTER.md", ec)) {
    std::vector<std::string> names;
    for (const auto& s : list_studios(vault)) names.push_back(s.name);
    if (names.empty()) {
      return fail(fmt::format(
          "There is no studio `{}`, and this vault has none yet. Ask the person whether to make one (`create_studio`).",
          brief.studio));
    }
    return fail(
        fmt::format("There is no studio `{}`. This vault's studios: {}.", brief.studio, fmt::join(names, ", ")));
  }
  const std::string title = decisions::review::collapse_whitespace(brief.title);
  const std::string_view text = base::trim(brief.brief);
  if (title.empty() || text.empty()) {
    return fail(std::string(
        "A brief needs a `title` and its `brief` (the bet and next step, the reader, the message, the proof, what to "
        "make)"));
  }
  const std::optional<std::string> map = kept(brief.map);
  const std::string maps_folder = maps_folder_of(*home.folder);
  // A map that is not a plain folder name can never name a map.
  if (map && (!is_studio_name(*map) || !fs::is_regular_file(vault / maps_folder / *map / "map.md", ec)))
    return fail(fmt::format("There is no map `{}` ({}/{}/map.md).", *map, maps_folder, *map));
  const std::string queue_rel = *home.folder + "/" + brief.studio + "/queue";
  const fs::path queue = vault / queue_rel;
  if (auto made = base::create_folders(queue); !made)
    return fail(fmt::format("Could not create {}: {}", queue.string(), made.error().display()));

  BriefHeader header{.studio = brief.studio,
                     .map = map,
                     .sector = kept(brief.sector),
                     .bet = kept(brief.bet),
                     .period = kept(brief.period),
                     .about = kept(brief.about),
                     .from = brief.from,
                     .created = std::string(date)};
  auto yaml = codec::to_yaml_text(header);
  if (!yaml) return fail(fmt::format("Could not write the brief: {}", yaml.error().message()));
  const std::string note = base::compose_markdown(*yaml, fmt::format("# {}\n\n{}\n", title, text));

  std::string slug = map_slug(title).substr(0, 60);
  while (slug.ends_with('-')) slug.pop_back();
  if (slug.empty()) slug = "brief";
  // A second brief of the same title on the same day gets its own file; the
  // file is made only where none is, so two writers never share one.
  for (int n = 1; n < 1000; ++n) {
    const std::string name = fmt::format("{}-{}{}.md", date, slug, n == 1 ? std::string() : fmt::format("-{}", n));
    auto made = base::create_file_atomically(queue / name, note);
    if (!made) return fail(fmt::format("Could not write the brief: {}", made.error().message()));
    if (*made) return queue_rel + "/" + name;
  }
  return fail(std::string("Could not write the brief: too many briefs of that name today"));
}

}  // namespace qm::services
