#pragma once
// Pictures for tiles and the large preview as QImages, made off the UI thread: JPEG files, raw
// files' embedded previews and video stills, decoded at a width limit (0 = full size) and turned
// upright. Every function here is blocking and safe on any thread; none touches a widget.
#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photos/decode_pool.h"
#include "photos/embedded_preview.h"
#include "photos/photo_metadata.h"
#include "photos/visual_hash.h"

namespace OstrelImport {

// Where the worker program is looked for: beside the running program unless set before the first
// picture is made (tests point it at their build's worker).
void SetDecoderProgram(const std::string& path);
std::string DecoderProgramPath();
OstrelPhotos::DecodePool& SharedDecodePool();

// A picture limited to maxWidth (148 when 0) that says, in the user's language, that the file
// cannot be shown.
QImage CannotShowImage(int maxWidth);
// Whether image is (a copy of) one made by CannotShowImage: the tile says so to screen readers.
bool IsCannotShowImage(const QImage& image);

// Wraps the decoded pixels without copying them (the image owns them from now on).
QImage ToQImage(OstrelPhotos::BgraImage&& image);

// JPEG bytes decoded for display (see photos/image_decode.h); a null image on failure.
QImage DecodeJpegImage(const std::vector<uint8_t>& bytes, int orientation, int maxWidth,
                       const std::string& key = {});

// The smallest picture a JPEG or raw file carries that covers maxWidth (its Exif thumbnail, a
// raw file's thumbnail or previews; photos/embedded_thumbnail.h), read by its byte range and
// decoded in the pool; a null image when the file carries none or it cannot be shown (the
// caller then decodes the file itself).
QImage LoadEmbeddedThumbnailImage(const std::string& localPath, int maxWidth);

// A photo's thumbnail from the desktop's shared cache (photos/shared_thumbnails.h) that best
// serves maxWidth, decoded in the pool; a null image when there is no valid entry or it cannot
// be decoded. localPath must be absolute.
QImage LoadCachedPhotoThumbnailImage(const std::string& localPath, int maxWidth);

// A JPEG file read whole (1 byte to 64 MiB) and decoded with its own EXIF orientation.
QImage LoadJpegFileImage(const std::string& localPath, int maxWidth);

// A video still: JPEG (made from the first frame) or PNG (from the shared thumbnail cache),
// limited to maxWidth like a JPEG; a null image when it cannot be decoded.
QImage DecodeStillImage(const std::vector<uint8_t>& bytes, int maxWidth, const std::string& key = {});

// The picture of a raw or HEIF file (photos/photo_reader.h) as JPEG bytes with its orientation,
// for the raw preview cache. NEF and NRW are searched here, in this process, by the own bounded
// reader (positioned reads, no decoding); every other format is parsed by libexiv2 or decoded by
// libheif in the decoder pool. ok is false when there is none or its worker failed.
OstrelPhotos::EmbeddedPreview ExtractIsolatedPreview(const std::string& localPath);

// The Exif values of a still file for the file-information panel: NEF, NRW and JPEG read here by
// the own reader, every other format by libexiv2 in the decoder pool. Empty values on failure.
OstrelPhotos::ExifValues ReadIsolatedExifValues(const std::string& localPath);

// True for a file whose picture and Exif are parsed in the decoder pool (every raw format but
// NEF and NRW, and HEIF/AVIF), by its extension.
bool PictureParsedInThePool(const std::string& localPath);

// The visual hash of such a file's picture, made in the decoder pool; key as for the pool.
std::optional<OstrelPhotos::VisualHash> IsolatedVisualHash(const std::string& localPath, const std::string& key);

// A video's rotation for the file-information panel, read from its container in the decoder
// pool: clockwise degrees (0, 90, 180, 270) to turn it upright, or -1 when the container cannot
// be read.
int ReadIsolatedVideoRotation(const std::string& localPath);

// A video's still (photos/video_still.h) made in the decoder pool; empty when there is none or its
// worker failed.
std::vector<uint8_t> MakeIsolatedVideoStill(const std::string& localPath, const std::string& key);

// Whether a video may be handed to the media player, whose demuxers and decoders run in the
// window's process: not when a sandboxed decoder was lost on it (crashed, over a limit, out of
// time: the file is marked under key), and, when no still of it has been made yet, only once a
// sandboxed decoder has opened it and answered. Blocking (at most one still's decode); any thread.
bool VideoMayBePlayed(const std::string& localPath, const std::string& key, bool stillMade);

// image scaled to fit inside box with its aspect ratio kept (smooth), never larger than its own
// size; the image itself when it already fits.
QImage FitInside(const QImage& image, QSize box);

}  // namespace OstrelImport
