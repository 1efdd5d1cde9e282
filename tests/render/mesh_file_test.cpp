/*
 * Tests the text mesh format and how it is drawn and sampled. parseMeshFile reads a type line (1
 * or 2), a "columns rows" line and one line of five numbers x y u v i per node; on any failure it
 * returns false, leaves the ImportedMesh as it was, and gives an error that starts with the line
 * number. formatMeshFile writes the same format back. ImportedMeshWarp turns a parsed mesh into
 * triangles; the tests call prepare, then computeTextureCoordinates, then forEachTriangle.
 * MeshNodeSampler samples triangles on a pixel grid back into node values, so sampleFrameMesh can
 * export the computed mesh and compare it with the file-driven one.
 */
#include "render/mesh_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "render/frame_step.h"
#include "render/mesh_export.h"
#include "render/warp_triangles.h"

namespace {

// Wraps the text in a stream so each case can be written as a plain string.
bool parse(const std::string& text, ImportedMesh& mesh, std::string& error)
{
    std::istringstream in(text);
    return parseMeshFile(in, mesh, error);
}

// The default line is one valid node: x 0, y 0, u 0.5, v 0.5, brightness 1.
std::string nodeLines(int count, const char* line = "0 0 0.5 0.5 1")
{
    std::string text;
    for (int k = 0; k < count; ++k) text += std::string(line) + "\n";
    return text;
}

TEST(MeshFile, RefusesMalformedFilesNamingTheLine)
{
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // expected at the start of the error
    };
    const Case cases[] = {
        {"empty file", "", "line 1: empty file"},
        {"unknown type", "3\n2 2\n" + nodeLines(4), "line 1: the mesh type must be 1 or 2"},
        {"type not a number", "two\n2 2\n" + nodeLines(4), "line 1: the mesh type"},
        {"type with a second word", "2 2\n2 2\n" + nodeLines(4), "line 1: the mesh type"},
        {"no size line", "2\n", "line 2: the file ends before the mesh size"},
        {"one size number", "2\n4\n" + nodeLines(4), "line 2: expected the mesh size"},
        {"size not whole", "2\n2.5 2\n" + nodeLines(5), "line 2: expected the mesh size"},
        {"size a word", "2\nfour 2\n" + nodeLines(8), "line 2: expected the mesh size"},
        {"fewer than 2 across", "2\n1 5\n" + nodeLines(5), "line 2: mesh size 1 x 5 is outside"},
        {"fewer than 2 down", "2\n5 1\n" + nodeLines(5), "line 2: mesh size 5 x 1 is outside"},
        {"negative size", "2\n-2 -2\n" + nodeLines(4), "line 2: mesh size -2 x -2 is outside"},
        {"more than 4096 across", "2\n4097 2\n", "line 2: mesh size 4097 x 2 is outside"},
        {"more than 4096 down", "2\n2 5000\n", "line 2: mesh size 2 x 5000 is outside"},
        {"size beyond long", "2\n99999999999999999999999 2\n", "line 2: expected the mesh size"},
        {"too few nodes", "2\n2 2\n" + nodeLines(3), "line 6: the file ends after 3 of 4 nodes"},
        {"huge claim, few nodes", "2\n4096 4096\n" + nodeLines(2),
         "line 5: the file ends after 2 of 16777216 nodes"},
        {"too many nodes", "2\n2 2\n" + nodeLines(5), "line 7: more lines than the 4 nodes"},
        {"four numbers", "2\n2 2\n" + nodeLines(2) + "0 0 0.5 0.5\n" + nodeLines(1),
         "line 5: expected 5 numbers"},
        {"six numbers", "2\n2 2\n0 0 0.5 0.5 1 1\n" + nodeLines(3), "line 3: expected 5 numbers"},
        {"empty line among the nodes", "2\n2 2\n" + nodeLines(1) + "\n" + nodeLines(3),
         "line 4: expected 5 numbers"},
        {"a word", "2\n2 2\n" + nodeLines(3) + "0 0 abc 0.5 1\n", "line 6: u is not a number: 'abc'"},
        {"a number with a tail", "2\n2 2\n0 0 0.5 0.5x 1\n" + nodeLines(3), "line 3: v is not a number"},
        {"a comma decimal", "2\n2 2\n0,5 0 0.5 0.5 1\n" + nodeLines(3), "line 3: x is not a number"},
        {"NaN", "2\n2 2\n" + nodeLines(1) + "0 nan 0.5 0.5 1\n" + nodeLines(2),
         "line 4: y is not a finite number: 'nan'"},
        {"infinity", "2\n2 2\n" + nodeLines(2) + "0 0 0.5 0.5 inf\n" + nodeLines(1),
         "line 5: i is not a finite number"},
        {"beyond single precision", "2\n2 2\n1e300 0 0.5 0.5 1\n" + nodeLines(3),
         "line 3: x is not a finite number"},
        {"beyond double precision", "2\n2 2\n" + nodeLines(3) + "0 0 1e999 0.5 1\n",
         "line 6: u is not a finite number"},
    };
    for (const Case& c : cases) {
        ImportedMesh mesh;
        // 7 is a marker value: a failed parse must not overwrite the mesh, even partly.
        mesh.columns = 7;
        std::string error;
        EXPECT_FALSE(parse(c.text, mesh, error)) << c.what;
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the expected text.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(mesh.columns, 7) << c.what << ": the mesh is left as it was";
        EXPECT_TRUE(mesh.nodes.empty()) << c.what;
    }
}

TEST(MeshFile, ReadsBothTypesWithTheirLineEndings)
{
    for (const char* type : {"1", "2"}) {
        for (const char* end : {"\n", "\r\n"}) {
            // Mixes a leading tab and spaces inside a node line with trailing empty and
            // whitespace-only lines, all of which the parser accepts, for both types and both line
            // endings.
            const std::string text = std::string(type) + end + "3 2" + end +
                                     "-1.3333 -1 0 0 1" + end + "0 -1 0.5 0 1" + end + "1.3333 -1 1 0 0.5" +
                                     end + "  -1.3333\t1 0 1 0" + end + "0 1 0.5 1 1" + end +
                                     "1.3333 1 -1 -1 0" + end + end + "  " + end;
            ImportedMesh mesh;
            std::string error;
            ASSERT_TRUE(parse(text, mesh, error)) << type << ": " << error;
            EXPECT_EQ(mesh.columns, 3);
            EXPECT_EQ(mesh.rows, 2);
            ASSERT_EQ(mesh.nodes.size(), 6u);
            // node takes the column first, then the row; nodes are stored row by row. So node(2,
            // 0) is the third line, with x 1.3333 and brightness 0.5.
            EXPECT_FLOAT_EQ(mesh.node(2, 0).x, 1.3333f);
            EXPECT_FLOAT_EQ(mesh.node(2, 0).i, 0.5f);
            EXPECT_FLOAT_EQ(mesh.node(0, 1).y, 1.0f);
            EXPECT_FLOAT_EQ(mesh.node(1, 1).u, 0.5f);
            // A u of -1 is accepted by the parser; it only marks the node as undrawn later.
            EXPECT_FLOAT_EQ(mesh.node(2, 1).u, -1.0f);
        }
    }
}

TEST(MeshFile, WrittenFileReadsBack)
{
    const std::vector<MeshNodeValues> nodes = {
        {-4.0 / 3.0, -1.0, 0.123456789, 0.987654321, 1.0},
        {4.0 / 3.0, -1.0, -1.0, -1.0, 0.0},
        {-4.0 / 3.0, 1.0, 0.0, 1.0, 1.0},
        {4.0 / 3.0, 1.0, 0.999999999, 0.5, 1.0},
    };
    // Arguments are columns, rows, then the nodes row by row; the header is always written as type
    // 2.
    const std::string text = formatMeshFile(2, 2, nodes);
    EXPECT_EQ(text.substr(0, 6), "2\n2 2\n");
    // Values are written with nine significant digits, and whole numbers are written without a
    // decimal part.
    EXPECT_NE(text.find("-1.33333333 -1 0.123456789 0.987654321 1\n"), std::string::npos) << text;
    ImportedMesh mesh;
    std::string error;
    ASSERT_TRUE(parse(text, mesh, error)) << error;
    // Compares as floats, because reading back narrows each value to single precision.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        EXPECT_FLOAT_EQ(mesh.nodes[k].x, float(nodes[k].x));
        EXPECT_FLOAT_EQ(mesh.nodes[k].u, float(nodes[k].u));
        EXPECT_FLOAT_EQ(mesh.nodes[k].v, float(nodes[k].v));
    }
}

TEST(MeshFile, MissingFileSaysWhy)
{
    ImportedMesh mesh;
    std::string error;
    // A path that cannot be opened fails with a reason and does not throw.
    EXPECT_FALSE(readMeshFile("/nonexistent/warp.txt", mesh, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// A 2 x 2 mesh over the whole projector picture.
std::shared_ptr<ImportedMesh> squareMesh(const MeshFileNode (&nodes)[4])
{
    // Shared ownership because both prepare and FrameToDraw::importedMesh take a shared_ptr. Nodes
    // go bottom left, bottom right, top left, top right.
    auto mesh = std::make_shared<ImportedMesh>();
    mesh->columns = mesh->rows = 2;
    mesh->nodes.assign(std::begin(nodes), std::end(nodes));
    return mesh;
}

int countTriangles(const ImportedMeshWarp& warp)
{
    int count = 0;
    // Only counts the triangles, drawn into a 1024 x 768 picture.
    warp.forEachTriangle(0.5, 1024, 768, [&](const WarpTriangle&) { ++count; });
    return count;
}

TEST(ImportedMeshWarp, UndrawnNodesDropTheirTriangles)
{
    // x runs from -4/3 to 4/3 across a 4:3 picture and y from -1 to 1.
    const float a = 4.0f / 3.0f;
    struct Case {
        const char* what;
        MeshFileNode topRight;
        int triangles;
    };
    // A node is undrawn when its brightness is 0 or its u or v falls outside [0, 1], with 0 and 1
    // included. The cell splits into two triangles and the top right corner is in only one of
    // them, so one undrawn top right corner leaves 1.
    const Case cases[] = {
        {"all drawn", {a, 1, 0.5f, 0.5f, 1}, 2},
        {"brightness 0", {a, 1, 0.5f, 0.5f, 0}, 1},
        {"u below 0", {a, 1, -0.01f, 0.5f, 1}, 1},
        {"u above 1", {a, 1, 1.01f, 0.5f, 1}, 1},
        {"v below 0", {a, 1, 0.5f, -1, 1}, 1},
        {"v above 1", {a, 1, 0.5f, 1.5f, 1}, 1},
        {"the edges 0 and 1 are drawn", {a, 1, 1.0f, 0.0f, 1}, 2},
    };
    for (const Case& c : cases) {
        const MeshFileNode nodes[4] = {{-a, -1, 0.4f, 0.4f, 1}, {a, -1, 0.6f, 0.4f, 1}, {-a, 1, 0.4f, 0.6f, 1},
                                       c.topRight};
        ImportedMeshWarp warp;
        warp.prepare(squareMesh(nodes), restOrientation());
        warp.computeTextureCoordinates(restOrientation(), 1.0, 1.0);
        EXPECT_EQ(countTriangles(warp), c.triangles) << c.what;
    }
    // Two undrawn corners leave nothing of the cell.
    const MeshFileNode two[4] = {{-a, -1, 0.4f, 0.4f, 0}, {a, -1, 0.6f, 0.4f, 1}, {-a, 1, 0.4f, 0.6f, 1},
                                 {a, 1, -1, -1, 0}};
    // The bottom left corner is in the first triangle and the top right in the other, so both are
    // dropped.
    ImportedMeshWarp warp;
    warp.prepare(squareMesh(two), restOrientation());
    warp.computeTextureCoordinates(restOrientation(), 1.0, 1.0);
    EXPECT_EQ(countTriangles(warp), 0);
}

TEST(ImportedMeshWarp, RestOrientationGivesTheFilesCoordinatesAndPixels)
{
    const float a = 4.0f / 3.0f;
    const MeshFileNode nodes[4] = {{-a, -1, 0.1f, 0.2f, 1}, {a, -1, 0.7f, 0.3f, 0.5f}, {-a, 1, 0.25f, 0.8f, 1},
                                   {a, 1, 0.9f, 0.6f, 1}};
    ImportedMeshWarp warp;
    warp.prepare(squareMesh(nodes), restOrientation());
    warp.computeTextureCoordinates(restOrientation(), 1.0, 1.0);
    std::vector<WarpTriangle> triangles;
    // The first argument differs from the 2.0 used below; this test only checks the corners it
    // reads.
    warp.forEachTriangle(0.5, 1024, 768, [&](const WarpTriangle& t) { triangles.push_back(t); });
    ASSERT_EQ(triangles.size(), 2u);
    // First triangle: bottom left, bottom right, top left; the bottom row is at y = 768.
    const MeshVertex& bl = triangles[0].corners[0];
    const MeshVertex& br = triangles[0].corners[1];
    const MeshVertex& tl = triangles[0].corners[2];
    // File x from -4/3 to 4/3 maps to pixels 0 to 1024. File y from -1 to 1 maps to 768 down to 0,
    // so y is flipped.
    EXPECT_NEAR(bl.x, 0.0, 1e-3);
    EXPECT_NEAR(bl.y, 768.0, 1e-3);
    EXPECT_NEAR(br.x, 1024.0, 1e-3);
    EXPECT_NEAR(tl.y, 0.0, 1e-3);
    EXPECT_NEAR(bl.u, 0.1, 1e-5);
    EXPECT_NEAR(bl.v, 0.2, 1e-5);
    // 0.7 is more than half the picture from 0.1: the seam rule takes it one width left.
    EXPECT_NEAR(br.u, 0.7 - 1.0, 1e-5);
    EXPECT_NEAR(br.v, 0.3, 1e-5);
    // Brightness is carried per corner from the node, here the bottom right node's 0.5.
    EXPECT_FLOAT_EQ(triangles[0].brightness[1], 0.5f);
    EXPECT_NEAR(tl.u, 0.25, 1e-5);
    EXPECT_NEAR(tl.v, 0.8, 1e-5);

    // Spinning the globe about its axis (which the rest tilt leans) moves every point the same
    // way the computed grid's points move: compare with the picture position turned directly.
    warp.computeTextureCoordinates(FrameOrientation{-22.0, 90.0, 0.0}, 1.0, 1.0);
    triangles.clear();
    warp.forEachTriangle(2.0, 1024, 768, [&](const WarpTriangle& t) { triangles.push_back(t); });
    double rest[3][3], turned[3][3], q[3];
    orientationMatrix(-22.0, 0.0, 0.0, rest);
    orientationMatrix(-22.0, 90.0, 0.0, turned);
    spherePointOf(0.25, 0.8, q);
    double p[3], t[3];
    // Multiplying by the transposed rest matrix undoes the rest orientation, so p is the point
    // before any turn.
    for (int c = 0; c < 3; ++c) p[c] = rest[0][c] * q[0] + rest[1][c] * q[1] + rest[2][c] * q[2];
    // Then the turned orientation is applied, and the result is converted back to picture
    // coordinates for comparison.
    for (int r = 0; r < 3; ++r) t[r] = turned[r][0] * p[0] + turned[r][1] * p[1] + turned[r][2] * p[2];
    double u, v;
    pictureCoordinateOf(t[0], t[1], t[2], u, v);
    EXPECT_NEAR(triangles[0].corners[2].u, u, 1e-5);
    EXPECT_NEAR(triangles[0].corners[2].v, v, 1e-5);
    EXPECT_GT(std::fabs(u - 0.25), 0.05) << "the spin moved the point";
}

TEST(WarpMeshPicture, SpherePointIsThePictureCoordinatesInverse)
{
    // Checks values just either side of 0.5 and near both edges: every sphere point has unit
    // length and converts back to the same u and v.
    for (double u : {0.01, 0.2, 0.49, 0.5, 0.51, 0.75, 0.99})
        for (double v : {0.05, 0.3, 0.5, 0.8, 0.95}) {
            double q[3], back[2];
            spherePointOf(u, v, q);
            EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 1.0, 1e-12);
            pictureCoordinateOf(q[0], q[1], q[2], back[0], back[1]);
            EXPECT_NEAR(back[0], u, 1e-9) << u << " " << v;
            EXPECT_NEAR(back[1], v, 1e-9) << u << " " << v;
        }
}

TEST(MeshNodeSampler, InterpolatesInsideTheCoveringTriangle)
{
    // One node every 8 pixels of a 64 x 48 picture gives 64 / 8 + 1 = 9 columns and 48 / 8 + 1 = 7
    // rows, 63 nodes in all.
    MeshNodeSampler sampler(64, 48, 8);
    EXPECT_EQ(sampler.columns(), 9);
    EXPECT_EQ(sampler.rows(), 7);
    // u follows x / 64, v follows 1 - y / 48 inside a triangle over the left part.
    const auto vertex = [](double x, double y) { return MeshVertex{x / 64.0, 1.0 - y / 48.0, x, y}; };
    sampler.add(WarpTriangle{{vertex(0, 0), vertex(40, 0), vertex(0, 40)}});
    // A later triangle over the top right corner, shifted across the seam, covers the first.
    WarpTriangle later{{MeshVertex{1.25, 0.5, 32, 0}, MeshVertex{1.25, 0.5, 64, 0}, MeshVertex{1.25, 0.5, 64, 16}}};
    sampler.add(later);
    const std::vector<MeshNodeValues> nodes = sampler.nodes();
    ASSERT_EQ(nodes.size(), 63u);
    // Bottom row first: the node of pixel (8, 16) is in row 6 - 2 = 4 of the file.
    const MeshNodeValues& inside = nodes[4 * 9 + 1];
    EXPECT_NEAR(inside.x, (2.0 * 8 / 64 - 1.0) * 4.0 / 3.0, 1e-12);
    EXPECT_NEAR(inside.y, 1.0 - 2.0 * 16 / 48, 1e-12);
    EXPECT_NEAR(inside.u, 8.0 / 64.0, 1e-12);
    EXPECT_NEAR(inside.v, 1.0 - 16.0 / 48.0, 1e-12);
    EXPECT_EQ(inside.i, 1.0);
    // On the hypotenuse (40, 0)-(0, 40): pixel (16, 24) is covered.
    EXPECT_NEAR(nodes[3 * 9 + 2].u, 16.0 / 64.0, 1e-12);
    // Just outside it: pixel (24, 24).
    EXPECT_EQ(nodes[3 * 9 + 3].u, -1.0);
    EXPECT_EQ(nodes[3 * 9 + 3].v, -1.0);
    EXPECT_EQ(nodes[3 * 9 + 3].i, 0.0);
    // Pixel (32, 0) is in both triangles: the later one wins, u brought into [0, 1).
    EXPECT_NEAR(nodes[6 * 9 + 4].u, 0.25, 1e-12);
    EXPECT_NEAR(nodes[6 * 9 + 4].v, 0.5, 1e-12);
}

// The computed mesh exported at rest, read back and turned, shows what the computed mesh
// shows turned: the exported file carries the warp, the globe's turning stays the player's.
TEST(MeshNodeSampler, ExportedRestMeshTurnsLikeTheComputedMesh)
{
    FrameToDraw frame;
    frame.viewportWidth = 1024;
    frame.viewportHeight = 768;
    frame.calibration.shiftX = 12.0;
    frame.calibration.scaleX = 1.05;
    frame.calibration.shiftY = -8.0;
    frame.calibration.scaleY = 0.95;
    frame.orientation = restOrientation();
    // 129 = 1024 / 8 + 1 and 97 = 768 / 8 + 1. The calibration is nonzero, so the exported file
    // carries a shifted and scaled warp.
    const std::string text = formatMeshFile(129, 97, sampleFrameMesh(frame).nodes());
    auto imported = std::make_shared<ImportedMesh>();
    std::string error;
    std::istringstream in(text);
    ASSERT_TRUE(parseMeshFile(in, *imported, error)) << error;

    for (const FrameOrientation turned : {restOrientation(), FrameOrientation{10.0, 70.0, 30.0}}) {
        frame.orientation = turned;
        // Without an imported mesh, sampleFrameMesh samples the computed mesh; with one, it
        // samples the file.
        frame.importedMesh = nullptr;
        const std::vector<MeshNodeValues> computed = sampleFrameMesh(frame).nodes();
        frame.importedMesh = imported;
        const std::vector<MeshNodeValues> fromFile = sampleFrameMesh(frame).nodes();
        ASSERT_EQ(computed.size(), fromFile.size());
        int compared = 0, inside = 0;
        double worst = 0.0;
        for (std::size_t k = 0; k < computed.size(); ++k) {
            // Only nodes inside the computed picture count towards the 80 % share checked below.
            if (computed[k].i == 0.0) continue;
            ++inside;
            if (fromFile[k].i == 0.0) continue;  // the file's grid ends a little inside the rim
            // Away from the poles, where u means little.
            if (std::fabs(computed[k].v - 0.5) > 0.4) continue;
            double du = std::fabs(computed[k].u - fromFile[k].u);
            // u wraps at the seam: for example 0.99 against 0.01 is 0.02 apart, not 0.98.
            du = std::min(du, 1.0 - du);
            // Scaling the u error by the cosine of the latitude turns it into a distance along the
            // sphere, comparable with the v error.
            worst = std::max({worst, du * std::cos((computed[k].v - 0.5) * M_PI),
                              std::fabs(computed[k].v - fromFile[k].v)});
            ++compared;
        }
        EXPECT_GT(compared, 0.8 * inside) << turned.y;
        // Linear interpolation between nodes 8 pixels apart against the polar grid's own.
        EXPECT_LT(worst, 0.004) << turned.y;
    }
}

TEST(MeshNodeSampler, CalibrationMovesOnlyTheComputedMesh)
{
    const float a = 4.0f / 3.0f;
    const MeshFileNode square[4] = {{-a, -1, 0.4f, 0.4f, 1}, {a, -1, 0.6f, 0.4f, 1}, {-a, 1, 0.4f, 0.6f, 1},
                                    {a, 1, 0.6f, 0.6f, 1}};
    FrameToDraw frame;
    frame.viewportWidth = 1024;
    frame.viewportHeight = 768;
    frame.orientation = restOrientation();
    for (const bool fromFile : {false, true}) {
        // The same calibration is tried with and without the imported square, each time starting
        // from the default calibration.
        frame.importedMesh = fromFile ? squareMesh(square) : nullptr;
        frame.calibration = MeshCalibration{};
        const std::vector<MeshNodeValues> plain = sampleFrameMesh(frame).nodes();
        frame.calibration.shiftX = 40.0;
        frame.calibration.scaleY = 0.8;
        frame.calibration.projector[0] = 5.0f;
        const std::vector<MeshNodeValues> calibrated = sampleFrameMesh(frame).nodes();
        int moved = 0;
        for (std::size_t k = 0; k < plain.size(); ++k)
            if (plain[k].u != calibrated[k].u || plain[k].v != calibrated[k].v) ++moved;
        // The file's nodes already fix u and v, so calibration leaves them alone. The computed
        // mesh moves at more than 1000 of its nodes.
        if (fromFile)
            EXPECT_EQ(moved, 0);
        else
            EXPECT_GT(moved, 1000);
    }
}

}  // namespace
