#include "core-lib/services/maps/growth_map_files.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "base/fs_error.h"
#include "base/atomic_write.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_reading.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kNoteLimitBytes = 8 * 1024 * 1024;

std::optional<std::string> read_note(const fs::path& path) {
  auto text = platform::read_regular_file(path, kNoteLimitBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

fs::path growth_map_file(const fs::path& vault, std::string_view slug) {
  return vault / "Notes" / "lurewell" / "maps" / std::string(slug) / "map.md";
}

std::optional<std::string> read_map_md(const fs::path& vault, std::string_view slug) {
  if (!decisions::is_safe_file_name(slug)) return std::nullopt;
  return read_note(growth_map_file(vault, slug));
}

bool map_is_paused(const fs::path& vault, std::string_view slug) {
  auto text = read_map_md(vault, slug);
  return text && decisions::frontmatter_is_paused(*text);
}

Result<bool> set_map_paused(const fs::path& vault, std::string_view slug, bool paused) {
  const std::string_view name = base::trim(slug);
  auto text = read_map_md(vault, name);
  if (!text) return fail(fmt::format("there is no map `{}`", slug));
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto changed = decisions::set_frontmatter_paused(*text, paused, base::format_rfc3339(base::UtcTime::from(now)));
  if (!changed) return fail(fmt::format("{}'s map.md has no frontmatter", name));
  if (*changed != *text) {
    if (auto written = base::write_file_atomically(growth_map_file(vault, name), *changed); !written) {
      return fail(written.error().display());
    }
  }
  if (!paused) {
    MapKeepalive keepalive = read_map_keepalive(vault);
    if (keepalive.erase(std::string(name)) > 0) {
      if (auto written = write_map_keepalive(vault, keepalive); !written) return fail(written.error().display());
    }
  }
  return paused;
}

MapKeepalive read_map_keepalive(const fs::path& vault) {
  auto text = read_note(base::vault_config_dir(vault) / std::string(kMapKeepaliveFile));
  if (!text) return {};
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value || !value->is_object()) return {};
  MapKeepalive out;
  for (const auto& [slug, seen] : value->as_object()) {
    if (seen.kind() == json::Kind::i64) {
      out[slug] = seen.as_i64();
    } else if (seen.kind() == json::Kind::u64 &&
               seen.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out[slug] = static_cast<std::int64_t>(seen.as_u64());
    } else {
      return {};
    }
  }
  return out;
}

Result<void> write_map_keepalive(const fs::path& vault, const MapKeepalive& keepalive) {
  const fs::path folder = base::vault_config_dir(vault);
  if (auto made = base::create_folders(folder); !made) return fail(made.error().display());
  json::Object object;
  for (const auto& [slug, seen] : keepalive) object[slug] = static_cast<long long>(seen);
  return base::write_file_atomically(folder / std::string(kMapKeepaliveFile),
                                     json::to_text(json::Value(std::move(object))));
}

OpenCardCount open_cards_by_books(const fs::path& vault) {
  OpenCardCount count;
  vault::walk_question_cards(vault / "Registry", {}, [&](const fs::path&, const std::string& text) {
    if (decisions::question_card_status(text) != "open") return true;
    const auto books = decisions::frontmatter_field(text, "books");
    const auto studio = decisions::frontmatter_field(text, "studio");
    if (!books || base::trim(*books).empty() || (studio && !base::trim(*studio).empty())) return true;
    ++count[std::string(base::trim(*books))];
    return true;
  });
  return count;
}

}  // namespace qm::services
