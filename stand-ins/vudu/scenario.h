// Scripted behaviour for tests of the failure paths: a JSON file named by
// VUDU_SCRIPT says what the engine does instead of its real work at each
// step. Everything it leaves out stays real.
//
//   {
//     "stderr": ["line", ...],          error output written at start
//     "exit_before_ready": true,        exit 1 without a ready line
//     "silent_before_ready": true,      never print a ready line, keep running
//     "ready_line": "text",             printed instead of the real ready line
//     "load": [Reply, ...],             answers to the model loads, in turn
//     "transcribe": [Answer, ...],      answers to the transcriptions, in turn
//     "detected_language": "de"         reported after each transcription
//   }
//   Reply:  {"status": 500, "body": "...", "die": true, "hang": true}
//   Answer: {"status": 400, "body": "..."}        a refusal, or a stream of
//           {"events": ["json line", ...]}        whole lines, one chunk each,
//           {"chunks": ["raw", ...]}              or raw chunks (lines split),
//           "delay_ms": 100,                      a pause before each,
//           "then": "end" | "stall" | "drop"      and how the stream ends.
// A list's last entry answers every later request; an empty or missing list
// means the real behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "stand-ins/common/script.h"
#include "platform/error.h"

namespace qm::vudu {

struct Reply {
  std::optional<std::int32_t> status;
  std::string body;
  bool die = false;   // the engine exits at once, as on a crash
  bool hang = false;  // the engine never answers
};

struct Answer {
  std::optional<std::int32_t> status;
  std::string body;
  std::optional<std::vector<std::string>> events;
  std::optional<std::vector<std::string>> chunks;
  std::uint32_t delay_ms = 0;
  std::string then = "end";
};

struct Scenario {
  std::vector<std::string> stderr_lines;
  bool exit_before_ready = false;
  bool silent_before_ready = false;
  std::optional<std::string> ready_line;
  std::vector<Reply> load;
  std::vector<Answer> transcribe;
  std::optional<std::string> detected_language;
};

// The scenario of VUDU_SCRIPT, or the empty one when it is not set.
Result<Scenario> load_scenario();

using standin::scripted;

}  // namespace qm::vudu

template <>
inline constexpr auto qm::codec::describe<qm::vudu::Reply> =
    qm::codec::record<qm::vudu::Reply>("Reply", field(&qm::vudu::Reply::status, "status"),
                                       field(&qm::vudu::Reply::body, "body").defaulted(),
                                       field(&qm::vudu::Reply::die, "die").defaulted(),
                                       field(&qm::vudu::Reply::hang, "hang").defaulted())
        .refuse_unknown();

template <>
inline constexpr auto qm::codec::describe<qm::vudu::Answer> =
    qm::codec::record<qm::vudu::Answer>(
        "Answer", field(&qm::vudu::Answer::status, "status"), field(&qm::vudu::Answer::body, "body").defaulted(),
        field(&qm::vudu::Answer::events, "events"), field(&qm::vudu::Answer::chunks, "chunks"),
        field(&qm::vudu::Answer::delay_ms, "delay_ms").defaulted(),
        field(&qm::vudu::Answer::then, "then").defaulted([] { return std::string("end"); }))
        .refuse_unknown();

template <>
inline constexpr auto qm::codec::describe<qm::vudu::Scenario> =
    qm::codec::record<qm::vudu::Scenario>(
        "Scenario", field(&qm::vudu::Scenario::stderr_lines, "stderr").defaulted(),
        field(&qm::vudu::Scenario::exit_before_ready, "exit_before_ready").defaulted(),
        field(&qm::vudu::Scenario::silent_before_ready, "silent_before_ready").defaulted(),
        field(&qm::vudu::Scenario::ready_line, "ready_line"), field(&qm::vudu::Scenario::load, "load").defaulted(),
        field(&qm::vudu::Scenario::transcribe, "transcribe").defaulted(),
        field(&qm::vudu::Scenario::detected_language, "detected_language"))
        .refuse_unknown();
