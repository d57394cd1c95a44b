// Reading a request's JSON body into its record, and a query string into its
// query record, with the refusals every route shares. A refusal is a Reply
// ready to send (plain text); the handler does not run on.
//
//   Reply handle_import(Request& request) {
//     auto body = read_json_body<ImportFileBody>(request);
//     if (!body) return std::move(body.error());
//     ...
//   }
//
// Refusals, in the order they are checked:
//   415 "Expected request with `Content-Type: application/json`"
//   413 "Failed to buffer the request body: length limit exceeded" (400 with
//       the cause for any other broken body)
//   400 "Failed to parse the request body as JSON: <detail>" (not JSON, cut
//       short, trailing characters, nested deeper than 127)
//   422 "Failed to deserialize the JSON body into the target type: <detail>"
// The detail is "<path>: <reason> at line L column C", the path left out for
// a failure at the top of the body.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/path_source.h"
#include "core-lib/daemon/http/http_types.h"

namespace qm::http {

inline constexpr std::string_view kExpectedJsonContentType = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBufferBodyFailed = "Failed to buffer the request body: ";
inline constexpr std::string_view kLengthLimitExceeded = "length limit exceeded";
inline constexpr std::string_view kJsonSyntaxRefused = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kJsonShapeRefused = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kQueryRefused = "Failed to deserialize query string: ";

// Whether a content type names JSON: application/json, or an application
// type whose subtype ends in "+json" (parameters after ";" ignored).
bool is_json_content_type(std::string_view value);

// The body as text: from memory, or read back from its temporary file.
// A refusal when the body could not be read whole.
std::expected<std::string, Reply> body_text(const Request& request);

// The checks before parsing: content type, then a whole body.
std::optional<Reply> json_body_refusal(const Request& request);

template <class T>
std::expected<T, Reply> read_json_body(const Request& request) {
  if (auto refused = json_body_refusal(request)) return std::unexpected(std::move(*refused));
  auto text = body_text(request);
  if (!text) return std::unexpected(std::move(text.error()));
  auto record = codec::read_from_text_with_path<T>(*text);
  if (record) return std::move(*record);
  if (record.error().kind == codec::TextFailure::Kind::syntax) {
    return std::unexpected(Reply::text(std::string(kJsonSyntaxRefused) + record.error().text, 400));
  }
  return std::unexpected(Reply::text(std::string(kJsonShapeRefused) + record.error().text, 422));
}

// For the routes whose body may be left out: none when the body would be
// refused for any reason, the record when it reads cleanly.
template <class T>
std::optional<T> read_optional_json_body(const Request& request) {
  auto record = read_json_body<T>(request);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Reads the query record T from the request's query string (see the codec's
// query source for how its texts become values).
template <class T>
std::expected<T, Reply> read_query(const Request& request) {
  auto record = codec::read_from_query<T>(request.query);
  if (record) return std::move(*record);
  return std::unexpected(Reply::text(std::string(kQueryRefused) + record.error().display(), 400));
}

}  // namespace qm::http
