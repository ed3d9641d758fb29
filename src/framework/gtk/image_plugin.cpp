// "image": images the pages hold by resource id, decoded to 8-bit RGBA.
//
// | command    | arguments               | result                                          |
// |------------|-------------------------|-------------------------------------------------|
// | new        | {rgba, width, height}   | image id; rgba holds width * height * 4 bytes   |
// | from_bytes | {bytes}                 | image id; PNG, JPEG, ICO, ... (GdkPixbuf)       |
// | from_path  | {path}                  | image id, read from an absolute path           |
// | rgba       | {rid}                   | the pixels as a list of numbers                 |
// | size       | {rid}                   | {width, height}                                 |
//
// Ids end with "plugin:resources|close".
#include "framework/gtk/owned_gobject.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/monitors.h"
#include "framework/plugins/plugin_args.h"

namespace murmel::gtk {

namespace {

// Turns raw pixels, encoded bytes or files into one in-memory form, tightly packed 8-bit RGBA, and
// hands pages a resource id for it. Encoded input passes through GdkPixbuf and is copied out row
// by row, while raw pixels are taken over after a size check. The command handler registers what
// was made, or reads an image already registered. Other plugins use the same decoding through
// image_from_arg and go back to a GdkPixbuf through image_pixbuf.
Result<std::shared_ptr<ImageObject>> from_pixbuf(GdkPixbuf* pixbuf) {
  // The copy below reads one byte per channel in RGB order, which holds for this format alone.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
    return fail("the image is not 8-bit RGB");
  auto image = std::make_shared<ImageObject>();
  image->width = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
  image->height = std::uint32_t(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may be padded: five RGB pixels take 15 bytes, yet the next row can start at byte 16. Rows
  // are therefore found by stride and not by width times channels.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  image->rgba.reserve(std::size_t(image->width) * image->height * 4);
  for (std::uint32_t y = 0; y < image->height; ++y) {
    const guchar* row = px + std::size_t(y) * std::size_t(stride);
    for (std::uint32_t x = 0; x < image->width; ++x) {
      const guchar* p = row + std::size_t(x) * std::size_t(channels);
      // Pixels without an alpha channel become fully opaque.
      image->rgba.insert(image->rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar(255)});
    }
  }
  return image;
}

// Takes the pixels as given, so the byte count has to agree exactly with the size: a 2x3 image
// needs 24 bytes.
Result<std::shared_ptr<ImageObject>> raw_image(const PluginRequest& req, const Json& from) {
  auto rgba = bytes_arg(req, from, "rgba");
  if (!rgba) return fail(rgba.error());
  auto width = u64_arg(req, from, "width");
  if (!width) return fail(width.error());
  auto height = u64_arg(req, from, "height");
  if (!height) return fail(height.error());
  // The limits are tested first, so the product stays small enough for 64 bits: 65535 * 65535 * 4
  // is 17179344900, already too much for 32.
  if (*width > 65535 || *height > 65535 || rgba->size() != *width * *height * 4)
    return fail("the rgba data holds " + std::to_string(rgba->size()) + " bytes, not width * height * 4 for " +
                std::to_string(*width) + "x" + std::to_string(*height));
  auto image = std::make_shared<ImageObject>();
  image->rgba = std::move(*rgba);
  image->width = std::uint32_t(*width);
  image->height = std::uint32_t(*height);
  return image;
}

// Relative paths are refused, so the result does not depend on the program's working directory.
Result<std::shared_ptr<ImageObject>> image_from_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return fail("path " + path + " is not absolute");
  GError* raw_error = nullptr;
  auto pixbuf = own_ref(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
  auto error = own(raw_error, g_error_free);
  if (!pixbuf) return fail(error ? error->message : "the file is no image");
  return from_pixbuf(pixbuf.get());
}

// The creating commands fill `made` and share the registration at the end. "size" and "rgba" look
// up an existing image and return from their branch without making a new resource.
Result<Json> image_command(PluginContext& ctx, const PluginRequest& req) {
  const std::string& c = req.command;
  // A Result has to hold something; this failure is replaced in each branch that goes on to the
  // check below.
  Result<std::shared_ptr<ImageObject>> made = fail("");
  if (c == "new") {
    made = raw_image(req, req.args);
  } else if (c == "from_bytes") {
    auto bytes = bytes_arg(req, req.args, "bytes");
    if (!bytes) return fail(bytes.error());
    made = decode_image(bytes->data(), bytes->size());
  } else if (c == "from_path") {
    auto path = text_arg(req, req.args, "path");
    if (!path) return fail(path.error());
    made = image_from_path(*path);
  } else {
    auto image = resource_arg<ImageObject>(ctx, req);
    if (!image) return fail(image.error());
    if (c == "size") return size_json((*image)->width, (*image)->height);
    return bytes_json((*image)->rgba.data(), (*image)->rgba.size());  // rgba
  }
  if (!made) return fail(made.error());
  return Json(ctx.resources.add(std::move(*made)));
}

}  // namespace

// Feeds all bytes to a loader that detects the format itself. Truncated data may show up as an
// error only when the loader is closed, so both steps must succeed.
Result<std::shared_ptr<ImageObject>> decode_image(const std::uint8_t* data, std::size_t size) {
  auto loader = own_ref(gdk_pixbuf_loader_new());
  GError* raw_error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), data, size, &raw_error);
  // A loader has to be closed before its last reference goes, even after a failed write. In that
  // case the error is already set, and GLib does not allow a second one to be stored over it,
  // hence the null.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
  auto error = own(raw_error, g_error_free);
  if (written && closed) {
    // The pixbuf belongs to the loader; from_pixbuf copies the pixels before the loader is
    // released.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) return from_pixbuf(pixbuf);
  } else if (error) {
    return fail(std::string("the bytes are no image: ") + error->message);
  }
  return fail("the bytes are no image");
}

// The caller owns the returned reference. g_bytes_new copies the pixels and the pixbuf keeps its
// own hold on those bytes, so it stays valid after the image is gone. Rows are unpadded: a width
// of 16 gives a stride of 64.
GdkPixbuf* image_pixbuf(const ImageObject& image) {
  auto bytes = own(g_bytes_new(image.rgba.data(), image.rgba.size()), g_bytes_unref);
  return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
                                   int(image.width) * 4);
}

// The JSON type alone picks the reading: number, text, list or object. Negative and fractional
// numbers match none of them and end in the error at the bottom.
Result<std::shared_ptr<ImageObject>> image_from_arg(PluginContext& ctx, const PluginRequest& req, const Json& v,
                                                    const char* key) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    const std::uint64_t rid = v.get<std::uint64_t>();
    // Checked before the cast, because 4294967297 would otherwise shrink to 1 and name some other
    // resource.
    auto image = rid <= UINT32_MAX ? ctx.resources.get<ImageObject>(std::uint32_t(rid)) : nullptr;
    if (!image) return fail("resource id " + std::to_string(rid) + " is invalid");
    return image;
  }
  if (v.is_string()) return image_from_path(v.get<std::string>());
  if (v.is_array()) {
    // Wrapped under its key again so that bytes_arg can look it up by that name.
    auto bytes = bytes_arg(req, Json{{key, v}}, key);
    if (!bytes) return fail(bytes.error());
    return decode_image(bytes->data(), bytes->size());
  }
  if (v.is_object()) return raw_image(req, v);
  return fail("invalid args `" + std::string(key) + "` for command `" + req.command +
              "`: expected an image id, a path, image bytes or {rgba, width, height}");
}

void register_image_plugin(PluginContext& ctx) { register_shell_commands(ctx, "image", main_thread_handler(image_command)); }

}  // namespace murmel::gtk
