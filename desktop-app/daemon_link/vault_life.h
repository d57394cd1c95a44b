// The one account of what the open vault's folder is, read by the window's
// commands, the daemon link and the watchdog alike, so that none of them
// ever writes into a folder another one would call the person's.
//
//   const VaultLook look = look_at_open_vault();
//   if (!daemon_may_start(look.life)) return qm::fail(refusal_of(look, root));
//
// The states:
// - absent: nothing there yet; the first run makes it.
// - not_ours: a folder of the person's (neither `.tallyfern` nor `Registry`
//   in it); never written to, and no daemon is started on it.
// - unfinished: the app's (its settings folder or its Registry is there)
//   but the vault's folders or its settings are not all there yet; the first
//   run completes it.
// - ready: the settings file, Registry and Notes are there.
// - gone: it was the app's while this process ran and is no longer there
//   (moved, renamed or deleted); nothing is made again at the old place.
// - read_only: the folder (or, while absent, the folder it would be made
//   in) cannot be written.
// - out_of_space: the disk under it has less free than a first run needs.
//
// Rules: blocking (a few stat calls, a listing of the parent folder once the
// vault is gone); the only state kept is, per process, that the vault was
// seen as the app's and which folder it was (to find where it went).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::desktop {

enum class VaultLife { absent, not_ours, unfinished, ready, gone, read_only, out_of_space };

// The state's name as the page reads it ("not_ours", "out_of_space", ...).
std::string_view vault_life_name(VaultLife life);

// What a first run needs free on the vault's disk: the settings, the index
// and the first notes, with room for the daemon's logs.
inline constexpr std::uint64_t kFirstRunSpaceBytes = 64ull * 1024 * 1024;

struct VaultLook {
  VaultLife life = VaultLife::absent;
  std::uint64_t space_free = 0;                   // bytes free to this user on the vault's disk
  std::uint64_t space_needed = 0;                 // set when out_of_space
  std::optional<std::filesystem::path> moved_to;  // gone: where it went, when found beside
};

// Facts a look is made from, gathered apart from the decision so that the
// decision can be tested on any machine.
struct VaultFolderFacts {
  bool exists = false;         // something is there (a folder, or a file in its place)
  bool ours = false;           // it holds `.tallyfern` or `Registry`
  bool settings_file = false;  // `.tallyfern/config.json` is a file
  bool layout = false;         // `Registry` and `Notes` are folders
  bool writable = true;        // the folder, or the one it is made in
  std::uint64_t space_free = ~0ull;
  bool was_ours = false;  // seen as the app's before, in this process
};
VaultLife vault_life_of(const VaultFolderFacts& facts);

// Looks at `root`; `was_ours` tells whether this process has seen it as the
// app's. No state is kept.
VaultLook look_at_vault(const std::filesystem::path& root, bool was_ours);

// The open vault (vault_root_dir), remembering across calls that it was the
// app's, and where it stood, so that a move while open reads as gone.
VaultLook look_at_open_vault();

// Forgets what look_at_open_vault remembered, as a new process would (each
// test of a shared test program starts so).
void forget_seen_vault();

// Only a ready vault gets a daemon: any other start would write the daemon's
// defaults where the first run has not written its settings, or write into
// a folder that is not the app's.
bool daemon_may_start(VaultLife life);

// The sentence a refused start or first run answers with, in the form the
// page words in the person's language (the not-ours sentence is also the
// first run's refusal).
std::string vault_life_refusal(const VaultLook& look, const std::filesystem::path& root);
std::string not_a_vault_folder(const std::filesystem::path& root);

}  // namespace qm::desktop
