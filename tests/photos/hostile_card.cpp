/*
 * Fills a folder with good, damaged and oversized media files and returns what the window should
 * make of each. The small builders produce the bytes; MakeHostileCard lists them in one table with
 * names and expectations, then writes them in table order, each a minute older than the one
 * before. Entries that are not regular files come last, made by system calls. The folder must not
 * hold those names yet, since creating the pipe or a link over an existing entry fails and throws.
 */
#include "tests/photos/hostile_card.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "photos/video_still.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

namespace OstrelPhotoTest {
namespace {

// Seconds since the epoch. Fixed rather than taken from the clock, so the files' times and their
// order are the same on every run.
constexpr long long kBase = 1709805600;

Rgb Green(uint32_t x, uint32_t y) { return Rgb{uint8_t(20 + (x & 31)), uint8_t(200 + (y & 31)), 40}; }

// mt19937's sequence is set by the C++ standard, so a seed gives the same bytes on every run and a
// failure can be repeated.
std::string Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

std::string BigU32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An MP4 box: size, type, body.
std::string Box(const std::string& type, const std::string& body, uint32_t claimedSize = 0) {
  // A claimedSize of 0 means the true size, 8 bytes of header plus the body; another value is
  // written as it is, however short the body.
  return BigU32(claimedSize != 0 ? claimedSize : static_cast<uint32_t>(8 + body.size())) + type + body;
}

// A PNG whose header claims 60000 × 60000, with the shared cache's modification-time text.
std::string HugePng(long long mtime) {
  std::string ihdr = BigU32(60000) + BigU32(60000);
  // The length is given because the text holds zero bytes, which would otherwise end it early.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) +
         PngChunk("tEXt", std::string("Thumb::MTime\0", 13) + std::to_string(mtime)) +
         PngChunk("IDAT", std::string("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9)) + PngChunk("IEND", "");
}

// A Nikon raw file whose directories point back at themselves.
std::string LoopingNef() {
  TiffBuilder t(false);
  const uint32_t sub = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, 8), t.Long(0x0202, 64)});
  // Each directory names itself as the next one, so a reader that follows the links until they end
  // would never stop.
  t.SetNext(sub, sub);
  const uint32_t ifd0 = t.AddDirectory({t.Ascii(0x010F, std::string("NIKON CORPORATION\0", 18)), t.Long(0x014A, sub)});
  t.SetNext(ifd0, ifd0);
  t.SetFirstDirectory(ifd0);
  return t.bytes();
}

// A directory claiming 65535 entries in a file of a few hundred bytes.
std::string HugeIfdNef() { return std::string("II*\0\x08\0\0\0\xFF\xFF", 10) + Noise(400, 7); }

// A preview whose JPEG runs far past the end of the file.
std::string PreviewPastEndNef() {
  TiffBuilder t(false);
  // The first 200 bytes are from a real JPEG, so the preview starts out plausible; what gives it
  // away is the length below, 50 MiB in a tiny file.
  const uint32_t at = t.Append(EncodeJpeg(64, 48, Green).substr(0, 200));
  const uint32_t sub = t.AddDirectory({t.Short(0x0103, 6), t.Long(0x0201, at), t.Long(0x0202, 50u << 20)});
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, std::string("NIKON CORPORATION\0", 18)), t.Long(0x014A, sub)}));
  return t.bytes();
}

}  // namespace

const char* HostileExpectName(HostileExpect expect) {
  switch (expect) {
    case HostileExpect::Shown: return "shown";
    case HostileExpect::CannotShow: return "cannot-show";
    case HostileExpect::NoPicture: return "no-picture";
    case HostileExpect::NotListed: return "not-listed";
  }
  // Reached only by a value outside the enum. With no default case, a compiler can warn when a new
  // enumerator lacks a name.
  return "?";
}

std::vector<HostileFile> MakeHostileCard(const std::string& card, const std::string& thumbnailFolder) {
  using OstrelTest::SetMtime;
  using OstrelTest::WriteFile;
  OstrelTest::MakeDirs(card);
  const std::string good = EncodeJpeg(640, 480, Green);
  // Tiny data under a huge frame header. Progressive matters: a decoder keeps the coefficients of
  // the whole frame, about 3 bytes a pixel in 4:2:0, or 10.8 GB here. It is used both as a file
  // and as a raw file's preview.
  const std::string bomb = WithFrameSize(EncodeProgressiveJpeg(16, 16, Green), 60000, 60000);
  // The position in this table also sets the age, so the good pictures have to stay at the top to
  // be the newest.
  const std::vector<std::pair<HostileFile, std::string>> files = {
      {{"GOOD_1.JPG", HostileExpect::Shown}, good},
      {{"GOOD_2.NEF", HostileExpect::Shown}, MakeNefWithPreview(EncodeJpeg(600, 400, Green))},
      {{"GOOD_3.JPG", HostileExpect::Shown}, EncodeProgressiveJpeg(480, 640, Green)},
      {{"CUT.JPG", HostileExpect::CannotShow}, good.substr(0, good.size() * 2 / 5)},
      {{"NOISE.JPG", HostileExpect::CannotShow}, "\xFF\xD8\xFF\xE0" + Noise(20000, 1)},
      {{"HUGE_1.JPG", HostileExpect::CannotShow}, bomb},
      {{"HUGE_2.JPG", HostileExpect::CannotShow}, WithFrameSize(EncodeProgressiveJpeg(40, 40, Green, 50), 60000, 60000)},
      {{"SCANS.JPG", HostileExpect::CannotShow}, ScanBomb(18000)},
      {{"EMPTY.JPG", HostileExpect::NoPicture}, ""},
      {{"HUGE_PREVIEW.NEF", HostileExpect::CannotShow}, MakeNefWithPreview(bomb)},
      {{"LOOP.NEF", HostileExpect::NoPicture}, LoopingNef()},
      {{"HUGE_IFD.NEF", HostileExpect::NoPicture}, HugeIfdNef()},
      {{"PAST_END.NEF", HostileExpect::NoPicture}, PreviewPastEndNef()},
      {{"NOISE.MOV", HostileExpect::NoPicture}, Noise(65536, 2)},
      {{"FTYP.MP4", HostileExpect::NoPicture}, Box("ftyp", "isom" + BigU32(0x200) + "isomiso2mp41")},
      {{"CUT.MP4", HostileExpect::NoPicture},
       Box("ftyp", "isom" + BigU32(0x200) + "isommp41") + Box("moov", Noise(300, 3), 0x7FFFFFF0)},
      {{"THUMB.MOV", HostileExpect::CannotShow}, Noise(4096, 4)},
      // 18 KB whose overlay canvas would make libheif allocate 4 GB (found by fuzzing).
      {{"HUGE_CANVAS.HEIC", HostileExpect::CannotShow},
       OstrelTest::ReadFile(std::string(OSTREL_HOSTILE_DIR) + "/heif-decoder-memory.heic")},
  };
  std::vector<HostileFile> out;
  long long t = kBase + 100000;
  for (const auto& [file, bytes] : files) {
    const std::string path = card + "/" + file.Name;
    WriteFile(path, bytes);
    // Comes after the write, which would set the time to now.
    SetMtime(path, t);
    if (file.Name == "THUMB.MOV") {
      OstrelTest::MakeDirs(thumbnailFolder + "/large");
      // The video itself is only noise, so its expectation rests on this cached picture. The cache
      // name is derived from the path and the PNG carries the same time t as the video, so that
      // the thumbnail counts as current.
      WriteFile(thumbnailFolder + "/large/" + OstrelPhotos::ThumbnailCacheName(path), HugePng(t));
    }
    t -= 60;
    out.push_back(file);
  }
  // Never scanned: a pipe (opening it would wait for a writer), a link to an endless device,
  // links in a loop, and, where this test may make one, a device node.
  if (mkfifo((card + "/FIFO.JPG").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  out.push_back({"FIFO.JPG", HostileExpect::NotListed});
  // A link's target is stored as text and not looked up, so LOOP_A can name LOOP_B before that
  // exists. Relative targets are resolved from the link's own folder, which keeps the loop inside
  // the card.
  if (symlink("/dev/zero", (card + "/ZERO.JPG").c_str()) != 0 ||
      symlink("LOOP_B.JPG", (card + "/LOOP_A.JPG").c_str()) != 0 ||
      symlink("LOOP_A.JPG", (card + "/LOOP_B.JPG").c_str()) != 0) {
    throw std::runtime_error("symlink");
  }
  out.push_back({"ZERO.JPG", HostileExpect::NotListed});
  out.push_back({"LOOP_A.JPG", HostileExpect::NotListed});
  out.push_back({"LOOP_B.JPG", HostileExpect::NotListed});
  // Making a device node normally needs privileges, so failure is no error here: the entry is just
  // left out of the result, and callers can't count on a fixed number of files.
  if (mknod((card + "/DEVICE.JPG").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    out.push_back({"DEVICE.JPG", HostileExpect::NotListed});
  }
  return out;
}

}  // namespace OstrelPhotoTest
