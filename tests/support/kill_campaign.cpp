/*
 * Runs one import program over and over on a scratch card and kills it with SIGKILL after random
 * delays. A template of random files is made and hashed once, and each round gets a card of hard
 * links to it, empty copy folders and empty databases. An uninterrupted calibration run comes
 * first, because its duration bounds the delays. Within a round nothing is reset between kills, so
 * every run meets what the killed one left, until a last run may finish and faces the stricter
 * check. world_ describes the current round to the checker, so StartRound must precede any run or
 * check.
 */
#include "tests/support/kill_campaign.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>
#include <thread>

#include "tests/support/import_invariants.h"
#include "tests/support/test_support.h"

namespace OstrelTest {
namespace {

using Clock = std::chrono::steady_clock;

// Both XDG folders lie below dataHome, so the child's databases land in the round, where world_
// looks for them and where they vanish with it.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dataHome) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dataHome + "/config").c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status (128 + signal when killed), or -1 after the timeout (the child is then killed).
int WaitExit(pid_t pid, std::chrono::seconds timeout) {
  // waitpid has no timeout of its own, hence the polling with WNOHANG. A child killed by SIGKILL
  // (9) is reported as 137.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Holds the template's hashes, the current round and the running totals of one campaign.
class Campaign {
 public:
  explicit Campaign(const KillCampaignOptions& options) : o_(options), random_(options.Seed) {}

  KillCampaignResult Run() {
    const auto started = Clock::now();
    RemoveTree(o_.WorkFolder);
    MakeTemplate();
    // How long one whole run takes here: the kills land anywhere within it.
    StartRound();
    const auto t0 = Clock::now();
    const int calibration = WaitExit(Spawn(Command(), Round() + "/data"), std::chrono::seconds(300));
    // At least 1 ms, so that the range for random delays does not shrink to nothing.
    runMicros_ = std::max<int64_t>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
    if (calibration != 0) Violation("the calibration run failed with " + std::to_string(calibration));
    Check(false, "after the calibration run");

    // Only kills that landed count: 20 kills at 4 per round make five rounds when none ends early,
    // and more otherwise.
    while (result_.Kills < o_.Kills) {
      StartRound();
      for (int k = 0; k < o_.KillsPerRound && result_.Kills < o_.Kills; ++k) {
        if (!KillOnce()) break;  // the run ended first: the round is complete
      }
      const int status = WaitExit(Spawn(Command(), Round() + "/data"), std::chrono::seconds(300));
      if (status != 0) Violation("the final rerun ended with " + std::to_string(status));
      Check(true, "after the final rerun");
      // Counted after the round's last check, so violation lines number the rounds from 0.
      ++result_.Rounds;
    }
    result_.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result_;
  }

 private:
  std::string Round() const { return o_.WorkFolder + "/round"; }

  std::vector<std::string> Command() const {
    std::vector<std::string> argv = {o_.Cli, "import", Round() + "/card", Round() + "/dest",
                                     "--folder-name", "shoot", "--kinds", "raw,jpeg,video",
                                     "--backup", Round() + "/backup"};
    if (o_.DeleteAfter) argv.push_back("--delete-after");
    return argv;
  }

  void MakeTemplate() {
    const std::string folder = o_.WorkFolder + "/template/DCIM/100TEST";
    for (int i = 0; i < o_.Files; ++i) {
      // Of eight files, 3 and 7 become .JPG, 6 becomes .MOV and the other five .NEF.
      const char* ext = i % 4 == 3 ? ".JPG" : i % 8 == 6 ? ".MOV" : ".NEF";
      const std::string path = folder + "/DSC_" + std::to_string(1000 + i) + ext;
      // Sizes cycle through the whole, a half and a third of FileSize. Each file has its own seed,
      // so that contents differ and the catalog can hold each one once.
      WriteFile(path, RandomBytes(static_cast<size_t>(o_.FileSize) / (i % 3 + 1), o_.Seed * 131 + i));
      SetMtime(path, 1'700'000'000 + i);
    }
    ImportWorld hashed;
    hashed.AddSourcesIn(folder);
    sources_ = hashed.Sources;
  }

  // A fresh card (hard links of the template, so a delete takes nothing from it) and no copies.
  void StartRound() {
    RemoveTree(Round());
    MakeDirs(Round() + "/card/DCIM/100TEST");
    MakeDirs(Round() + "/dest");
    MakeDirs(Round() + "/backup");
    MakeDirs(Round() + "/data");
    world_ = ImportWorld();
    for (const auto& [name, source] : sources_) {
      const std::string path = Round() + "/card/DCIM/100TEST/" + name;
      // A card without its files would make every round pass for nothing.
      if (::link(source.Path.c_str(), path.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "link " + path);
      }
      // The path is the card's link but the hash comes from the template, so it stays known after
      // the import deletes the link.
      world_.Sources[name] = ImportWorld::Source{path, source.Sha256};
    }
    world_.CopyFolders = {Round() + "/dest/shoot", Round() + "/backup/shoot"};
    world_.CatalogPath = Round() + "/data/Halvorn/Ostrel/import-catalog.db";
    world_.JournalPath = Round() + "/data/Halvorn/Ostrel/import-journal.db";
  }

  // One run killed at a random moment; false when it ended first.
  bool KillOnce() {
    // The range includes both ends: 0 may kill the child before it has even started the program.
    std::uniform_int_distribution<int64_t> moment(0, runMicros_);
    const int64_t delay = moment(random_);
    const pid_t pid = Spawn(Command(), Round() + "/data");
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An ended child stays a zombie until waitpid, so kill succeeds on it too; only the wait
    // status tells whether the signal ended the run.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (killed) {
      ++result_.Kills;
    } else {
      ++result_.EndedFirst;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Violation("a run ended with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
      }
    }
    Check(false, "after a kill at " + std::to_string(delay) + " us");
    return killed;
  }

  // Between kills an unfinished import is allowed, so only the standing promises are checked;
  // completed also demands every file copied once.
  void Check(bool completed, const std::string& when) {
    for (const std::string& line : completed ? CompletedViolations(world_) : InvariantViolations(world_)) {
      Violation(line + " (round " + std::to_string(result_.Rounds) + ", " + when + ")");
    }
  }

  void Violation(const std::string& line) {
    ++result_.Violations;
    // The counter takes in every violation, while the kept text stops at 20 lines.
    if (result_.FirstViolations.size() < 20) result_.FirstViolations.push_back(line);
  }

  KillCampaignOptions o_;
  std::mt19937_64 random_;
  std::map<std::string, ImportWorld::Source> sources_;
  ImportWorld world_;
  int64_t runMicros_ = 1000;
  KillCampaignResult result_;
};

}  // namespace

KillCampaignResult RunKillCampaign(const KillCampaignOptions& options) {
  Campaign campaign(options);
  KillCampaignResult result = campaign.Run();
  RemoveTree(options.WorkFolder);
  return result;
}

}  // namespace OstrelTest
