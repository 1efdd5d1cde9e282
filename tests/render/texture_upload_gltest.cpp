/*
 * Tests GlobeRenderer's texture uploads by drawing into a 1024 x 768 RGBA OSMesa buffer in memory.
 * uploadCount shows when pixels are sent: on the first draw, after a slot gets new pixels, when
 * another slot becomes the one drawn, and after contextRecreated. Scene links a PlayerState to
 * panel values that pick the slot to draw. Results are compared as whole pictures or by the colour
 * at the projection centre.
 */
#include <GL/osmesa.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/panel_values.h"
#include "core/player_state.h"
#include "playback/test_pattern.h"
#include "render/globe_renderer.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// An off-screen projector picture with its own context.
class OffscreenView {
public:
    // The buffer holds 4 bytes per pixel and must exist before the context is made current on it.
    OffscreenView() : pixels_(std::size_t(kWidth) * kHeight * 4)
    {
        // The context has a 16-bit depth buffer and no stencil. If creation fails, ready() is
        // false and each test stops at its ASSERT.
        context_ = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
        if (context_) OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
    }
    ~OffscreenView() { OSMesaDestroyContext(context_); }
    bool ready() const { return context_ != nullptr; }
    std::vector<uint8_t> draw(GlobeRenderer& renderer, PlayerState& state, bool hidden = false)
    {
        // The context is made current again on every draw, so one renderer can be used across two
        // views, as the new-context test does.
        OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
        renderer.renderFrame(state, hidden);
        // Waits until drawing has finished in the buffer before the pixels are copied out.
        glFinish();
        return pixels_;
    }

private:
    OSMesaContext context_ = nullptr;
    std::vector<uint8_t> pixels_;
};

void fillSlot(ImageSlot& slot, uint8_t red, uint8_t green, uint8_t blue)
{
    // The malloc'd block is handed to the slot with std::move, so the slot owns it afterwards.
    PixelBlock pixels(static_cast<uint8_t*>(std::malloc(ImageSlot::kPixelBytes)));
    ASSERT_TRUE(pixels);
    for (std::size_t i = 0; i < ImageSlot::kPixelBytes; i += 4) {
        pixels.get()[i] = red;
        pixels.get()[i + 1] = green;
        pixels.get()[i + 2] = blue;
        pixels.get()[i + 3] = 255;
    }
    // Giving a slot new pixels is what makes the next draw upload again.
    slot.setPixels(std::move(pixels), ImageSlot::kWidth, ImageSlot::kHeight);
}

struct Scene {
    std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
    PlainPanelValues panel;
    Scene()
    {
        state->panel = &panel;
        state->projectorWidth = kWidth;
        state->projectorHeight = kHeight;
    }
};

// Colour at the middle of the projection circle.
std::vector<uint8_t> centre(const std::vector<uint8_t>& picture)
{
    // OpenGL rows start at the bottom, so row 388 counted from the top is buffer row 767 - 388;
    // column 511 is the middle.
    const std::size_t offset = (std::size_t(kHeight - 1 - 388) * kWidth + 511) * 4;
    return {picture[offset], picture[offset + 1], picture[offset + 2]};
}

TEST(TextureUpload, SendsThePictureOnlyWhenItChanged)
{
    OffscreenView view;
    ASSERT_TRUE(view.ready());
    Scene scene;
    GlobeRenderer renderer;
    fillSlot(scene.state->singleImage, 0, 200, 0);

    const auto first = view.draw(renderer, *scene.state);
    EXPECT_EQ(renderer.uploadCount(), 1u);
    EXPECT_EQ(centre(first), (std::vector<uint8_t>{0, 200, 0}));
    // Redrawing unchanged pixels gives the same picture and sends nothing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view.draw(renderer, *scene.state), first);
    EXPECT_EQ(renderer.uploadCount(), 1u);

    // New pixels in the same slot are sent on the next frame.
    fillSlot(scene.state->singleImage, 0, 0, 200);
    const auto second = view.draw(renderer, *scene.state);
    EXPECT_EQ(renderer.uploadCount(), 2u);
    EXPECT_EQ(centre(second), (std::vector<uint8_t>{0, 0, 200}));

    // Another slot (folder playback) is sent when it becomes the one to draw, and again
    // when drawing returns to the first.
    scene.state->playlist[0] = std::make_unique<ImageSlot>();
    fillSlot(*scene.state->playlist[0], 200, 200, 200);
    scene.state->imageCount = 1;
    // With fileMode off, browserLine 0 selects playlist[0] instead of singleImage.
    scene.panel.values.fileMode = false;
    scene.panel.browserLine = 0;
    EXPECT_EQ(centre(view.draw(renderer, *scene.state)), (std::vector<uint8_t>{200, 200, 200}));
    scene.panel.values.fileMode = true;
    EXPECT_EQ(centre(view.draw(renderer, *scene.state)), (std::vector<uint8_t>{0, 0, 200}));
    // Four uploads: the green picture, the blue one, the playlist slot, and blue again on
    // returning.
    EXPECT_EQ(renderer.uploadCount(), 4u);
}

TEST(TextureUpload, SameFramesAsSendingEveryFrame)
{
    OffscreenView view;
    ASSERT_TRUE(view.ready());
    Scene onChange, everyFrame;
    GlobeRenderer lazy, eager;
    eager.setUploadEveryFrame(true);
    for (Scene* scene : {&onChange, &everyFrame}) {
        ASSERT_TRUE(putTestPattern(scene->state->singleImage));
        scene->state->angleY = 40.0;
    }
    for (int frame = 0; frame < 4; ++frame) {
        if (frame == 2) {
            fillSlot(onChange.state->singleImage, 10, 20, 30);
            fillSlot(everyFrame.state->singleImage, 10, 20, 30);
        }
        // Frames 0 and 2 are the only ones with new pixels, hence 2 uploads for lazy against 4 for
        // eager.
        EXPECT_EQ(view.draw(lazy, *onChange.state), view.draw(eager, *everyFrame.state)) << frame;
    }
    EXPECT_EQ(lazy.uploadCount(), 2u);
    EXPECT_EQ(eager.uploadCount(), 4u);
}

TEST(TextureUpload, SlotWithoutPixelsBlanksACornerAndIsSentAgainLater)
{
    OffscreenView view;
    ASSERT_TRUE(view.ready());
    Scene scene;
    GlobeRenderer renderer;
    fillSlot(scene.state->singleImage, 0, 200, 0);
    view.draw(renderer, *scene.state);
    // Drawing a slot without pixels is not counted as an upload. Only the first fill and the
    // refill are counted, giving 2.
    scene.state->singleImage.release();
    const auto blanked = view.draw(renderer, *scene.state);
    // The texture keeps the old picture apart from the corner: the centre still shows it.
    EXPECT_EQ(centre(blanked), (std::vector<uint8_t>{0, 200, 0}));
    fillSlot(scene.state->singleImage, 0, 200, 0);
    view.draw(renderer, *scene.state);
    EXPECT_EQ(renderer.uploadCount(), 2u);
}

TEST(TextureUpload, HiddenProjectorDrawsNothing)
{
    OffscreenView view;
    ASSERT_TRUE(view.ready());
    Scene scene;
    GlobeRenderer renderer;
    fillSlot(scene.state->singleImage, 0, 200, 0);
    // The clear to blue is what a hidden frame must leave untouched; nothing is sent either.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto hidden = view.draw(renderer, *scene.state, true);
    EXPECT_EQ(centre(hidden), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(renderer.uploadCount(), 0u);
}

// A window hidden and shown again, or moved to full screen, gets a new OpenGL context in
// which the old texture does not exist.
TEST(TextureUpload, NewContextGetsTheTextureAgain)
{
    Scene scene;
    GlobeRenderer renderer;
    fillSlot(scene.state->singleImage, 0, 200, 0);
    std::vector<uint8_t> before;
    {
        // Leaving this scope destroys the first context and the texture with it.
        OffscreenView first;
        ASSERT_TRUE(first.ready());
        before = first.draw(renderer, *scene.state);
        EXPECT_EQ(centre(before), (std::vector<uint8_t>{0, 200, 0}));
    }
    OffscreenView second;
    ASSERT_TRUE(second.ready());
    // Told nothing, the renderer draws as if the texture were still there: untextured.
    EXPECT_NE(centre(second.draw(renderer, *scene.state)), centre(before));
    // Only after this call does the renderer send the pixels again; the picture then matches the
    // first, with 2 uploads in all.
    renderer.contextRecreated();
    EXPECT_EQ(second.draw(renderer, *scene.state), before);
    EXPECT_EQ(renderer.uploadCount(), 2u);
}

}  // namespace
