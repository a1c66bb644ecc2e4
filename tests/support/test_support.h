#pragma once
// Small helpers shared by every test program: real temporary folders, file I/O, child processes.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace OstrelTest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Creates parent folders as needed. Throws on failure.
void WriteFile(const std::string& path, const std::string& bytes);
void MakeDirs(const std::string& path);
// Whole file as bytes; throws when it cannot be read.
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);  // lstat succeeds
// Sets the modification time (seconds + nanoseconds since 1970).
void SetMtime(const std::string& path, long long seconds, long nanoseconds = 0);
// n pseudo-random bytes from a seed (same seed, same bytes).
std::string RandomBytes(size_t n, unsigned seed);
// The entry names of a folder (without "." and ".."), sorted; empty when it cannot be listed.
std::vector<std::string> ListNames(const std::string& folder);
// Recursive removal, ignoring errors (restores write bits first).
void RemoveTree(const std::string& path);

struct ProcessResult {
  int exitCode = -1;  // 128 + signal when killed by a signal
  std::string out;
  std::string err;
};

// Runs argv[0] with the arguments; env entries are added to (or replace) the environment.
// stdin is /dev/null.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {});

// True when the test runs as root (which reads everything, so permission tests must drop to
// an unprivileged user).
bool RunningAsRoot();
// Runs body in a child process with uid/gid 65534 (nobody); returns the child's exit code
// (body's return value), or -1 when the child could not drop privileges.
int RunAsNobody(const std::function<int()>& body);

// For a test that started a udevd of its own (the machine runs none) and has stopped it: removes
// the /dev/disk/by-label links to loop devices that it left. They outlive the udevd that made
// them, nobody else removes them, and they would name the next file system that any test makes
// on the same loop device.
void ForgetLoopLabelLinks();

}  // namespace OstrelTest
