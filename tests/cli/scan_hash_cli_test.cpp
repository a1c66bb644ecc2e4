// Runs the real ostrel-cli binary on real folders: `scan` and `hash`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

using OstrelTest::ProcessResult;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Permission checks need an unprivileged user: root reads everything.
int AsUnprivileged(const std::function<int()>& body) {
  // The body answers 0 when its checks hold and a number of its own for each check that fails, so
  // a caller compares the result with 0 and a failure names the step that broke.
  return OstrelTest::RunningAsRoot() ? OstrelTest::RunAsNobody(body) : body();
}

// The list is taken by value, so putting the program in front leaves the caller's list as it was;
// UsageErrorsExitTwo still prints args.back() after the call.
ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), OSTREL_CLI);
  return RunProcess(args);
}

nlohmann::json ParseJson(const ProcessResult& r) {
  // With exceptions turned off, bad JSON comes back as a discarded value. The EXPECT then prints
  // the raw output, and being non-fatal it lets the test go on with that value.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

TEST(ScanCli, JsonRecordNewestFirst) {
  TempDir dir;
  WriteFile(dir / "DCIM/100/old.NEF", "old-bytes");
  WriteFile(dir / "DCIM/100/new.jpg", "n");
  WriteFile(dir / "DCIM/101/B.mov", "b");
  WriteFile(dir / "DCIM/101/a.mp4", "a");
  WriteFile(dir / "notes.txt", "skip");
  // B.mov and a.mp4 share one time, so their order rests on the name. The expected list puts a.mp4
  // first, which means letter case is ignored: by bytes 'B' (0x42) would come before 'a' (0x61).
  OstrelTest::SetMtime(dir / "DCIM/100/old.NEF", 1500000000);
  // The extra 500 nanoseconds are five ticks of 100 ns. They come back as ".0000005" in
  // modifiedTime and as the final + 5 in modifiedTimeTicks.
  OstrelTest::SetMtime(dir / "DCIM/100/new.jpg", 1700000000, 500);
  OstrelTest::SetMtime(dir / "DCIM/101/B.mov", 1600000000);
  OstrelTest::SetMtime(dir / "DCIM/101/a.mp4", 1600000000);

  const ProcessResult r = Cli({"scan", dir.path(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json j = ParseJson(r);
  EXPECT_EQ(j["status"], "Ok");
  EXPECT_EQ(j["errorCode"], 0);
  EXPECT_EQ(j["partial"], false);
  EXPECT_EQ(j["failedFolders"], nlohmann::json::array());
  // Five files were written; notes.txt is not a photo or video and is left out without making the
  // scan partial.
  ASSERT_EQ(j["items"].size(), 4u);
  std::vector<std::string> names;
  for (const auto& item : j["items"]) names.push_back(item["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"new.jpg", "a.mp4", "B.mov", "old.NEF"}));
  const nlohmann::json& last = j["items"][3];
  EXPECT_EQ(last["path"], dir / "DCIM/100/old.NEF");
  EXPECT_EQ(last["extension"], ".nef");
  EXPECT_EQ(last["size"], 9);
  EXPECT_EQ(last["modifiedTime"], "2017-07-14T02:40:00Z");
  // Ticks count 100 ns steps from 1601, so the 11644473600 seconds between 1601 and 1970 are added
  // before scaling: 13144473600 seconds become 131444736000000000.
  EXPECT_EQ(last["modifiedTimeTicks"], (1500000000ull + 11644473600ull) * 10000000ull);
  EXPECT_EQ(last["kind"], "Raw");
  EXPECT_EQ(last["alreadyImported"], false);
  EXPECT_EQ(j["items"][0]["modifiedTime"], "2023-11-14T22:13:20.0000005Z");
  EXPECT_EQ(j["items"][0]["modifiedTimeTicks"], (1700000000ull + 11644473600ull) * 10000000ull + 5);

  // The media all lie below DCIM and the top folder itself holds just notes.txt, so a flat scan
  // finds nothing and still succeeds.
  const ProcessResult flat = Cli({"scan", dir.path(), "--no-subfolders", "--json"});
  EXPECT_EQ(flat.exitCode, 0);
  EXPECT_EQ(ParseJson(flat)["items"].size(), 0u);
}

TEST(ScanCli, BadSourcesGiveStatusMessageAndExitOne) {
  TempDir dir;
  WriteFile(dir / "file.jpg", "x");
  struct Case {
    std::string source, status, words;
    int errorCode;
  } cases[] = {
      {dir / "missing", "NotFound", "was not found", 2},
      {dir / "file.jpg", "NotADirectory", "is not a folder", 0},
      {"", "EmptyPath", "no source folder", 0},
  };
  // A source that cannot be scanned still yields a full JSON record on standard output, with the
  // words for a reader on standard error. An empty SOURCE counts as a bad source with exit 1,
  // while leaving SOURCE out is a usage error with exit 2.
  for (const auto& c : cases) {
    const ProcessResult r = Cli({"scan", c.source, "--json"});
    EXPECT_EQ(r.exitCode, 1) << c.source;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    const nlohmann::json j = ParseJson(r);
    EXPECT_EQ(j["status"], c.status);
    EXPECT_EQ(j["errorCode"], c.errorCode);
    EXPECT_EQ(j["items"].size(), 0u);
  }
}

TEST(ScanCli, UnreadableSourceAndPartialScanAsUnprivilegedUser) {
  TempDir dir;
  WriteFile(dir / "closed/a.jpg", "a");
  WriteFile(dir / "card/ok.jpg", "o");
  WriteFile(dir / "card/locked/b.jpg", "b");
  // The modes are set before the switch to the unprivileged user, who then meets folders that can
  // be neither listed nor entered.
  ASSERT_EQ(::chmod((dir / "closed").c_str(), 0000), 0);
  ASSERT_EQ(::chmod((dir / "card/locked").c_str(), 0000), 0);
  const std::string closed = dir / "closed";
  const std::string card = dir / "card";
  const int rc = AsUnprivileged([&] {
    const ProcessResult denied = Cli({"scan", closed});
    if (denied.exitCode != 1 || denied.err.find("access to") == std::string::npos) return 1;
    if (denied.err.find("error 5") == std::string::npos) return 2;
    const ProcessResult partial = Cli({"scan", card, "--json"});
    if (partial.exitCode != 1) return 3;
    if (partial.err.find(card + "/locked/") == std::string::npos) return 4;
    const nlohmann::json j = nlohmann::json::parse(partial.out, nullptr, false);
    // A locked subfolder does not spoil the status: it stays "Ok" because the source itself was
    // read. What was missed shows in partial, errorCode, failedFolders and the exit code 1.
    if (j.is_discarded() || j["status"] != "Ok" || j["partial"] != true || j["errorCode"] != 5) return 5;
    if (j["failedFolders"] != nlohmann::json::array({card + "/locked/"})) return 6;
    if (j["items"].size() != 1 || j["items"][0]["name"] != "ok.jpg") return 7;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(ScanCli, UsageErrorsExitTwo) {
  TempDir dir;
  // One row each for a missing argument, one argument too many and an unknown option. Nothing may
  // reach standard output, so a script reading it cannot take the error text for results.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"scan"}, {"scan", dir.path(), dir.path()}, {"scan", dir.path(), "--bogus"},
           {"hash"}, {"hash", "--bogus"}}) {
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

// Awkward names must reach the hasher and the listing by their real bytes, and come out in the
// very form sha256sum uses for them.
TEST(HashCli, MatchesSha256sumForAwkwardNamesAndSizes) {
  TempDir dir;
  // The sizes cover no bytes at all, a few bytes, and 3 MiB + 1, which leaves a single byte over
  // after whole blocks of any power of two up to 1 MiB. The extensions are all media ones, because
  // the scan further down must list the same files.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.jpg", ""},
      {"abc.jpg", "abc"},
      {"big.mov", OstrelTest::RandomBytes(3 * 1024 * 1024 + 1, 7)},
      {"bad\xff\xfe utf8.jpg", "1"},
      {"with space.jpg", "2"},
      {"quote\"s'.jpg", "3"},
      {"-leading dash.jpg", "4"},
      {"new\nline.jpg", "5"},
      {"back\\slash.jpg", "6"},
      {"carriage\rreturn.jpg", "7"},
  };
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    WriteFile(dir / name, bytes);
    names.push_back(name);
  }
  // Relative names, run from the folder, so the leading dash is the first byte of an argument.
  std::vector<std::string> cli = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(), OSTREL_CLI,
                                  "hash", "--"};
  // sh takes the folder as $0 and the rest as "$@", so the names pass through unsplit and
  // unquoted. The exec hands the program's own exit code back, and "--" keeps "-leading dash.jpg"
  // from being read as an option.
  std::vector<std::string> reference = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(),
                                        "sha256sum", "--"};
  cli.insert(cli.end(), names.begin(), names.end());
  reference.insert(reference.end(), names.begin(), names.end());
  const ProcessResult ours = RunProcess(cli);
  const ProcessResult theirs = RunProcess(reference);
  // The reference must succeed first; otherwise two equally broken outputs could compare equal.
  ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
  EXPECT_EQ(ours.exitCode, 0) << ours.err;
  EXPECT_EQ(ours.out, theirs.out);
  // Published SHA-256 values for "abc" and for no input pin the digests without leaning on the
  // sha256sum run. An empty file is hashed like any other and is no error.
  EXPECT_NE(ours.out.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc.jpg\n"),
            std::string::npos);
  EXPECT_NE(ours.out.find("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty.jpg\n"),
            std::string::npos);

  // The listing names the same bytes: every scanned path hashes by itself.
  const ProcessResult scan = Cli({"scan", dir.path(), "--json"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_EQ(ParseJson(scan)["items"].size(), files.size());
  const ProcessResult lines = Cli({"scan", dir.path()});
  // The leading backslash marks a line whose name is escaped, as in sha256sum's output, and the 1
  // is the file's size in bytes.
  EXPECT_NE(lines.out.find("\\JPEG 1 "), std::string::npos);  // escaped line for the newline name
  EXPECT_NE(lines.out.find(dir / "new\\nline.jpg\n"), std::string::npos);
  EXPECT_NE(lines.out.find(dir / "bad\xff\xfe utf8.jpg\n"), std::string::npos);  // raw bytes in text
}

TEST(HashCli, UnhashableFilesAreReportedOthersStillHashed) {
  TempDir dir;
  WriteFile(dir / "good.jpg", "abc");
  OstrelTest::MakeDirs(dir / "folder.jpg");
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // hasher that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
  const ProcessResult r =
      Cli({"hash", dir / "missing.jpg", dir / "folder.jpg", dir / "pipe.jpg", dir / "good.jpg"});
  EXPECT_EQ(r.exitCode, 1);
  // The good file comes last, after three failures, and its line must be the whole of standard
  // output. The exit code still tells that something failed.
  EXPECT_EQ(r.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " +
                       (dir / "good.jpg") + "\n");
  for (const char* name : {"missing.jpg", "folder.jpg", "pipe.jpg"}) {
    EXPECT_NE(r.err.find("cannot hash '" + (dir / name) + "'"), std::string::npos) << r.err;
  }

  WriteFile(dir / "secret.jpg", "s");
  ASSERT_EQ(::chmod((dir / "secret.jpg").c_str(), 0000), 0);
  const std::string secret = dir / "secret.jpg";
  // A file that exists but may not be read has to give the system's reason, and no digest line.
  const int rc = AsUnprivileged([&] {
    const ProcessResult denied = Cli({"hash", secret});
    if (denied.exitCode != 1 || !denied.out.empty()) return 1;
    return denied.err.find("Permission denied") == std::string::npos ? 2 : 0;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
