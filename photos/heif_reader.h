#pragma once
// Pictures of HEIF files (".heif", ".heic", ".hif") and AVIF files, decoded with libheif: the
// primary image's thumbnail when it has one, else the primary image itself, with the file's
// rotation and mirroring (irot, imir) applied, so the result is upright. The picture comes back
// as JPEG bytes, so it travels through the same preview cache, display decoding and visual hash
// as a raw file's embedded JPEG; its orientation is therefore always 1 (the Exif orientation of
// a HEIF file is superseded by its own transformations and must not be applied again).
//
// Hostile input: before libheif decodes anything, every picture it would allocate for the item
// (the coded picture at its real size, an overlay's or grid's canvas, tiles, alpha) is read from
// the file's boxes and bounded (photos/heif_bounds.h): more than kMaxImageSide on a side or
// maxPixels in all is refused. Any decoding error gives nothing. What one decode holds at its
// peak is about twice the counted pixels at 4 bytes each (libheif's YCbCr and RGB pictures and the
// cut copy made here): a 50-megapixel grid counts 72 M pixels and peaks at 580 MiB resident.
//
// Threads: safe on any thread; every call has its own decoding context.
#include <cstdint>
#include <optional>
#include <string>

#include "photos/embedded_preview.h"
#include "photos/image_decode.h"
#include "photos/visual_hash.h"

namespace OstrelPhotos {

// The upright picture as BGRA, or nothing. preferThumbnail takes the embedded thumbnail when
// there is one.
std::optional<BgraImage> DecodeHeifImage(const std::string& path, bool preferThumbnail,
                                         uint64_t maxPixels = kMaxDecodedPixels);

// The upright picture (thumbnail first) encoded as a JPEG of quality 90, orientation 1.
EmbeddedPreview ExtractHeifPreview(const std::string& path, uint64_t maxPixels = kMaxDecodedPixels);

}  // namespace OstrelPhotos
