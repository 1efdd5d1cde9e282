#include "render/warp_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The mesh is large (several hundred KiB); keep it off the stack.
std::unique_ptr<WarpMesh> builtMesh(const MeshCalibration& calibration = {})
{
    auto mesh = std::make_unique<WarpMesh>();
    mesh->fillLookupTables();
    mesh->buildGrid(calibration);
    return mesh;
}

// Latitude and longitude (degrees) of the sphere sample behind node (row, column): rows run
// from 60 degrees south at the rim to the pole in 3-degree steps, columns round the globe in
// 3-degree steps from -180. The sine tables quantise a sample point to 1/3600 of the range.
double nodeLatitude(int row)
{
    return -60.0 + 3.0 * row;
}

double nodeLongitude(int column)
{
    return -180.0 + 3.0 * column;
}

// How far quantising a sample point to the tables may move it, as a share of the texture's
// width or height: the index is truncated, which loses up to one whole table step.
constexpr double kTableStep = 1.5 / 3600.0;

TEST(WarpMesh, StartsUnbuiltAndUnfilled)
{
    auto mesh = std::make_unique<WarpMesh>();
    EXPECT_FALSE(mesh->gridBuilt());
    EXPECT_FALSE(mesh->lookupTablesFilled());
    mesh->fillLookupTables();
    mesh->buildGrid({});
    EXPECT_TRUE(mesh->gridBuilt());
    EXPECT_TRUE(mesh->lookupTablesFilled());
}

TEST(WarpMesh, DefaultGridCentreAndRimEllipse)
{
    auto mesh = builtMesh();
    for (int column = 0; column < WarpMesh::kColumns; ++column) {
        EXPECT_NEAR(mesh->grid[50][column].x, 511.0, 1e-9) << column;
        EXPECT_NEAR(mesh->grid[50][column].y, 388.15, 1e-9) << column;
    }
    // Every fifth node of the rim row is a key point on the calibrated ellipse.
    for (int column = 0; column < WarpMesh::kColumns; column += 5) {
        const double dx = (mesh->grid[0][column].x - 511.0) / 364.0;
        const double dy = (mesh->grid[0][column].y - 388.15) / 382.2;
        EXPECT_NEAR(dx * dx + dy * dy, 1.0, 1e-9) << column;
        // Azimuth 0 at the top, growing clockwise (towards +x first).
        const double azimuth = std::atan2(dx, -dy) * 180.0 / M_PI;
        const double difference = std::remainder(azimuth - 3.0 * column, 360.0);
        EXPECT_NEAR(difference, 0.0, 1e-6) << column;
    }
    EXPECT_NEAR(mesh->grid[0][0].y, 388.15 - 382.2, 1e-9);
    EXPECT_NEAR(mesh->grid[0][30].x, 511.0 + 364.0, 1e-9);
}

TEST(WarpMesh, CalibrationMovesAndScalesTheGrid)
{
    auto reference = builtMesh();
    struct Case {
        MeshCalibration calibration;
        double scaleX, scaleY, moveX, moveY;
    };
    const Case cases[] = {
        {{10.0, 1.0, -4.0, 1.0, {0.0f, 0.0f}}, 1.0, 1.0, 10.0, -4.0},
        {{0.0, 1.0, 0.0, 1.0, {3.0f, -2.0f}}, 1.0, 1.0, 3.0, -2.0},
        {{2.0, 1.0, 1.0, 1.0, {-1.0f, 1.0f}}, 1.0, 1.0, 1.0, 2.0},
        {{0.0, 0.5, 0.0, 1.0, {0.0f, 0.0f}}, 0.5, 1.0, 0.0, 0.0},
        {{0.0, 1.0, 0.0, 2.0, {0.0f, 0.0f}}, 1.0, 2.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        auto mesh = builtMesh(c.calibration);
        // Scaling works about the calibrated centre (511, 388.15), moving shifts everything.
        for (int row = 0; row < WarpMesh::kRows; row += 5) {
            for (int column = 0; column < WarpMesh::kColumns; column += 5) {
                const MeshPoint& base = reference->grid[row][column];
                const MeshPoint& node = mesh->grid[row][column];
                EXPECT_NEAR(node.x, 511.0 + c.scaleX * (base.x - 511.0) + c.moveX, 1e-9);
                // The vertical scale applies around the lens centre less its 17-pixel lift.
                const double expectedY =
                    401.0 + c.scaleY * (base.y - 401.0 - 5.0) + 5.0 + c.moveY;
                EXPECT_NEAR(node.y, expectedY, 1e-9) << row << "," << column;
            }
        }
    }
}

TEST(WarpMesh, ZeroScaleCollapsesToTheCentre)
{
    MeshCalibration calibration;
    calibration.scaleX = 0.0;
    calibration.scaleY = 0.0;
    calibration.shiftX = 7.0;
    auto mesh = builtMesh(calibration);
    for (const auto& row : mesh->grid) {
        for (const MeshPoint& node : row) {
            EXPECT_DOUBLE_EQ(node.x, 518.0);
            EXPECT_DOUBLE_EQ(node.y, 406.0);
        }
    }
    mesh->computeTextureCoordinates(-22.0, 0.0, 0.0, 1.0, 1.0);
    for (int row = 0; row < WarpMesh::kRows; ++row)
        for (int column = 0; column < WarpMesh::kColumns; ++column)
            EXPECT_TRUE(std::isfinite(mesh->texU[row][column]) && std::isfinite(mesh->texV[row][column]));
}

TEST(WarpMesh, ZeroAnglesMapLongitudeAndLatitudeLinearly)
{
    auto mesh = builtMesh();
    mesh->computeTextureCoordinates(0.0, 0.0, 0.0, 1.0, 1.0);
    // The pole row (50) and the seam columns (longitude -180 / +180) are ambiguous.
    for (int row = 0; row < WarpMesh::kRows - 1; ++row) {
        for (int column = 1; column < WarpMesh::kColumns - 1; ++column) {
            EXPECT_NEAR(mesh->texU[row][column], 0.5 - nodeLongitude(column) / 360.0, kTableStep)
                << row << "," << column;
            EXPECT_NEAR(mesh->texV[row][column], 0.5 + nodeLatitude(row) / 180.0, kTableStep)
                << row << "," << column;
        }
    }
    // The texture scales multiply the coordinates.
    mesh->computeTextureCoordinates(0.0, 0.0, 0.0, 0.5, 2.0);
    EXPECT_NEAR(mesh->texU[10][40], 0.5 * (0.5 - nodeLongitude(40) / 360.0), 0.5 * kTableStep);
    EXPECT_NEAR(mesh->texV[10][40], 2.0 * (0.5 + nodeLatitude(10) / 180.0), 2.0 * kTableStep);
}

TEST(WarpMesh, TurningAboutTheSpinAxisShiftsLongitude)
{
    auto mesh = builtMesh();
    // A turn by Y degrees shows longitude lon - Y where lon was shown before.
    mesh->computeTextureCoordinates(0.0, 30.0, 0.0, 1.0, 1.0);
    for (int row = 0; row < 45; row += 4) {
        for (int column = 20; column < 100; column += 7) {
            double expected = 0.5 - (nodeLongitude(column) - 30.0) / 360.0;
            EXPECT_NEAR(mesh->texU[row][column], expected, kTableStep) << row << "," << column;
        }
    }
}

TEST(WarpMesh, CoordinatesStayInRangeForAnyOrientation)
{
    auto mesh = builtMesh();
    // The constants' rounding lets a coordinate pass 0 or 1 by a few units in the 14th place.
    const double slack = 1e-12;
    // Includes orientations that bring nodes within hundredths of a degree of a pole.
    const double angles[] = {-180.0, -90.0, -89.99, -60.0, -22.0, -0.01, 0.0, 0.01, 30.0, 89.99, 90.0, 135.0};
    for (double x : angles) {
        for (double y : angles) {
            for (double z : {0.0, 45.0, -90.0, 90.0}) {
                mesh->computeTextureCoordinates(x, y, z, 1.0, 1.0);
                for (int row = 0; row < WarpMesh::kRows; ++row) {
                    for (int column = 0; column < WarpMesh::kColumns; ++column) {
                        const double u = mesh->texU[row][column];
                        const double v = mesh->texV[row][column];
                        ASSERT_TRUE(u >= -slack && u <= 1.0 + slack) << x << " " << y << " " << z << ": " << u;
                        ASSERT_TRUE(v >= -slack && v <= 1.0 + slack) << x << " " << y << " " << z << ": " << v;
                    }
                }
            }
        }
    }
}

TEST(WarpMesh, RotationCacheFollowsTheAngles)
{
    auto cached = builtMesh();
    const double orientations[][3] = {{-22, 0, 0}, {10, 20, 30}, {10, 20, 31}, {-22, 0, 0}, {10, 20, 30}};
    for (const auto& o : orientations) {
        auto fresh = builtMesh();
        cached->computeTextureCoordinates(o[0], o[1], o[2], 1.0, 1.0);
        fresh->computeTextureCoordinates(o[0], o[1], o[2], 1.0, 1.0);
        for (int row = 0; row < WarpMesh::kRows; ++row) {
            for (int column = 0; column < WarpMesh::kColumns; ++column) {
                ASSERT_EQ(cached->texU[row][column], fresh->texU[row][column]);
                ASSERT_EQ(cached->texV[row][column], fresh->texV[row][column]);
            }
        }
    }
}

TEST(WarpMesh, SeamRuleShiftsQuadsAcrossTheEdge)
{
    auto mesh = builtMesh();
    struct Case {
        double u[4];
        double expected[4];
    };
    const Case cases[] = {
        {{0.99, 0.01, 0.98, 0.02}, {0.99, 1.01, 0.98, 1.02}},   // right edge: wrap forward
        {{0.01, 0.99, 0.02, 0.98}, {0.01, -0.01, 0.02, -0.02}}, // left edge: wrap back
        {{0.40, 0.60, 0.45, 0.55}, {0.40, 0.60, 0.45, 0.55}},   // ordinary quad: unchanged
        {{0.25, 0.75, 0.25, 0.75}, {0.25, 0.75, 0.25, 0.75}},   // exactly half apart: unchanged
    };
    for (const Case& c : cases) {
        mesh->texU[7][9] = c.u[0];
        mesh->texU[7][10] = c.u[1];
        mesh->texU[8][9] = c.u[2];
        mesh->texU[8][10] = c.u[3];
        MeshVertex corners[4];
        mesh->quad(7, 9, 0.5, corners);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(corners[i].u, c.expected[i], 1e-12) << i;
        // Strip order: (v, c), (v, c+1), (v+1, c), (v+1, c+1).
        EXPECT_EQ(corners[1].x, mesh->grid[7][10].x);
        EXPECT_EQ(corners[2].y, mesh->grid[8][9].y);
    }

    // In a real frame no drawn quad spans more than half the picture after the rule.
    mesh->computeTextureCoordinates(-22.0, 123.0, 0.0, 1.0, 1.0);
    for (int row = 0; row < WarpMesh::kRows - 1; ++row) {
        for (int column = 0; column < WarpMesh::kColumns - 1; ++column) {
            MeshVertex corners[4];
            mesh->quad(row, column, 0.5, corners);
            for (int i = 1; i < 4; ++i) ASSERT_LE(std::fabs(corners[i].u - corners[0].u), 0.5);
        }
    }
}

}  // namespace
