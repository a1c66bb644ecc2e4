// `ostrel-cli import` run in this process, so that the session's test hooks reach into it: what
// happens between the run's verification and the deletes (copies removed, unmounted, a source
// rewritten), and one table of how each outcome is told on its lines, in its JSON and by `jobs`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "import/copy_pass.h"
#include "import/import_session.h"
#include "tests/support/test_support.h"

namespace {

using OstrelImport::PostImportRequest;
using OstrelImport::SessionTestHooks;
using OstrelTest::PathExists;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

struct CliRun {
  // Stays -1 until the command has returned, a value that none of the expected exit codes should
  // match.
  int Exit = -1;
  std::string Out;
  std::string Err;
  nlohmann::json Json() const {
    nlohmann::json j = nlohmann::json::parse(Out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << Out << Err;
    return j;
  }
};

// One command in this process, with the session hooks set for its duration.
CliRun RunCommand(int (*command)(const OstrelCli::Args&), const OstrelCli::Args& args,
                  SessionTestHooks hooks = {}) {
  // The hooks are global to the process and often capture a test's locals by reference, so they
  // are set just before the command and cleared after it, before those locals go.
  OstrelImport::SetSessionTestHooks(std::move(hooks));
  // gtest allows one capture per stream at a time, so each must be collected before the next
  // begins. For the same reason RunCommand cannot be called from inside a hook.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  CliRun run;
  run.Exit = command(args);
  run.Out = testing::internal::GetCapturedStdout();
  run.Err = testing::internal::GetCapturedStderr();
  OstrelImport::SetSessionTestHooks({});
  return run;
}

// A card with four shots, a destination and a backup, all in one temporary folder. The members
// build on one another in the order they are declared: tmp first, then card, then folder.
struct Card {
  TempDir tmp;
  std::string card = tmp / "card";
  std::string folder = card + "/DCIM/100NIKON";
  std::string dest = tmp / "Pictures";
  std::string backup = tmp / "Backup";
  std::vector<std::string> names = {"DSC_0001.NEF", "DSC_0001.JPG", "DSC_0002.NEF", "DSC_0003.JPG"};

  // The commands run in this process, so the environment is changed here and not passed to a
  // child. Each Card thereby starts with an empty journal, and the newest job can only be the one
  // its own test made.
  Card() {
    ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    // File i holds 40000 + 1000 * i bytes, 166000 in all for the four. Other cases lean on these
    // sizes, such as the rewritten source of 42000 bytes and the 64 KiB backup medium.
    for (size_t i = 0; i < names.size(); ++i) {
      WriteFile(Source(i), OstrelTest::RandomBytes(40000 + 1000 * i, static_cast<unsigned>(i + 7)));
      OstrelTest::SetMtime(Source(i), 1709805600 + static_cast<long long>(i));
    }
    OstrelTest::MakeDirs(dest);
    OstrelTest::MakeDirs(backup);
  }
  std::string Source(size_t i) const { return folder + "/" + names[i]; }
  // The "job" level comes from the --folder-name that Import passes; the two must change together.
  std::string Copy(size_t i) const { return dest + "/job/" + names[i]; }
  std::string BackupCopy(size_t i) const { return backup + "/job/" + names[i]; }
  // The list starts after the command's name, since RunImport is called directly. It asks for JSON
  // because the tests parse the run's output.
  OstrelCli::Args Import(std::vector<std::string> more) const {
    OstrelCli::Args args = {card, dest, "--folder-name", "job", "--json"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Goes by existence alone, so a source with new content still counts as left. Files a setup
  // writes without adding them to names are not seen here.
  std::set<std::string> Left() const {
    std::set<std::string> left;
    for (size_t i = 0; i < names.size(); ++i) {
      if (PathExists(Source(i))) left.insert(names[i]);
    }
    return left;
  }
  // What `ostrel-cli jobs` says about the newest job: its RESULT word and JSON "result".
  std::pair<std::string, std::string> NewestJobResult() const {
    const CliRun line = RunCommand(OstrelCli::RunJobs, {"--limit", "1"});
    const CliRun json = RunCommand(OstrelCli::RunJobs, {"--limit", "1", "--json"});
    std::string word;
    // RESULT is the fourth field, so the third space is sought: in "a b c success files=1" it is
    // at 5, the next at 13, and 13 - 5 - 1 takes the 7 letters of "success". With no job the
    // output is empty: each find gives npos, npos + 1 wraps to 0, and the word stays empty.
    const size_t third = line.Out.find(' ', line.Out.find(' ', line.Out.find(' ') + 1) + 1);
    if (third != std::string::npos) word = line.Out.substr(third + 1, line.Out.find(' ', third + 1) - third - 1);
    const nlohmann::json jobs = json.Json();
    return {word, jobs.is_array() && !jobs.empty() ? jobs[0].value("result", "") : ""};
  }
};

// Between the verification and the deletes, the copies change; every source whose copies are not
// intact at its delete stays, and is named.
TEST(CliSession, ASourceIsDeletedOnlyWhileItsCopiesStandAtThatMoment) {
  struct Case {
    const char* name;
    bool needsRoot;
    // Called from the hook, once the copies are verified and before the first source is deleted.
    std::function<void(Card&)> wait;
    std::set<std::string> left;
  };
  // The first case takes one source's main copy and another's backup copy, showing that losing
  // either one keeps the source. The rewritten source has the size it had before, 40000 + 2 * 1000
  // bytes, so size alone cannot give it away. Unmounting takes all the main copies at once while
  // the backups stand.
  const std::vector<Case> cases = {
      {"copies removed", false,
       [](Card& c) {
         ::unlink(c.Copy(0).c_str());
         ::unlink(c.BackupCopy(1).c_str());
       },
       {"DSC_0001.NEF", "DSC_0001.JPG"}},
      {"a source rewritten", false,
       [](Card& c) { WriteFile(c.Source(2), std::string(42000, 'r')); },
       {"DSC_0002.NEF"}},
      {"the destination unmounted", true,
       [](Card& c) { ASSERT_EQ(::umount2(c.dest.c_str(), MNT_DETACH), 0); },
       {"DSC_0001.NEF", "DSC_0001.JPG", "DSC_0002.NEF", "DSC_0003.JPG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !OstrelTest::RunningAsRoot()) continue;
    Card card;
    if (c.needsRoot) {
      // Mounted before the import, so the copies land on the tmpfs. Once it is detached, the path
      // shows the empty folder underneath.
      ASSERT_EQ(::mount("tmpfs", card.dest.c_str(), "tmpfs", 0, "size=8m"), 0);
    }
    SessionTestHooks hooks;
    hooks.BeforePostActions = [&](const PostImportRequest&) { c.wait(card); };
    const CliRun run = RunCommand(OstrelCli::RunImport,
                                  card.Import({"--backup", card.backup, "--delete-after"}), hooks);
    // The hook has normally detached it already and this call then fails unnoticed; it matters
    // when the run ended before reaching the hook.
    if (c.needsRoot) ::umount2(card.dest.c_str(), MNT_DETACH);
    EXPECT_EQ(run.Exit, OstrelCli::kExitPostActionFailed) << run.Err;
    EXPECT_EQ(card.Left(), c.left);
    for (const std::string& name : c.left) {
      EXPECT_NE(run.Err.find("not deleted: " + card.folder + "/" + name), std::string::npos)
          << run.Err;
    }

    const nlohmann::json j = run.Json();
    EXPECT_EQ(j["postActions"]["notDeleted"], c.left.size());
    // The copying itself went well, yet a source that could not be deleted makes the whole job
    // "failed" in the journal.
    EXPECT_EQ(card.NewestJobResult().first, "failed");
  }
}

// Each outcome once: what the lines, the JSON and the journal (through `jobs`) say.
TEST(CliSession, OutcomesAreToldRight) {
  // setup and hooks may be left empty, and the loop checks for that before calling them. An empty
  // err means that no particular line is looked for.
  struct Case {
    const char* name;
    std::function<void(Card&)> setup;
    std::function<OstrelCli::Args(const Card&)> args;
    std::function<SessionTestHooks(Card&)> hooks;
    int exit;
    std::string err;      // a line the run must write on standard error
    std::string result;   // `jobs` RESULT of the job; empty: no job was made
    std::function<void(const Card&, const nlohmann::json&)> json;
  };
  // The number of files a Card starts with; the last case uses it to act just when the final file
  // is done.
  const size_t n = 4;
  // Gives a function that builds the hooks once the loop has made its Card. The position is
  // captured by value because this call has ended by then; the card is captured by reference and
  // outlives the run.
  const auto pullCardAfter = [](uint32_t at) {
    return [at](Card& card) {
      SessionTestHooks hooks;
      hooks.AfterFile = [&card, at](uint32_t done, uint32_t) {
        if (done != at) return;
        for (size_t i = 0; i < card.names.size(); ++i) ::unlink(card.Source(i).c_str());
      };
      return hooks;
    };
  };
  // 251 letters and ".NEF" make 255 bytes, the usual limit for one file name on Linux, so there is
  // no room to append anything.
  const std::string longName = std::string(251, 'L') + ".NEF";
  const std::vector<Case> cases = {
      // 40 more files: the copies run at most 32 files ahead of the first one finished, so the
      // last ones are not begun when the card goes.
      {"card pulled mid-run: failed with its reason, never skipped",
       [](Card& c) {
         // The new files join names, so Source finds them and pulling the card removes them too.
         for (int i = 0; i < 40; ++i) {
           c.names.push_back("DSC_" + std::to_string(1000 + i) + ".JPG");
           WriteFile(c.Source(c.names.size() - 1), "photo " + std::to_string(i));
         }
       },
       [](const Card& c) { return c.Import({}); }, pullCardAfter(1), OstrelCli::kExitErrors,
       "", "failed",
       [](const Card&, const nlohmann::json& j) {
         EXPECT_GE(j["failed"].get<int>(), 8);
         EXPECT_EQ(j["skipped"], 0);
         // The 4 shots of the Card and the 40 added here: each file ends as copied or failed, and
         // none drops out of the count.
         EXPECT_EQ(j["copied"].get<int>() + j["failed"].get<int>(), 44);
         // Each with its reason: gone (2) for the files not begun, a data error for a file
         // whose source went while it was being checked.
         int gone = 0;
         for (const auto& r : j["results"]) {
           if (r["status"] != "Failed") continue;
           EXPECT_NE(r["errorCode"], 0);
           gone += r["errorCode"] == 2 ? 1 : 0;
         }
         EXPECT_GE(gone, 8);
       }},
      // The backup is written in the same pass as the copies: its medium (64 KiB, the card's
      // files about 40 KB each) fills while every main copy stands. Mounting needs root.
      {"backup medium full: the backup is incomplete, with its count",
       [](Card& c) { ASSERT_EQ(::mount("tmpfs", c.backup.c_str(), "tmpfs", 0, "size=64k"), 0); },
       [](const Card& c) { return c.Import({"--backup", c.backup}); }, {},
       OstrelCli::kExitErrors, "the backup is incomplete: ", "failed",
       [](const Card& c, const nlohmann::json& j) {
         // Even the two smallest files need 81000 bytes and the medium has 65536, so they cannot
         // both fit. The main copies must not suffer from that. The check also unmounts the
         // medium, while the card still exists.
         EXPECT_EQ(j["copied"], 4);
         EXPECT_GE(j["backup"]["failed"].get<int>(), 1);
         EXPECT_EQ(j["backup"]["copied"].get<int>() + j["backup"]["failed"].get<int>(), 4);
         ::umount2(c.backup.c_str(), MNT_DETACH);
       }},
      {"a backup inside the destination is refused before any copy", {},
       [](const Card& c) { return c.Import({"--backup", c.dest + "/job/inner"}); }, {},
       OstrelCli::kExitUsage, "the backup folder is, or lies inside or around, the destination",
       "",
       [](const Card& c, const nlohmann::json& j) {
         EXPECT_EQ(j["outcome"], "BackupOverlapsDestination");
         // The job folder must not even have been created, which shows that the refusal came
         // before any writing.
         EXPECT_FALSE(PathExists(c.dest + "/job"));
       }},
      {"the source as the destination is refused before any copy", {},
       [](const Card& c) { return OstrelCli::Args{c.card, c.tmp.path(), "--folder-name", "card", "--json"}; },
       {}, OstrelCli::kExitUsage, "SOURCE and DESTINATION are the same folder", "",
       [](const Card& c, const nlohmann::json& j) {
         // DESTINATION is the parent folder here, and only with the folder name "card" added does
         // it become SOURCE. The comparison therefore has to use the final folder, not the
         // argument as typed.
         EXPECT_EQ(j["outcome"], "SourceIsDestination");
         EXPECT_EQ(OstrelTest::ListNames(c.folder).size(), 4u);
       }},
      {"the source as the backup is refused before any copy", {},
       [](const Card& c) {
         // The folder name is added to the backup root as well, so the parent folder plus "card"
         // is again SOURCE.
         return OstrelCli::Args{c.card, c.dest, "--folder-name", "card", "--backup", c.tmp.path(), "--json"};
       },
       {}, OstrelCli::kExitUsage, "SOURCE and the backup folder are the same folder", "",
       [](const Card& c, const nlohmann::json& j) {
         EXPECT_EQ(j["outcome"], "SourceIsBackup");
         EXPECT_FALSE(PathExists(c.dest + "/card"));
       }},
      {"an eject that cannot happen is told and is no success", {},
       [](const Card& c) { return c.Import({"--eject"}); }, {}, OstrelCli::kExitPostActionFailed,
       "the source cannot be ejected", "failed",
       [](const Card&, const nlohmann::json& j) {
         // The source is an ordinary folder in a temporary directory, with no medium of its own to
         // eject. The copies are made, but the job still counts as failed.
         EXPECT_EQ(j["postActions"]["ejectImpossible"], true);
       }},
      {"a taken name at the length limit is copied under a shorter stem",
       [longName](Card& c) {
         // The same name with other content already lies in the job folder, so the new shot is no
         // duplicate and needs a name of its own.
         WriteFile(c.folder + "/" + longName, "this shot");
         WriteFile(c.dest + "/job/" + longName, "another shot, same name");
       },
       [](const Card& c) { return c.Import({}); }, {}, OstrelCli::kExitOk, "", "success",
       [longName](const Card& c, const nlohmann::json& j) {
         EXPECT_EQ(j["copied"], 5);
         // The expected path comes from the program's own function for the first alternative name.
         // This checks that the import uses that name and puts the right bytes there, not how the
         // name is formed.
         const std::string shortened = OstrelPhotos::BuildCandidateName(c.dest + "/job/", longName, 1);
         bool found = false;
         for (const auto& r : j["results"]) found = found || r["destinationPath"] == shortened;
         EXPECT_TRUE(found) << j["results"].dump();
         EXPECT_EQ(OstrelTest::ReadFile(shortened), "this shot");
       }},
      {"a cancel during the deletes is recorded as cancelled", {},
       [](const Card& c) { return c.Import({"--delete-after"}); },
       [](Card&) {
         SessionTestHooks hooks;
         // The signal reaches the test's own process, so the import must have its handler in place
         // by now; the default action for SIGINT would end the whole test program.
         hooks.BeforePostActions = [](const PostImportRequest&) { ::raise(SIGINT); };
         return hooks;
       },
       OstrelCli::kExitCancelled, "cancelled; the files not deleted stay on the source",
       "cancelled",
       [](const Card& c, const nlohmann::json&) { EXPECT_EQ(c.Left().size(), 4u); }},
      {"a cancel after the last file was copied is recorded as cancelled", {},
       [](const Card& c) { return c.Import({"--delete-after"}); },
       [n](Card&) {
         SessionTestHooks hooks;
         hooks.AfterFile = [n](uint32_t done, uint32_t) {
           // Cancels as the fourth and last file finishes: all the copies exist, but the run has
           // not gone on to the deletes. The outcome must be Cancelled even with copied at 4, and
           // the sources stay.
           if (done == n) ::raise(SIGINT);
         };
         return hooks;
       },
       OstrelCli::kExitCancelled, "", "cancelled",
       [](const Card& c, const nlohmann::json& j) {
         EXPECT_EQ(j["outcome"], "Cancelled");
         EXPECT_EQ(j["copied"], 4);
         EXPECT_EQ(c.Left().size(), 4u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case that mounts is known by the start of its name, so renaming it means changing this
    // text too.
    if (std::string(c.name).rfind("backup medium full", 0) == 0 && !OstrelTest::RunningAsRoot()) continue;
    Card card;
    if (c.setup) c.setup(card);
    const CliRun run = RunCommand(OstrelCli::RunImport, c.args(card),
                                  c.hooks ? c.hooks(card) : SessionTestHooks{});
    EXPECT_EQ(run.Exit, c.exit) << run.Err;
    if (!c.err.empty()) {
      EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
    }
    // Parsed for each case, so a run refused before any copying must print valid JSON as well.
    const nlohmann::json j = run.Json();
    if (c.json) c.json(card, j);
    // The plain word and the JSON field must agree. For a refused run both are empty, because the
    // fresh journal holds no job.
    const auto [word, json] = card.NewestJobResult();
    EXPECT_EQ(word, c.result);
    EXPECT_EQ(json, c.result);
  }
}

}  // namespace
