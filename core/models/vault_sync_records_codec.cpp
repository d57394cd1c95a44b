// The one compiled copy of the JSON readers and writers of the records in
// vault_sync_records.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/vault_sync_records.h"

QM_CODEC_COMPILE(models::PlanEntry);
QM_CODEC_COMPILE(models::SyncPlan);
QM_CODEC_COMPILE(models::VaultRepoStatus);
QM_CODEC_COMPILE(models::VaultSyncSnapshot);
QM_CODEC_COMPILE(models::SyncNowReport);
