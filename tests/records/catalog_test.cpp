#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelTest::TempDir;

// Runs one SQL query on a separate connection and returns the first column of the first row.
std::string QueryText(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<prepare failed>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    out = "<no row>";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      out = text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

void ExecSql(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

ImportedFileRecord Record(const std::string& hash, const std::string& name, uint64_t size,
                          uint64_t time, const std::string& path, int64_t at) {
  return ImportedFileRecord{hash, name, size, time, path, at};
}

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    dbPath = dir / "data/Halvorn/Ostrel/import-catalog.db";
  }
  TempDir dir;
  std::string dbPath;
  DatabaseConnection catalog;
};

TEST_F(CatalogTest, FirstOpenCreatesSchemaWithVersionOneInTheDataFolder) {
  ASSERT_TRUE(OpenCatalog(catalog));
  EXPECT_TRUE(OstrelTest::PathExists(dbPath));
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version WHERE id = 1"), "1");
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM sqlite_master WHERE name IN ('schema_version',"
                              "'imported_files','imported_soft_keys','idx_imported_soft_key')"),
            "4");
  // Reopening keeps rows and accepts a newer version as it is.
  ASSERT_TRUE(RecordImportedFile(catalog, Record(kHashA, "A.NEF", 10, 20, "/d/A.NEF", 5)));
  ExecSql(dbPath, "UPDATE schema_version SET version = 7");
  ASSERT_TRUE(OpenCatalog(catalog));
  EXPECT_EQ(QueryText(dbPath, "SELECT version FROM schema_version"), "7");
  EXPECT_TRUE(ContainsContent(catalog, kHashA));
}

TEST_F(CatalogTest, OlderCatalogGetsSoftKeysBackFilledOnOpen) {
  OstrelTest::MakeDirs(dir / "data/Halvorn/Ostrel");
  ExecSql(dbPath,
          "CREATE TABLE imported_files (content_sha256 TEXT PRIMARY KEY NOT NULL, soft_name TEXT "
          "NOT NULL, soft_size INTEGER NOT NULL, soft_mtime_utc INTEGER NOT NULL, original_path "
          "TEXT, recorded_at INTEGER NOT NULL);"
          "INSERT INTO imported_files VALUES ('" + kHashA + "', 'A.NEF', 1, 2, '/x/A.NEF', 3);"
          "INSERT INTO imported_files VALUES ('" + kHashB + "', 'B.NEF', 4, 5, NULL, 6);");
  ASSERT_TRUE(OpenCatalog(catalog));
  const auto a = LookupBySoftKey(catalog, "A.NEF", 1, 2);
  ASSERT_EQ(a.Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(a.Row.ContentSha256, kHashA);
  EXPECT_EQ(a.Row.OriginalPath, "/x/A.NEF");
  EXPECT_EQ(a.Row.RecordedAt, 3);
  EXPECT_EQ(LookupBySoftKey(catalog, "B.NEF", 4, 5).Status, SoftKeyLookupStatus::Found);
}

TEST_F(CatalogTest, RecordKeepsFirstSoftKeyAndNewestPathAndSoftKeyFollowsNewestContent) {
  ASSERT_TRUE(OpenCatalog(catalog));
  // Same content under two names: one content row, first name kept, newest path and time.
  ASSERT_TRUE(RecordImportedFile(catalog, Record(kHashA, "A.NEF", 10, 20, "/d1/A.NEF", 100)));
  ASSERT_TRUE(RecordImportedFile(catalog, Record(kHashA, "C.NEF", 10, 30, "/d2/C.NEF", 200)));
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_files"), "1");
  EXPECT_EQ(QueryText(dbPath, "SELECT soft_name || '|' || original_path || '|' || recorded_at "
                              "FROM imported_files"),
            "A.NEF|/d2/C.NEF|200");
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys WHERE content_sha256='" +
                                  kHashA + "'"),
            "2");
  // Different content under one soft key: the key points at the newer; both contents stay.
  ASSERT_TRUE(RecordImportedFile(catalog, Record(kHashB, "A.NEF", 10, 20, "/d3/A.NEF", 300)));
  const auto found = LookupBySoftKey(catalog, "A.NEF", 10, 20);
  ASSERT_EQ(found.Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(found.Row.ContentSha256, kHashB);
  EXPECT_EQ(found.Row.OriginalPath, "/d3/A.NEF");
  EXPECT_TRUE(ContainsContent(catalog, kHashA));
  EXPECT_TRUE(ContainsContent(catalog, kHashB));
  // Values with the top bit set survive the signed storage, as do non-Latin names.
  const uint64_t big = 0xF000000000000001ull;
  ASSERT_TRUE(RecordImportedFile(catalog, Record(std::string(64, 'c'), "Снимок.NEF", big, big,
                                                 "/d/Снимок.NEF", 0)));
  const auto wide = LookupBySoftKey(catalog, "Снимок.NEF", big, big);
  ASSERT_EQ(wide.Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(wide.Row.SoftSize, big);
  EXPECT_EQ(wide.Row.SoftModifiedTime, big);
  EXPECT_GT(wide.Row.RecordedAt, 1'700'000'000);  // 0 means "now"
}

TEST_F(CatalogTest, InvalidInputsAndAbsentConnectionAnswerWithoutWriting) {
  DatabaseConnection absent;
  EXPECT_EQ(LookupBySoftKey(absent, "A", 1, 1).Status, SoftKeyLookupStatus::Error);
  EXPECT_FALSE(ContainsContent(absent, kHashA));
  EXPECT_FALSE(RecordImportedFile(absent, Record(kHashA, "A", 1, 1, "/p", 0)));
  ASSERT_TRUE(OpenCatalog(catalog));
  EXPECT_EQ(LookupBySoftKey(catalog, "", 1, 1).Status, SoftKeyLookupStatus::NotFound);
  EXPECT_FALSE(ContainsContent(catalog, ""));
  EXPECT_FALSE(RecordImportedFile(catalog, Record("", "A", 1, 1, "/p", 0)));
  EXPECT_FALSE(RecordImportedFile(catalog, Record(kHashA, "", 1, 1, "/p", 0)));
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_files"), "0");
  EXPECT_EQ(QueryText(dbPath, "SELECT count(*) FROM imported_soft_keys"), "0");
}

TEST_F(CatalogTest, SoftKeyWhoseContentRowWasDeletedStillFoundWithEmptyPath) {
  ASSERT_TRUE(OpenCatalog(catalog));
  ASSERT_TRUE(RecordImportedFile(catalog, Record(kHashA, "A.NEF", 1, 2, "/d/A.NEF", 9)));
  ExecSql(dbPath, "DELETE FROM imported_files");
  const auto found = LookupBySoftKey(catalog, "A.NEF", 1, 2);
  ASSERT_EQ(found.Status, SoftKeyLookupStatus::Found);
  EXPECT_EQ(found.Row.ContentSha256, kHashA);
  EXPECT_EQ(found.Row.OriginalPath, "");
  EXPECT_EQ(found.Row.RecordedAt, 0);
}

TEST_F(CatalogTest, LockedByAnotherConnectionFailsTheRecordAtOnceAndLeavesNoTrace) {
  ASSERT_TRUE(OpenCatalog(catalog));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(RecordImportedFile(catalog, Record(kHashA, "A.NEF", 1, 2, "/d/A.NEF", 9)));
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(ContainsContent(catalog, kHashA));
  // The connection is still usable: no transaction was left open.
  EXPECT_TRUE(RecordImportedFile(catalog, Record(kHashA, "A.NEF", 1, 2, "/d/A.NEF", 9)));
}

TEST_F(CatalogTest, UnopenableCatalogsAnswerFalseAndLeaveTheConnectionAbsent) {
  // A folder where the file should be.
  OstrelTest::MakeDirs(dbPath);
  EXPECT_FALSE(OpenCatalog(catalog));
  EXPECT_FALSE(catalog.IsOpen());
  OstrelTest::RemoveTree(dbPath);
  // A file that is not a database.
  OstrelTest::WriteFile(dbPath, std::string(4096, 'x'));
  EXPECT_FALSE(OpenCatalog(catalog));
  EXPECT_FALSE(catalog.IsOpen());
  EXPECT_EQ(OstrelTest::ReadFile(dbPath), std::string(4096, 'x'));  // untouched
  // A data folder that cannot be written, and one that cannot be created.
  ::unlink(dbPath.c_str());
  ::chmod((dir / "data/Halvorn/Ostrel").c_str(), 0555);
  EXPECT_EQ(OstrelTest::RunAsNobody([] {
              DatabaseConnection c;
              return OpenCatalog(c) || c.IsOpen() ? 1 : 0;
            }),
            0);
  ::setenv("XDG_DATA_HOME", "/proc/ostrel-no-such-place", 1);
  EXPECT_FALSE(OpenCatalog(catalog));
}

TEST_F(CatalogTest, RecordByHashingHashesTheFileAndRecordsItsPath) {
  ASSERT_TRUE(OpenCatalog(catalog));
  const std::string file = dir / "copy/A.JPG";
  OstrelTest::WriteFile(file, "abc");
  const auto hash = RecordImportedFileByHashing(catalog, file, "A.JPG", 3, 77);
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(*hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto found = LookupBySoftKey(catalog, "A.JPG", 3, 77);
  EXPECT_EQ(found.Row.ContentSha256, *hash);
  EXPECT_EQ(found.Row.OriginalPath, file);
  EXPECT_FALSE(RecordImportedFileByHashing(catalog, dir / "missing", "M", 1, 1).has_value());
}

}  // namespace
