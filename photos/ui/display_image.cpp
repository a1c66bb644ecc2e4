/*
 * Turns encoded bytes into 32-bit QImages. JPEG data, whether a whole file or a still, passes
 * through DecodeJpegImage to ToQImage, which hands over the pixel buffer; other stills go through
 * Qt's PNG reader. FitInside is a separate step that shrinks a finished image to a box.
 */
#include "photos/ui/display_image.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "photos/file_reader.h"
#include "photos/image_decode.h"

namespace OstrelImport {

QImage ToQImage(OstrelPhotos::BgraImage&& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4) {
    return {};
  }
  // QImage does not copy this buffer, so the vector lives on the heap until the cleanup function
  // deletes it, once the last QImage sharing the pixels is gone.
  auto* pixels = new std::vector<uint8_t>(std::move(image.pixels));
  // B, G, R, 255 in memory is 0xFFRRGGBB on a little-endian machine: Qt's RGB32.
  return QImage(
      pixels->data(), static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<qsizetype>(image.width) * 4, QImage::Format_RGB32,
      [](void* owned) { delete static_cast<std::vector<uint8_t>*>(owned); }, pixels);
}

QImage DecodeJpegImage(const std::vector<uint8_t>& bytes, int orientation, int maxWidth) {
  auto decoded = OstrelPhotos::DecodeJpegForDisplay(bytes.data(), bytes.size(), orientation, maxWidth);
  return decoded ? ToQImage(std::move(*decoded)) : QImage();
}

QImage LoadJpegFileImage(const std::string& localPath, int maxWidth) {
  std::vector<uint8_t> bytes;
  if (!OstrelPhotos::ReadWholeFile(localPath, bytes)) return {};
  return DecodeJpegImage(bytes, OstrelPhotos::JpegFileOrientation(localPath), maxWidth);
}

QImage DecodeStillImage(const std::vector<uint8_t>& bytes, int maxWidth) {
  // FF D8 opens every JPEG. Orientation 1 means the still is not turned.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return DecodeJpegImage(bytes, 1, maxWidth);
  // fromRawData makes no copy, so bytes must outlive data, buffer and reader; all three are local
  // to this call.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // The size comes from the header, so an oversized picture is refused before its pixels are
  // decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
      static_cast<uint32_t>(size.width()) > OstrelPhotos::kMaxImageSide ||
      static_cast<uint32_t>(size.height()) > OstrelPhotos::kMaxImageSide) {
    return {};
  }
  const OstrelPhotos::ImageSize target = OstrelPhotos::LimitedSize(
      static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()), maxWidth);
  QImage image = reader.read();
  if (image.isNull()) return {};
  image = image.convertToFormat(QImage::Format_RGB32);
  if (image.width() != static_cast<int>(target.width)) {
    // target already holds the final height, so the aspect ratio is not worked out again here.
    image = image.scaled(static_cast<int>(target.width), static_cast<int>(target.height), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  }
  return image;
}

QImage FitInside(const QImage& image, QSize box) {
  if (image.isNull() || box.width() <= 0 || box.height() <= 0) return image;
  if (image.width() <= box.width() && image.height() <= box.height()) return image;
  // A 400x200 image in a 100x100 box becomes 100x50.
  return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace OstrelImport
