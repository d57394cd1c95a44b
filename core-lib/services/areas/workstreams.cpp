#include "core-lib/services/areas/workstreams.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/services/note_fields.h"
#include "base/atomic_write.h"
#include "base/edition_in_force.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/vault/note_rewrites.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_frontmatter.h"
#include "decisions/slug_rules.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;
using base::Edition;

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr std::string_view kExampleName = "client-timesheet";

// The last "- " line of the log, without its marker; a trailing empty line
// does not count.
std::optional<std::string> last_log_line(const fs::path& log) {
  auto text = qm::vault::read_note_text(log);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  for (;;) {
    const auto nl = rest.rfind('\n');
    const std::string_view line = base::trim(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
    if (line.size() > 1 && line.starts_with("- ")) return std::string(line.substr(2));
    if (nl == std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, nl);
  }
}

std::string area_set_of(const std::vector<AreaEntry>& areas, const std::optional<std::string>& area) {
  if (!area) return {};
  for (const AreaEntry& a : areas) {
    if (a.slug == *area) return a.set;
  }
  return {};
}

std::string name_in_words(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '-') c = ' ';
  }
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string display_error(const Error& e) { return e.display(); }

// One of a new workstream's files, made whole where none is. One that a
// killed creation left is kept; anything else at its place (a link, a
// folder) is refused and nothing is written through it.
Result<void> make_workstream_file(const fs::path& folder, std::string_view name, std::string_view text) {
  Result<bool> made = base::create_file_atomically(folder / name, text);
  if (!made) return fail(fmt::format("Could not write {}: {}", name, display_error(made.error())));
  std::error_code ec;
  if (!*made && !fs::is_regular_file(fs::symlink_status(folder / name, ec))) {
    return fail(fmt::format("Could not write {}: {} is not a regular file", name, (folder / name).string()));
  }
  return {};
}

}  // namespace

std::string workstreams_vault_path(Edition edition) {
  return fmt::format("Notes/{}/workstreams", base::edition_folder_word(edition));
}

fs::path workstreams_folder(const fs::path& vault, Edition edition) {
  return vault / "Notes" / std::string(base::edition_folder_word(edition)) / "workstreams";
}

fs::path workstream_dir(const fs::path& vault, Edition edition, std::string_view name) {
  return workstreams_folder(vault, edition) / std::string(name);
}

bool workstream_has_charter(const fs::path& vault, Edition edition, std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(workstream_dir(vault, edition, name) / "CHARTER.md", ec);
}

models::WorkstreamSummary workstream_summary(const fs::path& vault, Edition edition, std::string_view name,
                                             std::string_view charter) {
  const fs::path folder = workstream_dir(vault, edition, name);
  models::WorkstreamSummary s;
  s.name = std::string(name);
  s.title = note_heading_title(charter).value_or(s.name);
  s.purpose = note_first_paragraph(charter);
  s.area = note_frontmatter_value(charter, "area");
  s.wake = note_frontmatter_value(charter, "wake");
  s.folder = fmt::format("{}/{}", workstreams_vault_path(edition), name);
  QueueScan scan = scan_queue(folder);
  s.open = scan.open;
  s.working = scan.working;
  s.blocked = scan.blocked;
  s.done = scan.done;
  s.queue = std::move(scan.queue);
  s.last = last_log_line(folder / "log.md");
  return s;
}

std::optional<models::WorkstreamSummary> workstream_from_folder(const fs::directory_entry& entry, const fs::path& vault,
                                                                Edition edition, const std::vector<AreaEntry>& areas) {
  const std::string name = base::lossy_utf8(entry.path().filename().string());
  if (!decisions::is_exact_slug(name)) return std::nullopt;
  auto charter = qm::vault::read_note_text(entry.path() / "CHARTER.md");
  if (!charter) return std::nullopt;
  models::WorkstreamSummary s = workstream_summary(vault, edition, name, *charter);
  s.set = area_set_of(areas, s.area);
  return s;
}

std::vector<models::WorkstreamSummary> list_workstreams(const fs::path& vault, Edition edition) {
  std::vector<models::WorkstreamSummary> out;
  std::error_code ec;
  fs::directory_iterator it(workstreams_folder(vault, edition), ec);
  if (ec) return out;
  const auto areas = read_areas(vault, edition);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (auto s = workstream_from_folder(*it, vault, edition, areas)) out.push_back(std::move(*s));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

std::string charter_text(std::string_view name, std::string_view area_slug, const std::optional<std::string>& wake,
                         std::string_view started, std::string_view title, std::string_view purpose) {
  // The wake text comes from outside: quoted whenever it could break its line.
  const std::string wake_line = wake ? fmt::format("wake: {}\n", decisions::yaml_line_value(*wake)) : std::string();
  return fmt::format(
      "---\n"
      "record: workstream\n"
      "name: {0}\n"
      "area: {1}\n"
      "{2}started: {3}\n"
      "---\n"
      "# {4}\n"
      "\n"
      "{5}\n"
      "\n"
      "## What it owns\n"
      "- This folder: `queue/`, `lessons.md`, `log.md`.\n"
      "- `Media/workstreams/{0}/` (outside git): drafts and working files.\n"
      "\n"
      "## What it never does\n"
      "- Send, submit, publish, pay or sign anything. It prepares; the person says yes on a card; what goes out goes\n"
      "  out from the person's own account, exactly as approved.\n"
      "- Invent an hour, an amount, a date or a name. Unknown stays unknown and becomes a card.\n"
      "\n"
      "## How it works a job\n"
      "1. Set the job `working` and say so in `log.md`.\n"
      "2. Do the work, then ask one card (`workstream: {0}`) with what it made as the card's review page.\n"
      "3. On the answer, keep what was corrected in `lessons.md`, finish, and set the job `done` with its outputs.\n",
      name, area_slug, wake_line, started, title, purpose);
}

Result<models::WorkstreamSummary> make_workstream(const fs::path& vault, Edition edition,
                                                  const WorkstreamFields& fields, std::string_view started) {
  if (edition != Edition::Hearthly) {
    return fail(fmt::format("{} does not run workstreams.", base::edition_display_name(edition)));
  }
  const std::string& name = fields.name;
  if (!decisions::is_exact_slug(name)) {
    return fail(fmt::format("`{}` is not a workstream name: lowercase letters, digits and dashes, such as `{}`", name,
                            kExampleName));
  }
  const std::string purpose = words_joined(fields.purpose);
  if (purpose.empty()) {
    return fail(std::string("purpose is empty: say what the workstream is for, in one or two sentences"));
  }
  const std::string areas_file = areas_file_vault_path(edition);
  const auto areas = read_areas(vault, edition);
  const std::string wanted_slug = decisions::slugify(fields.area);
  const std::string_view wanted_name = base::trim(fields.area);
  const AreaEntry* area = nullptr;
  for (const AreaEntry& a : areas) {
    if (a.slug == wanted_slug || base::ascii_lower(a.name) == base::ascii_lower(wanted_name)) {
      area = &a;
      break;
    }
  }
  if (!area) {
    std::vector<std::string> slugs;
    for (const AreaEntry& a : areas) {
      if (a.runs.kind != AreaRuns::Kind::health) slugs.push_back(a.slug);
    }
    return fail(fmt::format("There is no area `{}` in {} (areas: {}).", fields.area, areas_file,
                            slugs.empty() ? std::string("none yet") : fmt::format("{}", fmt::join(slugs, ", "))));
  }
  switch (area->runs.kind) {
    case AreaRuns::Kind::app:
      return fail(fmt::format("`{}` is handed to {}, which runs its own work.", area->name,
                              base::edition_display_name(area->runs.app)));
    case AreaRuns::Kind::health:
      return fail(std::string("Health is not run here."));
    case AreaRuns::Kind::unset:
      return fail(fmt::format("`{}` is still in tabs: set its `runs: here` in {} first.", area->name, areas_file));
    case AreaRuns::Kind::here:
      break;
  }
  const fs::path folder = workstream_dir(vault, edition, name);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(folder / "CHARTER.md", ec))) {
    return fail(fmt::format("A workstream `{}` already exists ({}/{}/CHARTER.md).", name,
                            workstreams_vault_path(edition), name));
  }
  std::string title(base::trim(fields.title));
  if (title.empty()) title = name_in_words(name);
  fs::create_directories(folder / "queue", ec);
  if (ec) return fail(fmt::format("Could not create {}: {}", (folder / "queue").string(), ec.message()));

  std::optional<std::string> wake;
  if (fields.wake && !base::trim(*fields.wake).empty()) wake = std::string(base::trim(*fields.wake));
  const std::string charter = charter_text(name, area->slug, wake, started, title, purpose);
  // New files beside the new charter, made whole (a temporary file renamed
  // into place, so a kill leaves each file entire or absent), never through a
  // link, and only where none is: the lessons and log a killed creation left
  // stay as they are.
  const std::string lessons =
      fmt::format("# {}: lessons\n\nWhat the person corrected, and why, newest first.\n", title);
  if (auto w = make_workstream_file(folder, "lessons.md", lessons); !w) return fail(std::move(w.error()));
  const std::string log = fmt::format("# {}: log\n\n- {} \u00b7 workstream made.\n", title, started);
  if (auto w = make_workstream_file(folder, "log.md", log); !w) return fail(std::move(w.error()));
  // The charter comes last: a workstream is there once its charter is, and
  // it is made only where none is, so two creations at once cannot both
  // write one.
  Result<bool> chartered = base::create_file_atomically(folder / "CHARTER.md", charter);
  if (!chartered) return fail(fmt::format("Could not write CHARTER.md: {}", display_error(chartered.error())));
  if (!*chartered) {
    return fail(fmt::format("A workstream `{}` already exists ({}/{}/CHARTER.md).", name,
                            workstreams_vault_path(edition), name));
  }
  fs::create_directories(vault / "Media" / "workstreams" / name, ec);

  const std::string written = qm::vault::read_note_text(folder / "CHARTER.md").value_or(std::string());
  models::WorkstreamSummary summary = workstream_summary(vault, edition, name, written);
  summary.set = area->set;
  return summary;
}

std::optional<std::string> workstream_area_set(const fs::path& vault, std::string_view name) {
  if (!decisions::is_exact_slug(name)) return std::nullopt;
  auto charter = qm::vault::read_note_text(workstream_dir(vault, Edition::Tallyfern, name) / "CHARTER.md");
  if (!charter) return std::nullopt;
  const auto area = note_frontmatter_value(*charter, "area");
  if (!area) return std::nullopt;
  for (const AreaEntry& a : read_areas(vault, Edition::Tallyfern)) {
    if (a.slug == *area) return a.set.empty() ? std::nullopt : std::optional<std::string>(a.set);
  }
  return std::nullopt;
}

// Blanks between words become one space; the bytes of other characters are
// never looked at one by one, so UTF-8 text stays whole.
std::string words_joined(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

QueueScan scan_queue(const fs::path& workstream_folder) {
  QueueScan scan;
  std::vector<std::pair<std::string, std::string>> jobs;
  std::error_code ec;
  for (fs::directory_iterator it(workstream_folder / "queue", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    auto text = qm::vault::read_note_text(it->path());
    if (!text) continue;
    jobs.emplace_back(base::lossy_utf8(it->path().filename().string()), std::move(*text));
  }
  std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [file, text] : jobs) {
    const std::string status = note_frontmatter_value(text, "status").value_or("open");
    if (status == "working") {
      ++scan.working;
    } else if (status == "blocked") {
      ++scan.blocked;
    } else if (status == "done") {
      ++scan.done;
      continue;
    } else {
      ++scan.open;
    }
    scan.queue.push_back({"queue/" + file, note_heading_title(text).value_or(file), status});
  }
  return scan;
}

}  // namespace qm::services
