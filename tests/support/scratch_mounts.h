#pragma once
// Real small file systems for tests that need one: a tmpfs of a fixed size (to fill a disk for
// real), a ramfs (no direct I/O), an exFAT volume through FUSE (as on a camera card) and an ext4 volume whose device
// bytes a test can change behind the page cache. Each is unmounted when the object goes away. When this machine does not
// allow the mount, Ok() is false and Why() says what failed, so the test can skip saying so.
#include <string>

namespace OstrelTest {

class ScratchTmpfs {
 public:
  ScratchTmpfs(const std::string& mountPoint, unsigned long long bytes) : ScratchTmpfs(mountPoint, bytes, "tmpfs") {}
  ~ScratchTmpfs();
  ScratchTmpfs(const ScratchTmpfs&) = delete;
  ScratchTmpfs& operator=(const ScratchTmpfs&) = delete;
  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }

 protected:
  ScratchTmpfs(const std::string& mountPoint, unsigned long long bytes, const std::string& type);

 private:
  std::string mountPoint_;
  bool mounted_ = false;
  std::string why_;
};

// Memory like a tmpfs, without a size limit and without direct I/O.
class ScratchRamfs : public ScratchTmpfs {
 public:
  explicit ScratchRamfs(const std::string& mountPoint) : ScratchTmpfs(mountPoint, 0, "ramfs") {}
};

// A file system in an image file on a loop device, mounted at mountPoint; the image file lives
// beside the mount point.
class ScratchLoopVolume {
 public:
  enum class Kind {
    ExfatFuse,  // exFAT through FUSE: no O_TMPFILE, no hard links, no RENAME_NOREPLACE
    Ext4,       // the kernel's ext4, with direct I/O
  };
  // label: the file system's label ("" for none).
  ScratchLoopVolume(Kind kind, const std::string& mountPoint, unsigned long long bytes,
                    const std::string& label = "");
  ~ScratchLoopVolume();
  ScratchLoopVolume(const ScratchLoopVolume&) = delete;
  ScratchLoopVolume& operator=(const ScratchLoopVolume&) = delete;
  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // The image file: writing into it changes what the volume's device holds.
  const std::string& Image() const { return image_; }
  // The loop device ("/dev/loop3").
  const std::string& LoopDevice() const { return loopDevice_; }
  // Unmounts now (the loop device stays until the object goes); true when it was mounted.
  bool Unmount();

 private:
  std::string mountPoint_;
  std::string image_;
  std::string loopDevice_;
  bool mounted_ = false;
  std::string why_;
};

class ScratchExfat : public ScratchLoopVolume {
 public:
  ScratchExfat(const std::string& mountPoint, unsigned long long bytes,
               const std::string& label = "")
      : ScratchLoopVolume(Kind::ExfatFuse, mountPoint, bytes, label) {}
};

class ScratchExt4 : public ScratchLoopVolume {
 public:
  ScratchExt4(const std::string& mountPoint, unsigned long long bytes,
              const std::string& label = "")
      : ScratchLoopVolume(Kind::Ext4, mountPoint, bytes, label) {}
};

}  // namespace OstrelTest
