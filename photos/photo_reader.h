#pragma once
// The one place that chooses the reader of a still file by its lower-cased extension:
//   - NEF, NRW: the project's own TIFF reader (photo_metadata.h) and its embedded-JPEG search
//     (embedded_preview.h), Nikon maker notes included;
//   - JPG, JPEG, JPE: the own reader for metadata; the file is its own picture (no preview);
//   - HEIF, HEIC, HIF, AVIF: libexiv2 for metadata, libheif for the picture (heif_reader.h);
//   - X3F (Sigma): the project's own section-directory reader for both (x3f_reader.h);
//   - every other camera raw format: libexiv2 for both (exiv2_reader.h);
//   - anything else: the own readers, as before (TIFF-structured files keep working).
// Callers that decode untrusted bytes elsewhere (a worker process) call these same functions.
//
// Threads: safe on any thread, as the readers behind them are. None throws.
#include <string>
#include <string_view>

#include "photos/embedded_preview.h"
#include "photos/photo_metadata.h"

namespace OstrelPhotos {

enum class PictureReader {
  Nikon,  // own TIFF reader and embedded-JPEG search
  Jpeg,   // own reader; the file is its own picture
  Heif,   // libexiv2 metadata, libheif picture
  Exiv2,  // libexiv2 metadata and preview
  X3f,    // own X3F section reader
  Other,  // own readers
};

PictureReader PictureReaderFor(std::string_view lowerExtension);
// The same choice for a path, by its extension in any case.
PictureReader PictureReaderOfPath(const std::string& path);

// True when the picture shown for the file is made by ExtractPhotoPreview (raw formats and
// HEIF), false when the file is a JPEG to be decoded as it is.
bool PictureFromPreview(std::string_view lowerExtension);

// The reader's raw values for the file at path, chosen by path's extension.
ExifValues ReadPhotoExifValues(const std::string& path);
// The seven display texts, formatted as FormatPhotoMetadata does.
PhotoMetadata ReadAnyPhotoMetadata(const std::string& path);
// The picture of a raw or HEIF file (see PictureFromPreview); ok is false for a JPEG file, or
// when there is none.
EmbeddedPreview ExtractPhotoPreview(const std::string& path);

}  // namespace OstrelPhotos
