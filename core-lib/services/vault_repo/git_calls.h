// libgit2, and the libraries it brings (TLS, SSH, Kerberos, the C crypto
// library), are loaded by the first repository call rather than at every
// start of the program: the daemon answers its first request without them.
//
// Included in place of <git2.h>: each libgit2 call below goes through a table
// filled when the library is first needed. Where it cannot be loaded, every
// call fails (an error code, no object) and git_error_last() names why.
#pragma once

#include <git2.h>
#include <git2/sys/repository.h>

#include <string>

// Every libgit2 function this program calls; a call missing here fails to
// link, since the library is not linked.
#define QM_GIT_CALLS(X)                \
  X(git_annotated_commit_free)         \
  X(git_annotated_commit_lookup)       \
  X(git_attr_get)                      \
  X(git_attr_value)                    \
  X(git_blob_create_from_buffer)       \
  X(git_blob_free)                     \
  X(git_blob_lookup)                   \
  X(git_blob_rawcontent)               \
  X(git_blob_rawsize)                  \
  X(git_buf_dispose)                   \
  X(git_checkout_head)                 \
  X(git_checkout_tree)                 \
  X(git_commit_create)                 \
  X(git_commit_free)                   \
  X(git_commit_id)                     \
  X(git_commit_lookup)                 \
  X(git_commit_tree)                   \
  X(git_commit_tree_id)                \
  X(git_config_free)                   \
  X(git_config_get_bool)               \
  X(git_config_get_path)               \
  X(git_config_get_string)             \
  X(git_config_get_string_buf)         \
  X(git_config_open_level)             \
  X(git_config_set_string)             \
  X(git_credential_default_new)        \
  X(git_credential_ssh_key_from_agent) \
  X(git_credential_username_new)       \
  X(git_diff_free)                     \
  X(git_diff_get_delta)                \
  X(git_diff_index_to_workdir)         \
  X(git_diff_num_deltas)               \
  X(git_diff_tree_to_index)            \
  X(git_diff_tree_to_tree)             \
  X(git_error_set_str)                 \
  X(git_graph_ahead_behind)            \
  X(git_ignore_add_rule)               \
  X(git_ignore_path_is_ignored)        \
  X(git_index_add)                     \
  X(git_index_add_bypath)              \
  X(git_index_caps)                    \
  X(git_index_conflict_iterator_free)  \
  X(git_index_conflict_iterator_new)   \
  X(git_index_conflict_next)           \
  X(git_index_conflict_remove)         \
  X(git_index_entry_stage)             \
  X(git_index_entrycount)              \
  X(git_index_find_prefix)             \
  X(git_index_free)                    \
  X(git_index_get_byindex)             \
  X(git_index_get_bypath)              \
  X(git_index_has_conflicts)           \
  X(git_index_open)                    \
  X(git_index_read)                    \
  X(git_index_read_tree)               \
  X(git_index_remove_bypath)           \
  X(git_index_write)                   \
  X(git_index_write_tree)              \
  X(git_index_write_tree_to)           \
  X(git_libgit2_init)                  \
  X(git_libgit2_opts)                  \
  X(git_libgit2_shutdown)              \
  X(git_merge_analysis)                \
  X(git_merge_commits)                 \
  X(git_merge_file)                    \
  X(git_merge_file_result_free)        \
  X(git_object_free)                   \
  X(git_odb_exists)                    \
  X(git_odb_free)                      \
  X(git_odb_hash)                      \
  X(git_odb_hashfile)                  \
  X(git_odb_open_wstream)              \
  X(git_odb_stream_finalize_write)     \
  X(git_odb_stream_free)               \
  X(git_odb_stream_write)              \
  X(git_oid_equal)                     \
  X(git_oid_fromstr)                   \
  X(git_oid_tostr)                     \
  X(git_reference_create)              \
  X(git_reference_create_matching)     \
  X(git_reference_free)                \
  X(git_reference_iterator_free)       \
  X(git_reference_iterator_glob_new)   \
  X(git_reference_lookup)              \
  X(git_reference_name)                \
  X(git_reference_name_to_id)          \
  X(git_reference_next)                \
  X(git_reference_shorthand)           \
  X(git_reference_symbolic_target)     \
  X(git_reference_type)                \
  X(git_remote_fetch)                  \
  X(git_remote_free)                   \
  X(git_remote_lookup)                 \
  X(git_remote_push)                   \
  X(git_repository_config)             \
  X(git_repository_config_snapshot)    \
  X(git_repository__cleanup)           \
  X(git_repository_free)               \
  X(git_repository_head)               \
  X(git_repository_index)              \
  X(git_repository_init)               \
  X(git_repository_is_bare)            \
  X(git_repository_odb)                \
  X(git_repository_open_ext)           \
  X(git_repository_path)               \
  X(git_repository_set_head)           \
  X(git_repository_set_index)          \
  X(git_repository_set_workdir)        \
  X(git_repository_state)              \
  X(git_repository_workdir)            \
  X(git_revparse_single)               \
  X(git_revwalk_free)                  \
  X(git_revwalk_new)                   \
  X(git_revwalk_next)                  \
  X(git_revwalk_push)                  \
  X(git_signature_free)                \
  X(git_signature_now)                 \
  X(git_status_byindex)                \
  X(git_status_file)                   \
  X(git_status_list_entrycount)        \
  X(git_status_list_free)              \
  X(git_status_list_new)               \
  X(git_tree_create_updated)           \
  X(git_tree_entry_byindex)            \
  X(git_tree_entry_bypath)             \
  X(git_tree_entry_filemode)           \
  X(git_tree_entry_free)               \
  X(git_tree_entry_id)                 \
  X(git_tree_entry_name)               \
  X(git_tree_entrycount)               \
  X(git_tree_free)                     \
  X(git_tree_id)                       \
  X(git_tree_lookup)

namespace qm::vault_repo_git {

struct GitCalls {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a function's name, declared as a member
#define QM_GIT_FIELD(name) decltype(&::name) name = nullptr;
  QM_GIT_CALLS(QM_GIT_FIELD)
#undef QM_GIT_FIELD
  decltype(&::git_error_last) git_error_last = nullptr;
};

// The table, loaded on the first call; a missing library or function leaves
// stand-ins that fail.
const GitCalls& libgit2();

// Sets up what only a fetch or push from a remote needs (the crypto of SSH
// transfers), once; called before each.
void ready_for_transfer();

}  // namespace qm::vault_repo_git

// git_calls.cpp fills the table and needs the names themselves.
#ifndef QM_GIT_CALLS_TABLE_ONLY
#define git_annotated_commit_free (::qm::vault_repo_git::libgit2().git_annotated_commit_free)
#define git_annotated_commit_lookup (::qm::vault_repo_git::libgit2().git_annotated_commit_lookup)
#define git_attr_get (::qm::vault_repo_git::libgit2().git_attr_get)
#define git_attr_value (::qm::vault_repo_git::libgit2().git_attr_value)
#define git_blob_create_from_buffer (::qm::vault_repo_git::libgit2().git_blob_create_from_buffer)
#define git_blob_free (::qm::vault_repo_git::libgit2().git_blob_free)
#define git_blob_lookup (::qm::vault_repo_git::libgit2().git_blob_lookup)
#define git_blob_rawcontent (::qm::vault_repo_git::libgit2().git_blob_rawcontent)
#define git_blob_rawsize (::qm::vault_repo_git::libgit2().git_blob_rawsize)
#define git_buf_dispose (::qm::vault_repo_git::libgit2().git_buf_dispose)
#define git_checkout_head (::qm::vault_repo_git::libgit2().git_checkout_head)
#define git_checkout_tree (::qm::vault_repo_git::libgit2().git_checkout_tree)
#define git_commit_create (::qm::vault_repo_git::libgit2().git_commit_create)
#define git_commit_free (::qm::vault_repo_git::libgit2().git_commit_free)
#define git_commit_id (::qm::vault_repo_git::libgit2().git_commit_id)
#define git_commit_lookup (::qm::vault_repo_git::libgit2().git_commit_lookup)
#define git_commit_tree (::qm::vault_repo_git::libgit2().git_commit_tree)
#define git_commit_tree_id (::qm::vault_repo_git::libgit2().git_commit_tree_id)
#define git_config_free (::qm::vault_repo_git::libgit2().git_config_free)
#define git_config_get_bool (::qm::vault_repo_git::libgit2().git_config_get_bool)
#define git_config_get_path (::qm::vault_repo_git::libgit2().git_config_get_path)
#define git_config_get_string (::qm::vault_repo_git::libgit2().git_config_get_string)
#define git_config_get_string_buf (::qm::vault_repo_git::libgit2().git_config_get_string_buf)
#define git_config_open_level (::qm::vault_repo_git::libgit2().git_config_open_level)
#define git_config_set_string (::qm::vault_repo_git::libgit2().git_config_set_string)
#define git_credential_default_new (::qm::vault_repo_git::libgit2().git_credential_default_new)
#define git_credential_ssh_key_from_agent (::qm::vault_repo_git::libgit2().git_credential_ssh_key_from_agent)
#define git_credential_username_new (::qm::vault_repo_git::libgit2().git_credential_username_new)
#define git_diff_free (::qm::vault_repo_git::libgit2().git_diff_free)
#define git_diff_get_delta (::qm::vault_repo_git::libgit2().git_diff_get_delta)
#define git_diff_index_to_workdir (::qm::vault_repo_git::libgit2().git_diff_index_to_workdir)
#define git_diff_num_deltas (::qm::vault_repo_git::libgit2().git_diff_num_deltas)
#define git_diff_tree_to_index (::qm::vault_repo_git::libgit2().git_diff_tree_to_index)
#define git_diff_tree_to_tree (::qm::vault_repo_git::libgit2().git_diff_tree_to_tree)
#define git_error_set_str (::qm::vault_repo_git::libgit2().git_error_set_str)
#define git_graph_ahead_behind (::qm::vault_repo_git::libgit2().git_graph_ahead_behind)
#define git_ignore_add_rule (::qm::vault_repo_git::libgit2().git_ignore_add_rule)
#define git_ignore_path_is_ignored (::qm::vault_repo_git::libgit2().git_ignore_path_is_ignored)
#define git_index_add (::qm::vault_repo_git::libgit2().git_index_add)
#define git_index_add_bypath (::qm::vault_repo_git::libgit2().git_index_add_bypath)
#define git_index_caps (::qm::vault_repo_git::libgit2().git_index_caps)
#define git_index_conflict_iterator_free (::qm::vault_repo_git::libgit2().git_index_conflict_iterator_free)
#define git_index_conflict_iterator_new (::qm::vault_repo_git::libgit2().git_index_conflict_iterator_new)
#define git_index_conflict_next (::qm::vault_repo_git::libgit2().git_index_conflict_next)
#define git_index_conflict_remove (::qm::vault_repo_git::libgit2().git_index_conflict_remove)
#define git_index_entry_stage (::qm::vault_repo_git::libgit2().git_index_entry_stage)
#define git_index_entrycount (::qm::vault_repo_git::libgit2().git_index_entrycount)
#define git_index_find_prefix (::qm::vault_repo_git::libgit2().git_index_find_prefix)
#define git_index_free (::qm::vault_repo_git::libgit2().git_index_free)
#define git_index_get_byindex (::qm::vault_repo_git::libgit2().git_index_get_byindex)
#define git_index_get_bypath (::qm::vault_repo_git::libgit2().git_index_get_bypath)
#define git_index_has_conflicts (::qm::vault_repo_git::libgit2().git_index_has_conflicts)
#define git_index_open (::qm::vault_repo_git::libgit2().git_index_open)
#define git_index_read (::qm::vault_repo_git::libgit2().git_index_read)
#define git_index_read_tree (::qm::vault_repo_git::libgit2().git_index_read_tree)
#define git_index_remove_bypath (::qm::vault_repo_git::libgit2().git_index_remove_bypath)
#define git_index_write (::qm::vault_repo_git::libgit2().git_index_write)
#define git_index_write_tree (::qm::vault_repo_git::libgit2().git_index_write_tree)
#define git_index_write_tree_to (::qm::vault_repo_git::libgit2().git_index_write_tree_to)
#define git_libgit2_init (::qm::vault_repo_git::libgit2().git_libgit2_init)
#define git_libgit2_opts (::qm::vault_repo_git::libgit2().git_libgit2_opts)
#define git_libgit2_shutdown (::qm::vault_repo_git::libgit2().git_libgit2_shutdown)
#define git_merge_analysis (::qm::vault_repo_git::libgit2().git_merge_analysis)
#define git_merge_commits (::qm::vault_repo_git::libgit2().git_merge_commits)
#define git_merge_file (::qm::vault_repo_git::libgit2().git_merge_file)
#define git_merge_file_result_free (::qm::vault_repo_git::libgit2().git_merge_file_result_free)
#define git_object_free (::qm::vault_repo_git::libgit2().git_object_free)
#define git_odb_exists (::qm::vault_repo_git::libgit2().git_odb_exists)
#define git_odb_free (::qm::vault_repo_git::libgit2().git_odb_free)
#define git_odb_hash (::qm::vault_repo_git::libgit2().git_odb_hash)
#define git_odb_hashfile (::qm::vault_repo_git::libgit2().git_odb_hashfile)
#define git_odb_open_wstream (::qm::vault_repo_git::libgit2().git_odb_open_wstream)
#define git_odb_stream_finalize_write (::qm::vault_repo_git::libgit2().git_odb_stream_finalize_write)
#define git_odb_stream_free (::qm::vault_repo_git::libgit2().git_odb_stream_free)
#define git_odb_stream_write (::qm::vault_repo_git::libgit2().git_odb_stream_write)
#define git_oid_equal (::qm::vault_repo_git::libgit2().git_oid_equal)
#define git_oid_fromstr (::qm::vault_repo_git::libgit2().git_oid_fromstr)
#define git_oid_tostr (::qm::vault_repo_git::libgit2().git_oid_tostr)
#define git_reference_create (::qm::vault_repo_git::libgit2().git_reference_create)
#define git_reference_create_matching (::qm::vault_repo_git::libgit2().git_reference_create_matching)
#define git_reference_free (::qm::vault_repo_git::libgit2().git_reference_free)
#define git_reference_iterator_free (::qm::vault_repo_git::libgit2().git_reference_iterator_free)
#define git_reference_iterator_glob_new (::qm::vault_repo_git::libgit2().git_reference_iterator_glob_new)
#define git_reference_lookup (::qm::vault_repo_git::libgit2().git_reference_lookup)
#define git_reference_name (::qm::vault_repo_git::libgit2().git_reference_name)
#define git_reference_name_to_id (::qm::vault_repo_git::libgit2().git_reference_name_to_id)
#define git_reference_next (::qm::vault_repo_git::libgit2().git_reference_next)
#define git_reference_shorthand (::qm::vault_repo_git::libgit2().git_reference_shorthand)
#define git_reference_symbolic_target (::qm::vault_repo_git::libgit2().git_reference_symbolic_target)
#define git_reference_type (::qm::vault_repo_git::libgit2().git_reference_type)
#define git_remote_fetch (::qm::vault_repo_git::libgit2().git_remote_fetch)
#define git_remote_free (::qm::vault_repo_git::libgit2().git_remote_free)
#define git_remote_lookup (::qm::vault_repo_git::libgit2().git_remote_lookup)
#define git_remote_push (::qm::vault_repo_git::libgit2().git_remote_push)
#define git_repository_config (::qm::vault_repo_git::libgit2().git_repository_config)
#define git_repository_config_snapshot (::qm::vault_repo_git::libgit2().git_repository_config_snapshot)
// NOLINTNEXTLINE(bugprone-reserved-identifier): libgit2 names its cache release so
#define git_repository__cleanup (::qm::vault_repo_git::libgit2().git_repository__cleanup)
#define git_repository_free (::qm::vault_repo_git::libgit2().git_repository_free)
#define git_repository_head (::qm::vault_repo_git::libgit2().git_repository_head)
#define git_repository_index (::qm::vault_repo_git::libgit2().git_repository_index)
#define git_repository_init (::qm::vault_repo_git::libgit2().git_repository_init)
#define git_repository_is_bare (::qm::vault_repo_git::libgit2().git_repository_is_bare)
#define git_repository_odb (::qm::vault_repo_git::libgit2().git_repository_odb)
#define git_repository_open_ext (::qm::vault_repo_git::libgit2().git_repository_open_ext)
#define git_repository_path (::qm::vault_repo_git::libgit2().git_repository_path)
#define git_repository_set_head (::qm::vault_repo_git::libgit2().git_repository_set_head)
#define git_repository_set_index (::qm::vault_repo_git::libgit2().git_repository_set_index)
#define git_repository_set_workdir (::qm::vault_repo_git::libgit2().git_repository_set_workdir)
#define git_repository_state (::qm::vault_repo_git::libgit2().git_repository_state)
#define git_repository_workdir (::qm::vault_repo_git::libgit2().git_repository_workdir)
#define git_revparse_single (::qm::vault_repo_git::libgit2().git_revparse_single)
#define git_revwalk_free (::qm::vault_repo_git::libgit2().git_revwalk_free)
#define git_revwalk_new (::qm::vault_repo_git::libgit2().git_revwalk_new)
#define git_revwalk_next (::qm::vault_repo_git::libgit2().git_revwalk_next)
#define git_revwalk_push (::qm::vault_repo_git::libgit2().git_revwalk_push)
#define git_signature_free (::qm::vault_repo_git::libgit2().git_signature_free)
#define git_signature_now (::qm::vault_repo_git::libgit2().git_signature_now)
#define git_status_byindex (::qm::vault_repo_git::libgit2().git_status_byindex)
#define git_status_file (::qm::vault_repo_git::libgit2().git_status_file)
#define git_status_list_entrycount (::qm::vault_repo_git::libgit2().git_status_list_entrycount)
#define git_status_list_free (::qm::vault_repo_git::libgit2().git_status_list_free)
#define git_status_list_new (::qm::vault_repo_git::libgit2().git_status_list_new)
#define git_tree_create_updated (::qm::vault_repo_git::libgit2().git_tree_create_updated)
#define git_tree_entry_byindex (::qm::vault_repo_git::libgit2().git_tree_entry_byindex)
#define git_tree_entry_bypath (::qm::vault_repo_git::libgit2().git_tree_entry_bypath)
#define git_tree_entry_filemode (::qm::vault_repo_git::libgit2().git_tree_entry_filemode)
#define git_tree_entry_free (::qm::vault_repo_git::libgit2().git_tree_entry_free)
#define git_tree_entry_id (::qm::vault_repo_git::libgit2().git_tree_entry_id)
#define git_tree_entry_name (::qm::vault_repo_git::libgit2().git_tree_entry_name)
#define git_tree_entrycount (::qm::vault_repo_git::libgit2().git_tree_entrycount)
#define git_tree_free (::qm::vault_repo_git::libgit2().git_tree_free)
#define git_tree_id (::qm::vault_repo_git::libgit2().git_tree_id)
#define git_tree_lookup (::qm::vault_repo_git::libgit2().git_tree_lookup)
#define git_error_last (::qm::vault_repo_git::libgit2().git_error_last)
#endif
