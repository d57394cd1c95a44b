#include "base/media_converter.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <vector>

#include "base/log.h"
#include "base/log_rate.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/processes.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kMediaConverterLog = "quillmoor::base::ffmpeg";

// The converter to run: the one given, else the looked-up one.
Result<std::string> converter(const ConverterRun& run) {
  if (run.program) return lossy_utf8(run.program->string());
  return bundled_ffmpeg_path();
}

Result<platform::CapturedRun> run_converter(const std::string& program, std::vector<std::string> args,
                                            std::chrono::milliseconds limit) {
  platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.in = platform::Stdio::null;
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  return platform::run_captured(o, limit);
}

// The shared road of the two conversions.
Result<void> convert(const fs::path& input, const fs::path& output, const ConverterRun& run,
                     std::vector<std::string> middle, std::string_view what, std::string_view success_label) {
  auto program = converter(run);
  if (!program) return fail(program.error());
  const std::string in = input.string();
  const std::string out = output.string();
  if (!is_valid_utf8(in)) return fail("Invalid video path");
  if (!is_valid_utf8(out)) return fail("Invalid output path");
  std::vector<std::string> args = {"-i", in};
  for (std::string& m : middle) args.push_back(std::move(m));
  args.push_back("-y");
  args.push_back(out);
  auto ran = run_converter(*program, std::move(args), run.time_limit);
  if (!ran) return fail(fmt::format("Failed to run ffmpeg at {}: {}", *program, ran.error().display()));
  if (ran->timed_out)
    return fail(fmt::format("ffmpeg {} timed out after {} seconds", what,
                            std::chrono::duration_cast<std::chrono::seconds>(run.time_limit).count()));
  if (!ran->status.success()) return fail(fmt::format("ffmpeg {} failed: {}", what, lossy_utf8(ran->err)));
  log::info(kMediaConverterLog, "{}: {} -> {}", success_label, in, out);
  return {};
}

// Runs a probe; none when it cannot run or runs out of time.
std::optional<std::string> probe(const fs::path& path, const ConverterRun& run, std::vector<std::string> args) {
  auto program = converter(run);
  if (!program) return std::nullopt;
  if (!is_valid_utf8(path.string())) return std::nullopt;
  auto ran = run_converter(*program, std::move(args), run.time_limit);
  if (!ran || ran->timed_out) return std::nullopt;
  return lossy_utf8(ran->err);
}

// A decimal floating-point number: optional sign, digits, fraction and
// exponent; "inf", "infinity" and "nan" in any letter case.
std::optional<double> parse_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the nearest value, as a parser would give.
    bool has_neg_exp = s.find("e-") != std::string_view::npos || s.find("E-") != std::string_view::npos;
    v = has_neg_exp ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  // from_chars reads "nan(...)" too; the system's reader does not.
  if (s.find('(') != std::string_view::npos) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace

Result<std::string> bundled_ffmpeg_path() {
  auto exe = platform::current_executable();
  if (!exe) return fail("Failed to get executable path: cannot read /proc/self/exe");
  if (!exe->has_parent_path()) return fail("No parent directory for executable");
  const fs::path folder = exe->parent_path();
  std::optional<fs::path> found = platform::find_program_beside_exe("ffmpeg");
  // Debian ships the converter as a system program; look there when it is
  // not beside the daemon.
  if (!found) found = platform::find_on_search_path("ffmpeg");
  if (!found) {
    std::string message = "Bundled ffmpeg not found beside the executable in " + folder.string();
    log::error(kMediaConverterLog, "{}", message);
    return fail(std::move(message));
  }
  std::string text = lossy_utf8(found->string());
  if (should_log_again("ffmpeg.bundled", text)) log::info(kMediaConverterLog, "Using bundled ffmpeg from: {}", text);
  return text;
}

Result<void> extract_video_audio(const fs::path& input, const fs::path& output, const ConverterRun& run) {
  return convert(input, output, run, {"-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le"}, "audio extraction",
                 "Extracted video audio");
}

Result<void> extract_video_frame(const fs::path& input, const fs::path& output, const ConverterRun& run) {
  return convert(input, output, run, {"-vframes", "1", "-q:v", "2"}, "frame extraction", "Extracted video frame");
}

std::optional<std::string> creation_time_from_probe(std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.size() < 13 || !line.starts_with("creation_time")) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = trim(line.substr(colon + 1));
    if (value.size() < 2 || !(value.starts_with("19") || value.starts_with("20"))) continue;
    if (parse_rfc3339(value, Rfc3339::strict)) return std::string(value);
    std::string replaced(value);
    for (size_t at; (at = replaced.find(".000000Z")) != std::string::npos;) replaced.replace(at, 8, "Z");
    if (parse_rfc3339(replaced, Rfc3339::strict)) return replaced;
  }
  return std::nullopt;
}

std::optional<double> duration_from_probe(std::string_view text) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = trim(line);
    if (!line.starts_with("Duration:")) continue;
    std::string_view value = trim(line.substr(9));
    value = trim(value.substr(0, value.find(',')));
    std::vector<std::string_view> parts;
    while (true) {
      size_t c = value.find(':');
      parts.push_back(value.substr(0, c));
      if (c == std::string_view::npos) break;
      value.remove_prefix(c + 1);
    }
    if (parts.size() != 3) return std::nullopt;
    auto h = parse_number(parts[0]);
    auto m = parse_number(parts[1]);
    auto s = parse_number(parts[2]);
    if (!h || !m || !s) return std::nullopt;
    return *h * 3600.0 + *m * 60.0 + *s;
  }
  return std::nullopt;
}

std::optional<std::string> video_creation_time(const fs::path& path, const ConverterRun& run) {
  auto err = probe(path, run, {"-i", path.string()});
  if (!err) return std::nullopt;
  if (auto found = creation_time_from_probe(*err)) {
    log::debug(kMediaConverterLog, "Probed creation_time from {}: {}", path.string(), *found);
    return found;
  }
  log::debug(kMediaConverterLog, "No creation_time metadata found in {}", path.string());
  return std::nullopt;
}

std::optional<double> media_duration_secs(const fs::path& path, const ConverterRun& run) {
  auto err = probe(path, run, {"-i", path.string(), "-hide_banner"});
  if (!err) return std::nullopt;
  return duration_from_probe(*err);
}

Result<void> check_decodable_audio(const fs::path& path, const ConverterRun& run) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec) return fail(std::string(kEmptyFileText));
  auto program = converter(run);
  if (!program) return {};
  // "file:" keeps a name such as "http:x" or "pipe:1" a file of the folder.
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  auto ran = run_converter(
      *program,
      {"-nostdin", "-v", "error", "-i", "file:" + absolute.string(), "-map", "0:a:0", "-t", "1", "-f", "null", "-"},
      run.time_limit);
  if (!ran || ran->timed_out) return {};
  if (!ran->status.success()) {
    log::debug(kMediaConverterLog, "No decodable audio in {}: {}", absolute.string(), lossy_utf8(ran->err));
    return fail(std::string(kNotAudioText));
  }
  return {};
}

Result<fs::path> unique_converter_output(std::string_view suffix) {
  auto folder = platform::user_temp_folder();
  if (!folder) return fail(folder.error());
  std::string pattern = (*folder / "ffmpeg-XXXXXX").string();
  pattern += suffix;
  int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return fail(Error::from_errno(errno).context("Failed to create a converter output file"));
  ::close(fd);
  return fs::path(pattern);
}

}  // namespace qm::base
