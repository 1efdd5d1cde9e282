// rolvex-load-bench: loads a folder's pictures as the player's open-folder button does (list
// order, every picture kept in its slot) and prints the wall time and the process's peak memory.
//   rolvex-load-bench WORKERS FOLDER
// WORKERS 0 decodes one picture after another on this thread; more decode ahead on that many
// threads. Runs at the player's raised priority.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/image_slot.h"
#include "playback/folder_load.h"
#include "platform/process.h"
#include "playback/listing_order.h"

namespace {

class KeepAll final : public PictureLoadSteps {
public:
    bool beforePicture(int) override { return true; }
    void commit(int index, std::unique_ptr<ImageSlot> slot) override
    {
        if (slots.size() <= std::size_t(index)) slots.resize(std::size_t(index) + 1);
        slots[std::size_t(index)] = std::move(slot);
    }
    std::vector<std::unique_ptr<ImageSlot>> slots;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: rolvex-load-bench WORKERS FOLDER\n");
        return 2;
    }
    // The player runs raised above ordinary processes; so does its load here.
    raiseProcessPriority();
    const int workers = std::atoi(argv[1]);
    const std::string folder = argv[2];
    std::vector<std::string> paths;
    for (const std::string& name : listFolderFiles(folder))
        paths.push_back(folder + "/" + name);

    KeepAll steps;
    const auto start = std::chrono::steady_clock::now();
    const int loaded = loadPicturesInOrder(paths, workers, steps);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("workers %d pictures %d/%zu seconds %.3f peak_mib %.0f processor_seconds %.3f\n",
                workers, loaded, paths.size(), seconds, double(usage.ru_maxrss) / 1024.0,
                processorSeconds);
    return loaded == int(paths.size()) ? 0 : 1;
}
