// One read-modify-write of the configuration at a time, in every process of
// this user: the change is made to the record the file holds now (read past
// the cache) and saved while this caller holds the settings folder's lock, so
// two writers (the hourly import stamping a source, the person switching one
// off, the tool server, a migration recording its ledger entry) never
// overwrite each other's change.
//
//   auto saved = config::update_config([&](models::AppConfig& c) { c.breadcrumb_sources.push_back(s); });
//
// Rules: blocking (file reads and writes, and waiting for another process's
// turn); the change runs under the lock, so it must not call back into the
// configuration service. A change that returns false saves nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "core/models/config_record.h"
#include "platform/error.h"
#include "platform/folder_lock.h"

namespace qm::config {

// The saved record, or the load or save failure.
Result<models::AppConfig> update_config(const std::function<bool(models::AppConfig&)>& change);

// The settings folder's turn that update_config holds, for a writer that
// loads and saves config.json by a path of its own (the tool server): taken
// before its load and held until its save is done. The threads of this
// process take turns on a mutex, every process of this user on the folder's
// lock. A thread that already holds a turn gets a free nested one (a second
// lock of the folder by the same thread would wait on itself).
class SettingsTurn {
 public:
  static Result<SettingsTurn> take(const std::filesystem::path& folder);
  SettingsTurn(SettingsTurn&& other) noexcept;
  SettingsTurn& operator=(SettingsTurn&&) = delete;
  SettingsTurn(const SettingsTurn&) = delete;
  ~SettingsTurn();

 private:
  SettingsTurn(std::optional<platform::FolderLock> folder, std::unique_lock<std::mutex> threads);
  // Released in reverse order: the folder's lock before the mutex.
  std::unique_lock<std::mutex> threads_;
  std::optional<platform::FolderLock> folder_;
  bool counted_;
};

}  // namespace qm::config
