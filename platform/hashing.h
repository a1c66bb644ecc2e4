#pragma once
// Content identity: the one SHA-256 text form used everywhere, the cheap fingerprint used before
// any hashing, and the time and text conversions the catalog and journal store.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace OstrelPhotos {

// Identity of one version of a file's content without reading it.
struct ContentFingerprint {
  uint64_t Size = 0;          // bytes
  uint64_t ModifiedTime = 0;  // 100 ns ticks since 1601-01-01 UTC
  friend bool operator==(const ContentFingerprint&, const ContentFingerprint&) = default;
};

}  // namespace OstrelPhotos

namespace OstrelImport {

// Files are hashed in blocks of this size, so a large video needs only this much buffer.
constexpr size_t kHashBlockSize = 1024 * 1024;

// SHA-256 of the file's bytes as 64 lowercase hex digits. Empty when the path is not a regular
// file (after following links) or cannot be opened, read or hashed: callers treat empty as
// "unknown", never as a value. Reads until the first empty read, so a file that changes size
// while being read is hashed as far as the reads reach.
std::string Sha256OfFile(const std::string& path);

// The same digest over bytes fed in order (for streams that are hashed while being copied).
// Not copyable; one object per stream. After a failure every later call fails too.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  Sha256Hasher(Sha256Hasher&&) noexcept;
  Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

  // False once the hash provider failed (then Finish gives an empty text).
  bool Update(const void* data, size_t size);
  // The 64-digit text; empty on failure. The hasher can be used once only.
  std::string Finish();
  bool Ok() const { return ok_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool ok_ = false;
};

// Lowercase hex text of a digest.
std::string HexDigest(const unsigned char* digest, size_t size);
// True for exactly 64 characters of "0123456789abcdef".
bool IsContentHash(const std::string& text);

// --- Times -----------------------------------------------------------------------------------
// File times are 100 ns ticks since 1601-01-01 UTC. Times before 1601 clamp to 0.
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

uint64_t FileTicksFromTimespec(const struct timespec& time);
// The modification time of a stat record.
uint64_t FileTicksOfStat(const struct stat& info);
// The inverse, for setting a file's time from stored ticks.
struct timespec TimespecFromFileTicks(uint64_t ticks);
// The system clock as file ticks.
uint64_t FileTicksNow();

// Database time: whole seconds since 1970-01-01 UTC (truncated).
int64_t DatabaseTimeNow();
// Milliseconds since 1970-01-01 UTC (journal job identifiers).
int64_t MillisecondTimeNow();

// --- Database text ---------------------------------------------------------------------------
// Engine text is already UTF-8 bytes, and paths are kernel byte strings that must reach the
// databases unchanged (a journal row must still name the real file), so these keep the bytes
// as they are. They are the one place where database text passes, should that ever change.
std::string ToUtf8(const std::string& text);
std::string FromUtf8(const std::string& text);
// FromUtf8 for a column that may be absent (SQLite gives a null pointer).
std::string FromUtf8(const char* text);
std::string FromUtf8(const unsigned char* text);

// True when the bytes are well-formed UTF-8 (for output formats that demand it).
bool IsValidUtf8(const std::string& text);

}  // namespace OstrelImport
