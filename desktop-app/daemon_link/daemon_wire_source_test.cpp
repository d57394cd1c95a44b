// The desktop's bodies for the daemon, and the replies it reads, are the
// daemon's records: read from the sources at test time, no function that
// sends a route with a record sets one of that record's keys by hand, none
// that names a route with a reply record reads one of its keys by hand, and
// no body is posted outside the typed call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/testing/build_paths.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

fs::path source_root() { return fs::path(build_paths::source_root()); }

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each record's keys, from its declaration in core/models.
std::map<std::string, std::set<std::string>> record_keys(const fs::path& models) {
  std::map<std::string, std::set<std::string>> keys;
  const std::regex field(R"re(field\(&models::(\w+)::\w+,\s*"([^"]+)")re");
  for (const auto& entry : fs::directory_iterator(models)) {
    if (entry.path().extension() != ".h") continue;
    const std::string text = read_text(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) {
      keys[(*it)[1]].insert((*it)[2]);
    }
  }
  return keys;
}

struct WireRoute {
  std::string constant;  // kDreamerTrigger
  std::string path;      // /dreamer/trigger
  std::string record;    // DreamerTriggerBody; empty for a GET
  std::string reply;     // the reply's record; empty where the route declares none
};

std::string declared_reply(const std::string& name) {
  const std::string bare = name.starts_with("models::") ? name.substr(8) : name;
  return bare == "json::Value" ? std::string() : bare;
}

std::vector<WireRoute> wire_routes(const fs::path& models) {
  std::vector<WireRoute> routes;
  const std::string text = read_text(models / "daemon_routes.h");
  const std::regex post(R"re((?:Post|Put)Route<(\w+)(?:,\s*([\w:]+))?>\s+(\w+)\{"([^"]+)"(?:,\s*\w+)?\})re");
  for (std::sregex_iterator it(text.begin(), text.end(), post), end; it != end; ++it) {
    routes.push_back({(*it)[3], (*it)[4], (*it)[1], declared_reply((*it)[2])});
  }
  const std::regex get(R"re(GetRoute<([\w:]*)>\s+(\w+)\{"([^"]+)"(?:,\s*\w+)?\})re");
  for (std::sregex_iterator it(text.begin(), text.end(), get), end; it != end; ++it) {
    routes.push_back({(*it)[2], (*it)[3], "", declared_reply((*it)[1])});
  }
  return routes;
}

// The text of each top-level body (a function, or a table), from the line
// that opens it to the brace that closes it.
std::vector<std::string> function_texts(const std::string& text) {
  std::vector<std::string> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      if (depth++ == 0) start = text.rfind('\n', i) == std::string::npos ? 0 : text.rfind('\n', i);
    } else if (text[i] == '}' && depth > 0) {
      if (--depth == 0) out.push_back(text.substr(start, i - start + 1));
    }
  }
  return out;
}

// The sends that write a body from a json::Value (the typed call writes a
// record instead).
const std::regex& raw_post() {
  static const std::regex r(
      R"(\b(daemon_post_record_text|daemon_post_record_reply)\s*\(|HttpRequest::json\([^;]*daemon_url\()");
  return r;
}

struct Finding {
  std::string file;
  std::string what;
};

// The findings of one desktop source: a hand-set key of the record a
// function sends, a hand-read key of the record it is answered with, and raw
// sends.
std::vector<Finding> findings_of(const std::string& name, const std::string& text,
                                 const std::map<std::string, std::set<std::string>>& keys,
                                 const std::vector<WireRoute>& routes) {
  std::vector<Finding> out;
  const std::regex hand_set(R"re((\w+)\s*\[\s*"([^"]+)"\s*\]\s*=[^=])re");
  // A key looked up in a parsed reply: find/get/at/contains("k"), or ["k"]
  // that is not assigned to.
  const std::regex hand_read(R"re(\b(?:find|get|at|contains)\s*\(\s*"([^"]+)"\s*\)|\[\s*"([^"]+)"\s*\](?!\s*=[^=]))re");
  // Namespaces open braces too; a function is looked at from its body, so
  // strip the namespace lines' braces before splitting.
  const std::string flat = std::regex_replace(text, std::regex(R"(namespace[ \w:]*\{)"), "");
  for (const std::string& function : function_texts(flat)) {
    for (const WireRoute& route : routes) {
      const bool sends = function.find(route.constant) != std::string::npos ||
                         function.find("\"" + route.path + "\"") != std::string::npos;
      if (!sends) continue;
      if (auto found = keys.find(route.record); found != keys.end()) {
        for (std::sregex_iterator it(function.begin(), function.end(), hand_set), end; it != end; ++it) {
          if (found->second.contains((*it)[2])) {
            out.push_back(
                {name, "hand-set key \"" + std::string((*it)[2]) + "\" of " + route.record + " beside " + route.path});
          }
        }
      }
      if (auto found = keys.find(route.reply); found != keys.end()) {
        for (std::sregex_iterator it(function.begin(), function.end(), hand_read), end; it != end; ++it) {
          const std::string key = (*it)[1].matched ? (*it)[1] : (*it)[2];
          if (found->second.contains(key)) {
            out.push_back({name, "hand-read key \"" + key + "\" of " + route.reply + " beside " + route.path});
          }
        }
      }
    }
  }
  if (std::regex_search(text, raw_post())) {
    out.push_back({name, "a body posted outside the typed call"});
  }
  return out;
}

std::vector<Finding> desktop_findings(const fs::path& desktop, const fs::path& models) {
  const auto keys = record_keys(models);
  const auto routes = wire_routes(models);
  std::vector<Finding> out;
  for (const auto& entry : fs::recursive_directory_iterator(desktop)) {
    const fs::path& file = entry.path();
    const std::string ext = file.extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string name = fs::relative(file, desktop).generic_string();
    if (name.ends_with("_test.cpp") || name.starts_with("daemon_link/daemon_calls.") || name.starts_with("testing/")) {
      continue;
    }
    for (Finding& f : findings_of(name, read_text(file), keys, routes)) out.push_back(std::move(f));
  }
  return out;
}

// Every path of the table, whatever its kind of row.
std::vector<std::string> table_paths(const fs::path& models) {
  std::vector<std::string> paths;
  const std::string text = read_text(models / "daemon_routes.h");
  const std::regex row(R"re(\b(?:Post|Put|Get|Bytes|Stream)Route(?:<[^>]*>)?\s+k\w+\{"([^"]+)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) paths.push_back((*it)[1]);
  return paths;
}

// The string literals of a source that name a daemon path of the table
// (the path itself, with a query, or the fixed part before a ":name"),
// comments left out.
std::vector<std::string> path_literals(const std::string& text, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  const std::string code = std::regex_replace(text, std::regex(R"((^|\s)//[^\n]*)"), "$1");
  const std::regex literal(R"re("(/[a-z][^"\s]*)")re");
  for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) {
    const std::string whole = (*it)[1];
    const std::string bare = whole.substr(0, whole.find_first_of("?{"));
    for (const std::string& path : paths) {
      const std::size_t part = path.find("/:");
      const bool named = bare == path || (part != std::string::npos && bare == path.substr(0, part + 1));
      if (named) {
        out.push_back(whole);
        break;
      }
    }
  }
  return out;
}

TEST(DaemonWireSource, NoDaemonPathIsWrittenOutsideTheTable) {
  const auto paths = table_paths(source_root() / "core/models");
  ASSERT_GT(paths.size(), 80u);
  EXPECT_EQ(path_literals(R"(get("/areas?set=x"); f("/listen/{}/{}"); // "/progress" x)", paths),
            (std::vector<std::string>{"/areas?set=x", "/listen/{}/{}"}));
  for (const auto& entry : fs::recursive_directory_iterator(source_root() / "desktop-app")) {
    const fs::path& file = entry.path();
    const std::string name = fs::relative(file, source_root() / "desktop-app").generic_string();
    if ((file.extension() != ".cpp" && file.extension() != ".h") || name.ends_with("_test.cpp") ||
        name.starts_with("testing/")) {
      continue;
    }
    for (const std::string& found : path_literals(read_text(file), paths))
      ADD_FAILURE() << name << ": \"" << found << "\"";
  }
}

TEST(DaemonWireSource, BodiesAreTheDaemonsRecords) {
  const auto models = source_root() / "core/models";
  ASSERT_FALSE(wire_routes(models).empty());
  ASSERT_TRUE(record_keys(models).contains("DreamerTriggerBody"));
  for (const Finding& f : desktop_findings(source_root() / "desktop-app", models))
    ADD_FAILURE() << f.file << ": " << f.what;
}

TEST(DaemonWireSource, APlantedHandSetKeyIsFound) {
  const auto models = source_root() / "core/models";
  const auto keys = record_keys(models);
  const auto routes = wire_routes(models);
  const std::string original = read_text(source_root() / "desktop-app/money/money_round.cpp");
  ASSERT_NE(original.find("models::routes::kDreamerTrigger"), std::string::npos);
  EXPECT_TRUE(findings_of("money/money_round.cpp", original, keys, routes).empty());

  // A temp copy whose trigger body is made by hand again.
  const fs::path dir = fs::temp_directory_path() / ("wire-plant-" + std::to_string(::getpid()));
  fs::create_directories(dir / "money");
  std::string planted = original;
  const std::string anchor = "  auto started =";
  const auto at = planted.find(anchor);
  ASSERT_NE(at, std::string::npos);
  planted.insert(at, "  json::Value body = json::Value::object();\n  body[\"cadence\"] = json::Value(\"money\");\n");
  { std::ofstream(dir / "money/money_round.cpp", std::ios::binary) << planted; }
  auto found = desktop_findings(dir, models);
  fs::remove_all(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].what, "hand-set key \"cadence\" of DreamerTriggerBody beside /dreamer/trigger");

  // A key of a declared reply read by hand is found.
  std::vector<WireRoute> with_reply = routes;
  with_reply.push_back({"kShapeView", "/shape", "", "ShapeBody"});
  const std::string reader =
      "CommandResult f() {\n  auto r = get_from_daemon(models::routes::kShapeView.path);\n"
      "  const json::Value* id = r->find(\"id\");\n  out[\"id\"] = 1;\n}\n";
  auto read = findings_of("x.cpp", reader, keys, with_reply);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].what, "hand-read key \"id\" of ShapeBody beside /shape");
  EXPECT_TRUE(
      findings_of("x.cpp",
                  "CommandResult f() {\n  auto r = daemon_get(models::routes::kShapeView);\n  return r->id;\n}\n", keys,
                  with_reply)
          .empty());

  // A send of its own is found as well.
  EXPECT_EQ(findings_of("x.cpp", "void f() { daemon_post_record_text(p, \"/x\", body, l); }", keys, routes).size(), 1u);
  EXPECT_EQ(
      findings_of("x.cpp", "auto r = base::HttpRequest::json(\"POST\", daemon_url(port, \"/x\"), t);", keys, routes)
          .size(),
      1u);
}

}  // namespace
}  // namespace qm::desktop
