// ostrel-cli info and groups, run as a real process on generated files.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotoTest;
using OstrelTest::ReadFile;
using OstrelTest::RunProcess;
using OstrelTest::SetMtime;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

// Settings and data go to folders inside the test's own directory. Calls that share a TempDir
// therefore share stored settings, and the user's own configuration is not touched.
OstrelTest::ProcessResult Cli(const TempDir& home, std::vector<std::string> args) {
  args.insert(args.begin(), OSTREL_CLI);
  return RunProcess(args, {{"XDG_CONFIG_HOME", home / "config"}, {"XDG_DATA_HOME", home / "data"}});
}

// The noise shifts a pattern of 0 to 4 added to the red channel, so pictures of one variant differ
// in their bytes but look nearly the same. Another variant changes the whole gradient.
std::string Picture(int variant, int noise) {
  return EncodeJpeg(160, 120, [=](uint32_t x, uint32_t y) {
    Rgb c = PatternPixel(x, y, 160, 120, variant);
    c.r = static_cast<uint8_t>(std::min<int>(255, c.r + static_cast<int>((x * 7 + y * 3 + static_cast<uint32_t>(noise)) % 5)));
    return c;
  });
}

}  // namespace

TEST(PhotosCli, InfoPrintsThePanelAndWritesThePreview) {
  TempDir dir;
  const std::string jpeg = Picture(0, 0);
  TiffBuilder t(true);
  // Here directory 0 itself points at the preview, with no SubIFD. The blob follows the 8-byte
  // header, so its offset is 8.
  const uint32_t at = t.Append(jpeg);
  const uint32_t exif = t.AddDirectory({t.Rational(0x829A, 10, 2500), t.Rational(0x829D, 56, 10), t.Short(0x8827, 400)});
  t.SetFirstDirectory(t.AddDirectory({t.Ascii(0x010F, "NIKON CORPORATION\0"), t.Ascii(0x0110, "NIKON D850\0"),
                                      t.Short(0x0112, 8), t.Long(0x8769, exif), t.Long(0x0201, at),
                                      t.Long(0x0202, static_cast<uint32_t>(jpeg.size()))}));
  WriteFile(dir / "DSC_0001.NEF", t.bytes());

  auto r = Cli(dir, {"info", dir / "DSC_0001.NEF", "--json", "--preview", dir / "out.jpg"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["name"], "DSC_0001.NEF");
  EXPECT_EQ(j["kind"], "Raw");
  EXPECT_EQ(j["size"], t.bytes().size());
  EXPECT_EQ(j["exposure"], "1/250");
  EXPECT_EQ(j["aperture"], "F5.6");
  EXPECT_EQ(j["iso"], "400");
  // The Exif directory has no focal length. JSON reports that as an empty string, the text panel
  // prints a dash (U+2014 in UTF-8), and the summary line leaves the field out.
  EXPECT_EQ(j["focalLength"], "");
  EXPECT_EQ(j["model"], "NIKON D850");
  EXPECT_EQ(j["orientation"], 8);
  EXPECT_EQ(j["previewBytes"], jpeg.size());
  // The preview is copied out byte for byte, not encoded again.
  EXPECT_EQ(ReadFile(dir / "out.jpg"), jpeg);

  r = Cli(dir, {"info", dir / "DSC_0001.NEF"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Kind:          NEF\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Focal length:  \xE2\x80\x94\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n1/250    F5.6    ISO 400\n"), std::string::npos) << r.out;

  // A JPEG has no embedded preview to write; a missing file cannot be read.
  WriteFile(dir / "a.jpg", jpeg);
  // Exit code 1 means the request was understood but could not be carried out; 2 means the command
  // line itself was wrong, such as a missing path or an unknown option.
  EXPECT_EQ(Cli(dir, {"info", dir / "a.jpg", "--preview", dir / "x.jpg"}).exitCode, 1);
  EXPECT_FALSE(OstrelTest::PathExists(dir / "x.jpg"));
  EXPECT_EQ(Cli(dir, {"info", dir / "missing.nef"}).exitCode, 1);
  EXPECT_EQ(Cli(dir, {"info"}).exitCode, 2);
  EXPECT_EQ(Cli(dir, {"info", dir / "a.jpg", "--bogus"}).exitCode, 2);
}

TEST(PhotosCli, GroupsFollowTheGalleryOrderAndThreshold) {
  TempDir dir;
  // Newest first: a1 a2 a3 (one scene), b1 b2 (another), then an unreadable JPEG.
  const struct {
    const char* name;
    int variant, noise;
    long long mtime;
  } shots[] = {{"a1.jpg", 0, 0, 1600}, {"a2.jpg", 0, 1, 1500}, {"a3.jpg", 0, 2, 1400},
               {"b1.jpg", 4, 0, 1300}, {"b2.jpg", 4, 3, 1200}};
  for (const auto& s : shots) {
    WriteFile(dir / ("src/" + std::string(s.name)), Picture(s.variant, s.noise));
    SetMtime(dir / ("src/" + std::string(s.name)), s.mtime);
  }
  WriteFile(dir / "src/zz.jpg", "not a jpeg");
  SetMtime(dir / "src/zz.jpg", 1000);
  // No time is set, so the video is newer than every photo. The first group must still start at 0
  // with a1.jpg, which shows that videos take no position.
  WriteFile(dir / "src/clip.mp4", "video");

  auto r = Cli(dir, {"groups", dir / "src", "--json"});
  // One unreadable photo changes the exit code and is named on stderr, yet the groups are still
  // printed in full and the photo gets a group of its own.
  EXPECT_EQ(r.exitCode, 1) << r.err;  // zz.jpg could not be hashed
  EXPECT_NE(r.err.find("zz.jpg"), std::string::npos);
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["threshold"], 12);
  ASSERT_EQ(j["groups"].size(), 3u) << r.out;
  EXPECT_EQ(j["groups"][0]["start"], 0);
  EXPECT_EQ(j["groups"][0]["count"], 3);
  EXPECT_EQ(j["groups"][0]["paths"][2], dir / "src/a3.jpg");
  EXPECT_EQ(j["groups"][1]["start"], 3);
  EXPECT_EQ(j["groups"][1]["count"], 2);
  EXPECT_EQ(j["groups"][2]["paths"][0], dir / "src/zz.jpg");

  // Similarity 0 joins every hashed photo; the stored setting is the default.
  r = Cli(dir, {"groups", dir / "src", "--similarity", "0", "--json"});
  j = nlohmann::json::parse(r.out);
  // Similarity and threshold run in opposite directions: 0 gives the widest threshold, 64, and 100
  // gives 0. The five hashed photos then form one group, without zz.jpg.
  EXPECT_EQ(j["threshold"], 64);
  EXPECT_EQ(j["groups"][0]["count"], 5);
  // Stored by one process and read by the next, which works because both calls get the same home
  // directory. It must come after the check of the default threshold of 12.
  ASSERT_EQ(Cli(dir, {"settings", "set", "Similarity", "double", "100"}).exitCode, 0);
  r = Cli(dir, {"groups", dir / "src", "--json"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["threshold"], 0);

  r = Cli(dir, {"groups", dir / "src"});
  EXPECT_NE(r.out.find("1 " + dir / "src/a1.jpg" + "\n"), std::string::npos) << r.out;

  // A similarity above 100 or one that is not a number is a usage error, while a missing folder is
  // a failure to read.
  EXPECT_EQ(Cli(dir, {"groups", dir / "src", "--similarity", "101"}).exitCode, 2);
  EXPECT_EQ(Cli(dir, {"groups", dir / "src", "--similarity", "abc"}).exitCode, 2);
  EXPECT_EQ(Cli(dir, {"groups", dir / "nowhere"}).exitCode, 1);
}

// --preview never writes over the file it reads (under any name that leads to it) and replaces
// another existing file only when asked to with --force.
TEST(PhotosCli, PreviewNeverReplacesItsInputNorAnExistingFileUnlessForced) {
  TempDir dir;
  const std::string jpeg = Picture(1, 0);
  TiffBuilder t(true);
  const uint32_t at = t.Append(jpeg);
  t.SetFirstDirectory(t.AddDirectory({t.Long(0x0201, at), t.Long(0x0202, static_cast<uint32_t>(jpeg.size()))}));
  const std::string raw = dir / "DSC_0002.NEF";
  WriteFile(raw, t.bytes());
  // The hard link has a path of its own and is no symlink, so neither comparing nor resolving
  // paths would show that it is the input file.
  ASSERT_EQ(::link(raw.c_str(), (dir / "hardlink.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(raw.c_str(), (dir / "symlink.jpg").c_str()), 0);
  WriteFile(dir / "other.jpg", "keep me");

  struct Case {
    std::string out;
    bool force;
    int exitCode;
    std::string words;
  } cases[] = {
      {raw, false, 1, "is the file being read"},
      {raw, true, 1, "is the file being read"},
      {dir / "./DSC_0002.NEF", true, 1, "is the file being read"},
      {dir / "hardlink.jpg", true, 1, "is the file being read"},
      {dir / "symlink.jpg", true, 1, "is the file being read"},
      {dir / "other.jpg", false, 1, "already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out + (c.force ? " --force" : ""));
    std::vector<std::string> args = {"info", raw, "--preview", c.out};
    if (c.force) args.push_back("--force");
    const auto r = Cli(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    // Checked after every refused call, so damage shows up at the row that caused it.
    EXPECT_EQ(ReadFile(raw), t.bytes()) << "the raw file must stay as it was";
    EXPECT_EQ(ReadFile(dir / "other.jpg"), "keep me");
  }
  // An exact listing also proves that the refused calls created nothing else here, not even the
  // config and data folders that Cli points to.
  EXPECT_EQ(OstrelTest::ListNames(dir.path()),
            (std::vector<std::string>{"DSC_0002.NEF", "hardlink.jpg", "other.jpg", "symlink.jpg"}))
      << "no temporary file is left behind";

  // With --force the old content is replaced by the preview. A path that does not exist yet needs
  // no such permission.
  const auto forced = Cli(dir, {"info", raw, "--force", "--preview", dir / "other.jpg"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadFile(dir / "other.jpg"), jpeg);
  const auto fresh = Cli(dir, {"info", raw, "--preview", dir / "new.jpg"});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(ReadFile(dir / "new.jpg"), jpeg);
}
