// The one compiled copy of the JSON readers and writers of the records in
// spoken_replies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/spoken_replies.h"

QM_CODEC_COMPILE(models::TranscriptionsView);
QM_CODEC_COMPILE(models::RetranscribeReply);
QM_CODEC_COMPILE(models::RetryReply);
QM_CODEC_COMPILE(models::QueuePositionsView);
QM_CODEC_COMPILE(models::GpuSchedulerView);
QM_CODEC_COMPILE(models::ListenPendingView);
QM_CODEC_COMPILE(models::ReviewRequestsView);
QM_CODEC_COMPILE(models::GpuSchedulerGlance);
QM_CODEC_COMPILE(models::GpuItemGlance);
QM_CODEC_COMPILE(models::ReviewRequestsGlance);
QM_CODEC_COMPILE(models::ReviewRequestGlance);
