/*
 * Decodes one picture of a HEIF or AVIF file into tightly packed RGB, then hands it out either as
 * BGRA for display or as JPEG bytes. Both public functions go through DecodeHeifRgb, which picks
 * the thumbnail or the primary image, checks its size, decodes it and cuts away padding. The order
 * of the checks matters: the declared size and the estimate from the file's boxes must both pass
 * before libheif decodes, and the decoded size is checked again before it is used. Each step that
 * fails ends the call with an empty result, and nothing is kept between calls.
 */
#include "photos/heif_reader.h"

#include <libheif/heif.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <vector>

#include "photos/heif_bounds.h"
#include "photos/image_decode.h"

namespace OstrelPhotos {
namespace {

// libheif returns raw pointers, each with its own release function. These deleters tie that
// function to a unique_ptr, so the many early returns in DecodeHeifRgb release what was acquired
// so far.
struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// The sign is tested before the casts, because a negative int would turn into a huge unsigned
// side. The product is taken in 64 bits so two large sides cannot wrap to a small count. This
// applies the fixed limits only; the caller's maxPixels is applied by HeifDecodeWithinBounds.
bool SizeAcceptable(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (static_cast<uint32_t>(width) > kMaxImageSide || static_cast<uint32_t>(height) > kMaxImageSide) return false;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxDecodedPixels;
}

constexpr int kJpegQuality = 90;

// The upright picture as tightly packed RGB, cut to its declared size.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // Rows follow each other without padding, width * 3 bytes each. ExtractHeifPreview relies on
  // this when it passes a pitch of 0 to TurboJPEG.
  std::vector<uint8_t> pixels;
};

std::optional<RgbImage> DecodeHeifRgb(const std::string& path, bool preferThumbnail, uint64_t maxPixels) {
  Context context(heif_context_alloc());
  if (!context) return std::nullopt;
  // The library's own limit refuses oversized images while the file is parsed.
  heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxImageSide));
  // The bound counts this many grid tiles decoding at once.
  heif_context_set_max_decoding_threads(context.get(), kHeifTilesInFlight);
  if (heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) return std::nullopt;
  heif_image_handle* primaryRaw = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &primaryRaw).code != heif_error_Ok) return std::nullopt;
  Handle primary(primaryRaw);
  // Starts as the primary's ID and changes only together with chosen, so the estimate below
  // measures the same item that is decoded. If the thumbnail cannot be opened, both still mean the
  // primary image.
  heif_item_id chosenId = 0;
  if (heif_context_get_primary_image_ID(context.get(), &chosenId).code != heif_error_Ok) return std::nullopt;
  Handle chosen;
  if (preferThumbnail && heif_image_handle_get_number_of_thumbnails(primary.get()) > 0) {
    heif_item_id id = 0;
    heif_image_handle* thumbRaw = nullptr;
    if (heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), &id, 1) == 1 &&
        heif_image_handle_get_thumbnail(primary.get(), id, &thumbRaw).code == heif_error_Ok) {
      chosen.reset(thumbRaw);
      chosenId = id;
    }
  }
  if (!chosen) chosen = std::move(primary);
  if (!SizeAcceptable(heif_image_handle_get_width(chosen.get()), heif_image_handle_get_height(chosen.get()))) {
    return std::nullopt;
  }
  // What the item declares is not what libheif allocates (an overlay's canvas, a grid's tiles,
  // the coded picture's own size): those are read from the boxes and bounded first.
  if (!HeifDecodeWithinBounds(EstimateHeifDecode(path, chosenId), maxPixels)) return std::nullopt;
  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) return std::nullopt;
  options->ignore_transformations = 0;  // irot and imir make the picture upright
  heif_image* decodedRaw = nullptr;
  if (heif_decode_image(chosen.get(), &decodedRaw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options.get())
          .code != heif_error_Ok) {
    return std::nullopt;
  }
  // Owned from here on, so the returns below release the decoded picture.
  Image decoded(decodedRaw);
  const int decodedWidth = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int decodedHeight = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  if (!SizeAcceptable(decodedWidth, decodedHeight)) return std::nullopt;
  // A coded picture may be padded to whole coding blocks beyond the size the file declares
  // (a camera's 1616 x 1080 thumbnail decodes as 1664 x 1088); the declared size is the picture.
  int width = decodedWidth, height = decodedHeight;
  const int declaredWidth = heif_image_handle_get_width(chosen.get());
  const int declaredHeight = heif_image_handle_get_height(chosen.get());
  // The cut is made only when the declared size fits inside the decoded one on both sides;
  // otherwise the whole decoded picture is kept. It keeps the top left corner, dropping columns at
  // the right and rows at the bottom.
  if (declaredWidth > 0 && declaredHeight > 0 && declaredWidth <= width && declaredHeight <= height) {
    width = declaredWidth;
    height = declaredHeight;
  }
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  // Each copy below reads width * 3 bytes from a row, so the stride must be at least that. A
  // 1616-pixel row copies 4848 bytes, while a plane 1664 pixels wide has a stride of 4992 or more;
  // the rest of the row is skipped.
  if (plane == nullptr || stride < width * 3) return std::nullopt;
  RgbImage image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  const size_t row = static_cast<size_t>(width) * 3;
  image.pixels.resize(row * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.pixels.data() + row * static_cast<size_t>(y), plane + static_cast<size_t>(y) * static_cast<size_t>(stride), row);
  }
  return image;
}

}  // namespace

std::optional<BgraImage> DecodeHeifImage(const std::string& path, bool preferThumbnail, uint64_t maxPixels) {
  const std::optional<RgbImage> rgb = DecodeHeifRgb(path, preferThumbnail, maxPixels);
  if (!rgb) return std::nullopt;
  BgraImage image;
  image.width = rgb->width;
  image.height = rgb->height;
  image.pixels.resize(static_cast<size_t>(rgb->width) * rgb->height * 4);
  const uint8_t* in = rgb->pixels.data();
  uint8_t* out = image.pixels.data();
  for (size_t i = 0, n = static_cast<size_t>(rgb->width) * rgb->height; i < n; ++i, in += 3, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;  // shown on a dark tile, never blended
  }
  return image;
}

// Asks for the thumbnail first and compresses the RGB picture as it is, without going through
// BGRA. On failure the result is returned as it was constructed.
EmbeddedPreview ExtractHeifPreview(const std::string& path, uint64_t maxPixels) {
  EmbeddedPreview result;
  const std::optional<RgbImage> image = DecodeHeifRgb(path, true, maxPixels);
  if (!image) return result;
  tjhandle raw = tjInitCompress();
  if (raw == nullptr) return result;
  std::unique_ptr<void, int (*)(tjhandle)> handle(raw, tjDestroy);
  // Left null so that tjCompress2 allocates the buffer itself. It therefore has to be released
  // with tjFree, which also accepts null when compression failed before allocating.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(raw, image->pixels.data(), static_cast<int>(image->width), 0,
                             static_cast<int>(image->height), TJPF_RGB, &jpeg, &size, TJSAMP_420, kJpegQuality,
                             TJFLAG_FASTDCT);
  if (rc == 0 && jpeg != nullptr && size >= 4 && size <= kMaxPreviewBytes) {
    result.bytes.assign(jpeg, jpeg + size);
    // The rotation is already in the pixels, so a consumer must not turn them again.
    result.orientation = 1;
    result.ok = true;
  }
  tjFree(jpeg);
  return result;
}

}  // namespace OstrelPhotos
