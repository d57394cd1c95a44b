// Every tool parameter record, for the tool server's table.
#pragma once

#include "core/models/tool_params_assets.h"
#include "core/models/tool_params_books.h"
#include "core/models/tool_params_calendar.h"
#include "core/models/tool_params_maps.h"
#include "core/models/tool_params_media.h"
#include "core/models/tool_params_questions.h"
#include "core/models/tool_params_rounds.h"
#include "core/models/tool_params_services.h"
#include "core/models/tool_params_settings.h"
