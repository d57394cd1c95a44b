// What the stand-in model server answers, scripted per test by the JSON file
// named in OLLAMA_STANDIN_SCRIPT. Everything left out keeps the default
// behaviour: captions made from the picture sent, a "no task" triage reply,
// pulls that stream a few progress lines and then "success".
//
//   {
//     "version": "0.5.7",                   answer of /api/version
//     "models": ["name", ...],              installed models (/api/tags)
//     "running": [{"name": "m", "size": 5}],   models in memory (/api/ps)
//     "generate": [Answer, ...],            answers to generations, in turn
//     "pull": [Answer, ...],                answers to pulls, in turn
//     "unload": [Answer, ...],              answers to unloads, in turn
//     "keep_alive_ms": 1500                 how long a model that answered stays
//   }                                       in memory (default OLLAMA_KEEP_ALIVE, else 5m)
//   Answer: {"status": 500, "body": "..."}      a raw reply with that status,
//           {"response": "text"}                a generation reply holding text,
//           {"lines": ["..."], "chunks": [...]} pull stream lines or raw chunks,
//           {"stall": true}                     never answer,
//           {"delay_ms": 100}                   a pause first,
//           {"die": true}                       close the connection at once.
// A list's last entry answers every later request; a missing list keeps
// the default. Every request is appended to OLLAMA_STANDIN_LOG (when set) as
// one line: method, path and the model named in the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "stand-ins/common/script.h"
#include "platform/error.h"

namespace qm::standin {

struct RunningModel {
  std::string name;
  std::uint64_t size = 0;
};

struct Answer {
  std::optional<std::int32_t> status;
  std::string body;
  std::optional<std::string> response;
  std::optional<std::vector<std::string>> lines;
  std::optional<std::vector<std::string>> chunks;
  bool stall = false;
  bool die = false;
  std::uint32_t delay_ms = 0;
};

struct Scenario {
  std::string version = "0.5.7";
  std::optional<std::vector<std::string>> models;
  std::vector<RunningModel> running;
  std::vector<Answer> generate;
  std::vector<Answer> pull;
  std::vector<Answer> unload;
  std::optional<std::uint64_t> keep_alive_ms;
};

Result<Scenario> load_scenario();

}  // namespace qm::standin

template <>
inline constexpr auto qm::codec::describe<qm::standin::RunningModel> =
    qm::codec::record<qm::standin::RunningModel>("RunningModel", field(&qm::standin::RunningModel::name, "name"),
                                                 field(&qm::standin::RunningModel::size, "size").defaulted());

template <>
inline constexpr auto qm::codec::describe<qm::standin::Answer> =
    qm::codec::record<qm::standin::Answer>("Answer", field(&qm::standin::Answer::status, "status"),
                                           field(&qm::standin::Answer::body, "body").defaulted(),
                                           field(&qm::standin::Answer::response, "response"),
                                           field(&qm::standin::Answer::lines, "lines"),
                                           field(&qm::standin::Answer::chunks, "chunks"),
                                           field(&qm::standin::Answer::stall, "stall").defaulted(),
                                           field(&qm::standin::Answer::die, "die").defaulted(),
                                           field(&qm::standin::Answer::delay_ms, "delay_ms").defaulted())
        .refuse_unknown();

template <>
inline constexpr auto qm::codec::describe<qm::standin::Scenario> =
    qm::codec::record<qm::standin::Scenario>(
        "Scenario", field(&qm::standin::Scenario::version, "version").defaulted([] { return std::string("0.5.7"); }),
        field(&qm::standin::Scenario::models, "models"), field(&qm::standin::Scenario::running, "running").defaulted(),
        field(&qm::standin::Scenario::generate, "generate").defaulted(),
        field(&qm::standin::Scenario::pull, "pull").defaulted(),
        field(&qm::standin::Scenario::unload, "unload").defaulted(),
        field(&qm::standin::Scenario::keep_alive_ms, "keep_alive_ms"))
        .refuse_unknown();
