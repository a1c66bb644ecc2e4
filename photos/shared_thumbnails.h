#pragma once
// Photos in the desktop's shared thumbnail cache (the freedesktop thumbnail convention): PNGs
// named after the MD5 of the file's URI under $XDG_CACHE_HOME/thumbnails/{normal,large,x-large}
// (128, 256 and 512 pixels on the long side). A thumbnail is used only when its "Thumb::URI" is
// the file's URI and its "Thumb::MTime" the file's modification time in whole seconds, so that a
// replaced or moved file never shows another's picture. After an import the copies' thumbnails
// are written to "large" the way the convention asks (a temporary in the same folder, then a
// rename; the folder private to the user), so that file managers show them at once.
//
// The cache is shared with every program of the user: what is read from it is decoded by the
// bounded PNG decoder in the decoder pool, never trusted as it is. Blocking; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "photos/visual_hash.h"

namespace OstrelPhotos {

// The long side of the cache's size classes.
constexpr int kNormalThumbnailSize = 128;
constexpr int kLargeThumbnailSize = 256;
constexpr int kXLargeThumbnailSize = 512;

// The PNG bytes of the cached thumbnail of absolutePath that best serves a picture `width`
// pixels wide: the smallest size class whose long side is at least width, else the largest
// there is; only an entry whose Thumb::URI and Thumb::MTime match. Empty when there is none.
// cacheFolder as ThumbnailCacheFolder() (photos/video_still.h).
std::vector<uint8_t> FindCachedPhotoThumbnail(const std::string& absolutePath, int64_t mtimeSeconds, int width,
                                              const std::string& cacheFolder);

// An 8-bit RGB PNG of the picture (BGRA in, alpha dropped) with the given text chunks (tEXt).
std::vector<uint8_t> EncodeThumbnailPng(const BgraImage& image,
                                        const std::vector<std::pair<std::string, std::string>>& texts);

// Writes the "large" thumbnail of absolutePath (its picture at most 256 on the long side) with
// Thumb::URI, Thumb::MTime and Thumb::Size: into a temporary of the cache folder, then renamed
// over the name, so a reader sees the old entry or the whole new one. The folders are made
// private (0700), the file 0600. False when anything failed (the cache is then unchanged).
bool WriteLargeThumbnail(const std::string& absolutePath, int64_t mtimeSeconds, uint64_t size,
                         const BgraImage& picture, const std::string& cacheFolder);

}  // namespace OstrelPhotos
