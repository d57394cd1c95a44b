// hosted_data: the stand-ins of two hosted data services on a loopback port.
//
//   hosted_data company <port file> <script.json> <request log>
//   hosted_data dataset <port file> <root folder> <request log>
//
// `company` is the company register: GET /v1/sources, GET
// /v1/companies/<market>/<id>, GET /v1/companies?domain=<domain>, POST
// /v1/search and POST /v1/changes, each with the bearer token of a data
// session. The script names the tokens it accepts ("tokens"; any other is
// answered 401), tokens it refuses with a message ("forbidden": 403), the
// person's firms ("workspaces": with more than one, X-Workspace-Id must name
// one, else 409 workspace_ambiguous), the markets it covers ("markets": any
// other is 404 market_not_covered), its rows ("companies"), the change feed
// ("changes": entries with a number "seq"; a cursor is "c<seq>"), the
// answer of /v1/sources ("sources") and replies served first, one per
// request, whatever was asked ("queue": {"status", "body" text or JSON}).
//
// `dataset` is the public file host of the demo dataset: GET /raw/<path>
// serves <root>/<path>, but a media file (.png, .jpg, .m4a) only as a Git
// LFS pointer text, as the real raw host does; GET /media/<path> serves the
// file itself. A missing file is 404; a path with a ".." segment is 400.
//
// Each request is written as one JSON line into the log (method, path,
// authorization, workspace, body). It binds 127.0.0.1 on a free port, writes
// the port into the port file, and ends on SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "codec/json_reader.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "stand-ins/vudu/http_wire.h"
#include "stand-ins/vudu/request_loop.h"

namespace {

using qm::json::Value;
namespace fs = std::filesystem;

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

Answer json_answer(int status, const Value& v) { return {status, qm::json::to_text(v)}; }

Answer error_answer(int status, std::string_view code, std::string_view message, Value extra = Value::object()) {
  Value error = std::move(extra);
  error["code"] = code;
  error["message"] = message;
  Value o = Value::object();
  o["error"] = std::move(error);
  return json_answer(status, o);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string text_of(const Value& o, std::string_view key) {
  const Value* v = o.find(key);
  return v && v->is_string() ? v->as_string().str() : std::string();
}

// ---- the company register ----

class Register {
 public:
  explicit Register(Value script) : script_(std::move(script)) {}

  Answer answer(const qm::vudu::Request& head, const std::string& body) {
    if (Value* queue = script_.find("queue"); queue && queue->is_array() && queue_next_ < queue->as_array().size()) {
      const Value& next = queue->as_array()[queue_next_++];
      const Value* b = next.find("body");
      const int status = next.find("status") ? static_cast<int>(next.find("status")->as_u64()) : 200;
      if (!b) return {status, ""};
      if (b->is_string()) return {status, b->as_string().str(), "text/plain"};
      return json_answer(status, *b);
    }
    const std::string auth(head.header("authorization").value_or(""));
    const std::string token = auth.starts_with("Bearer ") ? auth.substr(7) : std::string();
    if (const Value* forbidden = script_.find("forbidden"); forbidden && forbidden->find(token))
      return error_answer(403, "forbidden", forbidden->find(token)->as_string());
    if (!listed(script_.find("tokens"), token)) return error_answer(401, "unauthorized", "the token is not valid");
    if (auto refused = check_workspace(head)) return *refused;

    const std::string target = head.target;
    if (head.method == "GET" && target == "/v1/sources")
      return json_answer(200, script_.find("sources") ? *script_.find("sources") : Value::array());
    if (head.method == "GET" && target.starts_with("/v1/companies?domain="))
      return by_domain(percent_decode(target.substr(21)));
    if (head.method == "GET" && target.starts_with("/v1/companies/")) return by_register_id(target.substr(14));
    Value request = qm::json::parse(body).value_or(Value::object());
    if (head.method == "POST" && target == "/v1/search") return search(request);
    if (head.method == "POST" && target == "/v1/changes") return changes(request);
    return error_answer(404, "no_route", "no such route");
  }

 private:
  static bool listed(const Value* list, std::string_view text) {
    if (!list || !list->is_array()) return false;
    return std::any_of(list->as_array().begin(), list->as_array().end(),
                       [&](const Value& v) { return v.is_string() && v.as_string() == text; });
  }

  // The script's list under `key`; an empty one when it has none.
  const qm::json::Array& list(std::string_view key) const {
    static const qm::json::Array none;
    const Value* v = script_.find(key);
    return v && v->is_array() ? v->as_array() : none;
  }

  std::optional<Answer> check_workspace(const qm::vudu::Request& head) const {
    const Value* firms = script_.find("workspaces");
    if (!firms || !firms->is_array() || firms->as_array().size() < 2) return std::nullopt;
    const std::string asked(head.header("x-workspace-id").value_or(""));
    for (const Value& firm : firms->as_array()) {
      if (text_of(firm, "workspace_id") == asked) return std::nullopt;
    }
    Value extra = Value::object();
    extra["workspaces"] = *firms;
    return error_answer(409, "workspace_ambiguous", "several firms", std::move(extra));
  }

  static std::string market_of(const Value& row) {
    const std::string country = text_of(row, "country");
    if (!country.empty()) return lower(country);
    const std::string id = text_of(row, "id");
    return lower(id.substr(0, id.find(':')));
  }

  Answer by_domain(const std::string& domain) const {
    qm::json::Array found;
    for (const Value& row : list("companies")) {
      if (text_of(row, "domain") == domain) found.push_back(row);
    }
    if (found.empty()) return error_answer(404, "not_found", "no company has this domain");
    Value o = Value::object();
    o["results"] = Value(std::move(found));
    return json_answer(200, o);
  }

  Answer by_register_id(std::string_view rest) const {
    const std::size_t slash = rest.find('/');
    const std::string market = percent_decode(rest.substr(0, slash));
    const std::string id = slash == std::string_view::npos ? std::string() : percent_decode(rest.substr(slash + 1));
    if (!listed(script_.find("markets"), market))
      return error_answer(404, "market_not_covered", "no register for " + market + " yet");
    for (const Value& row : list("companies")) {
      if (lower(text_of(row, "id")) == market + ":" + lower(id)) return json_answer(200, row);
    }
    return error_answer(404, "not_found", "no such company");
  }

  Answer search(const Value& request) const {
    std::vector<Value> hits;
    const Value* markets = request.find("markets");
    for (const Value& row : list("companies")) {
      if (markets && !listed(markets, market_of(row))) continue;
      auto wanted = [&](std::string_view key, std::string_view row_key, bool prefix) {
        const std::string asked = text_of(request, key);
        if (asked.empty()) return true;
        const std::string have = text_of(row, row_key);
        return prefix ? have.starts_with(asked) : have == asked;
      };
      const std::string name = lower(text_of(request, "name"));
      if (!name.empty() && lower(text_of(row, "name")).find(name) == std::string::npos) continue;
      if (!wanted("industry_prefix", "industry_code", true) || !wanted("employees_band", "employees_band", false) ||
          !wanted("revenue_band", "revenue_band", false) || !wanted("status", "status", false))
        continue;
      hits.push_back(row);
    }
    const std::size_t limit = request.find("limit") ? request.find("limit")->as_u64() : 25;
    const std::string cursor = text_of(request, "cursor");
    const std::size_t from = cursor.empty() ? 0 : std::stoul(cursor);
    qm::json::Array page;
    for (std::size_t i = from; i < hits.size() && i < from + limit; ++i) page.push_back(hits[i]);
    Value o = Value::object();
    o["results"] = Value(std::move(page));
    o["total"] = hits.size();
    o["total_exact"] = script_.find("total_exact") ? *script_.find("total_exact") : Value(true);
    if (from + limit < hits.size()) o["next_cursor"] = std::to_string(from + limit);
    return json_answer(200, o);
  }

  Answer changes(const Value& request) const {
    const std::string since = text_of(request, "since");
    const std::uint64_t after = since.size() > 1 ? std::stoull(since.substr(1)) : 0;
    qm::json::Array out;
    std::uint64_t last = after;
    for (const Value& change : list("changes")) {
      const std::uint64_t seq = change.find("seq") ? change.find("seq")->as_u64() : 0;
      if (seq <= after || !listed(request.find("ids"), text_of(change, "id"))) continue;
      out.push_back(change);
      last = std::max(last, seq);
    }
    Value o = Value::object();
    o["changes"] = Value(std::move(out));
    o["next_cursor"] = "c" + std::to_string(last);
    return json_answer(200, o);
  }

  Value script_;
  std::size_t queue_next_ = 0;
};

// ---- the dataset's file host ----

constexpr std::string_view kLfsPointer =
    "version https://git-lfs.github.com/spec/v1\noid "
    "sha256:0000000000000000000000000000000000000000000000000000000000000000\nsize 1\n";

bool is_media(std::string_view path) {
  const std::string l = lower(std::string(path));
  return l.ends_with(".png") || l.ends_with(".jpg") || l.ends_with(".m4a");
}

Answer serve_file(const fs::path& root, const std::string& target) {
  const bool raw = target.starts_with("/raw/");
  const bool media = target.starts_with("/media/");
  if (!raw && !media) return {404, "", "text/plain"};
  const std::string path = percent_decode(target.substr(raw ? 5 : 7));
  for (std::string_view seg : {"../", "/.."}) {
    if (path.find(seg) != std::string::npos || path == "..") return {400, "", "text/plain"};
  }
  const fs::path file = root / path;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {404, "Not Found", "text/plain"};
  if (raw && is_media(path)) return {200, std::string(kLfsPointer), "text/plain"};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return {200, content.str(), "application/octet-stream"};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm;
  if (argc < 5) {
    std::fprintf(stderr, "usage: hosted_data company|dataset <port file> <script or root> <request log>\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::optional<Register> company;
  if (mode == "company") {
    std::ifstream in(argv[3]);
    std::ostringstream text;
    text << in.rdbuf();
    auto script = json::parse(text.str());
    if (!script) {
      std::fprintf(stderr, "hosted_data: the script is not JSON: %s\n", script.error().display().c_str());
      return 2;
    }
    company.emplace(std::move(*script));
  } else if (mode != "dataset") {
    std::fprintf(stderr, "hosted_data: unknown service %s\n", argv[1]);
    return 2;
  }
  return standins::serve_requests(
      "hosted_data", argv[2], 64,
      [&](vudu::Connection& connection, const vudu::Request& head, const std::string& text) {
        json::Value line = json::Value::object();
        line["method"] = head.method;
        line["path"] = head.target;
        line["authorization"] = std::string(head.header("authorization").value_or(""));
        line["workspace"] = std::string(head.header("x-workspace-id").value_or(""));
        line["body"] = text;
        std::ofstream(argv[4], std::ios::app) << json::to_text(line) << "\n";
        const Answer a = company ? company->answer(head, text) : serve_file(argv[3], head.target);
        connection.respond(a.status, a.content_type, a.body);
      });
}
