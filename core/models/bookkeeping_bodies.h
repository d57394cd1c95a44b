// Request bodies of the bookkeeping routes: the period-close run (close,
// status, one material line, correspondence with the accountant), the favour
// asks with the figures of a close (`Facts`, also written into the asks
// ledger), the help list and new sets. `books` names a set of books; none (or
// blank, as the routes decide) is the vault's unnamed set. An optional field
// is none when absent or null and may be left off the end of the array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// POST /period-close/run/close.
struct RunCloseBody {
  std::string period;
  std::optional<std::string> note;
  std::optional<std::string> books;
  friend bool operator==(const RunCloseBody&, const RunCloseBody&) = default;
};

// POST /period-close/run/status.
struct RunStatusBody {
  std::string period;
  std::string status;
  std::optional<std::string> activity;
  std::optional<std::string> books;
  friend bool operator==(const RunStatusBody&, const RunStatusBody&) = default;
};

// POST /period-close/material/status.
struct MaterialStatusBody {
  std::string period;
  std::string line_key;
  std::string status;
  std::optional<std::string> books;
  friend bool operator==(const MaterialStatusBody&, const MaterialStatusBody&) = default;
};

// POST /period-close/run/correspondence.
struct CorrespondenceBody {
  std::string period;
  std::string kind;
  std::string text;
  std::optional<std::string> books;
  friend bool operator==(const CorrespondenceBody&, const CorrespondenceBody&) = default;
};

// The figures of one period's close; none is unknown, which is not no.
struct Facts {
  std::optional<std::int64_t> days;  // first activity to close
  std::int64_t questions_asked = 0;
  std::int64_t transactions = 0;
  std::int64_t found_in_photos = 0;
  std::int64_t missing_evidence = 0;
  std::int64_t dropped_candidates = 0;
  std::optional<bool> used_the_phone;
  friend bool operator==(const Facts&, const Facts&) = default;
};

// POST /period-close/favour-ask.
struct FavourAskBody {
  std::string period;
  Facts facts;
  bool paying = false;
  bool force = false;
  friend bool operator==(const FavourAskBody&, const FavourAskBody&) = default;
};

// POST /fennick/asks/outcome.
struct AskOutcomeBody {
  std::string period;
  std::string outcome;
  friend bool operator==(const AskOutcomeBody&, const AskOutcomeBody&) = default;
};

// POST /fennick/asks/silence.
struct AsksSilenceBody {
  bool silenced = false;
  std::optional<std::string> reason;
  friend bool operator==(const AsksSilenceBody&, const AsksSilenceBody&) = default;
};

// One line of the help list and whether the person ticked it.
struct EditLine {
  std::string text;
  bool ticked = false;
  friend bool operator==(const EditLine&, const EditLine&) = default;
};

// POST /hy/help-list.
struct HelpListSaveBody {
  std::vector<EditLine> lines;
  std::optional<std::string> words;
  friend bool operator==(const HelpListSaveBody&, const HelpListSaveBody&) = default;
};
// The same as the window sends it: the page's lines passed on as they came,
// for the daemon to read as the body above and refuse in its own words
// when they are not lines.
struct HelpListSaveSent {
  json::Value lines;
  std::optional<std::string> words;
};

// POST /sets: `list` is a kind word the route interprets.
struct AddSetBody {
  std::string name;
  std::optional<std::string> list;
  friend bool operator==(const AddSetBody&, const AddSetBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::RunCloseBody> = record<models::RunCloseBody>(
    "RunCloseBody", field(&models::RunCloseBody::period, "period"),
    field(&models::RunCloseBody::note, "note").defaulted(), field(&models::RunCloseBody::books, "books").defaulted());
template <>
inline constexpr auto describe<models::RunStatusBody> = record<models::RunStatusBody>(
    "RunStatusBody", field(&models::RunStatusBody::period, "period"), field(&models::RunStatusBody::status, "status"),
    field(&models::RunStatusBody::activity, "activity").defaulted().omit_if_none(),
    field(&models::RunStatusBody::books, "books").defaulted());
template <>
inline constexpr auto describe<models::MaterialStatusBody> = record<models::MaterialStatusBody>(
    "MaterialStatusBody", field(&models::MaterialStatusBody::period, "period"),
    field(&models::MaterialStatusBody::line_key, "line_key"), field(&models::MaterialStatusBody::status, "status"),
    field(&models::MaterialStatusBody::books, "books").defaulted());
template <>
inline constexpr auto describe<models::CorrespondenceBody> = record<models::CorrespondenceBody>(
    "CorrespondenceBody", field(&models::CorrespondenceBody::period, "period"),
    field(&models::CorrespondenceBody::kind, "kind"), field(&models::CorrespondenceBody::text, "text"),
    field(&models::CorrespondenceBody::books, "books").defaulted());
template <>
inline constexpr auto describe<models::Facts> =
    record<models::Facts>("Facts", field(&models::Facts::days, "days").defaulted(),
                          field(&models::Facts::questions_asked, "questions_asked").defaulted(),
                          field(&models::Facts::transactions, "transactions").defaulted(),
                          field(&models::Facts::found_in_photos, "found_in_photos").defaulted(),
                          field(&models::Facts::missing_evidence, "missing_evidence").defaulted(),
                          field(&models::Facts::dropped_candidates, "dropped_candidates").defaulted(),
                          field(&models::Facts::used_the_phone, "used_the_phone").defaulted());
template <>
inline constexpr auto describe<models::FavourAskBody> = record<models::FavourAskBody>(
    "FavourAskBody", field(&models::FavourAskBody::period, "period"),
    field(&models::FavourAskBody::facts, "facts").defaulted().omit_if([](const models::Facts& f) {
      return f == models::Facts{};
    }),
    field(&models::FavourAskBody::paying, "paying").defaulted().omit_if_false(),
    field(&models::FavourAskBody::force, "force").defaulted());
template <>
inline constexpr auto describe<models::AskOutcomeBody> =
    record<models::AskOutcomeBody>("AskOutcomeBody", field(&models::AskOutcomeBody::period, "period"),
                                   field(&models::AskOutcomeBody::outcome, "outcome"));
template <>
inline constexpr auto describe<models::AsksSilenceBody> =
    record<models::AsksSilenceBody>("AsksSilenceBody", field(&models::AsksSilenceBody::silenced, "silenced"),
                                    field(&models::AsksSilenceBody::reason, "reason").defaulted());
template <>
inline constexpr auto describe<models::EditLine> = record<models::EditLine>("EditLine",
                                                                            field(&models::EditLine::text, "text"),
                                                                            field(&models::EditLine::ticked, "ticked"));
template <>
inline constexpr auto describe<models::HelpListSaveBody> =
    record<models::HelpListSaveBody>("HelpListSaveBody", field(&models::HelpListSaveBody::lines, "lines").defaulted(),
                                     field(&models::HelpListSaveBody::words, "words").defaulted());
template <>
inline constexpr auto describe<models::HelpListSaveSent> =
    record<models::HelpListSaveSent>("HelpListSaveSent", field(&models::HelpListSaveSent::lines, "lines"),
                                     field(&models::HelpListSaveSent::words, "words"));
template <>
inline constexpr auto describe<models::AddSetBody> = record<models::AddSetBody>(
    "AddSetBody", field(&models::AddSetBody::name, "name"), field(&models::AddSetBody::list, "list").defaulted());
QM_CODEC_COMPILED_ONCE(models::RunCloseBody);
QM_CODEC_COMPILED_ONCE(models::RunStatusBody);
QM_CODEC_COMPILED_ONCE(models::MaterialStatusBody);
QM_CODEC_COMPILED_ONCE(models::CorrespondenceBody);
QM_CODEC_COMPILED_ONCE(models::Facts);
QM_CODEC_COMPILED_ONCE(models::FavourAskBody);
QM_CODEC_COMPILED_ONCE(models::AskOutcomeBody);
QM_CODEC_COMPILED_ONCE(models::AsksSilenceBody);
QM_CODEC_COMPILED_ONCE(models::EditLine);
QM_CODEC_COMPILED_ONCE(models::HelpListSaveBody);
QM_CODEC_COMPILED_ONCE(models::HelpListSaveSent);
QM_CODEC_COMPILED_ONCE(models::AddSetBody);

}  // namespace qm::codec
