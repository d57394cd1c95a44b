// Precompiled for the few .cpp files that include Asio.
#pragma once
#include "platform/string_instance.h"
#include "core-lib/runtime/async.h"
