#include "core-lib/daemon/http/body_reader.h"

#include <fstream>
#include <iterator>

namespace qm::http {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  std::string mime = lower(trim(value.substr(0, value.find(';'))));
  if (mime == "application/json") return true;
  return mime.starts_with("application/") && mime.ends_with("+json");
}

std::optional<Reply> json_body_refusal(const Request& request) {
  auto type = request.header("content-type");
  if (!type || !is_json_content_type(*type)) {
    return Reply::text(std::string(kExpectedJsonContentType), 415);
  }
  if (request.body_failure) {
    return Reply::text(std::string(kBufferBodyFailed) + *request.body_failure, request.body_over_limit ? 413 : 400);
  }
  return std::nullopt;
}

std::expected<std::string, Reply> body_text(const Request& request) {
  if (!request.body_file) return request.body;
  std::ifstream in(request.body_file->path(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    return std::unexpected(Reply::text("Failed to buffer the request body: the body could not be read back", 400));
  }
  return text;
}

}  // namespace qm::http
