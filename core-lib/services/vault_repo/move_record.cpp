// The record of a move of the working tree in progress, and the recovery of
// a move that a kill interrupted.
//
// git (or the library) moves the index and the files one by one: a process
// ended in the middle leaves some files at the new commit, some at the old
// one, some half-written, and the index still at the old commit with a stale
// index.lock beside it. Committed as it stands, that tree would undo the
// pulled changes and empty the half-written notes, on this machine and on the
// remote. So the move is recorded in the repository's own folder before it
// starts and the record is removed once it has ended cleanly; a record found
// later means the move was cut short, and the recovery finishes it: the
// index takes the new commit, each file the move changes is put in its new
// state unless it holds something of neither commit (an edit made meanwhile,
// which is kept as a change to commit), and the branch moves on to the new
// commit.
#include <fmt/core.h>

#include <sstream>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/processes.h"

namespace qm::vault_repo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMoveRecordName = "quillmoor-tree-move";
constexpr std::string_view kMoveRecordHeader = "vault-sync tree move 1";

bool is_oid_text(std::string_view text) {
  return text.size() == GIT_OID_HEXSZ && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The blob id and mode of `path` in `tree`, none when the tree lacks it.
struct TreeEntry {
  git_oid id;
  git_filemode_t mode;
};
std::optional<TreeEntry> entry_of(git_tree* tree, const std::string& path) {
  if (!tree) return std::nullopt;
  git_tree_entry* e = nullptr;
  if (git_tree_entry_bypath(&e, tree, path.c_str()) < 0) return std::nullopt;
  TreeEntry out{*git_tree_entry_id(e), git_tree_entry_filemode(e)};
  git_tree_entry_free(e);
  return out;
}

std::optional<std::string> blob_bytes(git_repository* r, const git_oid& id) {
  git_blob* b = nullptr;
  if (git_blob_lookup(&b, r, &id) < 0) return std::nullopt;
  BlobPtr blob(b);
  return std::string(static_cast<const char*>(git_blob_rawcontent(b)), static_cast<std::size_t>(git_blob_rawsize(b)));
}

// What the move left at one path it changes.
enum class Left {
  at_new,     // already as the new commit has it
  to_put,     // the old state, nothing, or the new content cut short: put the new state there
  to_remove,  // the old file, which the new commit lacks
  changed,    // something of neither commit: kept
};

Left left_at(RepoParts& parts, git_tree* old_tree, git_tree* new_tree, const std::string& path) {
  git_repository* r = parts.repo.get();
  const auto was = entry_of(old_tree, path);
  const auto now = entry_of(new_tree, path);
  const fs::path file = parts.root / path;
  std::error_code ec;
  const auto type = fs::symlink_status(file, ec).type();
  if (type == fs::file_type::not_found) return now ? Left::to_put : Left::at_new;
  std::optional<std::string> bytes;
  if (type == fs::file_type::symlink) {
    auto target = fs::read_symlink(file, ec);
    if (!ec) bytes = target.string();
  } else if (type == fs::file_type::regular) {
    bytes = read_whole_file(file);
  }
  if (!bytes) return Left::changed;  // a folder, or unreadable: not ours to touch
  git_oid id;
  if (git_odb_hash(&id, bytes->data(), bytes->size(), GIT_OBJECT_BLOB) < 0) return Left::changed;
  if (now && git_oid_equal(&id, &now->id)) return Left::at_new;
  if (was && git_oid_equal(&id, &was->id)) return now ? Left::to_put : Left::to_remove;
  if (now && type == fs::file_type::regular) {
    // A file the move was writing when it stopped: the start of the new content.
    auto wanted = blob_bytes(r, now->id);
    if (wanted && bytes->size() < wanted->size() && std::string_view(*wanted).starts_with(*bytes)) return Left::to_put;
  }
  return Left::changed;
}

Result<TreePtr> tree_of(git_repository* r, const std::string& id_text) {
  auto id = parse_oid(id_text);
  if (!id) return fail(id.error());
  git_commit* c = nullptr;
  if (int rc = git_commit_lookup(&c, r, &*id); rc < 0) return fail(lib_error(rc));
  CommitPtr commit(c);
  git_tree* t = nullptr;
  if (int rc = git_commit_tree(&t, c); rc < 0) return fail(lib_error(rc));
  return TreePtr(t);
}

// The paths whose entries differ between the two trees (all of `to` when
// `from` is none).
Result<std::vector<std::string>> paths_between(git_repository* r, git_tree* from, git_tree* to) {
  git_diff* raw = nullptr;
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  if (int rc = git_diff_tree_to_tree(&raw, r, from, to, &opts); rc < 0) return fail(lib_error(rc));
  DiffPtr diff(raw);
  std::vector<std::string> out;
  for (std::size_t i = 0, n = git_diff_num_deltas(raw); i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(raw, i);
    for (const char* p : {d->old_file.path, d->new_file.path}) {
      if (p && (out.empty() || out.back() != p)) out.emplace_back(p);
    }
  }
  return out;
}

// The branch names `ref` now, none when it does not resolve.
std::optional<std::string> ref_target(git_repository* r, const std::string& ref) {
  git_oid id;
  if (git_reference_name_to_id(&id, r, ref.c_str()) < 0) return std::nullopt;
  return oid_text(id);
}

}  // namespace

fs::path move_record_path(RepoParts& parts) { return git_folder(parts) / std::string(kMoveRecordName); }

Result<void> write_move_record(RepoParts& parts, const MoveRecord& record) {
  const std::string text = fmt::format("{}\n{}\n{}\n{}\n", kMoveRecordHeader, record.ref,
                                       record.old_id.empty() ? "-" : record.old_id, record.new_id);
  if (auto written = base::write_file_atomically(move_record_path(parts), text); !written) {
    return fail(Error("cannot record the move of the files before it starts; nothing was moved", written.error()));
  }
  return {};
}

void remove_move_record(RepoParts& parts) {
  std::error_code ec;
  fs::remove(move_record_path(parts), ec);
}

Result<std::optional<MoveRecord>> read_move_record(RepoParts& parts) {
  const fs::path path = move_record_path(parts);
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::optional<MoveRecord>();
  auto text = read_whole_file(path);
  if (!text) return fail(fmt::format("cannot read {}", path.string()));
  std::istringstream lines(*text);
  std::string header, ref, old_id, new_id;
  std::getline(lines, header);
  std::getline(lines, ref);
  std::getline(lines, old_id);
  std::getline(lines, new_id);
  if (old_id == "-") old_id.clear();
  if (header != kMoveRecordHeader || !ref.starts_with("refs/heads/") || (!old_id.empty() && !is_oid_text(old_id)) ||
      !is_oid_text(new_id)) {
    return fail(fmt::format("{} is not a record of a move this program wrote", path.string()));
  }
  return std::optional<MoveRecord>(MoveRecord{ref, old_id, new_id});
}

Result<bool> recover_interrupted_move(VaultRepo& repo) {
  RepoParts& parts = repo.parts();
  git_repository* r = parts.repo.get();
  auto found = read_move_record(parts);
  if (!found) return fail(found.error());
  if (!*found) return false;
  // A move of the files onto the person's own checkout would change it: it
  // waits until the checkout is back on vault sync's branch.
  if (auto on = check_on_kept_branch(repo); !on) return fail(on.error());
  const MoveRecord record = **found;

  // The locks of the move: the index's, and HEAD's and the branch's when
  // the kill came as the branch moved. A git still running holds its lock
  // open; one no process holds is the killed run's, and left in place it
  // would stop this recovery from moving the branch for good.
  std::error_code ec;
  const fs::path git = fs::canonical(git_folder(parts), ec);
  if (!ec) {
    std::vector<fs::path> locks;
    for (const std::string& name : {std::string("index.lock"), std::string("HEAD.lock"), record.ref + ".lock"}) {
      if (name.find("..") != std::string::npos) continue;  // never outside git's folder
      if (fs::is_regular_file(fs::symlink_status(git / name, ec))) locks.push_back(git / name);
    }
    if (!platform::files_held_open(locks).empty()) {
      return fail("a git program is still moving the files of an earlier pull; waiting for it");
    }
    for (const fs::path& lock : locks) fs::remove(lock, ec);
  }

  TreePtr old_tree;
  if (!record.old_id.empty()) {
    auto t = tree_of(r, record.old_id);
    if (!t) return fail(Error("cannot finish an interrupted pull", t.error()));
    old_tree = std::move(*t);
  }
  auto new_tree = tree_of(r, record.new_id);
  if (!new_tree) return fail(Error("cannot finish an interrupted pull", new_tree.error()));
  auto paths = paths_between(r, old_tree.get(), new_tree->get());
  if (!paths) return fail(Error("cannot finish an interrupted pull", paths.error()));

  std::vector<std::string> to_put, kept;
  for (const std::string& p : *paths) {
    switch (left_at(parts, old_tree.get(), new_tree->get(), p)) {
      case Left::at_new:
        break;
      case Left::to_put:
        to_put.push_back(p);
        break;
      case Left::to_remove:
        fs::remove(parts.root / p, ec);
        break;
      case Left::changed:
        kept.push_back(p);
        break;
    }
  }

  // The index takes the new commit whole: every path outside the move holds
  // the same blob in both, and a kept file shows as a change of its own.
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, r); rc < 0) return fail(lib_error(rc));
  IndexPtr index(raw);
  if (int rc = git_index_read_tree(raw, new_tree->get()); rc < 0) return fail(lib_error(rc));
  if (int rc = git_index_write(raw); rc < 0) return fail(lib_error(rc));

  if (!to_put.empty()) {
    std::vector<char*> items;
    for (std::string& p : to_put) items.push_back(p.data());
    git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
    opts.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    opts.paths = {items.data(), items.size()};
    if (int rc = git_checkout_tree(r, reinterpret_cast<git_object*>(new_tree->get()), &opts); rc < 0) {
      return fail(Error("cannot finish an interrupted pull", lib_error(rc)));
    }
  }

  const std::optional<std::string> branch = ref_target(r, record.ref);
  auto new_oid = parse_oid(record.new_id);
  if (!new_oid) return fail(new_oid.error());
  if ((!branch && record.old_id.empty()) || (branch && *branch == record.old_id)) {
    git_reference* out = nullptr;
    if (int rc =
            git_reference_create(&out, r, record.ref.c_str(), &*new_oid, 1, "vault-sync: finish an interrupted pull");
        rc < 0) {
      return fail(lib_error(rc));
    }
    git_reference_free(out);
    if (record.old_id.empty()) (void)git_repository_set_head(r, record.ref.c_str());
  } else if (!branch || *branch != record.new_id) {
    log::warn(kLogTarget,
              "vault-sync: {} moved while a pull was cut short; the files are at {} and the branch is left where "
              "it is",
              record.ref, record.new_id.substr(0, 8));
  }
  remove_move_record(parts);
  log::warn(kLogTarget,
            "vault-sync: finished a pull that was cut short while it moved the files (to {}): {} file(s) put in "
            "place, {} changed meanwhile kept as they are",
            record.new_id.substr(0, 8), to_put.size(), kept.size());
  return true;
}

}  // namespace qm::vault_repo
