#pragma once
// What a video's container says about it, read with libavformat without decoding a frame: when
// it was recorded, how long it runs and how it must be turned to be shown upright. AVCHD and other transport
// streams (".mts", ".m2ts", ".m2t") and many older containers carry no recording time; then the
// file's modification time stands in, and TimeFromFile says so.
//
// Hostile input: only the container's headers are parsed (no stream probing); every failure
// gives Ok = false. Nothing is written to standard error.
//
// Threads: safe on any thread; each call opens its own demuxer.
#include <cstdint>
#include <string>

namespace OstrelPhotos {

struct VideoMetadata {
  bool Ok = false;            // the container could be opened and read
  int64_t CreationTime = 0;   // seconds since 1970-01-01 UTC; 0 when unknown
  bool TimeFromFile = false;  // CreationTime is the file's modification time
  int Rotation = 0;           // clockwise degrees to turn the picture upright: 0, 90, 180 or 270
  int64_t DurationMs = 0;     // as the container's header says; 0 when it does not
};

VideoMetadata ReadVideoMetadata(const std::string& path);

// "creation_time" as containers write it ("2021-05-12T12:21:21.000000Z", also without the
// fraction or zone, or with a space for the "T") to seconds since 1970 UTC; 0 when unreadable.
int64_t ParseContainerTime(const std::string& text);

// Clockwise degrees (0, 90, 180, 270) from a display matrix's counter-clockwise angle.
int RotationFromDisplayAngle(double counterClockwiseDegrees);

}  // namespace OstrelPhotos
