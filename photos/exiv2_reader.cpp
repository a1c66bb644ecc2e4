#include "photos/exiv2_reader.h"

#include <exiv2/exiv2.hpp>

#include <cstring>
#include <memory>
#include <mutex>

namespace OstrelPhotos {
namespace {

void SetUpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // CR3, HEIF and AVIF are ISO base media files: libexiv2 reads them only when asked to.
    Exiv2::enableBMFF(true);
    // The XMP toolkit's set-up is not thread-safe; do it before any two readers can race.
    Exiv2::XmpParser::initialize();
    // Warnings about damaged files are the library's; the readers report by their results.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

// The camera still formats this reader is for. The library's video parsers (QuickTime, RIFF,
// Matroska, ASF) are never reached: a damaged QuickTime header can keep them looping for good,
// and a file named like a raw file may hold anything.
bool IsStillType(int type) {
  switch (type) {
    case Exiv2::ImageType::cr2:
    case Exiv2::ImageType::crw:
    case Exiv2::ImageType::tiff:  // DNG, ARW, SR2, SRF, PEF, SRW, 3FR, IIQ, ERF, MOS and the like
    case Exiv2::ImageType::mrw:
    case Exiv2::ImageType::orf:
    case Exiv2::ImageType::raf:
    case Exiv2::ImageType::rw2:
    case Exiv2::ImageType::bmff:  // CR3, HEIF, AVIF
      return true;
    default:
      return false;
  }
}

Exiv2::Image::AutoPtr OpenImage(const std::string& path) {
  SetUpOnce();
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
  if (image.get() == nullptr || !IsStillType(image->imageType())) return Exiv2::Image::AutoPtr();
  image->readMetadata();
  return image;
}

const Exiv2::Exifdatum* Find(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return nullptr;
  return &*it;
}

// Text values trimmed as the own reader trims them; bytes below 32 dropped.
std::string Text(const Exiv2::ExifData& exif, const char* key) {
  const Exiv2::Exifdatum* d = Find(exif, key);
  if (d == nullptr) return {};
  const std::string raw = d->toString();
  std::string text;
  for (char c : raw) {
    if (c == '\0') break;
    if (static_cast<unsigned char>(c) >= 32) text += c;
  }
  const char* space = " \t\r\n";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

void Rational(const Exiv2::ExifData& exif, const char* key, uint32_t& num, uint32_t& den) {
  const Exiv2::Exifdatum* d = Find(exif, key);
  if (d == nullptr) return;
  const Exiv2::Rational r = d->toRational(0);
  if (r.first <= 0 || r.second <= 0) return;
  num = static_cast<uint32_t>(r.first);
  den = static_cast<uint32_t>(r.second);
}

uint32_t Unsigned(const Exiv2::ExifData& exif, const char* key) {
  const Exiv2::Exifdatum* d = Find(exif, key);
  if (d == nullptr) return 0;
  const long v = d->toLong(0);
  return v > 0 && v <= 0x7FFFFFFF ? static_cast<uint32_t>(v) : 0;
}

bool IsoAcceptable(uint32_t v) { return v >= 1 && v <= 999999 && v != 65535; }

ExifValues ValuesOf(const Exiv2::ExifData& exif) {
  ExifValues v;
  v.make = Text(exif, "Exif.Image.Make");
  v.model = Text(exif, "Exif.Image.Model");
  v.serial = Text(exif, "Exif.Photo.BodySerialNumber");
  // Makers that keep the body serial in their own notes (Canon, Fujifilm, Olympus, Pentax).
  for (const char* key : {"Exif.Canon.SerialNumber", "Exif.Fujifilm.SerialNumber", "Exif.OlympusEq.SerialNumber",
                          "Exif.Pentax.SerialNumber", "Exif.Panasonic.InternalSerialNumber",
                          "Exif.Sony2.SerialNumber"}) {
    if (!v.serial.empty()) break;
    try {
      v.serial = Text(exif, key);
    } catch (const Exiv2::AnyError&) {
      // a key this version of the library does not know
    }
  }
  for (const char* key : {"Exif.Photo.ISOSpeedRatings", "Exif.Photo.ISOSpeed"}) {
    if (const uint32_t iso = Unsigned(exif, key); IsoAcceptable(iso)) v.iso = iso;
  }
  Rational(exif, "Exif.Photo.ExposureTime", v.exposureNum, v.exposureDen);
  Rational(exif, "Exif.Photo.FNumber", v.fNumberNum, v.fNumberDen);
  Rational(exif, "Exif.Photo.FocalLength", v.focalNum, v.focalDen);
  if (const uint32_t o = Unsigned(exif, "Exif.Image.Orientation"); o >= 1 && o <= 8) {
    v.orientation = static_cast<int>(o);
  }
  v.dateTimeOriginal = Text(exif, "Exif.Photo.DateTimeOriginal");
  if (v.dateTimeOriginal.empty()) v.dateTimeOriginal = Text(exif, "Exif.Image.DateTimeOriginal");  // CRW, TIFF/EP
  v.dateTime = Text(exif, "Exif.Image.DateTime");
  v.capturedOffset = Text(exif, "Exif.Photo.OffsetTimeOriginal");
  v.capturedSubSec = Text(exif, "Exif.Photo.SubSecTimeOriginal");
  return v;
}

}  // namespace

ExifValues ReadExiv2ExifValues(const std::string& path) {
  try {
    Exiv2::Image::AutoPtr image = OpenImage(path);
    if (image.get() == nullptr) return {};
    return ValuesOf(image->exifData());
  } catch (...) {
    // Damaged or unknown structures are not an error to the caller: nothing is known.
    return {};
  }
}

EmbeddedPreview ExtractExiv2Preview(const std::string& path) {
  EmbeddedPreview result;
  try {
    Exiv2::Image::AutoPtr image = OpenImage(path);
    if (image.get() == nullptr) return result;
    const Exiv2::PreviewManager manager(*image);
    const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();
    // Sorted smallest first; the largest JPEG that fits wins.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->mimeType_ != "image/jpeg" || it->size_ < 4 || it->size_ > kMaxPreviewBytes) continue;
      const Exiv2::PreviewImage preview = manager.getPreviewImage(*it);
      const Exiv2::byte* data = preview.pData();
      const uint32_t size = preview.size();
      if (data == nullptr || size < 4 || size > kMaxPreviewBytes) continue;
      if (data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) continue;
      result.bytes.assign(data, data + size);
      break;
    }
    if (result.bytes.empty()) return result;
    const int o = ValuesOf(image->exifData()).orientation;
    result.orientation = o >= 1 && o <= 8 ? o : 1;
    result.ok = true;
  } catch (...) {
    result = {};
  }
  return result;
}

}  // namespace OstrelPhotos
