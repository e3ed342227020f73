/*
 * Tests Store against real databases in temporary directories. It covers directory creation and
 * reopening, open failures, path-cleaned upserts for roots, inventory and labs, Batch's
 * transaction as seen from a second connection, reading of hand-written rows, and operation
 * records. A FixedClock installed through SetClock makes the stored times predictable.
 */
#include "state/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "base/testing.h"

namespace fq::state {
namespace {

// Returns whatever now holds, so a test can move time forward between writes by assigning to it.
class FixedClock : public Clock {
 public:
  Time now = Time::FromUnix(1765772691, 0);
  Time Now() override { return now; }
};

// Reports an open failure through EXPECT, with its message.
std::unique_ptr<Store> OpenIn(const std::string& dir) {
  auto s = Store::Open(dir);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
  return std::move(s).value();
}

TEST(StoreTest, OpenCreatesPrivateDirAndIsIdempotent) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/state/nested";
  { auto s = OpenIn(dir); }
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Changes the mode before reopening, to show that Open leaves an existing directory's mode
  // alone.
  ASSERT_EQ(chmod(dir.c_str(), 0750), 0);
  auto again = OpenIn(dir);  // the schema runs again harmlessly; the mode is kept
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_TRUE(again->Ping().ok());
}

TEST(StoreTest, OpenFailures) {
  TempDir tmp;
  WriteTestFile(tmp.path() + "/file", "x");
  EXPECT_FALSE(Store::Open(tmp.path() + "/file").ok());
  // A file filled with one repeated letter, which SQLite rejects as "not a database" once the
  // schema runs.
  WriteTestFile(tmp.path() + "/bad/inventory.db", std::string(4096, 'j'));
  auto bad = Store::Open(tmp.path() + "/bad");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("not a database"), std::string::npos);
}

TEST(StoreTest, RootsUpsertByCleanedPath) {
  TempDir tmp;
  auto s = OpenIn(tmp.path());
  ASSERT_TRUE(s->AddRoot({0, "codex", "custom", "/x/skills/", true}).ok());
  // Cleans to the same path as the first call, so that row is updated in place and relabelled.
  ASSERT_TRUE(s->AddRoot({0, "Claude", "custom", "/x/./skills", true}).ok());
  ASSERT_TRUE(s->AddRoot({0, "custom", "custom", "/a", true}).ok());
  auto roots = s->Roots();
  ASSERT_EQ(roots->size(), 2u);
  // Binary collation sorts the capitalized label first.
  EXPECT_EQ((*roots)[0].Platform, "Claude");
  EXPECT_EQ((*roots)[0].Path, "/x/skills");
  ASSERT_TRUE(s->RemoveRoot("/X/skills").ok());  // case matters: nothing removed
  EXPECT_EQ(s->Roots()->size(), 2u);
  ASSERT_TRUE(s->RemoveRoot("/x/skills/").ok());
  EXPECT_EQ(s->Roots()->size(), 1u);
}

TEST(StoreTest, InventoryKeepsDiscoveryTime) {
  TempDir tmp;
  auto s = OpenIn(tmp.path());
  FixedClock clock;
  s->SetClock(&clock);
  model::InventoryItem it;
  it.SkillID = "alpha";
  it.Name = "Alpha";
  it.Platform = "codex";
  it.RootPath = "/r";
  it.InstallPath = "/r/alpha/";
  it.Managed = true;
  ASSERT_TRUE(s->UpsertInventory(it).ok());
  // The clock is moved forward for the second upsert. DiscoveredAt must still show the first
  // value, and UpdatedAt this one, nanoseconds included.
  clock.now = Time::FromUnix(1765772700, 5);
  it.Name = "Alpha 2";
  it.InstallPath = "/r/./alpha";
  it.Modified = true;
  ASSERT_TRUE(s->UpsertInventory(it).ok());
  auto inv = s->Inventory();
  ASSERT_EQ(inv->size(), 1u);
  const auto& row = (*inv)[0];
  EXPECT_EQ(row.Name, "Alpha 2");
  EXPECT_EQ(row.InstallPath, "/r/alpha");
  EXPECT_TRUE(row.Managed);
  EXPECT_TRUE(row.Modified);
  EXPECT_EQ(row.DiscoveredAt.Format(), "2025-12-15T04:24:51Z");
  EXPECT_EQ(row.UpdatedAt.Format(), "2025-12-15T04:25:00.000000005Z");
  EXPECT_TRUE(s->InventoryFor("ALPHA")->empty());
  EXPECT_EQ(s->InventoryFor("alpha")->size(), 1u);
  ASSERT_TRUE(s->DeleteInventoryPath("/r/alpha/.").ok());
  EXPECT_TRUE(s->Inventory()->empty());
}

TEST(StoreTest, BatchCommitsOnceAndKeepsRowsWrittenBeforeAFailure) {
  TempDir tmp;
  auto s = OpenIn(tmp.path());
  // A second Store on the same directory is a separate connection.
  auto other = OpenIn(tmp.path());  // another process's view of the same database
  auto row = [](const std::string& name) {
    model::InventoryItem it;
    it.SkillID = it.Name = name;
    it.Platform = "codex";
    it.RootPath = "/r";
    it.InstallPath = "/r/" + name;
    return it;
  };
  size_t seen_inside = 99;
  Status st = s->Batch([&]() -> Status {
    FQ_TRY(s->UpsertInventory(row("a")));
    FQ_TRY(s->UpsertInventory(row("b")));
    // The other connection sees neither row while the transaction is open.
    seen_inside = other->Inventory()->size();  // nothing is visible before the commit
    // Another writer meanwhile gets the busy error at once.
    EXPECT_EQ(other->UpsertInventory(row("c")).error().message(), "database is locked");
    return Error("disk full");
  });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_EQ(seen_inside, 0u);
  // Both rows survive the batch's error, because Batch commits in any case.
  EXPECT_EQ(other->Inventory()->size(), 2u);
  // The connection is out of the transaction: single statements commit again.
  ASSERT_TRUE(s->UpsertInventory(row("d")).ok());
  EXPECT_EQ(other->Inventory()->size(), 3u);
}

TEST(StoreTest, BooleansReadOnlyOneAsTrue) {
  TempDir tmp;
  auto s = OpenIn(tmp.path());
  ASSERT_TRUE(s->Close().ok());
  sqlite3* db;
  ASSERT_EQ(sqlite3_open((tmp.path() + "/inventory.db").c_str(), &db), SQLITE_OK);
  // A raw insert with managed 2, modified 1 and an unparseable discovered_at, values that Store
  // itself never writes.
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO inventory VALUES('a','a','codex','/r','/r/a','','','','',2,1,"
                         "'garbage','2026-01-01T00:00:00Z')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  s = OpenIn(tmp.path());
  auto inv = s->Inventory();
  ASSERT_EQ(inv->size(), 1u);
  // 2 is not 1, so Managed reads false.
  EXPECT_FALSE((*inv)[0].Managed);
  EXPECT_TRUE((*inv)[0].Modified);
  EXPECT_TRUE((*inv)[0].DiscoveredAt.IsZero());
}

TEST(StoreTest, Operations) {
  TempDir tmp;
  auto s = OpenIn(tmp.path());
  model::Operation op{"remove-1", "remove", "alpha", Time::FromUnix(1, 0, 3600), "complete", {}};
  model::OperationItem item;
  item.SkillID = "alpha";
  item.OriginalPath = "/r/alpha";
  item.TrashPath = "/s/trash/remove-1/codex/alpha";
  item.Managed = true;
  op.Items.push_back(item);
  ASSERT_TRUE(s->SaveOperation(op).ok());
  // The same id a second time hits the primary key.
  EXPECT_FALSE(s->SaveOperation(op).ok());  // unique id

  auto got = s->Operation("remove-1");
  ASSERT_TRUE(got.ok());
  // SaveOperation formats CreatedAt in UTC, so the string read back ends in Z.
  EXPECT_EQ(got->CreatedAt.Format(), "1970-01-01T00:00:01Z");
  ASSERT_EQ(got->Items.size(), 1u);
  EXPECT_EQ(got->Items[0].TrashPath, item.TrashPath);
  EXPECT_TRUE(got->Items[0].Managed);

  auto missing = s->Operation("remove-2");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound));
  EXPECT_EQ(missing.error().message(), "sql: no rows in result set");
  EXPECT_EQ(s->SetOperationStatus("remove-2", "restored").error().message(),
            "operation remove-2 not found");
  ASSERT_TRUE(s->SetOperationStatus("remove-1", "restored").ok());
  EXPECT_EQ(s->Operation("remove-1")->Status, "restored");
}

TEST(StoreTest, PayloadKeysInRecordOrder) {
  model::OperationItem item;
  // The keys appear in the encoder's field order, and empty strings and false are written out
  // rather than left out.
  EXPECT_EQ(model::EncodeOperationItems({item}),
            "[{\"skillId\":\"\",\"name\":\"\",\"platform\":\"\",\"rootPath\":\"\","
            "\"originalPath\":\"\",\"trashPath\":\"\",\"version\":\"\",\"sourceUrl\":\"\","
            "\"manifestSha\":\"\",\"contentHash\":\"\",\"managed\":false}]");
}

TEST(StoreTest, Labs) {
  TempDir tmp;
  auto s = OpenIn(tmp.path());
  model::LabRecord lab{"diagnostic",          "/labs/d/",           "sha256:x", "",
                       Time::FromUnix(10, 0), Time::FromUnix(20, 0)};
  ASSERT_TRUE(s->UpsertLab(lab).ok());
  // An unknown root path changes no row, which MarkLabVerified reports as unregistered.
  EXPECT_EQ(s->MarkLabVerified("diagnostic", "/labs/x", Time::FromUnix(30, 0)).error().message(),
            "lab diagnostic at /labs/x is not registered");
  // Cleans to "/labs/d", matching the row stored from "/labs/d/".
  ASSERT_TRUE(s->MarkLabVerified("diagnostic", "/labs/./d", Time::FromUnix(30, 0)).ok());
  auto labs = s->Labs();
  ASSERT_EQ(labs->size(), 1u);
  EXPECT_EQ((*labs)[0].RootPath, "/labs/d");
  EXPECT_EQ((*labs)[0].VerifiedAt->UnixSeconds(), 30);
  lab.VerifiedAt.reset();
  ASSERT_TRUE(s->UpsertLab(lab).ok());  // an upsert without a verification clears it
  EXPECT_FALSE((*s->Labs())[0].VerifiedAt.has_value());
}

}  // namespace
}  // namespace fq::state
