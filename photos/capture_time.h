#pragma once
// When a photo or video was taken, as the file itself says, for naming folders and files by
// capture date. The raw facts only: EXIF text is returned as written and a video's time as
// stored, for the naming engine to check (files are outside input). Never fails: what cannot be
// read is left empty.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace OstrelPhotos {

struct CaptureFacts {
  std::string ExifDateTime;                  // DateTimeOriginal, else DateTime; raw text
  std::string ExifSubSeconds;                // with DateTimeOriginal: its sub-second digits
  std::string ExifOffset;                    // with DateTimeOriginal: its "+HH:MM" from UTC
  std::optional<int64_t> VideoCreationUnix;  // an MP4/MOV movie header's creation time, UTC
  std::string Model;                         // camera model, when the file names one
};

// JPEG and TIFF-structured raw files by their EXIF, other cameras' raw files and HEIF through
// photo_reader.h, MP4, MOV, M4V and 3GP by their movie header ("mvhd"), camcorder and older
// containers (MTS, AVI, MPG, ...) through libavformat.
CaptureFacts ReadCaptureFacts(const std::string& path);

// The creation time of an ISO media file's movie header in seconds since 1970 (the header counts
// from 1904); nothing when there is none or it is 0.
std::optional<int64_t> ReadVideoCreationTime(const std::string& path);

// An ISO media file's running time in milliseconds from its movie header ("mvhd"), read through
// `read` (offset, size, out: true when exactly size bytes were read), for files that can only
// be read in pieces (a camera's). Walks the top-level boxes to "moov" wherever it lies, a few
// small reads each; nothing when there is no usable header.
std::optional<int64_t> MovieDurationMsFromReads(uint64_t fileSize,
                                                const std::function<bool(uint64_t, size_t, uint8_t*)>& read);

}  // namespace OstrelPhotos
