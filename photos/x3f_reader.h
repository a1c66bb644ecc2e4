#pragma once
// Metadata and the embedded JPEG preview of Sigma/Foveon X3F raw files, read by walking the file's
// own section directory (libexiv2 does not open X3F):
//   - the header ("FOVb", little-endian) gives the rotation for display (0/90/180/270 degrees);
//   - the last 4 bytes point at the "SECd" directory: a count and (offset, length, type) entries;
//   - "SECp" property lists hold UTF-16 name/value pairs: CAMMANUF, CAMMODEL, CAMSERIAL, ISO,
//     APERTURE, FLENGTH and TIME (capture time, seconds since 1970, given as UTC);
//   - "SECi" image sections carry their type and data format; format 18 is a JPEG stream.
//
// Hostile input: every offset and length is checked against the file's size before anything is
// read, the directory is limited to kMaxX3fSections entries, a property list to
// kMaxX3fProperties pairs in kMaxX3fPropertyBytes, a preview to kMaxPreviewBytes and must start
// as a JPEG. Nothing throws; a damaged file gives empty values and no preview.
//
// Threads: safe on any thread.
#include <cstdint>
#include <string>

#include "photos/embedded_preview.h"
#include "photos/photo_metadata.h"

namespace OstrelPhotos {

constexpr uint32_t kMaxX3fSections = 256;
constexpr uint32_t kMaxX3fProperties = 4096;
constexpr uint32_t kMaxX3fPropertyBytes = 1u << 20;

// Make, model, serial, ISO, aperture, focal length, capture time ("YYYY:MM:DD HH:MM:SS") and the
// orientation (EXIF 1, 6, 3 or 8 from the header's rotation; 0 when the file gives none).
ExifValues ReadX3fExifValues(const std::string& path);

// The largest JPEG image section, with the header's orientation. ok is false when the file has
// none (older cameras store their previews as uncompressed or Huffman-coded pixels only).
EmbeddedPreview ExtractX3fPreview(const std::string& path);

}  // namespace OstrelPhotos
