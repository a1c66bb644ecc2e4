#pragma once
// The largest JPEG embedded in a TIFF-structured raw file (NEF, NRW), found by walking its
// directories, SubIFDs, Exif directory and Nikon maker-note preview directory. Only the
// directories are read during the search; the chosen JPEG is read once at the end.
#include <cstdint>
#include <string>
#include <vector>

namespace OstrelPhotos {

constexpr uint64_t kMaxPreviewBytes = 0x2000000;  // 32 MiB

struct EmbeddedPreview {
  std::vector<uint8_t> bytes;
  int orientation = 1;  // EXIF 1-8
  bool ok = false;
};

// Where the chosen JPEG lies, without reading it. length 0 = none found.
struct PreviewLocation {
  uint64_t offset = 0;
  uint64_t length = 0;
  int orientation = 1;
};

PreviewLocation LocateEmbeddedPreview(const std::string& path);

enum class PictureCoding : uint8_t {
  Jpeg = 1,  // a JPEG stream
  Rgb8 = 2,  // uncompressed 8-bit RGB, rows top to bottom, no padding
};

// One picture inside a file: where its bytes lie and how big it is.
struct EmbeddedPicture {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint32_t width = 0;  // as stored, before the orientation turns it
  uint32_t height = 0;
  PictureCoding coding = PictureCoding::Jpeg;
};

struct EmbeddedPictures {
  std::vector<EmbeddedPicture> pictures;  // in the order found
  int orientation = 1;                    // the file's EXIF orientation, 1-8
};

// Every picture embedded in a TIFF-structured raw file (NEF, NRW): the JPEGs the preview search
// finds (width and height 0: their size is in their own header, see photos/embedded_thumbnail.h)
// and a small uncompressed RGB thumbnail (IFD0 of a NEF), sized. Only directories are read.
EmbeddedPictures FindEmbeddedPictures(const std::string& path);
// ok is false when there is no valid embedded JPEG or a read fails. A JPEG file is its own
// image and is not searched.
EmbeddedPreview ExtractEmbeddedPreview(const std::string& path);

}  // namespace OstrelPhotos
