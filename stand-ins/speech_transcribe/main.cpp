// speech_transcribe: the stand-in of the speech recognition helper that the
// daemon runs for one audio file. It takes the helper's two arguments, and
// answers as the environment says:
//
//   speech_transcribe <audio file> <language>
//
//   SPEECH_TRANSCRIBE_STANDIN_OUT       standard output, exactly (default: a transcript,
//                                       {"text":"heard by the speech helper","supported":true,...})
//   SPEECH_TRANSCRIBE_STANDIN_ERR       standard error
//   SPEECH_TRANSCRIBE_STANDIN_EXIT      exit code (default 0)
//   SPEECH_TRANSCRIBE_STANDIN_SLEEP_MS  a pause before answering
//   SPEECH_TRANSCRIBE_STANDIN_ARGS      a file its arguments are appended to, one line a run
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

const char* env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: speech_transcribe <audio file> <language>\n");
    return 2;
  }
  if (const char* log = std::getenv("SPEECH_TRANSCRIBE_STANDIN_ARGS"))
    std::ofstream(log, std::ios::app) << argv[1] << " " << argv[2] << "\n";
  if (const long ms = std::strtol(env_or("SPEECH_TRANSCRIBE_STANDIN_SLEEP_MS", "0"), nullptr, 10); ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::fputs(env_or("SPEECH_TRANSCRIBE_STANDIN_OUT",
                    R"({"text":"heard by the speech helper","supported":true,)"
                    R"("segments":[{"startSeconds":0,"endSeconds":1.5,"text":"heard by the speech helper"}],)"
                    R"("error":null})"),
             stdout);
  std::fputs(env_or("SPEECH_TRANSCRIBE_STANDIN_ERR", ""), stderr);
  return static_cast<int>(std::strtol(env_or("SPEECH_TRANSCRIBE_STANDIN_EXIT", "0"), nullptr, 10));
}
