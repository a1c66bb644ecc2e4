/*
 * Lists the small pictures a photo file carries, picks one for a wanted width and decodes it from
 * its byte range. ListFileThumbnails looks at the first two bytes: a JPEG is scanned for its Exif
 * thumbnail, anything else goes through the TIFF search, minus the full preview. Listed pictures
 * carry their dimensions, because SmallestCovering compares widths without opening the file.
 * DecodeEmbeddedPicture then reads the chosen range and brings either coding to an oriented BGRA
 * image.
 */
#include "photos/embedded_thumbnail.h"

#include <algorithm>
#include <cstring>

#include "photos/file_reader.h"
#include "photos/tiff_directory.h"

namespace OstrelPhotos {
namespace {

constexpr uint32_t kMaxThumbnailEntries = 256;
// Markers before the Exif segment are few; a file that has many is not looked through.
constexpr int kMaxMarkersBeforeExif = 16;

// The Exif thumbnail found in the APP1 segment [segment, segment + length).
void ThumbnailInExif(FileReader& reader, uint64_t segment, uint64_t length, EmbeddedPictures& out) {
  uint8_t exif[6];
  // The least that can work is the 6-byte Exif mark plus an 8-byte TIFF header.
  if (length < 6 + 8 || !reader.ReadBytes(segment, exif, 6) || std::memcmp(exif, "Exif\0\0", 6) != 0) return;
  // Exif offsets count from the TIFF header, not the file start. With the segment at 6, base is
  // 12, and a thumbnail offset of 500 means file position 512.
  const uint64_t base = segment + 6;
  const uint64_t end = segment + length;
  uint32_t first = 0;
  if (!ReadTiffHeader(reader, base, first)) return;
  TiffDirectory ifd0;
  if (!ReadTiffDirectory(reader, base + first, kMaxThumbnailEntries, 4, true, ifd0)) return;
  for (const TiffEntry& e : ifd0.entries) {
    if (e.tag == 0x0112 && e.count == 1 && e.type == kTypeShort) {
      const int o = InlineShort(e, reader.Order());
      // Stored before the thumbnail is looked for, so the orientation is reported even when no
      // picture follows.
      if (o >= 1 && o <= 8) out.orientation = o;
    }
  }
  // The thumbnail is described by the second directory; a next offset of 0 means there is none.
  if (ifd0.next == 0) return;
  TiffDirectory ifd1;
  if (!ReadTiffDirectory(reader, base + ifd0.next, kMaxThumbnailEntries, 0, false, ifd1)) return;
  uint32_t offset = 0, size = 0;
  for (const TiffEntry& e : ifd1.entries) {
    if (e.tag == 0x0201 && e.count == 1) offset = e.value;
    if (e.tag == 0x0202 && e.count == 1) size = e.value;
  }
  // The thumbnail lies inside the segment that holds it, and inside the file (a segment's
  // length may claim more than the file holds).
  if (offset == 0 || size < 4 || base + offset + size > end || !reader.InRange(base + offset, size)) return;
  uint8_t soi[3];
  if (!reader.ReadBytes(base + offset, soi, 3) || soi[0] != 0xFF || soi[1] != 0xD8 || soi[2] != 0xFF) return;
  const auto dimensions = JpegSizeAt(reader, base + offset, size);
  if (!dimensions) return;
  out.pictures.push_back({base + offset, size, dimensions->width, dimensions->height, PictureCoding::Jpeg});
}

}  // namespace

// Tries a 4096-byte prefix first and a 69632-byte one if the header isn't in it; the second read
// starts again from the beginning. Gives nullopt when a read fails or no size is found.
std::optional<ImageSize> JpegSizeAt(const FileReader& reader, uint64_t offset, uint64_t length) {
  // Most frame headers come within the first few kilobytes; one behind a large Exif segment
  // needs more.
  for (const uint64_t window : {uint64_t{4096}, uint64_t{65536 + 4096}}) {
    const uint64_t n = std::min(window, length);
    std::vector<uint8_t> head;
    if (!reader.ReadBytes(offset, n, head)) return std::nullopt;
    if (auto size = JpegHeaderSize(head.data(), head.size())) return size;
    // The whole picture has been seen, so a larger window would add nothing: a 3000-byte JPEG gets
    // one try.
    if (n == length) break;
  }
  return std::nullopt;
}

EmbeddedPictures ListEmbeddedPictures(const std::string& path) {
  EmbeddedPictures found = FindEmbeddedPictures(path);
  FileReader reader(path);
  EmbeddedPictures out;
  out.orientation = found.orientation;
  for (EmbeddedPicture picture : found.pictures) {
    if (picture.coding == PictureCoding::Jpeg) {
      const auto size = JpegSizeAt(reader, picture.offset, picture.length);
      // A JPEG of unknown width would distort the choice in SmallestCovering, so it is left out.
      // Rgb8 pictures arrive already sized.
      if (!size) continue;
      picture.width = size->width;
      picture.height = size->height;
    }
    out.pictures.push_back(picture);
  }
  return out;
}

EmbeddedPictures ListJpegFileThumbnails(const std::string& path) {
  EmbeddedPictures out;
  FileReader reader(path);
  reader.SetOrder(ByteOrder::Big);
  uint16_t marker = 0;
  if (!reader.IsOpen() || !reader.ReadU16(0, marker) || marker != 0xFFD8) return out;
  uint64_t at = 2;
  for (int k = 0; k < kMaxMarkersBeforeExif; ++k) {
    // JPEG lengths are big-endian, but parsing an Exif segment switches the reader to that
    // segment's own order, so it is set again each round.
    reader.SetOrder(ByteOrder::Big);
    uint16_t length = 0;
    // The length counts its own two bytes, so less than 2 is malformed.
    if (!reader.ReadU16(at, marker) || !reader.ReadU16(at + 2, length) || (marker >> 8) != 0xFF || length < 2) {
      return out;
    }
    // The picture's own data starts at a frame or scan header: no Exif after that.
    if (marker == 0xFFDA || (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFCC)) {
      // C4 and CC fall inside the frame range but introduce tables, so they are stepped over like
      // other segments.
      return out;
    }
    if (marker == 0xFFE1) {
      ThumbnailInExif(reader, at + 4, length - 2u, out);
      // APP1 also carries other data, such as XMP, so the scan goes on until a segment yields a
      // thumbnail.
      if (!out.pictures.empty()) return out;
    }
    // Two marker bytes plus the length: from 2, a segment of length 16 leads to 20.
    at += 2u + length;
  }
  return out;
}

EmbeddedPictures ListFileThumbnails(const std::string& path) {
  FileReader reader(path);
  uint8_t head[2] = {0, 0};
  if (!reader.IsOpen() || !reader.ReadBytes(0, head, 2)) return {};
  if (head[0] == 0xFF && head[1] == 0xD8) return ListJpegFileThumbnails(path);
  EmbeddedPictures all = ListEmbeddedPictures(path);
  // The full preview (the largest JPEG) is what the raw preview cache reads and keeps for the
  // tiles and the large preview alike; a tile it would serve is left to that cache.
  const PreviewLocation full = LocateEmbeddedPreview(path);
  EmbeddedPictures thumbnails;
  thumbnails.orientation = all.orientation;
  for (const EmbeddedPicture& picture : all.pictures) {
    // Matched by offset, which works because both searches walk the file the same way.
    if (full.length != 0 && picture.offset == full.offset) continue;
    thumbnails.pictures.push_back(picture);
  }
  return thumbnails;
}

// With widths 160, 570 and 1620, asking for 300 gives 570, asking for 2000 gives the widest, 1620,
// and so does 0. On equal widths the earlier picture stays; an empty list gives nullopt.
std::optional<EmbeddedPicture> SmallestCovering(const std::vector<EmbeddedPicture>& pictures, int width) {
  std::optional<EmbeddedPicture> smallest, widest;
  for (const EmbeddedPicture& p : pictures) {
    if (!widest || p.width > widest->width) widest = p;
    if (width > 0 && p.width >= static_cast<uint32_t>(width) && (!smallest || p.width < smallest->width)) {
      smallest = p;
    }
  }
  return smallest ? smallest : widest;
}

// The length is capped before the read, so a huge claimed size isn't loaded.
DecodeOutcome DecodeEmbeddedPicture(const std::string& path, const EmbeddedPicture& picture, int orientation,
                                    int maxWidth) {
  FileReader reader(path);
  std::vector<uint8_t> bytes;
  if (!reader.IsOpen() || picture.length == 0 || picture.length > kMaxPreviewBytes ||
      !reader.ReadBytes(picture.offset, picture.length, bytes)) {
    return {};
  }
  if (picture.coding == PictureCoding::Jpeg) {
    return DecodeJpegBounded(bytes.data(), bytes.size(), orientation, maxWidth);
  }
  // The exact size match keeps the three-byte steps of the loop below inside the buffer.
  if (picture.coding != PictureCoding::Rgb8 || picture.width == 0 || picture.height == 0 ||
      bytes.size() != static_cast<uint64_t>(picture.width) * picture.height * 3) {
    return {};
  }
  BgraImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  // Swaps red and blue and adds an opaque alpha: RGB 10, 20, 30 becomes 30, 20, 10, 255.
  for (size_t i = 0, o = 0; i < bytes.size(); i += 3, o += 4) {
    image.pixels[o] = bytes[i + 2];
    image.pixels[o + 1] = bytes[i + 1];
    image.pixels[o + 2] = bytes[i];
    image.pixels[o + 3] = 255;
  }
  const ImageSize target = LimitedSize(image.width, image.height, maxWidth);
  // Shrinks when the limit is narrower than the picture; a smaller one is never enlarged.
  if (target.width < image.width) image = ShrinkByAreaAverage(image, target.width, target.height);
  DecodeOutcome outcome;
  outcome.status = DecodeStatus::Decoded;
  outcome.image = ApplyOrientation(image, orientation);
  return outcome;
}

}  // namespace OstrelPhotos
