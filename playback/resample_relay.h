#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class SlotResampler;

// Runs a SlotResampler's streamed fit on a thread of its own, so that a decoder producing the
// next rows and the resampler fitting the last ones keep two cores busy: the decoder's rows
// are copied into one of a few buffers (about 2 MiB each), which the fitting thread takes in
// order. The bytes are those of pushing the rows straight in: the same rows reach pushRows in
// the same order. One picture at a time, fed from one thread.
class ResampleRelay {
public:
    explicit ResampleRelay(SlotResampler& resampler);
    ~ResampleRelay();
    ResampleRelay(const ResampleRelay&) = delete;
    ResampleRelay& operator=(const ResampleRelay&) = delete;

    // As SlotResampler::begin (called here, on the caller's thread), then starts the fitting
    // thread. False when the resampler refuses or no thread or buffer can be had.
    bool begin(int width, int height, int sourceChannels, bool topRowFirst, uint8_t* target);
    // Copies the rows for the fitting thread; waits while every buffer is full. False once
    // the fitting thread has failed, or more rows come than the picture has.
    bool pushRows(const uint8_t* rows, int count);
    // Hands over the last rows, waits for the fitting thread and reports whether every row
    // was fitted (SlotResampler::finished).
    bool finish();

private:
    struct Buffer {
        std::vector<uint8_t> bytes;
        int rows = 0;
    };

    void fit();
    void stop();
    bool handOver();  // queues the buffer being filled; false when the fitting thread failed

    SlotResampler& resampler_;
    std::size_t rowBytes_ = 0;
    int rowsPerBuffer_ = 0;
    int height_ = 0;
    int received_ = 0;
    std::vector<Buffer> buffers_;
    int filling_ = -1;  // buffer the caller is filling, or -1

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> full_;  // buffers waiting for the fitting thread, in order
    std::deque<int> free_;
    bool ending_ = false;   // no more rows will come
    bool failed_ = false;   // pushRows of the resampler refused
    bool finished_ = false;
    std::thread thread_;
};
