/*
 * Gets pictures, preview bytes, visual hashes and metadata from one process-wide pool of decoder
 * workers. Nearly every function fills a DecodeRequest with what is wanted, its source and a width
 * limit, passes it to the pool with a key, and converts the PoolAnswer; FromPool does that last
 * step for pictures. Formats that need no pool are read in this process instead, as
 * ParsedInThePool decides. The pool takes its program path when it is first used, so
 * SetDecoderProgram must be called before that.
 */
#include "photos/ui/display_image.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/ui/localized_strings.h"
#include "photos/file_reader.h"
#include "photos/image_decode.h"
#include "photos/photo_reader.h"
#include "photos/shared_thumbnails.h"
#include "photos/video_still.h"
#include "sources/local_scan.h"

namespace OstrelImport {

// Takes over the pixel buffer without copying it. A zero side or a buffer shorter than width x
// height x 4 gives a null image, because QImage would otherwise read past the end of the buffer.
QImage ToQImage(OstrelPhotos::BgraImage&& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4) {
    return {};
  }
  // QImage only points at outside memory, so the vector moves to the heap and the cleanup function
  // deletes it once the last QImage sharing these pixels is gone.
  auto* pixels = new std::vector<uint8_t>(std::move(image.pixels));
  // B, G, R, 255 in memory is 0xFFRRGGBB on a little-endian machine: Qt's RGB32.
  return QImage(
      pixels->data(), static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<qsizetype>(image.width) * 4, QImage::Format_RGB32,
      [](void* owned) { delete static_cast<std::vector<uint8_t>*>(owned); }, pixels);
}

namespace {

std::mutex programMutex;
// Returns a reference to the stored path, so callers must hold programMutex for as long as they
// use it.
std::string& DecoderProgram() {
  static std::string program;
  return program;
}

// Four tile loads, the large preview and a video still can each have a worker of their own.
constexpr unsigned kDecodeWorkers = 6;

// Marks the picture itself, so the mark travels with every copy of it (tile caches, models).
const QString kCannotShowKey = QStringLiteral("OstrelCannotShow");

// Wraps the worker's shared pixels; the mapping lives as long as the image does.
QImage FromPool(const OstrelPhotos::PoolAnswer& answer, int maxWidth) {
  // Only CannotShow becomes the notice picture. Every other result but Done gives a null image, so
  // callers can tell "no picture" from "a picture that says so".
  if (answer.Result == OstrelPhotos::DecodeResult::CannotShow) return CannotShowImage(maxWidth);
  const OstrelPhotos::SharedPixels& p = answer.Pixels;
  if (answer.Result != OstrelPhotos::DecodeResult::Done || p.Data == nullptr) return {};
  // The answer dies with the caller's expression, so a shared_ptr copy on the heap holds the
  // mapping until Qt's cleanup function deletes it.
  auto* owner = new std::shared_ptr<void>(p.Owner);
  // B, G, R, 255 in memory is 0xFFRRGGBB on a little-endian machine: Qt's RGB32.
  return QImage(
      p.Data, static_cast<int>(p.Width), static_cast<int>(p.Height), static_cast<qsizetype>(p.Width) * 4,
      QImage::Format_RGB32, [](void* held) { delete static_cast<std::shared_ptr<void>*>(held); }, owner);
}

}  // namespace

void SetDecoderProgram(const std::string& path) {
  std::lock_guard lock(programMutex);
  DecoderProgram() = path;
}

std::string DecoderProgramPath() {
  std::lock_guard lock(programMutex);
  // Setting an empty path counts as setting none and brings the search below back.
  if (!DecoderProgram().empty()) return DecoderProgram();
  // Beside the program in a build tree; the installed helper under libexec otherwise.
  const QString dir = QCoreApplication::applicationDirPath();
  const QString beside = dir + QStringLiteral("/ostrel-decoder");
  if (QFileInfo(beside).isExecutable()) return beside.toStdString();
  return QDir::cleanPath(dir + QStringLiteral("/" OSTREL_DECODER_FROM_BIN)).toStdString();
}

OstrelPhotos::DecodePool& SharedDecodePool() {
  // The language builds a local static once, even when several threads arrive together, so all of
  // them share the same workers.
  static OstrelPhotos::DecodePool pool(DecoderProgramPath(), kDecodeWorkers);
  return pool;
}

QImage CannotShowImage(int maxWidth) {
  // A limit of 0 gives 148 x 111, and 256 gives 256 x 192. The max matters at width 1, where 1 * 3
  // / 4 is 0 and the image would be null.
  const int w = maxWidth > 0 ? maxWidth : 148, h = std::max(1, w * 3 / 4);
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(0x3A, 0x3A, 0x3A));
  QPainter painter(&image);
  painter.setPen(QColor(0xE0, 0xE0, 0xE0));
  QFont font = painter.font();
  // One twelfth of the width: 12 pixels at 148 and 21 at 256, with 9 as the floor for widths below
  // 108.
  font.setPixelSize(std::max(9, w / 12));
  painter.setFont(font);
  painter.drawText(QRect(4, 4, w - 8, h - 8), Qt::AlignCenter | Qt::TextWordWrap,
                   GetLocalizedString("PictureCannotBeShown"));
  // No painter may still be active on the image when it is marked and handed out.
  painter.end();
  image.setText(kCannotShowKey, QStringLiteral("1"));
  return image;
}

bool IsCannotShowImage(const QImage& image) { return !image.text(kCannotShowKey).isEmpty(); }

QImage DecodeJpegImage(const std::vector<uint8_t>& bytes, int orientation, int maxWidth, const std::string& key) {
  OstrelPhotos::DecodeRequest r;
  r.Source = OstrelPhotos::DecodeSource::JpegBytes;
  r.Bytes = bytes;
  r.Orientation = orientation;
  r.MaxWidth = maxWidth;
  return FromPool(SharedDecodePool().Decode(r, key), maxWidth);
}

QImage LoadEmbeddedThumbnailImage(const std::string& localPath, int maxWidth) {
  OstrelPhotos::DecodeRequest r;
  r.Source = OstrelPhotos::DecodeSource::EmbeddedThumbnail;
  r.Path = localPath;
  r.MaxWidth = maxWidth;
  const OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(r, localPath);
  // A damaged thumbnail is no verdict on the file: the file itself is decoded next.
  if (answer.Result != OstrelPhotos::DecodeResult::Done) return {};
  // Only a Done answer gets this far, so the notice picture never comes out of here and a null
  // image reliably sends the caller on to the file.
  return FromPool(answer, maxWidth);
}

QImage LoadCachedPhotoThumbnailImage(const std::string& localPath, int maxWidth) {
  struct stat info {};
  if (::stat(localPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  // The file's present modification time goes along so that an entry made for an earlier state of
  // the photo can be told apart.
  std::vector<uint8_t> png = OstrelPhotos::FindCachedPhotoThumbnail(localPath, info.st_mtime, maxWidth,
                                                                     OstrelPhotos::ThumbnailCacheFolder());
  if (png.empty()) return {};
  OstrelPhotos::DecodeRequest r;
  r.Source = OstrelPhotos::DecodeSource::StillBytes;
  r.Bytes = std::move(png);
  r.MaxWidth = maxWidth;
  const OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(r, localPath);
  // Any program may write that cache: an entry that does not decode is passed over.
  if (answer.Result != OstrelPhotos::DecodeResult::Done) return {};
  return FromPool(answer, maxWidth);
}

QImage LoadJpegFileImage(const std::string& localPath, int maxWidth) {
  OstrelPhotos::DecodeRequest r;
  r.Source = OstrelPhotos::DecodeSource::JpegFile;
  r.Path = localPath;
  r.MaxWidth = maxWidth;
  return FromPool(SharedDecodePool().Decode(r, localPath), maxWidth);
}

QImage DecodeStillImage(const std::vector<uint8_t>& bytes, int maxWidth, const std::string& key) {
  OstrelPhotos::DecodeRequest r;
  r.Source = OstrelPhotos::DecodeSource::StillBytes;
  r.Bytes = bytes;
  r.MaxWidth = maxWidth;
  return FromPool(SharedDecodePool().Decode(r, key), maxWidth);
}

namespace {

// Only the part after the last slash is examined, so a dot in a folder name, as in
// /trip.jpg/notes, is not taken for an extension.
OstrelPhotos::PictureReader ReaderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return OstrelPhotos::PictureReaderFor(
      OstrelPhotos::ExtensionOf(slash == std::string::npos ? path : path.substr(slash + 1)));
}

// The one rule for where a file is parsed. ExtractIsolatedPreview, ReadIsolatedExifValues and
// PictureParsedInThePool all ask it, so a format moved here moves for all three.
bool ParsedInThePool(OstrelPhotos::PictureReader reader) {
  return reader == OstrelPhotos::PictureReader::Heif || reader == OstrelPhotos::PictureReader::Exiv2 ||
         reader == OstrelPhotos::PictureReader::X3f;
}

}  // namespace

bool PictureParsedInThePool(const std::string& localPath) { return ParsedInThePool(ReaderOfPath(localPath)); }

std::optional<OstrelPhotos::VisualHash> IsolatedVisualHash(const std::string& localPath, const std::string& key) {
  OstrelPhotos::DecodeRequest r;
  r.Want = OstrelPhotos::DecodeWant::VisualHash;
  r.Source = OstrelPhotos::DecodeSource::RawFile;
  r.Path = localPath;
  const OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(r, key);
  // A failure is nullopt and not a default hash, which a comparison could take for a real one.
  if (answer.Result != OstrelPhotos::DecodeResult::Done) return std::nullopt;
  return answer.Hash;
}

OstrelPhotos::EmbeddedPreview ExtractIsolatedPreview(const std::string& localPath) {
  if (!ParsedInThePool(ReaderOfPath(localPath))) return OstrelPhotos::ExtractPhotoPreview(localPath);
  OstrelPhotos::DecodeRequest r;
  r.Want = OstrelPhotos::DecodeWant::PreviewBytes;
  r.Source = OstrelPhotos::DecodeSource::RawFile;
  r.Path = localPath;
  OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(r, localPath);
  OstrelPhotos::EmbeddedPreview preview;
  // Done with no bytes also counts as no preview, so ok is set only together with a picture.
  if (answer.Result != OstrelPhotos::DecodeResult::Done || answer.Still.empty()) return preview;
  preview.bytes = std::move(answer.Still);
  preview.orientation = answer.Orientation;
  preview.ok = true;
  return preview;
}

OstrelPhotos::ExifValues ReadIsolatedExifValues(const std::string& localPath) {
  if (!ParsedInThePool(ReaderOfPath(localPath))) return OstrelPhotos::ReadPhotoExifValues(localPath);
  OstrelPhotos::DecodeRequest r;
  r.Want = OstrelPhotos::DecodeWant::Metadata;
  r.Source = OstrelPhotos::DecodeSource::RawFile;
  r.Path = localPath;
  // No key: a file whose metadata could not be read may still have a picture to show.
  OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(r, std::string());
  return answer.Result == OstrelPhotos::DecodeResult::Done ? std::move(answer.Metadata) : OstrelPhotos::ExifValues{};
}

int ReadIsolatedVideoRotation(const std::string& localPath) {
  OstrelPhotos::DecodeRequest r;
  r.Want = OstrelPhotos::DecodeWant::Metadata;
  r.Source = OstrelPhotos::DecodeSource::VideoFile;
  r.Path = localPath;
  // The video's key is not passed: a decoder lost over the metadata should not count against the
  // file when VideoMayBePlayed looks for a mark.
  const OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(r, std::string());
  if (answer.Result != OstrelPhotos::DecodeResult::Done) return -1;
  // The rotation arrives as an Exif orientation: 6 needs a quarter turn clockwise, 3 a half turn,
  // 8 three quarters. Mirrored and unknown values fall to 0, so -1 means only that no answer came.
  switch (answer.Metadata.orientation) {
    case 6: return 90;
    case 3: return 180;
    case 8: return 270;
    default: return 0;
  }
}

// Pass the same key here as to VideoMayBePlayed: a decoder lost while making the still leaves its
// mark under that key.
std::vector<uint8_t> MakeIsolatedVideoStill(const std::string& localPath, const std::string& key) {
  OstrelPhotos::DecodeRequest r;
  r.Want = OstrelPhotos::DecodeWant::VideoStill;
  r.Source = OstrelPhotos::DecodeSource::VideoFile;
  r.Path = localPath;
  OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(r, key);
  if (answer.Result != OstrelPhotos::DecodeResult::Done) return {};
  return std::move(answer.Still);
}

bool VideoMayBePlayed(const std::string& localPath, const std::string& key, bool stillMade) {
  // Asked first, so a mark forbids playing even when a still exists. Without a mark, an existing
  // still spares the decode below.
  if (SharedDecodePool().Marked(key)) return false;
  if (stillMade) return true;
  OstrelPhotos::DecodeRequest r;
  r.Want = OstrelPhotos::DecodeWant::VideoStill;
  r.Source = OstrelPhotos::DecodeSource::VideoFile;
  r.Path = localPath;
  // A still refused by its bound or missing is no sign of danger; a lost decoder marks the key.
  SharedDecodePool().Decode(r, key);
  return !SharedDecodePool().Marked(key);
}

// Shrinks but never enlarges: 6000 x 4000 in a 1500 x 1200 box becomes 1500 x 1000, while 800 x
// 600 comes back as it is. An empty box also returns the image unchanged, since scaling to nothing
// would give a null image.
QImage FitInside(const QImage& image, QSize box) {
  if (image.isNull() || box.width() <= 0 || box.height() <= 0) return image;
  if (image.width() <= box.width() && image.height() <= box.height()) return image;
  return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace OstrelImport
