// The one compiled copy of the JSON readers and writers of the records in
// company_query.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/company_query.h"

QM_CODEC_COMPILE(models::CompanyQuery);
