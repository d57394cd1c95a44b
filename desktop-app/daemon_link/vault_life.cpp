#include "desktop-app/daemon_link/vault_life.h"

#include <mutex>

#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/vault/open_vault.h"
#include "core-lib/services/vault/vault_paths.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/folder_presence.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

struct Remembered {
  std::mutex lock;
  fs::path root;
  std::optional<platform::FolderIdentity> id;
  bool recorded = false;  // the window's record names this vault
  bool settled = false;   // its id settled and the record written with it
};

Remembered& remembered() {
  static Remembered r;
  return r;
}

bool same_place(const fs::path& a, const fs::path& b) {
  return base::canonical_vault_root(a) == base::canonical_vault_root(b);
}

}  // namespace

VaultLook look_at_open_vault() {
  const fs::path root = vault_root_dir();
  Remembered& r = remembered();
  std::lock_guard lock(r.lock);
  // Another vault (a test choosing another folder) starts afresh.
  if (r.root != root) {
    r.root = root;
    r.id.reset();
    r.settled = false;
    // A vault the window opened before is known as the app's from its
    // record, and one the terminal made from the settings that name it:
    // missing now, it moved or went while the app was closed.
    const auto record = services::read_opened_vault_record();
    const auto named = services::vault_named_by_daemon_settings();
    r.recorded = (record && same_place(fs::path(record->vault), root)) || (named && same_place(*named, root));
  }
  VaultLook look = look_at_vault(root, r.id.has_value() || r.recorded);
  if (look.life == VaultLife::gone && r.id) {
    const auto now = platform::folder_identity(root);
    if (now && *now != *r.id) {
      // Another folder stands at the old place now: it is the person's, and
      // is told as any folder of theirs is.
      look = look_at_vault(root, false);
    }
  } else if (r.id && look.life != VaultLife::ready) {
    // The vault moved away and something began a folder of the app's at the
    // old place (a card raised again by a daemon still at work): still gone.
    if (const auto now = platform::folder_identity(root); now && *now != *r.id) {
      look.life = VaultLife::gone;
      look.space_needed = 0;
    }
  }
  if (look.life == VaultLife::gone) {
    if (r.id) {
      if (const auto now = platform::folder_identity(root); !now || *now != *r.id)
        look.moved_to = platform::find_folder_beside(root, *r.id);
    }
    if (!look.moved_to) services::tell_where_vault_went(look, root, services::known_vault_id(root));
  } else if (look.life != VaultLife::absent && look.life != VaultLife::not_ours &&
             look.life != VaultLife::cannot_enter && look.life != VaultLife::name_not_utf8 &&
             look.life != VaultLife::other_account && is_vault_dir(root)) {
    // (A folder whose name is not text is never recorded: the record, as
    // the settings, names it in text.)
    r.id = platform::folder_identity(root);
    // The record follows the vault the window has open, so that its next
    // start and a terminal command find it. A vault whose settings folder
    // is not made yet gets its id, and the record it, once it is.
    if (!r.settled) {
      // Settled before the record names it: a copy opened here is told from
      // the vault the record names by that record.
      r.settled = services::open_as_the_vault(root).has_value();
      (void)services::write_opened_vault_record(root);
      r.recorded = true;
    }
  }
  return look;
}

void forget_seen_vault() {
  Remembered& r = remembered();
  std::lock_guard lock(r.lock);
  r.root.clear();
  r.id.reset();
  r.recorded = false;
  r.settled = false;
}

std::optional<fs::path> recorded_start_vault() {
  const auto record = services::read_opened_vault_record();
  if (!record) return std::nullopt;
  fs::path place(record->vault);
  // The known place while it holds a vault is the vault, whatever its id
  // file says; a vault gone from it is followed only to the same folder.
  // Any other folder that carries its id (a copy) is the person's to
  // choose: the window opens at the known place and asks.
  if (record->id && !services::is_vault_folder(place)) {
    if (auto went = services::where_vault_went(place, record->id)) place = *went;
  }
  if (same_place(place, home_product_dir())) return std::nullopt;
  return place;
}

}  // namespace qm::desktop
