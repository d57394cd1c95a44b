// Prints the page's declarations of its commands (desktop-app/ui/types/
// replies.d.ts), from the rows the dispatcher runs: for each command of the
// table its argument record (the keys the dispatcher reads, typed as it
// reads them) and its reply (the type the row's body answers, through the
// codec's descriptors: reply_types.h), and an interface for each record a
// reply holds. The page's `invoke` and `call` take a command's name and
// arguments and answer its reply as these declare them, so tsc checks every
// call and every key read of a reply.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/vault/vault_life.h"
#include "desktop-app/areas/areas_replies.h"
#include "desktop-app/dispatch/command_table.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/dispatch/reply_types.h"
#include "desktop-app/inbox/inbox_replies.h"
#include "desktop-app/money/money_replies.h"

namespace {

using namespace qm;
using desktop::ArgType;

// A key as a property name of the declarations: quoted unless it is a name.
std::string property(const std::string& key) {
  const bool plain =
      !key.empty() && !(key[0] >= '0' && key[0] <= '9') &&
      key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$") == std::string::npos;
  return plain ? key : json::to_text(json::Value(key));
}

// An argument's type as the page writes it; a list of byte values for
// bytes, reason names or the whole send-back for a send-back, JSON as it is for facts and JSON.
std::string argument_type(ArgType type) {
  switch (type) {
    case ArgType::text:
    case ArgType::opt_text:
      return "string";
    case ArgType::boolean:
    case ArgType::opt_boolean:
      return "boolean";
    case ArgType::u16:
    case ArgType::u32:
    case ArgType::opt_u32:
    case ArgType::i32:
    case ArgType::opt_i32:
    case ArgType::i64:
    case ArgType::opt_i64:
    case ArgType::u64:
    case ArgType::opt_u64:
    case ArgType::number:
      return "number";
    case ArgType::bytes:
    case ArgType::i32_list:
    case ArgType::u64_list:
      return "ArrayLike<number>";
    case ArgType::text_list:
    case ArgType::opt_text_list:
      return "Array<string>";
    case ArgType::send_back:
      return "Array<string> | { reasons: Array<string>; comment?: string | null; quote?: string | null; "
             "to_team?: boolean }";
    case ArgType::text_map:
      return "{ [key: string]: string }";
    case ArgType::facts:
    case ArgType::json:
    case ArgType::opt_json:
      return "any";
  }
  return "any";
}

// A text of a record that holds one of a known set of words, which the
// codec writes as any text: the declarations name the set as a type of its
// own and type the key with it, so a word the page compares it with or keys
// a map by that no C++ can write fails tsc.
struct WordsOf {
  std::string_view record;
  std::string_view key;
  std::string_view type;
  std::vector<std::string_view> words;
};

std::vector<WordsOf> words_of_texts() {
  return {{"FirstRunFacts", "vault_state", "VaultState", services::vault_life_names()}};
}

// Types each key of `words_of_texts` with its set, and answers the sets'
// declarations; a key that is not a text of its record ends the program.
std::string name_word_sets(desktop::ReplyTypes& types) {
  std::string out;
  for (const WordsOf& w : words_of_texts()) {
    auto record = types.records.find(std::string(w.record));
    if (record == types.records.end() || !record->second.contains(std::string(w.key)) ||
        record->second[std::string(w.key)] != "string") {
      std::fprintf(stderr, "%.*s.%.*s is not a text of a reply record\n", static_cast<int>(w.record.size()),
                   w.record.data(), static_cast<int>(w.key.size()), w.key.data());
      std::exit(1);
    }
    record->second[std::string(w.key)] = std::string(w.type);
    std::string words;
    for (std::string_view word : w.words) words += (words.empty() ? "" : " | ") + json::to_text(json::Value(word));
    out += "\ntype " + std::string(w.type) + " = " + words + ";\n";
  }
  return out;
}

std::string declarations() {
  desktop::ReplyTypes types;
  std::string commands;
  std::string outside;
  for (const desktop::CommandSpec& spec : desktop::command_table()) {
    if (spec.reach == desktop::Reach::outside)
      outside += (outside.empty() ? "" : " | ") + json::to_text(json::Value(spec.name));
    const desktop::NamedBody* row = desktop::find_row(spec.name);
    std::string args;
    for (const desktop::ArgSpec& a : row != nullptr ? row->args : std::span<const desktop::ArgSpec>{}) {
      const bool optional = desktop::is_optional(a.type);
      args += " " + property(std::string(a.key)) + (optional ? "?: " : ": ") + argument_type(a.type) +
              (optional ? " | null;" : ";");
    }
    const std::string reply = row != nullptr && row->reply != nullptr ? row->reply(types) : "any";
    commands += "  " + property(std::string(spec.name)) + ": { args: {" + args + (args.empty() ? "" : " ") +
                "}; reply: " + reply + " };\n";
  }
  // The records a reply holds as plain JSON (a list of the daemon's objects
  // each made a record, a chart's picture as its JSON text), which the page
  // reads as these records.
  desktop::reply_type<desktop::AreaCardReply>(types);
  desktop::reply_type<desktop::InboxCard>(types);
  desktop::reply_type<desktop::MoneySpokenFor>(types);
  std::string out =
      "// The page's commands and their reply records, written by qm_reply_keys\n"
      "// (desktop-app/testing/reply_keys.cpp) from the command rows and the\n"
      "// records' descriptors; not edited by hand:\n"
      "//   QM_WRITE_REPLY_TYPES=1 ctest -R desktop_page_reply_types_written\n"
      "// writes it anew. `invoke` and `call` (page_globals.d.ts) take a command's\n"
      "// name and arguments as `Commands` has them and answer its reply, so tsc\n"
      "// checks every call and every key a script reads of a reply.\n"
      "\ninterface Commands {\n" +
      commands + "}\n" +
      "\n// The commands whose rows mark them as reaching outside the application\n"
      "// (the person's browser, mail, files or terminal, its end, the network):\n"
      "// the page tests hold their calls.\n"
      "type OutsideCommand = " +
      (outside.empty() ? std::string("never") : outside) + ";\n" + name_word_sets(types);
  // Every key of a record is optional: a script holds a stand-in ({}) where
  // a call failed or is not made yet, and reads each key as maybe absent.
  for (const auto& [name, keys] : types.records) {
    out += "\ninterface " + name + " {\n";
    for (const auto& [key, type] : keys) {
      out += "  " + property(key) + "?: " + type + ";\n";
    }
    out += "}\n";
  }
  return out;
}

}  // namespace

// Prints the declarations of the page's commands and their replies.
int main() {
  std::fputs(declarations().c_str(), stdout);
  return 0;
}
