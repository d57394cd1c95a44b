// The full-text table of a full rebuild, made on a thread and a database
// connection of its own while the rebuild's connection makes the item
// indexes: the two are the rebuild's largest pieces of work, and one
// connection can only do one after the other.
//
// The rows are read on the rebuild's connection (those the refill would
// insert, in its order), inserted into a full-text table in memory by the
// helper thread, and its stored tables copied into the index once both are
// done. The same rows inserted in the same order make the same stored
// tables, so the index holds what a refill in place would have made. A build
// that would need more memory than its budget, or that fails, is given up
// and the table is refilled in place instead.
//
//   FullTextApart apart(db);            // before the rebuild's transaction
//   ... begin, fill registry_items ...
//   apart.start();                       // registry_items holds its final rows
//   ... CREATE INDEX ...
//   apart.finish();                      // registry_fts is made
//   ... commit ...
//   apart.release();                     // once the transaction is over
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

class FullTextApart {
 public:
  // The most memory the rows read and the table in memory may each take.
  static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;

  explicit FullTextApart(Connection& db, std::size_t budget = kDefaultBudget);
  // Gives up a build still under way, then release().
  ~FullTextApart();
  FullTextApart(const FullTextApart&) = delete;
  FullTextApart& operator=(const FullTextApart&) = delete;

  // Reads the full-text rows from registry_items on the caller's connection,
  // inside its transaction, handing them to the helper thread as they come.
  // A failure to read them is the caller's failure.
  Result<void> start();
  // Waits for the helper and makes registry_fts (which must not exist) on
  // the caller's connection: from the table built apart, or refilled in
  // place when there is none.
  Result<void> finish();
  // Whether finish() copied the table built apart.
  bool built_apart() const { return copied_; }
  // Lets go of the table in memory. The connection holds it until its
  // transaction is over, so this comes after the commit or the rollback.
  void release();

 private:
  // Rows as read, a few MiB at a time, handed to the helper in turn.
  struct Chunk {
    std::string bytes;
    struct Value {
      std::size_t at;
      std::size_t size;
      bool null;
    };
    std::vector<Value> values;  // four per row
  };

  void build();
  // Stops the build apart for good, dropping the rows not inserted yet.
  void give_up(std::string why);

  Connection& db_;
  const std::size_t budget_;
  const std::string uri_;
  std::optional<Connection> apart_;  // the helper's connection, open until the copy
  bool attached_ = false;
  bool copied_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Chunk>> waiting_;
  bool all_read_ = false;
  bool given_up_ = false;
  std::string why_;  // why it was given up, for the log
  std::jthread helper_;
};

}  // namespace qm::index
