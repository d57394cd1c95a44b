// The folders a request may write into or delete from: the vault root, its
// registry, notes and media folders (each possibly moved elsewhere by an
// override) and the media folders the person chose for the library. A path
// given by a client is admitted only when, with every link followed, it lies
// inside one of them; the work is then done on that resolved path, so a link
// can never carry a write or a delete outside.
//
//   auto fence = VaultFence::from_config(*config);
//   auto note = fence.admit(file_path, FenceAct::change);
//   if (!note) return refuse(note.error());   // "Refusing to change …: it lies outside the vault"
//   write_file_atomically(*note, text);
//
//   // or both steps at once, the folders on the way made only when admitted:
//   if (auto w = fence.write_file(vault / ".tmp/draft.md", text); !w) return refuse(w.error());
//
// Every write of the daemon and the tool server into the vault goes through
// the fence and the atomic writer; a test walks the writers of the routes and
// the tool handlers (core-lib/mcp/vault_writers_test.cpp).
//
// Rules: only absolute folders count (an unset vault root adds nothing, nor
// does a folder whose name holds a NUL); blocking (it reads the file system).
// A folder that is itself a link (a Notes folder a sync service placed
// elsewhere) counts as where it leads.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::services {

// What the caller will do with an admitted path; it names the act in a refusal.
enum class FenceAct { change, remove, read };

class VaultFence {
 public:
  VaultFence() = default;  // no folders: admits nothing
  explicit VaultFence(const std::vector<std::filesystem::path>& folders);
  static VaultFence from_config(const models::AppConfig& config);
  // The fence of the vault whose registry is `registry`: that folder and,
  // when the configuration can be read, the folders of from_config.
  static VaultFence for_registry(const std::filesystem::path& registry);
  static VaultFence for_registry(const std::filesystem::path& registry, const models::AppConfig* config);

  // The path with its links resolved when it lies inside one of the folders
  // (a folder itself counts as inside); otherwise the refusal's text, naming
  // the path as given and, when a link led elsewhere, where it led.
  Result<std::filesystem::path> admit(const std::filesystem::path& path, FenceAct act) const;

  // Makes `folder` and the folders above it when the fence admits it: checked
  // before anything is made (a folder on the way that is a link leading
  // outside is refused and nothing is made where it leads), then again once
  // made, so that a link planted meanwhile is caught. The folder with its
  // links resolved, where the caller then works; "could not make {folder}:
  // {system error}" when it cannot be made.
  Result<std::filesystem::path> make_folders(const std::filesystem::path& folder) const;

  // Replaces (or creates) the file at `path` with `contents` when the fence
  // admits it: its folders made as make_folders makes them, then one atomic
  // write on the path its links lead to (a new temporary file, created
  // exclusively and never through a link, renamed over it).
  Result<void> write_file(const std::filesystem::path& path, std::string_view contents) const;

  // The notes of a folder walk that lie inside, in their order. Each note
  // left out is named in one warning (once for the life of the process) under
  // the log target `target`. Cheap for plain files: a folder's links are
  // resolved, and the folder checked, once for all the notes in it.
  std::vector<std::filesystem::path> notes_inside(std::vector<std::filesystem::path> notes,
                                                  std::string_view target) const;

  const std::vector<std::filesystem::path>& folders() const { return folders_; }

  // notes_inside's decision note by note, for a walk that knows already
  // whether each note is itself a link. Not shared between threads.
  class NoteCheck {
   public:
    NoteCheck(const VaultFence& fence, std::string_view target) : fence_(fence), target_(target) {}
    // True when `folder` (as walked), its links resolved, lies inside: then
    // so does every note in it that is not itself a link. False says nothing
    // of its notes (one may be a folder of the fence itself).
    bool admits_plain_notes_of(const std::filesystem::path& folder);
    // Whether the note lies inside: a link where it leads, any other note
    // where its folder leads. A note left out is named in one warning.
    bool admits(const std::filesystem::path& note, bool link);

   private:
    struct Folder {
      std::filesystem::path resolved;
      bool inside = false;
    };
    Folder& folder(const std::filesystem::path& walked);

    const VaultFence& fence_;
    std::string_view target_;
    std::unordered_map<std::string, Folder> folders_;  // by the folder as walked
    const std::string* last_walked_ = nullptr;         // the last folder asked for, for runs of one folder
    Folder* last_ = nullptr;
  };

 private:
  // Whether a path whose links are resolved lies inside one of the folders.
  bool lies_inside(const std::filesystem::path& resolved_path) const;

  std::vector<std::filesystem::path> folders_;  // resolved
};

// Fences this process's writes below the configured vault (platform's
// fence_writes): rounds may leave a link where a folder of the vault was,
// and every program of the vault (the daemon, the tool server, the
// terminal's commands) then writes inside the vault's folders or not at
// all. Nothing is fenced while no vault is configured.
void fence_writes_below_vault(const models::AppConfig& config);

}  // namespace qm::services
