/*
 * Turns the triangles a frame's warp would be drawn with into a regular grid of mesh-file nodes.
 * sampleFrameMesh sizes a sampler to the viewport, takes the imported mesh if there is one and
 * otherwise the calibrated warp grid, and passes each triangle to add. add writes interpolated u,
 * v and brightness into every grid node inside the triangle, so a later triangle overwrites an
 * earlier one. nodes then walks the grid bottom row first, maps pixel positions to the file's x
 * and y ranges and folds u into [0, 1).
 */
#include "render/mesh_export.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "render/frame_step.h"

// Nodes sit at 0, step, 2*step and so on, up to the last multiple within the size. For example,
// 1024 / 8 + 1 gives 129 columns and 768 / 8 + 1 gives 97 rows, and samples_ holds one entry per
// node.
MeshNodeSampler::MeshNodeSampler(int width, int height, int step)
    : width_(width), height_(height), step_(step), columns_(width / step + 1), rows_(height / step + 1),
      samples_(std::size_t(columns_) * std::size_t(rows_))
{
}

void MeshNodeSampler::add(const WarpTriangle& t)
{
    const MeshVertex& a = t.corners[0];
    const MeshVertex& b = t.corners[1];
    const MeshVertex& c = t.corners[2];
    // d is twice the signed area and serves as the barycentric denominator; because wa and wb
    // divide by it, the weights come out right for either winding.
    const double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    // A triangle without area covers no pixel (the grid's centre row is one point).
    if (std::fabs(d) < 1e-9) return;
    const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    // Only nodes inside the bounding box are tested: ceil of the minimum and floor of the maximum
    // give the first and last node, clipped to the grid. For example, minX = 13 with step 8 starts
    // at column 2, which is x = 16.
    const int c0 = std::max(0, int(std::ceil(minX / step_)));
    const int c1 = std::min(columns_ - 1, int(std::floor(maxX / step_)));
    const int r0 = std::max(0, int(std::ceil(minY / step_)));
    const int r1 = std::min(rows_ - 1, int(std::floor(maxY / step_)));
    // Nodes on a shared edge belong to either triangle: both give the same coordinate there.
    constexpr double kEdge = -1e-9;
    for (int r = r0; r <= r1; ++r) {
        const double py = double(r * step_);
        for (int col = c0; col <= c1; ++col) {
            const double px = double(col * step_);
            // wa and wb are the node's barycentric weights for a and b, and wc makes the three sum
            // to 1. A node is inside when none is below kEdge.
            const double wa = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / d;
            const double wb = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / d;
            const double wc = 1.0 - wa - wb;
            if (wa < kEdge || wb < kEdge || wc < kEdge) continue;
            // Row-major index, top row first.
            Sample& sample = samples_[std::size_t(r) * std::size_t(columns_) + std::size_t(col)];
            sample.covered = true;
            sample.u = wa * a.u + wb * b.u + wc * c.u;
            sample.v = wa * a.v + wb * b.v + wc * c.v;
            sample.i = wa * t.brightness[0] + wb * t.brightness[1] + wc * t.brightness[2];
        }
    }
}

std::vector<MeshNodeValues> MeshNodeSampler::nodes() const
{
    // For example, 1024 / 768 makes x span about -1.333 to +1.333.
    const double aspect = double(width_) / double(height_);
    std::vector<MeshNodeValues> out;
    out.reserve(samples_.size());
    // Walking rows from the last one reverses the stored top-first order into the file's
    // bottom-first order. Row 0 maps to y = +1, and row 96 of a 768-high picture with step 8 maps
    // to y = -1.
    for (int row = rows_ - 1; row >= 0; --row) {
        const double y = 1.0 - 2.0 * double(row * step_) / height_;
        for (int col = 0; col < columns_; ++col) {
            const double x = (2.0 * double(col * step_) / width_ - 1.0) * aspect;
            const Sample& sample = samples_[std::size_t(row) * std::size_t(columns_) + std::size_t(col)];
            if (!sample.covered) {
                out.push_back(MeshNodeValues{x, y, -1.0, -1.0, 0.0});
                continue;
            }
            // The texture repeats across the seam: bring u into [0, 1), where nine digits
            // must not round it up to 1.
            double u = sample.u - std::floor(sample.u);
            // For example, u = 1.9999999999 folds to 0.9999999999, which %.9g would print as 1; it
            // snaps to 0, the same place on the repeating texture.
            if (u >= 1.0 - 5e-10) u = 0.0;
            // Clamping keeps v and brightness in the file's 0..1 range even when weights a hair
            // below zero, allowed by kEdge, push them slightly outside.
            const double v = std::clamp(sample.v, 0.0, 1.0);
            out.push_back(MeshNodeValues{x, y, u, v, std::clamp(sample.i, 0.0, 1.0)});
        }
    }
    return out;
}

MeshNodeSampler sampleFrameMesh(const FrameToDraw& frame)
{
    // Texture scales of 1, 1 are passed below, so u and v come out as whole-picture coordinates.
    MeshNodeSampler sampler(frame.viewportWidth, frame.viewportHeight, kExportStep);
    const auto add = [&](const WarpTriangle& triangle) { sampler.add(triangle); };
    // Picture coordinates: the whole texture, whatever share a slot would cover.
    constexpr double kSeamHalf = 0.5;
    // A loaded mesh file takes precedence over the calibrated grid.
    if (frame.importedMesh) {
        ImportedMeshWarp warp;
        warp.prepare(frame.importedMesh, restOrientation());
        warp.computeTextureCoordinates(frame.orientation, 1.0, 1.0);
        warp.forEachTriangle(kSeamHalf, frame.viewportWidth, frame.viewportHeight, add);
    } else {
        // Order matters: computeTextureCoordinates reads the tables fillLookupTables fills, and
        // the triangles come from the grid buildGrid places.
        auto mesh = std::make_unique<WarpMesh>();
        mesh->fillLookupTables();
        mesh->buildGrid(frame.calibration);
        mesh->computeTextureCoordinates(frame.orientation.x, frame.orientation.y, frame.orientation.z,
                                        1.0, 1.0);
        forEachComputedTriangle(*mesh, kSeamHalf, add);
    }
    return sampler;
}
