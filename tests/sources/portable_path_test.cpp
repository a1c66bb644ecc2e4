/*
 * Checks the text form in which folders and files on a portable device travel as single strings: a
 * prefix, then fields separated by "|". The field encoding is tested first, because it keeps a
 * separator inside a name from splitting the field. The path tests then compare built strings with
 * literals and parse literals back, so the exact spelling is pinned as well as the round trip. The
 * last test covers which device names may become local file names.
 */
#include "sources/portable_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf16.h"

namespace OstrelImport {
namespace {

TEST(PortablePathTest, EncodeAndDecodeFields) {
  // The encoded text has one "%" and four upper-case hex digits for each UTF-16 unit, so "|"
  // (0x7C) becomes "%007C". "%" is itself encoded, or a name holding "%0041" would come back as
  // "A".
  struct Case {
    std::string plain;
    std::string encoded;
  };
  const Case cases[] = {
      {"DCIM\\100NIKON", "DCIM\\100NIKON"},
      {"a|b%c", "a%007Cb%0025c"},
      {"caf\xC3\xA9", "caf%00E9"},                       // é is one unit above 0x7A
      {"\xF0\x9F\x93\xB7", "%D83D%DCF7"},                // a surrogate pair, unit by unit
      {"Directory Browse@disk:/tmp", "Directory Browse%0040disk%003A%002Ftmp"},
      {"x~{}", "x%007E%007B%007D"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodePathField(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(DecodePathField(c.encoded), c.plain) << c.encoded;
  }
  EXPECT_EQ(DecodePathField("%00e9"), "\xC3\xA9");  // lower-case hex decodes too
  // A "%" that does not start a full escape stays as plain text, so decoding has no failure
  // result.
  EXPECT_EQ(DecodePathField("%ZZ12"), "%ZZ12");
  EXPECT_EQ(DecodePathField("ab%12"), "ab%12");     // fewer than four digits after "%"
  EXPECT_EQ(DecodePathField("%0041%"), "A%");
}

TEST(PortablePathTest, NamesThatAreNotUtf8SurviveTheRoundTrip) {
  const std::string name = std::string("bad\xFF\xFE") + "\xC3" + ".jpg";  // stray bytes, cut sequence
  const std::string encoded = EncodePathField(name);
  // Each byte that is not valid UTF-8 travels as 0xDC00 plus its value: 0xFF gives DCFF and 0xC3
  // gives DCC3.
  EXPECT_EQ(encoded, "bad%DCFF%DCFE%DCC3.jpg");
  EXPECT_EQ(DecodePathField(encoded), name);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(name)), name);
  // A lone surrogate that stands for no byte cannot come back as bytes.
  EXPECT_EQ(DecodePathField("%D800"), "\xEF\xBF\xBD");
}

TEST(PortablePathTest, BuildAndParseDirPaths) {
  EXPECT_EQ(MakePortableDirPath("id|1", "DCIM", "Cam\\DCIM"), "mtpdir|id%007C1|DCIM|Cam\\DCIM");
  EXPECT_EQ(MakePortableDirPath("id", "DCIM", ""), "mtpdir|id|DCIM");  // exactly two fields
  EXPECT_EQ(MakePortableDirPath("id", "", "Cam"), "mtpdir|id||Cam");

  const PortableDirPath full = ParsePortableDirPath("mtpdir|id%007C1|DCIM\\100|Cam\\DCIM\\100|extra");
  ASSERT_TRUE(full.Valid);
  EXPECT_EQ(full.DeviceId, "id|1");
  EXPECT_EQ(full.RelativePath, "DCIM\\100");
  EXPECT_EQ(full.DisplayPath, "Cam\\DCIM\\100");
  EXPECT_EQ(full.DeviceName, "Cam");

  // The last "|" makes this valid: an empty second field names the device's root, while
  // "mtpdir|dev" lacks the field and is refused below.
  const PortableDirPath root = ParsePortableDirPath("mtpdir|dev|");
  ASSERT_TRUE(root.Valid);
  EXPECT_EQ(root.RelativePath, "");
  EXPECT_EQ(root.DisplayPath, "dev");
  EXPECT_EQ(root.DeviceName, "dev");

  // An empty display field falls back to the device id and the relative path, joined by a
  // backslash.
  const PortableDirPath noDisplay = ParsePortableDirPath("mtpdir|dev|DCIM|");
  ASSERT_TRUE(noDisplay.Valid);
  EXPECT_EQ(noDisplay.DisplayPath, "dev\\DCIM");

  EXPECT_FALSE(ParsePortableDirPath("mtpdir|dev").Valid);
  EXPECT_FALSE(ParsePortableDirPath("MTPDIR|dev|").Valid);
  EXPECT_FALSE(IsPortableDirPath("MTPDIR|dev|"));
  EXPECT_FALSE(ParsePortableDirPath("/home/user/DCIM").Valid);
  EXPECT_EQ(PortableDisplayPath("mtpdir|dev|DCIM|Cam\\DCIM"), "Cam\\DCIM");
  EXPECT_EQ(PortableDisplayPath("/media/card"), "/media/card");
}

TEST(PortablePathTest, BuildAndParseFilePaths) {
  const std::string path = MakePortableFilePath("Cam@usb:1,2", "DCIM\\100\\a|b.NEF");
  EXPECT_EQ(path, "mtpfile|Cam%0040usb%003A1%002C2|DCIM\\100\\a%007Cb.NEF");
  EXPECT_TRUE(IsPortableFilePath(path));
  EXPECT_FALSE(IsPortableDirPath(path));
  std::string id;
  std::string relative;
  ASSERT_TRUE(ParsePortableFilePath(path + "|ignored", id, relative));
  EXPECT_EQ(id, "Cam@usb:1,2");
  EXPECT_EQ(relative, "DCIM\\100\\a|b.NEF");
  EXPECT_EQ(PortableFileName(path), "a|b.NEF");
  EXPECT_EQ(PortableFileName("mtpfile|id|top.jpg"), "top.jpg");
  EXPECT_EQ(PortableFileName("mtpfile|id"), "");
  EXPECT_FALSE(ParsePortableFilePath("mtpdir|id|x", id, relative));
}

TEST(PortablePathTest, DeviceNamesThatCannotBeLocalNames) {
  const std::string longName(256, 'a');
  // The length 3 keeps the NUL inside the string; without it the literal would end at "a". The
  // long name of 256 is one past the 255 accepted below.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                std::string("..\\..\\x"), std::string("a\0b", 3), longName}) {
    EXPECT_FALSE(IsUsableDeviceName(bad)) << bad;
  }
  for (const std::string& good : {std::string("DSC_0001.NEF"), std::string(".hidden"), std::string("..."),
                                 std::string("a:b*c?.jpg"), std::string(255, 'b')}) {
    EXPECT_TRUE(IsUsableDeviceName(good)) << good;
  }
}

}  // namespace
}  // namespace OstrelImport
