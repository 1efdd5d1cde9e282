/*
 * Feeds a SlotResampler from a worker thread through a small pool of row buffers. The caller's
 * pushRows copies rows into a free buffer and queues it when the buffer is full or the picture's
 * last row arrives. fit on the worker passes the queued buffers to the resampler in order and
 * returns them to the free queue. One mutex and condition variable guard both queues and the
 * flags, while filling_ and the row counters belong to the caller. begin must come first, and
 * finish or stop joins the worker.
 */
#include "playback/resample_relay.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "playback/resampler.h"

namespace {

constexpr std::size_t kBufferBytes = std::size_t(2) << 20;
constexpr int kBuffers = 4;

}  // namespace

ResampleRelay::ResampleRelay(SlotResampler& resampler) : resampler_(resampler) {}

ResampleRelay::~ResampleRelay()
{
    stop();
}

void ResampleRelay::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        failed_ = true;  // rows still queued are dropped: the picture is abandoned
    }
    changed_.notify_all();
    thread_.join();
}

bool ResampleRelay::begin(int width, int height, int sourceChannels, bool topRowFirst,
                          uint8_t* target)
{
    // A worker left over from an earlier picture is stopped, and its rows are dropped, before the
    // resampler restarts.
    stop();
    if (!resampler_.begin(width, height, sourceChannels, topRowFirst, target))
        return false;
    rowBytes_ = std::size_t(width) * std::size_t(sourceChannels);
    // For example, 1000 pixels of RGBA make 4000-byte rows, so 2097152 / 4000 gives 524 rows,
    // capped at the height. A row longer than a buffer still gets one row.
    rowsPerBuffer_ = int(std::clamp<std::size_t>(kBufferBytes / rowBytes_, 1, std::size_t(height)));
    height_ = height;
    received_ = 0;
    filling_ = -1;
    full_.clear();
    free_.clear();
    ending_ = failed_ = finished_ = false;
    try {
        buffers_.resize(kBuffers);
        for (int i = 0; i < kBuffers; ++i) {
            buffers_[i].bytes.resize(rowBytes_ * rowsPerBuffer_);
            buffers_[i].rows = 0;
            free_.push_back(i);
        }
        // The thread is created last, so fit only ever sees buffers and queues that are fully set
        // up.
        thread_ = std::thread([this] { fit(); });
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ResampleRelay::fit()
{
    for (;;) {
        int buffer = -1;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !full_.empty() || ending_; });
            // failed_ is checked before the queue, so stop ends the worker even when buffers are
            // still waiting.
            if (failed_)
                return;
            if (full_.empty()) {
                // The resampler is asked only after ending_ is set and every queued buffer has
                // been fitted.
                finished_ = resampler_.finished();
                return;
            }
            buffer = full_.front();
            full_.pop_front();
        }
        // This runs outside the lock, so the caller can fill the next buffer meanwhile.
        const bool taken = resampler_.pushRows(buffers_[buffer].bytes.data(), buffers_[buffer].rows);
        {
            std::lock_guard lock(mutex_);
            buffers_[buffer].rows = 0;
            free_.push_back(buffer);
            // A refusal is kept under the lock so that the caller's next wait or handOver sees it.
            failed_ = failed_ || !taken;
        }
        changed_.notify_all();
        if (!taken)
            return;
    }
}

bool ResampleRelay::handOver()
{
    {
        std::lock_guard lock(mutex_);
        if (failed_)
            return false;
        full_.push_back(filling_);
    }
    filling_ = -1;
    changed_.notify_all();
    return true;
}

bool ResampleRelay::pushRows(const uint8_t* rows, int count)
{
    // This also refuses rows beyond the picture's height.
    if (!thread_.joinable() || !rows || count < 0 || count > height_ - received_)
        return false;
    while (count > 0) {
        if (filling_ < 0) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty() || failed_; });
            if (failed_)
                return false;
            filling_ = free_.front();
            free_.pop_front();
        }
        Buffer& buffer = buffers_[filling_];
        const int taken = std::min(count, rowsPerBuffer_ - buffer.rows);
        std::memcpy(buffer.bytes.data() + rowBytes_ * buffer.rows, rows, rowBytes_ * taken);
        buffer.rows += taken;
        rows += rowBytes_ * taken;
        count -= taken;
        received_ += taken;
        // Handing over at the picture's last row usually leaves finish nothing to queue.
        if ((buffer.rows == rowsPerBuffer_ || received_ == height_) && !handOver())
            return false;
    }
    return true;
}

bool ResampleRelay::finish()
{
    if (!thread_.joinable())
        return false;
    // The result of handOver is not needed here, because a failure shows in failed_, which is read
    // below.
    if (filling_ >= 0 && buffers_[filling_].rows > 0)
        handOver();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    // The flags are read under the lock after the join, since the worker wrote them under it.
    return !failed_ && finished_;
}
