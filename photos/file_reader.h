#pragma once
// One file opened read-only for the metadata and preview readers. Every read is positioned
// (pread), bounded by the size taken when the file was opened, and all-or-nothing: a read that
// would run past the end, or that returns fewer bytes than asked, fails and leaves nothing behind.
#include <cstdint>
#include <string>
#include <vector>

namespace OstrelPhotos {

enum class ByteOrder { Little, Big };

class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // 0 when unknown; with size 0 every read fails.
  int64_t Size() const { return size_; }

  ByteOrder Order() const { return order_; }
  void SetOrder(ByteOrder order) { order_ = order; }

  // Exactly n bytes at offset into out (which must hold n bytes).
  bool ReadBytes(uint64_t offset, void* out, uint64_t n) const;
  bool ReadBytes(uint64_t offset, uint64_t n, std::vector<uint8_t>& out) const;
  bool ReadU16(uint64_t offset, uint16_t& value) const;
  bool ReadU32(uint64_t offset, uint32_t& value) const;

  // True when [offset, offset + n) lies inside the file (overflow-safe).
  bool InRange(uint64_t offset, uint64_t n) const;

 private:
  friend bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes);
  int fd_ = -1;
  int64_t size_ = 0;
  ByteOrder order_ = ByteOrder::Little;
};

// Files read whole for decoding (a JPEG file, a thumbnail) are at least 1 byte and at most this.
constexpr uint64_t kMaxWholeFileBytes = 64ull << 20;  // 64 MiB

// Reads a whole regular file of 1 byte to kMaxWholeFileBytes into out, at most 1 MiB per read,
// with sequential read-ahead. False (out left empty) when the file is missing, empty, too large,
// not regular, or a read fails or comes up short.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out,
                   uint64_t maxBytes = kMaxWholeFileBytes);

// Sizes buffer to n bytes. A buffer of a few megabytes or more (a whole picture file, a full-size
// picture's pixels) asks the kernel for huge pages first: faulting it in page by page costs more
// than reading or decoding into it.
void SizeLargeBuffer(std::vector<uint8_t>& buffer, size_t n);

// Byte-order helpers for values already in memory.
uint16_t LoadU16(const uint8_t* p, ByteOrder order);
uint32_t LoadU32(const uint8_t* p, ByteOrder order);

}  // namespace OstrelPhotos
