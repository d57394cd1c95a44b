// The one compiled copy of the JSON readers and writers of the records in
// config_sources.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/config_sources.h"

QM_CODEC_COMPILE(models::Identity);
QM_CODEC_COMPILE(models::AccountInfo);
QM_CODEC_COMPILE(models::CloudSource);
QM_CODEC_COMPILE(models::Partition);
QM_CODEC_COMPILE(models::DeviceSource);
QM_CODEC_COMPILE(models::breadcrumb::GitRepo);
QM_CODEC_COMPILE(models::breadcrumb::GitLogFile);
QM_CODEC_COMPILE(models::breadcrumb::BrowserHistory);
QM_CODEC_COMPILE(models::breadcrumb::IMessage);
QM_CODEC_COMPILE(models::breadcrumb::AppleHealthExport);
QM_CODEC_COMPILE(models::breadcrumb::SlackApi);
QM_CODEC_COMPILE(models::breadcrumb::Telegram);
QM_CODEC_COMPILE(models::breadcrumb::WhatsApp);
QM_CODEC_COMPILE(models::breadcrumb::ChatExportFile);
QM_CODEC_COMPILE(models::breadcrumb::Transactions);
QM_CODEC_COMPILE(models::BreadcrumbSource);
