// The one compiled copy of the JSON readers and writers of the records in
// session_replies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/session_replies.h"

QM_CODEC_COMPILE(models::DoneReply);
QM_CODEC_COMPILE(models::TriggerReply);
QM_CODEC_COMPILE(models::MessageReply);
QM_CODEC_COMPILE(models::OwnSessionReply);
QM_CODEC_COMPILE(models::ParsedSession);
QM_CODEC_COMPILE(models::WaitingMenu);
QM_CODEC_COMPILE(models::SignedOutSession);
QM_CODEC_COMPILE(models::WaitingOnSystem);
QM_CODEC_COMPILE(models::SessionLimit);
QM_CODEC_COMPILE(models::CompletedSession);
QM_CODEC_COMPILE(models::SessionsView);
QM_CODEC_COMPILE(models::SessionsGlance);
QM_CODEC_COMPILE(models::SessionEntryGlance);
QM_CODEC_COMPILE(models::ParsedSessionGlance);
QM_CODEC_COMPILE(models::RoundPermissionsView);
QM_CODEC_COMPILE(models::RoundPermissionRemoveReply);
QM_CODEC_COMPILE(models::SkillSeedEntry);
QM_CODEC_COMPILE(models::SkillSeedsView);
