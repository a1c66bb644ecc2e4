#pragma once
// How many pixels libheif will allocate to decode one item of a HEIF or AVIF file, worked out
// from the file's boxes before libheif decodes anything.
//
// The size an item declares (its ispe) is not what libheif allocates: an overlay ('iovl') or a
// grid gets a canvas of the size in its own item data, a coded picture gets the size in its
// HEVC sequence parameter set or AV1 sequence header (in the decoder configuration or in the
// item's data), and a grid's tiles and an alpha image are pictures of their own. A file of a
// few kilobytes declaring 300 x 200 can so make libheif allocate gigabytes. This reader finds
// every one of those sizes:
//   hvc1  the largest of ispe and every SPS (hvcC and the item's NAL units, 4-byte lengths, as
//         libheif hands them to libde265); none at all is undecodable
//   av01  the largest of ispe and every sequence header's maximum frame size (av1C and the
//         item's OBUs); none at all is undecodable
//   grid  its canvas, plus kHeifTilesInFlight of its largest tile (tiles decode in parallel)
//   iovl  its canvas, plus its largest input
//   iden  its input
// and adds every auxiliary image ('auxl': alpha, depth) of the item. Any other item type,
// nesting deeper than a few levels, boxes that do not read sensibly, or more items, extents,
// references or coded units than a picture needs (tens of thousands) give ok = false. So does
// anything libheif could read otherwise than this reader does: two meta boxes, a second iinf,
// iloc, iref, iprp or ipco, two entries for one item, or a reference whose box size disagrees
// with its fields (libheif reads those field by field).
//
// The bound: every picture at most kMaxImageSide on a side, and all the pictures one decode
// holds at once at most kMaxDecodedPixels, counted at 4 bytes a pixel like the BGRA the display
// gets (kMaxDecodeBytes). libheif's own colour conversion and the reader's copies take a small
// multiple of the final picture on top (photos/heif_reader.h).
//
// Reads only the meta box (at most kMaxHeifMetaBytes) and, for coded items, the few bytes that
// head each NAL unit or OBU. Safe on any thread.
#include <cstdint>
#include <string>

#include "photos/image_decode.h"

namespace OstrelPhotos {

// A camera's or phone's meta box takes a few kilobytes; the reader's own memory stays bounded.
constexpr uint64_t kMaxHeifMetaBytes = 4ull << 20;
// libheif is told to decode at most this many grid tiles at once (heif_reader.cpp).
constexpr int kHeifTilesInFlight = 4;

struct HeifDecodeCost {
  bool ok = false;             // the item and everything it needs were found and read
  uint64_t pixels = 0;         // all the pictures held at once while decoding it
  uint32_t largestSide = 0;    // the longest side of any of them
};

HeifDecodeCost EstimateHeifDecode(const std::string& path, uint32_t itemId);

// ok, largestSide <= kMaxImageSide and pixels <= maxPixels (at most kMaxDecodedPixels).
bool HeifDecodeWithinBounds(const HeifDecodeCost& cost, uint64_t maxPixels = kMaxDecodedPixels);

}  // namespace OstrelPhotos
