#include "desktop-app/account/keyring.h"
#include "platform/error.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace qm::desktop {

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// Cancels the call it guards once the time limit passes.
class CallTimer {
 public:
  CallTimer() : cancellable_(g_cancellable_new()), thread_([this] { watch(); }) {}
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;
  ~CallTimer() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() { return cancellable_; }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, kKeyringTimeLimit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
  }
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

std::string error_text(GError* error, std::string_view what) {
  std::string text =
      std::string(what) + ": " + (error != nullptr && error->message != nullptr ? error->message : "failed");
  if (error != nullptr) g_error_free(error);
  return text;
}

std::string no_bus_text() { return "no session bus, so there is no keyring to ask"; }

}  // namespace

bool keyring_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  // The bus of a systemd user session, found without an address.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return false;
  std::error_code ec;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

qm::Result<std::optional<std::string>> keyring_lookup(std::string_view service, std::string_view account) {
  if (!keyring_reachable()) return qm::fail(no_bus_text());
  const std::string s(service), a(account);
  CallTimer timer;
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), timer.cancellable(), &error, "service", s.c_str(), "account",
                                              a.c_str(), nullptr);
  if (error != nullptr) return qm::fail(error_text(error, "the keyring could not be read"));
  if (secret == nullptr) return std::optional<std::string>();
  std::string out(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(out));
}

qm::Result<void> keyring_clear(std::string_view service, std::string_view account) {
  if (!keyring_reachable()) return qm::fail(no_bus_text());
  const std::string s(service), a(account);
  CallTimer timer;
  GError* error = nullptr;
  secret_password_clear_sync(schema(), timer.cancellable(), &error, "service", s.c_str(), "account", a.c_str(),
                             nullptr);
  if (error != nullptr) return qm::fail(error_text(error, "the keyring could not remove the secret"));
  return {};
}

qm::Result<void> keyring_store(std::string_view service, std::string_view account, std::string_view user,
                               std::string_view label, std::string_view secret) {
  // One item per (service, account), whoever signed in before.
  if (auto cleared = keyring_clear(service, account); !cleared) return cleared;
  const std::string s(service), a(account), u(user), l(label), v(secret);
  CallTimer timer;
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), v.c_str(), timer.cancellable(), &error,
                                 "service", s.c_str(), "account", a.c_str(), "user", u.c_str(), nullptr);
  if (error != nullptr || !stored) return qm::fail(error_text(error, "the keyring could not keep the secret"));
  return {};
}

}  // namespace qm::desktop
