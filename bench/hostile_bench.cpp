// rolvex-hostile-bench: the time of the work a hostile list or picture asks for, in process.
//   rolvex-hostile-bench list ROWS...     a "rolvex.csv" of ROWS names of formats that folders
//                                         do not play before its one picture, opened as the
//                                         folder button opens it (answering Cancel)
//   rolvex-hostile-bench folder FILES     a folder of FILES files that are not pictures
//   rolvex-hostile-bench filter NAMES     keepImageEntries alone over NAMES such names
//   rolvex-hostile-bench hdr WIDTH HEIGHT a gzip-compressed Radiance picture of old-form
//                                         repeat markers, decoded by readImage
//   rolvex-hostile-bench tga WIDTH HEIGHT FILE
//                                         writes FILE: a run-length TGA of WIDTH x HEIGHT
//                                         flat pixels in full packets, to be fitted by
//                                         rolvex-convert --fit (bench/hostile.sh)
// Prints one line per measurement.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/panel_values.h"
#include "core/player_state.h"
#include "imageio/image_io.h"
#include "playback/folder_open.h"

namespace {

namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ScratchFolder {
    fs::path path;
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "rolvex-hostile-bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = pattern;
    }
    ~ScratchFolder() { fs::remove_all(path); }
};

// A host that shows nothing and answers every question with Cancel: what is timed is the
// reading and filtering of the list, up to the first question.
class CancelHost final : public FolderOpenHost {
public:
    // The list as filtered, before Cancel empties it.
    void listChanged(const PlaybackList& list) override { entries = std::max(entries, list.entries.size()); }
    bool ask(const std::string&) override { return false; }
    void notify(const std::string&) override {}
    void progressShow(int) override {}
    bool progressAdvance(int) override { return false; }
    void progressClose() override {}
    void progressDestroy() override {}
    void selectEntry(int) override {}
    void resetFolderControls(int) override {}
    std::size_t entries = 0;
};

// Opens `folder` as the folder button does; returns the seconds it took.
double timeFolderOpen(const std::string& folder, std::size_t& entries)
{
    auto state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    state->panel = &panel;
    PlaybackList list;
    CancelHost host;
    const auto start = std::chrono::steady_clock::now();
    openFolderPath(*state, list, host, folder, 0);
    const double seconds = secondsSince(start);
    entries = host.entries;
    return seconds;
}

void benchList(long rows)
{
    ScratchFolder folder;
    const std::string csv = (folder.path / "rolvex.csv").string();
    std::FILE* file = std::fopen(csv.c_str(), "w");
    for (long i = 0; i < rows; ++i)
        std::fprintf(file, "skipped%ld.gif,1,0,0,0,0,0,0\n", i);
    std::fprintf(file, "earth.jpg,5,0,0,0,0,30,0\n");
    std::fclose(file);
    std::size_t entries = 0;
    const double seconds = timeFolderOpen(folder.path.string(), entries);
    std::printf("list: rolvex.csv of %ld dropped rows and 1 picture: %.3f s (%zu kept)\n", rows,
                seconds, entries);
}

void benchFolder(long files)
{
    ScratchFolder folder;
    for (long i = 0; i < files; ++i) {
        const std::string name = (folder.path / ("notes" + std::to_string(i) + ".txt")).string();
        const int descriptor = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        ::close(descriptor);
    }
    std::size_t entries = 0;
    const double seconds = timeFolderOpen(folder.path.string(), entries);
    std::printf("folder: %ld files that are not pictures: %.3f s (%zu kept)\n", files, seconds,
                entries);
}

void benchFilter(long names)
{
    std::vector<PlaybackEntry> entries;
    entries.reserve(std::size_t(names) + 1);
    for (long i = 0; i < names; ++i)
        entries.push_back(PlaybackEntry{"skipped" + std::to_string(i) + ".gif", {}});
    entries.push_back(PlaybackEntry{"earth.jpg", {}});
    ParameterTable table{};
    const auto start = std::chrono::steady_clock::now();
    keepImageEntries(entries, &table);
    const double seconds = secondsSince(start);
    std::printf("filter: keepImageEntries over %ld dropped names and 1 picture: %.3f s (%zu kept)\n",
                names, seconds, entries.size());
}

// A Radiance picture whose scan lines are one pixel and repeat markers for the rest: about 12
// bytes a line, whatever its width.
std::string repeatedRadiance(long width, long height)
{
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                        std::to_string(width) + "\n";
    for (long y = 0; y < height; ++y) {
        bytes += std::string("\x80\x40\x20\x80", 4);
        // The repeat counts are the bytes of width - 1, lowest first.
        unsigned long rest = (unsigned long)(width - 1);
        while (rest > 0) {
            bytes += std::string("\x01\x01\x01", 3);
            bytes += char(rest & 0xFF);
            rest >>= 8;
        }
    }
    return bytes;
}

void benchHdr(long width, long height)
{
    ScratchFolder folder;
    const std::string path = (folder.path / "repeats.hdr.gz").string();
    const std::string bytes = repeatedRadiance(width, height);
    gzFile stream = gzopen(path.c_str(), "wb9");
    gzwrite(stream, bytes.data(), unsigned(bytes.size()));
    gzclose(stream);
    const auto compressed = fs::file_size(path);

    int32_t w = 0, h = 0, channels = 0;
    const auto start = std::chrono::steady_clock::now();
    uint8_t* pixels = readImage(path.c_str(), w, h, channels, 4, 1, nullptr, nullptr, nullptr);
    const double seconds = secondsSince(start);
    std::printf("hdr: %ju-byte .hdr.gz of %ld x %ld repeat markers: %.3f s (%s)\n",
                std::uintmax_t(compressed), width, height, seconds,
                pixels ? "decoded" : imageLastError());
    std::free(pixels);
}

// A 24-bit run-length TGA, bottom-up, of one colour in packets of 128 pixels (4 bytes each),
// the row's last packet shorter: a small file that claims the whole picture.
bool writeFlatTga(const char* path, long width, long height)
{
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        return false;
    std::string bytes(18, '\0');
    bytes[2] = 10;
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    std::string row;
    for (long left = width; left > 0; left -= 128) {
        const long count = std::min(left, 128L);
        row += char(0x80 | (count - 1));
        row += "\x30\x60\x90";
    }
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    for (long y = 0; y < height && written; ++y)
        written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    return std::fclose(file) == 0 && written;
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: rolvex-hostile-bench list ROWS... | folder FILES... | filter NAMES... | "
                         "hdr WIDTH HEIGHT | tga WIDTH HEIGHT FILE\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        usage();
    const std::string what = argv[1];
    if (what == "tga") {
        if (argc != 5)
            usage();
        if (!writeFlatTga(argv[4], std::atol(argv[2]), std::atol(argv[3]))) {
            std::fprintf(stderr, "rolvex-hostile-bench: cannot write %s\n", argv[4]);
            return 1;
        }
        return 0;
    }
    if (what == "hdr") {
        if (argc != 4)
            usage();
        benchHdr(std::atol(argv[2]), std::atol(argv[3]));
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        const long count = std::atol(argv[i]);
        if (what == "list")
            benchList(count);
        else if (what == "folder")
            benchFolder(count);
        else if (what == "filter")
            benchFilter(count);
        else
            usage();
    }
    return 0;
}
