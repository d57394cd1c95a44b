#include "stand-ins/vudu/multipart.h"

#include <algorithm>

namespace qm::vudu {
namespace {

// A parameter of a header value: name="value" or name=value.
std::optional<std::string> parameter(std::string_view value, std::string_view name) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t semi = value.find(';', pos);
    std::string_view item = value.substr(pos, semi == std::string_view::npos ? semi : semi - pos);
    pos = semi == std::string_view::npos ? value.size() : semi + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(item.substr(0, eq));
    std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key != name) continue;
    std::string_view v = item.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  std::string lowered(content_type.substr(0, content_type.find(';')));
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lowered != "multipart/form-data") return std::nullopt;
  auto b = parameter(content_type, "boundary");
  if (!b || b->empty() || b->size() > 200) return std::nullopt;
  return b;
}

Result<void> read_multipart(Connection& conn, std::string_view boundary, const PartHandler& handler) {
  std::string buf;
  bool eof = false;
  auto more = [&]() -> Result<bool> {
    if (eof) return false;
    char chunk[64 * 1024];
    auto n = conn.read_body(chunk, sizeof chunk);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) eof = true;
    buf.append(chunk, *n);
    return *n > 0;
  };
  auto truncated = [] { return fail("multipart body ends before its closing delimiter"); };

  // The first delimiter may open the body without a line end before it.
  const std::string first = "--" + std::string(boundary);
  const std::string delimiter = "\r\n" + first;
  buf = "\r\n";
  std::size_t at;
  while ((at = buf.find(delimiter)) == std::string::npos) {
    if (buf.size() > 64 * 1024) buf.erase(0, buf.size() - delimiter.size());
    auto got = more();
    if (!got) return std::unexpected(got.error());
    if (!*got) return truncated();
  }
  buf.erase(0, at + delimiter.size());

  for (;;) {
    // "--" closes the body; otherwise a line end and the part's headers.
    while (buf.size() < 2) {
      auto got = more();
      if (!got) return std::unexpected(got.error());
      if (!*got) return truncated();
    }
    if (buf.compare(0, 2, "--") == 0) return {};
    std::size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > 16 * 1024) return fail("multipart part headers too large");
      auto got = more();
      if (!got) return std::unexpected(got.error());
      if (!*got) return truncated();
    }
    PartInfo info;
    std::string_view headers(buf.data(), head_end);
    std::size_t pos = 0;
    while (pos < headers.size()) {
      std::size_t e = headers.find("\r\n", pos);
      std::string_view line = headers.substr(pos, e == std::string_view::npos ? e : e - pos);
      pos = e == std::string_view::npos ? headers.size() : e + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string key(line.substr(0, colon));
      std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (key != "content-disposition") continue;
      info.name = parameter(line.substr(colon + 1), "name").value_or("");
      info.filename = parameter(line.substr(colon + 1), "filename");
    }
    buf.erase(0, head_end + 4);
    if (auto r = handler.begin(info); !r) return r;

    // The part's data runs to the next delimiter; the last bytes that could
    // be the start of a delimiter split across reads are held back.
    for (;;) {
      at = buf.find(delimiter);
      if (at != std::string::npos) {
        if (auto r = handler.data(std::string_view(buf).substr(0, at)); !r) return r;
        buf.erase(0, at + delimiter.size());
        break;
      }
      if (buf.size() > delimiter.size()) {
        const std::size_t safe = buf.size() - delimiter.size();
        if (auto r = handler.data(std::string_view(buf).substr(0, safe)); !r) return r;
        buf.erase(0, safe);
      }
      auto got = more();
      if (!got) return std::unexpected(got.error());
      if (!*got) return truncated();
    }
  }
}

}  // namespace qm::vudu
