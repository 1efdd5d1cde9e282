/*
 * Draws one globe frame with fixed-function OpenGL. renderFrame steps the frame with stepFrame and
 * hands it to drawFrame. drawFrame makes the texture when needed and uploads the slot's picture
 * only when its pixels changed. It then sets a pixel-exact projection and draws either the
 * calibrated warp grid or an imported mesh. Impl holds the texture, the meshes, the frame timing
 * and the upload bookkeeping, and contextRecreated marks the texture to be made again after the GL
 * context is replaced.
 */
#include "render/globe_renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/image_slot.h"
#include "core/player_state.h"
#include "core/sizes.h"
#include "platform/clock.h"
#include "render/frame_step.h"
#include "render/warp_mesh.h"
#include "render/warp_triangles.h"

namespace {

constexpr int kTextureWidth = kSlotWidth;
constexpr int kTextureHeight = kSlotHeight;
// One zeroed texture's worth of bytes: the texture's first contents, and the source for clearing
// the corner when a slot has no pixels.
constexpr std::size_t kScratchBytes = std::size_t(kTextureWidth) * kTextureHeight * 4;
// Corner cleared when the slot to draw has no pixels.
constexpr int kEmptyBlock = 256;

void emitQuad(const WarpMesh& mesh, int row, int column, double seamHalf, bool textured)
{
    MeshVertex corners[4];
    // Corners come from the mesh in strip order; texture coordinates are sent only for textured
    // quads, not for the rim.
    mesh.quad(row, column, seamHalf, corners);
    glBegin(GL_TRIANGLE_STRIP);
    for (const MeshVertex& corner : corners) {
        if (textured) glTexCoord2f(float(corner.u), float(corner.v));
        glVertex3f(float(corner.x), float(corner.y), 0.0f);
    }
    glEnd();
}

// A mesh file's nodes turned to the frame's orientation, each corner as bright as the file
// says. The calibration does not move it, and it has no rim to paint in projector adjustment.
void drawImportedMesh(ImportedMeshWarp& warp, const FrameToDraw& frame)
{
    // Prepared against restOrientation, then given the frame's orientation for its texture
    // coordinates.
    warp.prepare(frame.importedMesh, restOrientation());
    warp.computeTextureCoordinates(frame.orientation, frame.texScaleU, frame.texScaleV);
    glBegin(GL_TRIANGLES);
    warp.forEachTriangle(frame.seamHalf, frame.viewportWidth, frame.viewportHeight,
                         [](const WarpTriangle& triangle) {
                             for (int k = 0; k < 3; ++k) {
                                 const MeshVertex& corner = triangle.corners[k];
                                 // GL_MODULATE, set in createTexture, scales each texel by this
                                 // grey, so brightness 0.5 shows the picture at half.
                                 const float i = triangle.brightness[k];
                                 glColor4f(i, i, i, 1.0f);
                                 glTexCoord2f(float(corner.u), float(corner.v));
                                 glVertex3f(float(corner.x), float(corner.y), 0.0f);
                             }
                         });
    glEnd();
    // Reset to white so later drawing is not dimmed by the last corner's grey.
    glColor4ub(255, 255, 255, 255);
}

// Builds the grid when needed, turns the sphere to the frame's orientation and draws the
// textured mesh with the bound texture.
void drawGlobe(WarpMesh& mesh, ImportedMeshWarp& imported, const FrameToDraw& frame)
{
    if (frame.importedMesh) {
        drawImportedMesh(imported, frame);
        return;
    }
    // Built once, then again on every frame while the calibration tab is shown, so calibration
    // changes show at once.
    if (frame.rebuildGrid || !mesh.gridBuilt()) mesh.buildGrid(frame.calibration);
    mesh.computeTextureCoordinates(frame.orientation.x, frame.orientation.y, frame.orientation.z,
                                   frame.texScaleU, frame.texScaleV);
    const double seamHalf = frame.seamHalf;

    glColor4ub(255, 255, 255, 255);
    // kRows − 1 by kColumns − 1 quads, one between each pair of adjacent grid lines.
    for (int row = 0; row < WarpMesh::kRows - 1; ++row)
        for (int column = 0; column < WarpMesh::kColumns - 1; ++column)
            emitQuad(mesh, row, column, seamHalf, true);

    if (frame.projectorAdjust) {
        // A blue rim on the red background shows where the projection circle falls.
        glDisable(GL_TEXTURE_2D);
        glColor4ub(0, 0, 255, 255);
        for (int row = 0; row < WarpMesh::kRimQuadRows; ++row)
            for (int column = 0; column < WarpMesh::kColumns - 1; ++column)
                emitQuad(mesh, row, column, seamHalf, false);
        glEnable(GL_TEXTURE_2D);
    }
}

// Multiplies the current matrix by a viewing transform looking from `eye` to `centre`.
void multiplyLookAt(const double eye[3], const double centre[3], const double up[3])
{
    // The usual look-at construction: forward, then side = forward × up and upward = side ×
    // forward, written column-major. For the eye at (0, 0, 10000) looking at the origin with y up,
    // side is (1, 0, 0) and upward is (0, 1, 0). The rotation is then identity, leaving only a z
    // translation of −10000.
    double forward[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    const auto normalise = [](double v[3]) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length != 0.0)
            for (int i = 0; i < 3; ++i) v[i] /= length;
    };
    const auto cross = [](const double a[3], const double b[3], double out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalise(forward);
    double side[3], upward[3];
    cross(forward, up, side);
    normalise(side);
    cross(side, forward, upward);
    const double matrix[16] = {
        side[0], upward[0], -forward[0], 0.0,
        side[1], upward[1], -forward[1], 0.0,
        side[2], upward[2], -forward[2], 0.0,
        0.0,     0.0,       0.0,         1.0,
    };
    glMultMatrixd(matrix);
    glTranslated(-eye[0], -eye[1], -eye[2]);
}

}  // namespace

// scratch is allocated on the first drawFrame; textureWidth and textureHeight record the size the
// texture was made with.
struct GlobeRenderer::Impl {
    std::vector<uint8_t> scratch;
    GLuint textureName = 0;
    int textureWidth = 0;
    int textureHeight = 0;
    bool textureNeedsCreation = true;
    FrameTiming timing;
    WarpMesh mesh;
    ImportedMeshWarp importedMesh;
    bool uploadEveryFrame = false;
    // The picture the texture holds: valid only while it holds a whole slot picture.
    bool uploadedValid = false;
    uint64_t uploadedGeneration = 0;
    uint64_t uploads = 0;

    void createTexture();
    void uploadSlot(const ImageSlot& slot);
};

void GlobeRenderer::Impl::createTexture()
{
    textureWidth = kTextureWidth;
    textureHeight = kTextureHeight;
    std::fill(scratch.begin(), scratch.end(), 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A name from this context is deleted first; contextRecreated zeroes the name so one from a
    // lost context is never deleted.
    if (textureName != 0) glDeleteTextures(1, &textureName);
    glGenTextures(1, &textureName);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, kTextureWidth, kTextureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 scratch.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The mesh lookup tables are filled only on the first creation.
    if (!mesh.lookupTablesFilled()) mesh.fillLookupTables();
    textureNeedsCreation = false;
    // The texture now holds zeros, so the next upload sends the picture whatever its generation.
    uploadedValid = false;
}

void GlobeRenderer::Impl::uploadSlot(const ImageSlot& slot)
{
    if (slot.pixels()) {
        // Sending 8 MiB costs more than the rest of the frame: only send a changed picture.
        if (uploadEveryFrame || !uploadedValid || slot.pixelsGeneration() != uploadedGeneration) {
            glTexImage2D(GL_TEXTURE_2D, 0, 4, slot.width, slot.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         slot.pixels());
            uploadedValid = true;
            uploadedGeneration = slot.pixelsGeneration();
            ++uploads;
        }
    } else {
        // Only the top-left 256 x 256 block is cleared, and the texture no longer counts as
        // holding a picture, so the next real one is sent.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kEmptyBlock, kEmptyBlock, GL_RGBA, GL_UNSIGNED_BYTE,
                        scratch.data());
        uploadedValid = false;
    }
}

GlobeRenderer::GlobeRenderer() : impl_(new Impl) {}

GlobeRenderer::~GlobeRenderer()
{
    delete impl_;
}

void GlobeRenderer::setUploadEveryFrame(bool everyFrame)
{
    impl_->uploadEveryFrame = everyFrame;
}

uint64_t GlobeRenderer::uploadCount() const
{
    return impl_->uploads;
}

void GlobeRenderer::contextRecreated()
{
    // The old context's texture went with it; its name means nothing in the new one.
    impl_->textureName = 0;
    impl_->textureNeedsCreation = true;
    impl_->uploadedValid = false;
}

void GlobeRenderer::renderFrame(PlayerState& state, bool projectorHidden)
{
    const FrameToDraw frame = stepFrame(state, *state.panel, impl_->timing,
                                        ClockReading{clockCount(), clockFrequency()}, projectorHidden);
    if (frame.draw)
        drawFrame(frame);
}

void GlobeRenderer::drawFrame(const FrameToDraw& frame)
{
    Impl& r = *impl_;
    // Allocated here, before createTexture fills it and hands it to the GL.
    if (r.scratch.empty()) r.scratch.assign(kScratchBytes, 0);
    // renderFrame calls this only when draw is true, and stepFrame sets slot in that case.
    const ImageSlot& slot = *frame.slot;

    // A slot larger than the texture's recorded size also makes the texture anew.
    if (r.textureNeedsCreation || slot.width > r.textureWidth || slot.height > r.textureHeight)
        r.createTexture();
    r.uploadSlot(slot);

    if (frame.projectorAdjust)
        glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    else
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Pixel-exact projection, y downwards.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, frame.viewportWidth, frame.viewportHeight);
    // Top 0 and bottom height make y grow downward, one unit per pixel.
    glOrtho(0.0, frame.viewportWidth, frame.viewportHeight, 0.0, -10000.0, 10000.0);
    const double eye[3] = {0.0, 0.0, 10000.0};
    const double centre[3] = {0.0, 0.0, 0.0};
    const double up[3] = {0.0, 1.0, 0.0};
    multiplyLookAt(eye, centre, up);

    drawGlobe(r.mesh, r.importedMesh, frame);
}
