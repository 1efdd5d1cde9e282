#pragma once

#include <vector>

#include "render/mesh_file.h"
#include "render/warp_triangles.h"

struct FrameToDraw;

// The exported grid: a node every 8 projector pixels, 0 to 1024 across and 0 to 768 down.
constexpr int kExportStep = 8;

// Samples drawn triangles at a regular grid of projector positions, as the rasteriser would:
// a node takes the texture coordinate interpolated inside the triangle that covers it, and
// a later triangle covers an earlier one.
class MeshNodeSampler {
public:
    MeshNodeSampler(int width, int height, int step);

    void add(const WarpTriangle& triangle);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // The nodes, bottom row first: x from -aspect to +aspect, y from -1 to +1, u brought into
    // [0, 1); nodes no triangle covers get u = v = -1 and i = 0.
    std::vector<MeshNodeValues> nodes() const;

private:
    struct Sample {
        bool covered = false;
        double u = 0.0;
        double v = 0.0;
        double i = 0.0;
    };
    int width_;
    int height_;
    int step_;
    int columns_;
    int rows_;
    // Top row first, as the projector picture's pixels.
    std::vector<Sample> samples_;
};

// The warp `frame` would be drawn with (the mesh file in use, else the calibrated grid, turned
// to the frame's orientation), in picture coordinates, sampled on the export grid of a
// `frame.viewportWidth` x `frame.viewportHeight` projector picture.
MeshNodeSampler sampleFrameMesh(const FrameToDraw& frame);
