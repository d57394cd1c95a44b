// Test support: the English locale the tests read the built-in texts in,
// defined once so that test files compiled together share it.
#pragma once

#include "decisions/text_tables.h"

namespace qm::desktop::fakes {

inline const decisions::TextLocale kEnglish = decisions::locale_chain("en");

}  // namespace qm::desktop::fakes
