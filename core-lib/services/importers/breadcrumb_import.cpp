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
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/line_assembler.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/child_stream.h"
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
// Spelled out for the compilers that do not yet deduce an aggregate's arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The entries of git log lines, read one at a time as they come.
class GitLogEntries {
 public:
  GitLogEntries(const std::optional<std::string>& author_email, std::string_view repo_name)
      : author_email_(author_email), repo_name_(repo_name) {}
  void line(std::string_view line) {
    if (auto entry = read_git_log_line(line, author_email_, repo_name_, taken_)) entries_.push_back(std::move(*entry));
  }
  // A repository is read again from the start of the last import's day:
  // the entries join those already kept instead of replacing them.
  Result<std::uint64_t> write(const models::BreadcrumbSource& source, const BreadcrumbFolders& folders) {
    std::ranges::stable_sort(entries_, {}, &BreadcrumbEntry::ts);
    return keep_breadcrumb_entries(entries_, source, folders, kGitKind);
  }

 private:
  const std::optional<std::string>& author_email_;
  std::string repo_name_;
  std::unordered_set<std::string> taken_;
  std::vector<BreadcrumbEntry> entries_;
};

// A git log that runs longer than this is stopped: it no longer answers.
constexpr std::chrono::hours kGitLogLimit{1};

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
  // The folder named is the repository, or none is: a folder below another
  // repository (the vault's own, say) is not read as that one.
  std::error_code ec;
  fs::path named = fs::absolute(repo, ec).lexically_normal();
  if (!named.has_filename()) named = named.parent_path();  // "repo/" names "repo"
  if (!ec && named.has_parent_path() && named.parent_path() != named)
    git.env.emplace_back("GIT_CEILING_DIRECTORIES", named.parent_path().string());
  // The repository is read, never allowed to start a program of its own (a
  // signature check's gpg, a pager, a hook); `-C` and the overrides go first.
  if (auto guarded = vault_repo::guard_git_child(git, kind.path, kGitConfigLimit); !guarded) {
    return fail(fmt::format("Failed to run git log: {}", guarded.error().display()));
  }
  // The log is read line by line as git writes it, never whole.
  GitLogEntries entries(kind.author_email, git_repo_name(kind.path));
  base::LineAssembler lines;
  std::uint64_t line_number = 0;
  std::optional<std::string> too_long;
  Result<platform::StreamedRun> run = platform::run_streamed(std::move(git), kGitLogLimit, [&](std::string_view piece) {
    for (const std::string& line : lines.push(piece)) {
      ++line_number;
      entries.line(base::lossy_utf8(line));
    }
    if (lines.pending() <= base::kMostLineBytes) return true;
    too_long = base::line_too_long_text(line_number + 1, base::kMostLineBytes);
    return false;
  });
  if (!run) return fail(fmt::format("Failed to run git log: {}", run.error().display()));
  if (too_long) return fail(fmt::format("git log failed: {}", *too_long));
  if (run->timed_out)
    return fail(fmt::format("git log failed: it did not finish within {} minutes", kGitLogLimit.count() * 60));
  if (!run->status.success()) return fail(fmt::format("git log failed: {}", base::lossy_utf8(run->err)));
  if (std::optional<std::string> last = lines.finish()) entries.line(base::lossy_utf8(*last));
  return entries.write(source, folders);
}

Result<std::uint64_t> import_git_log_file(const models::breadcrumb::GitLogFile& kind,
                                          const models::BreadcrumbSource& source, const BreadcrumbFolders& folders) {
  // Read line by line, never whole; a line over the cap ends the import.
  const std::optional<std::string> no_author;
  GitLogEntries entries(no_author, kind.repo_name);
  bool valid = true;
  Result<void> read = base::read_lines_bounded(kind.path, [&](std::string_view line) {
    if (!valid) return;
    if (!base::is_valid_utf8(line)) {
      valid = false;
      return;
    }
    entries.line(line);
  });
  if (!read) return fail(fmt::format("Failed to read git log file: {}", read.error().display()));
  if (!valid) return fail(fmt::format("Failed to read git log file: {}", base::kInvalidUtf8Stream));
  return entries.write(source, folders);
}

Result<std::uint64_t> not_ported(std::string_view short_name) {
  return fail(fmt::format("Importer for {} not yet ported to core-lib (v0.11 work in progress)", short_name));
}

}  // namespace

std::optional<BreadcrumbEntry> read_git_log_line(std::string_view line, const std::optional<std::string>& author_email,
                                                 std::string_view repo_name, std::unordered_set<std::string>& taken) {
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
  Result<base::ZonedTime> when = base::parse_rfc3339_zoned(parts[1], base::Rfc3339::strict);
  if (!when) return std::nullopt;

  // The calendar day of the commit's own clock, not of UTC.
  std::int64_t local = when->utc.seconds + when->offset_seconds;
  std::int64_t days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
  const base::CivilDay day = base::civil_from_days(days);
  return BreadcrumbEntry{.ts = when->utc.seconds,
                         .source = "Git",
                         .source_detail = std::string(repo_name),
                         .date = base::civil_day_text(day),
                         .hours = 0,
                         .text = std::string(parts[2]),
                         .tz = utc_offset_text(when->offset_seconds)};
}

std::string git_repo_name(std::string_view repo_path) {
  const std::string name = fs::path(repo_path).filename().native();
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name)) return "unknown-repo";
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
