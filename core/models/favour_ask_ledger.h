// The favour-ask ledger: the front matter of Notes/bookkeeping/asks.md, with
// the switch that silences favour asks and one entry per ask made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/bookkeeping_bodies.h"

namespace qm::models {

struct AskEntry {
  std::string period;  // or another subject; the first equal entry is the one updated
  std::string asked_at;
  std::optional<std::string> what;
  std::optional<std::string> outcome;
  std::optional<Facts> facts;
  friend bool operator==(const AskEntry&, const AskEntry&) = default;
};

struct AskLedger {
  bool silenced = false;
  std::optional<std::string> silenced_at;
  std::optional<std::string> silenced_reason;
  std::vector<AskEntry> asks;
  friend bool operator==(const AskLedger&, const AskLedger&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::AskEntry> = record<models::AskEntry>(
    "AskEntry", field(&models::AskEntry::period, "period"), field(&models::AskEntry::asked_at, "asked_at"),
    field(&models::AskEntry::what, "what").defaulted().omit_if_none(),
    field(&models::AskEntry::outcome, "outcome").defaulted().omit_if_none(),
    field(&models::AskEntry::facts, "facts").defaulted().omit_if_none());
template <>
inline constexpr auto describe<models::AskLedger> =
    record<models::AskLedger>("Ledger", field(&models::AskLedger::silenced, "silenced").defaulted(),
                              field(&models::AskLedger::silenced_at, "silenced_at").defaulted().omit_if_none(),
                              field(&models::AskLedger::silenced_reason, "silenced_reason").defaulted().omit_if_none(),
                              field(&models::AskLedger::asks, "asks").defaulted());
QM_CODEC_COMPILED_ONCE(models::AskEntry);
QM_CODEC_COMPILED_ONCE(models::AskLedger);

}  // namespace qm::codec
