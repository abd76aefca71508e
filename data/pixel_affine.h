#pragma once
// An affine map of pixel positions, p' = m p + t, and its composition: where the pixels of
// one stage of a chain lie among the pixels of the stage before it.
#include <cmath>

namespace orva {

struct PixelAffine {
    double m[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    double t[2] = {0.0, 0.0};

    // This map after `inner`: p -> m (inner.m p + inner.t) + t.
    void Then(const PixelAffine& inner) {
        PixelAffine r;
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) r.m[i][j] = m[i][0] * inner.m[0][j] + m[i][1] * inner.m[1][j];
            r.t[i] = m[i][0] * inner.t[0] + m[i][1] * inner.t[1] + t[i];
        }
        *this = r;
    }

    // The map back, p -> m^-1 (p - t); false (this map kept) when m has no inverse.
    bool Invert() {
        const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        if (!(det != 0.0) || !std::isfinite(det)) return false;
        PixelAffine r;
        r.m[0][0] = m[1][1] / det;
        r.m[0][1] = -m[0][1] / det;
        r.m[1][0] = -m[1][0] / det;
        r.m[1][1] = m[0][0] / det;
        for (int i = 0; i < 2; ++i) r.t[i] = -(r.m[i][0] * t[0] + r.m[i][1] * t[1]);
        *this = r;
        return true;
    }
};

}  // namespace orva
