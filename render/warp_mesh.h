#pragma once

// The projection mesh: where each point of the equirectangular picture must appear in the
// projector picture so that it lies right on the sphere.
//
// The projector sees the sphere through a wide-angle lens as a near-circular picture: its
// centre is the north pole of the mesh's own frame and its rim the latitude 60 degrees south.
// The grid is a fixed set of 51 x 121 nodes in projector pixels (row 0 the rim, row 50 the
// centre, column c at azimuth 3c degrees); per frame every node gets the texture coordinate
// of the sphere point that the globe's orientation brings there.

struct MeshPoint {
    double x = 0.0;
    double y = 0.0;
};

// Values that reshape the grid: the panel's shift and magnification per axis and the
// projector's own pixel offset.
struct MeshCalibration {
    double shiftX = 0.0;
    double scaleX = 1.0;
    double shiftY = 0.0;
    double scaleY = 1.0;
    float projector[2] = {0.0f, 0.0f};
};

// One corner of a drawn quad.
struct MeshVertex {
    double u = 0.0;
    double v = 0.0;
    double x = 0.0;
    double y = 0.0;
};

struct WarpMesh {
    static constexpr int kRings = 11;
    static constexpr int kRingPoints = 25;
    static constexpr int kRows = 51;
    static constexpr int kColumns = 121;
    static constexpr int kTableSize = 3600;
    // Rows 0..3 of quads: the outermost 12 degrees of latitude, painted blue while the
    // projector is being aligned.
    static constexpr int kRimQuadRows = 4;

    // Lens model: projector-pixel positions of 11 latitude circles (-60 to +90 degrees in
    // 15 degree steps), 25 points each, before calibration.
    MeshPoint ringPoints[kRings][kRingPoints];
    MeshPoint grid[kRows][kColumns];
    double texU[kRows][kColumns];
    double texV[kRows][kColumns];
    double sinLat[kTableSize];
    double cosLat[kTableSize];
    double sinLon[kTableSize];
    double cosLon[kTableSize];
    double rotation[4][4];
    double rotationAngles[3];

    WarpMesh();

    // Not built until the first buildGrid: the first node's x is -1 until then.
    bool gridBuilt() const { return grid[0][0].x != -1.0; }
    // Not filled until fillLookupTables: cosLon's first entry is 2 until then.
    bool lookupTablesFilled() const { return cosLon[0] != 2.0; }

    void fillLookupTables();
    void buildGrid(const MeshCalibration& calibration);
    // Texture coordinates of every node for the frame orientation (degrees).
    void computeTextureCoordinates(double frameX, double frameY, double frameZ,
                                   double texScaleU, double texScaleV);
    // The four corners of quad (row, column) in strip order, with the seam rule applied.
    void quad(int row, int column, double seamHalf, MeshVertex corners[4]) const;
};

// Lens model constants.
constexpr double kLensCentreX = 539.0;
constexpr double kLensCentreY = 401.0;
extern const double kRingRadius[WarpMesh::kRings];

// The rotation (rows of a 3 x 3 matrix) that turns the sphere to a frame orientation (degrees).
void orientationMatrix(double frameX, double frameY, double frameZ, double m[3][3]);
// The picture position (u, v from 0 to 1; v = 0 the bottom row) that a sphere point, already
// turned to the frame's orientation, shows; u as the mesh's nodes get it, without the seam rule.
void pictureCoordinateOf(double qx, double qy, double qz, double& u, double& v);
// The unit sphere point whose picture position is (u, v): pictureCoordinateOf's inverse.
void spherePointOf(double u, double v, double q[3]);
