#include "photos/decode_request.h"

#include "photos/embedded_preview.h"
#include "photos/file_reader.h"
#include "photos/photo_reader.h"
#include "photos/png_decode.h"
#include "photos/video_still.h"

namespace OstrelPhotos {
namespace {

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

DecodeAnswer HashOf(const std::vector<uint8_t>& jpeg, int orientation) {
  DecodeAnswer answer;
  const auto image = DecodeJpegForHash(jpeg.data(), jpeg.size(), orientation);
  if (!image || image->width == 0 || image->height == 0) {
    answer.Result = DecodeResult::CannotShow;
    return answer;
  }
  answer.Result = DecodeResult::Done;
  answer.Hash = ComputeVisualHash(image->pixels.data(), image->width, image->height,
                                  static_cast<size_t>(image->width) * 4);
  return answer;
}

DecodeAnswer FromJpeg(const DecodeRequest& r, const std::vector<uint8_t>& jpeg, int orientation) {
  if (r.Want == DecodeWant::VisualHash) return HashOf(jpeg, orientation);
  if (r.Want != DecodeWant::Picture) return {};
  return FromOutcome(DecodeJpegBounded(jpeg.data(), jpeg.size(), orientation, r.MaxWidth));
}

}  // namespace

DecodeAnswer DecodeForRequest(const DecodeRequest& r) {
  switch (r.Source) {
    case DecodeSource::JpegFile: {
      std::vector<uint8_t> bytes;
      if (!ReadWholeFile(r.Path, bytes)) return {};
      return FromJpeg(r, bytes, JpegFileOrientation(r.Path));
    }
    case DecodeSource::JpegBytes:
      return FromJpeg(r, r.Bytes, r.Orientation);
    case DecodeSource::RawFile: {
      EmbeddedPreview preview = ExtractPhotoPreview(r.Path);
      if (!preview.ok || preview.bytes.empty()) return {};
      return FromJpeg(r, preview.bytes, preview.orientation);
    }
    case DecodeSource::StillBytes:
      if (r.Want != DecodeWant::Picture) return {};
      return FromOutcome(DecodeStillBounded(r.Bytes.data(), r.Bytes.size(), r.MaxWidth));
    case DecodeSource::VideoFile: {
      if (r.Want != DecodeWant::VideoStill) return {};
      VideoStill still = MakeVideoStill(r.Path);
      DecodeAnswer answer;
      if (still.Bytes.empty()) return answer;
      answer.Result = DecodeResult::Done;
      answer.Still = std::move(still.Bytes);
      return answer;
    }
  }
  return {};
}

}  // namespace OstrelPhotos
