#include "photos/capture_time.h"

#include "photos/file_reader.h"
#include "photos/photo_metadata.h"
#include "photos/photo_reader.h"
#include "photos/video_metadata.h"

namespace OstrelPhotos {
namespace {

constexpr int64_t kSeconds1904To1970 = 2082844800LL;
constexpr int kMaxBoxesPerLevel = 4096;  // a hostile file cannot make the walk spin for long

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) { return (uint64_t{Be32(p)} << 32) | Be32(p + 4); }

// Reads count bytes at a position into out; false when they cannot be had.
using ReadAt = std::function<bool(uint64_t at, size_t count, uint8_t* out)>;

// The box of this type directly inside [start, end): its payload's position and end.
bool FindBox(const ReadAt& read, uint64_t start, uint64_t end, const char type[4], uint64_t& payload,
             uint64_t& payloadEnd) {
  uint64_t at = start;
  for (int n = 0; n < kMaxBoxesPerLevel && at + 8 <= end; ++n) {
    uint8_t head[16];
    if (!read(at, 8, head)) return false;
    uint64_t size = Be32(head);
    uint64_t headerSize = 8;
    if (size == 1) {
      if (at + 16 > end || !read(at + 8, 8, head + 8)) return false;
      size = Be64(head + 8);
      headerSize = 16;
    } else if (size == 0) {
      size = end - at;  // to the end of its parent
    }
    if (size < headerSize || size > end - at) return false;
    if (head[4] == type[0] && head[5] == type[1] && head[6] == type[2] && head[7] == type[3]) {
      payload = at + headerSize;
      payloadEnd = at + size;
      return true;
    }
    at += size;
  }
  return false;
}

bool IsVideoName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "mp4" || ext == "mov" || ext == "m4v" || ext == "3gp";
}

// Camcorder and older containers, whose recording time (when they keep one) libavformat reads.
bool IsOtherVideoName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "mts" || ext == "m2ts" || ext == "m2t" || ext == "avi" || ext == "mpg" || ext == "mod" ||
         ext == "tod";
}

}  // namespace

std::optional<int64_t> ReadVideoCreationTime(const std::string& path) {
  FileReader reader(path);
  if (!reader.IsOpen() || reader.Size() < 16) return std::nullopt;
  const auto fileSize = static_cast<uint64_t>(reader.Size());
  const ReadAt read = [&reader](uint64_t at, size_t count, uint8_t* out) { return reader.ReadBytes(at, out, count); };
  uint64_t moov = 0, moovEnd = 0, mvhd = 0, mvhdEnd = 0;
  if (!FindBox(read, 0, fileSize, "moov", moov, moovEnd)) return std::nullopt;
  if (!FindBox(read, moov, moovEnd, "mvhd", mvhd, mvhdEnd)) return std::nullopt;
  uint8_t body[12];
  if (mvhdEnd - mvhd < 8 || !reader.ReadBytes(mvhd, body, 4)) return std::nullopt;
  uint64_t created = 0;
  if (body[0] == 1) {
    if (mvhdEnd - mvhd < 12 || !reader.ReadBytes(mvhd + 4, body + 4, 8)) return std::nullopt;
    created = Be64(body + 4);
  } else {
    if (!reader.ReadBytes(mvhd + 4, body + 4, 4)) return std::nullopt;
    created = Be32(body + 4);
  }
  // 0 is a camera without a set clock; beyond int64 is no time at all.
  if (created == 0 || created > static_cast<uint64_t>(INT64_MAX / 2)) return std::nullopt;
  return static_cast<int64_t>(created) - kSeconds1904To1970;
}

std::optional<int64_t> MovieDurationMsFromReads(uint64_t fileSize,
                                                const std::function<bool(uint64_t, size_t, uint8_t*)>& read) {

  uint64_t moov = 0, moovEnd = 0, mvhd = 0, mvhdEnd = 0;
  if (!FindBox(read, 0, fileSize, "moov", moov, moovEnd) || !FindBox(read, moov, moovEnd, "mvhd", mvhd, mvhdEnd)) {
    return std::nullopt;
  }
  uint8_t body[32];
  const uint64_t available = mvhdEnd - mvhd;
  if (available < 20 || !read(mvhd, 1, body)) return std::nullopt;
  // Version 0: flags, created, modified (4 each), time scale, duration (4); version 1: 8-byte
  // times and duration.
  const bool wide = body[0] == 1;
  const size_t need = wide ? 32 : 20;
  if (available < need || !read(mvhd, need, body)) return std::nullopt;
  const uint32_t scale = Be32(body + (wide ? 20 : 12));
  const uint64_t duration = wide ? Be64(body + 24) : Be32(body + 16);
  // An unknown length is written as all ones.
  if (scale == 0 || duration == 0 || duration == (wide ? UINT64_MAX : 0xFFFFFFFFULL)) return std::nullopt;
  if (duration / scale > 100ULL * 24 * 3600) return std::nullopt;  // longer than any recording
  return static_cast<int64_t>(duration / scale * 1000 + duration % scale * 1000 / scale);
}

CaptureFacts ReadCaptureFacts(const std::string& path) {
  CaptureFacts facts;
  if (IsVideoName(path)) {
    facts.VideoCreationUnix = ReadVideoCreationTime(path);
    return facts;
  }
  if (IsOtherVideoName(path)) {
    const VideoMetadata clip = ReadVideoMetadata(path);
    // The file's own time is the caller's fallback, not a recording time.
    if (clip.Ok && !clip.TimeFromFile && clip.CreationTime > 0) facts.VideoCreationUnix = clip.CreationTime;
    return facts;
  }
  // Each format through its own reader (other cameras' raw files and HEIF through libexiv2).
  const ExifValues values = ReadPhotoExifValues(path);
  facts.ExifDateTime = values.dateTimeOriginal.empty() ? values.dateTime : values.dateTimeOriginal;
  if (!values.dateTimeOriginal.empty()) {
    facts.ExifSubSeconds = values.capturedSubSec;
    facts.ExifOffset = values.capturedOffset;
  }
  facts.Model = values.model;
  return facts;
}

}  // namespace OstrelPhotos
