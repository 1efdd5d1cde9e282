/*
 * Copies the back buffer of the current GL context into a tightly packed RGB byte array sized from
 * the given width and height.
 */
#include "render/frame_capture.h"

#include <GL/gl.h>

bool captureDrawnFrame(int width, int height, std::vector<uint8_t>& rgb)
{
    if (width <= 0 || height <= 0)
        return false;
    rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    glReadBuffer(GL_BACK);
    // Alignment 1 keeps rows unpadded: width 5 gives 15-byte rows, not 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return glGetError() == GL_NO_ERROR;
}
