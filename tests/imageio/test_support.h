#pragma once

// Shared by the image library tests: a scratch folder, running the fixture tools, reading
// the Netpbm files the reference decoder writes, and small file helpers.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imageio_test {

namespace fs = std::filesystem;

// Debian's public-domain 2048 x 1024 Earth picture, the source of every decoded fixture.
inline const char* kEarthPicture = "/usr/share/xplanet/images/earth.jpg";

// A folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "rolvex-imageio-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path_ = name.data();
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline bool commandExists(const char* name)
{
    std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// True when the fixture tools and the source picture are there.
inline bool fixtureToolsAvailable()
{
    return commandExists("convert") && commandExists("oiiotool") && fs::exists(kEarthPicture);
}

// Runs a shell command; its output goes to `log` so a failing test can show it.
inline bool run(const std::string& command, std::string* log = nullptr)
{
    std::string full = "(" + command + ") 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe)
        return false;
    std::string output;
    char buffer[512];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    int status = pclose(pipe);
    if (log)
        *log = output;
    if (status != 0)
        ADD_FAILURE() << "command failed: " << command << "\n" << output;
    return status == 0;
}

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A P5 or P6 file: samples top row first, 8 or 16 bits (big-endian) each.
struct Netpbm {
    int width = 0;
    int height = 0;
    int channels = 0;
    int maxValue = 0;
    std::vector<uint16_t> samples;
};

inline bool readNetpbm(const std::string& path, Netpbm& image)
{
    std::vector<uint8_t> bytes = readBytes(path);
    std::size_t position = 0;
    auto skipSpace = [&] {
        while (position < bytes.size()) {
            if (bytes[position] == '#') {
                while (position < bytes.size() && bytes[position] != '\n')
                    ++position;
            } else if (std::isspace(bytes[position])) {
                ++position;
            } else {
                break;
            }
        }
    };
    auto number = [&](int& value) {
        skipSpace();
        value = 0;
        bool any = false;
        while (position < bytes.size() && std::isdigit(bytes[position])) {
            value = value * 10 + (bytes[position++] - '0');
            any = true;
        }
        return any;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return false;
    image.channels = bytes[1] == '5' ? 1 : 3;
    position = 2;
    if (!number(image.width) || !number(image.height) || !number(image.maxValue))
        return false;
    ++position;  // the one whitespace byte before the samples
    std::size_t count = std::size_t(image.width) * image.height * image.channels;
    std::size_t sampleBytes = image.maxValue > 255 ? 2 : 1;
    if (bytes.size() - position < count * sampleBytes)
        return false;
    image.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* sample = &bytes[position + i * sampleBytes];
        image.samples[i] = sampleBytes == 2 ? uint16_t(sample[0] << 8 | sample[1]) : sample[0];
    }
    return true;
}

}  // namespace imageio_test
