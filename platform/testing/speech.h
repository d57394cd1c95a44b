// Speech made at test time: flite's clearest voice ("rms") speaking `words`
// into a WAV file (16 kHz mono). Run from an argument list, so the words may
// hold any character.
//
//   ASSERT_TRUE(qm::testing::make_speech(dir / "memo.wav", "buy milk"));
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace qm::testing {

inline bool make_speech(const std::filesystem::path& wav, std::string_view words) {
  platform::SpawnOptions o;
  o.program = "flite";
  o.args = {"-voice", "rms", "-t", std::string(words), "-o", wav.string()};
  auto r = platform::run_captured(o, std::chrono::milliseconds(60000));
  return r && r->status.success();
}

}  // namespace qm::testing
