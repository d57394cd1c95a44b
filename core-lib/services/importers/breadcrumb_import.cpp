#include "core-lib/services/importers/breadcrumb_import.h"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core-lib/services/importers/apple_health.h"
#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/message_importers.h"
#include "core-lib/services/importers/transactions.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "core-lib/utils/civil_days.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"
#include "platform/child_process.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;
using models::BreadcrumbEntry;

namespace {

constexpr std::string_view kGitKind = "git";
constexpr std::chrono::seconds kGitConfigLimit{60};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The lines of a text: split at "\n", a "\r" before it dropped; a final line
// break ends the last line rather than starting an empty one.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::uint64_t> write_git_entries(std::string_view output, const std::optional<std::string>& author_email,
                                        std::string_view repo_name, const models::BreadcrumbSource& source,
                                        const BreadcrumbFolders& folders) {
  std::unordered_set<std::string> taken;
  std::vector<BreadcrumbEntry> entries;
  for (std::string_view line : text_lines(output)) {
    if (auto entry = read_git_log_line(line, author_email, repo_name, taken)) entries.push_back(std::move(*entry));
  }
  std::ranges::stable_sort(entries, {}, &BreadcrumbEntry::ts);
  // A repository is read again from the start of the last import's day:
  // the entries join those already kept instead of replacing them.
  return keep_breadcrumb_entries(entries, source, folders, kGitKind);
}

bool can_examine(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

Result<std::uint64_t> import_git_repo(const models::breadcrumb::GitRepo& kind, const models::BreadcrumbSource& source,
                                      const BreadcrumbFolders& folders) {
  const fs::path repo(kind.path);
  if (!can_examine(repo / ".git") && !can_examine(repo)) {
    return fail(fmt::format("Not a git repository: {}", kind.path));
  }
  platform::SpawnOptions git;
  git.program = "git";
  git.args = {"log", std::string(kGitLogFormat), "--all"};
  if (source.last_imported_at) {
    const std::optional<std::int64_t> start = importers::import_window_start(source.last_imported_at);
    git.args.push_back("--after=" + (start ? importers::utc_rfc3339(*start) : *source.last_imported_at));
  }
  git.out = platform::Stdio::pipe;
  git.err = platform::Stdio::pipe;
  // The repository is read, never allowed to start a program of its own (a
  // signature check's gpg, a pager, a hook); `-C` and the overrides go first.
  if (auto guarded = vault_repo::guard_git_child(git, kind.path, kGitConfigLimit); !guarded) {
    return fail(fmt::format("Failed to run git log: {}", guarded.error().display()));
  }
  Result<platform::CapturedRun> run = platform::run_captured(git);
  if (!run) return fail(fmt::format("Failed to run git log: {}", run.error().display()));
  if (!run->status.success()) return fail(fmt::format("git log failed: {}", utils::lossy_utf8(run->err)));
  return write_git_entries(utils::lossy_utf8(run->out), kind.author_email, git_repo_name(kind.path), source, folders);
}

Result<std::uint64_t> import_git_log_file(const models::breadcrumb::GitLogFile& kind,
                                          const models::BreadcrumbSource& source, const BreadcrumbFolders& folders) {
  Result<std::string> text = platform::read_file(kind.path);
  if (!text) return fail(fmt::format("Failed to read git log file: {}", text.error().display()));
  if (!utils::is_valid_utf8(*text)) {
    return fail(fmt::format("Failed to read git log file: {}", utils::kInvalidUtf8Stream));
  }
  return write_git_entries(*text, std::nullopt, kind.repo_name, source, folders);
}

Result<std::uint64_t> not_ported(std::string_view short_name) {
  return fail(fmt::format("Importer for {} not yet ported to core-lib (v0.11 work in progress)", short_name));
}


}  // namespace

std::optional<BreadcrumbEntry> read_git_log_line(std::string_view line, const std::optional<std::string>& author_email,
                                                 std::string_view repo_name,
                                                 std::unordered_set<std::string>& taken) {
  std::string_view parts[4];
  std::size_t count = 0;
  for (; count < 3; ++count) {
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) break;
    parts[count] = line.substr(0, bar);
    line.remove_prefix(bar + 1);
  }
  parts[count++] = line;
  if (count < 3) return std::nullopt;
  if (!taken.emplace(parts[0]).second) return std::nullopt;
  const std::string_view email = count == 4 ? parts[3] : std::string_view();
  if (author_email && !author_email->empty() && email != *author_email) return std::nullopt;
  Result<utils::ZonedTime> when = utils::parse_rfc3339_zoned(parts[1], utils::Rfc3339::strict);
  if (!when) return std::nullopt;

  // The calendar day of the commit's own clock, not of UTC.
  std::int64_t local = when->utc.seconds + when->offset_seconds;
  std::int64_t days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
  const utils::CivilDay day = utils::civil_from_days(days);
  return BreadcrumbEntry{.ts = when->utc.seconds,
                         .source = "Git",
                         .source_detail = std::string(repo_name),
                         .date = utils::civil_day_text(day),
                         .hours = 0,
                         .text = std::string(parts[2]),
                         .tz = utc_offset_text(when->offset_seconds)};
}

std::string git_repo_name(std::string_view repo_path) {
  const std::string name = fs::path(repo_path).filename().native();
  if (name.empty() || name == "." || name == ".." || !utils::is_valid_utf8(name)) return "unknown-repo";
  return name;
}

Result<std::uint64_t> import_breadcrumb_source(const models::BreadcrumbSource& source,
                                               const BreadcrumbFolders& folders) {
  if (!source.enabled) return 0;
  namespace kinds = models::breadcrumb;
  return std::visit(
      Overloaded{
          [&](const kinds::GitRepo& k) { return import_git_repo(k, source, folders); },
          [&](const kinds::GitLogFile& k) { return import_git_log_file(k, source, folders); },
          [](const kinds::BrowserHistory&) { return not_ported("browser"); },
          [](const kinds::SlackApi&) { return not_ported("slack"); },
          [](const kinds::ChatExportFile&) { return not_ported("chat-export"); },
          [&](const kinds::IMessage& k) { return importers::import_imessage(source, k, folders); },
          [&](const kinds::AppleHealthExport& k) { return importers::import_apple_health_export(source, k, folders); },
          [&](const kinds::Telegram& k) { return importers::import_telegram(source, k, folders); },
          [&](const kinds::WhatsApp& k) { return importers::import_whatsapp(source, k, folders); },
          [&](const kinds::Transactions& k) { return importers::import_transactions(source, k, folders); },
      },
      source.source_type);
}

}  // namespace qm::services
