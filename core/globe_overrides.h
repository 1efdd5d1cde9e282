#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/image_slot.h"

// One node of a warp-mesh file: projector position x (-aspect..aspect, left to right) and
// y (-1..1, bottom to top), picture position u, v (0..1, v bottom to top) and brightness i.
struct MeshFileNode {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float i = 0.0f;
};

// A warp mesh read from a file: `columns` x `rows` nodes, bottom row first, x fastest.
struct ImportedMesh {
    std::string path;
    int columns = 0;
    int rows = 0;
    std::vector<MeshFileNode> nodes;

    const MeshFileNode& node(int column, int row) const
    {
        return nodes[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
    }
};

// What replaces the computed drawing: a mesh from a file in place of the calibrated grid, a
// built-in pattern in place of the shown picture. Both empty by default.
struct GlobeOverrides {
    // Shared so that the renderer can keep the mesh it prepared while the state moves on.
    std::shared_ptr<const ImportedMesh> mesh;
    // The operator has been told, once, that the calibration tab does not move the file's mesh.
    bool meshNoticeShown = false;
    // Shown instead of the current picture while set; playback goes on underneath.
    std::unique_ptr<ImageSlot> pattern;
};

// True exactly once while a mesh file is in use: the first time the calibration tab is shown,
// when the operator is to be told that its values do not move the file's mesh.
inline bool takeMeshCalibrationNotice(GlobeOverrides& overrides, bool calibrationTabShown)
{
    if (!overrides.mesh || !calibrationTabShown || overrides.meshNoticeShown) return false;
    overrides.meshNoticeShown = true;
    return true;
}
