#include "core-lib/integrations/transcription/transcript_quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <fmt/core.h>

#include "base/debug_quote.h"
#include "base/text.h"

namespace qm::integrations::transcription {
namespace {

// The code points of well-formed (or already repaired) UTF-8.
std::u32string code_points(std::string_view text) {
  const std::string valid = base::lossy_utf8(text);
  std::u32string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

bool has_white_space(std::string_view text) {
  for (char32_t c : code_points(text))
    if (base::is_white_space(c)) return true;
  return false;
}

// The script class of a letter (1..12), 0 for anything else.
int script_class(char32_t c) {
  struct Range {
    char32_t lo, hi;
    int cls;
  };
  static constexpr std::array<Range, 19> kRanges{{
      {'A', 'Z', 1},       {'a', 'z', 1},        {0x00C0, 0x024F, 1},  {0x1E00, 0x1EFF, 1},  {0x0370, 0x03FF, 2},
      {0x1F00, 0x1FFF, 2}, {0x0400, 0x052F, 3},  {0x0530, 0x058F, 4},  {0x0590, 0x05FF, 5},  {0x0600, 0x06FF, 6},
      {0x0750, 0x077F, 6}, {0x0900, 0x097F, 7},  {0x0E00, 0x0E7F, 8},  {0x1100, 0x11FF, 9},  {0x3130, 0x318F, 9},
      {0xAC00, 0xD7AF, 9}, {0x3040, 0x309F, 10}, {0x30A0, 0x30FF, 11}, {0x3400, 0x4DBF, 12},
  }};
  for (const Range& r : kRanges)
    if (c >= r.lo && c <= r.hi) return r.cls;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x2A6DF)) return 12;
  return 0;
}

std::string clock_text(std::uint64_t s) {
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

std::optional<RepetitionFinding> find_adjacent_repetition(std::string_view text) {
  const std::size_t n = text.size();
  if (n <= 8) return std::nullopt;
  std::optional<RepetitionFinding> best;
  std::size_t best_start = 0, best_unit = 0;
  std::uint64_t best_run = 0;
  for (std::size_t u = 3; u <= 40 && 3 * u <= n; ++u) {
    std::size_t p = 0;
    while (p + 2 * u <= n) {
      const std::string_view first = text.substr(p, u);
      std::uint64_t copies = 1;
      while (p + (copies + 1) * u <= n && text.substr(p + copies * u, u) == first) ++copies;
      if (copies >= 3) {
        if (copies > best_run) {
          best_run = copies;
          best_start = p;
          best_unit = u;
        }
        p += u * copies;
      } else {
        ++p;
      }
    }
  }
  if (best_run == 0) return std::nullopt;
  return RepetitionFinding{base::lossy_utf8(text.substr(best_start, best_unit)), best_start, best_run};
}

std::vector<QualityIssue> analyse_transcript_quality(std::string_view text) {
  std::vector<QualityIssue> issues;
  if (auto rep = find_adjacent_repetition(text); rep && rep->run > 2) {
    const std::uint64_t bytes = rep->run * rep->unit.size();
    if (bytes >= (has_white_space(rep->unit) ? 24u : 18u)) issues.emplace_back(AdjacentRepetition{rep->unit, rep->run});
  }
  const std::u32string chars = code_points(text);
  const auto replacements = static_cast<std::uint64_t>(std::count(chars.begin(), chars.end(), U'\uFFFD'));
  if (replacements > 2)
    issues.emplace_back(ReplacementChars{
        replacements, static_cast<double>(replacements) / static_cast<double>(std::max<std::size_t>(chars.size(), 1))});
  if (chars.size() >= 100) {
    std::set<std::u32string_view> windows;
    const std::u32string_view all(chars);
    for (std::size_t i = 0; i + 5 <= chars.size(); ++i) windows.insert(all.substr(i, 5));
    const double ratio = static_cast<double>(windows.size()) / static_cast<double>(chars.size() - 4);
    if (ratio < 0.15) issues.emplace_back(LowDiversity{ratio});
  }
  bool seen[13] = {};
  int previous = 0;
  unsigned transitions = 0;
  for (char32_t c : chars) {
    const int cls = script_class(c);
    if (cls != 0) {
      seen[cls] = true;
      if (previous != 0 && previous != cls) ++transitions;
    }
    previous = cls;
  }
  const auto distinct = static_cast<std::uint8_t>(std::count(std::begin(seen), std::end(seen), true));
  if (distinct > 2 || transitions > 0)
    issues.emplace_back(MixedScripts{distinct, static_cast<std::uint8_t>(std::min(transitions, 255u))});
  return issues;
}

std::string quality_issue_text(const QualityIssue& issue) {
  struct Text {
    std::string operator()(const AdjacentRepetition& r) const {
      return fmt::format("adjacent_repetition unit={} run={}", base::debug_quoted(r.unit), r.run);
    }
    std::string operator()(const ReplacementChars& r) const {
      return fmt::format("replacement_chars count={} ratio={:.4f}", r.count, r.ratio);
    }
    std::string operator()(const LowDiversity& r) const {
      return fmt::format("low_diversity unique_5gram_ratio={:.3f}", r.ratio);
    }
    std::string operator()(const MixedScripts& r) const {
      return fmt::format("mixed_scripts distinct={} no_boundary_transitions={}", r.distinct, r.transitions);
    }
  };
  return std::visit(Text{}, issue);
}

std::optional<std::string> transcript_quality_warning(std::string_view text) {
  const std::vector<QualityIssue> issues = analyse_transcript_quality(text);
  if (issues.empty()) return std::nullopt;
  std::string joined;
  for (const QualityIssue& issue : issues) {
    if (!joined.empty()) joined += "; ";
    joined += quality_issue_text(issue);
  }
  return "Quality issues detected (full text preserved): " + joined;
}

std::string clock_duration_text(double secs) {
  if (!(secs > 0)) return clock_text(0);
  return clock_text(static_cast<std::uint64_t>(std::round(secs)));
}

std::optional<std::string> transcript_truncation_warning(double duration_secs, double transcript_end_secs) {
  if (transcript_end_secs >= 0.85 * duration_secs) return std::nullopt;
  if (duration_secs - transcript_end_secs < 30.0) return std::nullopt;
  return fmt::format("The transcript ends at {} of a {} recording (text kept as transcribed).",
                     clock_duration_text(transcript_end_secs), clock_duration_text(duration_secs));
}

std::string format_duration_short(std::uint64_t secs) {
  if (secs < 120) return fmt::format("{} s", secs);
  return fmt::format("{} min", secs / 60);
}

}  // namespace qm::integrations::transcription
