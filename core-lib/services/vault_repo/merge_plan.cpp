#include <fmt/core.h>

#include <cstring>

#include "core-lib/services/merge_driver/frontmatter_merge.h"
#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::vault_repo {

namespace {

constexpr std::string_view kConflictFolder = "Sync conflicts";

struct MergePlan {
  IndexPtr index;
  MergePlanSummary summary;
};

Result<std::string> blob_bytes(git_repository* r, const git_index_entry* e) {
  git_blob* b = nullptr;
  if (int rc = git_blob_lookup(&b, r, &e->id); rc < 0) return fail(lib_error(rc));
  BlobPtr blob(b);
  return std::string(static_cast<const char*>(git_blob_rawcontent(b)), git_blob_rawsize(b));
}

std::string joined_decisions(const std::vector<merge_driver::MergeDecision>& decisions) {
  std::string out;
  for (const auto& d : decisions) out += (out.empty() ? "" : "; ") + fmt::format("{}: {}", d.field, d.reason);
  return out;
}

// Only Markdown whose three sides are text goes to the front-matter merge;
// anything else would be rewritten as text and corrupted.
bool mergeable_as_note(std::string_view path, const std::optional<std::string>& base, const std::string& ours,
                       const std::string& theirs) {
  return path.ends_with(".md") && (!base || base::is_valid_utf8(*base)) && base::is_valid_utf8(ours) &&
         base::is_valid_utf8(theirs);
}

Result<void> put_entry(git_repository* r, git_index* index, const std::string& path, std::uint32_t mode,
                       const std::string& content) {
  git_oid id;
  if (int rc = git_blob_create_from_buffer(&id, r, content.data(), content.size()); rc < 0) {
    return fail(lib_error(rc));
  }
  git_index_entry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.mode = mode;
  entry.id = id;
  entry.file_size = static_cast<std::uint32_t>(content.size());
  entry.path = path.c_str();
  if (int rc = git_index_add(index, &entry); rc < 0) return fail(lib_error(rc));
  return {};
}

Result<MergePlan> plan_merge(VaultRepo& repo, git_commit* ours, git_commit* theirs) {
  RepoParts& parts = repo.parts();
  git_repository* r = parts.repo.get();
  git_index* raw = nullptr;
  if (int rc = git_merge_commits(&raw, r, ours, theirs, nullptr); rc < 0) return fail(lib_error(rc));
  MergePlan plan{IndexPtr(raw), {}};
  auto& entries = plan.summary.entries;
  struct SavedCopy {
    std::string path;
    std::string bytes;
    std::uint32_t mode;
  };
  std::vector<SavedCopy> copies;
  if (git_index_has_conflicts(raw)) {
    struct Conflict {
      std::optional<git_index_entry> anc, our, their;
      std::string anc_path, our_path, their_path;
    };
    std::vector<Conflict> conflicts;
    git_index_conflict_iterator* it = nullptr;
    if (int rc = git_index_conflict_iterator_new(&it, raw); rc < 0) return fail(lib_error(rc));
    const git_index_entry *a = nullptr, *o = nullptr, *t = nullptr;
    while (git_index_conflict_next(&a, &o, &t, it) == 0) {
      Conflict c;
      if (a) c.anc = *a, c.anc_path = a->path;
      if (o) c.our = *o, c.our_path = o->path;
      if (t) c.their = *t, c.their_path = t->path;
      conflicts.push_back(std::move(c));
    }
    git_index_conflict_iterator_free(it);
    for (auto& c : conflicts) {
      const git_index_entry* naming = c.our ? &*c.our : c.their ? &*c.their : c.anc ? &*c.anc : nullptr;
      if (!naming) return fail("a merge conflict with no entry at all");
      const std::string raw_path = c.our ? c.our_path : c.their ? c.their_path : c.anc_path;
      const std::string path = base::lossy_utf8(raw_path);
      const std::uint32_t mode = naming->mode;
      std::optional<std::string> base, our_bytes, their_bytes;
      if (c.anc) {
        auto b = blob_bytes(r, &*c.anc);
        if (!b) return fail(b.error());
        base = std::move(*b);
      }
      if (c.our) {
        auto b = blob_bytes(r, &*c.our);
        if (!b) return fail(b.error());
        our_bytes = std::move(*b);
      }
      if (c.their) {
        auto b = blob_bytes(r, &*c.their);
        if (!b) return fail(b.error());
        their_bytes = std::move(*b);
      }
      std::optional<std::string> content;
      PlanAction action = PlanAction::kept_change;
      std::string detail;
      if (!our_bytes && their_bytes) {
        content = their_bytes;
        detail = "deleted here, changed on the other Mac — kept";
      } else if (!our_bytes && !their_bytes) {
        detail = "deleted on both Macs";
      } else if (our_bytes && !their_bytes) {
        content = our_bytes;
        detail = "deleted on the other Mac, changed here — kept";
      } else {
        git_merge_file_input in_a = GIT_MERGE_FILE_INPUT_INIT, in_o = GIT_MERGE_FILE_INPUT_INIT,
                             in_t = GIT_MERGE_FILE_INPUT_INIT;
        in_a.ptr = base ? base->data() : "";
        in_a.size = base ? base->size() : 0;
        in_a.path = raw_path.c_str();
        in_o.ptr = our_bytes->data();
        in_o.size = our_bytes->size();
        in_o.path = raw_path.c_str();
        in_t.ptr = their_bytes->data();
        in_t.size = their_bytes->size();
        in_t.path = raw_path.c_str();
        git_merge_file_result result;
        if (int rc = git_merge_file(&result, &in_a, &in_o, &in_t, nullptr); rc < 0) return fail(lib_error(rc));
        const bool clean = result.automergeable != 0;
        std::string merged_bytes = clean ? std::string(result.ptr, result.len) : std::string();
        git_merge_file_result_free(&result);
        const bool note = mergeable_as_note(path, base, *our_bytes, *their_bytes);
        if (clean) {
          content = std::move(merged_bytes);
          action = PlanAction::merged_by_lines;
          detail = "both changed different lines — merged by git";
        } else if (attribute(parts, raw_path, "merge") == "app-regenerated") {
          action = PlanAction::resolved_by_rule;
          auto outcome = note ? merge_driver::merge_frontmatter_note(path, base, *our_bytes, *their_bytes)
                              : merge_driver::MergeOutcome{};
          if (outcome.merged) {
            content = outcome.text;
            detail = "a file the app regenerates, merged by rule: " + joined_decisions(outcome.decisions);
          } else {
            content = our_bytes;
            detail = "a file the app regenerates — this Mac's copy kept; the next pass writes it again";
          }
        } else {
          auto outcome =
              note ? merge_driver::merge_frontmatter_note(path, base, *our_bytes, *their_bytes)
                   : merge_driver::MergeOutcome{false, {}, fmt::format("{}: both Macs changed this file", path), {}};
          if (outcome.merged) {
            content = outcome.text;
            action = PlanAction::resolved_by_rule;
            detail = joined_decisions(outcome.decisions);
          } else {
            const std::string copy = fmt::format("{}/{}", kConflictFolder, path);
            copies.push_back({copy, *their_bytes, mode});
            content = our_bytes;
            action = PlanAction::kept_both_copies;
            detail = fmt::format("{} — this Mac's copy kept here; the other Mac's saved as {}", outcome.reason, copy);
          }
        }
      }
      if (int rc = git_index_conflict_remove(raw, raw_path.c_str()); rc < 0) return fail(lib_error(rc));
      git_index_remove_bypath(raw, raw_path.c_str());
      if (content) {
        if (auto put = put_entry(r, raw, raw_path, mode, *content); !put) return fail(put.error());
      }
      entries.push_back({path, action, detail});
    }
  }
  for (const auto& copy : copies) {
    if (auto put = put_entry(r, raw, copy.path, copy.mode, copy.bytes); !put) return fail(put.error());
    entries.push_back({copy.path, PlanAction::kept_both_copies, "the other Mac's copy, kept beside this Mac's"});
  }
  git_tree* our_tree = nullptr;
  if (int rc = git_commit_tree(&our_tree, ours); rc < 0) return fail(lib_error(rc));
  TreePtr tree(our_tree);
  git_diff* d = nullptr;
  if (int rc = git_diff_tree_to_index(&d, r, our_tree, raw, nullptr); rc < 0) return fail(lib_error(rc));
  DiffPtr diff(d);
  for (std::size_t i = 0, n = git_diff_num_deltas(d); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(d, i);
    const char* p = delta->new_file.path && base::is_valid_utf8(delta->new_file.path)   ? delta->new_file.path
                    : delta->old_file.path && base::is_valid_utf8(delta->old_file.path) ? delta->old_file.path
                                                                                        : nullptr;
    if (!p) continue;
    if (std::any_of(entries.begin(), entries.end(), [&](const PlanEntry& e) { return e.path == p; })) continue;
    const char* detail = delta->status == GIT_DELTA_ADDED     ? "added on the other Mac"
                         : delta->status == GIT_DELTA_DELETED ? "deleted on the other Mac"
                                                              : "changed on the other Mac only";
    entries.push_back({p, PlanAction::taken_from_theirs, detail});
  }
  plan.summary.conflicts = static_cast<std::uint64_t>(std::count_if(
      entries.begin(), entries.end(), [](const PlanEntry& e) { return e.action == PlanAction::conflict; }));
  plan.summary.ours = oid_text(*git_commit_id(ours));
  plan.summary.theirs = oid_text(*git_commit_id(theirs));
  return plan;
}

Result<CommitPtr> lookup_commit(git_repository* r, const std::string& id) {
  auto oid = parse_oid(id);
  if (!oid) return fail(oid.error());
  git_commit* c = nullptr;
  if (int rc = git_commit_lookup(&c, r, &*oid); rc < 0) return fail(lib_error(rc));
  return CommitPtr(c);
}

}  // namespace

Result<MergePlanSummary> plan_merge_ids(VaultRepo& repo, const std::string& ours, const std::string& theirs) {
  git_repository* r = repo.parts().repo.get();
  auto o = lookup_commit(r, ours);
  if (!o) return fail(o.error());
  auto t = lookup_commit(r, theirs);
  if (!t) return fail(t.error());
  auto plan = plan_merge(repo, o->get(), t->get());
  if (!plan) return fail(plan.error());
  return std::move(plan->summary);
}

MoveResult<std::variant<Merged, Conflicts>> merge_by_plan(VaultRepo& repo, const std::string& branch_ref,
                                                          const std::string& ours, const std::string& theirs) {
  auto failed = [](Error e) { return std::unexpected(MoveFailure{std::move(e), std::nullopt}); };
  git_repository* r = repo.parts().repo.get();
  auto o = lookup_commit(r, ours);
  if (!o) return failed(o.error());
  auto t = lookup_commit(r, theirs);
  if (!t) return failed(t.error());
  auto plan = plan_merge(repo, o->get(), t->get());
  if (!plan) return failed(plan.error());
  const auto& entries = plan->summary.entries;
  if (plan->summary.conflicts > 0) {
    Conflicts c;
    for (const auto& e : entries) {
      if (e.action == PlanAction::conflict) c.entries.push_back(e);
    }
    return c;
  }
  Merged merged;
  for (const auto& e : entries) {
    if (e.action == PlanAction::resolved_by_rule || e.action == PlanAction::kept_change)
      merged.resolved.push_back(e.path);
  }
  const std::string message = fmt::format("vault-sync: merge — {} file(s) resolved by rule", merged.resolved.size());
  git_oid tree_id;
  if (int rc = git_index_write_tree_to(&tree_id, plan->index.get(), r); rc < 0) return failed(lib_error(rc));
  const git_commit* parents[] = {o->get(), t->get()};
  auto commit_id = create_daemon_commit(r, nullptr, message, tree_id, parents);
  if (!commit_id) return failed(commit_id.error());
  merged.head = oid_text(*commit_id);
  if (auto moved = move_working_tree(repo, branch_ref, ours, merged.head, message); !moved) {
    return std::unexpected(moved.error());
  }
  for (const auto& e : entries) {
    if (e.action == PlanAction::kept_both_copies && !e.path.starts_with(kConflictFolder)) {
      log::warn(kLogTarget, "vault-sync: {} — {}", e.path, e.detail);
    }
  }
  return merged;
}

}  // namespace qm::vault_repo
