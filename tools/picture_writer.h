#pragma once

#include <cstdint>
#include <string>

// Writing pictures for the command-line tools: PNG and PAM, 8-bit samples, top row first in
// the file.

// A picture in memory, bottom row first, `channels` bytes per pixel (1 grey, 2 grey + alpha,
// 3 RGB, 4 RGBA), rows without padding.
struct PictureView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
};

enum class PictureFileKind { Png, Pam, Unknown };

// The kind named by the path's extension (.png or .pam, any letter case).
PictureFileKind pictureFileKind(const std::string& path);

// Writes the first `writtenChannels` samples of every pixel (0 = all of them), so an RGBA
// picture can be written as RGB. False, with the reason in `error`, when the file cannot be
// written.
bool writePicture(const std::string& path, PictureFileKind kind, const PictureView& picture,
                  std::string& error, int32_t writtenChannels = 0);
