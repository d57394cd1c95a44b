// The person's answer to the "may I work as you" card, kept as a small JSON
// record in "browser-handover.json", and two helpers of the acceptance texts.
//
//   auto record = parse_acceptance_record(file_text);   // absent: not accepted
//   std::string text = acceptance_record_json(*record);  // the written form
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "base/edition.h"
#include "decisions/text_tables.h"

namespace qm::decisions {

struct AcceptanceRecord {
  std::optional<std::string> accepted_at{};
  std::optional<std::int64_t> wording{};
  std::optional<std::string> product{};
  std::optional<std::string> at_trigger{};
  std::optional<std::string> at_question{};
  std::optional<std::string> at_question_text{};
  std::vector<std::string> declined{};
  friend bool operator==(const AcceptanceRecord&, const AcceptanceRecord&) = default;
};

// Absent for no text and for any text that is not exactly one such record.
std::optional<AcceptanceRecord> parse_acceptance_record(std::optional<std::string_view> text);

// Pretty JSON, two-space indent, every key present, absent values as null.
std::string acceptance_record_json(const AcceptanceRecord& record);

bool is_consent_kind(std::optional<std::string_view> kind);

struct LinkSegment {
  std::string text;
  std::optional<std::string> target;  // absent: plain text, or a link past the last target
  bool link = false;
  friend bool operator==(const LinkSegment&, const LinkSegment&) = default;
};

// Splits "Read [[their terms]] ..." into plain and linked pieces; the links
// take the targets in order.
std::vector<LinkSegment> split_link_segments(std::string_view text, const std::vector<std::string>& targets);

// The wording version of the acceptance texts below; goes into the record.
inline constexpr std::int64_t kAcceptanceWording = 4;

struct AcceptanceCardTexts {
  std::string opening;
  std::vector<std::string> paragraphs;  // the body, then the withholding paragraph when offered
  std::vector<LinkSegment> terms;
  std::string accept;
  std::string decline;
  std::string decline_reply;  // empty when declining quits
  std::int64_t wording = kAcceptanceWording;
  friend bool operator==(const AcceptanceCardTexts&, const AcceptanceCardTexts&) = default;
};

// The acceptance card in the person's language. Off a Mac the Windows
// wording is used; a text no locale has shows as its marker.
AcceptanceCardTexts acceptance_card_texts(bool on_mac, base::Edition edition, bool decline_quits,
                                          std::string_view product, std::string_view product_terms,
                                          bool provider_is_openai, const TextLocale& locale);

struct AcceptanceQuestion {
  std::string id;
  std::string text;
};

// The record to store when the person accepts. An earlier acceptance stands
// unchanged; declined entries of an earlier record are carried over.
AcceptanceRecord record_acceptance(const std::optional<AcceptanceRecord>& earlier, std::string_view accepted_at,
                                   std::optional<std::string_view> trigger,
                                   const std::optional<AcceptanceQuestion>& question, std::string_view product);

}  // namespace qm::decisions

namespace qm::codec {

template <>
inline constexpr auto describe<decisions::AcceptanceRecord> = record<decisions::AcceptanceRecord>(
    "AcceptanceRecord", field(&decisions::AcceptanceRecord::accepted_at, "acceptedAt"),
    field(&decisions::AcceptanceRecord::wording, "wording"), field(&decisions::AcceptanceRecord::product, "product"),
    field(&decisions::AcceptanceRecord::at_trigger, "atTrigger"),
    field(&decisions::AcceptanceRecord::at_question, "atQuestion"),
    field(&decisions::AcceptanceRecord::at_question_text, "atQuestionText"),
    field(&decisions::AcceptanceRecord::declined, "declined").defaulted());

QM_CODEC_COMPILED_ONCE(decisions::AcceptanceRecord);

}  // namespace qm::codec
