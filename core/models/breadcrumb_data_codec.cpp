// The one compiled copy of the JSON readers and writers of the records in
// breadcrumb_data.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/breadcrumb_data.h"

QM_CODEC_COMPILE(models::BreadcrumbEntry);
QM_CODEC_COMPILE(models::DataJsonMetadata);
QM_CODEC_COMPILE(models::DataJson);
