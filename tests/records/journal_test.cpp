#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "records/import_journal.h"
#include "records/journal_stage_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelTest::TempDir;

std::vector<std::string> QueryRows(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(dbPath.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      rows.emplace_back(text == nullptr ? "<null>" : reinterpret_cast<const char*>(text));
    }
  } else {
    rows.emplace_back("<prepare failed>");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    dbPath = dir / "data/Halvorn/Ostrel/import-journal.db";
    OpenJournal(journal);
    ASSERT_TRUE(journal.IsOpen());
  }
  std::string Row(const std::string& sql) {
    const auto rows = QueryRows(dbPath, sql);
    return rows.empty() ? "<no row>" : rows.front();
  }
  TempDir dir;
  std::string dbPath;
  DatabaseConnection journal;
  const std::vector<JournalFileRow> files = {
      {"/card/A.NEF", "A.NEF", 10, 100}, {"/card/B.JPG", "B.JPG", 20, 200},
      {"/card/C.MOV", "C.MOV", 30, 300}};
};

TEST_F(JournalTest, CreateJobWritesJobAndFileRowsAtStageZero) {
  const auto id = CreateJob(journal, "/card", "/dest/x", "", files);
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9]+-[0-9a-f]{16}"))) << *id;
  EXPECT_EQ(Row("SELECT source_root || '|' || destination_folder || '|' || quote(backup_folder) "
                "|| '|' || quote(completed_at) || '|' || quote(success) FROM import_jobs"),
            "/card|/dest/x|''|NULL|NULL");
  EXPECT_EQ(QueryRows(dbPath, "SELECT file_name || ':' || size_bytes || ':' || mtime_utc || ':' "
                              "|| stage || ':' || win32_error FROM import_files ORDER BY rowid"),
            (std::vector<std::string>{"A.NEF:10:100:0:0", "B.JPG:20:200:0:0", "C.MOV:30:300:0:0"}));
  // Reopening leaves existing rows untouched.
  OpenJournal(journal);
  ASSERT_TRUE(journal.IsOpen());
  EXPECT_EQ(Row("SELECT count(*) FROM import_files"), "3");
}

TEST_F(JournalTest, StageOnlyRisesAndEmptyValuesKeepStoredOnes) {
  const auto id = CreateJob(journal, "/card", "/dest", "/backup", files);
  ASSERT_TRUE(id.has_value());
  const std::string hash(64, 'e');
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageCopied, "/dest/A.NEF", "", hash));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageBackedUp, "", "/backup/A.NEF", ""));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageVerified, "", "", ""));
  EXPECT_EQ(Row("SELECT stage || '|' || destination_path || '|' || backup_path || '|' || "
                "content_sha256 FROM import_files WHERE source_path = '/card/A.NEF'"),
            "4|/dest/A.NEF|/backup/A.NEF|" + hash);
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/A.NEF", kStageSourceDeleted, "", "", ""));
  EXPECT_EQ(Row("SELECT stage FROM import_files WHERE source_path = '/card/A.NEF'"), "5");
  // Final stages are written unconditionally and never left.
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 3, "", "", ""));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 7, "", "", ""));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 6, "", "", ""));
  ASSERT_TRUE(UpdateFileStage(journal, *id, "/card/B.JPG", 5, "", "", ""));
  EXPECT_EQ(Row("SELECT stage FROM import_files WHERE source_path = '/card/B.JPG'"), "6");
  // A path not in the job changes nothing and still answers true; bad arguments answer false.
  EXPECT_TRUE(UpdateFileStage(journal, *id, "/card/none", 2, "/x", "", ""));
  EXPECT_EQ(Row("SELECT count(*) FROM import_files WHERE destination_path = '/x'"), "0");
  EXPECT_FALSE(UpdateFileStage(journal, "", "/card/A.NEF", 2, "", "", ""));
  EXPECT_FALSE(UpdateFileStage(journal, *id, "", 2, "", "", ""));
}

// Writes queued to the stage writer all reach the journal, in the order given (the last path
// written wins), by the time the writer is gone.
TEST_F(JournalTest, StageWriterAppliesEveryWriteInOrderBeforeItGoes) {
  const auto id = CreateJob(journal, "/card", "/dest", "", files);
  ASSERT_TRUE(id.has_value());
  {
    JournalStageWriter writer(journal, *id);
    for (int round = 1; round <= 40; ++round) {
      for (const JournalFileRow& file : files) {
        writer.Write(file.SourcePath, round < 40 ? kStageCopied : kStageCataloged,
                     "/dest/" + std::to_string(round) + "/" + file.FileName, "", "");
      }
    }
  }
  EXPECT_EQ(QueryRows(dbPath, "SELECT stage || '|' || destination_path FROM import_files ORDER BY source_path"),
            (std::vector<std::string>{"2|/dest/40/A.NEF", "2|/dest/40/B.JPG", "2|/dest/40/C.MOV"}));
}

TEST_F(JournalTest, CompleteJobSetsTimeAndSuccess) {
  const auto first = CreateJob(journal, "/card", "/dest", "", files);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(CompleteJob(journal, *first, true));
  EXPECT_EQ(Row("SELECT success || '|' || (completed_at >= created_at) FROM import_jobs"), "1|1");
  EXPECT_FALSE(CompleteJob(journal, "", false));
  DatabaseConnection absent;
  EXPECT_FALSE(CompleteJob(absent, *first, false));
  EXPECT_FALSE(CreateJob(absent, "/card", "/dest", "", files).has_value());
}

TEST_F(JournalTest, DuplicateSourcePathsGiveNoJournalAtAll) {
  auto twice = files;
  twice.push_back(files[1]);
  EXPECT_FALSE(CreateJob(journal, "/card", "/dest", "", twice).has_value());
  EXPECT_EQ(Row("SELECT count(*) FROM import_jobs"), "0");
  EXPECT_EQ(Row("SELECT count(*) FROM import_files"), "0");
  // The connection is left usable.
  EXPECT_TRUE(CreateJob(journal, "/card", "/dest", "", files).has_value());
}

TEST(JournalIdTest, FormatAndProcessIdEntersTheSeed) {
  EXPECT_EQ(MakeJobId(1700000000123, 0).substr(0, 14), "1700000000123-");
  EXPECT_EQ(MakeJobId(1700000000123, 42), MakeJobId(1700000000123, 42));
  EXPECT_NE(MakeJobId(1700000000123, 42), MakeJobId(1700000000123, 43));
  // Standard MT19937-64 initialisation: seed 5489 gives the reference first output.
  EXPECT_EQ(MakeJobId(5489, 0), "5489-c96d191cf6f6aea6");
}

TEST(JournalOpenTest, UnopenableJournalIsAbsent) {
  TempDir dir;
  OstrelTest::MakeDirs(dir / "import-journal.db");
  DatabaseConnection journal;
  OpenJournalAt(journal, dir / "import-journal.db");
  EXPECT_FALSE(journal.IsOpen());
  OstrelTest::WriteFile(dir / "bad.db", std::string(2048, 'z'));
  OpenJournalAt(journal, dir / "bad.db");
  EXPECT_FALSE(journal.IsOpen());
}

}  // namespace
