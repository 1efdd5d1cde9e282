#pragma once

#include <optional>
#include <string>

#include "remote/remote_bridge.h"

// The picture as a PNG file's bytes (8-bit RGB or RGBA, top row first in the file);
// nullopt when it cannot be encoded. Made for speed over size: pictures for a live view.
std::optional<std::string> encodePng(const RemotePicture& picture);
