#pragma once

#include <memory>
#include <string>
#include <vector>

struct ImageSlot;

// The user-interface side of loading a folder's pictures: asked before each picture, handed
// each loaded one, always on the thread that called loadPicturesInOrder and in list order.
class PictureLoadSteps {
public:
    virtual ~PictureLoadSteps() = default;
    // Before picture `index`: false stops the load here (the operator closed the progress
    // window).
    virtual bool beforePicture(int index) = 0;
    // Picture `index` loaded.
    virtual void commit(int index, std::unique_ptr<ImageSlot> slot) = 0;
};

// Loads the pictures at `paths` in order, each into a new slot, until one fails or `steps`
// says stop; returns the index it stopped at (paths.size() when all loaded). With
// `workers` 0 every picture is decoded on the calling thread with the main resampler; with
// more, that many threads decode ahead, each with a resampler of its own, at most
// `workers` + 2 pictures ahead of the last one committed. Either way `steps` sees exactly the
// same calls, and nothing decoded past the stopping point is kept.
int loadPicturesInOrder(const std::vector<std::string>& paths, int workers,
                        PictureLoadSteps& steps);

// Threads worth using for a folder load on this machine: one per core, at most 8.
int folderLoadWorkers();
