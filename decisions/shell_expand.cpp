#include "decisions/shell_expand.h"

#include <cctype>
#include <cstdint>

namespace qm::decisions {
namespace {

constexpr int kMostBraceDepth = 16;
constexpr std::size_t kNoClose = static_cast<std::size_t>(-1);

// The brace groups of one word, found in one pass: where each "{" closes and
// the commas that stand at its own level.
class BraceReader {
 public:
  BraceReader(std::string_view word, std::size_t limit) : word_(word), limit_(limit), close_(word.size(), kNoClose) {
    commas_.resize(word.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      if (c == '{' && !(i > 0 && word[i - 1] == '$')) {
        open.push_back(i);
      } else if (c == '}' && !open.empty()) {
        close_[open.back()] = i;
        open.pop_back();
      } else if (c == ',' && !open.empty()) {
        commas_[open.back()].push_back(i);
      }
    }
  }

  std::optional<std::vector<std::string>> expand(std::size_t lo, std::size_t hi, int depth) {
    if (depth > kMostBraceDepth) return std::nullopt;
    std::size_t at = lo;
    std::vector<std::string> alternatives;
    for (; at < hi; ++at) {
      if (word_[at] != '{' || close_[at] == kNoClose || close_[at] >= hi) continue;
      if (!commas_[at].empty() || sequence(at + 1, close_[at], alternatives)) break;
    }
    if (at >= hi) return std::vector<std::string>{std::string(word_.substr(lo, hi - lo))};
    const std::size_t end = close_[at];
    if (!commas_[at].empty()) {
      std::size_t from = at + 1;
      std::vector<std::size_t> cuts = commas_[at];
      cuts.push_back(end);
      for (std::size_t cut : cuts) {
        auto part = expand(from, cut, depth + 1);
        if (!part) return std::nullopt;
        for (auto& p : *part) alternatives.push_back(std::move(p));
        if (alternatives.size() > limit_) return std::nullopt;
        from = cut + 1;
      }
    }
    auto suffixes = expand(end + 1, hi, depth + 1);
    if (!suffixes || alternatives.size() * suffixes->size() > limit_) return std::nullopt;
    const std::string_view prefix = word_.substr(lo, at - lo);
    std::vector<std::string> out;
    for (const auto& a : alternatives) {
      for (const auto& s : *suffixes) out.push_back(std::string(prefix) + a + s);
    }
    return out;
  }

 private:
  static std::optional<long long> small_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -v : v;
  }

  // "x..y" or "x..y..step" between `from` and `to`, numbers or single
  // letters; its words go to `out`.
  bool sequence(std::size_t from, std::size_t to, std::vector<std::string>& out) const {
    if (to - from > 32) return false;
    const std::string_view inner = word_.substr(from, to - from);
    const std::size_t dots = inner.find("..");
    if (dots == std::string_view::npos) return false;
    const std::string_view first = inner.substr(0, dots);
    std::string_view last = inner.substr(dots + 2);
    long long step = 1;
    if (const std::size_t more = last.find(".."); more != std::string_view::npos) {
      const auto s = small_number(last.substr(more + 2));
      if (!s) return false;
      step = *s == 0 ? 1 : (*s < 0 ? -*s : *s);
      last = last.substr(0, more);
    }
    long long a = 0, b = 0;
    bool letters = false;
    if (const auto x = small_number(first), y = small_number(last); x && y) {
      a = *x;
      b = *y;
    } else if (first.size() == 1 && last.size() == 1 && std::isalpha(static_cast<unsigned char>(first[0])) &&
               std::isalpha(static_cast<unsigned char>(last[0]))) {
      a = static_cast<unsigned char>(first[0]);
      b = static_cast<unsigned char>(last[0]);
      letters = true;
    } else {
      return false;
    }
    const long long count = (a <= b ? b - a : a - b) / step + 1;
    if (count > static_cast<long long>(limit_)) {
      out.assign(limit_ + 1, std::string());  // more than may be read
      return true;
    }
    for (long long v = a, n = 0; n < count; ++n, v += a <= b ? step : -step) {
      out.push_back(letters ? std::string(1, static_cast<char>(v)) : std::to_string(v));
    }
    return true;
  }

  std::string_view word_;
  std::size_t limit_;
  std::vector<std::size_t> close_;
  std::vector<std::vector<std::size_t>> commas_;
};

}  // namespace

std::optional<std::vector<std::string>> expand_braces(std::string_view word, std::size_t limit) {
  if (word.find('{') == std::string_view::npos) return std::vector<std::string>{std::string(word)};
  auto out = BraceReader(word, limit).expand(0, word.size(), 0);
  if (out && out->size() > limit) return std::nullopt;
  return out;
}

std::optional<ShellWords> expand_brace_words(const ShellWords& words) {
  ShellWords out;
  for (const auto& w : words) {
    auto expanded = expand_braces(w);
    if (!expanded) return std::nullopt;
    for (auto& e : *expanded) out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::string> expand_variables(std::string_view word,
                                            const std::function<std::string(std::string_view)>& value_of,
                                            std::size_t longest) {
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::string out;
  for (std::size_t i = 0; i < word.size();) {
    if (word[i] != '$' || i + 1 >= word.size()) {
      out += word[i++];
      continue;
    }
    std::size_t from = i + 1;
    const bool braced = word[from] == '{';
    if (braced) ++from;
    std::size_t end = from;
    while (end < word.size() && name_char(word[end])) ++end;
    const bool named = end > from && !(word[from] >= '0' && word[from] <= '9');
    if (!named || (braced && (end >= word.size() || word[end] != '}'))) {
      out += word[i++];
      continue;
    }
    out += value_of(word.substr(from, end - from));
    if (out.size() > longest) return std::nullopt;
    i = braced ? end + 1 : end;
  }
  if (out.size() > longest) return std::nullopt;
  return out;
}

TildeForm tilde_form(std::string_view word) {
  if (!word.starts_with('~')) return {};
  const std::size_t slash = word.find('/');
  const std::string_view name = word.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::string rest(slash == std::string_view::npos ? std::string_view() : word.substr(slash));
  if (name.empty()) return {TildeKind::home, "", std::move(rest)};
  if (name == "+") return {TildeKind::working_folder, "", std::move(rest)};
  if (name == "-") return {TildeKind::previous_folder, "", std::move(rest)};
  // A login name: letters, digits, ".", "_" and "-" (and a closing "$").
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != '$') return {};
  }
  return {TildeKind::user, std::string(name), std::move(rest)};
}

}  // namespace qm::decisions
