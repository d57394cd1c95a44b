#include "decisions/markets.h"

#include <cstdio>
#include <cstdlib>

#include "codec/json_reader.h"

namespace qm::decisions {

using MarketTable = std::map<std::string, json::Value, std::less<>>;

Result<MarketTable> read_market_table(std::span<const MarketDocument> documents) {
  MarketTable table;
  for (const MarketDocument& d : documents) {
    auto value = json::parse(d.json);
    if (!value) {
      return fail("data/markets/" + std::string(d.code) + ".json is not valid JSON: " + value.error().message());
    }
    table.insert_or_assign(std::string(d.code), std::move(*value));
  }
  return table;
}

namespace {

const MarketTable& market_table() {
  static const MarketTable table = [] {
    auto read = read_market_table(embedded_market_documents());
    if (!read) {
      // The documents were checked when the program was built; one that
      // does not read here means the program itself is broken.
      std::fprintf(stderr, "%s\n", read.error().message().c_str());
      std::abort();
    }
    return std::move(*read);
  }();
  return table;
}

}  // namespace

const json::Value* market(std::string_view code) {
  const MarketTable& table = market_table();
  const auto it = table.find(code);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace qm::decisions
