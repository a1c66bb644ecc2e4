#pragma once
// A still picture for a video, never written anywhere: first the thumbnail that file managers
// keep for it in the shared thumbnail cache, else its first frame, scaled to fit 960 × 960.
//
// The shared cache (the freedesktop thumbnail convention) holds PNGs named after the MD5 of the
// file's URI under $XDG_CACHE_HOME/thumbnails/x-large and /large (~/.cache when unset). One is
// used only when its "Thumb::MTime" text equals the file's modification time in whole seconds,
// so a replaced file never shows the old picture. Ostrel only reads that cache.
//
// Blocking; safe on any thread (each call decodes with a decoder of its own).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace OstrelPhotos {

constexpr int kVideoStillSize = 960;

enum class StillFormat { None, Png, Jpeg };

struct VideoStill {
  std::vector<uint8_t> Bytes;  // encoded as Format; empty when no still could be made
  StillFormat Format = StillFormat::None;
};

// "file://" and the absolute path with every byte outside A-Z a-z 0-9 and !$&'()*+,-./:=@_~
// written as %XX (upper-case hex), as the desktop's file managers name their thumbnails.
std::string FileUri(const std::string& absolutePath);

// The shared cache's file name for a file: 32 lower-case hex digits of MD5(FileUri), ".png".
std::string ThumbnailCacheName(const std::string& absolutePath);

// $XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails; empty when neither is set.
std::string ThumbnailCacheFolder();

// The PNG text value of key in the PNG bytes (tEXt chunks; iTXt without compression), or empty.
std::string PngTextValue(const std::vector<uint8_t>& png, const std::string& key);

// The PNG bytes of the shared cache's thumbnail of path (x-large first, then large) when its
// Thumb::MTime equals mtimeSeconds; empty otherwise. cacheFolder as ThumbnailCacheFolder().
std::vector<uint8_t> FindSharedThumbnail(const std::string& absolutePath, int64_t mtimeSeconds,
                                         const std::string& cacheFolder);

// The first frame of the video decoded and scaled to fit kVideoStillSize, as a JPEG; empty when
// the file cannot be opened or decoded (a zero-length or damaged file).
std::vector<uint8_t> MakeFirstFrameStill(const std::string& path);

// The shared cache's thumbnail when valid, else the first frame (only while stillWanted, when
// given, answers true: decoding a video is the expensive part). localPath must be absolute.
VideoStill MakeVideoStill(const std::string& localPath, const std::function<bool()>& stillWanted = {});

}  // namespace OstrelPhotos
