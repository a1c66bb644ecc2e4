/*
 * Answers a decode request by switching first on where the bytes come from and then on what is
 * wanted. Branches that end up with JPEG data go through FromJpeg, which hashes or decodes it,
 * while decoder outcomes are turned into answers by FromOutcome. A default-constructed answer
 * means NoPicture, so an early return of an empty answer says there is nothing to show, and
 * CannotShow has to be set explicitly. The Exif encoder and decoder are a matched pair that share
 * one fixed field order.
 */
#include "photos/decode_request.h"

#include "photos/embedded_preview.h"
#include "photos/embedded_thumbnail.h"
#include "photos/file_reader.h"
#include "photos/photo_reader.h"
#include "photos/png_decode.h"
#include "photos/video_metadata.h"
#include "photos/video_still.h"

namespace OstrelPhotos {
namespace {

// Folds every status other than Decoded into CannotShow, so the caller can't tell a damaged
// picture from one over the bound. The pixels are moved, not copied.
DecodeAnswer FromOutcome(DecodeOutcome outcome) {
  DecodeAnswer answer;
  if (outcome.status != DecodeStatus::Decoded) {
    answer.Result = DecodeResult::CannotShow;
    return answer;
  }
  answer.Result = DecodeResult::Done;
  answer.Image = std::move(outcome.image);
  return answer;
}

// Hashes the picture after orientation is applied. MaxWidth plays no part here, and an empty image
// is refused before its pixels are touched.
DecodeAnswer HashOf(const uint8_t* jpeg, size_t size, int orientation) {
  DecodeAnswer answer;
  const auto image = DecodeJpegForHash(jpeg, size, orientation);
  if (!image || image->width == 0 || image->height == 0) {
    answer.Result = DecodeResult::CannotShow;
    return answer;
  }
  answer.Result = DecodeResult::Done;
  // The last argument is the row stride in bytes, four per pixel; the cast makes the
  // multiplication run in size_t.
  answer.Hash = ComputeVisualHash(image->pixels.data(), image->width, image->height,
                                  static_cast<size_t>(image->width) * 4);
  return answer;
}

DecodeAnswer FromJpeg(const DecodeRequest& r, const uint8_t* jpeg, size_t size, int orientation,
                      std::vector<uint8_t> reuse) {
  if (r.Want == DecodeWant::VisualHash) return HashOf(jpeg, size, orientation);
  // Wants that a JPEG can't satisfy here, such as VideoStill, answer NoPicture instead of failing.
  if (r.Want != DecodeWant::Picture) return {};
  return FromOutcome(DecodeJpegBounded(jpeg, size, orientation, r.MaxWidth, std::move(reuse)));
}

constexpr size_t kMaxExifText = 128 * 2;  // 128 Latin-1 bytes, each at most 2 in UTF-8

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// Cursor::U32 reverses exactly this.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes a length and then the bytes. Cutting to the limit first keeps the written length
// acceptable to Cursor::Text, which refuses anything longer.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
  const std::string cut = text.substr(0, kMaxExifText);
  PutU32(out, static_cast<uint32_t>(cut.size()));
  out.insert(out.end(), cut.begin(), cut.end());
}

// Reads forward through bytes it does not own; p and left must move together. After a failed read,
// stop: Text may already have consumed the length.
struct Cursor {
  const uint8_t* p;
  size_t left;
  bool U32(uint32_t& v) {
    if (left < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    p += 4;
    left -= 4;
    return true;
  }
  bool Text(std::string& s) {
    uint32_t n = 0;
    // U32 has already taken its four bytes off left, so n is compared with what really follows the
    // length.
    if (!U32(n) || n > kMaxExifText || n > left) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  }
};

}  // namespace

// The layout has no tags or field count: seven texts, then eight numbers. With all texts empty
// that is 7 * 4 + 8 * 4 = 60 bytes. Adding or moving a field means changing both lists here and
// both in DecodeExifValues alike.
std::vector<uint8_t> EncodeExifValues(const ExifValues& v) {
  std::vector<uint8_t> out;
  for (const std::string* text : {&v.make, &v.model, &v.serial, &v.dateTimeOriginal, &v.dateTime, &v.capturedOffset, &v.capturedSubSec}) PutText(out, *text);
  for (uint32_t n : {v.iso, v.exposureNum, v.exposureDen, v.fNumberNum, v.fNumberDen, v.focalNum, v.focalDen,
                     static_cast<uint32_t>(v.orientation)}) {
    PutU32(out, n);
  }
  return out;
}

bool DecodeExifValues(const uint8_t* data, size_t size, ExifValues& out) {
  Cursor c{data, size};
  ExifValues v;
  for (std::string* text : {&v.make, &v.model, &v.serial, &v.dateTimeOriginal, &v.dateTime, &v.capturedOffset, &v.capturedSubSec}) {
    if (!c.Text(*text)) return false;
  }
  uint32_t orientation = 0;
  for (uint32_t* n : {&v.iso, &v.exposureNum, &v.exposureDen, &v.fNumberNum, &v.fNumberDen, &v.focalNum,
                      &v.focalDen, &orientation}) {
    if (!c.U32(*n)) return false;
  }
  // Leftover bytes mean the two sides disagree on the layout, so they are refused. Orientation is
  // tested while unsigned, so a negative value that was encoded arrives as a huge number and
  // fails; 0 passes.
  if (c.left != 0 || orientation > 8) return false;
  v.orientation = static_cast<int>(orientation);
  // out is assigned after the last check, so on false it keeps its earlier contents.
  out = std::move(v);
  return true;
}

DecodeAnswer DecodeForRequest(const DecodeRequest& r, std::vector<uint8_t> reuse) {
  return DecodeForRequest(r, r.Bytes.data(), r.Bytes.size(), std::move(reuse));
}

// bytes and size matter to JpegBytes and StillBytes alone; the other sources open r.Path. Likewise
// reuse is consumed only on the way through FromJpeg to a picture.
DecodeAnswer DecodeForRequest(const DecodeRequest& r, const uint8_t* bytes, size_t size, std::vector<uint8_t> reuse) {
  switch (r.Source) {
    case DecodeSource::JpegFile: {
      std::vector<uint8_t> file;
      if (!ReadWholeFile(r.Path, file)) return {};
      return FromJpeg(r, file.data(), file.size(), JpegFileOrientation(r.Path), std::move(reuse));
    }
    case DecodeSource::JpegBytes:
      return FromJpeg(r, bytes, size, r.Orientation, std::move(reuse));
    case DecodeSource::RawFile: {
      // Handled before the preview is extracted, so asking for metadata doesn't load the embedded
      // picture.
      if (r.Want == DecodeWant::Metadata) {
        DecodeAnswer answer;
        answer.Result = DecodeResult::Done;
        answer.Metadata = ReadPhotoExifValues(r.Path);
        return answer;
      }
      EmbeddedPreview preview = ExtractPhotoPreview(r.Path);
      // A HEIF file is its own picture: getting none means it is damaged or over the bound, not
      // that a raw file simply carries no preview.
      if ((!preview.ok || preview.bytes.empty()) && PictureReaderOfPath(r.Path) == PictureReader::Heif) {
        DecodeAnswer answer;
        answer.Result = DecodeResult::CannotShow;
        return answer;
      }
      if (r.Want == DecodeWant::PreviewBytes) {
        DecodeAnswer answer;
        if (!preview.ok || preview.bytes.empty()) return answer;
        answer.Result = DecodeResult::Done;
        answer.Still = std::move(preview.bytes);
        // The JPEG is handed over unturned, so its orientation has to travel with it.
        answer.Orientation = preview.orientation;
        return answer;
      }
      if (!preview.ok || preview.bytes.empty()) return {};
      return FromJpeg(r, preview.bytes.data(), preview.bytes.size(), preview.orientation, std::move(reuse));
    }
    case DecodeSource::EmbeddedThumbnail: {
      if (r.Want != DecodeWant::Picture) return {};
      const EmbeddedPictures pictures = ListFileThumbnails(r.Path);
      const auto chosen = SmallestCovering(pictures.pictures, r.MaxWidth);
      if (!chosen) return {};
      return FromOutcome(DecodeEmbeddedPicture(r.Path, *chosen, pictures.orientation, r.MaxWidth));
    }
    case DecodeSource::StillBytes:
      if (r.Want != DecodeWant::Picture) return {};
      return FromOutcome(DecodeStillBounded(bytes, size, r.MaxWidth));
    case DecodeSource::VideoFile: {
      if (r.Want == DecodeWant::Metadata) {
        const VideoMetadata clip = ReadVideoMetadata(r.Path);
        DecodeAnswer answer;
        if (!clip.Ok) return answer;
        answer.Result = DecodeResult::Done;
        // Maps clockwise degrees to the EXIF value with the same turn, for example 90 to 6; a
        // rotation not listed counts as upright, 1.
        answer.Metadata.orientation = clip.Rotation == 90 ? 6 : clip.Rotation == 180 ? 3 : clip.Rotation == 270 ? 8 : 1;
        return answer;
      }
      if (r.Want != DecodeWant::VideoStill) return {};
      VideoStill still = MakeVideoStill(r.Path);
      DecodeAnswer answer;
      if (still.Bytes.empty()) return answer;
      answer.Result = DecodeResult::Done;
      answer.Still = std::move(still.Bytes);
      return answer;
    }
  }
  // Reached when Source holds a value outside the enum, since each case above returns.
  return {};
}

}  // namespace OstrelPhotos
