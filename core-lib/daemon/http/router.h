// The router of the local HTTP API: path patterns made of literal segments and
// parameters (":id" captures one whole, non-empty segment), each with one
// endpoint per method. A literal segment wins over a parameter at the same
// place; no pattern ends in "/", so "/status/" is another path than "/status".
// "/" alone names the root path. HEAD is answered by a path's GET endpoint; a path asked with a method it
// does not take gets 405 with the methods it does take. A parameter reaches its
// handler as text: one whose percent-decoded bytes are not UTF-8 refuses the
// request (400) before any handler runs.
//
//   Router r;
//   r.add(Method::get, "/listen/pending", {pending});
//   r.add(Method::get, "/listen/:id", {status});   // "/listen/abc": params["id"] == "abc"
//   Match m = r.match(Method::get, "/listen/pending");
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/daemon/http/http_types.h"
#include "platform/error.h"

namespace qm::http {

// Bodies up to this size are accepted by every route that reads one; routes
// may set another limit. Larger bodies are kept in a temporary file.
inline constexpr std::uint64_t kDefaultBodyLimit = 2'097'152;

using Handler = std::function<Reply(Request&)>;

// What an endpoint does with a request body. A body sent to an endpoint that
// reads none is dropped unread and never refused.
enum class BodyUse {
  none,
  json,           // the content type must be JSON (else 415), the body is read
  optional_json,  // read when it can be; the handler copes with none
  raw,            // read as it comes, any content type
};

struct Endpoint {
  Handler handler;
  BodyUse body = BodyUse::none;
  std::uint64_t body_limit = kDefaultBodyLimit;
  // The handler blocks (files, child programs, the index): it runs on the
  // blocking pool, never on the threads that serve connections.
  bool blocking = false;
  // Checked once the headers are read, before any of the body is: a request
  // it refuses gets 403, its body is never read, and the connection closes.
  std::function<bool(const Request&)> admit = nullptr;
  // The same check with a refusal of its own: the reply it gives, if any,
  // answers the request in the handler's place, as a refusal of `admit` does.
  std::function<std::optional<Reply>(const Request&)> refuse_before_body = nullptr;
};

// The start of the refusal of a path whose parameter is not text; the
// parameter's name follows ("Invalid URL: Invalid UTF-8 in `slug`").
inline constexpr std::string_view kPathParamRefused = "Invalid URL: ";

struct Match {
  enum class Kind { found, not_found, wrong_method, bad_param } kind = Kind::not_found;
  const Endpoint* endpoint = nullptr;
  std::map<std::string, std::string, std::less<>> params;
  std::string allow;    // for wrong_method: "GET,HEAD,POST"
  std::string refusal;  // for bad_param: the 400 reply's text
};

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Fails when the pattern is malformed or the method is already registered
  // on this path (a programming error: the caller must not serve).
  Result<void> add(Method method, std::string_view pattern, Endpoint endpoint);
  Match match(Method method, std::string_view path) const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
};

// "%41" -> "A"; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace qm::http
