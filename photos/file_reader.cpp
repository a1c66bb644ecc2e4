/*
 * Reads byte ranges of a file by position and turns them into buffers or integers. The constructor
 * records a size only for a non-empty regular file, and a size left at 0 makes InRange refuse
 * every later read. The vector, U16 and U32 forms and ReadWholeFile all go through the raw
 * ReadBytes. ReadU16 and ReadU32 decode with the order last given to SetOrder, little-endian until
 * then, so it must be set before big-endian values are read.
 */
#include "photos/file_reader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OstrelPhotos {

FileReader::FileReader(const std::string& path) {
  // Non-blocking so that opening a FIFO or a device named like a photo returns at once (it is
  // then refused below) instead of waiting for a writer forever.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return;
  struct stat st {};
  // Only regular files have a meaningful size; a FIFO or device would block or lie.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size_ = st.st_size;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
  }
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReader::InRange(uint64_t offset, uint64_t n) const {
  const auto size = static_cast<uint64_t>(size_);
  // Subtracting instead of adding offset and n keeps a huge n from wrapping round. With size 100,
  // offset 90 takes n up to 10, and offset 100 takes only n = 0.
  return size_ > 0 && offset <= size && n <= size - offset;
}

bool FileReader::ReadBytes(uint64_t offset, void* out, uint64_t n) const {
  if (fd_ < 0 || !InRange(offset, n)) return false;
  auto* dst = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  while (done < n) {
    // pread may return less than asked, so the loop continues from done; it leaves the
    // descriptor's position alone.
    const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;  // the file shrank under us
    done += static_cast<uint64_t>(got);
  }
  return true;
}

void SizeLargeBuffer(std::vector<uint8_t>& buffer, size_t n) {
  constexpr size_t kLarge = 2u << 20;  // one huge page
  if (n >= kLarge && buffer.capacity() < n) {
    // Frees the old block before reserving, so both are never held at once; the old contents are
    // lost.
    buffer.clear();
    buffer.shrink_to_fit();
    buffer.reserve(n);
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so begin rounds up and end rounds down, staying inside
    // the buffer: with 4096-byte pages, 0x1010 becomes 0x2000.
    const auto begin = (reinterpret_cast<uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(buffer.data()) + n) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint only
  }
  // The zero fill here first touches the new pages, so the advice must come before it.
  buffer.resize(n);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  constexpr uint64_t kChunk = 1ull << 20;
  out.clear();
  FileReader reader(path);
  const auto size = static_cast<uint64_t>(reader.Size());
  if (!reader.IsOpen() || size < 1 || size > maxBytes) return false;
  // The reader asks for random access (directory walks); a whole file wants read-ahead.
  ::posix_fadvise(reader.fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<uint8_t> buffer;
  SizeLargeBuffer(buffer, size);
  for (uint64_t done = 0; done < size; done += kChunk) {
    if (!reader.ReadBytes(done, buffer.data() + done, std::min(kChunk, size - done))) return false;
  }
  out = std::move(buffer);
  return true;
}

bool FileReader::ReadBytes(uint64_t offset, uint64_t n, std::vector<uint8_t>& out) const {
  if (fd_ < 0 || !InRange(offset, n)) return false;
  // Filled apart from out, which keeps its old contents if the read fails.
  std::vector<uint8_t> buffer;
  SizeLargeBuffer(buffer, n);
  if (!ReadBytes(offset, buffer.data(), n)) return false;
  out = std::move(buffer);
  return true;
}

bool FileReader::ReadU16(uint64_t offset, uint16_t& value) const {
  uint8_t b[2];
  if (!ReadBytes(offset, b, 2)) return false;
  value = LoadU16(b, order_);
  return true;
}

bool FileReader::ReadU32(uint64_t offset, uint32_t& value) const {
  uint8_t b[4];
  if (!ReadBytes(offset, b, 4)) return false;
  value = LoadU32(b, order_);
  return true;
}

uint16_t LoadU16(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::Little ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                                    : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t LoadU32(const uint8_t* p, ByteOrder order) {
  if (order == ByteOrder::Little) {
    // Widened before shifting: a top byte of 0x80 or more would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace OstrelPhotos
