#pragma once
// Metadata and embedded previews of the still formats the project's own TIFF reader does not
// cover (Canon CR2/CR3/CRW, Sony, Fujifilm, Olympus, Panasonic, Pentax, DNG and the other raw
// formats, and the Exif of HEIF/AVIF files), read through libexiv2 with BMFF support enabled.
//
// Hostile input: libexiv2 parses the whole structure of the file. Only camera still formats
// (TIFF-based raw files, CR2, CRW, MRW, ORF, RAF, RW2 and ISO base media: CR3, HEIF, AVIF) are
// parsed, whatever the file's name; anything else gives an empty result without being parsed,
// so the library's video parsers, which a damaged header can keep looping, are never reached.
// Every failure it raises is caught here and gives an empty result; a preview above kMaxPreviewBytes or one that is not a
// JPEG stream is refused. Nothing is written to standard error.
//
// Threads: safe on any thread; the library's one-time set-up runs once, under a call_once.
#include <string>

#include "photos/embedded_preview.h"
#include "photos/photo_metadata.h"

namespace OstrelPhotos {

// make, model, serial, ISO, exposure, aperture, focal length, orientation and capture time.
// Empty values when the file cannot be opened or holds no Exif.
ExifValues ReadExiv2ExifValues(const std::string& path);

// The largest JPEG preview libexiv2 finds in the file, with the file's Exif orientation.
// ok is false when there is none.
EmbeddedPreview ExtractExiv2Preview(const std::string& path);

}  // namespace OstrelPhotos
