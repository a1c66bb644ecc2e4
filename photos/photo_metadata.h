#pragma once
// What the file-information panel shows about a raw (TIFF-structured) or JPEG photo, read from
// its EXIF directories and Nikon maker note with positioned reads; pixels are never decoded.
// No reader throws or fails on bad data: anything impossible is skipped and the rest is kept.
#include <cstdint>
#include <optional>
#include <string>

#include "photos/file_reader.h"

namespace OstrelPhotos {

// Raw values found while walking directory 0, the Exif directory and the maker note.
// Text is UTF-8 (each byte >= 32 of the stored string is one Latin-1 character).
struct ExifValues {
  std::string make;
  std::string model;
  std::string serial;          // 0xA431, else maker-note 0x001D, else maker-note 0x00A0
  uint32_t iso = 0;            // 0 = none
  uint32_t exposureNum = 0, exposureDen = 0;
  uint32_t fNumberNum = 0, fNumberDen = 0;
  uint32_t focalNum = 0, focalDen = 0;
  int orientation = 0;         // directory-0 Orientation 1-8; 0 when absent
  std::string dateTimeOriginal;  // Exif 0x9003 as written ("2024:03:07 15:30:12"), unchecked
  std::string dateTime;          // directory-0 0x0132, the fallback, unchecked
  std::string capturedOffset;    // 0x9011 OffsetTimeOriginal, "+HH:MM"; empty when absent
  std::string capturedSubSec;    // 0x9291 SubSecTimeOriginal, digits of a second; unchecked
};

// The seven display texts, each empty when unknown.
struct PhotoMetadata {
  std::string exposure;
  std::string aperture;
  std::string iso;
  std::string focalLength;
  std::string make;
  std::string model;
  std::string serial;
};

ExifValues ReadExifValues(const std::string& path);
PhotoMetadata FormatPhotoMetadata(const ExifValues& values);
// Never fails: an unreadable or unrecognised file gives seven empty texts.
PhotoMetadata ReadPhotoMetadata(const std::string& path);

// Position of the TIFF header inside a JPEG's Exif APP1 segment, searched within the first 2 MiB.
std::optional<uint64_t> FindExifSegment(const FileReader& reader);

// Empty text when the value is rejected.
std::string FormatExposureTime(uint32_t num, uint32_t den);  // 1/250, 30, 2.5
std::string FormatFNumber(uint32_t num, uint32_t den);       // F5.6, F8
std::string FormatFocalLength(uint32_t num, uint32_t den);   // 50 mm, 18.5 mm
std::string FormatIso(uint32_t iso);                          // 400

}  // namespace OstrelPhotos
