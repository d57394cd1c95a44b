// Where this build's programs and the source tree lie, for tests that run
// the programs built beside them or read the repository's test data.
//
// The paths are compiled into one small generated file of the build folder
// (qm_build_paths), not into each test that uses them: a path on a test's own
// command line would make its object differ from clone to clone, and the
// compiler cache could not serve it to a fresh clone.
#pragma once

namespace qm::build_paths {

// The repository's root folder.
const char* source_root();
// The programs of this build.
const char* daemon_program();
const char* guard_program();
const char* tool_test_program();
const char* spawn_host();
const char* group_guard();
// The preloaded library that fails a named file's reads (read_errors_shim.cpp).
const char* read_errors_shim();
const char* vudu_program();
const char* standin_ollama();
const char* standin_hosted();
const char* standin_hosted_data();
const char* standin_account();
const char* standin_desktop();
// Under names of their own, found by no program of the build: tests copy
// them into place as SwiftLM and speech_transcribe.
const char* standin_swiftlm();
const char* standin_speech_transcribe();
// The folder that holds the stand-in coding agents ("claude", "codex") and
// nothing else, to put on a pane's PATH.
const char* standin_agents_dir();
// The stand-in speech engine's shipped model manifest.
const char* vudu_model_manifest();

}  // namespace qm::build_paths
