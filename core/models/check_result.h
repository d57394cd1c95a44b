// The reply of an onboarding check: whether it passed or could not decide,
// the sentence shown to the person, and the values of that sentence's
// placeholders as further text keys after the fixed ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

struct CheckResult {
  bool ok = false;
  bool skipped = false;
  std::optional<std::string> text;
  std::string message;
  std::optional<std::string> model;
  std::uint64_t latency_ms = 0;
  std::optional<std::string> error;
  std::optional<std::string> key;
  json::Object params;  // name -> text, written after the fixed keys in name order
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::CheckResult> =
    record<models::CheckResult>("CheckResult", field(&models::CheckResult::ok, "ok"),
                                field(&models::CheckResult::skipped, "skipped").defaulted(),
                                field(&models::CheckResult::text, "text").omit_if_none(),
                                field(&models::CheckResult::message, "message").defaulted(),
                                field(&models::CheckResult::model, "model").omit_if_none(),
                                field(&models::CheckResult::latency_ms, "latency_ms").defaulted(),
                                field(&models::CheckResult::error, "error").omit_if_none(),
                                field(&models::CheckResult::key, "key").omit_if_none())
        .capture(&models::CheckResult::params);

QM_CODEC_COMPILED_ONCE(models::CheckResult);

}  // namespace qm::codec
