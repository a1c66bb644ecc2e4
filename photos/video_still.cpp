/*
 * Finds or makes a still picture for a local video. MakeVideoStill first looks in the desktop's
 * shared thumbnail cache, where the file name is a hash of the video's URI and a text entry in the
 * PNG must match the video's modification time. Failing that, it has the thumbnailer library
 * render the first frame as JPEG. Failures come back as empty values, and no state is kept between
 * calls.
 */
#include "photos/video_still.h"

#include <libffmpegthumbnailer/videothumbnailer.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "photos/file_reader.h"

namespace OstrelPhotos {
namespace {

constexpr uint64_t kMaxThumbnailBytes = 16ull << 20;

bool StaysInUri(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's terminating zero, so a zero byte needs the extra test to be
  // escaped.
  return std::strchr("!$&'()*+,-./:=@_~", c) != nullptr && c != '\0';
}

uint32_t LoadBigU32(const uint8_t* p) {
  // The bytes are widened to unsigned before shifting, because a byte of 0x80 or more shifted by
  // 24 would overflow an int. Bytes 0, 0, 1, 2 give 258.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::string FileUri(const std::string& absolutePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : absolutePath) {
    const auto c = static_cast<unsigned char>(ch);
    if (StaysInUri(c)) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The MD5 digest is 16 bytes, giving 32 lowercase hex digits before ".png". A failed digest gives
// an empty name.
std::string ThumbnailCacheName(const std::string& absolutePath) {
  const std::string uri = FileUri(absolutePath);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < length; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  return name + ".png";
}

std::string ThumbnailCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored in favour of HOME. With neither usable the folder is
  // empty and the shared lookup is skipped.
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/thumbnails";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.cache/thumbnails";
  return {};
}

std::string PngTextValue(const std::vector<uint8_t>& png, const std::string& key) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
  size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and checksum. at never passes the end,
  // so the subtraction cannot wrap.
  while (png.size() - at >= 12) {
    const uint32_t length = LoadBigU32(png.data() + at);
    // Compared by subtraction, so a huge length cannot overflow a sum.
    if (length > png.size() - at - 12) return {};
    const std::string type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    const char* data = reinterpret_cast<const char*>(png.data() + at + 8);
    if (type == "IEND") return {};
    if (type == "tEXt" || type == "iTXt") {
      const std::string chunk(data, length);
      const size_t nul = chunk.find('\0');
      if (nul != std::string::npos && chunk.compare(0, nul, key) == 0 && nul == key.size()) {
        if (type == "tEXt") return chunk.substr(nul + 1);
        // iTXt: compression flag, method, language tag\0, translated keyword\0, text.
        if (chunk.size() < nul + 3 || chunk[nul + 1] != 0) return {};
        // The language tag starts at nul + 3. For "K", 0, 0, 0, "en", 0, "K", 0, "5" nul is 1,
        // lang 6 and translated 8, so the text starts at 9.
        const size_t lang = chunk.find('\0', nul + 3);
        const size_t translated = lang == std::string::npos ? lang : chunk.find('\0', lang + 1);
        if (translated == std::string::npos) return {};
        return chunk.substr(translated + 1);
      }
    }
    // A 13-byte first chunk moves at from 8 to 33.
    at += 12 + static_cast<size_t>(length);
  }
  return {};
}

std::vector<uint8_t> FindSharedThumbnail(const std::string& absolutePath, int64_t mtimeSeconds,
                                         const std::string& cacheFolder) {
  if (cacheFolder.empty() || absolutePath.empty() || absolutePath[0] != '/') return {};
  const std::string name = ThumbnailCacheName(absolutePath);
  if (name.empty()) return {};
  // The larger size is tried first; a missing or outdated one falls through to the next.
  for (const char* size : {"x-large", "large"}) {
    std::vector<uint8_t> png;
    if (!ReadWholeFile(cacheFolder + "/" + size + "/" + name, png, kMaxThumbnailBytes)) continue;
    const std::string mtime = PngTextValue(png, "Thumb::MTime");
    // The text must equal the whole seconds exactly, so "1200.5" does not match 1200.
    if (!mtime.empty() && mtime == std::to_string(mtimeSeconds)) return png;
  }
  return {};
}

std::vector<uint8_t> MakeFirstFrameStill(const std::string& path) {
  std::vector<uint8_t> jpeg;
  try {
    ffmpegthumbnailer::VideoThumbnailer thumbnailer(kVideoStillSize, /*workaroundIssues=*/false,
                                                    /*maintainAspectRatio=*/true, /*imageQuality=*/8,
                                                    /*smartFrameSelection=*/false);
    thumbnailer.setSeekTime("00:00:00");
    // Keeps a picture embedded in the file from replacing the frame at time zero.
    thumbnailer.setPreferEmbeddedMetadata(false);
    thumbnailer.setLogCallback([](ThumbnailerLogLevel, const std::string&) {});
    thumbnailer.generateThumbnail(path, Jpeg, jpeg);
  } catch (...) {
    // The library reports an unreadable or undecodable video by throwing.
    jpeg.clear();
  }
  return jpeg;
}

VideoStill MakeVideoStill(const std::string& localPath, const std::function<bool()>& stillWanted) {
  struct stat st {};
  if (::stat(localPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  std::vector<uint8_t> png = FindSharedThumbnail(localPath, st.st_mtime, ThumbnailCacheFolder());
  if (!png.empty()) return {std::move(png), StillFormat::Png};
  // Asked after the cheap lookup and before the slow decode; an empty function counts as wanted.
  if (stillWanted && !stillWanted()) return {};
  std::vector<uint8_t> jpeg = MakeFirstFrameStill(localPath);
  if (jpeg.empty()) return {};
  return {std::move(jpeg), StillFormat::Jpeg};
}

}  // namespace OstrelPhotos
