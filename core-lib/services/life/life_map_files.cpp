#include "core-lib/services/life/life_map_files.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <system_error>

#include "codec/codec.h"
#include "core-lib/services/life/life_notes.h"
#include "core-lib/services/life/life_people.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/vault_layout.h"
#include "decisions/life_records.h"

namespace qm::life {

namespace fs = std::filesystem;

std::string today_ymd() { return base::local_day_text(base::unix_now()); }

std::optional<fs::path> resolve_life_map_path(const fs::path& notes_root, std::string_view vault_path) {
  constexpr std::string_view kPrefix = "Notes/";
  if (!vault_path.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = vault_path.substr(kPrefix.size());
  fs::path out = notes_root;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == ".." || part.find_first_of("\\:") != std::string_view::npos ||
        part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    out /= std::string(part);
    if (slash == std::string_view::npos) return out;
    rest.remove_prefix(slash + 1);
  }
}

decisions::maps::VaultFileSet collect_life_map_files(const fs::path& notes_root) {
  const decisions::maps::MapProfile& profile = decisions::maps::life_profile();
  decisions::maps::VaultFileSet files;
  for (const std::string& folder : {profile.maps_folder, profile.who_folder}) {
    const std::optional<fs::path> dir = resolve_life_map_path(notes_root, folder);
    if (!dir) continue;
    std::error_code ec;
    fs::recursive_directory_iterator it(*dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_regular_file(type_ec) || it->path().extension() != ".md") continue;
      const fs::path rel = it->path().lexically_relative(notes_root);
      if (rel.empty() || rel.begin()->native() == "..") continue;
      std::string key = base::lossy_utf8(rel.generic_string());
      std::replace(key.begin(), key.end(), '\\', '/');
      auto text = read_text_file(it->path());
      if (!text) continue;
      files.emplace("Notes/" + key, std::move(*text));
    }
  }
  return files;
}

Result<void> write_life_map_file(const fs::path& notes_root, std::string_view vault_path, std::string_view text,
                                 const std::optional<std::optional<std::string>>& expected) {
  const std::optional<fs::path> target = resolve_life_map_path(notes_root, vault_path);
  if (!target) return fail(std::string(vault_path) + " is not a life map path");
  if (auto written = write_life_note(*target, text, expected); !written) {
    return fail(written.error().message());
  }
  return {};
}

LifePeopleContext build_life_people_context(const fs::path& notes_root, const fs::path& registry_dir) {
  const models::LifePeopleView view = list_life_people(registry_dir, list_life_months(notes_root / "life" / "months"));
  LifePeopleContext context;
  for (const models::LifePerson& listed : view.people) {
    // The listing's form reads back as a person; one that does not is left out.
    if (auto person = codec::read_from_value<models::Person>(codec::to_json_value(listed))) {
      context.people.push_back(std::move(*person));
    }
  }
  if (view.me) context.own_name = view.me->name;
  return context;
}

LifePeopleContext life_people_context(const models::AppConfig& config) {
  return build_life_people_context(models::notes_dir(config), models::registry_dir(config));
}

Result<std::uint64_t> sync_life_map(const models::AppConfig& config) {
  const fs::path notes = models::notes_dir(config);
  const decisions::maps::VaultFileSet files = collect_life_map_files(notes);
  const LifePeopleContext context = life_people_context(config);
  auto existing_paths = [](const decisions::maps::VaultFileSet& set) {
    std::set<std::string> out;
    for (const auto& [path, text] : set) out.insert(path);
    return out;
  };
  std::optional<std::string_view> own;
  if (context.own_name) own = *context.own_name;
  std::vector<decisions::LifeMapFile> plan =
      decisions::life_map_files(context.people, own, existing_paths(files), today_ymd());
  // What each planned path holds before its write: the plan was made from it.
  decisions::maps::VaultFileSet seen = files;
  if (auto setup = read_text_file(notes / "setup.md")) {
    for (const decisions::LifeMapFile& f : plan) seen[f.path] = f.content;
    std::vector<decisions::LifeMapFile> named = decisions::first_answer_life_files(
        decisions::read_named_people(*setup), own, existing_paths(seen), today_ymd());
    plan.insert(plan.end(), std::make_move_iterator(named.begin()), std::make_move_iterator(named.end()));
  }
  decisions::maps::VaultFileSet before = files;
  for (const decisions::LifeMapFile& f : plan) {
    // Absent from the set: the note must still not exist.
    std::optional<std::optional<std::string>> held(std::in_place);
    if (auto it = before.find(f.path); it != before.end()) held->emplace(it->second);
    if (auto written = write_life_map_file(notes, f.path, f.content, held); !written) {
      return fail(std::move(written.error()));
    }
    before[f.path] = f.content;
  }
  return plan.size();
}

}  // namespace qm::life
