#pragma once
// Where written pixels lie among the pixels of the file they came from, so that a header's
// world coordinates can be carried over to a file whose pixels were cut out, turned,
// mirrored or zoomed. Positions are 0-based indexes with pixel centres at whole numbers.
#include <cstdint>
#include <functional>
#include <string>

namespace orva {

// The pixels of one pipeline stage in the source file's grid: source (x, y) = m * stage
// (x, y) + t. A stage whose pixels are no affine map of the source's (a slice, a statistic,
// a filter of unknown geometry, data described anew) has none: `why` says what made it so.
struct StagePixelMap {
    bool affine = false;
    std::string why;
    double m[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    double t[2] = {0.0, 0.0};
    // The source file's third-axis index (0-based) of a stage frame and section; empty or
    // false where the file has no such plane.
    std::function<bool(int32_t frame, uint32_t section, double* plane)> plane;

    // this = this after `inner`: the stage that `inner` maps into its upstream, mapped on.
    void Then(const double a[2][2], const double b[2]);
};

// The pixels of one written file in the source file's grid, on up to three axes: source
// index i = sum over j of m[i][j] * written index j + t[i]. `axes` is 2 when the written
// planes follow no known line of the source's third axis.
struct FilePixelMap {
    bool affine = false;
    std::string why;
    int axes = 2;
    double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    double t[3] = {0.0, 0.0, 0.0};
};

inline void StagePixelMap::Then(const double a[2][2], const double b[2]) {
    // source = m (a s + b) + t
    double n[2][2], u[2];
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) n[i][j] = m[i][0] * a[0][j] + m[i][1] * a[1][j];
        u[i] = m[i][0] * b[0] + m[i][1] * b[1] + t[i];
    }
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) m[i][j] = n[i][j];
        t[i] = u[i];
    }
}

}  // namespace orva
