#include "desktop-app/setup/demo_sets.h"

#include "core-lib/codec/json_reader.h"
#include "core-lib/utils/http_client.h"
#include "desktop-app/daemon_link/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// Setting up the made-up month copies a whole vault: longer than a plain
// POST may take.
constexpr std::chrono::seconds kProvisionLimit{300};

std::string reason_of(const json::Value& reply) {
  const json::Value* why = reply.is_object() ? reply.find("why") : nullptr;
  return why != nullptr && why->is_string() ? std::string(why->as_string().view()) : "the daemon did not say why";
}

}  // namespace

qm::Result<json::Value> demo_offer(std::string_view placement) {
  json::Value offer = json::Value::object();
  offer["accept"] = "Show me";
  offer["decline"] = "No thanks";
  if (placement == "first_run") {
    offer["question"] =
        "No business set up yet? I can put a made-up company's months in here \u2014 invented books, their own set, "
        "nothing of yours touched.";
    offer["reassurance"] = json::Value();
    offer["prominent"] = false;
    offer["declinable"] = true;
  } else if (placement == "empty_books") {
    offer["question"] =
        "No business set up yet, or just want to see how it goes? I can put a made-up company's months in here.";
    offer["reassurance"] = "They arrive as their own set of books, invented. Nothing of yours is touched.";
    offer["prominent"] = true;
    offer["declinable"] = false;
  } else {
    return qm::fail("unknown placement " + std::string(placement));
  }
  return offer;
}

std::string demo_failure(std::string_view why) {
  return "Couldn't set the demo up: " + std::string(why) + " Your own books are unaffected.";
}

qm::Result<json::Value> provision_demo() {
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(demo_failure("the daemon is not running yet."));
  utils::HttpRequest request = utils::HttpRequest::json("POST", daemon_url(*port, "/demo/provision"), R"({"photos":false})");
  utils::HttpClient client({.connect_timeout = std::chrono::seconds(10), .timeout = kProvisionLimit});
  auto sent = client.send(request);
  if (!sent) return qm::fail(demo_failure(sent.error().display() + "."));
  auto bad = sent->error_for_status();
  auto text = sent->text();
  if (!text) return qm::fail(demo_failure(text.error().display() + "."));
  auto reply = json::parse(*text);
  // A refusal says why in its body ({"ok": false, "why": ...}); an error
  // status without one is the transport's failure.
  if (!bad && (!reply || !reply->is_object() || reply->find("why") == nullptr)) {
    return qm::fail(demo_failure(bad.error().display() + "."));
  }
  if (!reply) return qm::fail(demo_failure("unreadable reply: " + reply.error().display() + "."));
  const json::Value* ok = reply->is_object() ? reply->find("ok") : nullptr;
  if (ok == nullptr || !ok->is_bool() || !ok->as_bool()) return qm::fail(demo_failure(reason_of(*reply) + "."));
  const json::Value* vault = reply->find("vault");
  const std::string folder = vault != nullptr && vault->is_string() ? std::string(vault->as_string().view()) : "";
  if (auto opened = open_vault_window(folder); !opened) return qm::fail(demo_failure(opened.error().display() + "."));
  append_app_log("demo", "opened the made-up month in its own window");
  return std::move(*reply);
}

bool demo_household_if_present(const fs::path& vault) {
  std::error_code ec;
  return fs::exists(vault / ".pennyrook" / "demo-household", ec);
}

}  // namespace qm::desktop
