// ostrel-cli hash FILE...
//
// One line per file, "<64 hex digits>  <path>", exactly as sha256sum prints it (so its output can
// be checked with `sha256sum -c`). A file that cannot be hashed is reported on standard error and
// makes the exit status 1; the other files are still hashed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/text_line.h"
#include "platform/hashing.h"

namespace OstrelCli {

namespace {

// Why a file gave no hash, in a few words, for the diagnostic line.
std::string WhyNotHashed(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "it could not be read";
}

}  // namespace

int RunHash(const Args& args) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return UsageError("hash: unknown option '" + JsonSafeText(arg) +
                        "' (use -- before a FILE starting with '-')");
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return UsageError("usage: ostrel-cli hash FILE...");

  int exitCode = kExitOk;
  for (const std::string& file : files) {
    const std::string digest = OstrelImport::Sha256OfFile(file);
    if (digest.empty()) {
      std::fflush(stdout);  // keep the two streams in order on a shared terminal
      std::fprintf(stderr, "ostrel-cli: cannot hash '%s': %s\n", JsonSafeText(file).c_str(),
                   WhyNotHashed(file).c_str());
      exitCode = kExitErrors;
      continue;
    }
    std::string line;
    if (NeedsLineEscape(file)) {
      line = "\\" + digest + "  " + LineEscaped(file) + "\n";
    } else {
      line = digest + "  " + file + "\n";
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  if (std::fflush(stdout) != 0) exitCode = kExitErrors;
  return exitCode;
}

}  // namespace OstrelCli
