#include "core-lib/services/transcription/voice_memo_capture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/core.h>

#include <cctype>

#include "base/log.h"
#include "base/media_converter.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/sqlite_db.h"
#include "base/text.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVoiceMemoCaptureLog = "quillmoor::services::markdown_service";

// The column as text, whatever its storage class; NULL is absent.
std::optional<std::string> column_text(const base::sqlite::Statement& statement, int column) {
  if (statement.column_type(column) == base::sqlite::ColumnType::null) return std::nullopt;
  return std::string(statement.raw_text(column));
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

fs::path voice_memos_db_path(const fs::path& home) {
  return home / "Library" / "Group Containers" / "group.com.apple.VoiceMemos.shared" / "Recordings" /
         "CloudRecordings.db";
}

std::optional<std::string> voice_memo_title(std::string_view stored) {
  const std::string_view title = base::trim(stored);
  if (title.empty()) return std::nullopt;
  if (title.starts_with("Recording ") && all_digits(title.substr(10))) return std::nullopt;
  return std::string(title);
}

std::optional<VoiceMemoDbInfo> voice_memos_db_lookup(std::string_view file_name, const std::optional<fs::path>& home) {
  const std::optional<fs::path> base = home ? home : base::home_dir();
  if (!base) return std::nullopt;
  const fs::path path = voice_memos_db_path(*base);
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec) {
    log::debug(kVoiceMemoCaptureLog, "Voice Memos database not found at {}", path.string());
    return std::nullopt;
  }
  auto db = base::sqlite::Connection::open_read_only(path);
  if (!db) {
    log::debug(kVoiceMemoCaptureLog, "Voice Memos DB open failed ({}): {}", path.string(), db.error().display());
    return std::nullopt;
  }
  auto statement = db->prepare("SELECT ZCUSTOMLABEL, ZENCRYPTEDTITLE FROM ZCLOUDRECORDING WHERE ZPATH = ?1");
  if (!statement) {
    log::debug(kVoiceMemoCaptureLog, "Voice Memos DB query failed for {}: {}", file_name, statement.error().display());
    return std::nullopt;
  }
  (void)statement->bind(1, file_name);
  auto row = statement->step();
  if (row && !*row) {
    log::debug(kVoiceMemoCaptureLog, "No CloudRecordings row for: {}", file_name);
    return std::nullopt;
  }
  if (!row) {
    log::debug(kVoiceMemoCaptureLog, "Voice Memos DB query failed for {}: {}", file_name, row.error().display());
    return std::nullopt;
  }
  VoiceMemoDbInfo info;
  if (std::optional<std::string> label = column_text(*statement, 0)) {
    if (base::parse_rfc3339(*label, base::Rfc3339::strict)) {
      info.captured_at = std::move(label);
    } else {
      log::warn(kVoiceMemoCaptureLog, "Voice Memos DB returned non-RFC3339 timestamp for {}: {}", file_name, *label);
    }
  }
  if (std::optional<std::string> title = column_text(*statement, 1)) info.title = voice_memo_title(*title);
  return info;
}

std::optional<std::string> voice_memo_title_from_db(std::string_view file_name) {
  auto info = voice_memos_db_lookup(file_name);
  return info ? info->title : std::nullopt;
}

std::optional<std::pair<std::string, std::string>> voice_memo_file_name_time(std::string_view stem) {
  if (stem.size() <= 16 || stem[8] != ' ') return std::nullopt;
  if (!all_digits(stem.substr(0, 8)) || !all_digits(stem.substr(9, 6))) return std::nullopt;
  const std::size_t dash = stem.find('-');
  if (dash == std::string_view::npos || dash < 15 || dash + 1 >= stem.size()) return std::nullopt;
  std::string time = fmt::format("{}-{}-{}T{}:{}:{}Z", stem.substr(0, 4), stem.substr(4, 2), stem.substr(6, 2),
                                 stem.substr(9, 2), stem.substr(11, 2), stem.substr(13, 2));
  if (!base::parse_rfc3339(time, base::Rfc3339::strict)) return std::nullopt;
  return std::pair{std::move(time), std::string(stem.substr(dash + 1))};
}

std::optional<std::string> file_birth_time(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0) {
    return std::nullopt;
  }
  return base::format_rfc3339(base::UtcTime{.seconds = info.stx_btime.tv_sec, .nanos = info.stx_btime.tv_nsec},
                              "+00:00");
}

Result<std::string> voice_memo_captured_at(std::string_view file_name, const fs::path& file_path,
                                           models::VoiceSource source) {
  const bool voice_memos = source == models::VoiceSource::apple_voice_memos;
  if (voice_memos) {
    if (auto info = voice_memos_db_lookup(file_name); info && info->captured_at) {
      log::debug(kVoiceMemoCaptureLog, "captured_at from VoiceMemos DB: {} \xe2\x86\x92 {}", file_name,
                 *info->captured_at);
      return *info->captured_at;
    }
  }
  if (auto probed = base::video_creation_time(file_path)) {
    log::debug(kVoiceMemoCaptureLog, "captured_at from ffmpeg probe ({}): {}", file_path.string(), *probed);
    return *probed;
  }
  if (voice_memos) {
    const std::string stem_text = file_path.stem().string();
    const std::string stem = base::is_valid_utf8(stem_text) ? stem_text : std::string(file_name);
    if (auto named = voice_memo_file_name_time(stem)) {
      log::warn(kVoiceMemoCaptureLog,
                "captured_at from filename parse ({}): {} (DB + ffmpeg both failed \xe2\x80\x94 may drift across "
                "machines at year boundaries)",
                stem, named->first);
      return named->first;
    }
  }
  if (auto born = file_birth_time(file_path)) {
    log::warn(kVoiceMemoCaptureLog,
              "captured_at from file birth time (machine-dependent): {} \xe2\x86\x92 {} (sync may have stamped this "
              "with import date)",
              file_path.string(), *born);
    return *born;
  }
  return fail(fmt::format("Could not determine captured_at for voice memo: {} (every fallback failed)", file_name));
}

}  // namespace qm::services
