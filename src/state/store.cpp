/*
 * Keeps the program's local state in one SQLite database: configured roots, the inventory of
 * installed skills, saved operations with a JSON item payload, and lab records. Open creates the
 * directory and the database and runs kSchema. Every other method builds a Stmt, binds its
 * parameters in order and steps it, so each write commits by itself unless Batch wraps it. Paths
 * used as keys go through path::Clean before binding, so different spellings of one path reach the
 * same row, but letter case still counts. Times are stored as formatted text and read back with
 * ParseTimeOrZero.
 */
#include "state/store.h"

#include <sqlite3.h>

#include <cerrno>

#include "base/fs.h"
#include "base/os.h"
#include "base/path.h"

namespace fq::state {

// Every table uses IF NOT EXISTS, so the script can run again on each open of an existing
// database. WAL journaling lets readers on other connections go on while one connection writes.
const char* const kSchema =
    "PRAGMA journal_mode=WAL;\n"
    "PRAGMA foreign_keys=ON;\n"
    "CREATE TABLE IF NOT EXISTS roots(\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  platform TEXT NOT NULL,\n"
    "  scope TEXT NOT NULL,\n"
    "  path TEXT NOT NULL UNIQUE,\n"
    "  custom INTEGER NOT NULL DEFAULT 0\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS inventory(\n"
    "  skill_id TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  platform TEXT NOT NULL,\n"
    "  root_path TEXT NOT NULL,\n"
    "  install_path TEXT NOT NULL UNIQUE,\n"
    "  version TEXT NOT NULL DEFAULT '',\n"
    "  source_url TEXT NOT NULL DEFAULT '',\n"
    "  manifest_sha TEXT NOT NULL DEFAULT '',\n"
    "  content_hash TEXT NOT NULL DEFAULT '',\n"
    "  managed INTEGER NOT NULL DEFAULT 0,\n"
    "  modified INTEGER NOT NULL DEFAULT 0,\n"
    "  discovered_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  PRIMARY KEY(skill_id, platform, install_path)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS operations(\n"
    "  id TEXT PRIMARY KEY,\n"
    "  type TEXT NOT NULL,\n"
    "  skill_id TEXT NOT NULL,\n"
    "  created_at TEXT NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  payload_json TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS labs(\n"
    "  module_id TEXT NOT NULL,\n"
    "  root_path TEXT NOT NULL,\n"
    "  lab_version TEXT NOT NULL,\n"
    "  skill_id TEXT NOT NULL DEFAULT '',\n"
    "  initialized_at TEXT NOT NULL,\n"
    "  verified_at TEXT,\n"
    "  PRIMARY KEY(module_id, root_path)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n";

namespace {

// Reads the message of the connection's latest failure, so it must be called right after the
// failing call, before another statement runs on db.
Error DbError(sqlite3* db) {
  return Error(sqlite3_errmsg(db));
}

/// One prepared statement with bound parameters; finalized on every way out.
class Stmt {
 public:
  // A failed prepare is stored in error_ rather than thrown. Later Bind calls then do nothing, and
  // Exec or Next return the stored error, so a chained call still gives back one Status.
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      error_ = DbError(db);
      stmt_ = nullptr;
    }
  }
  // sqlite3_finalize treats a null statement as a no-op, which covers the failed-prepare case.
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(const std::string& text) {
    if (stmt_ != nullptr && !error_) {
      // SQLite numbers parameters from 1, so the pre-increment gives the first Bind index 1; calls
      // must follow the order of the ? marks. SQLITE_TRANSIENT makes SQLite copy the bytes, so a
      // temporary such as a path::Clean result may be destroyed right after the call.
      if (sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT) != SQLITE_OK) {
        // Once error_ is set, every later Bind is skipped, so the first failure is the one
        // reported.
        error_ = DbError(db_);
      }
    }
    return *this;
  }
  Stmt& Bind(int64_t n) {
    if (stmt_ != nullptr && !error_ && sqlite3_bind_int64(stmt_, ++index_, n) != SQLITE_OK) {
      error_ = DbError(db_);
    }
    return *this;
  }
  Stmt& BindNull() {
    if (stmt_ != nullptr && !error_ && sqlite3_bind_null(stmt_, ++index_) != SQLITE_OK) {
      error_ = DbError(db_);
    }
    return *this;
  }

  /// Runs a statement that returns no rows.
  Status Exec() {
    if (error_) return *error_;
    int rc = sqlite3_step(stmt_);
    // SQLITE_ROW is accepted so that a statement yielding rows, such as Ping's SELECT 1, succeeds
    // after one step; the rows are never read.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return DbError(db_);
    return Ok();
  }
  /// Steps to the next row: true with a row, false at the end.
  Result<bool> Next() {
    // A prepare or bind failure comes back on the first step, without calling SQLite.
    if (error_) return *error_;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return DbError(db_);
  }
  std::string Text(int col) {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    // A NULL column gives a null pointer and reads as the empty string; use IsNull first to tell
    // NULL apart from empty text.
    if (t == nullptr) return "";
    // The byte count is taken after the text call, so the length fits the text just fetched, and
    // embedded NUL bytes are kept.
    return std::string(reinterpret_cast<const char*>(t),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int index_ = 0;
  // The first prepare or bind failure; once it is set, the statement is never stepped.
  std::optional<Error> error_;
};

// Unparseable or empty text gives the zero Time rather than an error, so one bad timestamp does
// not fail a whole listing.
Time ParseTimeOrZero(const std::string& text) {
  auto t = Time::Parse(text);
  return t.ok() ? *t : Time();
}

}  // namespace

Result<std::unique_ptr<Store>> Store::Open(const std::string& given) {
  std::string dir = given;
  // An empty argument falls back to the user configuration directory, and fails if that cannot be
  // found.
  if (dir.empty()) {
    FQ_ASSIGN_OR_RETURN(std::string config, os::UserConfigDir());
    dir = path::Join(config, "FernQuill");
  }
  // Mode 0700 applies only to directories created here; an existing directory keeps its mode.
  FQ_TRY(RealFS().MkdirAll(dir, 0700));
  sqlite3* db = nullptr;
  const std::string file = path::Join(dir, "inventory.db");
  int rc =
      sqlite3_open_v2(file.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // When open fails before a handle exists, only the result code can describe the error;
    // sqlite3_close on a null handle does nothing.
    Error err = db != nullptr ? DbError(db) : Error(sqlite3_errstr(rc));
    sqlite3_close(db);
    return err;
  }
  // The constructor is private, so new is used here; from this point the Store owns db and closes
  // it.
  std::unique_ptr<Store> store(new Store(db, dir));
  // A file that is not a SQLite database still opens without error and only fails here, when the
  // schema script first reads it.
  Status migrated = store->Migrate();
  if (!migrated.ok()) {
    (void)store->Close();
    return std::move(migrated).error();
  }
  return store;
}

Store::~Store() {
  (void)Close();
}

Status Store::Close() {
  if (db_ == nullptr) return Ok();
  int rc = sqlite3_close(db_);
  // On failure db_ stays set, so a later Close or the destructor tries again.
  if (rc != SQLITE_OK) return Error(sqlite3_errstr(rc));
  db_ = nullptr;
  return Ok();
}

Status Store::Migrate() {
  char* err = nullptr;
  // sqlite3_exec runs the statements of the script in turn and stops at the first failure. err is
  // allocated by SQLite and must be freed with sqlite3_free, which also accepts null.
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
    Error e(err != nullptr ? err : sqlite3_errmsg(db_));
    sqlite3_free(err);
    return e;
  }
  return Ok();
}

Status Store::Ping() {
  // Answers without calling SQLite once Close has succeeded.
  if (db_ == nullptr) return Error("sql: database is closed");
  return Stmt(db_, "SELECT 1").Exec();
}

Status Store::AddRoot(const model::Root& root) {
  // Upsert keyed on the cleaned path: "/x/skills/" and "/x/./skills" both bind "/x/skills". The
  // second call relabels the existing row and keeps its id.
  return Stmt(db_,
              "INSERT INTO roots(platform,scope,path,custom) VALUES(?,?,?,?)\n"
              "ON CONFLICT(path) DO UPDATE SET "
              "platform=excluded.platform,scope=excluded.scope,custom=excluded.custom")
      .Bind(root.Platform)
      .Bind(root.Scope)
      .Bind(path::Clean(root.Path))
      .Bind(int64_t{root.Custom ? 1 : 0})
      .Exec();
}

Status Store::RemoveRoot(const std::string& p) {
  return Stmt(db_, "DELETE FROM roots WHERE path=?").Bind(path::Clean(p)).Exec();
}

Result<std::vector<model::Root>> Store::Roots() {
  // Uses SQLite's default binary collation, so capitalized labels sort before lower-case ones.
  Stmt st(db_, "SELECT id,platform,scope,path,custom FROM roots ORDER BY platform,scope,path");
  std::vector<model::Root> out;
  while (true) {
    FQ_ASSIGN_OR_RETURN(bool row, st.Next());
    if (!row) break;
    // Only a stored 1 reads as true; any other number reads as false.
    out.push_back({st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Int(4) == 1});
  }
  return out;
}

Status Store::UpsertInventory(const model::InventoryItem& item) {
  const Time now = clock_->Now().UTC();
  // A zero time counts as unknown and is replaced by the clock's current time in UTC.
  const Time discovered = item.DiscoveredAt.IsZero() ? now : item.DiscoveredAt;
  const Time updated = item.UpdatedAt.IsZero() ? now : item.UpdatedAt;
  // discovered_at is left out of the update list, so a path seen again keeps the time of its first
  // insert while updated_at moves forward.
  return Stmt(db_,
              "INSERT INTO inventory(skill_id,name,platform,root_path,install_path,version,"
              "source_url,manifest_sha,content_hash,managed,modified,discovered_at,updated_at)\n"
              "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)\n"
              "ON CONFLICT(install_path) DO UPDATE SET\n"
              "  skill_id=excluded.skill_id,name=excluded.name,platform=excluded.platform,"
              "root_path=excluded.root_path,\n"
              "  version=excluded.version,source_url=excluded.source_url,"
              "manifest_sha=excluded.manifest_sha,\n"
              "  content_hash=excluded.content_hash,managed=excluded.managed,"
              "modified=excluded.modified,updated_at=excluded.updated_at")
      .Bind(item.SkillID)
      .Bind(item.Name)
      .Bind(item.Platform)
      .Bind(item.RootPath)
      .Bind(path::Clean(item.InstallPath))
      .Bind(item.Version)
      .Bind(item.SourceURL)
      .Bind(item.ManifestSHA)
      .Bind(item.ContentHash)
      .Bind(int64_t{item.Managed ? 1 : 0})
      .Bind(int64_t{item.Modified ? 1 : 0})
      .Bind(discovered.Format())
      .Bind(updated.Format())
      .Exec();
}

Status Store::Batch(const std::function<Status()>& writes) {
  // If BEGIN fails, writes is never called.
  FQ_TRY(Stmt(db_, "BEGIN").Exec());
  Status done = writes();
  // COMMIT runs even when writes failed, so the rows written before the failure are kept.
  Status committed = Stmt(db_, "COMMIT").Exec();
  // After a failed COMMIT the transaction can still be open. ROLLBACK ends it so later statements
  // commit on their own again, and the batch's rows are discarded.
  if (!committed.ok()) (void)Stmt(db_, "ROLLBACK").Exec();
  // The batch's own error takes precedence over a commit error.
  FQ_TRY(done);
  return committed;
}

Status Store::DeleteInventoryPath(const std::string& install_path) {
  // Cleaned like the stored key, so "/r/alpha/." deletes the row stored as "/r/alpha".
  return Stmt(db_, "DELETE FROM inventory WHERE install_path=?")
      .Bind(path::Clean(install_path))
      .Exec();
}

Result<std::vector<model::InventoryItem>> Store::Inventory() {
  Stmt st(db_,
          "SELECT skill_id,name,platform,root_path,install_path,version,source_url,"
          "manifest_sha,content_hash,managed,modified,discovered_at,updated_at FROM inventory "
          "ORDER BY platform,name");
  std::vector<model::InventoryItem> out;
  while (true) {
    FQ_ASSIGN_OR_RETURN(bool row, st.Next());
    if (!row) break;
    model::InventoryItem it;
    it.SkillID = st.Text(0);
    it.Name = st.Text(1);
    it.Platform = st.Text(2);
    it.RootPath = st.Text(3);
    it.InstallPath = st.Text(4);
    it.Version = st.Text(5);
    it.SourceURL = st.Text(6);
    it.ManifestSHA = st.Text(7);
    it.ContentHash = st.Text(8);
    it.Managed = st.Int(9) == 1;
    it.Modified = st.Int(10) == 1;
    it.DiscoveredAt = ParseTimeOrZero(st.Text(11));
    it.UpdatedAt = ParseTimeOrZero(st.Text(12));
    out.push_back(std::move(it));
  }
  return out;
}

// Loads the whole inventory and filters it in memory with an exact, case-sensitive comparison.
Result<std::vector<model::InventoryItem>> Store::InventoryFor(const std::string& skill_id) {
  FQ_ASSIGN_OR_RETURN(std::vector<model::InventoryItem> all, Inventory());
  std::vector<model::InventoryItem> out;
  for (auto& it : all) {
    if (it.SkillID == skill_id) out.push_back(std::move(it));
  }
  return out;
}

Status Store::SaveOperation(const model::Operation& op) {
  const std::string payload = model::EncodeOperationItems(op.Items);
  // A plain insert: saving an id that already exists fails on the primary key and does not replace
  // the row. CreatedAt is converted to UTC before it is formatted.
  return Stmt(db_,
              "INSERT INTO operations(id,type,skill_id,created_at,status,payload_json) "
              "VALUES(?,?,?,?,?,?)")
      .Bind(op.ID)
      .Bind(op.Type)
      .Bind(op.SkillID)
      .Bind(op.CreatedAt.UTC().Format())
      .Bind(op.Status)
      .Bind(payload)
      .Exec();
}

Result<model::Operation> Store::Operation(const std::string& id) {
  Stmt st(db_, "SELECT id,type,skill_id,created_at,status,payload_json FROM operations WHERE id=?");
  st.Bind(id);
  FQ_ASSIGN_OR_RETURN(bool row, st.Next());
  // A missing id gives a kNotFound error with the kNoRows message, so callers can tell absence
  // apart from a database failure.
  if (!row) return Error(kNoRows, ErrorKind::kNotFound);
  model::Operation op;
  op.ID = st.Text(0);
  op.Type = st.Text(1);
  op.SkillID = st.Text(2);
  op.CreatedAt = ParseTimeOrZero(st.Text(3));
  op.Status = st.Text(4);
  // A payload that fails to decode fails the whole lookup.
  FQ_ASSIGN_OR_RETURN(op.Items, model::DecodeOperationItems(st.Text(5)));
  return op;
}

Status Store::UpdateOperationItems(const std::string& id,
                                   const std::vector<model::OperationItem>& items) {
  FQ_TRY(Stmt(db_, "UPDATE operations SET payload_json=? WHERE id=?")
             .Bind(model::EncodeOperationItems(items))
             .Bind(id)
             .Exec());
  // sqlite3_changes counts the rows changed by the latest statement on this connection; zero after
  // a successful UPDATE means no row had the id.
  if (sqlite3_changes(db_) == 0) return Error("operation " + id + " not found");
  return Ok();
}

Status Store::SetOperationStatus(const std::string& id, const std::string& status) {
  FQ_TRY(Stmt(db_, "UPDATE operations SET status=? WHERE id=?").Bind(status).Bind(id).Exec());
  if (sqlite3_changes(db_) == 0) return Error("operation " + id + " not found");
  return Ok();
}

Status Store::UpsertLab(const model::LabRecord& lab) {
  // Unlike UpsertInventory, a conflict replaces every column, including initialized_at.
  const Time initialized = lab.InitializedAt.IsZero() ? clock_->Now() : lab.InitializedAt;
  Stmt st(db_,
          "INSERT INTO labs(module_id,root_path,lab_version,skill_id,initialized_at,verified_at)\n"
          "VALUES(?,?,?,?,?,?)\n"
          "ON CONFLICT(module_id,root_path) DO UPDATE SET\n"
          "  lab_version=excluded.lab_version,skill_id=excluded.skill_id,\n"
          "  initialized_at=excluded.initialized_at,verified_at=excluded.verified_at");
  st.Bind(lab.ModuleID)
      .Bind(path::Clean(lab.RootPath))
      .Bind(lab.LabVersion)
      .Bind(lab.SkillID)
      .Bind(initialized.UTC().Format());
  // Without VerifiedAt, NULL is bound. Because the conflict update also copies verified_at, an
  // upsert without a verification clears an earlier one.
  if (lab.VerifiedAt) {
    st.Bind(lab.VerifiedAt->UTC().Format());
  } else {
    st.BindNull();
  }
  return st.Exec();
}

Status Store::MarkLabVerified(const std::string& module_id, const std::string& root_path, Time at) {
  FQ_TRY(Stmt(db_, "UPDATE labs SET verified_at=? WHERE module_id=? AND root_path=?")
             .Bind(at.UTC().Format())
             .Bind(module_id)
             .Bind(path::Clean(root_path))
             .Exec());
  if (sqlite3_changes(db_) == 0) {
    // The message shows root_path as given, not cleaned.
    return Error("lab " + module_id + " at " + root_path + " is not registered");
  }
  return Ok();
}

Result<std::vector<model::LabRecord>> Store::Labs() {
  Stmt st(db_,
          "SELECT module_id,root_path,lab_version,skill_id,initialized_at,verified_at\n"
          "FROM labs ORDER BY module_id,root_path");
  std::vector<model::LabRecord> out;
  while (true) {
    FQ_ASSIGN_OR_RETURN(bool row, st.Next());
    if (!row) break;
    model::LabRecord lab;
    lab.ModuleID = st.Text(0);
    lab.RootPath = st.Text(1);
    lab.LabVersion = st.Text(2);
    lab.SkillID = st.Text(3);
    lab.InitializedAt = ParseTimeOrZero(st.Text(4));
    // A NULL or unparseable verified_at leaves VerifiedAt empty, whereas initialized_at falls back
    // to the zero Time.
    if (!st.IsNull(5)) {
      auto t = Time::Parse(st.Text(5));
      if (t.ok()) lab.VerifiedAt = *t;
    }
    out.push_back(std::move(lab));
  }
  return out;
}

}  // namespace fq::state
