#include "remote/png_encode.h"

#include <png.h>

#include <cstring>

std::optional<std::string> encodePng(const RemotePicture& picture)
{
    if (picture.width <= 0 || picture.height <= 0 || (picture.channels != 3 && picture.channels != 4))
        return std::nullopt;
    const std::size_t rowBytes = std::size_t(picture.width) * std::size_t(picture.channels);
    if (picture.pixels.size() < rowBytes * std::size_t(picture.height))
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = picture.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // A negative stride has libpng take the rows from the last one up.
    const png_int_32 stride = png_int_32(rowBytes) * (picture.bottomRowFirst ? -1 : 1);
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Room for the worst case, so that the picture is compressed once.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), stride, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}
