// Checking the language and countries an agent asks to store as the
// person's `locale` setting.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "decisions/language.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

// The language trimmed and lower-cased, which must be shipped; each country
// trimmed and upper-cased, which must be two ASCII letters; repeats
// dropped. The first fault is the error text.
Result<decisions::LocaleSetting> check_language_choice(const std::string& language,
                                                       const std::vector<std::string>& countries);

}  // namespace qm::mcp::handlers
