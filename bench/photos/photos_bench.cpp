// photos_bench [WORK_DIR]: generates NEF-sized raw files and 24-megapixel JPEGs, then times
//  - embedded-preview extraction: ostrel (in process, and one ostrel-cli process per file)
//    against `exiv2 -ep` and `exiftool -b -PreviewImage`;
//  - visual hashes of 6000 x 4000 JPEGs against `djpeg -scale 1/8` and a full `djpeg`;
//  - hashing a folder on one worker and on every core.
// Every tool runs on the same files, with the page cache warm for all of them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "photos/embedded_preview.h"
#include "photos/visual_hash.h"
#include "tests/photos/photo_fixtures.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time of one call to body on a clock that cannot jump backwards. Time spent waiting for
// child processes counts too, because std::system returns only when the command has ended.
double Seconds(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The shell's own lookup decides: command -v exits with 0 only when it finds the name, and its
// output is discarded. The name goes into the command unquoted, so pass plain literals.
bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// Paths are our own generated names (letters, digits, "/", "-", "."), so quoting is enough.
int Run(const std::string& command) { return std::system(command.c_str()); }

std::string Photo(uint32_t w, uint32_t h, int variant) {
  return EncodeJpeg(w, h, [=](uint32_t x, uint32_t y) { return PatternPixel(x, y, w, h, variant); }, 92);
}

// A NEF-shaped file: IFD0 thumbnail strip, SubIFD full-size JPEG, SubIFD raw data, Exif
// directory and a Nikon maker note with its own preview, then megabytes of sensor data.
std::string MakeRaw(const std::string& full, const std::string& thumb, const std::string& mid, size_t rawBytes, unsigned seed) {
  // Nikon bodies put the maker note's first directory right after its header (offset 8), and
  // the other tools rely on that, so the layout is fixed by hand here.
  TiffBuilder inner(true);
  // The offsets 50 and 58 point at data that is appended only afterwards. The directory starts at
  // 8 and takes 2 + 3 * 12 + 4 = 42 bytes, so the next free byte is 50. Adding an entry here moves
  // everything behind it by 12.
  inner.SetFirstDirectory(inner.AddDirectory({Entry{0x0002, 3, 2, 0, inner.U16(0) + inner.U16(400)},
                                              Entry{0x001D, 2, 8, 50, {}}, Entry{0x0011, 13, 1, 58, {}}}));
  // The 8 bytes of this string, its final zero included, move the next free offset from 50 to 58.
  // The aborts here and below stop the run as soon as the builder's real layout no longer matches
  // the offsets written by hand.
  if (inner.Append(std::string("3001006\0", 8)) != 50) std::abort();
  // The preview directory has two entries, so it takes 2 + 2 * 12 + 4 = 30 bytes and ends at 88,
  // where the JPEG it describes has to start.
  if (inner.AddDirectory({inner.Long(0x0201, 88), inner.Long(0x0202, static_cast<uint32_t>(mid.size()))}) != 58) std::abort();
  if (inner.Append(mid) != 88) std::abort();
  TiffBuilder t(false);
  // The outer file is built from the leaves up: a directory stores the offsets of what it points
  // to, so the maker note, images and sub-directories must be placed before their parents.
  const uint32_t exif = t.AddDirectory({t.Rational(0x829A, 1, 250), t.Rational(0x829D, 56, 10), t.Short(0x8827, 400),
                                        t.Undefined(0x927C, NikonMakerNote(inner))});
  const uint32_t thumbAt = t.Append(thumb);
  const uint32_t fullAt = t.Append(full);
  std::string sensor(rawBytes, '\0');
  std::mt19937 rng(seed);
  // Only one byte in 64 is random and the rest stay zero, which keeps generation quick: 20 MiB
  // needs 327,680 draws. The seed alone makes the files differ, as the caller passes the same
  // three JPEGs each time.
  for (size_t i = 0; i < sensor.size(); i += 64) sensor[i] = static_cast<char>(rng());
  const uint32_t rawAt = t.Append(sensor);
  const uint32_t sub0 = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, fullAt), t.Long(0x0202, static_cast<uint32_t>(full.size()))});
  const uint32_t sub1 = t.AddDirectory({t.Short(0x0103, 34713), t.Long(0x0111, rawAt), t.Long(0x0117, static_cast<uint32_t>(rawBytes))});
  // IFD0 comes last because it needs the offsets of the thumbnail, both SubIFDs and the Exif
  // directory. Its strip is the small thumbnail, so a reader has to follow tag 0x014A to reach the
  // full-size JPEG.
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, "NIKON CORPORATION\0"), t.Ascii(0x0110, "NIKON D7500\0"),
                                      t.Short(0x0112, 1), t.Short(0x0103, 6), t.Longs(0x0111, {thumbAt}),
                                      t.Longs(0x0117, {static_cast<uint32_t>(thumb.size())}), t.Longs(0x014A, {sub0, sub1}, 13),
                                      t.Long(0x8769, exif)}));
  return t.bytes();
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "ostrel-photos-bench";
  // Whatever the work folder already holds is deleted here, and the folder itself goes at the end,
  // so WORK_DIR must name a folder with nothing to keep. Starting empty also makes the listings
  // below match the file counts used as divisors.
  fs::remove_all(work);
  fs::create_directories(work / "raw");
  fs::create_directories(work / "jpeg");
  fs::create_directories(work / "out");
  const int rawFiles = 12, jpegFiles = 8;

  std::printf("generating %d raw files and %d 6000x4000 JPEGs in %s ...\n", rawFiles, jpegFiles, work.c_str());
  // These three are encoded once and embedded in every raw file, so the size of full is the
  // expected preview size for all of them.
  const std::string full = Photo(6000, 4000, 0);
  const std::string thumb = Photo(160, 120, 0);
  const std::string mid = Photo(640, 424, 0);
  for (int i = 0; i < rawFiles; ++i) {
    Write(work / "raw" / ("DSC_" + std::to_string(1000 + i) + ".NEF"), MakeRaw(full, thumb, mid, 20u << 20, i));
  }
  for (int i = 0; i < jpegFiles; ++i) Write(work / "jpeg" / ("IMG_" + std::to_string(i) + ".jpg"), Photo(6000, 4000, i));
  std::vector<std::string> raws, jpegs;
  for (const auto& e : fs::directory_iterator(work / "raw")) raws.push_back(e.path());
  for (const auto& e : fs::directory_iterator(work / "jpeg")) jpegs.push_back(e.path());
  Run("cat " + (work / "raw").string() + "/* " + (work / "jpeg").string() + "/* > /dev/null");  // warm the cache
  std::printf("raw file: %.1f MiB, its full-size preview %.2f MiB; JPEG: %.2f MiB\n\n",
              fs::file_size(raws[0]) / 1048576.0, full.size() / 1048576.0, fs::file_size(jpegs[0]) / 1048576.0);

  std::printf("%-46s %12s\n", "embedded preview extraction", "ms per file");
  // The timed part includes writing the preview to disk, since the other tools write theirs too.
  const double ours = Seconds([&] {
    for (const auto& r : raws) {
      const EmbeddedPreview p = ExtractEmbeddedPreview(r);
      // The size check tells the full-size preview from the smaller thumbnail and maker note ones.
      // Picking one of those would look fast while doing less work, so the run aborts.
      if (!p.ok || p.bytes.size() != full.size()) std::abort();
      std::ofstream((work / "out" / "ours.jpg"), std::ios::binary)
          .write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
    }
  });
  std::printf("%-46s %12.2f\n", "ostrel ExtractEmbeddedPreview (in process)", ours * 1000 / rawFiles);
  const double cli = Seconds([&] {
    for (const auto& r : raws) Run(std::string(OSTREL_CLI) + " info '" + r + "' --preview '" + (work / "out" / "cli.jpg").string() + "' >/dev/null");
  });
  std::printf("%-46s %12.2f\n", "ostrel-cli info --preview (one process each)", cli * 1000 / rawFiles);
  if (HaveTool("exiv2")) {
    const double t = Seconds([&] {
      for (const auto& r : raws) Run("exiv2 -q -f -ep -l '" + (work / "out").string() + "' '" + r + "' >/dev/null 2>&1");
    });
    uintmax_t written = 0;
    // The folder also holds ours.jpg and cli.jpg, so only names containing "-preview", as exiv2
    // gives its files, are added up. The sum covers all raw files and is divided by their number
    // when printed.
    for (const auto& e : fs::directory_iterator(work / "out")) {
      if (e.path().filename().string().find("-preview") != std::string::npos) written += e.file_size();
    }
    std::printf("%-46s %12.2f   (wrote %ju bytes per file)\n", "exiv2 -ep (all previews)", t * 1000 / rawFiles,
                written / rawFiles);
  } else {
    std::printf("%-46s %12s\n", "exiv2 -ep", "not installed");
  }
  if (HaveTool("exiftool")) {
    const double t = Seconds([&] {
      // Each run overwrites et.jpg, so the size printed below is that of the last file's preview
      // and needs no division.
      for (const auto& r : raws) Run("exiftool -b -PreviewImage '" + r + "' > '" + (work / "out" / "et.jpg").string() + "'");
    });
    std::printf("%-46s %12.2f   (wrote %ju bytes)\n", "exiftool -b -PreviewImage", t * 1000 / rawFiles,
                static_cast<uintmax_t>(fs::file_size(work / "out" / "et.jpg")));
  } else {
    std::printf("%-46s %12s\n", "exiftool", "not installed");
  }

  std::printf("\n%-46s %12s\n", "24-megapixel JPEG", "ms per file");
  std::vector<std::optional<VisualHash>> hashes;
  const double hash = Seconds([&] {
    for (const auto& j : jpegs) hashes.push_back(ComputeFileVisualHash(j, false));
  });
  // Results are checked after the clock has stopped. One missing hash aborts the run, so a failed
  // decode cannot pass for a fast one.
  for (const auto& h : hashes) {
    if (!h) std::abort();
  }
  std::printf("%-46s %12.2f\n", "ostrel visual hash (read + decode + hash)", hash * 1000 / jpegFiles);
  double scaled = 0;
  if (HaveTool("djpeg")) {
    scaled = Seconds([&] {
      // At 1/8 a 6000 x 4000 image comes out as 750 x 500, which lets the decoder skip most of the
      // work of a full decode. Each file also pays for a shell and a process start, which the
      // in-process hash does not.
      for (const auto& j : jpegs) Run("djpeg -scale 1/8 -outfile /dev/null '" + j + "'");
    });
    const double fullDecode = Seconds([&] {
      for (const auto& j : jpegs) Run("djpeg -outfile /dev/null '" + j + "'");
    });
    std::printf("%-46s %12.2f\n", "djpeg -scale 1/8", scaled * 1000 / jpegFiles);
    std::printf("%-46s %12.2f\n", "djpeg (full decode)", fullDecode * 1000 / jpegFiles);
    // Both times are totals over the same files, so the file count cancels out. For example, 0.4 s
    // against 0.5 s prints 0.80, and a value below 1 means the hash was faster.
    std::printf("%-46s %12.2f\n", "ratio ostrel hash / djpeg -scale 1/8", hash / scaled);
  } else {
    std::printf("%-46s %12s\n", "djpeg", "not installed");
  }

  std::vector<HashInput> inputs;
  for (const auto& j : jpegs) inputs.push_back({j, false, false});
  for (const auto& r : raws) inputs.push_back({r, true, false});
  const double one = Seconds([&] { ComputeFileVisualHashes(inputs, 1); });
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. The number
  // is only printed: the second run is given 0, not this value.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double all = Seconds([&] { ComputeFileVisualHashes(inputs, 0); });
  std::printf("\nfolder of %zu photos: %.0f ms on 1 worker, %.0f ms on %u workers (%.2fx)\n", inputs.size(), one * 1000,
              all * 1000, cores, one / all);
  fs::remove_all(work);
  return 0;
}
