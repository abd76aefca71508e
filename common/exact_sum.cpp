#include "common/exact_sum.h"

#include <cmath>
#include <utility>

namespace orva {

namespace {

constexpr double kHighFrom = 0x1p960;
constexpr double kHighScale = 0x1p-128;
constexpr double kHighBack = 0x1p128;

}  // namespace

// The partials stay in order of magnitude, none overlapping the next: x is added to each
// in turn, the rounding error of each step (exact, by the two-sum) kept where it is not 0.
void ExactSum::AddTo(double* partials, int* count, double x) {
    int kept = 0;
    for (int j = 0; j < *count; ++j) {
        double y = partials[j];
        if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
        const double high = x + y;
        const double low = y - (high - x);
        if (low != 0.0) partials[kept++] = low;
        x = high;
    }
    if (kept == kPartials) {
        // Beyond what the exponent range leaves room for (never reached): the rounded sum
        // goes on alone.
        x += Rounded(partials, kept);
        kept = 0;
    }
    partials[kept++] = x;
    *count = kept;
}

// The partials' sum rounded once, to nearest (ties to even), from the largest down.
double ExactSum::Rounded(const double* partials, int count) {
    if (count == 0) return 0.0;
    int j = count - 1;
    double high = partials[j], low = 0.0;
    while (j > 0) {
        const double x = high, y = partials[--j];
        high = x + y;
        low = y - (high - x);
        if (low != 0.0) break;
    }
    // The rest below half an ulp of the result: a tie broken by what lies further down.
    if (j > 0 && ((low < 0.0 && partials[j - 1] < 0.0) || (low > 0.0 && partials[j - 1] > 0.0))) {
        const double y = low * 2.0, x = high + y;
        if (y == x - high) high = x;
    }
    return high;
}

void ExactSum::Add(double x) {
    if (!std::isfinite(x)) return;
    if (std::fabs(x) >= kHighFrom)
        AddTo(high_, &highCount_, x * kHighScale);
    else
        AddTo(low_, &lowCount_, x);
}

void ExactSum::Add(const ExactSum& other) {
    for (int j = 0; j < other.lowCount_; ++j) AddTo(low_, &lowCount_, other.low_[j]);
    for (int j = 0; j < other.highCount_; ++j) AddTo(high_, &highCount_, other.high_[j]);
}

double ExactSum::Value() const { return Rounded(high_, highCount_) * kHighBack + Rounded(low_, lowCount_); }

double ExactSum::Over(double n) const {
    return Rounded(high_, highCount_) / n * kHighBack + Rounded(low_, lowCount_) / n;
}

}  // namespace orva
