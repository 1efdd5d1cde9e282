#pragma once

#include <memory>
#include <vector>

#include "core/frame_types.h"
#include "core/globe_overrides.h"
#include "render/warp_mesh.h"

// One drawn triangle of the warp: projector pixels (y down), texture coordinates with the seam
// rule applied, and a brightness per corner.
struct WarpTriangle {
    MeshVertex corners[3];
    float brightness[3] = {1.0f, 1.0f, 1.0f};
};

// The computed mesh's quads as the renderer draws them (a strip of four corners: the
// triangles 0 1 2 and 1 2 3), in drawing order.
template <typename Visit>
void forEachComputedTriangle(const WarpMesh& mesh, double seamHalf, Visit&& visit)
{
    for (int row = 0; row < WarpMesh::kRows - 1; ++row) {
        for (int column = 0; column < WarpMesh::kColumns - 1; ++column) {
            MeshVertex corners[4];
            mesh.quad(row, column, seamHalf, corners);
            visit(WarpTriangle{{corners[0], corners[1], corners[2]}});
            visit(WarpTriangle{{corners[1], corners[2], corners[3]}});
        }
    }
}

// A mesh file's nodes, ready to be turned with the globe.
//
// The file's u, v are what the globe shows at the rest orientation. Each node therefore keeps
// the sphere point, in the mesh's own frame, that the rest orientation brings to that picture
// position; a frame turns these points exactly as it turns the computed grid's.
class ImportedMeshWarp {
public:
    // Prepares `mesh` taken at the orientation `rest` (degrees); nothing to do when it is the
    // mesh already prepared.
    void prepare(const std::shared_ptr<const ImportedMesh>& mesh, const FrameOrientation& rest);
    const ImportedMesh* mesh() const { return mesh_.get(); }

    // Texture coordinates of every drawn node for the frame orientation (degrees).
    void computeTextureCoordinates(const FrameOrientation& frame, double texScaleU, double texScaleV);

    // The drawn triangles in drawing order, in pixels of a `width` x `height` projector
    // picture (x from -aspect to +aspect, aspect = width / height): per grid cell two
    // triangles when its four nodes are drawn, the one of the three drawn nodes when one is
    // not, none otherwise.
    template <typename Visit>
    void forEachTriangle(double seamHalf, int width, int height, Visit&& visit) const;

private:
    struct Node {
        float sphere[3] = {0.0f, 0.0f, 0.0f};
        float u = 0.0f;
        float v = 0.0f;
        bool drawn = false;
    };
    MeshVertex vertex(int column, int row, int width, int height) const;
    void emit(const int (&cells)[3][2], double seamHalf, int width, int height, auto& visit) const;

    std::shared_ptr<const ImportedMesh> mesh_;
    FrameOrientation rest_;
    std::vector<Node> nodes_;
};

// True when a file node is drawn: its brightness above 0 and u, v within 0..1.
bool meshNodeDrawn(const MeshFileNode& node);

// The seam rule for a triangle: corners more than `seamHalf` away from the first corner in u
// are moved by one texture width towards it.
void applySeamRule(WarpTriangle& triangle, double seamHalf);

inline MeshVertex ImportedMeshWarp::vertex(int column, int row, int width, int height) const
{
    const MeshFileNode& file = mesh_->node(column, row);
    const Node& node = nodes_[std::size_t(row) * std::size_t(mesh_->columns) + std::size_t(column)];
    const double aspect = double(width) / double(height);
    return MeshVertex{node.u, node.v, (double(file.x) / aspect + 1.0) * 0.5 * width,
                      (1.0 - double(file.y)) * 0.5 * height};
}

void ImportedMeshWarp::emit(const int (&cells)[3][2], double seamHalf, int width, int height,
                            auto& visit) const
{
    WarpTriangle triangle;
    for (int k = 0; k < 3; ++k) {
        triangle.corners[k] = vertex(cells[k][0], cells[k][1], width, height);
        const float i = mesh_->node(cells[k][0], cells[k][1]).i;
        triangle.brightness[k] = i > 1.0f ? 1.0f : i;
    }
    applySeamRule(triangle, seamHalf);
    visit(triangle);
}

template <typename Visit>
void ImportedMeshWarp::forEachTriangle(double seamHalf, int width, int height, Visit&& visit) const
{
    if (!mesh_) return;
    const int columns = mesh_->columns;
    const auto drawn = [&](int c, int r) {
        return nodes_[std::size_t(r) * std::size_t(columns) + std::size_t(c)].drawn;
    };
    for (int r = 0; r + 1 < mesh_->rows; ++r) {
        for (int c = 0; c + 1 < columns; ++c) {
            const bool bl = drawn(c, r), br = drawn(c + 1, r);
            const bool tl = drawn(c, r + 1), tr = drawn(c + 1, r + 1);
            const int count = int(bl) + int(br) + int(tl) + int(tr);
            if (count == 4) {
                const int first[3][2] = {{c, r}, {c + 1, r}, {c, r + 1}};
                const int second[3][2] = {{c + 1, r}, {c + 1, r + 1}, {c, r + 1}};
                emit(first, seamHalf, width, height, visit);
                emit(second, seamHalf, width, height, visit);
            } else if (count == 3) {
                int cells[3][2];
                int k = 0;
                const int all[4][2] = {{c, r}, {c + 1, r}, {c + 1, r + 1}, {c, r + 1}};
                const bool on[4] = {bl, br, tr, tl};
                for (int n = 0; n < 4; ++n)
                    if (on[n]) {
                        cells[k][0] = all[n][0];
                        cells[k][1] = all[n][1];
                        ++k;
                    }
                emit(cells, seamHalf, width, height, visit);
            }
        }
    }
}
