/*
 * Decides whether a marked item passes the gallery's filter, and stores marks by path with the
 * size and time that Get checks before answering.
 */
#include "sources/photo_marks.h"

namespace OstrelPhotos {

bool PassesMarkFilter(PhotoMark mark, MarkFilter filter) {
  switch (filter) {
    case MarkFilter::PicksOnly:
      return mark == PhotoMark::Pick;
    case MarkFilter::HideRejects:
      return mark != PhotoMark::Reject;
    case MarkFilter::All:
      break;
  }
  return true;
}

bool PhotoMarks::Set(const PhotoItem& item, PhotoMark mark) {
  // Read through Get, so a stale entry counts as None: clearing it erases the entry yet answers
  // false.
  const PhotoMark before = Get(item);
  if (mark == PhotoMark::None) {
    marks_.erase(item.Path);
  } else {
    marks_[item.Path] = Entry{item.Size, item.ModifiedTime, mark};
  }
  return before != mark;
}

PhotoMark PhotoMarks::Get(const PhotoItem& item) const {
  const auto it = marks_.find(item.Path);
  if (it == marks_.end()) return PhotoMark::None;
  const Entry& e = it->second;
  return e.Size == item.Size && e.ModifiedTime == item.ModifiedTime ? e.Mark : PhotoMark::None;
}

}  // namespace OstrelPhotos
