/*
 * Turns a mesh file's nodes into sphere points once per mesh and rest orientation, then each frame
 * turns those points and maps them back to texture coordinates. It also holds the drawn-node test
 * and the seam rule that the triangle emitter in the header uses. prepare fills nodes_ and must
 * run before computeTextureCoordinates, which only rewrites u and v of the nodes already there.
 */
#include "render/warp_triangles.h"

#include <cmath>

bool meshNodeDrawn(const MeshFileNode& node)
{
    return node.i > 0.0f && node.u >= 0.0f && node.u <= 1.0f && node.v >= 0.0f && node.v <= 1.0f;
}

void applySeamRule(WarpTriangle& triangle, double seamHalf)
{
    const double u0 = triangle.corners[0].u;
    for (int i = 1; i < 3; ++i) {
        // Corners are compared only with corner 0, never with each other; with seamHalf 0.5, u0
        // 0.95 and a corner at 0.05, the gap 0.9 exceeds 0.5, so that corner becomes 1.05.
        if (u0 - triangle.corners[i].u > seamHalf)
            triangle.corners[i].u += 1.0;
        else if (triangle.corners[i].u - u0 > seamHalf)
            triangle.corners[i].u -= 1.0;
    }
}

void ImportedMeshWarp::prepare(const std::shared_ptr<const ImportedMesh>& mesh, const FrameOrientation& rest)
{
    // The mesh is compared by pointer, and the angles must match exactly.
    if (mesh == mesh_ && rest.x == rest_.x && rest.y == rest_.y && rest.z == rest_.z) return;
    mesh_ = mesh;
    rest_ = rest;
    nodes_.clear();
    // With a null mesh nodes_ stays empty, so the other methods draw and compute nothing.
    if (!mesh_) return;
    // The rest orientation's rotation is orthonormal: its transpose takes a picture position
    // back to the sphere point in the mesh's frame.
    double m[3][3];
    orientationMatrix(rest.x, rest.y, rest.z, m);
    nodes_.resize(mesh_->nodes.size());
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const MeshFileNode& file = mesh_->nodes[n];
        Node& node = nodes_[n];
        node.drawn = meshNodeDrawn(file);
        if (!node.drawn) continue;
        double q[3];
        spherePointOf(file.u, file.v, q);
        for (int c = 0; c < 3; ++c)
            node.sphere[c] = float(m[0][c] * q[0] + m[1][c] * q[1] + m[2][c] * q[2]);
    }
}

void ImportedMeshWarp::computeTextureCoordinates(const FrameOrientation& frame, double texScaleU,
                                                 double texScaleV)
{
    double m[3][3];
    orientationMatrix(frame.x, frame.y, frame.z, m);
    for (Node& node : nodes_) {
        if (!node.drawn) continue;
        const double p[3] = {node.sphere[0], node.sphere[1], node.sphere[2]};
        double q[3];
        // When frame equals rest, this undoes prepare's transposed product and gives back the
        // file's u and v, scaled.
        for (int r = 0; r < 3; ++r) q[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2];
        double u = 0.0, v = 0.0;
        pictureCoordinateOf(q[0], q[1], q[2], u, v);
        node.u = float(u * texScaleU);
        node.v = float(v * texScaleV);
    }
}
