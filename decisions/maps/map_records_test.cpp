#include "decisions/maps/map_records.h"

#include <gtest/gtest.h>
