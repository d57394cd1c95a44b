#include "core-lib/daemon/http/router.h"

#include <fmt/core.h>

#include <optional>

#include "base/text.h"

namespace qm::http {
namespace {

// The methods a path may take, in the order the Allow header lists them.
constexpr std::array<Method, 4> kMethods = {Method::get, Method::post, Method::put, Method::del};

int method_slot(Method m) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i] == m) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::string param_name;
  std::unique_ptr<Node> param;
  std::array<std::optional<Endpoint>, kMethods.size()> endpoints;

  bool has_endpoint() const {
    for (const auto& e : endpoints) {
      if (e) return true;
    }
    return false;
  }
};

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Result<void> Router::add(Method method, std::string_view pattern, Endpoint endpoint) {
  int slot = method_slot(method);
  if (slot < 0) return qm::fail(fmt::format("route {}: method {} cannot be registered", pattern, method_name(method)));
  // "/" alone is the root path: the one empty segment of its split.
  const bool root_path = pattern == "/";
  if (!root_path && (pattern.size() < 2 || pattern.front() != '/' || pattern.back() == '/')) {
    return qm::fail(fmt::format("route {}: a pattern starts with \"/\" and does not end with one", pattern));
  }
  Node* node = root_.get();
  for (std::string_view seg : split_path(pattern)) {
    if (root_path) {
      auto it = node->literals.find(seg);
      if (it == node->literals.end()) it = node->literals.emplace(std::string(seg), std::make_unique<Node>()).first;
      node = it->second.get();
      break;
    }
    if (seg.empty()) return qm::fail(fmt::format("route {}: empty segment", pattern));
    if (seg.front() == ':') {
      std::string_view name = seg.substr(1);
      if (name.empty()) return qm::fail(fmt::format("route {}: unnamed parameter", pattern));
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = std::string(name);
      } else if (node->param_name != name) {
        return qm::fail(fmt::format("route {}: parameter :{} conflicts with :{}", pattern, name, node->param_name));
      }
      node = node->param.get();
    } else {
      auto it = node->literals.find(seg);
      if (it == node->literals.end()) it = node->literals.emplace(std::string(seg), std::make_unique<Node>()).first;
      node = it->second.get();
    }
  }
  if (node->endpoints[slot]) {
    return qm::fail(fmt::format("route {}: {} registered twice", pattern, method_name(method)));
  }
  node->endpoints[slot] = std::move(endpoint);
  return {};
}

namespace {

using Params = std::map<std::string, std::string, std::less<>>;

template <class Node>
const Node* find_node(const Node* node, const std::vector<std::string_view>& segs, std::size_t i, Params& params) {
  if (i == segs.size()) return node->has_endpoint() ? node : nullptr;
  std::string_view seg = segs[i];
  if (auto it = node->literals.find(seg); it != node->literals.end()) {
    if (const Node* found = find_node(it->second.get(), segs, i + 1, params)) return found;
  }
  if (node->param && !seg.empty()) {
    if (const Node* found = find_node(node->param.get(), segs, i + 1, params)) {
      params.emplace(node->param_name, percent_decode(seg));
      return found;
    }
  }
  return nullptr;
}

}  // namespace

Match Router::match(Method method, std::string_view path) const {
  Match out;
  if (path.empty() || path.front() != '/') return out;
  Params params;
  const Node* node = find_node(root_.get(), split_path(path), 0, params);
  if (!node) return out;
  int slot = method_slot(method == Method::head ? Method::get : method);
  if (slot >= 0 && node->endpoints[slot]) {
    // Handlers take their parameters as text and echo them into replies:
    // bytes that are not UTF-8 never reach one.
    for (const auto& [name, value] : params) {
      if (!base::is_valid_utf8(value)) {
        out.kind = Match::Kind::bad_param;
        out.refusal = fmt::format("{}Invalid UTF-8 in `{}`", kPathParamRefused, name);
        return out;
      }
    }
    out.kind = Match::Kind::found;
    out.endpoint = &*node->endpoints[slot];
    out.params = std::move(params);
    return out;
  }
  out.kind = Match::Kind::wrong_method;
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (!node->endpoints[i]) continue;
    if (!out.allow.empty()) out.allow += ',';
    out.allow += method_name(kMethods[i]);
    if (kMethods[i] == Method::get) out.allow += ",HEAD";
  }
  return out;
}

}  // namespace qm::http
