// rolvex-render: the projector picture of one frame, rendered off screen to a PNG.
//
// Draws through the player's own renderer, so an operator can preview a picture and a
// calibration without the sphere, and tests can check the projection without a display.

#include <GL/osmesa.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/commands.h"
#include "command/plain_host.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "core/sizes.h"
#include "playback/graticule.h"
#include "playback/test_pattern.h"
#include "platform/file_write.h"
#include "render/frame_step.h"
#include "settings/settings_file.h"
#include "imageio/image_io.h"
#include "render/globe_renderer.h"
#include "render/mesh_export.h"
#include "render/mesh_file.h"
#include "tools/picture_writer.h"

namespace {

// Printed after every usage error and on --help; the defaults it names are those of Options.
const char kUsage[] =
    "usage: rolvex-render [options] [IMAGE] OUT.png\n"
    "  --rotation X Y Z               rotation offsets of the tilt tab, degrees (0 0 0)\n"
    "  --angles X Y Z                 dynamic angles X Y Z, degrees (0 0 0)\n"
    "  --calibration-x SHIFT SCALE    left-right calibration (0 1)\n"
    "  --calibration-y SHIFT SCALE    front-back calibration (0 1)\n"
    "  --projector-calibration P0 P1  projector pixel offset (0 0)\n"
    "  --adjust                       projector adjustment mode (red background, blue rim)\n"
    "  --frames N                     render N frames and print frames per second\n"
    "  --upload-every-frame           with --frames: re-send the picture on every frame\n"
    "  --settings FILE                apply a settings file as the player does at start-up\n"
    "                                 (mode, picture or folder, rotation, calibrations);\n"
    "                                 it takes the place of the options above\n"
    "  --folder DIR                   open DIR as the player's folder button does, answering\n"
    "                                 OK; a load error is reported on standard error\n"
    "  --seconds-per-image S          seconds per picture in folder playback (after --folder)\n"
    "  --at T                         the frame shown T seconds after entering the projector\n"
    "                                 view with the first entry selected, stepped at 60 fps\n"
    "  --mesh FILE                    draw through the warp-mesh FILE instead of the\n"
    "                                 calibrated grid (the calibrations then do not apply)\n"
    "  --export-mesh FILE             write the warp of this frame as a type-2 mesh file,\n"
    "                                 129 x 97 nodes; OUT.png is then optional\n"
    "  --pattern graticule            show the built-in graticule instead of the picture\n"
    "Without IMAGE the start-up test pattern is drawn.\n";

// Parsed command line; zeroes and empty strings mean the option was not given, except that
// calibration defaults come from the panel values.
struct Options {
    PlainPanelValues panel;
    double angles[3] = {0.0, 0.0, 0.0};
    float projectorCalibration[2] = {0.0f, 0.0f};
    bool adjust = false;
    long frames = 0;
    bool uploadEveryFrame = false;
    std::string image;
    std::string output;
    std::string settingsFile;
    std::string folder;
    // Kept apart from the value because any number, zero included, given to --seconds-per-image
    // must override the panel.
    bool secondsPerImageGiven = false;
    double secondsPerImage = 0.0;
    double at = 0.0;
    std::string meshFile;
    std::string exportMesh;
    std::string pattern;
};

// Usage errors end the process with status 2, while main's other failures return 1.
[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "rolvex-render: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// Refuses empty text, trailing characters, overflow and infinities or NaN: "3x", "1e999" and "nan"
// all end in a usage error.
double parseNumber(const char* option, const char* text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        usageError(std::string(option) + ": not a number: '" + text + "'");
    return value;
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> positional;
    // Reads the next `count` arguments as numbers and advances i past them, so the main loop
    // resumes after the option's values.
    const auto numbers = [&](int& i, int count, double* out) {
        const char* option = argv[i];
        // Needs `count` arguments after the option: with argc 4 and the option at 1, three numbers
        // fit (argv[2] to argv[3] is only two), and 1 + 3 >= 4 refuses it.
        if (i + count >= argc)
            usageError(std::string(option) + " needs " + std::to_string(count) + " numbers");
        for (int k = 0; k < count; ++k) out[k] = parseNumber(option, argv[++i]);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Scratch space for the options whose numbers are stored in fields other than an array.
        double values[3];
        if (argument == "--rotation") {
            numbers(i, 3, options.panel.values.rotation);
        } else if (argument == "--angles") {
            numbers(i, 3, options.angles);
        } else if (argument == "--calibration-x") {
            numbers(i, 2, values);
            options.panel.values.calibXShift = values[0];
            options.panel.values.calibXScale = values[1];
        } else if (argument == "--calibration-y") {
            numbers(i, 2, values);
            options.panel.values.calibYShift = values[0];
            options.panel.values.calibYScale = values[1];
        } else if (argument == "--projector-calibration") {
            numbers(i, 2, values);
            options.projectorCalibration[0] = float(values[0]);
            options.projectorCalibration[1] = float(values[1]);
        } else if (argument == "--adjust") {
            options.adjust = true;
        } else if (argument == "--frames") {
            numbers(i, 1, values);
            // The range is checked before the cast to long, and the comparison with the cast
            // rejects fractions such as 2.5.
            if (values[0] < 1 || values[0] > 1e6 || values[0] != long(values[0]))
                usageError("--frames: a whole number from 1 to 1000000 is needed");
            options.frames = long(values[0]);
        } else if (argument == "--upload-every-frame") {
            options.uploadEveryFrame = true;
        } else if (argument == "--settings" || argument == "--folder") {
            if (i + 1 >= argc)
                usageError(argument + " needs a path");
            (argument == "--settings" ? options.settingsFile : options.folder) = argv[++i];
        } else if (argument == "--mesh" || argument == "--export-mesh") {
            if (i + 1 >= argc)
                usageError(argument + " needs a file");
            (argument == "--mesh" ? options.meshFile : options.exportMesh) = argv[++i];
        } else if (argument == "--pattern") {
            // The pattern name must follow and be exactly "graticule"; anything else, or nothing,
            // is a usage error.
            if (i + 1 >= argc || std::strcmp(argv[i + 1], "graticule") != 0)
                usageError("--pattern: only 'graticule' is built in");
            options.pattern = argv[++i];
        } else if (argument == "--seconds-per-image") {
            numbers(i, 1, values);
            options.secondsPerImage = values[0];
            options.secondsPerImageGiven = true;
        } else if (argument == "--at") {
            numbers(i, 1, values);
            if (values[0] < 0 || values[0] > 86400)
                usageError("--at: seconds from 0 to 86400 are needed");
            options.at = values[0];
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
            usageError("unknown option '" + argument + "'");
        } else {
            positional.push_back(argument);
        }
    }
    // An output file may be left out only when a mesh is exported.
    if (positional.empty() && options.exportMesh.empty()) usageError("no output file given");
    if (positional.size() > 2) usageError("too many arguments");
    // The last positional argument is always the output; with two, the first is the picture.
    if (!positional.empty()) options.output = positional.back();
    if (positional.size() == 2) options.image = positional.front();
    if (!options.image.empty() && !options.folder.empty())
        usageError("give either IMAGE or --folder");
    return options;
}

// The mesh file takes the place of the calibrated grid; a file that cannot be used is
// refused with its line and the computed mesh stays, as in the player.
void useMeshFile(PlayerState& state, const std::string& path)
{
    auto mesh = std::make_shared<ImportedMesh>();
    std::string error;
    if (!readMeshFile(path.c_str(), *mesh, error)) {
        std::fprintf(stderr, "rolvex-render: %s: %s; the computed mesh is used\n", path.c_str(),
                     error.c_str());
        return;
    }
    state.overrides.mesh = std::move(mesh);
}

bool exportFrameMesh(const FrameToDraw& frame, const std::string& path)
{
    const MeshNodeSampler sampler = sampleFrameMesh(frame);
    const std::string text = formatMeshFile(sampler.columns(), sampler.rows(), sampler.nodes());
    if (!replaceFileContents(path.c_str(), text)) {
        std::fprintf(stderr, "rolvex-render: %s: cannot write the mesh file: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseArguments(argc, argv);

    auto state = std::make_unique<PlayerState>();
    // The state points into options, so options must stay alive as long as the state, as both do
    // in main.
    state->panel = &options.panel;
    state->projectorWidth = kProjectorWidth;
    state->projectorHeight = kProjectorHeight;
    state->angleX = options.angles[0];
    state->angleY = options.angles[1];
    state->angleZ = options.angles[2];
    state->projectorCalibration[0] = options.projectorCalibration[0];
    state->projectorCalibration[1] = options.projectorCalibration[1];
    state->projectorAdjustMode = options.adjust ? 1 : 0;

    ImageSlot& slot = state->singleImage;
    // Fills the slot with the start-up pattern, which stays on screen when no IMAGE replaces it.
    if (!putTestPattern(slot)) {
        std::fprintf(stderr, "rolvex-render: out of memory\n");
        return 1;
    }
    // The player's own actions, with every question answered OK and the notices on standard
    // error.
    PlainCommandHost host("rolvex-render: ");
    // Settings are applied first, then --folder, --seconds-per-image, IMAGE, --mesh and --pattern,
    // so the later steps win over what the settings file set.
    if (!options.settingsFile.empty() &&
        applySettingsFile(*state, host, options.settingsFile) == CommandResult::Failed) {
        std::fprintf(stderr, "rolvex-render: %s: %s\n", options.settingsFile.c_str(), kSettingsFileError);
        return 1;
    }
    if (!options.folder.empty()) {
        setMode(*state, host, PlayerMode::Folder);
        openFolder(*state, host, options.folder);
    }
    // Assigned after the folder is opened so this value is the one in force when frames are
    // stepped.
    if (options.secondsPerImageGiven)
        options.panel.values.secondsPerImage = options.secondsPerImage;

    // Loading into the same slot replaces the test pattern.
    if (!options.image.empty() && !slot.load(options.image.c_str())) {
        const char* reason = imageLastError();
        std::fprintf(stderr, "rolvex-render: %s: %s\n", options.image.c_str(),
                     reason && *reason ? reason : "cannot read this picture");
        return 1;
    }
    if (!options.meshFile.empty())
        useMeshFile(*state, options.meshFile);
    if (!options.pattern.empty() && !showGraticule(*state)) {
        std::fprintf(stderr, "rolvex-render: out of memory\n");
        return 1;
    }

    // RGBA context with a 16-bit depth buffer, no stencil or accumulation buffer, and no shared
    // context.
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
    if (!context) {
        std::fprintf(stderr, "rolvex-render: cannot create an off-screen OpenGL context\n");
        return 1;
    }
    std::vector<uint8_t> frame(std::size_t(kProjectorWidth) * kProjectorHeight * 4);
    // Binds `frame` as the drawing target, so whatever is rendered lands in that vector.
    if (!OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, kProjectorWidth,
                           kProjectorHeight)) {
        std::fprintf(stderr, "rolvex-render: cannot bind the off-screen picture\n");
        OSMesaDestroyContext(context);
        return 1;
    }

    GlobeRenderer renderer;
    renderer.setUploadEveryFrame(options.uploadEveryFrame);
    // Entering the projector view with the first entry selected restarts the slideshow there;
    // then the frames follow at exactly 60 per second. The first frame has frame time 0.
    options.panel.browserLine = 0;
    state->slideElapsed = 0.0;
    // The current entry follows the browser line just set to the first one.
    state->currentIndex = options.panel.selectedBrowserLine();
    FrameTiming timing;
    // Frames 0 to lastFrame are stepped, each at frameNumber/60 seconds: --at 1.5 gives lastFrame
    // 90, 91 steps, the last at exactly 1.5 s.
    const long lastFrame = std::lround(options.at * 60.0);
    FrameToDraw shown;
    // Each frame is stepped in turn rather than jumping to the end, so time-driven state advances
    // as it would in the player; only the last result is kept.
    for (long frameNumber = 0; frameNumber <= lastFrame; ++frameNumber)
        shown = stepFrame(*state, options.panel, timing, ClockReading{frameNumber, 60}, false);
    // The exported mesh comes from the same stepped frame that would be drawn; without an output
    // picture the tool stops before drawing.
    if (!options.exportMesh.empty()) {
        if (!exportFrameMesh(shown, options.exportMesh)) {
            OSMesaDestroyContext(context);
            return 1;
        }
        if (options.output.empty()) {
            OSMesaDestroyContext(context);
            return 0;
        }
    }
    // glFinish waits for the drawing to complete so `frame` holds the finished picture before it
    // is copied.
    renderer.drawFrame(shown);
    glFinish();
    // Copied because the timing loop below draws into the same buffer; the file always shows this
    // first frame.
    std::vector<uint8_t> firstFrame = frame;

    if (options.frames > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < options.frames; ++i) {
            renderer.renderFrame(*state, false);
            glFinish();
        }
        // Measured with the steady clock, so changes to the wall clock do not disturb the rate.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("frames %ld seconds %.3f fps %.1f uploads %llu (%s)\n", options.frames, seconds,
                    options.frames / seconds,
                    static_cast<unsigned long long>(renderer.uploadCount() - 1),
                    options.uploadEveryFrame ? "upload every frame" : "upload on change");
    }
    // The context can go before writing, since the picture is read from the copy.
    OSMesaDestroyContext(context);

    std::string error;
    // The GL picture's first row is its bottom, as the writer expects; alpha is not kept.
    const PictureView picture{firstFrame.data(), kProjectorWidth, kProjectorHeight, 4};
    // Always written as PNG with three channels, whatever the output name's extension.
    if (!writePicture(options.output, PictureFileKind::Png, picture, error, 3)) {
        std::fprintf(stderr, "rolvex-render: %s: %s\n", options.output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
