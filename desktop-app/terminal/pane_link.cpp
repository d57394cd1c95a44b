#include "desktop-app/terminal/pane_link.h"

#include <vector>

#include "decisions/terminal_text.h"

namespace qm::desktop {

namespace {

// One byte of Unicode white space at `i` and its length, or 0.
std::size_t white_space_at(std::string_view t, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(t[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  const auto at = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
  if (c == 0xE2 && at(1) == 0x80 && (at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF) && at(2) >= 0x80)
    return 3;
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
  return 0;
}

std::string lower_host(std::string host) {
  while (host.ends_with('.')) host.pop_back();
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return host;
}

}  // namespace

std::optional<std::string> url_host(std::string_view link) {
  if (!link.starts_with("https://")) return std::nullopt;
  std::string_view rest = link.substr(8);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, close + 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::optional<PaneLinks> pane_links(std::string_view tail) {
  const std::string text = decisions::strip_ansi(tail);
  std::vector<std::string> links;
  std::size_t from = 0;
  while ((from = text.find("https://", from)) != std::string::npos) {
    std::size_t end = from;
    while (end < text.size() && text[end] != '<' && text[end] != '"' && white_space_at(text, end) == 0) ++end;
    std::string link = text.substr(from, end - from);
    while (!link.empty() && std::string_view("!\"')],.:;>?]}").find(link.back()) != std::string_view::npos)
      link.pop_back();
    if (url_host(link)) links.push_back(std::move(link));
    from = end;
  }
  if (links.empty()) return std::nullopt;
  PaneLinks out{links.back(), std::nullopt};
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    const auto host = url_host(*it);
    std::string_view rest = std::string_view(*it).substr(8);
    const auto slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    if (lower_host(*host) == kAgentSignInHost && path.starts_with("/cai/oauth/authorize")) {
      out.sign_in = *it;
      break;
    }
  }
  return out;
}

}  // namespace qm::desktop
