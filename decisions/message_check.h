// The check of the message documents (data/messages): run by the build
// before the documents are compiled in, and by the tests.
//
//   auto report = check_message_documents(documents, {"en", "sv"});
//   for (auto& f : report.faults) ...    // "data/messages/sv/shell.json: menu_items_few: missing"
//   for (auto& p : report.pending) ...   // "fi: no documents yet"
//
// English is the reference: every key of an English document must be in the
// same group of every language required (data/messages/languages.txt), with
// the same placeholders; counted keys hold the plural forms their language's
// rule picks; "_pc" forms only where the table allows them; no text is
// blank. The English-only group `fennick` stays English, and the regional
// documents sv-FI and sv-SE hold only their few keys. A language not yet
// required is checked for what it holds, and what it lacks is pending.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_documents.h"

namespace qm::decisions {

struct MessageCheckReport {
  std::vector<std::string> faults;   // each names the document and the key
  std::vector<std::string> pending;  // languages and documents not written yet
};

MessageCheckReport check_message_documents(std::span<const TextDocument> documents,
                                           const std::vector<std::string>& required_languages);

// The language codes of a languages.txt: one a line; blank lines and text
// after "#" are left out.
std::vector<std::string> read_language_list(std::string_view text);

// The keys that the document of a shared group must hold in a language,
// given the English document of the group: its plain keys, the plural forms
// of its counted keys that the language's rule picks, and the "_pc" forms
// the table gives the language.
std::vector<std::string> expected_message_keys(std::string_view group,
                                               const std::map<std::string, std::string>& english,
                                               std::string_view language);

// The 24 languages of the table, and the plural categories whose forms a
// language stores ("one", "other", ...).
std::span<const std::string_view> table_languages();
std::vector<std::string_view> stored_plural_forms(std::string_view language);

}  // namespace qm::decisions
