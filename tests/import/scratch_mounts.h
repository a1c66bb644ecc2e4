#pragma once
// Real small file systems for tests that need one: a tmpfs of a fixed size (to fill a disk for
// real) and an exFAT volume through FUSE (no O_TMPFILE, no hard links, no RENAME_NOREPLACE, as
// on a camera card). Each is unmounted when the object goes away. When this machine does not
// allow the mount, Ok() is false and Why() says what failed, so the test can skip saying so.
#include <string>

namespace OstrelTest {

class ScratchTmpfs {
 public:
  ScratchTmpfs(const std::string& mountPoint, unsigned long long bytes);
  ~ScratchTmpfs();
  ScratchTmpfs(const ScratchTmpfs&) = delete;
  ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;
  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::string mountPoint_;
  bool mounted_ = false;
  std::string why_;
};

class ScratchExfat {
 public:
  // The image file lives beside the mount point.
  ScratchExfat(const std::string& mountPoint, unsigned long long bytes);
  ~ScratchExfat();
  ScratchExfat(const ScratchExfat&) = delete;
  ScratchExfat& operator=(const ScratchExfat&) = delete;
  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::string mountPoint_;
  std::string image_;
  std::string loopDevice_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace OstrelTest
