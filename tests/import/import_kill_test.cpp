// Killing an import at any moment must leave no partial file under a final name, an open journal
// job that shows how far each file got, and a consistent catalog; running the same import again
// must complete it, finding the finished files already present.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/hashing.h"
#include "tests/support/test_support.h"

namespace {

using OstrelTest::TempDir;

// Opened for writing, as the application's next open would be: a kill in the middle of a
// transaction leaves a hot journal, which only a writer may roll back before reading.
std::vector<std::vector<std::string>> Query(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = sqlite3_column_text(stmt, c);
        row.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
      }
      rows.push_back(std::move(row));
    }
  } else {
    rows.push_back({"<prepare failed: " + std::string(sqlite3_errmsg(db)) + ">"});
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> VisibleFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& dataHome) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// True when the process has a file open inside folder whose name is not a final copy's name.
bool WritingTemporaryIn(pid_t pid, const std::string& folder) {
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  if (DIR* dir = ::opendir(fdDir.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      char target[4096];
      const ssize_t n = ::readlink((fdDir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string path(target, static_cast<size_t>(n));
      if (path.rfind(folder + "/", 0) != 0) continue;
      const std::string name = path.substr(folder.size() + 1);
      if (name.rfind("DSC_", 0) != 0 || name.find(' ') != std::string::npos) found = true;
    }
    ::closedir(dir);
  }
  return found;
}

class ImportKillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    card_ = new TempDir;
    // Raw-sized files, so that each copy (synced, hashed, read back) takes a visible time.
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "DSC_" + std::to_string(100 + i) + ".NEF";
      OstrelTest::WriteFile(*card_ / ("DCIM/" + name),
                            OstrelTest::RandomBytes(kFileSize, static_cast<unsigned>(i + 7)));
      OstrelTest::SetMtime(*card_ / ("DCIM/" + name), 1'700'000'000 + i);
    }
  }
  static void TearDownTestSuite() { delete card_; }

  std::vector<std::string> ImportCommand(bool backup) const {
    std::vector<std::string> argv = {OSTREL_CLI, "import", card_->path(), work / "dest",
                                     "--folder-name", "shoot", "--json"};
    if (backup) {
      argv.push_back("--backup");
      argv.push_back(work / "backup");
    }
    return argv;
  }

  // Starts the import, waits for the moment, then kills it with SIGKILL.
  void RunAndKill(bool backup, const std::function<bool(pid_t)>& moment) {
    OstrelTest::MakeDirs(work / "dest");
    OstrelTest::MakeDirs(work / "backup");
    const pid_t pid = Spawn(ImportCommand(backup), work / "data");
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the import ended before the moment";
      reached = moment(pid);
      if (!reached) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the import finished first";
  }

  std::string SourceOf(const std::string& name) const { return *card_ / ("DCIM/" + name); }

  // What a killed run must leave behind.
  void ExpectConsistentAfterKill(bool backup) {
    // No final name holds anything but a complete, exact copy.
    const std::string shoot = work / "dest/shoot";
    const std::string backupShoot = work / "backup/shoot";
    for (const std::string& folder : {shoot, backupShoot}) {
      for (const std::string& name : VisibleFiles(folder)) {
        EXPECT_EQ(OstrelTest::ReadFile(folder + "/" + name), OstrelTest::ReadFile(SourceOf(name)))
            << folder << "/" << name;
      }
    }
    EXPECT_LT(VisibleFiles(shoot).size() + VisibleFiles(backupShoot).size(),
              static_cast<size_t>(backup ? 2 * kFiles : kFiles));

    const std::string journal = work / "data/Halvorn/Ostrel/import-journal.db";
    const std::string catalog = work / "data/Halvorn/Ostrel/import-catalog.db";
    // The job is open, and every stage it claims is true on disk and in the catalog.
    const auto jobs = Query(journal, "SELECT quote(completed_at), quote(success) FROM import_jobs");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], (std::vector<std::string>{"NULL", "NULL"}));
    const auto files = Query(journal,
                             "SELECT file_name, stage, ifnull(destination_path, ''), "
                             "ifnull(backup_path, ''), ifnull(content_sha256, '') FROM import_files");
    ASSERT_EQ(files.size(), static_cast<size_t>(kFiles));
    for (const auto& row : files) {
      const int stage = std::stoi(row[1]);
      const std::string hash = OstrelImport::Sha256OfFile(SourceOf(row[0]));
      if (stage >= 1) {
        EXPECT_EQ(row[4], hash) << row[0];
        EXPECT_EQ(OstrelImport::Sha256OfFile(row[2]), hash) << row[0];
      }
      if (stage >= 2) {
        EXPECT_EQ(Query(catalog, "SELECT count(*) FROM imported_files WHERE content_sha256 = '" +
                                     hash + "'")[0][0],
                  "1")
            << row[0];
      }
      if (stage == 4) {
        EXPECT_EQ(OstrelImport::Sha256OfFile(row[3]), hash) << row[0];
      }
    }
    EXPECT_EQ(Query(catalog, "PRAGMA integrity_check")[0][0], "ok");
    for (const auto& row : Query(catalog, "SELECT content_sha256, original_path FROM imported_files")) {
      EXPECT_EQ(OstrelImport::Sha256OfFile(row[1]), row[0]) << row[1];
    }
  }

  void ExpectRerunCompletes(bool backup) {
    const std::vector<std::string> before = VisibleFiles(work / "dest/shoot");
    const auto rerun = OstrelTest::RunProcess(ImportCommand(backup), {{"XDG_DATA_HOME", work / "data"}});
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
    const auto report = nlohmann::json::parse(rerun.out);
    EXPECT_EQ(report["outcome"], "Success");
    EXPECT_EQ(report["copied"], kFiles);
    for (const auto& result : report["results"]) {
      const std::string name = result["fileName"];
      const bool existed = std::find(before.begin(), before.end(), name) != before.end();
      EXPECT_EQ(result["status"], existed ? "AlreadyPresent" : "Copied") << name;
    }
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i) expected.push_back("DSC_" + std::to_string(100 + i) + ".NEF");
    EXPECT_EQ(VisibleFiles(work / "dest/shoot"), expected);  // nothing copied twice as _2
    if (backup) {
      EXPECT_EQ(VisibleFiles(work / "backup/shoot"), expected);
    }
    EXPECT_EQ(Query(work / "data/Halvorn/Ostrel/import-catalog.db",
                    "SELECT count(*) FROM imported_files")[0][0],
              std::to_string(kFiles));
  }

  static constexpr int kFiles = 6;
  static constexpr size_t kFileSize = 24u << 20;
  static TempDir* card_;
  TempDir work;
};

TempDir* ImportKillTest::card_ = nullptr;

TEST_F(ImportKillTest, KilledBetweenFiles) {
  RunAndKill(false, [&](pid_t) { return VisibleFiles(work / "dest/shoot").size() >= 2; });
  ExpectConsistentAfterKill(false);
  ExpectRerunCompletes(false);
}

TEST_F(ImportKillTest, KilledDuringACopy) {
  // The moment the process holds a file open in the destination under no final name: the
  // bytes of a copy are on their way into a temporary file there.
  RunAndKill(false, [&](pid_t pid) { return WritingTemporaryIn(pid, work / "dest/shoot"); });
  ExpectConsistentAfterKill(false);
  ExpectRerunCompletes(false);
}

TEST_F(ImportKillTest, KilledDuringTheBackupPass) {
  RunAndKill(true, [&](pid_t) { return VisibleFiles(work / "backup/shoot").size() >= 1; });
  ExpectConsistentAfterKill(true);
  ExpectRerunCompletes(true);
}

}  // namespace
