// Writes the seed corpora: make_fuzz_seeds OUT_DIR SAMPLES_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/photos/heif_fixtures.h"
#include "tests/photos/photo_fixtures.h"

using namespace OstrelPhotoTest;
namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the seed is complete on return. An
// existing file of that name is replaced, and binary mode keeps the bytes as given.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Builds a raw file from the inside out, since a directory can only point to data whose offset is
// already known. The maker note gets the opposite byte order to the file around it, so a reader
// has to take the order from each header.
std::string Raw(bool big, const std::string& preview) {
  TiffBuilder inner(!big);
  const uint32_t mj = inner.Append(FakeJpeg(64, 'm'));
  const uint32_t pd = inner.AddDirectory({inner.Long(0x0201, mj), inner.Long(0x0202, 64)});
  // The last entry has type 13, a directory offset, and leads to the preview directory added just
  // before.
  inner.SetFirstDirectory(inner.AddDirectory({inner.Shorts(0x0002, {0, 800}), inner.Ascii(0x001D, "1234567\0"),
                                              Entry{0x0011, 13, 1, pd, {}}}));
  TiffBuilder t(big);
  const uint32_t thumb = t.Append(preview);
  const uint32_t strip = t.Append(FakeJpeg(40, 's'));
  // Orientation is 8 here but 6 in the main directory, so the two disagree.
  const uint32_t exif = t.AddDirectory({t.Rational(0x829A, 1, 250), t.Rational(0x829D, 56, 10), t.Short(0x8827, 400),
                                        t.Rational(0x920A, 500, 10), t.Short(0x0112, 8), t.Ascii(0xA431, "SN1\0"),
                                        t.Undefined(0x927C, NikonMakerNote(inner))});
  const uint32_t sub = t.AddDirectory({t.Short(0x0103, 6), t.Longs(0x0111, {strip}), t.Longs(0x0117, {40})});
  // Chained after the main directory as the next one; its two entries give the offset and length
  // of the embedded preview.
  const uint32_t ifd1 = t.AddDirectory({t.Long(0x0201, thumb), t.Long(0x0202, static_cast<uint32_t>(preview.size()))});
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, "NIKON CORPORATION\0"), t.Ascii(0x0110, "NIKON Z 6\0"),
                                      t.Short(0x0112, 6), t.Long(0x014A, sub), t.Long(0x8769, exif)}, ifd1));
  return t.bytes();
}

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  // Lowest byte first, whatever the host's order: 0x00020000 becomes 00 00 02 00.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A Sigma X3F laid out as the format describes: header, a JPEG image section, a property list,
// the "SECd" directory and the pointer to it.
std::string X3f(const std::string& jpeg) {
  // The header takes 4 + 4 + 16 + 4 × 4 = 40 bytes, so the image section starts at offset 40.
  std::string file = "FOVb" + U32(0x00020000) + std::string(16, '\x11') + U32(0) + U32(64) + U32(48) + U32(90);
  const std::string image = "SECi" + U32(0x00020000) + U32(2) + U32(18) + U32(64) + U32(48) + U32(0) + jpeg;
  std::string chars;
  // Each text becomes two-byte characters ending in a two-byte zero. The braces matter: they make
  // a string of the character and a zero byte.
  for (const char* text : {"CAMMODEL", "SD", "TIME", "1709820309"}) {
    for (const char* c = text; *c != '\0'; ++c) chars += std::string{*c, '\0'};
    chars += std::string(2, '\0');
  }
  // Offsets count characters, not bytes, and include the terminators: CAMMODEL at 0, SD at 9, TIME
  // at 12 and its value at 17, 28 characters in all. Changing a text means changing these numbers
  // too.
  const std::string properties = "SECp" + U32(0x00020000) + U32(2) + U32(0) + U32(0) +
                                 U32(static_cast<uint32_t>(chars.size() / 2)) + U32(0) + U32(9) + U32(12) + U32(17) +
                                 chars;
  // Each offset is taken just before its section is appended, so the order of these steps has to
  // stay.
  const uint32_t imageAt = static_cast<uint32_t>(file.size());
  file += image;
  const uint32_t propertiesAt = static_cast<uint32_t>(file.size());
  file += properties;
  const uint32_t directoryAt = static_cast<uint32_t>(file.size());
  file += "SECd" + U32(0x00020000) + U32(2) + U32(imageAt) + U32(static_cast<uint32_t>(image.size())) + "IMA2" +
          U32(propertiesAt) + U32(static_cast<uint32_t>(properties.size())) + "PROP";
  // The directory's offset is the last four bytes, so a reader starts from the end of the file.
  return file + U32(directoryAt);
}

// Small HEIF and AVIF files reaching what the real samples do not: a grid with an alpha image, an
// overlay of an identity item, a thumbnail, and AV1 with its sequence header in the data.
void PutHeifSeeds(const fs::path& dir) {
  namespace h = OstrelPhotoTest::Heif;
  const std::string hvcC = h::HvcC({h::HevcSps(64, 64)});
  // One 64 × 64 HEVC item, reused under different ids; the parameter set is both in the
  // configuration and in the data.
  const auto tile = [&](uint32_t id) {
    return h::HeifItem{id, "hvc1", {hvcC, h::Ispe(64, 64)},
                       h::NalData(h::HevcSps(64, 64)) + h::NalData(std::string("\x26\x01\xaf", 3))};
  };
  // Tiles 1 and 2 side by side fill the 128 × 64 grid. Item 3 is no tile: it refers to the grid as
  // its auxiliary image.
  Put(dir, "gen-grid-alpha.heic",
      h::BuildHeif({{9, "grid", {h::Ispe(128, 64)}, h::GridData(1, 2, 128, 64)}, tile(1), tile(2), tile(3)}, 9,
                   {{"dimg", 9, {1, 2}}, {"auxl", 3, {9}}}));
  // A chain of two derived images: overlay 7 draws on identity item 8, which draws on tile 1.
  Put(dir, "gen-overlay.heic",
      h::BuildHeif({{7, "iovl", {h::Ispe(80, 80)}, h::OverlayData(80, 80) + std::string(8, '\0')},
                    {8, "iden", {h::Ispe(64, 64)}, ""}, tile(1)},
                   7, {{"dimg", 7, {8}}, {"dimg", 8, {1}}}));
  Put(dir, "gen-thumb.heic", h::BuildHeif({tile(1), tile(2)}, 1, {{"thmb", 2, {1}}}));
  const std::string av1 = h::Av1SequenceHeader(64, 64);
  // The explicit length 4 keeps the zero bytes, at which the literal would otherwise end.
  Put(dir, "gen-av1.avif",
      h::BuildHeif({{1, "av01", {h::Box("av1C", std::string("\x81\0\0\0", 4) + av1), h::Ispe(64, 64)}, av1}}, 1, {}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_fuzz_seeds OUT_DIR SAMPLES_DIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  // Samples are copied flat, without subfolders, and overwritten on a second run.
  for (const auto& e : fs::directory_iterator(argv[2])) {
    if (e.path().extension() == ".md" || e.path().extension() == ".json") continue;
    if (e.file_size() > 120000) continue;  // keep the corpus quick to mutate
    fs::create_directories(out / "photo");
    fs::copy_file(e.path(), out / "photo" / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  const std::string small = EncodeJpeg(24, 16, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 24, 16); });
  const std::string wide = EncodeJpeg(200, 40, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 200, 40, 2); });
  // The same preview in both byte orders.
  Put(out / "photo", "gen-II.nef", Raw(false, small));
  Put(out / "photo", "gen-MM.nef", Raw(true, small));
  TiffBuilder exif(true);
  exif.SetFirstDirectory(exif.AddDirectory({exif.Ascii(0x010F, "Maker\0"), exif.Short(0x0112, 6)}));
  Put(out / "photo", "gen-exif.jpg", WithExif(small, exif.bytes()));
  // As cameras write them: an Exif thumbnail, and a raw file's RGB thumbnail and maker-note preview.
  Put(out / "photo", "gen-thumb.jpg", WithExifThumbnail(wide, small, 6));
  Put(out / "photo", "gen-thumbs.nef", MakeNefWithThumbnails(wide, small, std::string(160 * 120 * 3, '\x40'), 256));
  Put(out / "jpeg", "small", std::string(1, '\6') + small);
  Put(out / "jpeg", "wide", std::string(1, '\1') + wide);
  const std::string progressive =
      EncodeProgressiveJpeg(40, 24, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 40, 24); });
  // The leading bytes are what the display target reads first: orientation 6 and a width limit of
  // 0x6c = 108, which the 24-pixel picture is already under.
  Put(out / "display", "small", std::string("\6\x6c", 2) + small);
  // Limit 0 asks for full size; the length 2 keeps that zero byte.
  Put(out / "display", "wide", std::string("\1\0", 2) + wide);
  // Limit 0x10 = 16 makes the 40-pixel picture shrink, here from a progressive JPEG.
  Put(out / "display", "progressive", std::string("\3\x10", 2) + progressive);
  // An 8 × 6 image shrunk to 5 × 3, then orientation 6. The 192 pixel bytes fill it exactly, so
  // the target gets past its check for short input.
  Put(out / "pixels", "a", std::string("\x08\x06\x05\x03\x06", 5) + std::string(8 * 6 * 4, '\x5a'));
  Put(out / "still", "jpeg", std::string(1, '\x20') + small);
  for (const int type : {0, 2, 3, 6}) {
    const std::string png = EncodePng(20, 12, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 20, 12); }, type,
                                      {{"Thumb::MTime", "1700000000"}, {"Thumb::URI", "file:///a.mov"}});
    // Limit 10 is half the PNG's width of 20, so the still must shrink.
    Put(out / "still", "png" + std::to_string(type), std::string(1, '\x0a') + png);
    // A zero key length makes the target fall back to Thumb::MTime, which this PNG carries.
    Put(out / "pngtext", "png" + std::to_string(type), std::string(1, '\0') + png);
  }
  // The explicit length carries the NUL at which the target splits folder from name.
  Put(out / "names", "a", std::string("/media/card/DCIM\0DSC_0001.NEF", 30));
  Put(out / "names", "b", std::string("/\0.hidden.JpG", 12));
  Put(out / "list", "a", "[\"/media/card\",\"/home/u/Pictures\"]");
  // Covers an escaped backslash, an escaped quote and an empty item.
  Put(out / "list", "b", "[\"a\\\\b\",\"q\\\"uote\",\"\"]");
  Put(out / "path", "a", "mtpdir|usb%003A001%002C004|DCIM\\100NIKON|Nikon DSC\\DCIM\\100NIKON");
  Put(out / "path", "b", "a%007Cb%0025c%D83D%DE00");
  Put(out / "index", "a", "0123456789abcdef-DSC_0001.NEF\t133500000000000000\r\nx.jpg\t1\r\n");
  Put(out / "formats", "gen-jpeg.x3f", X3f(small));
  PutHeifSeeds(out / "formats");
  return 0;
}
