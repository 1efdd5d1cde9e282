#pragma once

#include <istream>
#include <string>
#include <vector>

#include "core/globe_overrides.h"

// Warp-mesh files: line 1 the mesh type (2: a rectangular grid; 1 is read the same way),
// line 2 "NX NY", then NX x NY lines "x y u v i", bottom row first, x varying fastest.
// x runs from -aspect to +aspect left to right and y from -1 to +1 bottom to top over the
// projector picture; u, v (0..1, v bottom to top) are the picture position shown there and
// i the brightness. Nodes with i = 0 or u, v outside 0..1 are not drawn.

constexpr int kMeshFileMinNodes = 2;
constexpr int kMeshFileMaxNodes = 4096;

// Reads a mesh from `in`. On a malformed file returns false with `error` naming the line
// ("line 7: ...") and `mesh` untouched.
bool parseMeshFile(std::istream& in, ImportedMesh& mesh, std::string& error);

// Opens and parses `path`; the mesh's path is set. `error` as parseMeshFile's, or why the
// file cannot be opened.
bool readMeshFile(const char* path, ImportedMesh& mesh, std::string& error);

// One node to write, at full precision.
struct MeshNodeValues {
    double x = 0.0;
    double y = 0.0;
    double u = 0.0;
    double v = 0.0;
    double i = 0.0;
};

// The text of a type-2 mesh file for `columns` x `rows` nodes (bottom row first), with
// nine significant digits.
std::string formatMeshFile(int columns, int rows, const std::vector<MeshNodeValues>& nodes);
