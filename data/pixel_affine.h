#pragma once
// An affine map of pixel positions, p' = m p + t, and its composition: where the pixels of
// one stage of a chain lie among the pixels of the stage before it.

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
};

}  // namespace orva
