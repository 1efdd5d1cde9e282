#include "core/image_slot.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "imageio/image_io.h"
#include "imageio/image_reader.h"
#include "playback/resample_relay.h"
#include "playback/resampler.h"
#include "playback/slot_picture.h"

namespace {

// A 2048 x 1024 picture goes straight to the texture; grey pictures are widened on the way.
void copyToSlotSize(const uint8_t* source, int channels, std::size_t pixels, uint8_t* target)
{
    if (channels == 4) {
        std::memcpy(target, source, pixels * 4);
    } else if (channels == 2) {
        for (std::size_t i = 0; i < pixels; ++i) {
            target[i * 4 + 0] = source[i * 2];
            target[i * 4 + 1] = source[i * 2];
            target[i * 4 + 2] = source[i * 2];
            target[i * 4 + 3] = source[i * 2 + 1];
        }
    } else {
        for (std::size_t i = 0; i < pixels; ++i) {
            target[i * 4 + 0] = source[i];
            target[i * 4 + 1] = source[i];
            target[i * 4 + 2] = source[i];
            target[i * 4 + 3] = 255;
        }
    }
}

// The picture at the slot's size: copied when it has that size already, else resampled.
bool fitToSlot(SlotResampler& resampler, const uint8_t* picture, int32_t width, int32_t height,
               int32_t bytesPerPixel, uint8_t* target)
{
    if (width == ImageSlot::kWidth && height == ImageSlot::kHeight) {
        copyToSlotSize(picture, bytesPerPixel, std::size_t(ImageSlot::kWidth) * ImageSlot::kHeight, target);
        return true;
    }
    return resampler.resample(picture, width, height, bytesPerPixel, target);
}

}  // namespace

bool ImageSlot::fitPicture(const uint8_t* picture, int32_t width, int32_t height,
                           int32_t bytesPerPixel, uint8_t* target)
{
    if (!picture || !target || !(bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4))
        return false;
    return fitToSlot(slotResampler(), picture, width, height, bytesPerPixel, target);
}

namespace {

// Fits rows to the slot as the image library hands them over: a slot-size picture is copied
// row by row, any other goes through the resampler, so a large picture is never held whole.
// With SlotFit::SecondThread, a picture larger than the slot is fitted on a thread of its own
// while the decoder goes on.
class SlotRowSink final : public ImageRowSink {
public:
    SlotRowSink(SlotResampler& resampler, uint8_t* target, SlotFit fit)
        : resampler_(resampler), target_(target), fit_(fit)
    {
    }

    bool beginRows(int32_t width, int32_t height, int32_t bytesPerPixel, bool topRowFirst) override
    {
        copying_ = width == ImageSlot::kWidth && height == ImageSlot::kHeight;
        bytesPerPixel_ = bytesPerPixel;
        topRowFirst_ = topRowFirst;
        received_ = 0;
        height_ = height;
        if (copying_)
            return true;
        relayed_ = fit_ == SlotFit::SecondThread &&
                   int64_t(width) * height > int64_t(ImageSlot::kWidth) * ImageSlot::kHeight;
        if (relayed_) {
            if (!relay_)
                relay_ = std::make_unique<ResampleRelay>(resampler_);
            return relay_->begin(width, height, bytesPerPixel, topRowFirst, target_);
        }
        return resampler_.begin(width, height, bytesPerPixel, topRowFirst, target_);
    }

    bool takeRows(const uint8_t* rows, int32_t count) override
    {
        if (relayed_)
            return relay_->pushRows(rows, count);
        if (!copying_)
            return resampler_.pushRows(rows, count);
        if (count < 0 || count > height_ - received_)
            return false;
        constexpr std::size_t kRowPixels = ImageSlot::kWidth;
        for (int32_t i = 0; i < count; ++i, ++received_) {
            const int row = topRowFirst_ ? height_ - 1 - received_ : received_;
            copyToSlotSize(rows + kRowPixels * bytesPerPixel_ * i, bytesPerPixel_, kRowPixels,
                           target_ + kRowPixels * 4 * row);
        }
        return true;
    }

    // True once every row is fitted; waits for the fitting thread first. Call once the read
    // has succeeded.
    bool finished()
    {
        if (copying_)
            return received_ == height_;
        if (relayed_) {
            relayed_ = false;
            return relay_->finish();
        }
        return resampler_.finished();
    }

private:
    SlotResampler& resampler_;
    uint8_t* target_;
    SlotFit fit_;
    std::unique_ptr<ResampleRelay> relay_;
    bool relayed_ = false;
    bool copying_ = false;
    int32_t bytesPerPixel_ = 0;
    bool topRowFirst_ = false;
    int32_t received_ = 0;
    int32_t height_ = 0;
};

}  // namespace

namespace {

// A slot-size block, filled by `read` (a row read into the sink); null when it fails or leaves
// rows out.
template <typename Read>
PixelBlock decodeIntoSlot(SlotResampler& resampler, SlotFit fit, Read read)
{
    PixelBlock target(static_cast<uint8_t*>(std::malloc(ImageSlot::kPixelBytes)));
    if (!target)
        return nullptr;
    SlotRowSink sink(resampler, target.get(), fit);
    int32_t channels = 0;
    // A record of our own: the library's default one is shared by every caller.
    ImageReadInfo info;
    if (!read(sink, channels, info) || !sink.finished())
        return nullptr;
    return target;
}

}  // namespace

PixelBlock decodeSlotPicture(const char* path, SlotResampler& resampler, SlotFit fit)
{
    if (!path)
        return nullptr;
    return decodeIntoSlot(resampler, fit, [&](ImageRowSink& sink, int32_t& channels, ImageReadInfo& info) {
        return readImageRows(path, 0, sink, channels, &info);
    });
}

PixelBlock decodeSlotPictureFromMemory(ImageFormatId format, std::span<const uint8_t> bytes,
                                       SlotResampler& resampler, SlotFit fit)
{
    return decodeIntoSlot(resampler, fit, [&](ImageRowSink& sink, int32_t& channels, ImageReadInfo& info) {
        return decodeImageRowsFromMemory(format, bytes, sink, channels, &info);
    });
}

void takeSlotPicture(ImageSlot& slot, const char* path, PixelBlock pixels)
{
    // memmove: the path may be this slot's own name (reloading the same file).
    const std::size_t length = strnlen(path, sizeof slot.name - 1);
    std::memmove(slot.name, path, length);
    std::memset(slot.name + length, 0, sizeof slot.name - length);
    slot.setPixels(std::move(pixels), ImageSlot::kWidth, ImageSlot::kHeight);
}

const uint8_t* ImageSlot::load(const char* path)
{
    // One picture on its own: the fit takes the second core, if there is one.
    static const SlotFit fit =
        std::thread::hardware_concurrency() > 1 ? SlotFit::SecondThread : SlotFit::OneThread;
    PixelBlock target = decodeSlotPicture(path, slotResampler(), fit);
    if (!target)
        return nullptr;
    takeSlotPicture(*this, path, std::move(target));
    return pixels();
}
