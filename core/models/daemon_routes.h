// The daemon's routes as both sides name them. A POST route carries the
// record its body is read as, so a caller of the daemon can send a route
// only the body the daemon reads there; the daemon binds its rows to the
// same paths, so the two cannot drift apart.
//
//   inline constexpr PostRoute<DreamerKillBody> kDreamerKill{"/dreamer/sessions/kill"};
//   {http::Method::post, kDreamerKill.path, ...}                  // the daemon's row
//   daemon_post(models::routes::kDreamerKill, DreamerKillBody{.name = n});  // a caller
#pragma once

#include <string_view>

#include "core-lib/codec/describe.h"
#include "core/models/bookkeeping_bodies.h"
#include "core/models/round_bodies.h"

namespace qm::models {

// The body of a POST that reads none: written as {}.
struct NoBody {
  friend bool operator==(const NoBody&, const NoBody&) = default;
};

template <class Body>
struct PostRoute {
  using BodyRecord = Body;
  std::string_view path;
};

namespace routes {

inline constexpr PostRoute<DreamerTriggerBody> kDreamerTrigger{"/dreamer/trigger"};
inline constexpr PostRoute<DreamerMessageBody> kDreamerMessage{"/dreamer/message"};
inline constexpr PostRoute<DreamerKillBody> kDreamerKill{"/dreamer/sessions/kill"};
inline constexpr PostRoute<OwnSessionBody> kOwnSessionStart{"/dreamer/sessions/start"};
inline constexpr PostRoute<StudiosMessageBody> kStudiosMessage{"/studios/message"};
inline constexpr PostRoute<AreaRunBody> kAreaRun{"/areas/run"};
inline constexpr PostRoute<AddWorkspaceBody> kAddWorkspace{"/workspaces"};
inline constexpr PostRoute<AddSetBody> kAddSet{"/sets"};
inline constexpr PostRoute<RoundPermissionRemoveBody> kRoundPermissionRemove{"/round-permissions/remove"};
inline constexpr PostRoute<ShapeBody> kSkillSeedShape{"/skill-seeds/shape"};

// Steps that read no body.
inline constexpr PostRoute<NoBody> kClaudePrepare{"/claude/prepare"};
inline constexpr PostRoute<NoBody> kAgentSignOut{"/agent/sign-out"};
inline constexpr PostRoute<NoBody> kWeekSetup{"/week/setup"};
inline constexpr PostRoute<NoBody> kVerifyEngine{"/verify/engine"};
inline constexpr PostRoute<NoBody> kWhisperPrefetch{"/models/whisper/prefetch"};
inline constexpr PostRoute<NoBody> kObsidianInstall{"/obsidian/install"};
inline constexpr PostRoute<NoBody> kVlmRestart{"/sidecar/vlm/restart"};
inline constexpr PostRoute<NoBody> kPhotosRescan{"/photos/rescan"};

}  // namespace routes
}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::NoBody> = record<models::NoBody>("NoBody");
}  // namespace qm::codec
