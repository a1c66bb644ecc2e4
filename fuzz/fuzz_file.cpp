/*
 * Keeps one in-memory file per process and refills it for each input, so the path stays the same
 * and the content lasts only until the next call.
 */
#include "fuzz/fuzz_file.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

const std::string& FuzzFilePath(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("ostrel-fuzz", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return path;
}
