// libFuzzer entry point for one reader: the input is saved under a name with the format's
// extension (the readers take a path) and read as the player reads, through readImage.
// ROLVEX_FUZZ_EXTENSION picks the format at build time.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "imageio/image_io.h"

namespace {

// One file per process, in memory where possible, so parallel fuzzers never share it.
const std::string& inputPath()
{
    static const std::string path = [] {
        std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string name = folder + "/rolvex-fuzz-" + std::to_string(getpid()) + "." ROLVEX_FUZZ_EXTENSION;
        std::atexit([] { unlink(inputPath().c_str()); });
        return name;
    }();
    return path;
}

bool saveInput(const uint8_t* data, size_t size)
{
    int descriptor = open(inputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    size_t written = 0;
    while (written < size) {
        ssize_t count = write(descriptor, data + written, size - written);
        if (count <= 0)
            break;
        written += size_t(count);
    }
    close(descriptor);
    return written == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!saveInput(data, size))
        return 0;
    int32_t width = 0, height = 0, channels = 0;
    // As the player reads: RGBA wanted, the library allocates.
    uint8_t* pixels = readImage(inputPath().c_str(), width, height, channels, 4, 0, nullptr, nullptr, nullptr);
    std::free(pixels);
    return 0;
}
