/*
 * Loads a list of pictures in order, each into its own slot, and hands each one to a
 * PictureLoadSteps on the calling thread. loadSerially decodes each picture in turn. DecodeAhead
 * instead runs worker threads that claim indices in order and decode up to a window ahead of the
 * last picture taken. One mutex guards the claim counter, the taken mark, the end mark and the
 * results, and one condition variable wakes both sides. loadPicturesInOrder chooses between the
 * two and stops at the first refusal or failure.
 */
#include "playback/folder_load.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/image_slot.h"
#include "playback/resampler.h"
#include "playback/slot_picture.h"

namespace {

// Longest path a slot's name holds whole; a longer one is refused rather than cut, so a slot
// never names another file than the one it shows.
constexpr std::size_t kLongestPath = sizeof ImageSlot::name - 1;

// The length is checked before decoding, so an overlong path costs no decode. Null for that or for
// a failed decode; otherwise a new slot named after the path.
std::unique_ptr<ImageSlot> loadSlot(const std::string& path, SlotResampler& resampler)
{
    if (path.size() > kLongestPath)
        return nullptr;
    PixelBlock pixels = decodeSlotPicture(path.c_str(), resampler);
    if (!pixels)
        return nullptr;
    auto slot = std::make_unique<ImageSlot>();
    takeSlotPicture(*slot, path.c_str(), std::move(pixels));
    return slot;
}

// Returns the index it stopped at. For example, with three paths where the second fails, it
// returns 1 and only commit(0) has run.
int loadSerially(const std::vector<std::string>& paths, PictureLoadSteps& steps)
{
    const int count = int(paths.size());
    for (int i = 0; i < count; ++i) {
        if (!steps.beforePicture(i))
            return i;
        std::unique_ptr<ImageSlot> slot = loadSlot(paths[std::size_t(i)], slotResampler());
        if (!slot)
            return i;
        steps.commit(i, std::move(slot));
    }
    return count;
}

// Pictures decoded ahead on worker threads, handed to the calling thread in list order.
class DecodeAhead {
public:
    // The window is workers + 2. With 4 workers, indices 0 to 5 may be claimed at once, and index
    // 6 waits until picture 0 is taken. The threads start in the body, after every member
    // (including end_, which reads paths_) is set.
    DecodeAhead(const std::vector<std::string>& paths, int workers)
        : paths_(paths), results_(paths.size()), window_(workers + 2)
    {
        threads_.reserve(std::size_t(workers));
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }

    // stopping_ is set under the lock so no waiting worker misses it. A worker in mid-decode
    // finishes that picture first. The join must come before the members go, since the workers use
    // them; results never taken are freed with results_.
    ~DecodeAhead()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Waits for picture `index`; null when it failed. Frees its place for the next decode.
    std::unique_ptr<ImageSlot> take(int index)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A failed picture is marked done too, so this wait ends. No later index is ever decoded,
        // so the caller must stop at the first null.
        changed_.wait(lock, [&] { return results_[std::size_t(index)].done; });
        Result& result = results_[std::size_t(index)];
        // Moving taken_ forward makes room in the window; the notify wakes any worker waiting for
        // that room.
        taken_ = index + 1;
        changed_.notify_all();
        return std::move(result.slot);
    }

private:
    struct Result {
        bool done = false;
        std::unique_ptr<ImageSlot> slot;
    };

    void work()
    {
        // Each worker has its own resampler, so decodes run side by side without sharing one.
        SlotResampler resampler(ImageSlot::kWidth, ImageSlot::kHeight);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Wakes on stop, on nothing left to claim, or on room in the window; the first two end
            // the worker.
            changed_.wait(lock, [&] {
                return stopping_ || next_ >= end_ || next_ < taken_ + window_;
            });
            if (stopping_ || next_ >= end_)
                return;
            // Claimed under the lock, so each index is decoded by exactly one worker.
            const int index = next_++;
            // The lock is released during the decode so other workers can claim and the caller can
            // take.
            lock.unlock();
            std::unique_ptr<ImageSlot> slot = loadSlot(paths_[std::size_t(index)], resampler);
            lock.lock();
            // Nothing after a failed picture is ever committed: stop decoding past it.
            if (!slot)
                end_ = std::min(end_, index + 1);
            // Stored and marked done even when null, so take() on this index returns.
            results_[std::size_t(index)].slot = std::move(slot);
            results_[std::size_t(index)].done = true;
            changed_.notify_all();
        }
    }

    // A reference: the caller's vector must outlive this object, as it does in
    // loadPicturesInOrder.
    const std::vector<std::string>& paths_;
    std::vector<Result> results_;
    const int window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 0;
    int taken_ = 0;
    int end_ = int(paths_.size());
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

int loadPicturesInOrder(const std::vector<std::string>& paths, int workers,
                        PictureLoadSteps& steps)
{
    const int count = int(paths.size());
    // With no workers, or a single picture, threads gain nothing.
    if (workers <= 0 || count <= 1)
        return loadSerially(paths, steps);

    // No more workers than pictures, so no thread starts with nothing to claim.
    DecodeAhead ahead(paths, std::min(workers, count));
    for (int i = 0; i < count; ++i) {
        if (!steps.beforePicture(i))
            return i;  // pictures decoded ahead go with `ahead`
        std::unique_ptr<ImageSlot> slot = ahead.take(i);
        if (!slot)
            return i;
        steps.commit(i, std::move(slot));
    }
    return count;
}

int folderLoadWorkers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency() may report 0; the clamp then gives 1. On 16 cores it gives 8.
    return int(std::clamp(cores, 1u, 8u));
}
