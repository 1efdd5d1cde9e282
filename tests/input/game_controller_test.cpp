/*
 * Checks how libevdev devices are judged to be game controllers and how they are read into a
 * JoystickReading. Most tests build a device description in memory with libevdev, set its axis and
 * key values directly, and pass it to isGameController or controllerStateOf, with no kernel device
 * involved. The last tests construct a GameController on a device folder. One folder does not
 * exist. The other is /dev/input, where a uinput virtual pad is unplugged and plugged back in
 * while the same controller keeps polling.
 */
#include "input/game_controller.h"

#include <gtest/gtest.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "input/game_controller_evdev.h"

namespace {

// Lets unique_ptr release each description with libevdev_free when a test drops it.
struct EvdevDeleter {
    void operator()(libevdev* device) const { libevdev_free(device); }
};
using Evdev = std::unique_ptr<libevdev, EvdevDeleter>;

// Enables an absolute axis whose resting value is the midpoint, truncated toward zero: (-32768 +
// 32767) / 2 is 0 and (0 + 255) / 2 is 127. A failed ASSERT here returns from this helper only,
// after recording the failure.
void addAxis(libevdev* device, unsigned code, int minimum, int maximum)
{
    input_absinfo info{};
    info.minimum = minimum;
    info.maximum = maximum;
    info.value = (minimum + maximum) / 2;
    ASSERT_EQ(libevdev_enable_event_code(device, EV_ABS, code, &info), 0);
}

void addButton(libevdev* device, unsigned code)
{
    ASSERT_EQ(libevdev_enable_event_code(device, EV_KEY, code, nullptr), 0);
}

// A gamepad as the kernel describes the common ones: two sticks on X/Y and RX/RY with signed
// 16-bit ranges, a hat on HAT0X/HAT0Y, triggers on Z/RZ.
Evdev twinStickPad(const char* name = "Test twin-stick pad")
{
    Evdev device(libevdev_new());
    libevdev_set_name(device.get(), name);
    for (const unsigned code : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
        addAxis(device.get(), code, -32768, 32767);
    addAxis(device.get(), ABS_Z, 0, 255);
    addAxis(device.get(), ABS_RZ, 0, 255);
    addAxis(device.get(), ABS_HAT0X, -1, 1);
    addAxis(device.get(), ABS_HAT0Y, -1, 1);
    for (const unsigned code : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_START})
        addButton(device.get(), code);
    return device;
}

// An older joystick-style pad: 8-bit axes, the second stick on Z (sideways) and RZ
// (forward-back), the hat as d-pad buttons.
Evdev eightBitPad()
{
    Evdev device(libevdev_new());
    libevdev_set_name(device.get(), "Test eight-bit pad");
    for (const unsigned code : {ABS_X, ABS_Y, ABS_Z, ABS_RZ})
        addAxis(device.get(), code, 0, 255);
    for (const unsigned code : {BTN_TRIGGER, BTN_THUMB, BTN_DPAD_UP, BTN_DPAD_DOWN, BTN_DPAD_LEFT, BTN_DPAD_RIGHT})
        addButton(device.get(), code);
    return device;
}

// Writes the value straight into the in-memory description, where controllerStateOf reads it. No
// event is sent.
void set(libevdev* device, unsigned type, unsigned code, int value)
{
    ASSERT_EQ(libevdev_set_event_value(device, type, code, value), 0) << "code " << code;
}

TEST(GameController, WhichDevicesAreControllers)
{
    EXPECT_TRUE(isGameController(twinStickPad().get()));
    EXPECT_TRUE(isGameController(eightBitPad().get()));

    // A touchpad has X and Y and buttons, but not a controller's.
    Evdev touchpad(libevdev_new());
    addAxis(touchpad.get(), ABS_X, 0, 1000);
    addAxis(touchpad.get(), ABS_Y, 0, 1000);
    addButton(touchpad.get(), BTN_TOUCH);
    addButton(touchpad.get(), BTN_LEFT);
    EXPECT_FALSE(isGameController(touchpad.get()));

    // Buttons without a stick: a keyboard's media keys, a remote.
    Evdev buttonsOnly(libevdev_new());
    addButton(buttonsOnly.get(), BTN_SOUTH);
    EXPECT_FALSE(isGameController(buttonsOnly.get()));
}

TEST(GameController, SticksOnTheSignedRange)
{
    struct Case {
        const char* what;
        int x, y, rx, ry;
        uint32_t expectedX, expectedY, expectedZ, expectedR;
    };
    // A signed stick maps value + 32768 onto 0..65535: 16384 gives 49152 and -32768 gives 0, so
    // forward (negative Y) reads 0. RX feeds r and RY feeds z.
    const Case cases[] = {
        {"at rest: 0 is the centre (32768)", 0, 0, 0, 0, 32768, 32768, 32768, 32768},
        {"left stick right and forward", 32767, -32768, 0, 0, 65535, 0, 32768, 32768},
        {"left stick left and back", -32768, 32767, 0, 0, 0, 65535, 32768, 32768},
        {"right stick right: R", 0, 0, 32767, 0, 32768, 32768, 32768, 65535},
        {"right stick forward: Z", 0, 0, 0, -32768, 32768, 32768, 0, 32768},
        {"half way", 16384, 0, 0, 0, 49152, 32768, 32768, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Evdev pad = twinStickPad();
        set(pad.get(), EV_ABS, ABS_X, c.x);
        set(pad.get(), EV_ABS, ABS_Y, c.y);
        set(pad.get(), EV_ABS, ABS_RX, c.rx);
        set(pad.get(), EV_ABS, ABS_RY, c.ry);
        // The triggers on Z and RZ are not sticks here.
        set(pad.get(), EV_ABS, ABS_Z, 255);
        set(pad.get(), EV_ABS, ABS_RZ, 0);
        const JoystickReading state = controllerStateOf(pad.get());
        EXPECT_EQ(state.x, c.expectedX);
        EXPECT_EQ(state.y, c.expectedY);
        EXPECT_EQ(state.z, c.expectedZ);
        EXPECT_EQ(state.r, c.expectedR);
    }
}

TEST(GameController, EightBitPadWithTheSecondStickOnZ)
{
    // On this pad 0..255 is scaled by 257 onto 0..65535: 255 gives 65535 and 128 gives 32896. Z
    // takes the place of RX, feeding r, and RZ that of RY, feeding z.
    Evdev pad = eightBitPad();
    set(pad.get(), EV_ABS, ABS_X, 255);
    set(pad.get(), EV_ABS, ABS_Y, 0);
    set(pad.get(), EV_ABS, ABS_Z, 0);
    set(pad.get(), EV_ABS, ABS_RZ, 128);
    set(pad.get(), EV_KEY, BTN_THUMB, 1);
    const JoystickReading state = controllerStateOf(pad.get());
    EXPECT_EQ(state.x, 65535u);
    EXPECT_EQ(state.y, 0u);
    EXPECT_EQ(state.r, 0u);        // Z is the second stick's sideways axis here
    EXPECT_EQ(state.z, 32896u);    // 128 of 0..255, a little past the middle
    EXPECT_EQ(state.buttons, 2u);  // the second button the pad has
    // No d-pad button is down, so the hat reads as centred.
    EXPECT_EQ(state.pov, 65535u);
}

TEST(GameController, Hat)
{
    struct Case {
        int sideways, backwards;  // -1, 0, 1: left/forward, centred, right/back
        uint32_t expected;
    };
    // The hat reads in hundredths of a degree clockwise from forward: right 9000, back 18000, left
    // 27000, diagonals halfway between, centred 65535. Each case is checked on the HAT0 axes and
    // again on the four d-pad buttons, which must give the same value.
    const Case cases[] = {
        {0, -1, 0},     {1, -1, 4500},   {1, 0, 9000},  {1, 1, 13500}, {0, 1, 18000},
        {-1, 1, 22500}, {-1, 0, 27000}, {-1, -1, 31500}, {0, 0, 65535},
    };
    for (const Case& c : cases) {
        Evdev pad = twinStickPad();
        set(pad.get(), EV_ABS, ABS_HAT0X, c.sideways);
        set(pad.get(), EV_ABS, ABS_HAT0Y, c.backwards);
        EXPECT_EQ(controllerStateOf(pad.get()).pov, c.expected) << c.sideways << ", " << c.backwards;

        Evdev dpad = eightBitPad();
        set(dpad.get(), EV_KEY, BTN_DPAD_RIGHT, c.sideways > 0);
        set(dpad.get(), EV_KEY, BTN_DPAD_LEFT, c.sideways < 0);
        set(dpad.get(), EV_KEY, BTN_DPAD_DOWN, c.backwards > 0);
        set(dpad.get(), EV_KEY, BTN_DPAD_UP, c.backwards < 0);
        EXPECT_EQ(controllerStateOf(dpad.get()).pov, c.expected) << "d-pad " << c.sideways << ", " << c.backwards;
    }
}

TEST(GameController, NoDeviceFolder)
{
    // poll fails and leaves the reading it was given untouched (x stays 5), and no device path is
    // chosen.
    GameController controller(0, "/nonexistent-device-folder");
    JoystickReading state;
    state.x = 5;
    EXPECT_FALSE(controller.poll(state));
    EXPECT_EQ(state.x, 5u);
    EXPECT_TRUE(controller.devicePath().empty());
}

// A virtual controller through uinput, read back through the event devices as the poller
// reads a real one.
struct VirtualPad {
    Evdev description;
    // Null until creation succeeds, and null again after unplug. The tests assert it is set before
    // sending.
    libevdev_uinput* uinput = nullptr;

    explicit VirtualPad(const std::string& name) : description(twinStickPad(name.c_str()))
    {
        // In managed mode libevdev opens /dev/uinput itself. If creation fails, uinput stays null.
        libevdev_uinput_create_from_device(description.get(), LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput);
    }
    ~VirtualPad() { unplug(); }
    void unplug()
    {
        // Clearing the pointer makes a second unplug do nothing, such as the destructor's after an
        // explicit unplug.
        if (uinput)
            libevdev_uinput_destroy(uinput);
        uinput = nullptr;
    }
    void send(unsigned type, unsigned code, int value)
    {
        // Each value is followed by a SYN_REPORT, so a reader sees the change as one complete
        // report.
        libevdev_uinput_write_event(uinput, type, code, value);
        libevdev_uinput_write_event(uinput, EV_SYN, SYN_REPORT, 0);
    }
};

// Polls until `accept` holds for a successful reading, for at most two seconds.
template <typename Accept>
bool pollUntil(GameController& controller, Accept accept)
{
    // A failed poll counts as one of the 200 tries, so a device that has not yet been picked up is
    // simply waited for.
    for (int attempt = 0; attempt < 200; ++attempt) {
        JoystickReading state;
        if (controller.poll(state) && accept(state))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(GameController, VirtualControllerUnpluggedAndPluggedBack)
{
    // Skipped, not failed, where uinput cannot be written.
    if (access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "/dev/uinput is absent or not writable here: no virtual controller";
    // The same name goes to the virtual pad and to the controller. The process id makes it unique
    // to this run.
    const std::string name = "Rolvex test pad " + std::to_string(getpid());
    GameController controller(0, "/dev/input", name);
    {
        VirtualPad pad(name);
        ASSERT_NE(pad.uinput, nullptr) << "uinput refused the virtual controller";
        // Any successful reading means the device was found.
        ASSERT_TRUE(pollUntil(controller, [](const JoystickReading&) { return true; }))
            << "the virtual controller was not found";
        EXPECT_FALSE(controller.devicePath().empty());
        pad.send(EV_ABS, ABS_X, 32767);
        pad.send(EV_ABS, ABS_RY, -32768);
        // RY at -32768 must read as z 0, as in the in-memory tests.
        EXPECT_TRUE(pollUntil(controller, [](const JoystickReading& s) { return s.x == 65535 && s.z == 0; }));
        pad.send(EV_ABS, ABS_HAT0X, 1);
        EXPECT_TRUE(pollUntil(controller, [](const JoystickReading& s) { return s.pov == 9000; }));
        pad.unplug();
        bool gone = false;
        // After the unplug, poll must start failing within the same two seconds.
        for (int attempt = 0; attempt < 200 && !gone; ++attempt) {
            JoystickReading state;
            gone = !controller.poll(state);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "the unplugged controller still reads";
    }
    VirtualPad again(name);
    ASSERT_NE(again.uinput, nullptr);
    // The new pad rests at x 0, which reads as 32768, with the hat centred. That rules out a
    // reading left over from the moves above.
    EXPECT_TRUE(pollUntil(controller, [](const JoystickReading& s) { return s.x == 32768 && s.pov == 65535; }))
        << "the controller plugged back in was not picked up";
}

}  // namespace
