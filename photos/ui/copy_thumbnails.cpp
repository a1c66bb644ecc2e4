/*
 * Turns finished copies into entries of the shared thumbnail cache, one file after another.
 * WriteCopyThumbnails drops paths that are not regular raw or JPEG files, PictureOf gets pixels
 * from the shared decoder pool, and WriteLargeThumbnail stores them with the file's time and size.
 * A file that fails at one of these steps is skipped alone, so the count returned can be smaller
 * than the list.
 */
#include "photos/ui/copy_thumbnails.h"

#include <sys/stat.h>

#include <algorithm>

#include "photos/decode_request.h"
#include "photos/embedded_preview.h"
#include "photos/shared_thumbnails.h"
#include "photos/ui/display_image.h"
#include "photos/video_still.h"
#include "sources/local_scan.h"

namespace OstrelImport {
namespace {

// The pool's picture, copied out of its shared memory; nothing unless it decoded.
bool Picture(const OstrelPhotos::DecodeRequest& request, const std::string& key, OstrelPhotos::BgraImage& out) {
  const OstrelPhotos::PoolAnswer answer = SharedDecodePool().Decode(request, key);
  const OstrelPhotos::SharedPixels& p = answer.Pixels;
  if (answer.Result != OstrelPhotos::DecodeResult::Done || p.Data == nullptr || p.Width == 0 || p.Height == 0) {
    return false;
  }
  out.width = p.Width;
  out.height = p.Height;
  // The cast comes first so that the product is computed as size_t: 40000 x 30000 x 4 would not
  // fit 32 bits.
  out.pixels.assign(p.Data, p.Data + static_cast<size_t>(p.Width) * p.Height * 4);
  return true;
}

bool PictureOf(const std::string& path, OstrelPhotos::FileKind kind, OstrelPhotos::BgraImage& out) {
  OstrelPhotos::DecodeRequest r;
  r.Source = OstrelPhotos::DecodeSource::EmbeddedThumbnail;
  r.Path = path;
  r.MaxWidth = OstrelPhotos::kLargeThumbnailSize;
  // The longer side decides, so a 192 x 256 portrait passes a limit of 256 while a 160 x 120
  // thumbnail falls through to the file. When the second request fails too, out may still hold the
  // small picture; only the return value says whether to use it.
  if (Picture(r, path, out) && std::max(out.width, out.height) >= static_cast<uint32_t>(r.MaxWidth)) return true;
  r.Source = kind == OstrelPhotos::FileKind::Raw ? OstrelPhotos::DecodeSource::RawFile
                                                 : OstrelPhotos::DecodeSource::JpegFile;
  return Picture(r, path, out);
}

}  // namespace

size_t WriteCopyThumbnails(const std::vector<std::string>& copies, const std::atomic<bool>& keepGoing) {
  const std::string cache = OstrelPhotos::ThumbnailCacheFolder();
  if (cache.empty()) return 0;
  size_t written = 0;
  for (const std::string& copy : copies) {
    if (!keepGoing.load()) break;
    // An absolute path also guarantees that rfind below finds a slash.
    if (copy.empty() || copy[0] != '/') continue;
    const size_t slash = copy.rfind('/');
    const std::string extension = OstrelPhotos::ExtensionOf(copy.substr(slash + 1));
    const OstrelPhotos::FileKind kind = OstrelPhotos::KindOfExtension(extension);
    if (kind != OstrelPhotos::FileKind::Raw && kind != OstrelPhotos::FileKind::Jpeg) continue;
    struct stat info {};
    // Time and size are taken before the decode, so a file changed meanwhile leaves an entry with
    // the older time.
    if (::stat(copy.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    OstrelPhotos::BgraImage picture;
    if (!PictureOf(copy, kind, picture)) continue;
    if (OstrelPhotos::WriteLargeThumbnail(copy, info.st_mtime, static_cast<uint64_t>(info.st_size), picture, cache)) {
      ++written;
    }
  }
  return written;
}

}  // namespace OstrelImport
