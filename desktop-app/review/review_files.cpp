#include "desktop-app/review/review_files.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "core-lib/services/vault/vault_fence.h"
#include "base/text.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/review/review_media.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_copy(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
  return out;
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_alnum(char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "C:/..." or "C:\...": written as a Windows drive path.
bool drive_path(std::string_view text) {
  return text.size() >= 3 && ascii_alpha(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

bool absolute_link(std::string_view text) {
  return drive_path(text) || text.starts_with("\\\\") || fs::path(std::string(text)).is_absolute();
}

std::optional<std::string_view> picture_type(std::string_view decoded) {
  const auto dot = decoded.rfind('.');
  const std::string ext = lower_copy(dot == std::string_view::npos ? decoded : decoded.substr(dot + 1));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  return std::nullopt;
}

// True when `inner` (canonical) is `outer` (canonical) or lies below it,
// compared part by part.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

struct Found {
  std::size_t at;
  std::string reference;
};

// "![[target|size]]" and "![alt](target ...)" embeds.
void markdown_embeds(std::string_view text, std::vector<Found>& found) {
  for (std::size_t at = text.find("!["); at != std::string_view::npos; at = text.find("![", at + 2)) {
    const std::size_t start = at + 2;
    if (start < text.size() && text[start] == '[') {
      const std::size_t end = text.find_first_of("]|#", start + 1);
      const std::string_view target =
          text.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
      found.push_back({at, std::string(base::trim(target))});
      continue;
    }
    const std::size_t close = text.find(']', start);
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != '(') continue;
    const std::size_t from = close + 2;
    if (from < text.size() && text[from] == '<') {
      const std::size_t gt = text.find('>', from + 1);
      const std::size_t nl = text.find_first_of("\r\n", from + 1);
      if (gt == std::string_view::npos || (nl != std::string_view::npos && nl < gt)) continue;
      found.push_back({at, std::string(base::trim(text.substr(from + 1, gt - from - 1)))});
      continue;
    }
    // Up to white space (also Unicode white space, read code point by code
    // point), ")" or the end.
    std::size_t end = from;
    while (end < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[end]);
      if (c == ')' || ascii_space(static_cast<char>(c))) break;
      if (c >= 0x80) {
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        len = std::min(len, text.size() - end);
        char32_t cp = 0;
        if (len == 2) cp = ((c & 0x1F) << 6) | (text[end + 1] & 0x3F);
        if (len == 3) cp = ((c & 0x0F) << 12) | ((text[end + 1] & 0x3F) << 6) | (text[end + 2] & 0x3F);
        if (len == 4)
          cp = ((c & 0x07) << 18) | ((text[end + 1] & 0x3F) << 12) | ((text[end + 2] & 0x3F) << 6) |
               (text[end + 3] & 0x3F);
        if (len > 1 && base::is_white_space(cp)) break;
        end += len;
        continue;
      }
      ++end;
    }
    found.push_back({at, std::string(base::trim(text.substr(from, end - from)))});
  }
}

// <video src="…">, <audio src="…">, <source src="…">.
void media_tags(std::string_view text, std::vector<Found>& found) {
  const std::string lower = lower_copy(text);
  for (std::string_view name : {"<video", "<audio", "<source"}) {
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      if (after < lower.size() && ascii_alnum(lower[after])) continue;
      const std::size_t gt = lower.find('>', after);
      const std::size_t tag_end = gt == std::string::npos ? lower.size() : gt;
      for (std::size_t s = lower.find("src", after); s != std::string::npos && s + 3 <= tag_end;
           s = lower.find("src", s + 1)) {
        if (!ascii_space(lower[s - 1])) continue;
        if (s + 3 >= tag_end || lower[s + 3] != '=') continue;
        const std::size_t q = s + 4;
        if (q >= tag_end || (lower[q] != '"' && lower[q] != '\'')) break;
        const std::size_t close = lower.find(lower[q], q + 1);
        if (close == std::string::npos || close >= tag_end) break;
        found.push_back({at, std::string(base::trim(text.substr(q + 1, close - q - 1)))});
        break;
      }
    }
  }
}

// The file a reference names inside the document's canonical folder.
std::optional<fs::path> resolve_media(const fs::path& folder, std::string_view reference) {
  const std::string decoded = review_percent_decode(reference);
  if (!is_relative_link(decoded) || !media_type_for_link(decoded)) return std::nullopt;
  if (decoded.starts_with('/') || decoded.starts_with('~')) return std::nullopt;
  if (decoded.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos) return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return std::nullopt;
  fs::path joined = base;
  std::size_t from = 0;
  while (from <= decoded.size()) {
    std::size_t slash = decoded.find('/', from);
    if (slash == std::string::npos) slash = decoded.size();
    const std::string_view part = std::string_view(decoded).substr(from, slash - from);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") joined /= std::string(part);
    from = slash + 1;
  }
  const fs::path resolved = fs::canonical(joined, ec);
  if (ec || !lies_within(resolved, base) || !fs::is_regular_file(resolved, ec)) return std::nullopt;
  return resolved;
}

std::optional<std::string> poster_for(const fs::path& folder, std::string_view reference) {
  const auto slash = reference.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : reference.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? reference : reference.substr(slash + 1);
  const auto dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::vector<std::string_view> stems{stem};
  if (stem.size() >= 5 && lower_copy(stem.substr(stem.size() - 5)) == "-chat")
    stems.push_back(stem.substr(0, stem.size() - 5));
  for (std::string_view s : stems) {
    for (std::string_view ext : {"jpg", "jpeg", "png"}) {
      if (auto url = image_data_url(folder, std::string(dir) + std::string(s) + "." + std::string(ext))) return url;
    }
  }
  return std::nullopt;
}

}  // namespace

qm::Result<fs::path> review_file_inside(const fs::path& file) {
  auto admitted = vault_roots_fence().admit(file, services::FenceAct::read);
  if (!admitted) return qm::fail(admitted.error().display());
  return *admitted;
}

std::string review_percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return base::lossy_utf8(out);
}

std::optional<std::string> image_data_url(const fs::path& base, std::string_view link) {
  // On this system a file URL keeps its path's leading "/" ("file:///home/a.png");
  // a Windows one ("file:///D:/a.png") loses it before the drive.
  if (link.starts_with("file://")) link.remove_prefix(7);
  std::string decoded = review_percent_decode(link);
  if (decoded.starts_with('/') && drive_path(std::string_view(decoded).substr(1))) decoded.erase(0, 1);
  const auto type = picture_type(decoded);
  if (!type) return std::nullopt;
  const fs::path file = absolute_link(decoded) ? fs::path(decoded) : base / decoded;
  auto inside = review_file_inside(file);
  if (!inside) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*inside, ec)) return std::nullopt;
  const auto size = fs::file_size(*inside, ec);
  if (ec || size > kReviewPictureLimit) return std::nullopt;
  auto bytes = platform::read_file(*inside);
  if (!bytes) return std::nullopt;
  return "data:" + std::string(*type) + ";base64," + base64_encode(*bytes);
}

fs::path review_draft_file(std::string_view path) {
  fs::path file{std::string(path)};
  if (file.empty() || file.is_absolute()) return file;
  return vault_root_dir() / file;
}

fs::path review_folder_of(std::string_view path) { return review_draft_file(path).parent_path(); }

std::string review_link(std::string_view current, std::string_view href) {
  const std::string decoded = review_percent_decode(href.substr(0, href.find('#')));
  if (absolute_link(decoded)) return decoded;
  const fs::path folder = review_folder_of(current);
  const fs::path beside = folder / decoded;
  std::error_code ec;
  if (fs::exists(beside, ec)) return beside.string();
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && beside.has_filename()) {
    const fs::path campaign = parent / "campaigns" / beside.filename();
    if (fs::exists(campaign, ec)) return campaign.string();
  }
  return beside.string();
}

qm::Result<ReviewPage> review_render(std::string_view path) {
  const fs::path file = review_draft_file(path);
  const std::string ext = file.extension().string();
  if (ext != ".md" && ext != ".html") return qm::fail(std::string(path) + " is not a Markdown file");
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return qm::fail(std::string(path) + " does not exist");
  // An agent names the draft: only one inside the vault is shown.
  auto inside = review_file_inside(file);
  if (!inside) return qm::fail(inside.error());
  const auto modified = platform::modified_time(*inside);
  if (!modified) return qm::fail(std::string(path) + " does not exist");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(modified->time_since_epoch()).count();
  // Only a regular file, opened without waiting: a pipe in the draft's
  // place would hold the read for ever.
  auto bytes = platform::read_regular_file(*inside, kReviewDraftLimit);
  if (!bytes) return qm::fail("cannot read " + std::string(path) + ": " + bytes.error().display());
  if (!base::is_valid_utf8(*bytes)) {
    return qm::fail("cannot read " + std::string(path) + ": stream did not contain valid UTF-8");
  }
  return ReviewPage{.kind = ext == ".md" ? "md" : "html",
                    .stamp = static_cast<std::int64_t>(ms < 0 ? 0 : ms),
                    .steer = true,
                    .text = std::move(*bytes)};
}

std::optional<std::string_view> media_type_for_link(std::string_view reference) {
  reference = reference.substr(0, reference.find_first_of("?#"));
  const auto sep = reference.find_last_of("/\\");
  if (sep != std::string_view::npos) reference.remove_prefix(sep + 1);
  const auto dot = reference.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string ext = lower_copy(reference.substr(dot + 1));
  if (ext == "mp4") return "video/mp4";
  if (ext == "m4v") return "video/x-m4v";
  if (ext == "mov") return "video/quicktime";
  if (ext == "m4a") return "audio/mp4";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "wav") return "audio/wav";
  if (ext == "aac") return "audio/aac";
  return std::nullopt;
}

bool is_relative_link(std::string_view reference) {
  if (reference.empty() || reference.starts_with("//") || reference.starts_with('#')) return false;
  if (!ascii_alpha(reference[0])) return true;
  for (std::size_t i = 1; i < reference.size(); ++i) {
    const char c = reference[i];
    if (c == ':') return false;
    if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.') return true;
  }
  return true;
}

std::vector<std::string> review_media_references(std::string_view text) {
  std::vector<Found> found;
  markdown_embeds(text, found);
  media_tags(text, found);
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
  std::vector<std::string> kept;
  for (auto& f : found) {
    if (!is_relative_link(f.reference) || !media_type_for_link(f.reference)) continue;
    if (std::find(kept.begin(), kept.end(), f.reference) != kept.end()) continue;
    kept.push_back(std::move(f.reference));
  }
  return kept;
}

std::vector<ReviewMediaItem> review_media_items(std::string_view path, std::string_view text) {
  const fs::path folder = review_folder_of(path);
  std::vector<ReviewMediaItem> items;
  for (const std::string& reference : review_media_references(text)) {
    const auto file = resolve_media(folder, reference);
    if (!file) continue;
    const std::string_view type = *media_type_for_link(reference);
    // Registered only when it lies inside the vault as well.
    auto token = register_review_media(*file, type);
    if (!token) continue;
    const bool audio = type.starts_with("audio/");
    items.push_back({.audio = audio,
                     .poster = audio ? std::nullopt : poster_for(folder, reference),
                     .src = reference,
                     .token = std::move(*token)});
  }
  return items;
}

}  // namespace qm::desktop
