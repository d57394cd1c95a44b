// The daemon's routes as both sides name them. A POST route carries the
// record its body is read as, so a caller of the daemon can send a route
// only the body the daemon reads there; the daemon binds its rows to the
// same paths, so the two cannot drift apart.
//
//   inline constexpr PostRoute<DreamerKillBody> kDreamerKill{"/dreamer/sessions/kill"};
//   {http::Method::post, kDreamerKill.path, ...}                  // the daemon's row
//   daemon_post(models::routes::kDreamerKill, DreamerKillBody{.name = n});  // a caller
#pragma once

#include <chrono>
#include <string_view>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/account_replies.h"
#include "core/models/areas_records.h"
#include "core/models/asset_bodies.h"
#include "core/models/bookkeeping_bodies.h"
#include "core/models/books_replies.h"
#include "core/models/breadcrumb_bodies.h"
#include "core/models/check_locale_body.h"
#include "core/models/check_result.h"
#include "core/models/config_settings.h"
#include "core/models/config_sources.h"
#include "core/models/daemon_status.h"
#include "core/models/data_session_body.h"
#include "core/models/film_set.h"
#include "core/models/life_records.h"
#include "core/models/life_replies.h"
#include "core/models/life_story.h"
#include "core/models/map_action_body.h"
#include "core/models/round_bodies.h"
#include "core/models/session_replies.h"
#include "core/models/settings_bodies.h"
#include "core/models/setup_replies.h"
#include "core/models/spoken_replies.h"
#include "core/models/status_replies.h"

namespace qm::models {

// The body of a POST that reads none: written as {}.
struct NoBody {
  friend bool operator==(const NoBody&, const NoBody&) = default;
};

// How long the desktop waits for a route's answer: a read 5 s, a POST of a
// record ({} included) 30 s, 120 s for the two that open a terminal session,
// a POST without a body 10 s and an upload of bytes 120 s. The limit is the
// route's own, beside its path, so no caller picks it by the path's text.
inline constexpr std::chrono::milliseconds kReadLimit{5000};
inline constexpr std::chrono::milliseconds kRecordPostLimit{30000};
inline constexpr std::chrono::milliseconds kSessionPostLimit{120000};
inline constexpr std::chrono::milliseconds kBarePostLimit{10000};
inline constexpr std::chrono::milliseconds kUploadLimit{120000};

// A path may name parts (":id"), which a caller fills in. The reply is the
// record the daemon answers with; json::Value where the route declares none
// (a caller then reads the answer as plain JSON).
template <class Body, class Reply = json::Value>
struct PostRoute {
  using BodyRecord = Body;
  using ReplyRecord = Reply;
  std::string_view path;
  std::chrono::milliseconds limit = kRecordPostLimit;
};

// A GET route and the record of its reply.
template <class Reply = json::Value>
struct GetRoute {
  using ReplyRecord = Reply;
  std::string_view path;
  std::chrono::milliseconds limit = kReadLimit;
};

// A PUT route: the record its body is read as and the record of its reply.
template <class Body, class Reply = json::Value>
struct PutRoute {
  using BodyRecord = Body;
  using ReplyRecord = Reply;
  std::string_view path;
  std::chrono::milliseconds limit = kRecordPostLimit;
};

// A POST of raw bytes (a recording, an attached file, or none for a small
// step), its query filled in by the caller; the reply is read as JSON.
struct BytesRoute {
  std::string_view path;
  std::chrono::milliseconds limit = kBarePostLimit;
};

// The daemon's event stream: read for as long as it lasts, so without a limit.
struct StreamRoute {
  std::string_view path;
};

namespace routes {

inline constexpr PostRoute<DreamerTriggerBody, TriggerReply> kDreamerTrigger{"/dreamer/trigger"};
inline constexpr PostRoute<DreamerMessageBody, MessageReply> kDreamerMessage{"/dreamer/message"};
inline constexpr PostRoute<DreamerKillBody, DoneReply> kDreamerKill{"/dreamer/sessions/kill"};
inline constexpr PostRoute<OwnSessionBody, OwnSessionReply> kOwnSessionStart{"/dreamer/sessions/start",
                                                                             kSessionPostLimit};
inline constexpr PostRoute<StudiosMessageBody, StudiosMessageReply> kStudiosMessage{"/studios/message"};
inline constexpr PostRoute<AreaRunBody, AreaRunReply> kAreaRun{"/areas/run"};
inline constexpr PostRoute<AddWorkspaceBody, AddWorkspaceReply> kAddWorkspace{"/workspaces"};
inline constexpr PostRoute<AddSetBody, AddSetReply> kAddSet{"/sets"};
inline constexpr PostRoute<RunStatusBody, DoneReply> kRunStatus{"/period-close/run/status"};
inline constexpr PostRoute<MaterialStatusBody, DoneReply> kMaterialStatus{"/period-close/material/status"};
inline constexpr PostRoute<CorrespondenceBody, DoneReply> kCorrespondence{"/period-close/run/correspondence"};
inline constexpr PostRoute<FavourAskBody, FavourAskReply> kFavourAsk{"/period-close/favour-ask"};
inline constexpr PostRoute<AsksSilenceBody, AsksSilenceReply> kAsksSilence{"/fennick/asks/silence"};
inline constexpr PostRoute<BugReportBody, BugReportSubmitReply> kBugReportSubmit{"/bug-report/submit"};
inline constexpr PostRoute<FollowUpBody, SessionStartedReply> kTroubleshootFollowUp{"/troubleshoot/follow-up"};
inline constexpr PostRoute<SayBody, DoneReply> kLifeMapSay{"/life/map/say"};
inline constexpr PostRoute<KeepBody, FilmSet> kFilmKeep{"/life/films/keep"};
inline constexpr PostRoute<Setting, Setting> kFilmSetting{"/life/films/setting"};
inline constexpr PostRoute<ClueBody, ClueSaved> kPieceClue{"/life/pieces/clue"};
// The page's source as it sent it, and the daemon's reply as it came: the
// route alone decides what a source is.
inline constexpr PostRoute<json::Value> kTrailAdd{"/breadcrumbs/sources"};
inline constexpr PostRoute<ToggleBody, TrailToggled> kTrailToggle{"/breadcrumbs/sources/:id/toggle"};
inline constexpr PostRoute<SyncBody, TrailSyncScheduled> kTrailSync{"/breadcrumbs/sync"};
inline constexpr PostRoute<RetryBody, RetryReply> kRetry{"/retry"};
inline constexpr PostRoute<DemoProvisionRequest, DemoProvisionReply> kDemoProvision{"/demo/provision"};
inline constexpr PostRoute<DataSessionBody, DataSessionReply> kDataSession{"/lwf/data-session"};
inline constexpr PostRoute<MapActionBody, MapActionReply> kMapAction{"/lwf/maps"};
inline constexpr PostRoute<CheckLocaleBody, CheckResult> kVerifyEngine{"/verify/engine"};
inline constexpr PostRoute<CheckLocaleBody, CheckResult> kVerifyBrowser{"/verify/browser"};
inline constexpr PostRoute<HelpListSaveSent, DoneReply> kHelpListSave{"/hy/help-list"};
// The body is the engine's word alone ("claude").
inline constexpr PostRoute<AgentHarnessKind, AgentEngineReply> kAgentEngine{"/agent/engine"};
inline constexpr PostRoute<TranscriptionPathBody, DoneReply> kTranscriptionAccept{"/transcriptions/accept"};
inline constexpr PostRoute<TranscriptionPathBody, DoneReply> kTranscriptionDeleteSource{
    "/transcriptions/delete-source-audio"};
inline constexpr PostRoute<TranscriptionPathBody, DoneReply> kTranscriptionDelete{"/transcriptions/delete"};
inline constexpr PostRoute<TranscriptionPathBody, DoneReply> kTranscriptionAbort{"/transcriptions/abort"};
inline constexpr PostRoute<ForceRetranscribeBody, RetranscribeReply> kForceRetranscribe{
    "/transcriptions/force-retranscribe"};
inline constexpr PostRoute<RoundPermissionRemoveBody, RoundPermissionRemoveReply> kRoundPermissionRemove{
    "/round-permissions/remove"};
inline constexpr PostRoute<ShapeBody, ShapeSessionReply> kSkillSeedShape{"/skill-seeds/shape", kSessionPostLimit};

// Steps that read no body.
inline constexpr PostRoute<NoBody, DoneReply> kClaudePrepare{"/claude/prepare"};
inline constexpr PostRoute<NoBody, SignOutReply> kAgentSignOut{"/agent/sign-out"};
inline constexpr PostRoute<NoBody, WeekSetupReply> kWeekSetup{"/week/setup"};
inline constexpr PostRoute<NoBody, WhisperModelReply> kWhisperPrefetch{"/models/whisper/prefetch"};
inline constexpr PostRoute<NoBody, ObsidianInstallReply> kObsidianInstall{"/obsidian/install"};
inline constexpr PostRoute<NoBody, VlmRestartReply> kVlmRestart{"/sidecar/vlm/restart"};
inline constexpr PostRoute<NoBody, RescanReply> kPhotosRescan{"/photos/rescan"};
inline constexpr PostRoute<NoBody, LifeMapSynced> kLifeMapSync{"/life/map/sync"};
inline constexpr PostRoute<NoBody, JobStartedReply> kIndexRebuild{"/index/rebuild"};
inline constexpr PostRoute<NoBody, JobStartedReply> kGenerateEntities{"/generate-entities"};
inline constexpr PostRoute<NoBody, TrailRemoved> kTrailRemove{"/breadcrumbs/sources/:id/remove"};

// Reads the desktop makes.
inline constexpr GetRoute<DaemonStatus> kStatusView{"/status"};
inline constexpr GetRoute<SessionsView> kDreamerSessionsView{"/dreamer/sessions"};
// This edition runs no workstreams: the daemon only refuses the week, so the
// one reply it declares is the bare ok a week would carry nothing beyond.
inline constexpr GetRoute<WeekView> kWeekView{"/week"};
inline constexpr GetRoute<MediaFoldersView> kMediaFoldersView{"/media-folders"};
inline constexpr GetRoute<AgentAccountReply> kAgentAccountView{"/agent/account"};
inline constexpr GetRoute<BrowserProgressReply> kVerifyBrowserProgressView{"/verify/browser/progress"};
inline constexpr GetRoute<TranscriptionsView> kTranscriptionsView{"/transcriptions"};
inline constexpr GetRoute<SkillSeedsView> kSkillSeedsView{"/skill-seeds"};
inline constexpr GetRoute<RoundPermissionsView> kRoundPermissionsView{"/round-permissions"};
inline constexpr GetRoute<ReviewRequestsView> kReviewRequestsView{"/review/requests"};
inline constexpr GetRoute<QueuePositionsView> kQueuePositionsView{"/queue/positions"};
inline constexpr GetRoute<PrerequisitesReply> kPrerequisitesView{"/prerequisites"};
inline constexpr GetRoute<ObsidianStatusReply> kObsidianStatusView{"/obsidian/status"};
inline constexpr GetRoute<WhisperModelReply> kModelsWhisperStatusView{"/models/whisper/status"};
inline constexpr GetRoute<DataSessionReply> kLwfDataSessionView{"/lwf/data-session"};
inline constexpr GetRoute<ListenPendingView> kListenPendingView{"/listen/pending"};
inline constexpr GetRoute<Setting> kLifeFilmsSettingView{"/life/films/setting"};
inline constexpr GetRoute<HomeNarrative> kHomeNarrativeView{"/home/narrative"};
inline constexpr GetRoute<HealthReply> kHealthView{"/health"};
inline constexpr GetRoute<GpuSchedulerView> kGpuSchedulerView{"/gpu-scheduler"};
inline constexpr GetRoute<ConsentReply> kConsentView{"/consent"};
inline constexpr GetRoute<BugReportPreviewReply> kBugReportPreviewView{"/bug-report/preview"};
inline constexpr GetRoute<TrailsView> kBreadcrumbsTrailsView{"/breadcrumbs/trails"};
inline constexpr GetRoute<AgentSetupStateReply> kAgentSetupStateView{"/agent/setup-state"};
inline constexpr GetRoute<AgentEnginesReply> kAgentEnginesView{"/agent/engines"};

// Reads whose reply the desktop takes as plain JSON; a query is filled in by
// the caller (the areas' set).
inline constexpr GetRoute<> kPeriodCloseRunsView{"/period-close/runs"};
inline constexpr GetRoute<> kHelpListView{"/hy/help-list"};
inline constexpr GetRoute<> kAreasView{"/areas"};
// A film's file, an address the page loads itself ("?path=" filled in).
inline constexpr GetRoute<> kLifeFilmsFile{"/life/films/file"};

// The event stream the desktop relays to the page.
inline constexpr StreamRoute kProgressStream{"/progress"};

// Bytes posted as they came, their query filled in by the caller.
inline constexpr BytesRoute kTranscriptionRecord{"/transcriptions/record", kUploadLimit};
inline constexpr BytesRoute kQuestionAttachment{"/questions/attachment", kUploadLimit};
inline constexpr BytesRoute kListenAudio{"/listen/:id/audio", kUploadLimit};
// The small steps of a listen request, without a body.
inline constexpr BytesRoute kListenStarted{"/listen/:id/started"};
inline constexpr BytesRoute kListenCancel{"/listen/:id/cancel"};

// The life archive's reads: a query or a path part is filled in by the caller.
inline constexpr GetRoute<LifePiecesView> kLifePiecesView{"/life/pieces"};
inline constexpr GetRoute<PiecesBackView> kLifePiecesBackView{"/life/pieces/back"};
inline constexpr GetRoute<OnThisDayView> kLifeOnThisView{"/life/onthis"};
inline constexpr GetRoute<LifeEvents> kLifeEventsView{"/life/events"};
inline constexpr GetRoute<LifeFilms> kLifeFilmsView{"/life/films"};
inline constexpr GetRoute<LifeMapView> kLifeMapView{"/life/map/view"};
inline constexpr GetRoute<LifeMapPerson> kLifeMapPersonView{"/life/map/person"};
inline constexpr GetRoute<MonthsListing> kLifeMonthsView{"/life/months"};
inline constexpr GetRoute<LifeNoteDetail> kLifeMonthView{"/life/months/:period"};
inline constexpr GetRoute<YearsListing> kLifeYearsView{"/life/years"};
inline constexpr GetRoute<LifeNoteDetail> kLifeYearView{"/life/years/:year"};
inline constexpr GetRoute<EraCandidates> kEraCandidatesView{"/life/era-candidates"};
inline constexpr GetRoute<TrailSetupNote> kTrailSetupNoteView{"/breadcrumbs/trails/setup-note"};

// The month's words as the person edited them; the reply is the saved month.
inline constexpr PutRoute<MonthEdit, LifeNoteDetail> kLifeMonthSave{"/life/months/:period"};

}  // namespace routes
}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::NoBody> = record<models::NoBody>("NoBody");
}  // namespace qm::codec
