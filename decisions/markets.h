// The built-in markets table: per-country facts about how people pay (the
// payment services most used, and for Finland and Sweden how such payments
// read on a bank statement and a made-up example payment), which the money
// screens and the setup brief use. The documents are data/markets/<code>.json,
// compiled into the programs (cmake/embed_markets.cmake) and read once.
//
//   const json::Value* fi = market("FI");    // {"country":"FI","reviewed":false,...}
//   market("XX");                            // nullptr
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::decisions {

struct MarketDocument {
  std::string_view code;  // "FI"
  std::string_view json;  // the document's text as stored
};

// Every market document built into this program, sorted by code.
std::span<const MarketDocument> embedded_market_documents();

// Reads the documents into a table by code; the first one that is not valid
// JSON fails with "data/markets/<code>.json is not valid JSON: <why>".
Result<std::map<std::string, json::Value, std::less<>>> read_market_table(std::span<const MarketDocument> documents);

// The document of a two-letter country code as written ("FI", not "fi"), or
// nullptr for a code the table does not hold. The first call reads the
// embedded documents (concurrent first callers wait for it); a document that
// does not read is a fault of the build, and the program stops naming it.
const json::Value* market(std::string_view code);

}  // namespace qm::decisions
