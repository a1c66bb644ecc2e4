// formats_bench [ROUNDS] [WORK_DIR]: metadata and preview extraction per file for a Canon CR3, a
// DNG, a Sony HEIF and a NEF, against exiv2 over the same files:
//   - ostrel: ReadPhotoExifValues + ExtractPhotoPreview per file, in this process;
//   - exiv2:  one `exiv2 -pt` process and one `exiv2 -ep` process over the same file named
//     kRepeat times, as ostrel reads it kRepeat times.
// Each round runs both sides (the order alternates), and the median of the per-round ratios is
// printed (ratio < 1: ostrel is faster). The NEF line also compares the reader choice with the
// own readers called directly, the path the gallery took before the other formats came in.
// The page cache is warm for every side.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "photos/embedded_preview.h"
#include "photos/photo_metadata.h"
#include "photos/photo_reader.h"
#include "tests/photos/photo_fixtures.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Photo(uint32_t w, uint32_t h) {
  return EncodeJpeg(w, h, [=](uint32_t x, uint32_t y) { return PatternPixel(x, y, w, h); }, 92);
}

// exiv2 answers non-zero for a file it has nothing to say about (no preview in a HEIF); only a
// shell that could not run at all is worth a word.
void Shell(const std::string& command) {
  if (std::system(command.c_str()) == -1) std::perror("system");
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A DNG as cameras and converters write it: IFD0 with DNGVersion, Make, Model and an Exif
// directory, a SubIFD holding the full-size JPEG preview, and megabytes of stand-in sensor data.
std::string MakeDng(const std::string& preview, size_t sensorBytes) {
  TiffBuilder t(false);
  const uint32_t exif = t.AddDirectory({t.Rational(0x829A, 1, 200), t.Rational(0x829D, 40, 10), t.Short(0x8827, 200),
                                        t.Ascii(0x9003, "2023:06:01 10:20:30")});
  const uint32_t previewAt = t.Append(preview);
  const uint32_t sensorAt = t.Append(std::string(sensorBytes, '\x11'));
  const uint32_t sub = t.AddDirectory({t.Long(0x00FE, 1), t.Short(0x0103, 6), t.Long(0x0201, previewAt),
                                       t.Long(0x0202, static_cast<uint32_t>(preview.size()))});
  t.SetFirstDirectory(t.AddDirectory({t.Long(0x00FE, 0), t.Short(0x0103, 1), t.Ascii(0x010F, "Leica Camera AG\0"),
                                      t.Ascii(0x0110, "LEICA Q2\0"), t.Short(0x0112, 1), t.Longs(0x0111, {sensorAt}),
                                      t.Longs(0x0117, {static_cast<uint32_t>(sensorBytes)}),
                                      t.Longs(0x014A, {sub}, 13), t.Long(0x8769, exif),
                                      Entry{0xC612, 1, 4, 0, std::string("\x01\x04\x00\x00", 4)}}));
  return t.bytes();
}

std::string Quoted(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += " '" + p + "'";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "ostrel-formats-bench";
  const fs::path samples = fs::path(OSTREL_FORMATS_DIR);
  fs::remove_all(work);
  fs::create_directories(work / "out");
  const std::string full = Photo(1620, 1080);
  fs::copy_file(samples / "exiv2-Canon-R6-pruned.CR3", work / "IMG_0001.CR3");
  fs::copy_file(samples / "exiv2-Sony.HIF", work / "DSC00001.HIF");
  Write(work / "L1000001.DNG", MakeDng(full, 8u << 20));
  Write(work / "DSC_0001.NEF", MakeNefWithPreview(full, 1, 8u << 20));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"CR3", (work / "IMG_0001.CR3").string()},
      {"DNG", (work / "L1000001.DNG").string()},
      {"HEIF", (work / "DSC00001.HIF").string()},
      {"NEF", (work / "DSC_0001.NEF").string()},
  };
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.second);
  Shell("cat" + Quoted(paths) + " > /dev/null");  // warm the cache

  if (std::system("command -v exiv2 >/dev/null 2>&1") != 0) {
    std::printf("exiv2 is not installed\n");
    return 1;
  }
  // Each file is read this many times per round on our side, so process start-up does not
  // dominate exiv2's figure: its one process per round is spread over the same count.
  constexpr int kRepeat = 20;
  std::printf("processors: %u; rounds: %d; each file %d times per round on both sides\n",
              std::thread::hardware_concurrency(), rounds, kRepeat);
  for (const auto& [kind, path] : files) {
    const EmbeddedPreview p = ExtractPhotoPreview(path);
    std::printf("  %-4s %8.2f MiB, preview %s (%zu bytes)\n", kind.c_str(), fs::file_size(path) / 1048576.0,
                p.ok ? "found" : "none", p.bytes.size());
  }

  // Per file: [0] metadata (ours ReadPhotoExifValues, exiv2 -pt), [1] preview (ours
  // ExtractPhotoPreview, exiv2 -ep), [2] both.
  std::vector<std::array<std::vector<double>, 3>> ratio(files.size()), oursMs(files.size()), theirsMs(files.size());
  std::vector<double> nefChoice;
  for (int round = 0; round < rounds; ++round) {
    for (size_t f = 0; f < files.size(); ++f) {
      const std::string& path = files[f].second;
      const std::vector<std::string> one(kRepeat, path);
      const auto ours = [&](int part) {
        return Seconds([&] {
          for (int i = 0; i < kRepeat; ++i) {
            if (part == 0 && ReadPhotoExifValues(path).make.empty()) std::abort();
            if (part == 1 && !ExtractPhotoPreview(path).ok) std::abort();
          }
        });
      };
      const auto theirs = [&](int part) {
        return Seconds([&] {
          if (part == 0) Shell("exiv2 -q -pt" + Quoted(one) + " >/dev/null 2>&1");
          if (part == 1) {
            Shell("exiv2 -q -f -ep -l '" + (work / "out").string() + "'" + Quoted(one) + " >/dev/null 2>&1");
          }
        });
      };
      double a[2], b[2];
      for (int part = 0; part < 2; ++part) {
        if ((round + static_cast<int>(f) + part) % 2 == 0) {
          a[part] = ours(part);
          b[part] = theirs(part);
        } else {
          b[part] = theirs(part);
          a[part] = ours(part);
        }
      }
      const double sums[2] = {a[0] + a[1], b[0] + b[1]};
      for (int part = 0; part < 3; ++part) {
        const double x = part < 2 ? a[part] : sums[0];
        const double y = part < 2 ? b[part] : sums[1];
        ratio[f][part].push_back(x / y);
        oursMs[f][part].push_back(x * 1000 / kRepeat);
        theirsMs[f][part].push_back(y * 1000 / kRepeat);
      }
    }
    // The NEF through the reader choice against the own readers called directly.
    const std::string& nef = files.back().second;
    const auto direct = [&] {
      return Seconds([&] {
        for (int i = 0; i < kRepeat * 10; ++i) {
          if (ReadExifValues(nef).make.empty() || !ExtractEmbeddedPreview(nef).ok) std::abort();
        }
      });
    };
    const auto chosen = [&] {
      return Seconds([&] {
        for (int i = 0; i < kRepeat * 10; ++i) {
          if (ReadPhotoExifValues(nef).make.empty() || !ExtractPhotoPreview(nef).ok) std::abort();
        }
      });
    };
    double d, c;
    if (round % 2 == 0) {
      d = direct();
      c = chosen();
    } else {
      c = chosen();
      d = direct();
    }
    nefChoice.push_back(c / d);
  }

  const char* parts[3] = {"metadata (exiv2 -pt)", "preview (exiv2 -ep)", "both"};
  std::printf("\n%-6s %-22s %12s %12s %10s\n", "file", "part", "ostrel ms", "exiv2 ms", "ratio");
  for (size_t f = 0; f < files.size(); ++f) {
    for (int part = 0; part < 3; ++part) {
      std::printf("%-6s %-22s %12.3f %12.3f %10.3f\n", part == 0 ? files[f].first.c_str() : "", parts[part],
                  Median(oursMs[f][part]), Median(theirsMs[f][part]), Median(ratio[f][part]));
    }
  }
  std::printf("\nNEF through the reader choice / own readers directly: %.3f (median of %d rounds)\n",
              Median(nefChoice), rounds);
  std::printf("(exiv2 ms include one process start per %d files; ratio < 1: ostrel is faster. exiv2 -ep finds no\n"
              " preview in a HEIF file, while ostrel decodes its HEVC thumbnail and encodes it as JPEG)\n",
              kRepeat);
  return 0;
}
