// ostrel-cli import (and scan --exclude-imported) end to end, as a script would drive them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Returns the first column of the first row as text. A failed prepare or an empty result gives
// "<no row>" and an SQL NULL gives "<null>", so a test can compare strings and the failure message
// shows which one happened. The read-only open keeps a query from creating the database it looks
// for.
std::string QueryOne(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<no row>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    // The text belongs to the statement and must be copied before sqlite3_finalize frees it.
    out = text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
  }
  // The statement goes first, because sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// Names with a leading dot are left out, which covers "." and ".." as well as the hidden
// temporaries of a running copy. A folder that does not exist counts as 0, so a test can poll it
// before the import creates it.
size_t VisibleCount(const std::string& folder) {
  size_t count = 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
  }
  return count;
}

class ImportCliTest : public ::testing::Test {
 protected:
  // Two raw files, two JPEGs and one video over two folders. The default kinds take four of them,
  // which is where the 4s in the tests come from.
  void SetUp() override {
    WriteFile(dir / "card/DCIM/100/DSC_0001.NEF", OstrelTest::RandomBytes(30000, 1));
    WriteFile(dir / "card/DCIM/100/DSC_0002.JPG", OstrelTest::RandomBytes(20000, 2));
    WriteFile(dir / "card/DCIM/101/DSC_0003.NEF", OstrelTest::RandomBytes(30000, 3));
    WriteFile(dir / "card/DCIM/101/DSC_0004.JPG", OstrelTest::RandomBytes(20000, 4));
    WriteFile(dir / "card/DCIM/101/MOV_0005.MOV", OstrelTest::RandomBytes(50000, 5));
    OstrelTest::MakeDirs(dir / "dest");
    // The data and configuration folders lie inside the test's own directory, so the catalog and
    // journal start out empty and a user's real records are not touched.
    env = {{"XDG_DATA_HOME", dir / "data"}, {"XDG_CONFIG_HOME", dir / "config"}};
  }
  // Takes args by value because the program path is put in front. It reads env at the time of the
  // call, so a test can change the environment between two runs.
  OstrelTest::ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), OSTREL_CLI);
    return RunProcess(args, env);
  }
  std::string JournalDb() { return dir / "data/Halvorn/Ostrel/import-journal.db"; }

  TempDir dir;
  std::map<std::string, std::string> env;
};

TEST_F(ImportCliTest, ImportsChosenKindsReportsJsonAndRemembersWhatWasImported) {
  const auto first = Cli({"import", dir / "card", dir / "dest", "--folder-name", "shoot", "--json"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.err, "");  // no progress line off a terminal
  const auto report = nlohmann::json::parse(first.out);
  EXPECT_EQ(report["outcome"], "Success");
  EXPECT_EQ(report["copied"], 4);  // raw and JPEG by default, not the video
  EXPECT_EQ(report["destinationFolder"], dir / "dest/shoot");
  EXPECT_TRUE(report["postActions"].is_null());
  EXPECT_TRUE(report["backupFolder"].is_null());
  // Only the presence of these keys is checked: scripts may rely on the names, while the values
  // depend on the run.
  for (const char* key : {"jobId", "failed", "skipped", "backup", "catalogRecordFailures",
                          "postActionsVerified", "destinationCreateFailed", "backupCreateFailed"}) {
    EXPECT_TRUE(report.contains(key)) << key;
  }
  const auto& result = report["results"][0];
  for (const char* key : {"sourcePath", "fileName", "size", "modifiedTime", "destinationPath",
                          "status", "errorCode", "contentSha256"}) {
    EXPECT_TRUE(result.contains(key)) << key;
  }
  EXPECT_EQ(VisibleCount(dir / "dest/shoot"), 4u);
  // With no post-import action, a successful job is completed at once.
  EXPECT_EQ(QueryOne(JournalDb(), "SELECT success FROM import_jobs WHERE job_id = '" +
                                      report["jobId"].get<std::string>() + "'"),
            "1");

  // The scan marks by the same rule; a second import leaves the imported files out.
  const auto scan = Cli({"scan", dir / "card", "--exclude-imported", "--json"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  // The four imported files must be marked and the video must not, since the first run did not
  // take it.
  for (const auto& item : nlohmann::json::parse(scan.out)["items"]) {
    EXPECT_EQ(item["alreadyImported"], item["kind"] != "Video") << item["name"];
  }
  const auto again = Cli({"import", dir / "card", dir / "dest", "--folder-name", "shoot",
                          "--exclude-imported", "--kinds", "raw,jpeg,video"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Four files from the first import plus the video make 5. Had the others been copied again, the
  // count would be higher or the run would report a conflict.
  EXPECT_EQ(VisibleCount(dir / "dest/shoot"), 5u);  // only the video was new
  // The video has been imported by now too, so nothing is left to choose. That is a success with a
  // message, not an error.
  const auto nothing = Cli({"import", dir / "card", dir / "dest", "--exclude-imported",
                            "--kinds", "video"});
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_NE(nothing.out.find("nothing to import"), std::string::npos) << nothing.out;
}

TEST_F(ImportCliTest, RefusesWhatItCannotDoWithStatusTwo) {
  const std::string card = dir / "card";
  const std::string dest = dir / "dest";
  // Each row pairs a command line with a fragment that the error text must contain, so the wording
  // can change as long as it still names the problem.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"import", card}, "SOURCE and DESTINATION"},
      {{"import", card, dest, "--folder-name", "x", "--subfolder"}, "either"},
      {{"import", card, dest, "--delete-after", "--clear-card"}, "cannot be used together"},
      {{"import", card, dest, "--kinds", "raw,tiff"}, "tiff"},
      {{"import", card, dest, "--folder-name", "../elsewhere"}, "folder name"},
      {{"import", card, dest, "--folder-name", "a/b"}, "folder name"},
      {{"import", card, dest, "--folder-name"}, "needs a value"},
      {{"import", card, dest, "--frobnicate"}, "unknown option"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = Cli(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  // Refusal has to come before any work: none of these command lines may leave a visible entry in
  // the destination.
  EXPECT_EQ(VisibleCount(dest), 0u);
}

TEST_F(ImportCliTest, ExitStatusesFollowTheOutcome) {
  // A destination whose parent is missing cannot be created.
  EXPECT_EQ(Cli({"import", dir / "card", dir / "nowhere/x"}).exitCode, 4);
  // A backup root that does not exist either.
  EXPECT_EQ(Cli({"import", dir / "card", dir / "dest", "--folder-name", "b", "--backup",
                 dir / "nowhere"})
                .exitCode,
            4);
  // A missing source.
  EXPECT_EQ(Cli({"import", dir / "no-card", dir / "dest"}).exitCode, 1);
  // A catalog that cannot be opened: required for --exclude-imported, else imports unrecorded.
  env["XDG_DATA_HOME"] = dir / "data-broken";
  // A folder is created where the database file should be, so SQLite cannot open it.
  OstrelTest::MakeDirs(dir / "data-broken/Halvorn/Ostrel/import-catalog.db");
  EXPECT_EQ(Cli({"import", dir / "card", dir / "dest", "--exclude-imported"}).exitCode, 3);
  EXPECT_EQ(Cli({"scan", dir / "card", "--exclude-imported"}).exitCode, 3);
  // The same broken catalog without --exclude-imported: the four files are copied, the status
  // stays 0 and the report counts four records that could not be written.
  const auto unrecorded = Cli({"import", dir / "card", dir / "dest", "--folder-name", "u", "--json"});
  EXPECT_EQ(unrecorded.exitCode, 0) << unrecorded.err;
  EXPECT_EQ(nlohmann::json::parse(unrecorded.out)["catalogRecordFailures"], 4);
  EXPECT_EQ(VisibleCount(dir / "dest/u"), 4u);
}

TEST_F(ImportCliTest, InterruptOrTerminateCancelsAndCompletesTheJob) {
  // Eight files of 24 MiB, 192 MiB in all, so that the copying lasts long enough to be
  // interrupted.
  for (int i = 0; i < 8; ++i) {
    WriteFile(dir / ("big/DSC_" + std::to_string(i) + ".NEF"),
              OstrelTest::RandomBytes(24u << 20, static_cast<unsigned>(i)));
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    // A separate destination for each signal, so the second run does not find the files of the
    // first.
    const std::string dest = dir / ("dest/sig" + std::to_string(signal));
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      ::execl(OSTREL_CLI, OSTREL_CLI, "import", (dir / "big").c_str(), dest.c_str(), nullptr);
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A file shows up here only under its final name, so the first visible one means that one copy
    // is complete and others are still to come. The deadline stops the wait if the import never
    // gets that far.
    while (VisibleCount(dest) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The command must catch the signal and exit by itself; dying from the signal would not
    // satisfy this.
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    // 130 is 128 + 2, the shell's number for SIGINT, and it is expected for SIGTERM as well.
    EXPECT_EQ(WEXITSTATUS(status), 130) << signal;
    const size_t copied = VisibleCount(dest);
    EXPECT_GE(copied, 1u);
    // Fewer than eight shows that the signal really cut the run short; with all eight copied, the
    // test would prove nothing about cancelling.
    EXPECT_LT(copied, 8u);
    // "0|1" reads as not successful but with a completion time: a cancelled job is closed in the
    // journal and not left open.
    EXPECT_EQ(QueryOne(JournalDb(), "SELECT success || '|' || (completed_at IS NOT NULL) FROM "
                                    "import_jobs WHERE destination_folder = '" + dest + "'"),
              "0|1");
  }
}

TEST_F(ImportCliTest, ProgressLineOnlyOnATerminal) {
  int master = -1;
  // The child gets a pseudo-terminal as its standard streams, so the command sees a terminal,
  // unlike in the runs through Cli.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::execl(OSTREL_CLI, OSTREL_CLI, "import", (dir / "card").c_str(), (dir / "dest").c_str(),
            nullptr);
    ::_exit(127);
  }
  std::string terminal;
  char buffer[4096];
  // Reads until the child has gone and only then waits for it. Waiting first could block both
  // sides once the terminal's buffer is full.
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has gone
    terminal.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(terminal.find("4/4 files"), std::string::npos) << terminal;
  // Only the common prefix is looked for, since which names appear depends on how often the line
  // is redrawn.
  EXPECT_NE(terminal.find("DSC_000"), std::string::npos) << terminal;
}

}  // namespace
