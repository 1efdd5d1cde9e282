// libFuzzer entry point for the settings file: the input is saved as a settings file and loaded
// with its picture and folder lines, which are only recorded, into a state of its own with
// plain panel values.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/player_state.h"
#include "settings/settings_file.h"

namespace {

const std::string& inputPath()
{
    static const std::string path = [] {
        std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string name = folder + "/rolvex-fuzz-settings-" + std::to_string(getpid()) + ".ini";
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
    bool written = true;
    while (size > 0 && written) {
        const ssize_t count = write(descriptor, data, size);
        written = count > 0;
        if (written) {
            data += count;
            size -= size_t(count);
        }
    }
    close(descriptor);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!saveInput(data, size))
        return 0;
    auto state = std::make_unique<PlayerState>();
    std::string opened;
    const MediaOpener opener{
        [&](const char* path) { opened += path; },
        [&](const char* path) { opened += path; },
    };
    loadSettings(*state, inputPath().c_str(), true, opener);
    // What was loaded is written back as the player would on exit.
    const std::string text = settingsFileText(state->panel->settings(), state->playbackList.folder,
                                              state->projectorCalibration);
    if (text.empty())
        std::abort();
    return 0;
}
