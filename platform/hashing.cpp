/*
 * Computes SHA-256 text through OpenSSL, either from a file or from bytes fed piece by piece, and
 * converts clock readings and checks text for storage. The file path runs its blocks through the
 * same hasher that streams use, and HexDigest gives the digest its text form. A hasher's ok_ flag
 * carries its state: it is set by a successful init and cleared by a failure or by Finish. The
 * time functions share 100 ns ticks as their unit but count from either 1601 or 1970.
 */
#include "platform/hashing.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/owned_fd.h"

namespace OstrelImport {

// Owns the OpenSSL context, so the unique_ptr holding it frees the context along with the hasher,
// and the header needs no OpenSSL type.
struct Sha256Hasher::State {
  EVP_MD_CTX* context = nullptr;
  ~State() {
    if (context != nullptr) EVP_MD_CTX_free(context);
  }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  ok_ = state_->context != nullptr &&
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

// Defaulted here, where State is complete, because unique_ptr cannot delete an incomplete type.
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

bool Sha256Hasher::Update(const void* data, size_t size) {
  if (!ok_) return false;
  // Zero bytes leave the digest as it was, so an empty piece succeeds without its pointer reaching
  // OpenSSL.
  if (size == 0) return true;
  if (EVP_DigestUpdate(state_->context, data, size) != 1) ok_ = false;
  return ok_;
}

std::string Sha256Hasher::Finish() {
  if (!ok_) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok_ = false;  // a finished context cannot take more bytes
  if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1 || length != 32) return {};
  return HexDigest(digest, length);
}

std::string HexDigest(const unsigned char* digest, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first, so the byte 0xA5 becomes "a5".
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0x0f]);
  }
  return text;
}

bool IsContentHash(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string Sha256OfFile(const std::string& path) {
  if (path.empty()) return {};
  // Non-blocking open so that a FIFO or device node under a media name cannot hang the caller.
  const OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return {};
  const int fd = file.get();
  struct stat info {};
  // Checks the open descriptor rather than the path, so the file tested is the file read even if
  // the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was wanted only for the open; the reads below run without it.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Sha256Hasher hasher;
  if (!hasher.Ok()) return {};
  std::vector<unsigned char> buffer(kHashBlockSize);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    // An empty file ends here on the first pass and still gets a 64-digit hash, that of zero
    // bytes, so it stays distinct from a failure.
    if (got == 0) break;
    if (!hasher.Update(buffer.data(), static_cast<size_t>(got))) return {};
  }
  return hasher.Finish();
}

uint64_t FileTicksFromTimespec(const struct timespec& time) {
  // Signed, so that a time before 1601 shows as negative and is clamped instead of wrapping to a
  // huge tick count.
  const int64_t seconds = static_cast<int64_t>(time.tv_sec) + kSecondsFrom1601To1970;
  if (seconds < 0) return 0;
  // Nanoseconds below a full tick are dropped: 1 s and 250 ns after 1970 gives 11,644,473,601 *
  // 10,000,000 + 2.
  return static_cast<uint64_t>(seconds) * kTicksPerSecond +
         static_cast<uint64_t>(time.tv_nsec) / 100;
}

uint64_t FileTicksOfStat(const struct stat& info) { return FileTicksFromTimespec(info.st_mtim); }

struct timespec TimespecFromFileTicks(uint64_t ticks) {
  struct timespec time {};
  // The subtraction is signed because ticks before 1970 need negative seconds: 0 ticks gives
  // -11,644,473,600. The remainder is never negative, which keeps tv_nsec between 0 and
  // 999,999,900.
  time.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                    kSecondsFrom1601To1970);
  time.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return time;
}

uint64_t FileTicksNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return FileTicksFromTimespec(now);
}

namespace {
// The system clock in 100 ns ticks since 1970 (what both database clocks are divided from).
int64_t UnixTicksNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * static_cast<int64_t>(kTicksPerSecond) +
         now.tv_nsec / 100;
}
}  // namespace

int64_t DatabaseTimeNow() { return UnixTicksNow() / static_cast<int64_t>(kTicksPerSecond); }
// A millisecond holds 10,000 ticks of 100 ns.
int64_t MillisecondTimeNow() { return UnixTicksNow() / 10'000; }

std::string ToUtf8(const std::string& text) { return text; }
std::string FromUtf8(const std::string& text) { return text; }
// An absent column and an empty one both come out as empty text.
std::string FromUtf8(const char* text) { return text == nullptr ? std::string() : std::string(text); }
std::string FromUtf8(const unsigned char* text) {
  return FromUtf8(reinterpret_cast<const char*>(text));
}

bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The distance to the end counts the lead byte too, so it must exceed extra: E2 82 has 2 bytes
    // left where 3 are needed, and fails before any read past the end.
    if (static_cast<size_t>(end - p) <= extra) return false;
    for (size_t i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused.
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace OstrelImport
