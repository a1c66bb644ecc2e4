/*
 * Runs the import catalog against real SQLite files in a temporary data folder. Tests act through
 * the catalog's methods, then read or disturb the same database over separate connections, so they
 * check what is stored and not only what the catalog reports. Content rows are keyed by hash,
 * while soft keys (name, size and modified time) sit in their own table and point at a hash. Older
 * files have their soft keys copied over once, when opened, and the schema version records that
 * this is done. The remaining tests cover lookups, locking and files that cannot be opened.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "records/record_statements.h"
#include "tests/records/query_plan.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelTest::TempDir;

// Runs one SQL query on a separate connection and returns the first column of the first row.
std::string QueryText(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  // The three marker texts keep a bad query, an empty result and a NULL apart, so a failed
  // comparison shows which one happened.
  std::string out = "<prepare failed>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    out = "<no row>";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      // Copied into the string here because SQLite's text pointer is no longer valid once the
      // statement is finalized.
      out = text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
    }
  }
  // Finalize comes before close: sqlite3_close refuses while a statement is still alive. After a
  // failed prepare stmt is null, which finalize accepts.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Runs all the statements in sql, separated by semicolons, up to the first error. SQLite creates a
// missing file but not its folders, so tests that write a catalog before the first Open make the
// folder first. A failed ASSERT leaves only this helper; the calling test goes on.
void ExecSql(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// size and time have the same type and stand side by side, so the compiler will not notice them
// swapped. An at of 0 asks the catalog to use the current time.
ImportedFileRecord Record(const std::string& hash, const std::string& name, uint64_t size,
                          uint64_t time, const std::string& path, int64_t at) {
  return ImportedFileRecord{hash, name, size, time, path, at};
}

// 64 characters, the length of a SHA-256 digest in hex. They are stand-alone keys, not digests of
// any file.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // The catalog works out this path itself from XDG_DATA_HOME; the spelling here has to match
    // it, or the side queries would look at a different, empty database.
    dbPath = dir / "data/Halvorn/Ostrel/import-catalog.db";
  }
  TempDir dir;
  std::string dbPath;
  // Built before SetUp sets the variable, so the data folder has to be looked up in Open and not
  // in the constructor. Declared after dir, it is destroyed first and closes the database before
  // the folder goes.
  ImportCatalog catalog;
};

TEST_F(CatalogTest, FirstOpenCreatesSchemaWithTheCurrentVersionInTheDataFolder) {
  ASSERT_TRUE(catalog.Open());
  EXPECT_TRUE(OstrelTest::PathExists(dbPath));
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version WHERE id = 1"), "2");
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM sqlite_master WHERE name IN ('schema_version',"
                              "'imported_files','imported_soft_keys','idx_imported_soft_key')"),
            "4");
  // Reopening keeps rows and accepts a newer version as it is.
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashA, "A.NEF", 10, 20, "/d/A.NEF", 5)));
  // 7 stands for a catalog written by a newer program. Opening it must neither lower the number
  // nor drop rows.
  ExecSql(dbPath, "UPDATE schema_version SET version = 7");
  ASSERT_TRUE(catalog.Open());
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version"), "7");
  EXPECT_TRUE(catalog.ContainsContent(kHashA));
}

TEST_F(CatalogTest, OlderCatalogGetsSoftKeysBackFilledOnOpen) {
  OstrelTest::MakeDirs(dir / "data/Halvorn/Ostrel");
  // The oldest layout: only the content table, with no version table and no soft-key table. Open
  // has to create both and fill the second from the soft_ columns of these rows. The second row
  // has a NULL path, which must not keep its key from being copied or found.
  ExecSql(dbPath,
          "CREATE TABLE imported_files (content_sha256 TEXT PRIMARY KEY NOT NULL, soft_name TEXT "
          "NOT NULL, soft_size INTEGER NOT NULL, soft_mtime_utc INTEGER NOT NULL, original_path "
          "TEXT, recorded_at INTEGER NOT NULL);"
          "INSERT INTO imported_files VALUES ('" + kHashA + "', 'A.NEF', 1, 2, '/x/A.NEF', 3);"
          "INSERT INTO imported_files VALUES ('" + kHashB + "', 'B.NEF', 4, 5, NULL, 6);");
  ASSERT_TRUE(catalog.Open());
  const auto a = catalog.LookupBySoftKey("A.NEF", 1, 2);
  ASSERT_EQ(a.Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(a.Row.ContentSha256, kHashA);
  EXPECT_EQ(a.Row.OriginalPath, "/x/A.NEF");
  EXPECT_EQ(a.Row.RecordedAt, 3);
  EXPECT_EQ(catalog.LookupBySoftKey("B.NEF", 4, 5).Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version"), "2");
}

// The catalog exactly as the previous build left it: its full schema, version 1, and records
// whose soft keys were never copied over.
void WriteVersionOneCatalog(const std::string& dbPath) {
  // Unlike the oldest layout, the soft-key table is already there but empty, so a missing table
  // cannot be the sign that a copy is due; only version 1 tells. The CHECK on id holds the version
  // table to a single row.
  ExecSql(dbPath,
          "CREATE TABLE schema_version (  id INTEGER PRIMARY KEY CHECK (id = 1),  version INTEGER "
          "NOT NULL);CREATE TABLE imported_files (  content_sha256 TEXT PRIMARY KEY NOT NULL,  "
          "soft_name TEXT NOT NULL,  soft_size INTEGER NOT NULL,  soft_mtime_utc INTEGER NOT "
          "NULL,  original_path TEXT,  recorded_at INTEGER NOT NULL);CREATE INDEX "
          "idx_imported_soft_key ON imported_files (soft_name, soft_size, soft_mtime_utc);CREATE "
          "TABLE imported_soft_keys (  soft_name TEXT NOT NULL,  soft_size INTEGER NOT NULL,  "
          "soft_mtime_utc INTEGER NOT NULL,  content_sha256 TEXT NOT NULL,  PRIMARY KEY "
          "(soft_name, soft_size, soft_mtime_utc));"
          "INSERT INTO schema_version VALUES (1, 1);"
          "INSERT INTO imported_files VALUES ('" + kHashA + "', 'A.NEF', 1, 2, '/x/A.NEF', 3);"
          "INSERT INTO imported_files VALUES ('" + kHashB + "', 'B.NEF', 4, 5, NULL, 6);");
}

TEST_F(CatalogTest, PreviousVersionBackFillsOnceAndNeverAgain) {
  OstrelTest::MakeDirs(dir / "data/Halvorn/Ostrel");
  WriteVersionOneCatalog(dbPath);
  ASSERT_TRUE(catalog.Open());
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys"), "2");
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version"), "2");
  // Rows the copy would bring back if it ran again: the next opens leave them missing.
  ExecSql(dbPath, "DELETE FROM imported_soft_keys");
  // Two more opens, because a copy triggered by an empty soft-key table instead of the version
  // would show up here as a count of 2.
  for (int open = 0; open < 2; ++open) {
    ASSERT_TRUE(catalog.Open());
    EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys"), "0");
    EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version"), "2");
  }
  // The file is still what the previous build reads: same tables, same index, no others.
  EXPECT_EQ(QueryText(dbPath, "SELECT group_concat(name, ',') FROM (SELECT name FROM "
                              "sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "idx_imported_soft_key,imported_files,imported_soft_keys,schema_version");
}

TEST_F(CatalogTest, BackFillThatCannotWriteFailsTheOpenAndRunsAtTheNextOne) {
  OstrelTest::MakeDirs(dir / "data/Halvorn/Ostrel");
  WriteVersionOneCatalog(dbPath);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock without changing anything. Others can still read, so Open
  // can see version 1 but cannot write the copy.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(catalog.Open());
  EXPECT_FALSE(catalog.IsOpen());
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Version and keys have to move together. If the version reached 2 without the copy, no later
  // open would run it and the old files would stay unknown by soft key.
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version"), "1");
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys"), "0");
  ASSERT_TRUE(catalog.Open());
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys"), "2");
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version"), "2");
}

TEST_F(CatalogTest, EveryLookupOfAFileGoesThroughAnIndex) {
  ASSERT_TRUE(catalog.Open());
  // Enough rows, with statistics, that a planner would read a table whole if no index served.
  ExecSql(dbPath,
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
          "INSERT INTO imported_files SELECT printf('%064d', i), 'DSC_' || (i % 20) || '.NEF', "
          "1000 + i, 10000 + i, '/d', 1 FROM n;"
          "INSERT INTO imported_soft_keys SELECT soft_name, soft_size, soft_mtime_utc, "
          "content_sha256 FROM imported_files;");
  // The statement above made 500 rows, i from 0 to 499, sharing 20 names, so each name has 25
  // rows. ANALYZE stores those figures for the planner.
  ExecSql(dbPath, "ANALYZE;");
  // sqlite_autoindex_..._1 is the name SQLite gives the index behind a table's PRIMARY KEY, so the
  // expected names depend on the schema's keys. The SQL is the catalog's own, taken from
  // RecordSql, so a changed statement is checked here too.
  const struct {
    const char* name;
    const char* sql;
    const char* index;
  } statements[] = {
      {"LookupBySoftKey", RecordSql::kLookupBySoftKey, "sqlite_autoindex_imported_soft_keys_1"},
      {"LookupSoftKeysNear", RecordSql::kLookupSoftKeysNear,
       "sqlite_autoindex_imported_soft_keys_1"},
      {"ContainsContent", RecordSql::kContainsContent, "sqlite_autoindex_imported_files_1"},
  };
  for (const auto& s : statements) {
    const std::string plan = OstrelTest::QueryPlan(dbPath, s.sql);
    EXPECT_TRUE(OstrelTest::UsesOnlyIndexes(plan)) << s.name << ": " << plan;
    EXPECT_NE(plan.find(s.index), std::string::npos) << s.name << ": " << plan;
  }
  // The check itself tells a table read from an index search.
  EXPECT_FALSE(OstrelTest::UsesOnlyIndexes(
      OstrelTest::QueryPlan(dbPath, "SELECT 1 FROM imported_files WHERE original_path = ?1;")));
  // The join of the soft-key lookup reaches the content row by its key as well.
  EXPECT_NE(OstrelTest::QueryPlan(dbPath, RecordSql::kLookupBySoftKey)
                .find("SEARCH f USING INDEX sqlite_autoindex_imported_files_1"),
            std::string::npos);
  // The soft-key range is bounded on the time too, not only on name and size.
  EXPECT_NE(OstrelTest::QueryPlan(dbPath, RecordSql::kLookupSoftKeysNear).find("soft_mtime_utc>"),
            std::string::npos);
}

// The five records differ from the query in one respect at a time: time at both edges, time just
// outside, size, then name.
TEST_F(CatalogTest, SoftKeysNearATimeAreOneRangeOfOneNameAndSize) {
  ASSERT_TRUE(catalog.Open());
  const uint64_t t = 133'000'000'000'000'000ull;
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashA, "A.NEF", 5, t - 100, "/d/1", 1)));
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashB, "A.NEF", 5, t + 100, "/d/2", 1)));
  ASSERT_TRUE(catalog.RecordImportedFile(Record(std::string(64, 'c'), "A.NEF", 5, t + 101,
                                                 "/d/3", 1)));   // outside the window
  ASSERT_TRUE(catalog.RecordImportedFile(Record(std::string(64, 'd'), "A.NEF", 6, t, "/d/4", 1)));
  ASSERT_TRUE(catalog.RecordImportedFile(Record(std::string(64, 'e'), "B.NEF", 5, t, "/d/5", 1)));
  // The window is t - 100 to t + 100 with both ends included: the first two records match and the
  // one at t + 101 does not. Keys come back in order of time.
  const auto near = catalog.LookupSoftKeysNear("A.NEF", 5, t, 100);
  ASSERT_EQ(near.Status, SoftKeyLookupStatus::Found);
  ASSERT_EQ(near.Keys.size(), 2u);
  EXPECT_EQ(near.Keys[0].ContentSha256, kHashA);
  EXPECT_EQ(near.Keys[0].ModifiedTime, t - 100);
  EXPECT_EQ(near.Keys[1].ContentSha256, kHashB);
  // Both matching records lie exactly 100 away, so a window of 99 finds neither.
  EXPECT_EQ(catalog.LookupSoftKeysNear("A.NEF", 5, t, 99).Status, SoftKeyLookupStatus::NotFound);
  EXPECT_EQ(catalog.LookupSoftKeysNear("", 5, t, 100).Status, SoftKeyLookupStatus::NotFound);
  ImportCatalog absent;
  EXPECT_EQ(absent.LookupSoftKeysNear("A.NEF", 5, t, 100).Status, SoftKeyLookupStatus::Error);
  // Near the ends of the stored range only the exact time is searched; it is still found.
  const uint64_t big = 0xF000000000000001ull;
  // Times are stored as signed 64-bit integers, so this value, with its top bit set, is kept as
  // -1152921504606846975. A window worked out on unsigned values would not match that order.
  ASSERT_TRUE(catalog.RecordImportedFile(Record(std::string(64, 'f'), "Z.NEF", 1, big, "/z", 1)));
  ASSERT_TRUE(catalog.RecordImportedFile(Record(std::string(64, '9'), "Z.NEF", 1, 3, "/z", 1)));
  EXPECT_EQ(catalog.LookupSoftKeysNear("Z.NEF", 1, big, 100).Keys.size(), 1u);
  EXPECT_EQ(catalog.LookupSoftKeysNear("Z.NEF", 1, 3, 100).Keys.size(), 1u);
  // The stored time 3 is only 1 away from 4 and would be inside a window of 100, but 4 - 100 falls
  // below zero. Only the exact time is searched there, so nothing is found.
  EXPECT_EQ(catalog.LookupSoftKeysNear("Z.NEF", 1, 4, 100).Status, SoftKeyLookupStatus::NotFound);
}

TEST_F(CatalogTest, RecordKeepsFirstSoftKeyAndNewestPathAndSoftKeyFollowsNewestContent) {
  ASSERT_TRUE(catalog.Open());
  // Same content under two names: one content row, first name kept, newest path and time.
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashA, "A.NEF", 10, 20, "/d1/A.NEF", 100)));
  // The hash is already known, so its content row keeps A.NEF and takes the new path and time. The
  // second name still gets a soft key of its own, which gives the count of 2 below.
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashA, "C.NEF", 10, 30, "/d2/C.NEF", 200)));
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_files"), "1");
  EXPECT_EQ(QueryText(dbPath, "SELECT soft_name || '|' || original_path || '|' || recorded_at "
                              "FROM imported_files"),
            "A.NEF|/d2/C.NEF|200");
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys WHERE content_sha256='" +
                                  kHashA + "'"),
            "2");
  // Different content under one soft key: the key points at the newer; both contents stay.
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashB, "A.NEF", 10, 20, "/d3/A.NEF", 300)));
  // The key (A.NEF, 10, 20) was first recorded for kHashA. A soft key holds one hash, so the later
  // record replaces it, while the content row of kHashA stays and is still known by its hash.
  const auto found = catalog.LookupBySoftKey("A.NEF", 10, 20);
  ASSERT_EQ(found.Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(found.Row.ContentSha256, kHashB);
  EXPECT_EQ(found.Row.OriginalPath, "/d3/A.NEF");
  EXPECT_TRUE(catalog.ContainsContent(kHashA));
  EXPECT_TRUE(catalog.ContainsContent(kHashB));
  // Values with the top bit set survive the signed storage, as do non-Latin names.
  const uint64_t big = 0xF000000000000001ull;
  ASSERT_TRUE(catalog.RecordImportedFile(Record(std::string(64, 'c'), "Снимок.NEF", big, big,
                                                 "/d/Снимок.NEF", 0)));
  const auto wide = catalog.LookupBySoftKey("Снимок.NEF", big, big);
  ASSERT_EQ(wide.Status, SoftKeyLookupStatus::Found);
  // The value goes into SQLite as a negative number and has to come back as the same unsigned one,
  // both when the key is matched and when the row is read.
  EXPECT_EQ(wide.Row.SoftSize, big);
  EXPECT_EQ(wide.Row.SoftModifiedTime, big);
  EXPECT_GT(wide.Row.RecordedAt, 1'700'000'000);  // 0 means "now"
}

TEST_F(CatalogTest, InvalidInputsAndAbsentConnectionAnswerWithoutWriting) {
  ImportCatalog absent;
  // A catalog that was never opened answers Error, while an empty name on an open one answers
  // NotFound, so callers can tell "could not ask" from "not there". ContainsContent returns only a
  // bool and says false for both.
  EXPECT_EQ(absent.LookupBySoftKey("A", 1, 1).Status, SoftKeyLookupStatus::Error);
  EXPECT_FALSE(absent.ContainsContent(kHashA));
  EXPECT_FALSE(absent.RecordImportedFile(Record(kHashA, "A", 1, 1, "/p", 0)));
  ASSERT_TRUE(catalog.Open());
  EXPECT_EQ(catalog.LookupBySoftKey("", 1, 1).Status, SoftKeyLookupStatus::NotFound);
  EXPECT_FALSE(catalog.ContainsContent(""));
  EXPECT_FALSE(catalog.RecordImportedFile(Record("", "A", 1, 1, "/p", 0)));
  EXPECT_FALSE(catalog.RecordImportedFile(Record(kHashA, "", 1, 1, "/p", 0)));
  // Both tables are counted because one record writes to both; a refused one must not leave a soft
  // key without its content row.
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_files"), "0");
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys"), "0");
}

TEST_F(CatalogTest, SoftKeyWhoseContentRowWasDeletedStillFoundWithEmptyPath) {
  ASSERT_TRUE(catalog.Open());
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashA, "A.NEF", 1, 2, "/d/A.NEF", 9)));
  // Leaves a soft key pointing at a hash with no content row. The lookup must still return the
  // key's own hash, with an empty path and time 0 for the fields the missing row would have
  // supplied; an inner join would lose the match.
  ExecSql(dbPath, "DELETE FROM imported_files");
  const auto found = catalog.LookupBySoftKey("A.NEF", 1, 2);
  ASSERT_EQ(found.Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(found.Row.ContentSha256, kHashA);
  EXPECT_EQ(found.Row.OriginalPath, "");
  EXPECT_EQ(found.Row.RecordedAt, 0);
}

TEST_F(CatalogTest, LockedByAnotherConnectionFailsTheRecordAtOnceAndLeavesNoTrace) {
  ASSERT_TRUE(catalog.Open());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &other), SQLITE_OK);
  // The other connection holds the write lock, so the record has to fail. Its COMMIT changes
  // nothing, so whatever is in the file afterwards came from the catalog.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(catalog.RecordImportedFile(Record(kHashA, "A.NEF", 1, 2, "/d/A.NEF", 9)));
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(catalog.ContainsContent(kHashA));
  // The connection is still usable: no transaction was left open.
  EXPECT_TRUE(catalog.RecordImportedFile(Record(kHashA, "A.NEF", 1, 2, "/d/A.NEF", 9)));
}

TEST_F(CatalogTest, UnopenableCatalogsAnswerFalseAndLeaveTheConnectionAbsent) {
  // A folder where the file should be.
  OstrelTest::MakeDirs(dbPath);
  EXPECT_FALSE(catalog.Open());
  EXPECT_FALSE(catalog.IsOpen());
  // Clears the name so that the next case can put an ordinary file there.
  OstrelTest::RemoveTree(dbPath);
  // A file that is not a database.
  OstrelTest::WriteFile(dbPath, std::string(4096, 'x'));
  // sqlite3_open alone succeeds on such a file, because SQLite reads the header only when first
  // needed. Open therefore has to notice the later error and drop the connection again.
  EXPECT_FALSE(catalog.Open());
  EXPECT_FALSE(catalog.IsOpen());
  EXPECT_EQ(OstrelTest::ReadFile(dbPath), std::string(4096, 'x'));  // untouched
  // A data folder that cannot be written, and one that cannot be created.
  ::unlink(dbPath.c_str());
  ::chmod((dir / "data/Halvorn/Ostrel").c_str(), 0555);
  // Run as an unprivileged user because root ignores the 0555 mode. The result is 1 if Open
  // succeeds or a connection is left behind, so 0 means neither happened.
  EXPECT_EQ(OstrelTest::RunAsNobody([] {
              ImportCatalog c;
              return c.Open() || c.IsOpen() ? 1 : 0;
            }),
            0);
  ::setenv("XDG_DATA_HOME", "/proc/ostrel-no-such-place", 1);
  // Folders cannot be created under /proc, even by root, so this case needs no change of user.
  EXPECT_FALSE(catalog.Open());
}

TEST_F(CatalogTest, RecordByHashingHashesTheFileAndRecordsItsPath) {
  ASSERT_TRUE(catalog.Open());
  const std::string file = dir / "copy/A.JPG";
  OstrelTest::WriteFile(file, "abc");
  // Size 3 and time 77 are the caller's values and form the soft key as given; 77 is not the
  // modified time of the file just written. Only the hash comes from the file's content.
  const auto hash = catalog.RecordImportedFileByHashing(file, "A.JPG", 3, 77);
  ASSERT_TRUE(hash.has_value());
  // The well-known SHA-256 digest of the three bytes "abc", so the hash is checked against a fixed
  // value and not against the program's own hashing code.
  EXPECT_EQ(*hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto found = catalog.LookupBySoftKey("A.JPG", 3, 77);
  EXPECT_EQ(found.Row.ContentSha256, *hash);
  EXPECT_EQ(found.Row.OriginalPath, file);
  // A file that cannot be read gives no hash, and the empty result tells the caller that nothing
  // was recorded.
  EXPECT_FALSE(catalog.RecordImportedFileByHashing(dir / "missing", "M", 1, 1).has_value());
}

}  // namespace
