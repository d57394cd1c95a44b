// The one compiled copy of the JSON readers and writers of the records in
// settings_bodies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/settings_bodies.h"

QM_CODEC_COMPILE(models::DefaultsRecommendBody);
QM_CODEC_COMPILE(models::VlmModelPullConsentBody);
QM_CODEC_COMPILE(models::LocalLlmUnloadBody);
QM_CODEC_COMPILE(models::PowerStateBody);
QM_CODEC_COMPILE(models::V4RunBody);
QM_CODEC_COMPILE(models::DemoProvisionRequest);
QM_CODEC_COMPILE(models::Choice);
QM_CODEC_COMPILE(models::BugReportBody);
QM_CODEC_COMPILE(models::TroubleshootBody);
QM_CODEC_COMPILE(models::FollowUpBody);
