#include "core-lib/mcp/handlers/language_choice.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"

namespace qm::mcp::handlers {

Result<decisions::LocaleSetting> check_language_choice(const std::string& language,
                                                       const std::vector<std::string>& countries) {
  decisions::LocaleSetting setting;
  const std::string_view written = base::trim(language);
  setting.language = base::ascii_lower(written);
  const std::vector<std::string> shipped = decisions::shipped_languages();
  if (std::ranges::find(shipped, setting.language) == shipped.end()) {
    std::string list;
    for (const std::string& code : shipped) list += (list.empty() ? "" : ", ") + code;
    return fail("'" + std::string(written) + "' is not a language this app ships. It ships: " + list + ".");
  }
  for (const std::string& country : countries) {
    const std::string_view as_written = base::trim(country);
    std::string code = base::ascii_upper(as_written);
    if (code.size() != 2 || !std::ranges::all_of(code, [](char c) { return c >= 'A' && c <= 'Z'; }))
      return fail("'" + std::string(as_written) + "' is not a country code. Use two letters, like FI or SE.");
    if (std::ranges::find(setting.countries, code) == setting.countries.end()) setting.countries.push_back(code);
  }
  return setting;
}

}  // namespace qm::mcp::handlers
