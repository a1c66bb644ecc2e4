#pragma once
// A new file that appears under its final name only once its bytes are on the storage device,
// and never in place of a file that already holds that name. Every writer of new files into a
// user's folders (local copies, device downloads) goes through it, so a crash or power cut can
// leave at most a hidden temporary, never a partial file under a real name.
//
// The bytes go into a temporary in the target folder: an unnamed O_TMPFILE inode where the file
// system allows it, else a hidden ".ostrel-<16 hex>.partial" name held under an exclusive flock
// for its whole life. Commit syncs the data, then names it without replacing (linkat of the
// unnamed inode; renameat2 NOREPLACE; link + unlink; on FAT-like file systems a rename after
// checking the name is free), then syncs the folder. Hidden temporaries whose lock is free were
// left by a killed process and are removed by the next file opened in that folder.
//
// All results are errno-style: 0 or the errno value met.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace OstrelImport {

class DurableFile {
 public:
  DurableFile() = default;
  ~DurableFile();  // abandons an uncommitted file
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Opens the folder the file will live in (and clears temporaries a killed process left there).
  int OpenFolder(const std::string& folder);

  // 0 when name is free in the folder, EEXIST when something holds it, EINVAL when it is not a
  // plain name inside the folder (empty, ".", "..", a "/" or a NUL), else the errno of the check.
  int CheckName(const std::string& name) const;

  // Creates the temporary. mode is the creation mode (the umask applies); callers that carry a
  // source's permission bits create with 0600 and set them later on fd().
  int Create(mode_t mode);

  // The temporary's descriptor, for fchmod/futimens/fallocate; -1 before Create or after the end.
  int fd() const { return fd_; }

  // Reserves size bytes without changing the file's length, so that a full disk fails before
  // gigabytes move. Only ENOSPC and EDQUOT are reported; a file system without the call is fine.
  int Reserve(uint64_t size);

  // Appends all of data (short writes and EINTR are retried). Written stretches are handed to the
  // device as they fill, so that the final sync waits only for the tail.
  int Write(const void* data, size_t size);

  // Syncs the bytes, gives them the name (EEXIST, with nothing changed, when it was taken
  // meanwhile), syncs the folder and drops the file's cached pages so that a later read-back
  // reads the device. EEXIST keeps the synced temporary, so Commit may be called again with
  // another name; any other error abandons it. On success the name is durable.
  int Commit(const std::string& name);

  // Drops the temporary. Safe to call at any time and more than once; never touches a name the
  // file was committed under.
  void Abandon();

  bool Committed() const { return committed_; }

 private:
  int Publish(const std::string& name);

  int dirFd_ = -1;
  int fd_ = -1;
  std::string hiddenName_;  // empty for an unnamed temporary
  uint64_t written_ = 0;
  uint64_t writebackStart_ = 0;
  bool committed_ = false;
};

// Splits "folder/name" into its folder ("." when there is none, "/" for the root) and last part.
void SplitTargetPath(const std::string& target, std::string& folder, std::string& name);

// Removes hidden temporaries that a killed writer left in the folder (only ones no live writer
// holds). Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder);

}  // namespace OstrelImport
