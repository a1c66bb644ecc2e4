#pragma once
// The moment a file was taken, on one clock for every file, so that photos and videos can be put
// in time order and split where the camera rested: EXIF DateTimeOriginal with its sub-seconds and
// its offset from UTC when the camera wrote one (without one, the text is this computer's local
// time, as a card's file times are), else a video's recording time, else the file's modification
// time. Files are outside input: a date that is not plausible counts as none.
//
// Reading opens the file: call it off the UI thread. Never fails.
#include <cstdint>
#include <optional>
#include <string>

#include "photos/capture_time.h"

namespace OstrelImport {

// 100-ns ticks since 1601-01-01 UTC, like a file time; nothing when the facts hold no usable time.
std::optional<uint64_t> CaptureTicksOf(const OstrelPhotos::CaptureFacts& facts);

// The file's capture moment from its contents, or nothing when it names none (device paths and
// unreadable files give nothing: the caller falls back to the file time).
std::optional<uint64_t> ReadCaptureTicks(const std::string& path);

}  // namespace OstrelImport
