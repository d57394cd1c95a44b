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
#include "core-lib/codec/json_value.h"
#include "core/models/account_replies.h"
#include "core/models/asset_bodies.h"
#include "core/models/bookkeeping_bodies.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/check_locale_body.h"
#include "core/models/check_result.h"
#include "core/models/config_settings.h"
#include "core/models/config_sources.h"
#include "core/models/daemon_status.h"
#include "core/models/data_session_body.h"
#include "core/models/life_records.h"
#include "core/models/map_action_body.h"
#include "core/models/round_bodies.h"
#include "core/models/settings_bodies.h"
#include "core/models/setup_replies.h"
#include "core/models/status_replies.h"

namespace qm::models {

// The body of a POST that reads none: written as {}.
struct NoBody {
  friend bool operator==(const NoBody&, const NoBody&) = default;
};

// A path may name parts (":id"), which a caller fills in. The reply is the
// record the daemon answers with; json::Value where the route declares none
// (a caller then reads the answer as plain JSON).
template <class Body, class Reply = json::Value>
struct PostRoute {
  using BodyRecord = Body;
  using ReplyRecord = Reply;
  std::string_view path;
};

// A GET route and the record of its reply.
template <class Reply = json::Value>
struct GetRoute {
  using ReplyRecord = Reply;
  std::string_view path;
};

namespace routes {

inline constexpr PostRoute<DreamerTriggerBody> kDreamerTrigger{"/dreamer/trigger"};
inline constexpr PostRoute<DreamerMessageBody> kDreamerMessage{"/dreamer/message"};
inline constexpr PostRoute<DreamerKillBody> kDreamerKill{"/dreamer/sessions/kill"};
inline constexpr PostRoute<OwnSessionBody> kOwnSessionStart{"/dreamer/sessions/start"};
inline constexpr PostRoute<StudiosMessageBody, StudiosMessageReply> kStudiosMessage{"/studios/message"};
inline constexpr PostRoute<AreaRunBody, AreaRunReply> kAreaRun{"/areas/run"};
inline constexpr PostRoute<AddWorkspaceBody, AddWorkspaceReply> kAddWorkspace{"/workspaces"};
inline constexpr PostRoute<AddSetBody, AddSetReply> kAddSet{"/sets"};
inline constexpr PostRoute<RunStatusBody> kRunStatus{"/period-close/run/status"};
inline constexpr PostRoute<MaterialStatusBody> kMaterialStatus{"/period-close/material/status"};
inline constexpr PostRoute<CorrespondenceBody> kCorrespondence{"/period-close/run/correspondence"};
inline constexpr PostRoute<FavourAskBody> kFavourAsk{"/period-close/favour-ask"};
inline constexpr PostRoute<AsksSilenceBody, AsksSilenceReply> kAsksSilence{"/fennick/asks/silence"};
inline constexpr PostRoute<BugReportBody, BugReportSubmitReply> kBugReportSubmit{"/bug-report/submit"};
inline constexpr PostRoute<FollowUpBody, SessionStartedReply> kTroubleshootFollowUp{"/troubleshoot/follow-up"};
inline constexpr PostRoute<SayBody> kLifeMapSay{"/life/map/say"};
inline constexpr PostRoute<KeepBody> kFilmKeep{"/life/films/keep"};
inline constexpr PostRoute<Setting> kFilmSetting{"/life/films/setting"};
inline constexpr PostRoute<ClueBody> kPieceClue{"/life/pieces/clue"};
inline constexpr PostRoute<BreadcrumbSource> kTrailAdd{"/breadcrumbs/sources"};
inline constexpr PostRoute<ToggleBody> kTrailToggle{"/breadcrumbs/sources/:id/toggle"};
inline constexpr PostRoute<SyncBody> kTrailSync{"/breadcrumbs/sync"};
inline constexpr PostRoute<RetryBody> kRetry{"/retry"};
inline constexpr PostRoute<DemoProvisionRequest, DemoProvisionReply> kDemoProvision{"/demo/provision"};
inline constexpr PostRoute<DataSessionBody, DataSessionReply> kDataSession{"/lwf/data-session"};
inline constexpr PostRoute<MapActionBody, MapActionReply> kMapAction{"/lwf/maps"};
inline constexpr PostRoute<CheckLocaleBody, CheckResult> kVerifyEngine{"/verify/engine"};
inline constexpr PostRoute<CheckLocaleBody, CheckResult> kVerifyBrowser{"/verify/browser"};
inline constexpr PostRoute<HelpListSaveBody, OkReply> kHelpListSave{"/hy/help-list"};
// The body is the engine's word alone ("claude").
inline constexpr PostRoute<AgentHarnessKind, AgentEngineReply> kAgentEngine{"/agent/engine"};
inline constexpr PostRoute<TranscriptionPathBody> kTranscriptionAccept{"/transcriptions/accept"};
inline constexpr PostRoute<TranscriptionPathBody> kTranscriptionDeleteSource{"/transcriptions/delete-source-audio"};
inline constexpr PostRoute<TranscriptionPathBody> kTranscriptionDelete{"/transcriptions/delete"};
inline constexpr PostRoute<TranscriptionPathBody> kTranscriptionAbort{"/transcriptions/abort"};
inline constexpr PostRoute<ForceRetranscribeBody> kForceRetranscribe{"/transcriptions/force-retranscribe"};
inline constexpr PostRoute<RoundPermissionRemoveBody> kRoundPermissionRemove{"/round-permissions/remove"};
inline constexpr PostRoute<ShapeBody, ShapeSessionReply> kSkillSeedShape{"/skill-seeds/shape"};

// Steps that read no body.
inline constexpr PostRoute<NoBody, OkReply> kClaudePrepare{"/claude/prepare"};
inline constexpr PostRoute<NoBody, SignOutReply> kAgentSignOut{"/agent/sign-out"};
inline constexpr PostRoute<NoBody, WeekSetupReply> kWeekSetup{"/week/setup"};
inline constexpr PostRoute<NoBody, WhisperModelReply> kWhisperPrefetch{"/models/whisper/prefetch"};
inline constexpr PostRoute<NoBody> kObsidianInstall{"/obsidian/install"};
inline constexpr PostRoute<NoBody, VlmRestartReply> kVlmRestart{"/sidecar/vlm/restart"};
inline constexpr PostRoute<NoBody, RescanReply> kPhotosRescan{"/photos/rescan"};
inline constexpr PostRoute<NoBody> kLifeMapSync{"/life/map/sync"};
inline constexpr PostRoute<NoBody, JobStartedReply> kIndexRebuild{"/index/rebuild"};
inline constexpr PostRoute<NoBody, JobStartedReply> kGenerateEntities{"/generate-entities"};
inline constexpr PostRoute<NoBody> kTrailRemove{"/breadcrumbs/sources/:id/remove"};

// Reads the desktop makes.
inline constexpr GetRoute<DaemonStatus> kStatusView{"/status"};
inline constexpr GetRoute<> kDreamerSessionsView{"/dreamer/sessions"};
inline constexpr GetRoute<> kWeekView{"/week"};
inline constexpr GetRoute<> kMediaFoldersView{"/media-folders"};
inline constexpr GetRoute<AgentAccountReply> kAgentAccountView{"/agent/account"};
inline constexpr GetRoute<BrowserProgressReply> kVerifyBrowserProgressView{"/verify/browser/progress"};
inline constexpr GetRoute<> kTranscriptionsView{"/transcriptions"};
inline constexpr GetRoute<> kSkillSeedsView{"/skill-seeds"};
inline constexpr GetRoute<> kRoundPermissionsView{"/round-permissions"};
inline constexpr GetRoute<> kReviewRequestsView{"/review/requests"};
inline constexpr GetRoute<> kQueuePositionsView{"/queue/positions"};
inline constexpr GetRoute<PrerequisitesReply> kPrerequisitesView{"/prerequisites"};
inline constexpr GetRoute<> kObsidianStatusView{"/obsidian/status"};
inline constexpr GetRoute<WhisperModelReply> kModelsWhisperStatusView{"/models/whisper/status"};
inline constexpr GetRoute<DataSessionReply> kLwfDataSessionView{"/lwf/data-session"};
inline constexpr GetRoute<> kListenPendingView{"/listen/pending"};
inline constexpr GetRoute<> kLifeFilmsSettingView{"/life/films/setting"};
inline constexpr GetRoute<> kHomeNarrativeView{"/home/narrative"};
inline constexpr GetRoute<HealthReply> kHealthView{"/health"};
inline constexpr GetRoute<> kGpuSchedulerView{"/gpu-scheduler"};
inline constexpr GetRoute<ConsentReply> kConsentView{"/consent"};
inline constexpr GetRoute<BugReportPreviewReply> kBugReportPreviewView{"/bug-report/preview"};
inline constexpr GetRoute<> kBreadcrumbsTrailsView{"/breadcrumbs/trails"};
inline constexpr GetRoute<AgentSetupStateReply> kAgentSetupStateView{"/agent/setup-state"};
inline constexpr GetRoute<AgentEnginesReply> kAgentEnginesView{"/agent/engines"};

}  // namespace routes
}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::NoBody> = record<models::NoBody>("NoBody");
}  // namespace qm::codec
