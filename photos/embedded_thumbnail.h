#pragma once
// A tile's first picture from the smallest picture a file carries that still covers the tile:
// a JPEG file's Exif thumbnail (IFD1), a raw file's IFD0 thumbnail, maker-note preview or
// full-size preview. Only the file's directories, the pictures' headers and the chosen picture's
// own bytes are read (positioned reads), never the whole file; a 160-pixel thumbnail costs tens
// of kilobytes where the file is megabytes.
//
// Hostile input: every offset and length is checked against the file and the segment that holds
// it, a JPEG is decoded through the bounded decoder (photos/image_decode.h), and an RGB
// thumbnail is taken only up to 1024 pixels on a side with exactly its declared bytes.
//
// Blocking; safe on any thread (the decoder worker runs it).
#include <optional>
#include <string>
#include <vector>

#include "photos/embedded_preview.h"
#include "photos/file_reader.h"
#include "photos/image_decode.h"

namespace OstrelPhotos {

// The Exif thumbnail of a JPEG file (a JPEG in IFD1 of its APP1 segment) and the file's
// orientation; no pictures when it has none.
EmbeddedPictures ListJpegFileThumbnails(const std::string& path);

// Every picture of a TIFF-structured raw file (photos/embedded_preview.h), each JPEG sized from
// its frame header (one without a readable header is left out).
EmbeddedPictures ListEmbeddedPictures(const std::string& path);

// The size in the frame header of the JPEG at [offset, offset + length), reading only its start.
std::optional<ImageSize> JpegSizeAt(const FileReader& reader, uint64_t offset, uint64_t length);

// The thumbnails of a JPEG file or of a TIFF-structured raw file, told apart by the first bytes:
// a raw file's largest JPEG, its full preview, is not among them (photos/raw_preview_cache.h
// reads and keeps that one for the tiles and the large preview alike).
EmbeddedPictures ListFileThumbnails(const std::string& path);

// The smallest picture at least `width` wide as stored (so that a tile decoded at that width is
// not scaled up), or the widest when none is; nothing for an empty list. width <= 0: the widest.
std::optional<EmbeddedPicture> SmallestCovering(const std::vector<EmbeddedPicture>& pictures, int width);

// The picture's bytes, read by its range, decoded to upright BGRA limited to maxWidth.
DecodeOutcome DecodeEmbeddedPicture(const std::string& path, const EmbeddedPicture& picture, int orientation,
                                    int maxWidth);

}  // namespace OstrelPhotos
