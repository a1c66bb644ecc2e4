// ostrel-cli on other cameras' and phones' files, run as a real process: info, scan with the
// sidecars beside the files, import of one kind, and groups over raw and HEIF files together.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using OstrelTest::MakeDirs;
using OstrelTest::ReadFile;
using OstrelTest::RunProcess;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

std::string Sample(const std::string& name) { return std::string(OSTREL_FORMATS_DIR) + "/" + name; }

OstrelTest::ProcessResult Cli(const TempDir& home, std::vector<std::string> args) {
  args.insert(args.begin(), OSTREL_CLI);
  return RunProcess(args, {{"XDG_CONFIG_HOME", home / "config"}, {"XDG_DATA_HOME", home / "data"}, {"TZ", "UTC"}});
}

// A phone's and two cameras' card: a CR3 with its XMP, a HEIF, an AVCHD clip with its THM, and an
// orphan XMP that must stay where it is.
void MakeCard(const std::string& card) {
  MakeDirs(card + "/DCIM/100CANON");
  WriteFile(card + "/DCIM/100CANON/IMG_0001.CR3", ReadFile(Sample("exiv2-Canon-R6-pruned.CR3")));
  WriteFile(card + "/DCIM/100CANON/IMG_0001.xmp", "<x:xmpmeta/>");
  WriteFile(card + "/DCIM/100CANON/IMG_0002.xmp", "<x:xmpmeta/>");
  WriteFile(card + "/DCIM/100CANON/DSC00003.HIF", ReadFile(Sample("exiv2-Sony.HIF")));
  WriteFile(card + "/DCIM/100CANON/00004.MTS", ReadFile(Sample("exiftool-M2TS.mts")));
  WriteFile(card + "/DCIM/100CANON/00004.THM", "thumb");
}

}  // namespace

TEST(FormatsCli, InfoOfCr3HeifAndVideo) {
  TempDir dir;
  auto r = Cli(dir, {"info", Sample("exiv2-Canon-R6-pruned.CR3"), "--json", "--preview", dir / "cr3.jpg"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["kind"], "Raw");
  EXPECT_EQ(j["model"], "Canon EOS R6");
  EXPECT_EQ(j["captureTime"], "2021-05-12T12:21:21+02:00");  // with the camera's recorded offset
  EXPECT_EQ(j["previewBytes"], 389450);
  EXPECT_EQ(ReadFile(dir / "cr3.jpg").size(), 389450u);

  r = Cli(dir, {"info", Sample("exiv2-Sony.HIF")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Kind:          HEIF"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Model:         ILCE-1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Captured:      2021-02-18T19:55:41"), std::string::npos) << r.out;

  r = Cli(dir, {"info", Sample("made-rotated-90.mp4"), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["kind"], "Video");
  EXPECT_EQ(j["rotation"], 90);
  EXPECT_EQ(j["captureTime"], "2024-03-07T14:05:09Z");
  EXPECT_EQ(j["captureTimeFromFile"], false);
}

TEST(FormatsCli, ScanListsTheNewKindsAndTheirSidecars) {
  TempDir dir;
  const std::string card = dir / "card";
  MakeCard(card);
  const auto r = Cli(dir, {"scan", card, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  std::set<std::string> items;
  for (const auto& item : j["items"]) items.insert(item["name"].get<std::string>() + ":" + item["kind"].get<std::string>());
  EXPECT_EQ(items, (std::set<std::string>{"IMG_0001.CR3:Raw", "DSC00003.HIF:Jpeg", "00004.MTS:Video"}));
  std::set<std::string> sidecars;
  for (const auto& s : j["sidecars"]) {
    ASSERT_EQ(s["owners"].size(), 1u);
    const std::string owner = s["owners"][0];
    sidecars.insert(s["name"].get<std::string>() + ">" + owner.substr(owner.rfind('/') + 1));
  }
  EXPECT_EQ(sidecars, (std::set<std::string>{"IMG_0001.xmp>IMG_0001.CR3", "00004.THM>00004.MTS"}));
}

TEST(FormatsCli, ImportTakesTheChosenKindsAndGroupsHashRawAndHeif) {
  TempDir dir;
  const std::string card = dir / "card";
  MakeCard(card);
  const auto r = Cli(dir, {"import", card, dir / "dest", "--kinds", "photo", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["copied"], 1);
  EXPECT_EQ(ReadFile(dir / "dest/DSC00003.HIF"), ReadFile(Sample("exiv2-Sony.HIF")));
  EXPECT_FALSE(OstrelTest::PathExists(dir / "dest/IMG_0001.CR3"));
  EXPECT_EQ(Cli(dir, {"import", card, dir / "dest", "--kinds", "raw,heif"}).exitCode, 2);

  // Every still is hashed from its picture: the CR3's preview, the HEIF's decoded thumbnail.
  const auto g = Cli(dir, {"groups", card, "--json"});
  EXPECT_EQ(g.exitCode, 0) << g.err;
}

// The command line decodes pictures in its own process: a HEIF whose overlay canvas would take
// libheif gigabytes (the file alone made info peak at 4.1 GB) is refused by the decode bound, so
// info and groups answer and stay small. They run with their address space capped at 1 GiB, which
// libheif meets with an error rather than a crash, so the peak resident memory is what shows an
// allocation that was tried: the canvas's first plane alone would be 706 MB.
TEST(FormatsCli, AHeifOverTheBoundIsRefusedInProcess) {
  TempDir dir;
  const std::string card = dir / "card";
  MakeDirs(card + "/DCIM");
  WriteFile(card + "/DCIM/IMG_0001.HEIC", ReadFile(std::string(OSTREL_HOSTILE_DIR) + "/heif-decoder-memory.heic"));
  WriteFile(card + "/DCIM/IMG_0002.HEIC", ReadFile(Sample("exiv2-Stonehenge.heic")));
  const char* kCapped =
      "import resource, subprocess, sys\n"
      "cap = 1 << 30\n"
      "r = subprocess.run(sys.argv[1:], preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)))\n"
      "sys.stderr.write('peak-kib=%d\\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
      "sys.exit(r.returncode)\n";
  const auto capped = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/python3", "-c", kCapped, OSTREL_CLI});
    auto r = RunProcess(args, {{"XDG_CONFIG_HOME", dir / "config"}, {"XDG_DATA_HOME", dir / "data"}, {"TZ", "UTC"}});
    const size_t at = r.err.rfind("peak-kib=");
    EXPECT_NE(at, std::string::npos) << r.err;
    if (at != std::string::npos) {
      EXPECT_LT(std::stol(r.err.substr(at + 9)), 256 * 1024) << r.err;
    }
    return r;
  };
  auto r = capped({"info", card + "/DCIM/IMG_0001.HEIC", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["previewBytes"], 0) << r.out;
  r = capped({"info", card + "/DCIM/IMG_0002.HEIC", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(nlohmann::json::parse(r.out)["previewBytes"], 0) << r.out;
  // groups names the file it could not hash (exit status 1) and still groups the rest.
  r = capped({"groups", card, "--json"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("IMG_0001.HEIC"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("IMG_0002.HEIC"), std::string::npos) << r.err;
  EXPECT_TRUE(nlohmann::json::parse(r.out).contains("groups")) << r.out;
}
