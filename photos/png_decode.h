#pragma once
// PNG decoding for video stills taken from the shared thumbnail cache, which any program on the
// desktop can write to: every chunk length, the declared size and the inflated data are
// bounded before anything is allocated, and nothing is read outside the given bytes.
//
// All standard PNGs decode (bit depths 1-16, grey, RGB, palette, with or without alpha, Adam7
// interlacing); alpha is dropped, as the tile shows an opaque picture. A header declaring more
// than kMaxImageSide on a side or more than kMaxDecodeBytes of BGRA is refused before inflating.
//
// Pure functions on memory; safe on any thread.
#include <cstddef>
#include <cstdint>

#include "photos/image_decode.h"

namespace OstrelPhotos {

// The size a PNG's header declares; nothing when the bytes do not start with a readable IHDR.
std::optional<ImageSize> PngHeaderSize(const uint8_t* data, size_t size);

// Decodes PNG bytes to BGRA (alpha 255) and shrinks the result to maxWidth as LimitedSize does
// (0 = full size). Undecodable for damaged or truncated data (a CRC mismatch counts as damage).
DecodeOutcome DecodePngBounded(const uint8_t* data, size_t size, int maxWidth);

// A video still's bytes, JPEG (made from the first frame) or PNG (from the shared cache), told
// apart by their signature and decoded as above at maxWidth.
DecodeOutcome DecodeStillBounded(const uint8_t* data, size_t size, int maxWidth);

}  // namespace OstrelPhotos
