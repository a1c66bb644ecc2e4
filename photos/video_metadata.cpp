/*
 * Reads a video's recording time, duration and turn from its container through libavformat.
 * ReadVideoMetadata opens the file, takes the container's tags, then walks the streams for a time
 * still missing and for the first video stream's display matrix. Ok says only that the container
 * opened; fields it does not supply keep their zero defaults, except the time, which falls back to
 * the file's.
 */
#include "photos/video_metadata.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace OstrelPhotos {
namespace {

// The log level is process-wide, so this silences other users of the library too.
void QuietOnce() {
  static std::once_flag once;
  // The demuxers' complaints about damaged files are theirs; the result says what was read.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Closes the demuxer on every return path. A failed open leaves the pointer null, so nothing is
// closed twice.
struct InputCloser {
  AVFormatContext* context = nullptr;
  ~InputCloser() {
    if (context != nullptr) avformat_close_input(&context);
  }
};

std::string Tag(AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  return e != nullptr && e->value != nullptr ? std::string(e->value) : std::string();
}

int64_t FileTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : 0;
}

}  // namespace

int64_t ParseContainerTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  // Parsing stops after the seconds, so a fraction or zone is ignored and the time is taken as
  // UTC.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s) != 7) return 0;
  if (sep != 'T' && sep != ' ') return 0;
  // Second 60 admits a leap second, which timegm carries into the next minute.
  if (y < 1971 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return 0;
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  const time_t seconds = timegm(&t);
  return seconds > 0 ? static_cast<int64_t>(seconds) : 0;
}

int RotationFromDisplayAngle(double counterClockwiseDegrees) {
  // A matrix that cannot be inverted gives NaN, which lround could not convert meaningfully.
  if (!std::isfinite(counterClockwiseDegrees)) return 0;
  // 90 counter-clockwise gives -1, then 3 after the correction, so 270 clockwise.
  long quarter = std::lround(-counterClockwiseDegrees / 90.0) % 4;
  if (quarter < 0) quarter += 4;
  return static_cast<int>(quarter * 90);
}

VideoMetadata ReadVideoMetadata(const std::string& path) {
  QuietOnce();
  VideoMetadata result;
  InputCloser input;
  if (avformat_open_input(&input.context, path.c_str(), nullptr, nullptr) != 0 || input.context == nullptr) {
    return result;
  }
  result.Ok = true;
  if (input.context->duration != AV_NOPTS_VALUE && input.context->duration > 0) {
    // The duration is in microseconds: 2,500,000 / 1000 gives 2500 ms.
    result.DurationMs = input.context->duration / (AV_TIME_BASE / 1000);
  }
  std::string created = Tag(input.context->metadata, "creation_time");
  bool seenVideo = false;
  for (unsigned i = 0; i < input.context->nb_streams; ++i) {
    const AVStream* stream = input.context->streams[i];
    if (stream == nullptr || stream->codecpar == nullptr) continue;
    // The container's own tag wins; otherwise the first stream with one supplies it, even an audio
    // stream.
    if (created.empty()) created = Tag(stream->metadata, "creation_time");
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || seenVideo) continue;
    seenVideo = true;  // the first video stream is the picture shown
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix != nullptr && size >= 9 * sizeof(int32_t)) {
      result.Rotation = RotationFromDisplayAngle(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
    }
  }
  result.CreationTime = ParseContainerTime(created);
  // Text that does not parse lands here just like a missing tag.
  if (result.CreationTime == 0) {
    result.CreationTime = FileTime(path);
    result.TimeFromFile = result.CreationTime != 0;
  }
  return result;
}

}  // namespace OstrelPhotos
