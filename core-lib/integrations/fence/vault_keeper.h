// The vault's keepers as the daemon sees them: the small program beside the
// daemon (quillmoor_vault_keeper, see vault_keeper_mount.h) whose file
// system every agent's writes to the vault's note folders and `.tmp`, and
// to the folders the settings place outside the vault, pass through,
// refusing a `.git` or `HEAD`, an entry the person's own tools load, and
// what steers git inside the person's repositories before it exists,
// whether a daemon runs or not.
//
//   bool kept = keep_writable_folders(plan, vault, persons_session);  // keepers started where none serves
//   status["vault_keeping"] = vault_keeping_text();                  // how the agents' writes are kept
//
// One keeper serves a root folder (the vault, or a folder of the agents'
// outside it), at a mount point of the keepers' folder, this user's alone
// (vault_keeper_mount_point); it is its own process, in a session of its
// own, so it outlives the daemon as the rounds and the person's session do
// (a daemon that ends takes along the keepers none of them holds), and it
// tells what it refused in the daemon's log.
// It ends by itself once no sandbox has held its mount for a while and no
// start has asked for it meanwhile, or when its root is removed. Its
// folder in the keepers' folder goes with it; one a killed keeper left is
// taken away at the daemon's next start or end (sweep_keepers_folder). When it
// ends, whatever ends it, the sandboxes that hold its mount can write
// nothing there (ENOTCONN): nothing falls through to the root's own folders.
// The daemon watches each keeper it uses and mends one that fails
// (tend_vault_keepers, below).
// Where it cannot run (no /dev/fuse, no fusermount3 for a user who is not
// root, the program missing, the mount refused) the supervisor of the
// sandbox's calls judges the agents' writes there, or they are read-only
// (vault_supervisor.h); the log says which holds once each time it changes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/integrations/fence/fence_host.h"
#include "platform/error.h"
#include "platform/sandbox.h"

namespace qm::agents {

inline constexpr std::string_view kVaultKeeperProgram = "quillmoor_vault_keeper";

// The keeper's program: beside the daemon, unless set (tests).
std::optional<std::filesystem::path> vault_keeper_program();
void set_vault_keeper_program(std::optional<std::filesystem::path> program);

// Where the keeper of `root` mounts its file system: a folder of the
// keepers' folder named after the root's real path. The keepers' folder is
// this user's alone (mode 0700, made by this user, in no folder another
// user may write): root's in /run, a user's in their runtime folder, else
// below the daemon's private folder (no program of the person's walks the
// first two, and a test's temporary folders never hold any).
std::filesystem::path vault_keeper_mount_point(const std::filesystem::path& root);

// Takes away the keeper's mount at `mount` (lazily: root detaches it, a
// user asks fusermount3), which ends a keeper still serving it; a mount
// whose keeper is gone (answering ENOTCONN) goes too, and where no FUSE
// mount stands nothing is done. The sandboxes that hold it keep it,
// refusing everything; new ones get the next keeper's.
void unmount_keeper_mount(const std::filesystem::path& mount);

// The first of `places` that is, or is made, a folder of this user's alone
// (platform::make_own_private_folder), each above it existing and this
// user's to write alone; why each one before it was refused is added to
// `refused`. Fails, saying every refusal, where none is.
Result<std::filesystem::path> first_own_folder(const std::vector<std::filesystem::path>& places,
                                               std::vector<std::string>& refused);

// Why no agent session may start now, where a keeper could serve it but no
// folder of this user's alone can hold its mount: what another user made
// first is never a reason to write directly (vault_keeping_text then says
// "refused: <why>"). None otherwise.
std::optional<std::string> keepers_folder_refusal(const std::filesystem::path& vault);

// The root whose keeper serves `folder`, one of `folders` (the folders
// agents on `vault` write, as a plan grants them): the vault for a folder
// below it, else the outermost of them that holds it (a folder the settings
// place outside the vault). None for the vault itself.
std::optional<std::filesystem::path> keeper_root_of(const std::filesystem::path& folder,
                                                    const std::filesystem::path& vault,
                                                    const std::vector<std::filesystem::path>& folders);

// Binds every folder of `plan.writable` from its keeper's view (the
// person's own session's or the rounds'), started first where none serves
// it (a keeper that died is unmounted and replaced): the vault's note
// folders, `.tmp` and any other folder below the vault from the vault's
// keeper, each folder outside it from a keeper of its own. What is bound
// over those (read-only, or pinned) stays as it is. True when every one of
// them that exists is served: then nothing the agents write there passes
// by a keeper. vault_keeping_text then says "keeper", else why not; with
// `why_not`, a failure is told there instead, for the caller to say how
// the writes are held (vault_supervisor.h). The keepers started are
// tended with `host`.
bool keep_writable_folders(platform::SandboxPlan& plan, const std::filesystem::path& vault, bool persons_session,
                           const FenceHost& host, std::string* why_not = nullptr);

// How the agents' writes were kept at the last start: "keeper" (with
// "; refused: <why>" where the keepers' folder was refused in a place
// before the one it lies in), "direct: <why>" where a folder's keeper could
// not run (or as vault_supervisor.h says: "supervisor: ..." or
// "read-only: ..."), or "refused: <why>" where the start was refused for
// want of a keepers' folder; empty before any start.
std::string vault_keeping_text();
// Keeps `text` as that; true when it changed.
bool note_vault_keeping(const std::string& text);

// The keepers this process started or found are watched from then on: one
// that ends (its mount left standing, answering nothing) or whose mount is
// taken away while a session holds it is replaced at once, and every
// session it served, which can write nothing there any more, is ended and
// said (the log, the "dreamer-session-killed" event with its reason); one
// that is stopped is let go on, the sessions it serves told in their
// status line meanwhile, and replaced like an ended one when it is stopped
// again and again. Each is seen within a second, and vault_keeping_text
// says it ("failed: ..." until it is mended, then "keeper (...)" saying
// what happened).
//
// A daemon's start: every keeper's mount of this user's whose keeper is
// gone is taken away, the live keepers of `vault` and of `folders` (the
// folders its agents write) are watched, and the sessions left running
// whose keeper is gone are ended. The sessions are the ones `host` names,
// ended, told and said by it.
void tend_vault_keepers(const std::filesystem::path& vault, const std::vector<std::filesystem::path>& folders,
                        const FenceHost& host);

// Whether every keeper's mount the session's sandbox holds is served now
// by a keeper that answers (none stopped or gone); true for a session held
// by no keeper, or not found.
bool keepers_serve_session(std::string_view session, const FenceHost& host);

// The event told when a keeper is found stopped ("state": "stopped") and
// when it goes on again ("going-on"), with the folder it keeps ("root").
inline constexpr std::string_view kKeeperChangedEvent = "session-keeper-changed";

// The sessions whose sandbox holds a keeper's mount whose keeper is
// stopped: paused, as their status line says (keeper_stopped_words, in the
// person's language), until it goes on or is replaced.
std::vector<std::string> sessions_of_stopped_keepers(const FenceHost& host);
std::string keeper_stopped_words(const decisions::TextLocale& locale);

// Stops watching the keepers, as a daemon that ended would. For tests.
void stop_tending_vault_keepers();

// At the daemon's end: the watch stops (no keeper is replaced from then
// on), and each keeper it watched that no sandbox holds any more (their
// rounds and the person's session ended) is ended and waited for, so that
// none runs on after the daemon for nothing. One whose mount a sandbox
// still holds serves it on, as it outlives the daemon for the rounds.
void end_vault_keepers_no_sandbox_holds();

// Takes away each keeper's folder in the keepers' folder `folder` that no
// keeper serves: its lock held by no one, no mount standing at its mount
// point (keeping::remove_keepers_folder). The daemon's start and end look
// so in every place the keepers' folder may lie, after the keepers that
// ended took their own along; one killed leaves its folder to that look.
void sweep_keepers_folder(const std::filesystem::path& folder);

// The binds of keep_writable_folders, with the keepers' mounts given by
// their roots: a folder whose root has none stays bound from itself.
void serve_writable_folders(platform::SandboxPlan& plan, const std::filesystem::path& vault,
                            const std::map<std::filesystem::path, std::filesystem::path>& mounts, bool persons_session);

}  // namespace qm::agents
