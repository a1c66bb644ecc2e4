/*
 * Gives tests real files, folders and child processes through POSIX calls and std::filesystem.
 * Helpers that prepare or read a fixture throw when a step fails, so a test does not carry on with
 * half of it, while removal and listing pass over errors. TempDir ties a folder's life to an
 * object by calling RemoveTree at its end. The two functions that start children fork, wait for
 * the child through interrupted calls and turn its wait status into a plain number.
 */
#include "tests/support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace OstrelTest {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, since such a path would change its meaning with the working
  // folder.
  std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                        "/ostrel-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
  ::chmod(path_.c_str(), 0755);  // so a test may descend into it as an unprivileged user
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

void MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::path(path), ec);
  if (ec) throw std::runtime_error("create_directories " + path + ": " + ec.message());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const fs::path p(path);
  if (p.has_parent_path()) MakeDirs(p.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void SetMtime(const std::string& path, long long seconds, long nanoseconds) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = nanoseconds;
  // The access time is set to the same moment, and for a symlink the link itself is changed, not
  // its target.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + path + ": " + std::strerror(errno));
  }
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(n, '\0');
  // One generator step per byte, keeping the low 8 bits; drawing them differently would change the
  // bytes that a seed stands for.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(gen() & 0xFF);
  return bytes;
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  // Deleting an entry needs write permission on its folder, so folders are opened up first. The
  // body runs before increment descends, so a subfolder with mode 000 is readable by the time it
  // is entered.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path.c_str(), 0755);
  fs::remove_all(path, ec);
}

namespace {

// Reads until end of file or an error. On a pipe the end comes only when every write end is
// closed, which is why RunProcess closes its own first.
std::string ReadAll(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return data;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec, so no other child (or a daemon started by this one) keeps our pipes open.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // Set before execvp, so a PATH given in env also decides where the program is found.
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ProcessResult result;
  // Both pipes are drained at the same time: a child blocked on a full stderr pipe would otherwise
  // not finish stdout, and both sides would wait forever.
  std::thread errReader([&] { result.err = ReadAll(errPipe[0]); });
  result.out = ReadAll(outPipe[0]);
  errReader.join();
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  }
  return result;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

void ForgetLoopLabelLinks() {
  const std::string folder = "/dev/disk/by-label";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  // Links are gathered first and removed after the listing, so the folder does not change while
  // readdir walks it.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string link = folder + "/" + entry->d_name;
    char target[256] = {};
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // Targets are relative to the by-label folder: "../../loop3" means /dev/loop3. Entries that
    // are not links make readlink fail and are passed over.
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("../../loop", 0) == 0) {
      stale.push_back(link);
    }
  }
  ::closedir(dir);
  for (const std::string& link : stale) ::unlink(link.c_str());
}

// Body works on the child's copy of memory, so only its return value comes back, cut to 8 bits.
int RunAsNobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Drop supplementary groups (root's) first, so no group permission leaks through.
    if (::getuid() == 0 && ::setgroups(0, nullptr) != 0) ::_exit(255);
    // The group goes first, because after setuid the process may no longer change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // 255 is reserved for a failed drop of privileges, so a body returning 255 also reads as -1, as
  // does a death by signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

}  // namespace OstrelTest
