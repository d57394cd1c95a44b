// Precompiled for the few .cpp files that include Asio.
#pragma once
#include "core-lib/runtime/async.h"
