// The one compiled copy of the JSON readers and writers of the records in
// round_bodies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/round_bodies.h"

QM_CODEC_COMPILE(models::DreamerTriggerBody);
QM_CODEC_COMPILE(models::DreamerMessageBody);
QM_CODEC_COMPILE(models::DreamerKillBody);
QM_CODEC_COMPILE(models::OwnSessionBody);
QM_CODEC_COMPILE(models::StudiosMessageBody);
QM_CODEC_COMPILE(models::AreaRunBody);
QM_CODEC_COMPILE(models::AddWorkspaceBody);
QM_CODEC_COMPILE(models::RoundPermissionRemoveBody);
QM_CODEC_COMPILE(models::ShapeBody);
