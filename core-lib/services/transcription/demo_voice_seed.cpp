#include "core-lib/services/transcription/demo_voice_seed.h"

#include <fmt/core.h>

#include <chrono>

#include "codec/yaml_codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/asset_note_names.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/services/vault/vault_paths.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDemoVoiceSeedLog = "quillmoor::services::demo_voice_seed";

constexpr std::string_view kPruneQuery =
    "SELECT file_path, source_file FROM registry_items\n"
    "                 WHERE item_type = 'voice_memo' AND source_file IS NOT NULL";

bool file_exists(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// A manifest names a recording by its bare name: anything that could reach
// another folder is refused.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// `path` lies in `root` (or is it), compared by whole components.
bool lies_under(const fs::path& path, const fs::path& root) {
  const fs::path p = path.lexically_normal(), r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty() && std::next(ri) == r.end()) break;  // a trailing separator
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

// The RFC 3339 text again, in its own offset: "2024-05-01T09:30:00+02:00".
std::optional<std::string> rewrite_with_offset(std::string_view text, std::string& failure) {
  auto utc = base::parse_rfc3339(text, base::Rfc3339::strict);
  if (!utc) {
    failure = utc.error().display();
    return std::nullopt;
  }
  std::int64_t offset = 0;
  std::string zone = "+00:00";
  if (text.back() != 'Z' && text.back() != 'z' && text.size() >= 6) {
    zone = std::string(text.substr(text.size() - 6));
    offset = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 + ((zone[4] - '0') * 10 + (zone[5] - '0')) * 60;
    if (zone[0] == '-') offset = -offset;
  }
  base::UtcTime local = *utc;
  local.seconds += offset;
  return base::format_rfc3339(local, zone);
}

}  // namespace

fs::path fixture_manifest_path(const fs::path& root, std::string_view name) {
  return root / "generate" / "audio" / "manifests" / (std::string(name) + ".yaml");
}

fs::path fixture_audio_path(const fs::path& root, std::string_view name) {
  return root / "fixtures" / "dezozodirud" / "audio" / (std::string(name) + ".m4a");
}

Result<void> seed_demo_voice_memos(const fs::path& demo_root, std::string_view identity_id,
                                   index::RegistryIndex* index) {
  const fs::path manifest_path = fixture_manifest_path(demo_root, identity_id);
  std::error_code ec;
  if (!file_exists(manifest_path)) {
    log::debug(kDemoVoiceSeedLog, "Demo voice seed: no audio manifest at {}", manifest_path.string());
    return {};
  }
  auto text = base::read_bounded(manifest_path, base::FileKind::data);
  if (!text) return fail(text.error().context(fmt::format("read audio manifest {}", manifest_path.string())));
  auto entries = codec::read_from_yaml<std::vector<DemoVoiceEntry>>(*text);
  if (!entries) {
    return fail(entries.error().context(fmt::format("parse audio manifest {}", manifest_path.string())));
  }
  auto config = config::load_config();
  if (!config) return fail(config.error().context("load config for voice seed"));
  const fs::path registry = models::registry_dir(*config);
  const std::optional<std::string> identity_folder = base::get_current_identity_folder();

  std::size_t ingested = 0, pruned = 0;
  for (const DemoVoiceEntry& entry : *entries) {
    if (!plain_file_name(entry.file)) {
      log::warn(kDemoVoiceSeedLog, "Demo voice seed: not a plain file name, skipping {}", entry.file);
      continue;
    }
    const fs::path audio = fixture_audio_path(demo_root, entry.file);
    if (!file_exists(audio)) {
      log::warn(kDemoVoiceSeedLog, "Demo voice seed: audio file missing, skipping {}", audio.string());
      continue;
    }
    const std::string audio_text = base::lossy_utf8(audio.native());
    if (index != nullptr) {
      auto known = index::items_by_source_file(*index, audio_text);
      if (known && !known->empty()) continue;
    }
    std::string failure;
    auto captured_at = rewrite_with_offset(entry.datetime, failure);
    if (!captured_at) {
      log::warn(kDemoVoiceSeedLog, "Demo voice seed: bad datetime {} ({}), skipping", entry.datetime, failure);
      continue;
    }

    models::AssetFrontmatter fm;
    fm.status = models::AssetStatus::pending;
    fm.visual_status = models::VisualStatus::not_applicable;
    fm.audio_status = models::AudioStatus::pending;
    fm.voice_source = models::VoiceSource::app_recorded;
    fm.md_created_at = base::now_utc_text();
    fm.captured_at = *captured_at;
    fm.source_file = audio_text;
    fm.original_filename = fmt::format("{}.m4a", entry.file);
    fm.identity = std::string(identity_id);
    if (!entry.title.empty()) fm.title = entry.title;
    if (!entry.language.empty() && entry.language != "auto") fm.language_override = entry.language;
    const std::string body = fmt::format("# {}\n\n## Transcription\n\n_Pending transcription..._\n",
                                         entry.title.empty() ? std::string_view("Voice Memo") : entry.title);

    const fs::path note = identity_folder
                              ? base::identity_voice_asset_path(registry, *identity_folder, *captured_at, entry.file)
                              : base::voice_asset_path(registry, *captured_at, entry.file);
    fs::create_directories(note.parent_path(), ec);
    auto composed = models::compose_asset_markdown(fm, body);
    if (!composed) return fail(composed.error().context("create voice-memo markdown"));
    if (auto written = base::write_file_atomically(note, *composed); !written) return written;
    if (index != nullptr) (void)index::upsert_registry_item(*index, note);
    ++ingested;
    log::info(kDemoVoiceSeedLog, "Demo voice seed: ingested {} ({})", entry.file, entry.title);
  }

  if (index != nullptr) {
    std::vector<std::string> retired;
    {
      // The index's lock cannot be left broken by an earlier holder here, so
      // taking it does not fail.
      auto db = index->lock();
      auto stmt = db->prepare(kPruneQuery);
      if (!stmt) return fail(std::move(stmt.error()));
      for (;;) {
        auto more = stmt->step();
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        auto path = stmt->text(0);
        auto source = stmt->text(1);
        if (!path || !source) continue;
        if (lies_under(*source, demo_root) && !file_exists(*source)) retired.push_back(std::move(*path));
      }
    }
    for (const std::string& path : retired) {
      fs::remove(path, ec);
      (void)index::delete_registry_item(*index, path);
      ++pruned;
      log::info(kDemoVoiceSeedLog, "Demo voice seed: pruned retired fixture asset {}", path);
    }
  }

  if (ingested != 0 || pruned != 0) {
    log::info(kDemoVoiceSeedLog, "Demo voice seed: {} ingested, {} pruned for {}", ingested, pruned, identity_id);
  }
  return {};
}

}  // namespace qm::services
