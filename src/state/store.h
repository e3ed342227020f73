#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "model/local.h"

struct sqlite3;

namespace fq::state {

/// The message of the store's not-found error; callers test with ErrorKind::kNotFound.
inline constexpr const char* kNoRows = "sql: no rows in result set";

/// The local state store: one SQLite database "inventory.db" in the state directory, one
/// connection per run, every statement committing by itself.
class Store {
 public:
  /// Opens (creating on first use) the state directory with mode 0700 and its database, and
  /// runs the schema script. An empty dir selects the user configuration directory joined
  /// with "FernQuill".
  static Result<std::unique_ptr<Store>> Open(const std::string& dir);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Status Close();
  /// The state directory as given or derived (not made absolute).
  const std::string& Dir() const { return dir_; }
  /// Checks that the database answers.
  Status Ping();

  Status AddRoot(const model::Root& root);
  Status RemoveRoot(const std::string& path);
  Result<std::vector<model::Root>> Roots();

  Status UpsertInventory(const model::InventoryItem& item);
  /// Runs `writes` as one transaction, committed whatever it returns, so the rows it wrote
  /// before a failure stay as they would one statement at a time; the gain is one sync to
  /// disk for the batch instead of one per row. Keep the batch short: another process
  /// cannot write while it runs. The result is the batch's error, else the commit's.
  Status Batch(const std::function<Status()>& writes);
  Status DeleteInventoryPath(const std::string& install_path);
  Result<std::vector<model::InventoryItem>> Inventory();
  Result<std::vector<model::InventoryItem>> InventoryFor(const std::string& skill_id);

  Status SaveOperation(const model::Operation& op);
  /// Replaces the item payload of a saved operation, so a removal can record each move as
  /// it happens; "operation %s not found" when no row has the id.
  Status UpdateOperationItems(const std::string& id,
                              const std::vector<model::OperationItem>& items);
  Result<model::Operation> Operation(const std::string& id);
  Status SetOperationStatus(const std::string& id, const std::string& status);

  Status UpsertLab(const model::LabRecord& lab);
  Status MarkLabVerified(const std::string& module_id, const std::string& root_path, Time at);
  Result<std::vector<model::LabRecord>> Labs();

  /// Replaces the clock the store takes "now" from (tests).
  void SetClock(Clock* clock) { clock_ = clock; }

 private:
  Store(sqlite3* db, std::string dir) : db_(db), dir_(std::move(dir)) {}
  Status Migrate();

  sqlite3* db_;
  std::string dir_;
  Clock* clock_ = &RealClock();
};

/// The schema script run at every open.
extern const char* const kSchema;

}  // namespace fq::state
