/*
 * Chooses, by file extension alone, which reader supplies a still file's metadata and which its
 * picture. A path is cut down to its lower-cased extension, PictureReaderFor maps that to a
 * PictureReader, and two switches pass the path on. The contents are not looked at here, so a
 * misnamed file goes to the reader its name asks for.
 */
#include "photos/photo_reader.h"

#include "photos/exiv2_reader.h"
#include "photos/heif_reader.h"
#include "photos/x3f_reader.h"

namespace OstrelPhotos {
namespace {

// The dot must follow the last slash: "/a.b/c" has no extension. The result points into `path`,
// which has to outlive it.
std::string_view ExtensionOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return std::string_view(path).substr(dot);
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

PictureReader PictureReaderOfPath(const std::string& path) { return PictureReaderFor(Lower(ExtensionOfPath(path))); }

PictureReader PictureReaderFor(std::string_view e) {
  if (e == ".nef" || e == ".nrw") return PictureReader::Nikon;
  if (e == ".jpg" || e == ".jpeg" || e == ".jpe") return PictureReader::Jpeg;
  if (e == ".heif" || e == ".heic" || e == ".hif" || e == ".avif") return PictureReader::Heif;
  if (e == ".x3f") return PictureReader::X3f;
  static constexpr std::string_view kExiv2Raw[] = {".cr2", ".cr3", ".crw", ".arw", ".sr2", ".srf",
                                                   ".raf", ".orf", ".rw2", ".pef", ".dng", ".srw",
                                                   ".3fr", ".iiq", ".erf", ".mrw", ".mos"};
  for (std::string_view raw : kExiv2Raw) {
    if (raw == e) return PictureReader::Exiv2;
  }
  return PictureReader::Other;
}

// Other gives false here, although ExtractPhotoPreview would still search such a file for an
// embedded preview.
bool PictureFromPreview(std::string_view e) {
  const PictureReader r = PictureReaderFor(e);
  return r == PictureReader::Nikon || r == PictureReader::Heif || r == PictureReader::Exiv2 ||
         r == PictureReader::X3f;
}

ExifValues ReadPhotoExifValues(const std::string& path) {
  switch (PictureReaderOfPath(path)) {
    case PictureReader::Heif:
    case PictureReader::Exiv2: return ReadExiv2ExifValues(path);
    case PictureReader::X3f: return ReadX3fExifValues(path);
    // Nikon, Jpeg and Other share the TIFF and JPEG reader.
    default: return ReadExifValues(path);
  }
}

PhotoMetadata ReadAnyPhotoMetadata(const std::string& path) { return FormatPhotoMetadata(ReadPhotoExifValues(path)); }

EmbeddedPreview ExtractPhotoPreview(const std::string& path) {
  switch (PictureReaderOfPath(path)) {
    case PictureReader::Jpeg: return {};
    case PictureReader::Heif: return ExtractHeifPreview(path);
    case PictureReader::Exiv2: return ExtractExiv2Preview(path);
    case PictureReader::X3f: return ExtractX3fPreview(path);
    default: return ExtractEmbeddedPreview(path);
  }
}

}  // namespace OstrelPhotos
