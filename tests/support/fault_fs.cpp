// Serves a backing directory through a FUSE mount and makes chosen operations fail, stall or stop
// short. The constructor mounts it and starts a thread that runs the serving loop; a handler
// fetches the shared State, asks whether a fault or a pulled card applies, and otherwise repeats
// the operation on the backing path or on the descriptor kept in fi->fh. Meanwhile the owner of
// the FaultFs arms and lifts faults and reads the counters and the log, so both sides meet under
// State's mutex. The define has to stand before the fuse3 include, which chooses its API by it.
#define FUSE_USE_VERSION 314
#include "tests/support/fault_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace OstrelTest {

// Shared by the FUSE threads and the owner of the FaultFs. The mutex guards the plain fields,
// except backing, which is set before the mount and read without a lock afterwards; the atomics
// can be read without it.
struct FaultFs::State {
  std::string backing;
  mutable std::mutex mutex;
  // Signals both ways: a handler that begins to stall wakes WaitForStall, and Lift, PullCard and
  // the destructor wake the stalled handlers. Hence notify_all, and a predicate on both sides.
  std::condition_variable released;
  uint64_t generation = 0;  // bumped by Lift and the unmount: ends every stall at once
  bool stopping = false;
  struct Armed {
    Fault fault;
    int fired = 0;
    // Bytes let through so far, summed over the writes that match this fault, whichever file they
    // go to.
    uint64_t written = 0;
  };
  std::vector<Armed> faults;
  // A positive errno while the card counts as pulled, 0 otherwise; handlers return it negated.
  std::atomic<int> pulled{0};
  std::atomic<uint64_t> bytesRead{0};
  bool noReplaceUnsupported = false;
  int fired = 0;
  int stalling = 0;
  std::vector<std::string> log;

  std::string Real(const char* path) const { return backing + (path == nullptr ? "" : path); }

  // An empty match takes any path. Otherwise it is a path from the mount's root, which also covers
  // what lies below it, or a bare last name at any depth: "DCIM" matches /DCIM, /DCIM/a.jpg and
  // /x/DCIM, but not /x/DCIM/a.jpg. The path is null when libfuse has none, as for an open file
  // already unlinked, and then a non-empty match fails.
  static bool Matches(const std::string& match, const char* path) {
    if (match.empty()) return true;
    if (path == nullptr) return false;
    const std::string rel = path[0] == '/' ? std::string(path + 1) : std::string(path);
    if (rel == match || rel.rfind(match + "/", 0) == 0) return true;
    const size_t slash = rel.find_last_of('/');
    return (slash == std::string::npos ? rel : rel.substr(slash + 1)) == match;
  }

  void Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }

  // The answer for one operation: 0 to go on, or a negative errno. For a write, allowed is cut
  // down to what may still be written before the space runs out.
  int Check(FaultOp op, const char* path, uint64_t offset = 0, uint64_t length = 0,
            size_t* allowed = nullptr) {
    std::unique_lock<std::mutex> lock(mutex);
    // A pulled card comes before the armed faults and does not count as one of them firing.
    if (pulled != 0) return -pulled;
    // Faults are tried in the order they were added, and the first that applies decides;
    // "continue" leaves the operation to the later ones.
    for (Armed& armed : faults) {
      const Fault& f = armed.fault;
      // A fault that has fired Times times stays in the list but is passed over; with Times 0 it
      // does not fire at all.
      if (f.Op != op || armed.fired == f.Times || !Matches(f.Match, path)) continue;
      // A read that ends at or before Offset is let through: with Offset 8192, 4096 bytes at 4096
      // pass, while the same read at 4097 or 8192 meets the fault.
      if (op == FaultOp::Read && offset + length <= f.Offset) continue;
      // With AfterBytes 10000 and writes of 4096, two pass (8192 written), the third is cut to the
      // 1808 bytes of room, and the fourth finds no room and fires the fault.
      if (op == FaultOp::Write && f.AfterBytes > 0) {
        if (armed.written + length <= f.AfterBytes) {
          armed.written += length;
          continue;
        }
        const uint64_t room = f.AfterBytes - armed.written;
        if (room > 0 && allowed != nullptr) {
          armed.written += room;
          *allowed = static_cast<size_t>(room);
          return 0;  // a short write; the next one fails
        }
      }
      // Counted before any stall, so Fired() already includes a fault that is still stalling. A
      // shortened write returned above and is not counted.
      ++armed.fired;
      ++fired;
      if (f.Stall.count() > 0) {
        // The wait compares against the generation seen at its start, so a Lift or PullCard during
        // the stall ends it even if the thread wakes late. wait_for gives up the mutex meanwhile,
        // which lets other operations and the owner go on.
        const uint64_t seen = generation;
        ++stalling;
        released.notify_all();
        released.wait_for(lock, f.Stall, [&] { return generation != seen || stopping; });
        --stalling;
        // The card may have been pulled during the stall, and then the operation fails with that
        // error.
        if (pulled != 0) return -pulled;
      }
      return f.Error == 0 ? 0 : -f.Error;
    }
    return 0;
  }
};

namespace {

using State = FaultFs::State;

// Works only inside a handler, where libfuse provides the context. The pointer is the one given to
// fuse_new and handed on by FsInit.
FaultFs::State& S() { return *static_cast<FaultFs::State*>(fuse_get_context()->private_data); }

// Turns the C library's -1 into the negative errno that FUSE expects; it has to wrap the call
// directly, before anything else can change errno.
int Err(int result) { return result < 0 ? -errno : result; }

void* FsInit(struct fuse_conn_info* /*conn*/, struct fuse_config* cfg) {
  // Shows the backing files' own inode numbers instead of ones made up by libfuse.
  cfg->use_ino = 1;
  // With zero timeouts the kernel does not rely on cached names and attributes, so a pulled card
  // shows at the next lookup.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  // Bypasses the page cache: reads and writes reach the handlers, where faults can fire and bytes
  // are counted, and a short write is passed on to the caller as such.
  cfg->direct_io = 1;
  // Unlinks an open file at once; by default libfuse would rename it to a hidden file, which would
  // show up in the backing directory.
  cfg->hard_remove = 1;
  // libfuse replaces the private data with this result, so returning anything else would break
  // S().
  return fuse_get_context()->private_data;
}

int FsGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  if (fi != nullptr) return Err(::fstat(static_cast<int>(fi->fh), st));
  return Err(::lstat(s.Real(path).c_str(), st));
}

int FsReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info* fi,
              enum fuse_readdir_flags) {
  State& s = S();
  if (const int e = s.Check(FaultOp::ReadDir, path); e != 0) return e;
  // closedir closes the descriptor it was given, while fi->fh has to last until FsReleasedir, so
  // the listing runs on a duplicate. A duplicate shares its read position, hence the rewind before
  // a repeated listing.
  const int fd = ::dup(static_cast<int>(fi->fh));
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return -EIO;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    // Offset 0 tells libfuse that the whole listing comes in one call; a non-zero result means
    // that the buffer takes no more.
    if (filler(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(dir);
  return 0;
}

int FsOpendir(const char* path, struct fuse_file_info* fi) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  const int fd = ::open(s.Real(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

// Does not look at pulled, so the descriptor is closed even after the card is gone.
int FsReleasedir(const char*, struct fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int FsFsyncdir(const char* path, int, struct fuse_file_info* fi) {
  State& s = S();
  // Logged before the check, as in the other recording handlers, so the log holds attempts,
  // including those that then fail.
  s.Record(std::string("fsyncdir ") + (path == nullptr ? "?" : path + 1));
  if (const int e = s.Check(FaultOp::FsyncDir, path); e != 0) return e;
  return Err(::fsync(static_cast<int>(fi->fh)));
}

int FsOpen(const char* path, struct fuse_file_info* fi) {
  State& s = S();
  if (const int e = s.Check(FaultOp::Open, path); e != 0) return e;
  // O_DIRECT is the kernel's business here: the daemon always reads the backing file plainly.
  const int fd = ::open(s.Real(path).c_str(), (fi->flags & ~(O_DIRECT | O_NOFOLLOW)) | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int FsCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  State& s = S();
  s.Record(std::string("create ") + (path + 1));
  // Creating a file counts as FaultOp::Open, so one armed Open fault covers both ways of opening.
  if (const int e = s.Check(FaultOp::Open, path); e != 0) return e;
  const int fd = ::open(s.Real(path).c_str(), (fi->flags & ~O_DIRECT) | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int FsRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  State& s = S();
  if (const int e = s.Check(FaultOp::Read, path, static_cast<uint64_t>(offset), size); e != 0) return e;
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  // Counts what the backing file delivered, not what was asked for; a read stopped by a fault adds
  // nothing.
  if (n > 0) s.bytesRead += static_cast<uint64_t>(n);
  return n < 0 ? -errno : static_cast<int>(n);
}

int FsWrite(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  State& s = S();
  size_t allowed = size;
  if (const int e = s.Check(FaultOp::Write, path, static_cast<uint64_t>(offset), size, &allowed); e != 0) {
    return e;
  }
  // allowed is smaller than size when Check found room for only part of the data; the short count
  // goes back to the writer.
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, allowed, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int FsRelease(const char*, struct fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

// Runs when a descriptor is closed, so close() reports the error of a pulled card.
int FsFlush(const char*, struct fuse_file_info*) { return S().pulled != 0 ? -S().pulled : 0; }

int FsFsync(const char* path, int datasync, struct fuse_file_info* fi) {
  State& s = S();
  s.Record(std::string("fsync ") + (path == nullptr ? "?" : path + 1));
  if (const int e = s.Check(FaultOp::Fsync, path); e != 0) return e;
  const int fd = static_cast<int>(fi->fh);
  return Err(datasync != 0 ? ::fdatasync(fd) : ::fsync(fd));
}

int FsMkdir(const char* path, mode_t mode) {
  State& s = S();
  s.Record(std::string("mkdir ") + (path + 1));
  if (s.pulled != 0) return -s.pulled;
  return Err(::mkdir(s.Real(path).c_str(), mode));
}

int FsRmdir(const char* path) {
  State& s = S();
  // Removing a directory shares FaultOp::Unlink with files, but unlike FsUnlink it leaves no line
  // in the log.
  if (const int e = s.Check(FaultOp::Unlink, path); e != 0) return e;
  return Err(::rmdir(s.Real(path).c_str()));
}

int FsUnlink(const char* path) {
  State& s = S();
  s.Record(std::string("unlink ") + (path + 1));
  if (const int e = s.Check(FaultOp::Unlink, path); e != 0) return e;
  return Err(::unlink(s.Real(path).c_str()));
}

int FsRename(const char* from, const char* to, unsigned int flags) {
  State& s = S();
  s.Record(std::string("rename ") + (from + 1) + ">" + (to + 1));
  // Matched against the new name, as FsLink does, so a fault is armed for the destination and not
  // for the temporary or source name.
  if (const int e = s.Check(FaultOp::Rename, to); e != 0) return e;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // EINVAL is what renameat2 gives on a file system that lacks the flag, so callers have to take
    // their fallback path.
    if (s.noReplaceUnsupported && (flags & RENAME_NOREPLACE) != 0) return -EINVAL;
  }
  return Err(::renameat2(AT_FDCWD, s.Real(from).c_str(), AT_FDCWD, s.Real(to).c_str(), flags));
}

int FsLink(const char* from, const char* to) {
  State& s = S();
  s.Record(std::string("link ") + (from + 1) + ">" + (to + 1));
  if (const int e = s.Check(FaultOp::Link, to); e != 0) return e;
  return Err(::link(s.Real(from).c_str(), s.Real(to).c_str()));
}

int FsSymlink(const char* target, const char* path) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  return Err(::symlink(target, s.Real(path).c_str()));
}

int FsReadlink(const char* path, char* buf, size_t size) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  // readlink adds no terminator and FUSE expects one, so a byte is kept free for it; a longer
  // target is cut off.
  const ssize_t n = ::readlink(s.Real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int FsChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  if (fi != nullptr) return Err(::fchmod(static_cast<int>(fi->fh), mode));
  return Err(::chmod(s.Real(path).c_str(), mode));
}

int FsChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  if (fi != nullptr) return Err(::fchown(static_cast<int>(fi->fh), uid, gid));
  return Err(::lchown(s.Real(path).c_str(), uid, gid));
}

int FsTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  if (fi != nullptr) return Err(::ftruncate(static_cast<int>(fi->fh), size));
  return Err(::truncate(s.Real(path).c_str(), size));
}

int FsUtimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  if (fi != nullptr) return Err(::futimens(static_cast<int>(fi->fh), tv));
  // Sets the times of a symbolic link itself, not of its target.
  return Err(::utimensat(AT_FDCWD, s.Real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int FsStatfs(const char* path, struct statvfs* st) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  // Reports the backing file system's free space; an AfterBytes limit does not show here.
  return Err(::statvfs(s.Real(path).c_str(), st));
}

int FsFallocate(const char*, int mode, off_t offset, off_t length, struct fuse_file_info* fi) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  return Err(::fallocate(static_cast<int>(fi->fh), mode, offset, length));
}

int FsAccess(const char* path, int mask) {
  State& s = S();
  if (s.pulled != 0) return -s.pulled;
  return Err(::access(s.Real(path).c_str(), mask));
}

// Built once and kept for the life of the program. Operations left unset get libfuse's defaults;
// file locks, for one, are then handled by the kernel.
const fuse_operations& Operations() {
  static const fuse_operations ops = [] {
    fuse_operations o {};
    o.init = FsInit;
    o.getattr = FsGetattr;
    o.readdir = FsReaddir;
    o.opendir = FsOpendir;
    o.releasedir = FsReleasedir;
    o.fsyncdir = FsFsyncdir;
    o.open = FsOpen;
    o.create = FsCreate;
    o.read = FsRead;
    o.write = FsWrite;
    o.release = FsRelease;
    o.flush = FsFlush;
    o.fsync = FsFsync;
    o.mkdir = FsMkdir;
    o.rmdir = FsRmdir;
    o.unlink = FsUnlink;
    o.rename = FsRename;
    o.link = FsLink;
    o.symlink = FsSymlink;
    o.readlink = FsReadlink;
    o.chmod = FsChmod;
    o.chown = FsChown;
    o.truncate = FsTruncate;
    o.utimens = FsUtimens;
    o.statfs = FsStatfs;
    o.fallocate = FsFallocate;
    o.access = FsAccess;
    return o;
  }();
  return ops;
}

}  // namespace

// On failure why_ holds the reason and fuse_ keeps its initial value, by which the destructor
// knows that there is nothing to unmount.
FaultFs::FaultFs(const std::string& backing, const std::string& mountPoint)
    : backing_(backing), mountPoint_(mountPoint), state_(std::make_unique<State>()) {
  state_->backing = backing;
  ::mkdir(mountPoint.c_str(), 0755);
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_ = "no usable /dev/fuse";
    return;
  }
  // "default_permissions" lets the kernel check access as a real file system would.
  const char* argv[] = {"ostrel-faultfs", "-o", "default_permissions,allow_other,fsname=ostrel-faultfs", nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
  fuse* f = fuse_new(&args, &Operations(), sizeof(fuse_operations), state_.get());
  fuse_opt_free_args(&args);
  if (f == nullptr) {
    why_ = "fuse_new failed";
    return;
  }
  if (fuse_mount(f, mountPoint.c_str()) != 0) {
    fuse_destroy(f);
    why_ = "cannot mount FUSE at " + mountPoint;
    return;
  }
  // Set only once the mount stands. Accesses made before the loop runs wait in the kernel's queue.
  fuse_ = f;
  loop_ = std::thread([f] {
    fuse_loop_config* config = fuse_loop_cfg_create();
    // Several threads are needed because a stalled operation occupies one for as long as it waits.
    fuse_loop_cfg_set_max_threads(config, 16);
    fuse_loop_mt(f, config);
    fuse_loop_cfg_destroy(config);
  });
  mounted_ = true;
}

// Stalls are ended first, since join waits for the handlers still running; the fuse object goes
// last, when no thread uses it any more.
FaultFs::~FaultFs() {
  if (fuse_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->faults.clear();
    state_->pulled = 0;
    ++state_->generation;
  }
  state_->released.notify_all();
  auto* f = static_cast<fuse*>(fuse_);
  fuse_exit(f);
  fuse_unmount(f);  // ends the connection: the serving threads see it and return
  if (loop_.joinable()) loop_.join();
  fuse_destroy(f);
}

void FaultFs::Add(const Fault& fault) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->faults.push_back(State::Armed{fault, 0, 0});
}

// Also puts a pulled card back. The log, the fired count and the bytes read are kept.
void FaultFs::Lift() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.clear();
    state_->pulled = 0;
    state_->noReplaceUnsupported = false;
    ++state_->generation;
  }
  state_->released.notify_all();
}

// Takes a positive errno. Armed faults stay in the list, but the pulled card hides them until
// Lift, which removes them too.
void FaultFs::PullCard(int error) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pulled = error;
    ++state_->generation;
  }
  state_->released.notify_all();
}

void FaultFs::SetNoReplaceRename(bool unsupported) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->noReplaceUnsupported = unsupported;
}

uint64_t FaultFs::BytesRead() const { return state_->bytesRead.load(); }

int FaultFs::Fired() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->fired;
}

// Returns at once if an operation is already stalling, and false if none is by the end of the
// timeout.
bool FaultFs::WaitForStall(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->released.wait_for(lock, timeout, [&] { return state_->stalling > 0; });
}

std::vector<std::string> FaultFs::Log() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->log;
}

void FaultFs::ClearLog() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->log.clear();
}

}  // namespace OstrelTest
