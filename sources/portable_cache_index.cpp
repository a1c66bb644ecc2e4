/*
 * Turns the index file into name and time pairs and back, keeping no state between calls. Reading
 * splits each line at its first tab and tests both halves before converting the time; writing
 * builds the whole text in memory, then goes through a temporary file. Both directions apply the
 * same name check and refuse a zero time. Nothing here takes a lock, so callers must serialize
 * writers, which share one temporary name.
 */
#include "sources/portable_cache_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/app_data.h"

namespace OstrelImport {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

uint64_t ParseTime(std::string_view digits) {
  uint64_t value = 0;
  for (const char c : digits) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: after 1844674407370955161 a final 5 gives
    // exactly UINT64_MAX, while a 6 throws.
    if (value > (UINT64_MAX - digit) / 10) throw std::out_of_range("cache index time out of range");
    value = value * 10 + digit;
  }
  return value;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal before any byte was written is retried; a short write resumes at done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool IsCacheIndexName(std::string_view name) {
  if (name.empty() || name.size() > kCacheIndexMaxName) return false;
  for (const char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

std::vector<CacheIndexEntry> ReadCacheIndex(const std::string& folder) {
  std::vector<CacheIndexEntry> entries;
  std::ifstream in(JoinPath(folder, kCacheIndexFileName), std::ios::binary);
  if (!in) return entries;
  std::string line;
  // The cap counts accepted entries, so skipped lines don't use it up.
  while (entries.size() < kCacheIndexMaxEntries && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.size() > kCacheIndexMaxLine) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string_view name(line.data(), tab);
    const std::string_view time(line.data() + tab + 1, line.size() - tab - 1);
    // AllDigits is true for empty text, hence the separate test. A second tab lands in time and
    // rejects the line.
    if (time.empty() || !AllDigits(time) || !IsCacheIndexName(name)) continue;
    // A throw here also discards the entries gathered so far.
    const uint64_t value = ParseTime(time);
    if (value == 0) continue;
    entries.emplace_back(std::string(name), value);
  }
  return entries;
}

bool WriteCacheIndex(const std::string& folder, const std::vector<CacheIndexEntry>& entries) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + folder + ": " + std::strerror(errno));
  }
  std::string text;
  for (const auto& [name, time] : entries) {
    if (!IsCacheIndexName(name) || time == 0) continue;
    text += name;
    text += '\t';
    text += std::to_string(time);
    text += "\r\n";
  }
  const std::string tempPath = JoinPath(folder, kCacheIndexTempName);
  const std::string indexPath = JoinPath(folder, kCacheIndexFileName);
  // O_TRUNC clears whatever an earlier failed write left behind.
  const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The new index must be on disk before its name replaces the old one.
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) return false;
  if (::rename(tempPath.c_str(), indexPath.c_str()) != 0) {
    ::unlink(tempPath.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable. The result is ignored because the new
  // index is already in place.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace OstrelImport
