#pragma once
// The one place where a picture is made from untrusted bytes: what the caller wants (a picture
// at a width, a visual hash, a video's still) from what source, answered by DecodeForRequest.
// The decoder worker program runs it in a sandboxed process (photos/decode_pool.h); a new file
// format plugs in as a new DecodeSource and one case in DecodeForRequest.
//
// Every decoder behind this is bounded (photos/jpeg_bounds.h, photos/png_decode.h): a file over
// the bound answers OverBound ("cannot be shown"), never an allocation of what it claims.
//
// Blocking; safe on any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "photos/image_decode.h"
#include "photos/photo_metadata.h"
#include "photos/visual_hash.h"

namespace OstrelPhotos {

enum class DecodeWant : uint8_t {
  Picture = 1,     // upright BGRA limited to MaxWidth (0 = full size)
  VisualHash = 2,  // the 64-bit visual hash
  VideoStill = 3,  // a video's still as encoded bytes (PNG or JPEG), see photos/video_still.h
  PreviewBytes = 4,  // RawFile only: the file's picture as JPEG bytes (Still) and its Orientation
  Metadata = 5,      // RawFile: the file's Exif values (Metadata), photos/photo_reader.h;
                     // VideoFile: its container's rotation as Metadata.orientation (1, 6, 3, 8)
};

enum class DecodeSource : uint8_t {
  JpegFile = 1,    // Path: a JPEG file, turned by its own EXIF orientation
  JpegBytes = 2,   // Bytes: a JPEG (a raw file's embedded preview), turned by Orientation
  StillBytes = 3,  // Bytes: a video still, JPEG or PNG
  RawFile = 4,     // Path: a raw or HEIF file, its picture (ExtractPhotoPreview, photos/photo_reader.h)
                   // turned by the file's orientation
  VideoFile = 5,   // Path: a video file
  // Path: a JPEG or raw file; the smallest picture it carries that is at least MaxWidth wide (the
  // widest when none is), read by its byte range (photos/embedded_thumbnail.h); NoPicture when
  // it carries none.
  EmbeddedThumbnail = 6,
};

enum class DecodeResult : uint8_t {
  Done = 1,
  NoPicture = 2,   // nothing to show: no embedded preview, no still, an unreadable file
  CannotShow = 3,  // damaged or over the bound, or its decoder crashed, hit a limit or hung
};

struct DecodeRequest {
  DecodeWant Want = DecodeWant::Picture;
  DecodeSource Source = DecodeSource::JpegFile;
  std::string Path;
  std::vector<uint8_t> Bytes;
  int Orientation = 1;
  int MaxWidth = 0;
};

struct DecodeAnswer {
  DecodeResult Result = DecodeResult::NoPicture;
  BgraImage Image;             // Picture
  VisualHash Hash = 0;         // VisualHash
  std::vector<uint8_t> Still;  // VideoStill; PreviewBytes: the JPEG
  int Orientation = 1;         // PreviewBytes: EXIF 1-8
  ExifValues Metadata;         // Metadata
};

// Exif values as bytes for the trip out of a worker, and back; the reading side checks every
// field (texts at most 128 bytes, numbers as stored) and gives false on anything else.
std::vector<uint8_t> EncodeExifValues(const ExifValues& values);
bool DecodeExifValues(const uint8_t* data, size_t size, ExifValues& out);

// `reuse`: a buffer a full-size picture may be decoded into (see DecodeJpegBounded); the worker
// hands back the one its last large picture used, so a run of previews does not fault in fresh
// memory for each.
DecodeAnswer DecodeForRequest(const DecodeRequest& request, std::vector<uint8_t> reuse = {});
// The same with the request's bytes given apart (request.Bytes is not read): the worker decodes
// them where the window wrote them.
DecodeAnswer DecodeForRequest(const DecodeRequest& request, const uint8_t* bytes, size_t size,
                              std::vector<uint8_t> reuse);

}  // namespace OstrelPhotos
