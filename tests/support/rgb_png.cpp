/*
 * Decodes a PNG through libpng's simplified API in two steps, header first and pixels second, and
 * returns a default picture if either step fails.
 */
#include "rgb_png.h"

#include <png.h>

RgbPicture ReadRgbPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    RgbPicture picture;
    // PNG_IMAGE_SIZE depends on the format, so that must be set first.
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        return {};
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}
