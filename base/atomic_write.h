// Replacing a file in one step: the new bytes go to a temporary file beside
// the target, which is then renamed over it, so a reader sees the old file or
// the new one, never half of one.
//
// These calls block (file writes, fsync, and up to 600 ms of waits between
// refused renames); async code runs them on its pool for blocking work.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"

namespace qm::base {

inline constexpr int kAtomicWriteAttempts = 5;
inline constexpr std::chrono::milliseconds kAtomicWriteRetryStep{60};

// A temporary name beside `target` that no other writer uses: hidden, with
// the process id and a counter of this process
// (".<name>.<process>.<counter>.tmp").
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

// Removes the temporary files of the replacements still under way in this
// process, and makes every later replacement fail before it makes one: the
// last step of a process that stops without waiting for its writers. The
// number removed.
std::size_t remove_temp_files_in_flight();

// Writes `contents` to `path` atomically, creating missing parent folders.
// The data is on stable storage before the rename, and the rename before the
// call returns. The temporary file is always a new one under a name of its
// own (unique_temp_path), created without following a link, so nothing
// planted beside the target can redirect the write. Writers of one target in
// this process take turns. A symbolic link at `path` is itself replaced,
// never written through: what lies at a path someone else can write (a
// fenced agent's folder) cannot lead the write elsewhere. A caller whose
// files the person may link on purpose (a note, the settings) asks for the
// link to be followed (AtomicWriteOptions::follow_link). The new file keeps
// the permission bits of the file it replaces (none of a link's target). No
// temporary file is left behind by a failure.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// How one replacement is made, beyond the defaults of write_file_atomically.
struct AtomicWriteOptions {
  // Exactly these permission bits for the new file, set before any byte is
  // written (a private file stays private throughout); otherwise the
  // replaced file's bits, or the umask's default for a new file.
  std::optional<unsigned> mode;
  // Asked just before each rename; a failure leaves the target as it was and
  // is the call's failure.
  std::function<Result<void>()> before_rename;
  // A symbolic link at the path (a chain of them too) is followed: the file
  // it names is replaced (the temporary file sits beside it) and the link
  // stays.
  bool follow_link = false;
};

// The options of a write that follows a link at its path, and no others.
inline AtomicWriteOptions following_a_link() { return {.mode = {}, .before_rename = {}, .follow_link = true}; }

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                   const AtomicWriteOptions& options);

// One file of a batch replaced by write_files_atomically.
struct FileReplacement {
  std::filesystem::path path;
  std::string contents;
};

// Replaces each file as write_file_atomically does (links followed, the
// permission bits kept, a new temporary file beside each target, every
// target whole or unchanged), with the flushes of the batch grouped: every
// temporary file is written, then all are flushed together, then each is
// renamed over its target, then every folder that changed is flushed once.
// So no target is replaced before every new file is on stable storage, and
// the call returns once every rename is. One result per file, in order; a
// file that fails leaves its target as it was and the others go on.
std::vector<Result<void>> write_files_atomically(std::span<const FileReplacement> files);
// The same, and in `replaced`, one for each file, the stamp of the new file
// as the rename left it, when it is still the file the batch wrote. Each new
// file's modification time is then put just before the batch began writing,
// so that any later change of it, however soon, gives another stamp.
std::vector<Result<void>> write_files_atomically(std::span<const FileReplacement> files,
                                                 std::vector<std::optional<platform::ReadFileState>>* replaced);

// A batch of replacements made in steps, for a caller whose new contents
// come one by one: the targets are looked at and locked (as
// write_files_atomically does) when the batch is made, each new file is
// written beside its target as its contents come (stage), and commit
// flushes them all, then renames each over its target, then flushes each
// folder that changed, with every guarantee of write_files_atomically,
// which is this in one go. A batch dropped uncommitted removes what it
// wrote and leaves every target as it was. One thread at a time uses it.
//
//   FileBatch batch(paths, false);
//   for (std::size_t i = 0; i < paths.size(); ++i) batch.stage(i, contents_of(i));
//   std::vector<Result<void>> results = batch.commit();
class FileBatch {
 public:
  // With `stamps`, commit can give each new file's stamp (see
  // write_files_atomically's `replaced`).
  explicit FileBatch(std::span<const std::filesystem::path> paths, bool stamps = false);
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // What lay at target `i` (no link) when the batch looked at it relative
  // to its folder; none when nothing lay there or the look went another
  // way (a link followed, a folder still to be made).
  const std::optional<platform::EntryState>& looked(std::size_t i) const;
  // The new contents of target `i`, written now (not yet flushed); once per target.
  void stage(std::size_t i, std::string_view contents);
  // One result per target, in order; a target that was never staged is left
  // as it was, with a failure. `replaced` as write_files_atomically's, when
  // the batch was made with stamps. Once per batch; the locks end with it.
  std::vector<Result<void>> commit(std::vector<std::optional<platform::ReadFileState>>* replaced = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// New files made as create_file_atomically makes each (a new temporary file
// beside it, renamed into place only when nothing lies there, so that no
// file is ever replaced), their flushes grouped: every temporary file is
// written as it is staged, then commit flushes them all, renames each into
// place and flushes each folder once. So every file made is on stable
// storage when commit returns. The folders are held open by the caller,
// each until commit returns; a batch dropped uncommitted removes what it
// wrote. One thread at a time uses it.
//
//   NewFileBatch batch;
//   if (auto staged = batch.stage(folder, "05.md", text); !staged) ...;
//   std::vector<Result<bool>> made = batch.commit();  // true: made; false: one was there
class NewFileBatch {
 public:
  NewFileBatch() = default;
  ~NewFileBatch();
  NewFileBatch(const NewFileBatch&) = delete;
  NewFileBatch& operator=(const NewFileBatch&) = delete;

  // Writes the temporary file of the new file `name` in `folder`.
  Result<void> stage(const platform::OpenFolder& folder, std::string name, std::string_view contents);
  std::size_t size() const { return staged_.size(); }
  // One result per staged file, in order: true when it was made, false
  // when something already lay at its name (nothing written there), or the
  // failure. The batch is empty afterwards.
  std::vector<Result<bool>> commit();

 private:
  struct Staged {
    const platform::OpenFolder* folder;
    std::string name;
    std::string temp;
    std::filesystem::path tracked;  // as the temporary files in flight know it
    platform::OpenWrittenFile file;
  };
  std::vector<Staged> staged_;
};

// As write_file_atomically following a link (the notes' enrichers use it),
// but answers true and writes nothing when the file
// already holds exactly `contents` (as valid UTF-8); false after a write.
Result<bool> write_file_atomically_if_changed(const std::filesystem::path& path, std::string_view contents);

// Writes a new file atomically, never replacing one: a private temporary
// file beside `path`, then a rename that fails when something already lies at
// `path`. True when this call wrote the file; false (nothing written) when one
// was there. Creates missing parent folders.
Result<bool> create_file_atomically(const std::filesystem::path& path, std::string_view contents);

namespace detail {

// The two steps tests replace: the rename and the wait between attempts.
struct AtomicWriteSteps {
  std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<void(std::chrono::milliseconds)> sleep;
};

Result<void> write_file_atomically_with(const std::filesystem::path& path, std::string_view contents,
                                        const AtomicWriteSteps& steps, const AtomicWriteOptions& options = {});

}  // namespace detail
}  // namespace qm::base
