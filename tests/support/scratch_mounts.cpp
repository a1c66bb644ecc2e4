/*
 * Mounts small file systems for tests and takes them down with the object. The memory-backed ones
 * use the mount system call directly, while the loop volumes run shell commands in a fixed order:
 * tool check, image file, format, loop device, mount. The first step that fails stores its reason
 * and ends the construction, leaving the object not mounted. Destruction then goes backwards
 * through mount, device and image, skipping a mount or device that was never reached.
 */
#include "tests/support/scratch_mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/test_support.h"

namespace OstrelTest {

ScratchTmpfs::ScratchTmpfs(const std::string& mountPoint, unsigned long long bytes, const std::string& type)
    : mountPoint_(mountPoint) {
  MakeDirs(mountPoint);
  // Only a tmpfs gets a size: 64 MiB gives "size=67108864,mode=0777". The open mode lets a process
  // without root rights write there.
  const std::string options = (type == "tmpfs" ? "size=" + std::to_string(bytes) + "," : "") + "mode=0777";
  if (::mount(type.c_str(), mountPoint.c_str(), type.c_str(), 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = "mounting a " + type + " is not permitted here: " + std::strerror(errno);
  }
}

ScratchTmpfs::~ScratchTmpfs() {
  // A lazy detach works even while files on the mount are still open, where a plain unmount would
  // fail as busy.
  if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

namespace {
// Runs a shell line with no descriptors but a private stdout pipe: a FUSE daemon started by it
// must not keep any pipe of the test program open.
bool Shell(const std::string& line, std::string* out = nullptr) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // dup2 clears close-on-exec on the copy, so descriptors 0 to 2 survive the exec.
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(pipeFds[1], 1);
    ::dup2(devnull, 2);
    ::close_range(3, ~0U, 0);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // End of file comes only when every holder of the write end has closed it, which is why the
  // parent closed its own copy first. A background process that keeps this stdout would hold the
  // loop here.
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out != nullptr) *out = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // A quote inside ends the quoted part, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
}  // namespace

ScratchLoopVolume::ScratchLoopVolume(Kind kind, const std::string& mountPoint, unsigned long long bytes,
                                     const std::string& label)
    : mountPoint_(mountPoint), image_(mountPoint + ".img") {
  MakeDirs(mountPoint);
  const bool exfat = kind == Kind::ExfatFuse;
  const std::string tools = exfat ? "command -v mkfs.exfat && command -v mount.exfat-fuse && command -v losetup"
                                  : "command -v mkfs.ext4 && command -v losetup";
  if (!Shell(tools)) {
    why_ = exfat ? "exfatprogs, exfat-fuse or losetup is not installed" : "mkfs.ext4 or losetup is not installed";
    return;
  }
  const int fd = ::open(image_.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  // ftruncate sets the size without writing data, so the image takes disk space only as blocks are
  // used.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    if (fd >= 0) ::close(fd);
    why_ = "cannot create the image file";
    return;
  }
  ::close(fd);
  // -F makes mkfs.ext4 accept a regular file instead of a block device.
  std::string mkfs = exfat ? "mkfs.exfat " : "mkfs.ext4 -q -F ";
  if (!label.empty()) mkfs += "-L " + Quote(label) + " ";
  if (!Shell(mkfs + Quote(image_) + " >/dev/null 2>&1")) {
    why_ = mkfs + "failed";
    return;
  }
  std::string device;
  // losetup picks a free device and prints its name with a newline, which must be stripped before
  // the name is quoted into later commands.
  if (!Shell("losetup -f --show " + Quote(image_) + " 2>/dev/null", &device) || device.empty()) {
    why_ = "no loop device can be attached here";
    return;
  }
  while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
  // Stored before the mount is tried, so the destructor detaches the device even if mounting
  // fails.
  loopDevice_ = device;
  // Without allow_other a FUSE mount is closed to users other than the one who mounted it.
  const std::string mount = exfat ? "mount.exfat-fuse -o allow_other " : "mount -t ext4 ";
  if (!Shell(mount + Quote(loopDevice_) + " " + Quote(mountPoint_))) {
    why_ = exfat ? "mounting exFAT through FUSE is not permitted here" : "mounting ext4 is not permitted here";
    return;
  }
  // Must follow the mount, so that it changes the root folder of the new volume and not the
  // directory hidden below it.
  if (!exfat) ::chmod(mountPoint_.c_str(), 0777);
  mounted_ = true;
}

bool ScratchLoopVolume::Unmount() {
  if (!mounted_) return false;
  // Cleared before the attempt, so the destructor does not unmount a second time.
  mounted_ = false;
  // The lazy unmount is tried only when the plain one fails, for example because a file is open.
  return Shell("umount " + Quote(mountPoint_) + " >/dev/null 2>&1 || umount -l " + Quote(mountPoint_));
}

ScratchLoopVolume::~ScratchLoopVolume() {
  if (mounted_) Shell("umount " + Quote(mountPoint_) + " >/dev/null 2>&1 || umount -l " + Quote(mountPoint_));
  // The device can be released only after the file system on it is unmounted.
  if (!loopDevice_.empty()) Shell("losetup -d " + Quote(loopDevice_) + " >/dev/null 2>&1");
  ::unlink(image_.c_str());
}

}  // namespace OstrelTest
