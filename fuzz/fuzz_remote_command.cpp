// libFuzzer entry point for the remote's command lines: the input is one line as a client
// would send it. A parsed command must be one of the set with finite numbers only.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    RemoteReply error;
    const std::optional<RemoteCommand> command = parseRemoteCommand(line, error);
    if (!command) {
        if (error.code != kBadRequest && error.code != kTooLong)
            std::abort();
        return 0;
    }
    bool known = false;
    for (std::string_view word : remoteCommandWords())
        known = known || word == command->word;
    if (!known || size > kMaxCommandLineBytes)
        std::abort();
    for (double number : command->numbers)
        if (!std::isfinite(number))
            std::abort();
    for (const std::string& path : command->paths)
        for (char c : path)
            if (uint8_t(c) < 0x20)
                std::abort();
    return 0;
}
