#pragma once
// Where written pixels lie among the pixels of the file they came from, so that a header's
// world coordinates can be carried over to a file whose pixels were cut out, turned,
// mirrored or zoomed. Positions are 0-based indexes with pixel centres at whole numbers.
#include <cstdint>
#include <functional>
#include <string>

#include "data/pixel_affine.h"

namespace orva {

// The pixels of one pipeline stage in the source file's grid: source (x, y) = map (stage
// (x, y)). A stage whose pixels are no affine map of the source's (a slice, a statistic, a
// filter of unknown geometry, data described anew) has none: `why` says what made it so.
struct StagePixelMap {
    bool affine = false;
    std::string why;
    PixelAffine map;
    // The source file's third-axis index (0-based) of a stage frame and section; empty or
    // false where the file has no such plane.
    std::function<bool(int32_t frame, uint32_t section, double* plane)> plane;
};

// The pixels of one written file in the source file's grid, on up to three axes: source
// index i = sum over j of m[i][j] * written index j + t[i]. `axes` is 2 when the written
// planes follow no known line of the source's third axis.
struct FilePixelMap {
    bool affine = false;
    std::string why;
    int axes = 2;
    int naxis = 0;  // the written file's axes (0: not known)
    double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    double t[3] = {0.0, 0.0, 0.0};
};

}  // namespace orva
