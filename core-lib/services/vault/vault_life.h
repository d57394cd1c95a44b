// The one account of what a vault's folder is, read alike by the window
// (its first screen, its daemon link, its watchdog) and by every command of
// the terminal, so that no program writes into a folder another one would
// call the person's, or makes again a vault that went away.
//
//   const VaultLook look = look_at_vault(root, /*was_ours=*/true);
//   if (look.life == VaultLife::gone) return fail(vault_life_refusal(look, root));
//
// The states:
// - absent: nothing there yet; the first run makes it.
// - not_ours: a folder of the person's (neither `.tallyfern` nor `Registry`
//   in it); never written to, and no daemon is started on it.
// - unfinished: the app's (its settings folder or its Registry is there)
//   but the vault's folders or its settings are not all there yet; the first
//   run completes it.
// - ready: the settings file, Registry and Notes are there.
// - gone: it was the app's (this process saw it, or a record or the
//   settings name it) and is no longer there; nothing is made again at the
//   old place.
// - cannot_enter: something is there that this user may not enter or list;
//   it may well be the vault, so nothing is made beside it.
// - other_account: the app's, but its settings folder belongs to another
//   account of this computer, or this user may not read it (a vault shared
//   by group permissions); nothing is read or written in it.
// - read_only: the folder (or, while absent, the folder it would be made
//   in) cannot be written.
// - out_of_space: the disk under it has less free than a first run needs.
// - name_not_utf8: the folder's path is not UTF-8 text (a name from an old
//   disk or archive). The settings file is JSON and names the vault in
//   text, so such a folder cannot be named there: nothing is made in it and
//   no daemon is started on it.
//
// A vault is known again after a move by its id, a random word in the file
// `vault-id` of its settings folder (never by its name alone), and told from
// a copy by its root folder's identity on its disk (device, inode, birth
// time), which a rename or a move on one disk keeps and a copy never has.
// The id alone tells nothing of which folder is the vault: a whole copy
// carries it too.
//
// Rules: blocking (a few stat calls; a listing of the parent folder when
// looking for where a vault went). Nothing here writes, except
// ensure_vault_id and the record functions, which say so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core-lib/services/vault/vault_identity.h"
#include "platform/error.h"

namespace qm::services {

// out_of_space stays the last: vault_life_names walks up to it.
enum class VaultLife {
  absent,
  not_ours,
  unfinished,
  ready,
  gone,
  cannot_enter,
  read_only,
  other_account,
  name_not_utf8,
  out_of_space
};

// The state's name as the page and `app status` read it ("not_ours", ...).
std::string_view vault_life_name(VaultLife life);

// Every state's name, in the states' order: the page's declarations type
// its `vault_state` with them, so a state the page names that no vault can
// be in fails its check.
std::vector<std::string_view> vault_life_names();

// What a first run needs free on the vault's disk: the settings, the index
// and the first notes, with room for the daemon's logs.
inline constexpr std::uint64_t kFirstRunSpaceBytes = 64ull * 1024 * 1024;

struct VaultLook {
  VaultLife life = VaultLife::absent;
  std::uint64_t space_free = 0;                   // bytes free to this user on the vault's disk
  std::uint64_t space_needed = 0;                 // set when out_of_space
  std::optional<std::filesystem::path> moved_to;  // gone: the same folder where it went, when that can be known
  // gone, and not found as the same folder: folders that carry its id (a
  // copy, the vault moved to another disk). Which of them is the vault is
  // the person's to say; no program takes one of them on its own.
  std::vector<std::filesystem::path> carriers;
};

// Facts a look is made from, gathered apart from the decision so that the
// decision can be tested on any machine.
struct VaultFolderFacts {
  bool exists = false;         // something is there (a folder, or a file in its place)
  bool ours = false;           // it holds `.tallyfern` or `Registry`
  bool settings_file = false;  // `.tallyfern/config.json` is a file, or a settings file elsewhere names it
  bool layout = false;         // `Registry` and `Notes` are folders
  bool writable = true;        // the folder, or the one it is made in
  std::uint64_t space_free = ~0ull;
  bool was_ours = false;     // known as the app's before (this process, a record, the settings)
  bool enterable = true;     // this user may enter and list the folder
  bool empty = false;        // a folder with nothing in it
  bool name_is_text = true;  // its path, as given and with links followed, is UTF-8
  // Its settings folder is there but another account's, or not readable here.
  bool settings_other_account = false;
};
VaultLife vault_life_of(const VaultFolderFacts& facts);

// True when the folder's path is UTF-8 text both as given (made absolute)
// and with its links followed: only then can the settings, and the settings
// folder a daemon is started on, name it.
bool vault_path_is_text(const std::filesystem::path& root);

// True when `folder` is a folder of another account of this computer, or
// one this user may not read and enter: a vault's settings folder so is
// never read or written from here.
bool is_another_accounts_folder(const std::filesystem::path& folder);

// True when the folder holds the settings folder or a Registry folder.
bool is_vault_folder(const std::filesystem::path& folder);

// Looks at `root`; `was_ours` tells whether it is known as the app's;
// `settings_elsewhere` that a settings file outside the vault names it as its
// vault (the daemon's own, which the daemon's bootstrap writes), so that a
// vault with its folders is set up whether or not it has a settings file of
// its own.
VaultLook look_at_vault(const std::filesystem::path& root, bool was_ours, bool settings_elsewhere = false);

// The state told to the person, by the window and the terminal alike: a
// ready vault whose disk holds less than `needed` (what its daemon needs to
// go on writing) reads out_of_space, with the room needed and free. A
// daemon may still run on it; it tells the same of itself.
VaultLook with_room_to_work(VaultLook look, const std::filesystem::path& root, std::uint64_t needed);

// Only a ready vault gets a daemon: any other start would write the daemon's
// defaults where the first run has not written its settings, or write into
// a folder that is not the app's.
bool daemon_may_start(VaultLife life);

// The sentence a refused start or first run answers with, in the form the
// page words in the person's language (the not-ours sentence is also the
// first run's refusal).
std::string vault_life_refusal(const VaultLook& look, const std::filesystem::path& root);
// The words of a vault of another account of this computer.
inline constexpr std::string_view kOtherAccountVault = "This vault belongs to another account on this computer";
std::string not_a_vault_folder(const std::filesystem::path& root);

// ---- The vault's own id (its reading: vault_identity.h) ----

// Writes a new id when the vault's settings folder is there and holds none;
// the id it holds afterwards. Never makes the settings folder; fails when a
// file stands at the id's name that holds no id (it is left as it is).
Result<std::string> ensure_vault_id(const std::filesystem::path& root);

// A copy of the vault's id in its cache folder (vault_cache_dir_for), which
// stays at the old place's key when the vault moves: a daemon writes it at
// its start, so that the vault can be looked for after it left.
Result<void> remember_vault_id_in_cache(const std::filesystem::path& root);
// The id at `root`, else the copy its cache folder keeps.
std::optional<std::string> known_vault_id(const std::filesystem::path& root);

// The vault's own note of its root (`vault-root` in its settings folder):
// where it stood and which folder it was when it was last opened. A copy
// carries its original's note, so its note names another folder.
inline constexpr std::string_view kVaultRootFileName = "vault-root";
struct VaultRootStamp {
  std::string place;
  VaultRootIdentity root;
};
std::optional<VaultRootStamp> read_vault_root_stamp(const std::filesystem::path& root);

// The id at `root` is settled as the vault is opened (by the window, or by a
// daemon on its own): where the window's record names this place, the id
// the record holds is written again over a missing or damaged one (and
// over another one while the folder is the recorded one); a folder that
// carries the id of a vault standing elsewhere (a copy opened on its own)
// gets a new id of its own; a vault without an id gets one, and a vault
// without a settings folder (one a daemon made on its own) gets that folder
// first. The root's identity is then noted in the vault. The id the vault
// holds afterwards.
Result<std::string> settle_vault_id(const std::filesystem::path& root);

// The place the vault at `root` stood at before it moved there, looked at
// before its id is settled: the place its own note names while the note is
// of this folder (a rename, a move on one disk), else the place the
// window's record names for its id; or, the vault moved to another disk,
// the place its note names. Only a place that holds no vault of its id
// now: a copy's original still holds it, and a copy left nothing behind.
std::optional<std::filesystem::path> place_vault_left(const std::filesystem::path& root);

// The index cache kept for `was_at` (vault_cache_dir_for) follows the vault
// to `root`, where no vault stands at `was_at` any more and no daemon holds
// it: moved whole, or, where `root` has a cache already, what that lacks
// moved into it and the rest, built again there, removed.
void take_over_vault_cache(const std::filesystem::path& root, const std::filesystem::path& was_at);

// A folder beside `old_root` (the entries of its parent, bounded) that is
// the folder `recorded` was taken of, holding the id `id`: where a vault
// renamed or moved beside its old place stands now. A folder that only
// carries the id is never it.
std::optional<std::filesystem::path> find_vault_by_id(const std::filesystem::path& old_root, std::string_view id,
                                                      const VaultRootIdentity& recorded);

// Every folder beside `old_root`, and the place the window's record names,
// that holds the id `id` (bounded listing), the old place left out.
std::vector<std::filesystem::path> folders_with_vault_id(const std::filesystem::path& old_root, std::string_view id);

// Where a vault known at `root` with `id` stands now, when it is gone from
// there, as the same folder: the place the record follows, else beside the
// old place. The folder it was is known from the window's record, else from
// the copy of the vault's note its cache folder keeps; without either, none.
std::optional<std::filesystem::path> where_vault_went(const std::filesystem::path& root,
                                                      const std::optional<std::string>& id);

// A look at a vault gone from `root` told with where it went (the same
// folder), else with the folders that carry its id.
void tell_where_vault_went(VaultLook& look, const std::filesystem::path& root, const std::optional<std::string>& id);

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::VaultRootStamp> = record<services::VaultRootStamp>(
    "VaultRootStamp", field(&services::VaultRootStamp::place, "place"), field(&services::VaultRootStamp::root, "root"));
}  // namespace qm::codec
