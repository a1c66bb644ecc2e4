/*
 * Finds and writes thumbnail PNGs in per-size folders, tying each entry to one version of a photo
 * through the text chunks inside it. Lookup and writing both take the file name from
 * ThumbnailCacheName and the URI from FileUri, so the two must keep using the same helpers to find
 * each other's entries. Writing runs in a fixed order: shrink, encode in memory, make the folders,
 * fill a temporary, rename. Nothing is kept in memory between calls.
 */
#include "photos/shared_thumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "photos/file_reader.h"
#include "photos/image_decode.h"
#include "photos/video_still.h"

namespace OstrelPhotos {
namespace {

constexpr uint64_t kMaxCachedThumbnailBytes = 16ull << 20;

struct SizeClass {
  const char* folder;
  int side;
};
// Sorted by side, smallest first. Both passes of FindCachedPhotoThumbnail depend on this, so a new
// class must go in its sorted place.
constexpr SizeClass kClasses[] = {{"normal", kNormalThumbnailSize},
                                  {"large", kLargeThumbnailSize},
                                  {"x-large", kXLargeThumbnailSize}};

// Most significant byte first, as PNG stores its integers: 256 becomes 00 00 01 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // A PNG CRC covers the type and the data but not the length, which is why typeAt is taken after
  // the length. It is an offset because the inserts may move the buffer.
  const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutU32(out, static_cast<uint32_t>(crc));
}

// Makes the folder (one level) private to the user; an existing one is fine.
bool PrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // lstat does not follow links, so a symbolic link in the folder's place is refused even when it
  // leads to a folder.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<uint8_t> FindCachedPhotoThumbnail(const std::string& absolutePath, int64_t mtimeSeconds, int width,
                                              const std::string& cacheFolder) {
  if (cacheFolder.empty() || absolutePath.empty() || absolutePath[0] != '/') return {};
  const std::string name = ThumbnailCacheName(absolutePath);
  if (name.empty()) return {};
  const std::string uri = FileUri(absolutePath);
  const std::string mtime = std::to_string(mtimeSeconds);
  // The classes that cover the width, smallest first, then the smaller ones, largest first.
  std::vector<const SizeClass*> order;
  // Width 200 gives large, x-large, then normal; width 600 is covered by none and gives x-large,
  // large, normal.
  for (const SizeClass& c : kClasses) {
    if (c.side >= width) order.push_back(&c);
  }
  for (int k = static_cast<int>(std::size(kClasses)) - 1; k >= 0; --k) {
    if (kClasses[k].side < width) order.push_back(&kClasses[k]);
  }
  for (const SizeClass* c : order) {
    std::vector<uint8_t> png;
    if (!ReadWholeFile(cacheFolder + "/" + c->folder + "/" + name, png, kMaxCachedThumbnailBytes)) continue;
    // A mismatch only moves on to the next class, as a stale entry in one folder may sit beside a
    // current one in another.
    if (PngTextValue(png, "Thumb::URI") == uri && PngTextValue(png, "Thumb::MTime") == mtime) return png;
  }
  return {};
}

std::vector<uint8_t> EncodeThumbnailPng(const BgraImage& image,
                                        const std::vector<std::pair<std::string, std::string>>& texts) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return {};
  }
  std::vector<uint8_t> raw;
  // One filter byte and three colour bytes per pixel in each row: 256 x 171 takes 171 * 769 =
  // 131499 bytes.
  raw.reserve(static_cast<size_t>(image.height) * (1 + image.width * 3));
  for (uint32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);  // no filter
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
    for (uint32_t x = 0; x < image.width; ++x) {
      raw.push_back(row[4 * x + 2]);
      raw.push_back(row[4 * x + 1]);
      raw.push_back(row[4 * x]);
    }
  }
  // The bound is zlib's worst case, so the output fits. compress2 then overwrites packedSize with
  // the length really used.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, image.width);
  PutU32(header, image.height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter method, no interlace
  PutChunk(png, "IHDR", header);
  for (const auto& [key, value] : texts) {
    std::vector<uint8_t> text(key.begin(), key.end());
    // The zero byte ends the keyword, so a key must not contain one itself.
    text.push_back(0);
    text.insert(text.end(), value.begin(), value.end());
    PutChunk(png, "tEXt", text);
  }
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

bool WriteLargeThumbnail(const std::string& absolutePath, int64_t mtimeSeconds, uint64_t size,
                         const BgraImage& picture, const std::string& cacheFolder) {
  if (cacheFolder.empty() || absolutePath.empty() || absolutePath[0] != '/') return false;
  const std::string name = ThumbnailCacheName(absolutePath);
  if (name.empty()) return false;
  BgraImage image = picture;
  const uint32_t longSide = std::max(image.width, image.height);
  if (longSide > static_cast<uint32_t>(kLargeThumbnailSize)) {
    // 4000 x 3000 becomes 256 x 192. For 5000 x 10 the height works out as 0 and is raised to 1.
    const uint32_t w = std::max<uint32_t>(1, image.width * kLargeThumbnailSize / longSide);
    const uint32_t h = std::max<uint32_t>(1, image.height * kLargeThumbnailSize / longSide);
    image = ShrinkByAreaAverage(image, w, h);
  }
  const std::vector<uint8_t> png = EncodeThumbnailPng(
      image, {{"Thumb::URI", FileUri(absolutePath)},
              {"Thumb::MTime", std::to_string(mtimeSeconds)},
              {"Thumb::Size", std::to_string(size)},
              {"Software", "Ostrel"}});
  if (png.empty()) return false;
  const std::string folder = cacheFolder + "/large";
  // The cache folder's parent (~/.cache) is made if missing, as the convention expects.
  const size_t slash = cacheFolder.rfind('/');
  // The result is ignored because the parent usually exists; if it could not be made,
  // PrivateFolder fails next.
  if (slash != std::string::npos && slash > 0) ::mkdir(cacheFolder.substr(0, slash).c_str(), 0700);
  if (!PrivateFolder(cacheFolder) || !PrivateFolder(folder)) return false;

  std::random_device random;
  const std::string temporary =
      folder + "/." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(random()) + ".tmp";
  // O_EXCL makes the open fail when the name is taken, so an existing file is never written into.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  // write may take only part of the data. An error other than EINTR leaves written short, which
  // the check after the loop catches.
  while (written < png.size()) {
    const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // close comes first in the condition so that the descriptor is released even after a short
  // write.
  const bool ok = ::close(fd) == 0 && written == png.size();
  if (!ok || ::rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace OstrelPhotos
