// ostrel-cli info FILE [--preview OUT.jpg [--force]] [--json]
//
// Prints what the file-information panel shows for one photo: name, date, kind, size and the
// seven metadata fields (an em dash when unknown) plus the exposure summary line, and when it was
// taken (a video: recorded, and how it is turned). --preview writes the largest JPEG embedded in
// a raw file (a HEIF file's picture as JPEG); it never replaces the file being read, nor
// any other existing file without --force. Exit 1 when the file cannot be read or
// has no preview to write.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/json_output.h"
#include "photos/embedded_preview.h"
#include "photos/photo_metadata.h"
#include "photos/photo_reader.h"
#include "photos/video_metadata.h"
#include "photos/visual_hash.h"
#include "sources/local_scan.h"

namespace OstrelCli {
namespace {

const char* const kDash = "\xE2\x80\x94";  // U+2014

std::string OrDash(const std::string& text) { return text.empty() ? kDash : text; }

// "%02u.%02u.%04u %02u:%02u" in local time, or an em dash.
std::string FormatDate(const struct stat& st) {
  if (st.st_mtim.tv_sec == 0 && st.st_mtim.tv_nsec == 0) return kDash;
  struct tm local {};
  const time_t t = st.st_mtim.tv_sec;
  if (localtime_r(&t, &local) == nullptr) return kDash;
  char text[64];
  std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min));
  return text;
}

// The camera's clock as the file records it, "YYYY:MM:DD HH:MM:SS", as ISO 8601
// ("YYYY-MM-DDTHH:MM:SS", with the recorded "+HH:MM" offset when there is one); empty when the
// field is absent, blank or malformed. No zone is invented: cameras keep local time.
std::string CaptureTime(const OstrelPhotos::ExifValues& values) {
  const std::string& t = values.dateTimeOriginal;
  if (t.size() < 19) return {};
  for (size_t i = 0; i < 19; ++i) {
    const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
    const char expected = i == 10 ? ' ' : ':';
    if (separator ? t[i] != expected : (t[i] < '0' || t[i] > '9')) return {};
  }
  const auto number = [&t](size_t at, size_t digits) { return std::stoi(t.substr(at, digits)); };
  const int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
            second = number(17, 2);
  if (number(0, 4) == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return {};
  }
  std::string iso = t.substr(0, 19);
  iso[4] = iso[7] = '-';
  iso[10] = 'T';
  const std::string& o = values.capturedOffset;
  const bool offsetValid = o.size() == 6 && (o[0] == '+' || o[0] == '-') && o[3] == ':' &&
                           std::isdigit(static_cast<unsigned char>(o[1])) && std::isdigit(static_cast<unsigned char>(o[2])) &&
                           std::isdigit(static_cast<unsigned char>(o[4])) && std::isdigit(static_cast<unsigned char>(o[5]));
  return offsetValid ? iso + o : iso;
}

// A video's recording time (seconds since 1970, UTC) as ISO 8601 with its "Z"; empty for 0.
std::string IsoUtcFromSeconds(int64_t seconds) {
  if (seconds <= 0) return {};
  struct tm utc {};
  const time_t t = static_cast<time_t>(seconds);
  if (gmtime_r(&t, &utc) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes through a hidden temporary file in the same folder that takes the final name only when
// complete and synced, so a failed write never leaves half a JPEG behind. Without replace, the
// name is taken only if nothing holds it (atomically: a file created meanwhile is not replaced).
// Returns 0 or the errno met.
int WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string pattern = folder + (slash == std::string::npos ? "/" : "") + ".ostrel-preview.XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  const std::string temp = pattern;
  int error = 0;
  size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fchmod(fd, 0644) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    if (replace) {
      if (::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      error = errno;
      // A file system without the flag: a hard link is just as exclusive.
      if (error == EINVAL || error == ENOSYS) error = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
  }
  ::unlink(temp.c_str());  // gone after a rename; after a link the final name keeps the data
  return error;
}

}  // namespace

int RunInfo(const Args& args) {
  std::string file, previewOut;
  bool json = false;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--force") {
      force = true;
    } else if (args[i] == "--preview") {
      if (i + 1 >= args.size()) return UsageError("--preview needs an output file");
      previewOut = args[++i];
    } else if (args[i].starts_with("--")) {
      return UsageError("unknown option '" + args[i] + "' for info");
    } else if (file.empty()) {
      file = args[i];
    } else {
      return UsageError("info takes one FILE");
    }
  }
  if (file.empty()) return UsageError("usage: ostrel-cli info FILE [--preview OUT.jpg [--force]] [--json]");

  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "ostrel-cli: '%s' is not a readable file\n", JsonSafeText(file).c_str());
    return kExitErrors;
  }
  // The preview must never take the place of the file it comes from, under whatever name leads
  // to it; any other existing file is replaced only when asked to.
  if (!previewOut.empty()) {
    struct stat out {};
    if (::stat(previewOut.c_str(), &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
      std::fprintf(stderr, "ostrel-cli: '%s' is the file being read; choose another output file\n",
                   JsonSafeText(previewOut).c_str());
      return kExitErrors;
    }
    struct stat existing {};
    if (!force && ::lstat(previewOut.c_str(), &existing) == 0) {
      std::fprintf(stderr, "ostrel-cli: '%s' already exists (add --force to replace it)\n",
                   JsonSafeText(previewOut).c_str());
      return kExitErrors;
    }
  }
  OstrelPhotos::PhotoItem item;
  item.Path = file;
  item.Name = BaseName(file);
  item.Extension = OstrelPhotos::ExtensionOf(item.Name);
  item.Kind = OstrelPhotos::KindOfExtension(item.Extension);
  item.Size = static_cast<uint64_t>(st.st_size);

  const bool video = item.Kind == OstrelPhotos::FileKind::Video;
  const OstrelPhotos::ExifValues values = video ? OstrelPhotos::ExifValues{} : OstrelPhotos::ReadPhotoExifValues(file);
  const OstrelPhotos::PhotoMetadata m = OstrelPhotos::FormatPhotoMetadata(values);
  // A JPEG is its own picture; a raw or HEIF file's comes from its reader, and a file of no known
  // kind may still be a TIFF-structured raw with an embedded JPEG.
  const bool searchPreview =
      !video && (item.Kind == OstrelPhotos::FileKind::Unknown || OstrelPhotos::PictureFromPreview(item.Extension));
  OstrelPhotos::EmbeddedPreview preview;
  if (searchPreview) preview = OstrelPhotos::ExtractPhotoPreview(file);
  // A video: when its container says it was recorded (else the file's time), and its turn.
  OstrelPhotos::VideoMetadata clip;
  if (video) clip = OstrelPhotos::ReadVideoMetadata(file);
  const int orientation = preview.ok ? preview.orientation : (values.orientation >= 1 ? values.orientation : 1);

  int status = kExitOk;
  if (!previewOut.empty()) {
    if (!preview.ok) {
      std::fprintf(stderr, "ostrel-cli: '%s' has no embedded JPEG preview\n", JsonSafeText(file).c_str());
      status = kExitErrors;
    } else if (const int error = WriteWholeFile(previewOut, preview.bytes, force); error != 0) {
      std::fprintf(stderr, "ostrel-cli: could not write '%s': %s\n", JsonSafeText(previewOut).c_str(),
                   error == EEXIST ? "it already exists (add --force to replace it)" : std::strerror(error));
      status = kExitErrors;
    }
  }

  const std::string captured = video ? IsoUtcFromSeconds(clip.CreationTime) : CaptureTime(values);
  if (json) {
    constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    const uint64_t ticks = static_cast<uint64_t>(st.st_mtim.tv_sec + kSecondsFrom1601To1970) * 10'000'000u +
                           static_cast<uint64_t>(st.st_mtim.tv_nsec / 100);
    nlohmann::ordered_json out;
    PutName(out, "name", item.Name);
    out["kind"] = OstrelPhotos::FileKindName(item.Kind);
    out["size"] = item.Size;
    out["modifiedTime"] = IsoUtcFromTicks(ticks);
    out["modifiedTimeTicks"] = ticks;
    out["captureTime"] = captured.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(captured);
    out["exposure"] = m.exposure;
    out["aperture"] = m.aperture;
    out["iso"] = m.iso;
    out["focalLength"] = m.focalLength;
    PutName(out, "make", m.make);
    PutName(out, "model", m.model);
    PutName(out, "serial", m.serial);
    out["orientation"] = orientation;
    out["previewBytes"] = preview.ok ? preview.bytes.size() : 0;
    if (video) {
      out["captureTimeFromFile"] = clip.TimeFromFile;
      out["rotation"] = clip.Rotation;
    }
    std::printf("%s\n", out.dump().c_str());
    return status;
  }

  std::string summary;
  const auto add = [&summary](const std::string& part) {
    if (part.empty()) return;
    if (!summary.empty()) summary += "    ";
    summary += part;
  };
  add(m.exposure);
  add(m.aperture);
  if (!m.iso.empty()) add("ISO " + m.iso);
  char size[64];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(item.Size) / 1048576.0);
  std::printf("Name:          %s\n", JsonSafeText(item.Name).c_str());
  std::printf("Date:          %s\n", FormatDate(st).c_str());
  std::printf("Captured:      %s%s\n", OrDash(captured).c_str(), clip.TimeFromFile ? " (file time)" : "");
  if (video) std::printf("Rotation:      %d\n", clip.Rotation);
  std::printf("Kind:          %s\n", OstrelPhotos::KindBadge(item).c_str());
  std::printf("Size:          %s\n", size);
  std::printf("ISO:           %s\n", OrDash(m.iso).c_str());
  std::printf("Exposure:      %s\n", OrDash(m.exposure).c_str());
  std::printf("Aperture:      %s\n", OrDash(m.aperture).c_str());
  std::printf("Focal length:  %s\n", OrDash(m.focalLength).c_str());
  std::printf("Make:          %s\n", OrDash(JsonSafeText(m.make)).c_str());
  std::printf("Model:         %s\n", OrDash(JsonSafeText(m.model)).c_str());
  std::printf("Serial number: %s\n", OrDash(JsonSafeText(m.serial)).c_str());
  std::printf("Orientation:   %d\n", orientation);
  std::printf("Preview:       %s\n", preview.ok ? (std::to_string(preview.bytes.size()) + " bytes").c_str() : kDash);
  if (!summary.empty()) std::printf("%s\n", summary.c_str());
  return status;
}

}  // namespace OstrelCli
