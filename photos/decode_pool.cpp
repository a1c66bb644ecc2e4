#include "photos/decode_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "photos/decode_protocol.h"
#include "photos/embedded_preview.h"
#include "photos/image_decode.h"
#include "platform/logger.h"

extern char** environ;

namespace OstrelPhotos {
namespace {

PoolAnswer FromInProcess(DecodeAnswer answer) {
  PoolAnswer out;
  out.Result = answer.Result;
  out.Hash = answer.Hash;
  out.Still = std::move(answer.Still);
  out.Orientation = answer.Orientation;
  out.Metadata = std::move(answer.Metadata);
  if (answer.Result == DecodeResult::Done && answer.Image.width > 0) {
    auto owned = std::make_shared<std::vector<uint8_t>>(std::move(answer.Image.pixels));
    out.Pixels = {answer.Image.width, answer.Image.height, owned->data(), owned};
  }
  return out;
}

PoolAnswer CannotShow() {
  PoolAnswer a;
  a.Result = DecodeResult::CannotShow;
  return a;
}

// Hands a spare mapping to the kernel to take back under memory pressure; until then it stays
// mapped, and a write simply keeps the page.
void AdviseSpare(void* data, size_t size) { madvise(data, size, MADV_FREE); }

bool Executable(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

struct SpareMemory {
  std::mutex Mutex;
  void* Data = nullptr;
  size_t Size = 0;

  ~SpareMemory() {
    if (Data != nullptr) munmap(Data, Size);
  }

  // A writable mapping of at least size bytes (its length in *mapped), nullptr on failure.
  void* Take(size_t size, size_t* mapped) {
    void* stale = nullptr;
    size_t staleSize = 0;
    {
      std::lock_guard lock(Mutex);
      if (Data != nullptr && Size >= size) {
        void* p = Data;
        *mapped = Size;
        Data = nullptr;
        Size = 0;
        return p;
      }
      std::swap(stale, Data);  // too small for this picture: it goes, so two are never kept
      std::swap(staleSize, Size);
    }
    if (stale != nullptr) munmap(stale, staleSize);
    // Fresh pages filled by the copy itself (no zeroing pass first), in huge pages where the
    // kernel has them: faulting in 4 KiB pages costs the copy several times over.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, size, MADV_HUGEPAGE);  // a hint only
    *mapped = size;
    return p;
  }

  // Called when nothing uses the mapping any more; one spare is kept, the larger.
  void Give(void* data, size_t size) {
    AdviseSpare(data, size);
    {
      std::lock_guard lock(Mutex);
      if (Data == nullptr || Size < size) {
        std::swap(data, Data);
        std::swap(size, Size);
      }
    }
    if (data != nullptr) munmap(data, size);
  }
};

BgraImage CopyPixels(const SharedPixels& pixels) {
  BgraImage image{pixels.Width, pixels.Height, {}};
  if (pixels.Data != nullptr) {
    image.pixels.assign(pixels.Data, pixels.Data + static_cast<size_t>(pixels.Width) * pixels.Height * 4);
  }
  return image;
}

DecodePool::DecodePool(std::string program, unsigned workers, DecodeLimits limits)
    : program_(std::move(program)),
      size_(std::max(1u, workers)),
      limits_(limits),
      spare_(std::make_shared<SpareMemory>()) {
  isolated_ = Executable(program_);
  if (!isolated_) {
    OstrelImport::DebugLine("[Ostrel] DecodePool: no decoder program at \"" + program_ + "\"; pictures are decoded in-process\n");
  }
}

DecodePool::~DecodePool() {
  std::lock_guard lock(mutex_);
  for (Worker& w : idle_) Stop(w);
  idle_.clear();
}

bool DecodePool::Marked(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return marked_.count(key) != 0;
}

int DecodePool::WorkersStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<pid_t> DecodePool::WorkerPids() const {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> pids = busy_;
  for (const Worker& w : idle_) pids.push_back(w.Pid);
  return pids;
}

bool DecodePool::Start(Worker& worker) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  const int takenFd = memfd_create("ostrel-decoder-taken", MFD_CLOEXEC);
  void* taken = MAP_FAILED;
  if (takenFd >= 0 && ftruncate(takenFd, kTakenPageSize) == 0) {
    taken = mmap(nullptr, kTakenPageSize, PROT_READ, MAP_SHARED, takenFd, 0);
  }
  if (taken == MAP_FAILED) {
    if (takenFd >= 0) close(takenFd);
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The worker's end becomes its fd 3 and the shared page its fd 4 (dup2 clears close-on-exec);
  // everything else stays shut.
  posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
  posix_spawn_file_actions_adddup2(&actions, takenFd, kTakenCountFd);
  const std::string as = std::to_string(limits_.AddressSpaceBytes);
  const std::string cpu = std::to_string(limits_.CpuSecondsPerRequest);
  char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>(as.c_str()),
                  const_cast<char*>(cpu.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  close(takenFd);
  if (rc != 0) {
    close(pair[0]);
    munmap(taken, kTakenPageSize);
    OstrelImport::DebugLine(std::string("[Ostrel] DecodePool: cannot start the decoder: ") + std::strerror(rc) + "\n");
    return false;
  }
  worker.Pid = pid;
  worker.Socket = pair[0];
  worker.Taken = static_cast<const volatile uint64_t*>(taken);
  return true;
}

bool DecodePool::NeverTookIt(const Worker& worker) {
  return worker.Taken != nullptr && worker.Sent > 0 && *worker.Taken < worker.Sent;
}

void DecodePool::Stop(Worker& worker) {
  if (worker.Socket >= 0) close(worker.Socket);
  if (worker.Taken != nullptr) munmap(const_cast<uint64_t*>(worker.Taken), kTakenPageSize);
  if (worker.Pid > 0) {
    kill(worker.Pid, SIGKILL);
    while (waitpid(worker.Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  worker = {};
}

bool DecodePool::CopyInPlace(Worker& worker, const AnswerHeader& a, PoolAnswer& out, bool& retry) {
  if (a.Width == 0 || a.Height == 0 || static_cast<uint64_t>(a.Width) * a.Height > kMaxDecodedPixels ||
      static_cast<uint64_t>(a.Width) * a.Height * 4 != a.PayloadLength) {
    return false;
  }
  const size_t size = a.PayloadLength;
  size_t length = 0;
  void* mapped = spare_->Take(size, &length);
  if (mapped == nullptr) {
    out.Result = DecodeResult::CannotShow;
    return true;
  }
  // Back to the spare slot only when the last copy of the picture goes; until the copy below has
  // succeeded, this is the only one, so a failed copy is never seen by anyone.
  std::shared_ptr<void> pixels(mapped, [spare = spare_, length](void* p) { spare->Give(p, length); });
  const bool copied = ReadPeerMemory(worker.Pid, a.Address, static_cast<uint8_t*>(mapped), size);
  const int error = errno;
  RequestHeader release;
  release.Want = kWantRelease;
  if (!SendPacket(worker.Socket, &release, sizeof release, -1)) return false;
  if (!copied) {
    if (error != EPERM && error != ENOSYS) return false;  // a bad address: the worker misbehaves
    // Not allowed here (a sandbox of our own, say): ask again for shared memory, from now on.
    OstrelImport::DebugLine("[Ostrel] DecodePool: cannot read the decoder's memory; large pictures come through shared memory\n");
    inPlace_ = false;
    retry = true;
    return true;
  }
  out.Pixels = {a.Width, a.Height, static_cast<const uint8_t*>(mapped), pixels};
  worker.Warm = true;  // it keeps this picture's buffer for the next full-size one
  return true;
}

bool DecodePool::WriteBytesInPlace(Worker& worker, const std::vector<uint8_t>& bytes) {
  if (!bytesInPlace_ || worker.InputCapacity < bytes.size()) return false;
  if (WritePeerMemory(worker.Pid, worker.InputAddress, bytes.data(), bytes.size())) return true;
  const int error = errno;
  // A buffer that does not take the write (the worker named nonsense, or is gone) is not tried
  // again until an answer names one; the bytes go through shared memory.
  worker.InputAddress = 0;
  worker.InputCapacity = 0;
  if ((error == EPERM || error == ENOSYS) && bytesInPlace_.exchange(false)) {
    OstrelImport::DebugLine("[Ostrel] DecodePool: cannot write to the decoder's memory; bytes go through shared memory\n");
  }
  return false;
}

PoolAnswer DecodePool::Ask(Worker& worker, const DecodeRequest& r, bool& lost, bool& retry) {
  lost = true;
  retry = false;
  worker.Warm = false;  // whatever it held goes with this request, unless it answers in place again
  if (r.Path.size() > kMaxRequestPath) return {};
  RequestHeader h;
  h.Want = static_cast<uint8_t>(r.Want);
  h.Source = static_cast<uint8_t>(r.Source);
  if (inPlace_) h.Flags = kMayAnswerInPlace;
  h.Orientation = r.Orientation;
  h.MaxWidth = r.MaxWidth;
  h.PathLength = static_cast<uint32_t>(r.Path.size());
  h.BytesLength = r.Bytes.size();
  int bytesFd = -1;
  if (!r.Bytes.empty()) {
    if (WriteBytesInPlace(worker, r.Bytes)) {
      h.Flags |= kBytesInPlace;
    } else {
      bytesFd = SealedMemfd(r.Bytes.data(), r.Bytes.size());
      if (bytesFd < 0) {
        lost = false;
        return {};
      }
    }
  }
  std::vector<uint8_t> packet(sizeof h + r.Path.size());
  std::memcpy(packet.data(), &h, sizeof h);
  std::memcpy(packet.data() + sizeof h, r.Path.data(), r.Path.size());
  ++worker.Sent;
  const bool sent = SendPacket(worker.Socket, packet.data(), packet.size(), bytesFd);
  if (bytesFd >= 0) close(bytesFd);
  if (!sent) return CannotShow();

  pollfd p{worker.Socket, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, limits_.AnswerTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    OstrelImport::DebugLine("[Ostrel] DecodePool: a decoder did not answer in time for \"" + r.Path + "\"\n");
    return CannotShow();
  }
  AnswerHeader a;
  int fd = -1;
  const ssize_t n = ReceivePacket(worker.Socket, &a, sizeof a, &fd);
  if (n != static_cast<ssize_t>(sizeof a) || a.Magic != kAnswerMagic) {
    if (fd >= 0) close(fd);
    return CannotShow();  // the worker died (end of stream) or answered nonsense
  }
  lost = false;
  // Only ever written into by the window, and only as many bytes as a request carries.
  const bool named = a.InputAddress != 0 && a.InputAddress + a.InputCapacity > a.InputAddress;
  worker.InputAddress = named ? a.InputAddress : 0;
  worker.InputCapacity = named ? a.InputCapacity : 0;
  PoolAnswer out;
  out.Result = static_cast<DecodeResult>(a.Result);
  if (out.Result != DecodeResult::Done && out.Result != DecodeResult::NoPicture) out.Result = DecodeResult::CannotShow;
  out.Hash = a.Hash;
  if (a.Address != 0) {
    if (fd >= 0) close(fd);
    if (out.Result != DecodeResult::Done || r.Want != DecodeWant::Picture || (h.Flags & kMayAnswerInPlace) == 0 ||
        !CopyInPlace(worker, a, out, retry)) {
      lost = true;
      return CannotShow();
    }
    return out;
  }
  if (out.Result == DecodeResult::Done && a.PayloadLength > 0) {
    const Mapping m = MapSealed(fd, a.PayloadLength);
    if (m.Data == nullptr) {
      out.Result = DecodeResult::CannotShow;
    } else if (r.Want == DecodeWant::Picture) {
      if (a.Width == 0 || a.Height == 0 || static_cast<uint64_t>(a.Width) * a.Height * 4 != a.PayloadLength) {
        out.Result = DecodeResult::CannotShow;
      } else {
        out.Pixels = {a.Width, a.Height, m.Data, m.Owner};
      }
    } else if (r.Want == DecodeWant::VideoStill) {
      out.Still.assign(m.Data, m.Data + m.Size);
    } else if (r.Want == DecodeWant::PreviewBytes) {
      // Checked as the in-process search checks its candidates: a JPEG stream within the bound.
      if (m.Size < 4 || m.Size > kMaxPreviewBytes || m.Data[0] != 0xFF || m.Data[1] != 0xD8 || m.Data[2] != 0xFF) {
        out.Result = DecodeResult::CannotShow;
      } else {
        out.Still.assign(m.Data, m.Data + m.Size);
        out.Orientation = a.Orientation >= 1 && a.Orientation <= 8 ? a.Orientation : 1;
      }
    } else if (r.Want == DecodeWant::Metadata) {
      if (!DecodeExifValues(m.Data, m.Size, out.Metadata)) out.Result = DecodeResult::CannotShow;
    }
  } else if (out.Result == DecodeResult::Done && r.Want != DecodeWant::VisualHash) {
    out.Result = DecodeResult::CannotShow;  // a picture or a still promised without its data
  }
  if (fd >= 0) close(fd);
  return out;
}

PoolAnswer DecodePool::Decode(const DecodeRequest& request, const std::string& key) {
  if (!isolated_) return FromInProcess(DecodeForRequest(request));
  Worker worker;
  {
    std::unique_lock lock(mutex_);
    if (!key.empty() && marked_.count(key) != 0) return CannotShow();
    freed_.wait(lock, [&] { return running_ < size_; });
    ++running_;
    // A full-size picture goes to the worker that kept the last one's buffer, anything else to
    // one that did not (a new one while the pool has room), so that the buffer lasts; the most
    // recently used of those.
    const bool fullSize = request.Want == DecodeWant::Picture && request.MaxWidth <= 0;
    auto chosen = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Worker& w) { return w.Warm == fullSize; });
    const bool room = running_ - 1 + idle_.size() < size_;
    if (chosen == idle_.rend() && !(room && !fullSize)) chosen = idle_.rbegin();
    if (chosen != idle_.rend()) {
      worker = *chosen;
      idle_.erase(std::next(chosen).base());
    }
  }
  if (worker.Pid >= 0) {
    // An idle worker that has gone (killed from outside, or by its own limits between requests)
    // shows as end of stream: replace it rather than blame the next file.
    pollfd p{worker.Socket, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) Stop(worker);
  }
  if (worker.Pid < 0) {
    if (!Start(worker)) {
      std::lock_guard lock(mutex_);
      --running_;
      freed_.notify_one();
      return FromInProcess(DecodeForRequest(request));
    }
    std::lock_guard lock(mutex_);
    ++started_;
  }
  {
    std::lock_guard lock(mutex_);
    busy_.push_back(worker.Pid);
  }
  bool lost = false;
  const auto askOnce = [&] {
    bool retry = false;
    PoolAnswer a = Ask(worker, request, lost, retry);
    if (retry && !lost) a = Ask(worker, request, lost, retry);
    return retry ? CannotShow() : a;  // asked for shared memory and answered in place again
  };
  PoolAnswer answer = askOnce();
  if (lost && NeverTookIt(worker)) {
    // It died before it saw the request (killed while idle, say): not this file's doing. A new
    // worker is asked once; a loss there counts.
    const pid_t gone = worker.Pid;
    Stop(worker);
    const bool started = Start(worker);
    {
      std::lock_guard lock(mutex_);
      busy_.erase(std::remove(busy_.begin(), busy_.end(), gone), busy_.end());
      if (started) {
        ++started_;
        busy_.push_back(worker.Pid);
      } else {
        --running_;
        freed_.notify_one();
      }
    }
    if (!started) return FromInProcess(DecodeForRequest(request));
    answer = askOnce();
  }
  const pid_t pid = worker.Pid;
  if (lost) Stop(worker);
  std::lock_guard lock(mutex_);
  busy_.erase(std::remove(busy_.begin(), busy_.end(), pid), busy_.end());
  if (lost) {
    if (!key.empty()) marked_.insert(key);
  } else {
    idle_.push_back(worker);
  }
  --running_;
  freed_.notify_one();
  return answer;
}

}  // namespace OstrelPhotos
