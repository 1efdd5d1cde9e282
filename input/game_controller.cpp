/*
 * Finds one game controller among the kernel's event devices and turns what it reports into a
 * JoystickReading. When nothing is open, poll runs findDevice, limited by nextSearch_. It then
 * drains the device's queued events through libevdev, which keeps each axis and key value current,
 * and controllerStateOf reads those kept values. A read error drops the Device, whose destructor
 * frees the libevdev handle and closes the descriptor.
 */
#include "input/game_controller.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "input/game_controller_evdev.h"

namespace {

// Reading for an axis the device lacks or whose range is empty or reversed.
constexpr uint32_t kCentre = 32767;
constexpr uint32_t kFullScale = 65535;
constexpr uint32_t kHatCentred = 65535;

// Joystick buttons (trigger, thumb, ...) and gamepad buttons (south, east, ..., thumb r).
constexpr unsigned kFirstControllerButton = BTN_JOYSTICK;
constexpr unsigned kLastControllerButton = BTN_THUMBR;

// Clamps, then rescales onto 0..kFullScale with rounding. With minimum 0 and maximum 255, a value
// of 128 gives (128 x 65535 + 127) / 255 = 32896, and 255 gives 65535. The 64-bit arithmetic keeps
// wide device ranges from overflowing.
uint32_t axisPosition(const libevdev* device, unsigned code)
{
    if (!libevdev_has_event_code(device, EV_ABS, code))
        return kCentre;
    const input_absinfo* info = libevdev_get_abs_info(device, code);
    if (!info || info->maximum <= info->minimum)
        return kCentre;
    const int64_t range = int64_t(info->maximum) - info->minimum;
    const int64_t value = std::clamp<int64_t>(libevdev_get_event_value(device, EV_ABS, code),
                                              info->minimum, info->maximum);
    return uint32_t(((value - info->minimum) * kFullScale + range / 2) / range);
}

// -1, 0 or 1 for a hat axis, whatever its range.
int hatSign(const libevdev* device, unsigned code)
{
    const int value = libevdev_get_event_value(device, EV_ABS, code);
    return (value > 0) - (value < 0);
}

bool buttonDown(const libevdev* device, unsigned code)
{
    return libevdev_has_event_code(device, EV_KEY, code) && libevdev_get_event_value(device, EV_KEY, code);
}

// The hat direction as hundredths of a degree from forward, clockwise.
uint32_t hatPosition(int sideways, int backwards)
{
    // Indexed by [backwards + 1][sideways + 1]: forward row, middle row, back row.
    static constexpr uint32_t kPositions[3][3] = {
        {31500, 0, 4500},
        {27000, kHatCentred, 9000},
        {22500, 18000, 13500},
    };
    // Both arguments must be -1, 0 or 1, as hatSign and the d-pad differences give; sideways 1
    // with backwards -1 picks row 0, column 2: 4500, forward-right.
    return kPositions[backwards + 1][sideways + 1];
}

// Event device number from a name "eventN"; -1 for any other name.
int eventNumber(const char* name)
{
    if (std::strncmp(name, "event", 5) != 0 || !name[5])
        return -1;
    int number = 0;
    for (const char* c = name + 5; *c; ++c) {
        // Giving up once the number passes 100000 keeps the next multiply-add inside int; such a
        // name counts as no event device.
        if (*c < '0' || *c > '9' || number > 100000)
            return -1;
        number = number * 10 + (*c - '0');
    }
    return number;
}

}  // namespace

bool isGameController(const libevdev* device)
{
    if (!libevdev_has_event_code(device, EV_ABS, ABS_X) || !libevdev_has_event_code(device, EV_ABS, ABS_Y))
        return false;
    for (unsigned code = kFirstControllerButton; code <= kLastControllerButton; ++code)
        if (libevdev_has_event_code(device, EV_KEY, code))
            return true;
    return false;
}

JoystickReading controllerStateOf(const libevdev* device)
{
    JoystickReading state;
    state.x = axisPosition(device, ABS_X);
    state.y = axisPosition(device, ABS_Y);
    // A device with RX or RY uses them for the second stick. Any axis it still lacks reads as
    // centred.
    const bool secondStickOnR = libevdev_has_event_code(device, EV_ABS, ABS_RX)
                                || libevdev_has_event_code(device, EV_ABS, ABS_RY);
    state.r = axisPosition(device, secondStickOnR ? ABS_RX : ABS_Z);
    state.z = axisPosition(device, secondStickOnR ? ABS_RY : ABS_RZ);

    // Bits go in code order to the buttons this device has, skipping codes it lacks, so bit n is
    // its n-th button rather than a fixed code; at most 32 fit.
    int bit = 0;
    for (unsigned code = kFirstControllerButton; code <= kLastControllerButton && bit < 32; ++code) {
        if (!libevdev_has_event_code(device, EV_KEY, code))
            continue;
        if (libevdev_get_event_value(device, EV_KEY, code))
            state.buttons |= 1u << bit;
        ++bit;
    }

    int sideways = 0, backwards = 0;
    // Either hat axis makes the axes the source, even on a device that also has d-pad buttons.
    // Held opposite d-pad buttons cancel to 0.
    if (libevdev_has_event_code(device, EV_ABS, ABS_HAT0X) || libevdev_has_event_code(device, EV_ABS, ABS_HAT0Y)) {
        sideways = hatSign(device, ABS_HAT0X);
        backwards = hatSign(device, ABS_HAT0Y);
    } else {
        sideways = int(buttonDown(device, BTN_DPAD_RIGHT)) - int(buttonDown(device, BTN_DPAD_LEFT));
        backwards = int(buttonDown(device, BTN_DPAD_DOWN)) - int(buttonDown(device, BTN_DPAD_UP));
    }
    state.pov = hatPosition(sideways, backwards);
    return state;
}

struct GameController::Device {
    int fd = -1;
    libevdev* evdev = nullptr;
    std::string path;

    ~Device()
    {
        if (evdev)
            libevdev_free(evdev);
        if (fd >= 0)
            close(fd);
    }
};

GameController::GameController(int index, std::string deviceFolder, std::string nameFilter)
    : index_(index), deviceFolder_(std::move(deviceFolder)), nameFilter_(std::move(nameFilter))
{
}

GameController::~GameController() = default;
GameController::GameController(GameController&&) noexcept = default;
GameController& GameController::operator=(GameController&&) noexcept = default;

std::string GameController::devicePath() const
{
    return device_ ? device_->path : std::string();
}

bool GameController::findDevice()
{
    DIR* folder = opendir(deviceFolder_.c_str());
    if (!folder)
        return false;
    std::vector<int> numbers;
    while (const dirent* entry = readdir(folder)) {
        const int number = eventNumber(entry->d_name);
        if (number >= 0)
            numbers.push_back(number);
    }
    closedir(folder);
    // readdir gives no order, so the numbers are sorted for `index` to count devices by number:
    // event2 comes before event10.
    std::sort(numbers.begin(), numbers.end());

    int controllersSeen = 0;
    for (const int number : numbers) {
        auto device = std::make_unique<Device>();
        device->path = deviceFolder_ + "/event" + std::to_string(number);
        device->fd = open(device->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Clearing evdev keeps the destructor from freeing a handle that was never made; the
        // Device then goes out of scope and closes any descriptor it opened, as every skipped
        // device below does.
        if (device->fd < 0 || libevdev_new_from_fd(device->fd, &device->evdev) < 0) {
            device->evdev = nullptr;
            continue;
        }
        if (!isGameController(device->evdev))
            continue;
        if (!nameFilter_.empty()) {
            const char* name = libevdev_get_name(device->evdev);
            if (!name || !std::strstr(name, nameFilter_.c_str()))
                continue;
        }
        if (controllersSeen++ == index_) {
            device_ = std::move(device);
            return true;
        }
    }
    return false;
}

bool GameController::poll(JoystickReading& state)
{
    // nextSearch_ starts at the clock's epoch, so the first search happens at once, as does one
    // after an unplug when the last failed search was over kSearchInterval ago.
    if (!device_) {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextSearch_)
            return false;
        if (!findDevice()) {
            nextSearch_ = now + kSearchInterval;
            return false;
        }
    }
    libevdev* evdev = device_->evdev;
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event{};
        const int status = libevdev_next_event(evdev, flags, &event);
        // -EAGAIN means the queue is empty; reading until then makes the state below reflect every
        // queued event.
        if (status == -EAGAIN) {
            // After a dropped-events resynchronisation, carry on with normal reading.
            if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                flags = LIBEVDEV_READ_FLAG_NORMAL;
                continue;
            }
            break;
        }
        // Events were dropped: libevdev hands out resync events in sync mode until -EAGAIN, then
        // normal reading resumes.
        if (status == LIBEVDEV_READ_STATUS_SYNC) {
            flags = LIBEVDEV_READ_FLAG_SYNC;
            continue;
        }
        if (status < 0) {
            // Unplugged (or otherwise gone): look for it again on the next poll.
            device_.reset();
            return false;
        }
    }
    state = controllerStateOf(evdev);
    return true;
}
