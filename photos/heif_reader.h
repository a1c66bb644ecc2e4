#pragma once
// Pictures of HEIF files (".heif", ".heic", ".hif") and AVIF files, decoded with libheif: the
// primary image's thumbnail when it has one, else the primary image itself, with the file's
// rotation and mirroring (irot, imir) applied, so the result is upright. The picture comes back
// as JPEG bytes, so it travels through the same preview cache, display decoding and visual hash
// as a raw file's embedded JPEG; its orientation is therefore always 1 (the Exif orientation of
// a HEIF file is superseded by its own transformations and must not be applied again).
//
// Hostile input: images larger than kMaxImageSide on a side or kMaxDecodedPixels in all are
// refused before decoding; any decoding error gives nothing.
//
// Threads: safe on any thread; every call has its own decoding context.
#include <cstdint>
#include <optional>
#include <string>

#include "photos/embedded_preview.h"
#include "photos/visual_hash.h"

namespace OstrelPhotos {

// The upright picture as BGRA, or nothing. preferThumbnail takes the embedded thumbnail when
// there is one.
std::optional<BgraImage> DecodeHeifImage(const std::string& path, bool preferThumbnail);

// The upright picture (thumbnail first) encoded as a JPEG of quality 90, orientation 1.
EmbeddedPreview ExtractHeifPreview(const std::string& path);

}  // namespace OstrelPhotos
