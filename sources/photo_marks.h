#pragma once
// Picks and rejects: the photographer's verdict on a file of the source, kept by path while the
// file's fingerprint (size and modification time) stays the same. A rescan finds its marks again;
// a file rewritten under the same name (another photo, a card reused) starts unmarked.
//
// Lives as long as the window (marks are not written to disk). No Qt; not thread-safe (the
// gallery owns it on the UI thread).
#include <cstdint>
#include <string>
#include <unordered_map>

#include "sources/local_scan.h"

namespace OstrelPhotos {

enum class PhotoMark : uint8_t {
  None = 0,
  Pick = 1,
  Reject = 2,
};

// Which marks a filtered gallery shows.
enum class MarkFilter : uint8_t {
  All = 0,
  PicksOnly = 1,
  HideRejects = 2,
};

bool PassesMarkFilter(PhotoMark mark, MarkFilter filter);

class PhotoMarks {
 public:
  // None clears the mark. Answers whether the item's mark changed.
  bool Set(const PhotoItem& item, PhotoMark mark);
  // None when unmarked or when the file changed since it was marked.
  PhotoMark Get(const PhotoItem& item) const;
  size_t Size() const { return marks_.size(); }
  void Clear() { marks_.clear(); }

 private:
  struct Entry {
    uint64_t Size = 0;
    uint64_t ModifiedTime = 0;
    PhotoMark Mark = PhotoMark::None;
  };
  std::unordered_map<std::string, Entry> marks_;
};

}  // namespace OstrelPhotos
