/*
 * Builds the calibrated warp grid and the picture coordinate shown at each grid node. The
 * constructor lays out key points on the rings, and buildGrid calibrates and subdivides them into
 * the node grid. fillLookupTables must run before computeTextureCoordinates, which reads its sine
 * and cosine tables. computeTextureCoordinates turns a sphere point per node by the frame
 * orientation, rebuilding the cached rotation only when the angles change, and maps it to u, v.
 * quad hands out one cell's four corners with u unwrapped across the seam.
 */
#include "render/warp_mesh.h"

#include <cmath>

// The radii fall from the first ring to 0 at the last, so every point of the last ring sits on the
// lens centre, which buildGrid uses as its centre.
const double kRingRadius[WarpMesh::kRings] = {
    364.0, 338.55, 307.25, 275.0, 238.75, 201.45, 162.25, 122.55, 82.0, 41.5, 0.0,
};

namespace {

constexpr double kPi = 3.1415926535898;
constexpr double kInversePi = 0.3183098861838;
constexpr double kHalfPi = 1.5707963268;
constexpr double kDegreesToRadians = 0.01745329251994329;
constexpr double kKeyPointStep = 0.26179938779916667;  // 15 degrees
constexpr double kTwoPi = 6.28318530718;
// Subdivision: 5 steps between neighbouring rings and between neighbouring key points.
constexpr int kSteps = 5;

double clampedAsin(double value)
{
    // Rounding can push a value just past ±1; clamping returns the limit angle where std::asin
    // would give NaN.
    if (value < -1.0) return -kHalfPi;
    if (value > 1.0) return kHalfPi;
    return std::asin(value);
}

double clampedAcos(double value)
{
    if (value < -1.0) return 3.14159265359;
    if (value > 1.0) return 0.0;
    return std::acos(value);
}

}  // namespace

// The angles are in degrees, and X and Z enter negated. With all three at 0, every sine is 0 and
// every cosine is 1, so m comes out as the identity.
void orientationMatrix(double frameX, double frameY, double frameZ, double m[3][3])
{
    const double alpha = -frameX * kDegreesToRadians;
    const double beta = frameY * kDegreesToRadians;
    const double gamma = -frameZ * kDegreesToRadians;
    const double ca = std::cos(alpha), sa = std::sin(alpha);
    const double cb = std::cos(beta), sb = std::sin(beta);
    const double cg = std::cos(gamma), sg = std::sin(gamma);
    const double rows[3][3] = {
        {cb * cg, -(sa * sb * cg + ca * sg), sa * sg - ca * sb * cg},
        {cb * sg, ca * cg - sa * sb * sg, -(ca * sb * sg + sa * cg)},
        {sb, sa * cb, ca * cb},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = rows[r][c];
}

void pictureCoordinateOf(double qx, double qy, double qz, double& u, double& v)
{
    // v = 0.5 + asin(qy) / pi, so qy = 1 gives v = 1, qy = 0 gives 0.5 and qy = -1 gives 0.
    const double texelV = 0.5 + clampedAsin(qy) * kInversePi;
    // Near a pole the parallel's radius w goes to 0; keep it away from 0 so that the
    // longitude stays finite.
    double w = std::cos((texelV - 0.5) * kPi);
    if (w > 0.0 && w < 0.0001)
        w = 0.0001;
    else if (w < 0.0)
        w = std::fmin(w, -0.0001);
    // Dividing by the parallel's radius leaves sx as the sine and sz as the cosine of the
    // longitude.
    const double sx = qx / w;
    const double sz = qz / w;
    const double k = 0.5 + 0.5 * kInversePi * clampedAsin(sx);
    double h = 0.5 + 0.5 * kInversePi * clampedAcos(sz);
    // h lies in [0.5, 1] and k exceeds 0.5 only for positive sx; otherwise h is mirrored into [0,
    // 0.5]. For example, q = (1, 0, 0) gives k = 1 and h = 0.75, so u = 0.25, while q = (0, 0, 1)
    // gives u = 0.5.
    if (!(h > 0.5 && k > 0.5)) h = 1.0 - h;
    u = 1.0 - h;
    v = texelV;
}

void spherePointOf(double u, double v, double q[3])
{
    // pictureCoordinateOf's inverse: u = 1/2 - longitude / 2 pi, v = 1/2 + latitude / pi.
    const double latitude = (v - 0.5) * kPi;
    // For example, u = 0.25 gives longitude pi/2, and with v = 0.5 the point is (1, 0, 0),
    // matching pictureCoordinateOf.
    const double longitude = (0.5 - u) * kTwoPi;
    q[0] = std::cos(latitude) * std::sin(longitude);
    q[1] = std::sin(latitude);
    q[2] = std::cos(latitude) * std::cos(longitude);
}

WarpMesh::WarpMesh()
{
    for (int g = 0; g < kRings; ++g) {
        for (int j = 0; j < kRingPoints; ++j) {
            // Key point j lies at j * 15 degrees. Point 0 sits straight above the centre, at the
            // smaller y, and increasing j moves it toward larger x.
            const double theta = j * kKeyPointStep;
            ringPoints[g][j].x = kLensCentreX + kRingRadius[g] * std::sin(theta);
            ringPoints[g][j].y = kLensCentreY - kRingRadius[g] * std::cos(theta);
        }
    }
    for (auto& row : grid)
        for (auto& node : row) node = MeshPoint{};
    grid[0][0].x = -1.0;
    for (int i = 0; i < kTableSize; ++i) sinLat[i] = cosLat[i] = sinLon[i] = cosLon[i] = 0.0;
    cosLon[0] = 2.0;
    for (int v = 0; v < kRows; ++v)
        for (int c = 0; c < kColumns; ++c) texU[v][c] = texV[v][c] = 0.0;
    // The cache starts as the rotation for the angles (0, 0, 0): the identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rotation[r][c] = r == c ? 1.0 : 0.0;
    // These recorded zero angles match the identity above, which is also orientationMatrix(0, 0,
    // 0), so a first call at zero angles can reuse it as it is.
    rotationAngles[0] = rotationAngles[1] = rotationAngles[2] = 0.0;
}

void WarpMesh::fillLookupTables()
{
    for (int i = 0; i < kTableSize; ++i) {
        // Entry i stands for the angle (i / 3600 - 0.5) * pi, so i = 0 gives -pi/2 and i = 1800
        // gives 0. The longitude tables use twice that angle.
        const double a = (double(i) / 3600.0 - 0.5) * kPi;
        sinLat[i] = std::sin(a);
        cosLat[i] = std::cos(a);
        sinLon[i] = std::sin(2.0 * a);
        cosLon[i] = std::cos(2.0 * a);
    }
}

void WarpMesh::buildGrid(const MeshCalibration& calibration)
{
    // Calibrate the key points around the lens centre (the first point of the last ring).
    const double cx = ringPoints[kRings - 1][0].x;
    const double cy = ringPoints[kRings - 1][0].y;
    const double p0 = calibration.projector[0];
    const double p1 = calibration.projector[1];
    MeshPoint key[kRings][kRingPoints];
    for (int g = 0; g < kRings; ++g) {
        for (int j = 0; j < kRingPoints; ++j) {
            const MeshPoint& point = ringPoints[g][j];
            // Each key point is scaled about the lens centre by the calibration's scales and moved
            // by its shift plus the projector offset, together with the fixed offsets written
            // here.
            key[g][j].x = (cx - 28.0) + calibration.scaleX * (point.x - cx) + calibration.shiftX + p0;
            key[g][j].y = cy + 1.05 * calibration.scaleY * (point.y - cy - 17.0) +
                          (calibration.shiftY + 5.0) + p1;
        }
    }

    // Subdivide each cell between two rings and two key points 5 x 5, interpolating radius
    // and angle around the calibrated centre so that the nodes follow the rings' curvature.
    const MeshPoint origin = key[kRings - 1][0];
    for (int g = 0; g < kRings - 1; ++g) {
        for (int s = 0; s < kRingPoints - 1; ++s) {
            // e steps from ring g to ring g + 1 along spokes s and s + 1 and fills grid row 5g +
            // e. Because e = 5 of one ring pair equals e = 0 of the next, shared rows receive the
            // same points.
            for (int e = 0; e <= kSteps; ++e) {
                const MeshPoint start{((kSteps - e) * key[g][s].x + e * key[g + 1][s].x) / kSteps,
                                      ((kSteps - e) * key[g][s].y + e * key[g + 1][s].y) / kSteps};
                const MeshPoint end{
                    ((kSteps - e) * key[g][s + 1].x + e * key[g + 1][s + 1].x) / kSteps,
                    ((kSteps - e) * key[g][s + 1].y + e * key[g + 1][s + 1].y) / kSteps};
                const double startX = start.x - origin.x, startY = start.y - origin.y;
                const double endX = end.x - origin.x, endY = end.y - origin.y;
                const double r0 = std::sqrt(startX * startX + startY * startY);
                const double r1 = std::sqrt(endX * endX + endY * endY);
                double a0 = std::atan2(startY, startX);
                double a1 = std::atan2(endY, endX);
                // atan2 gives angles in (-pi, pi], so when two spokes straddle ±pi, one angle is
                // lifted by 2 pi to interpolate the short way. For example, a0 = 3.1 and a1 = -3.1
                // become 3.1 and about 3.18.
                if (a0 - a1 > 3.14)
                    a1 += kTwoPi;
                else if (a1 - a0 > 3.14)
                    a0 += kTwoPi;
                for (int l = 0; l <= kSteps; ++l) {
                    // t falls from 1 to 0 as l goes from 0 to 5, so l = 0 lands on start and l = 5
                    // on end.
                    const double t = double(kSteps - l) / kSteps;
                    const double r = t * r0 + (1.0 - t) * r1;
                    const double a = t * a0 + (1.0 - t) * a1;
                    grid[kSteps * g + e][kSteps * s + l] =
                        MeshPoint{origin.x + r * std::cos(a), origin.y + r * std::sin(a)};
                }
            }
        }
    }
}

void WarpMesh::computeTextureCoordinates(double frameX, double frameY, double frameZ,
                                         double texScaleU, double texScaleV)
{
    // The rotation is rebuilt only when an angle differs exactly from the cached ones; repeated
    // calls at the same orientation skip the trigonometry.
    if (frameX != rotationAngles[0] || frameY != rotationAngles[1] || frameZ != rotationAngles[2]) {
        double m[3][3];
        orientationMatrix(frameX, frameY, frameZ, m);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) rotation[r][c] = m[r][c];
            rotation[r][3] = 0.0;
        }
        rotation[3][0] = rotation[3][1] = rotation[3][2] = 0.0;
        rotation[3][3] = 1.0;
        rotationAngles[0] = frameX;
        rotationAngles[1] = frameY;
        rotationAngles[2] = frameZ;
    }

    const double oneSixth = 1.0f / 6.0f;
    for (int v = 0; v < kRows; ++v) {
        const double latitudeStep = float(3 * v);
        // Row v sits 3v degrees along, starting a sixth of the way into the table. For example, v
        // = 0 gives index 599, an angle of about -60 degrees, and each further row adds about 60
        // entries.
        const int latitudeIndex = int(3599.9 * (oneSixth + latitudeStep / 180.0));
        const double cosLatitude = cosLat[latitudeIndex];
        const double sinLatitude = sinLat[latitudeIndex];
        for (int c = 0; c < kColumns; ++c) {
            const double longitudeStep = float(3 * c);
            // Column c sits at 3c degrees, which is index 30c or just under. Column 0 uses index
            // 0, whose doubled angle is -pi.
            const int longitudeIndex = int(3599.9 * longitudeStep / 360.0);
            // This uses the same axes as spherePointOf: x = cos lat sin lon, y = sin lat, z = cos
            // lat cos lon.
            const double px = cosLatitude * sinLon[longitudeIndex];
            const double py = sinLatitude;
            const double pz = cosLatitude * cosLon[longitudeIndex];
            // The fourth column is zero, so it adds no translation.
            const double qx = rotation[0][0] * px + rotation[0][1] * py + rotation[0][2] * pz + rotation[0][3];
            const double qy = rotation[1][0] * px + rotation[1][1] * py + rotation[1][2] * pz + rotation[1][3];
            const double qz = rotation[2][0] * px + rotation[2][1] * py + rotation[2][2] * pz + rotation[2][3];

            double u = 0.0, texelV = 0.0;
            pictureCoordinateOf(qx, qy, qz, u, texelV);
            texU[v][c] = u * texScaleU;
            texV[v][c] = texelV * texScaleV;
        }
    }
}

void WarpMesh::quad(int row, int column, double seamHalf, MeshVertex corners[4]) const
{
    // The corners are ordered (row, column), (row, column + 1), (row + 1, column), (row + 1,
    // column + 1). The cell at row + 1 and column + 1 must lie inside the grid.
    const int rows[4] = {row, row, row + 1, row + 1};
    const int columns[4] = {column, column + 1, column, column + 1};
    for (int i = 0; i < 4; ++i) {
        const MeshPoint& node = grid[rows[i]][columns[i]];
        corners[i] = MeshVertex{texU[rows[i]][columns[i]], texV[rows[i]][columns[i]], node.x, node.y};
    }
    // A quad across the picture's left/right edge would otherwise span the whole picture
    // backwards; with the texture's repeat wrap a shift by one width draws it right.
    const double u0 = corners[0].u;
    for (int i = 1; i < 4; ++i) {
        // For example, with seamHalf = 0.5, u0 = 0.98 and a corner at 0.02 differ by 0.96, so that
        // corner becomes 1.02.
        if (u0 - corners[i].u > seamHalf)
            corners[i].u += 1.0;
        else if (corners[i].u - u0 > seamHalf)
            corners[i].u -= 1.0;
    }
}
