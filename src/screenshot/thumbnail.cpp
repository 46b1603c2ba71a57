/*
 * Decodes an image held in memory with gdk-pixbuf and makes a PNG preview of it.
 * decode_with_thumbnail gets the picture from decode, notes its full size, asks thumbnail_size for
 * the preview's sides, then scales and encodes. GLib errors go through fail_with and leave as
 * Error.
 */
#include "screenshot/thumbnail.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "common/error.hpp"

namespace zun::screenshot {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Copies the message before clearing the error that owns it. The fallback serves when the library
// gave no error or no text.
[[noreturn]] void fail_with(GError* error, const char* fallback) {
  const std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  g_clear_error(&error);
  throw Error(text);
}

GObjectPtr<GdkPixbuf> decode(std::span<const std::uint8_t> bytes) {
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error)) {
    // A loader must be closed before its last reference goes, even after a failed write; the first
    // error is the one reported.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    fail_with(error, "cannot decode the screenshot");
  }
  // Closing tells the loader that no more bytes will come, so a truncated picture may be noticed
  // only here.
  if (!gdk_pixbuf_loader_close(loader.get(), &error)) fail_with(error, "cannot decode the screenshot");
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (picture == nullptr) throw Error("cannot decode the screenshot");
  // The loader owns the picture, so a reference of our own keeps it alive after the loader is
  // released.
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(picture)));
}

}  // namespace

ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // The smaller ratio makes both sides fit: 1920 x 1080 gives min(0.25, 0.296) = 0.25, hence 480 x
  // 270. For 5000 x 5 the scale is 0.096 and the height 0.48 rounds to 0, which is raised to 1.
  const double scale = std::min(kThumbnailWidth / width, kThumbnailHeight / height);
  const auto side = [scale](std::uint32_t length) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(length * scale)));
  };
  return {side(width), side(height)};
}

DecodedCapture decode_with_thumbnail(std::span<const std::uint8_t> image_bytes) {
  const GObjectPtr<GdkPixbuf> picture = decode(image_bytes);
  DecodedCapture capture;
  capture.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(picture.get()));
  capture.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(picture.get()));
  const ThumbnailSize size = thumbnail_size(capture.width, capture.height);
  const GObjectPtr<GdkPixbuf> thumbnail(gdk_pixbuf_scale_simple(picture.get(), static_cast<int>(size.width),
                                                                static_cast<int>(size.height), GDK_INTERP_BILINEAR));
  if (!thumbnail) throw Error("cannot scale the screenshot");
  gchar* buffer = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(thumbnail.get(), &buffer, &length, "png", &error, nullptr)) {
    fail_with(error, "cannot encode the preview");
  }
  // The bytes are copied out, since the buffer belongs to GLib's allocator and is released with
  // g_free.
  capture.thumbnail_png.assign(reinterpret_cast<const std::uint8_t*>(buffer),
                               reinterpret_cast<const std::uint8_t*>(buffer) + length);
  g_free(buffer);
  return capture;
}

}  // namespace zun::screenshot
