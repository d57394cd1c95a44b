#include "desktop-app/daemon_link/setup_card_reader.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "core-lib/utils/text.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr std::size_t kCardReadCap = 1024 * 1024;

}  // namespace

std::optional<std::string> read_card(const fs::path& path) {
  // Only a regular file: a pipe named like a card would hold the read, and
  // with it the screen that asked, for ever.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kCardReadCap, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string unquote_card_value(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '\\' && i + 2 < v.size()) {
      const char c = v[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::optional<std::string> question_card_fields(std::string_view text, std::string_view key) {
  const std::string head = std::string(key) + ":";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("# ")) return std::nullopt;
    if (line.starts_with(head)) {
      std::string value = unquote_card_value(utils::trim(line.substr(head.size())));
      if (value.empty()) return std::nullopt;
      return value;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

decisions::SetupQuestionState read_setup_question(const fs::path& folder) {
  std::vector<decisions::SetupCardSummary> cards;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    auto text = read_card(it->path());
    if (!text) continue;
    cards.push_back({it->path().filename().string(), question_card_fields(*text, "kind"),
                     question_card_fields(*text, "status"), question_card_fields(*text, "asked_at")});
  }
  std::sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a.file_name < b.file_name; });
  return decisions::pick_setup_question(cards);
}

}  // namespace qm::desktop
