#pragma once
// A file system that fails on command, for proving the import under faults: a FUSE passthrough
// over a backing folder, served by threads of the test process and mounted at a mount point, so
// that both the engine in the test and an ostrel-cli child process meet its faults through the
// real kernel. It caches nothing (every read and write reaches it, also with O_DIRECT), keeps
// the backing files' inode numbers (so same-file checks work through it), and removes an open
// file at once when it is unlinked.
//
// Faults are matched by operation and by path relative to the mount point: a match string
// equal to the path, to one of its leading folders, or to its last component (empty: every
// path). A fault fires until it has fired Times times (negative: without end) or is lifted.
// The mount needs /dev/fuse and root (or fusermount3); when it cannot be made, Ok() is false and
// Why() says why, so that a test can skip saying so.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OstrelTest {

enum class FaultOp {
  Read,       // fails (or stalls) a read whose range reaches Offset
  Write,      // fails a write with Error; with Error ENOSPC and AfterBytes, runs out of space
  Fsync,      // fsync and fdatasync of a file
  FsyncDir,   // fsync of a folder
  Rename,     // rename, also with RENAME_NOREPLACE
  Link,       // hard link
  Unlink,     // removal of a file
  ReadDir,    // listing a folder
  Open,       // opening or creating a file
};

struct Fault {
  FaultOp Op = FaultOp::Read;
  std::string Match;      // see above
  int Error = EIO;        // errno answered; 0 with a Stall: only stall
  uint64_t Offset = 0;    // Read: the byte whose read fails
  uint64_t AfterBytes = 0;  // Write: bytes let through (in all matching files) before Error
  std::chrono::milliseconds Stall{0};  // wait this long first (ended early by Lift or unmount)
  int Times = -1;
};

class FaultFs {
 public:
  // Mounts backing (which must exist) at mountPoint (created when missing).
  FaultFs(const std::string& backing, const std::string& mountPoint);
  ~FaultFs();  // lifts everything, unmounts and joins the serving threads
  FaultFs(const FaultFs&) = delete;
  FaultFs& operator=(const FaultFs&) = delete;

  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& MountPoint() const { return mountPoint_; }
  const std::string& Backing() const { return backing_; }

  void Add(const Fault& fault);
  // Removes every fault, puts the card back and releases every stalled operation.
  void Lift();
  // From now on every operation fails with error (EIO or ENODEV, as a card pulled out).
  void PullCard(int error = EIO);
  // Makes rename with RENAME_NOREPLACE answer EINVAL, as a file system that cannot do it, so
  // that writers fall back to a hard link.
  void SetNoReplaceRename(bool unsupported);

  // Bytes served by reads since the mount (nothing is cached, so every read of a file counts).
  uint64_t BytesRead() const;

  // How many times faults have fired (stalls included) since the mount.
  int Fired() const;
  // Waits until an operation is stalling (true) or the time is up (false).
  bool WaitForStall(std::chrono::milliseconds timeout);

  // Operations that change or sync names, in the order served: "create P", "fsync P",
  // "fsyncdir P", "rename P>Q", "link P>Q", "unlink P", "mkdir P" (paths relative to the mount).
  std::vector<std::string> Log() const;
  void ClearLog();

  // For the serving callbacks only.
  struct State;

 private:
  std::string backing_;
  std::string mountPoint_;
  bool mounted_ = false;
  std::string why_;
  std::unique_ptr<State> state_;
  void* fuse_ = nullptr;
  std::thread loop_;
};

}  // namespace OstrelTest
