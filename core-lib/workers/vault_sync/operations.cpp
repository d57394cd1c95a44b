#include <fmt/core.h>

#include <fstream>

#include "codec/json_value.h"
#include "core-lib/services/config/config_service.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/workers/vault_sync/vault_sync.h"

namespace qm::vault_sync {

namespace vr = vault_repo;

namespace {

// The names this program's writers give a file until it is complete: the
// atomic writer's ".<name>.<process>.<counter>.tmp", a set-up note's
// "<note>.md.tmp" and a download's "<name>.part" (kept on disk, where the
// download resumes from it, but never committed).
const std::vector<std::string>& temporary_file_patterns() {
  static const std::vector<std::string> patterns = {".*.[0-9]*.[0-9]*.tmp", "*.md.tmp", "*.part"};
  return patterns;
}

const std::vector<std::string>& phone_documents() {
  static const std::vector<std::string> docs = {"Notes/transcriptions/inbox.md", "Notes/questions/inbox.md",
                                                "Notes/status/vault.md", "Notes/questions/reviews/"};
  return docs;
}

// False when the changes could not be committed: the pull does not go on
// then, since a pull over uncommitted edits could only keep them by luck.
bool commit_before_pulling(vr::VaultRepo& repo, models::VaultSyncSnapshot& snapshot) {
  auto paths = vr::changed_paths(repo).value_or(std::vector<std::string>{});
  if (paths.empty()) return true;
  auto committed = vr::commit_all(repo, sync_commit_message(paths));
  if (!committed) {
    log::warn(kLogTarget, "vault-sync: could not commit before pulling: {}; not pulling until it can",
              committed.error().display());
    snapshot.last_error =
        fmt::format("pull stopped: the changes could not be committed first: {}", committed.error().display());
    return false;
  }
  if (!*committed) return true;
  log::info(kLogTarget, "vault-sync: committed {} ({} file(s)) before pulling", short_id(**committed), paths.size());
  snapshot.last_commit_at = vr::utc_now_stamp();
  return true;
}

std::vector<std::string> changed_since(vr::VaultRepo& repo, const std::optional<std::string>& old_head,
                                       const std::string& new_head) {
  if (!old_head) return {};
  return vr::paths_changed_between(repo, *old_head, new_head).value_or(std::vector<std::string>{});
}

}  // namespace

std::string short_id(std::string_view id) { return std::string(id.substr(0, 8)); }

std::vector<std::string> pull_vault(vr::VaultRepo& repo, models::VaultSyncSnapshot& snapshot) {
  if (auto op = vr::operation_in_progress(repo)) {
    snapshot.last_error = fmt::format("paused: {} in progress in the vault", *op);
    return {};
  }
  if (!finish_interrupted_pull(repo, snapshot)) return {};
  keep_phone_documents_out(repo);
  auto config = config::load_config();
  if (!config || config->vault_sync_commit) {
    if (!commit_before_pulling(repo, snapshot)) {
      refresh_sync_snapshot(repo, snapshot);
      return {};
    }
  }
  std::optional<std::string> old_head;
  if (auto status = vr::repo_status(repo)) old_head = status->head;
  auto fetched = vr::fetch_branch(repo);
  if (!fetched) {
    snapshot.last_error = fmt::format("fetch: {}", fetched.error().display());
    refresh_sync_snapshot(repo, snapshot);
    return {};
  }
  if (!*fetched) {
    refresh_sync_snapshot(repo, snapshot);
    return {};
  }
  std::vector<std::string> paths;
  auto outcome = vr::integrate_upstream(repo);
  if (!outcome) {
    snapshot.last_error = fmt::format("merge: {}", outcome.error().display());
    log::warn(kLogTarget, "vault-sync: pull not done — {}", outcome.error().display());
  } else {
    snapshot.last_pull_at = vr::utc_now_stamp();
    if (auto* moved = std::get_if<vr::Moved>(&*outcome)) {
      snapshot.last_error.reset();
      paths = changed_since(repo, old_head, moved->head);
      log::info(kLogTarget, "vault-sync: fast-forwarded to {} — {} path(s) changed", short_id(moved->head),
                paths.size());
    } else if (auto* merged = std::get_if<vr::Merged>(&*outcome)) {
      snapshot.last_error.reset();
      paths = changed_since(repo, old_head, merged->head);
      log::info(kLogTarget, "vault-sync: merged {} — {} file(s) resolved by rule, {} path(s) changed",
                short_id(merged->head), merged->resolved.size(), paths.size());
    } else if (auto* conflicts = std::get_if<vr::Conflicts>(&*outcome)) {
      std::string named;
      for (const auto& e : conflicts->entries) {
        log::warn(kLogTarget, "vault-sync: {} needs a person — {}", e.path, e.detail);
        named += (named.empty() ? "" : "; ") + fmt::format("{} ({})", e.path, e.detail);
      }
      snapshot.last_error = fmt::format("{} file(s) need a person: {}", conflicts->entries.size(), named);
    }
  }
  refresh_sync_snapshot(repo, snapshot);
  return paths;
}

PushOutcome push_vault(vr::VaultRepo& repo, models::VaultSyncSnapshot& snapshot, const Emitter& events) {
  auto pushed = vr::push_branch(repo);
  if (!pushed) {
    const std::string text = pushed.error().display();
    for (std::string_view marker : {"NotFastForward", "not present locally", "(fetch first)", "(non-fast-forward)"}) {
      if (text.find(marker) != std::string::npos) return {PushResult::rejected, std::nullopt};
    }
    return {PushResult::failed, pushed.error()};
  }
  if (!*pushed) return {PushResult::nothing_to_push, std::nullopt};
  const std::string stamp = vr::utc_now_stamp();
  log::info(kLogTarget, "vault-sync: pushed (remote caught up)");
  snapshot.last_push_at = stamp;
  snapshot.last_error.reset();
  if (events) {
    json::Value payload = json::Value::object();
    payload["pushed_at"] = stamp;
    events->emit("vault-sync-pushed", std::move(payload));
  }
  return {PushResult::pushed, std::nullopt};
}

std::string sync_commit_message(const std::vector<std::string>& paths) {
  std::size_t registry = 0, notes = 0, elsewhere = 0;
  for (const auto& p : paths) {
    const std::string_view first = std::string_view(p).substr(0, p.find('/'));
    if (first == "Registry")
      ++registry;
    else if (first == "Notes")
      ++notes;
    else
      ++elsewhere;
  }
  if (paths.empty()) return "vault-sync: no files";
  std::string parts;
  auto add = [&](std::size_t n, std::string_view where) {
    if (n) parts += (parts.empty() ? "" : ", ") + fmt::format("{} {}", n, where);
  };
  add(registry, "in Registry");
  add(notes, "in Notes");
  add(elsewhere, "elsewhere");
  return fmt::format("vault-sync: {} file(s) — {}", paths.size(), parts);
}

void keep_phone_documents_out(vr::VaultRepo& repo) {
  auto taken = vr::update_ignore_block(repo, repo.root(), phone_documents());
  if (!taken) {
    log::warn(kLogTarget, "vault-sync: could not keep the phone documents out of git: {}", taken.error().display());
  } else if (*taken > 0) {
    log::info(kLogTarget, "vault-sync: {} phone document(s) taken out of git (kept on disk; each app writes its own)",
              *taken);
  }
}

bool finish_interrupted_pull(vr::VaultRepo& repo, models::VaultSyncSnapshot& snapshot) {
  auto finished = vr::recover_interrupted_move(repo);
  if (finished) return true;
  const std::string text = finished.error().display();
  if (snapshot.last_error.value_or("").find(text) == std::string::npos) {
    log::warn(kLogTarget, "vault-sync: paused — a pull cut short cannot be finished yet: {}", text);
  }
  snapshot.last_error = fmt::format("paused: a pull cut short cannot be finished yet: {}", text);
  return false;
}

void keep_temporary_files_out(vr::VaultRepo& repo) {
  // The quarantine in the settings folder, whose top folder no one may
  // read but while the daemon moves into it, is never looked into either.
  std::vector<std::string> patterns = temporary_file_patterns();
  for (std::string_view folder : base::kVaultSettingsFolderNames)
    patterns.push_back(fmt::format("/{}/quarantine/", folder));
  auto taken = vr::update_exclude_block(repo, patterns);
  if (!taken) {
    log::warn(kLogTarget, "vault-sync: could not keep temporary files out of git: {}", taken.error().display());
  } else if (*taken > 0) {
    log::info(kLogTarget, "vault-sync: {} temporary file(s) taken out of git", *taken);
  }
}

void write_default_gitignore(const std::filesystem::path& root) {
  const auto path = root / ".gitignore";
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec) return;
  std::string text =
      "# Managed by the app. Media stays on the Mac that made it; transcripts travel.\n"
      "Media/\n.DS_Store\n.obsidian/\n.tmp/\n.private/\n.claude/settings.local.json\n"
      "# Phone documents: regenerated on each Mac, carried to the phone by CloudKit.\n";
  for (const auto& doc : phone_documents()) text += doc + "\n";
  text +=
      "# The vault's own config directory is per-Mac — except its CloudKit zone scope,\n"
      "# which IS the vault's identity and must be the same on every Mac.\n";
  for (std::string_view folder : {".tallyfern", ".quillmoor"})
    text += fmt::format("{}/*\n!{}/sync-zone\n", folder, folder);
  // A new file only: one (or a link) that appeared meanwhile is kept.
  auto made = base::create_file_atomically(path, text);
  if (!made || !*made) {
    if (!made) log::warn(kLogTarget, "vault-sync: could not write {}: {}", path.string(), made.error().display());
    return;
  }
  log::info(kLogTarget, "vault-sync: wrote a default .gitignore into {}", root.string());
}

}  // namespace qm::vault_sync
