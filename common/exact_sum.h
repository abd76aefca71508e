#pragma once
// Sums of doubles kept without rounding, for the statistics of data whose values span the
// reals: rounded sums of -1.7976931348623157e308, 1e35 and 1.7976931348623157e308 lose the
// 1e35 whatever their order, and their squares overflow. The sum is held as a few doubles
// that do not overlap (each addition's rounding error kept as a double of its own), so that
// values of any size add and cancel exactly; values from 2^960 on are held scaled by
// 2^-128 apart from the others, so that no partial sum overflows. Only the final value is
// rounded: once (to nearest) where every value lies below 2^960, else the two groups each
// once and then their sum, within a unit of the last place (to an infinity of its sign
// where the sum lies beyond the doubles).
//
// Adding costs some ten times a plain addition: the statistics keep it for the rare values
// whose size spoils a plain sum (those from kExactSumFrom on) and for what they redo when
// such values come.
#include <cstdint>

namespace orva {

// Values from this magnitude on spoil a plain sum of ordinary values (and their squares
// its sum of squares): the statistics sum them exactly.
constexpr double kExactSumFrom = 0x1p500;

class ExactSum {
public:
    // Adds a finite value (an infinity or a NaN is no value: it changes nothing).
    void Add(double x);
    void Add(const ExactSum& other);
    // The sum, rounded as said above; +-infinity where it lies beyond the doubles.
    double Value() const;
    // The sum divided by n (> 0), within a unit of the last place, finite wherever the
    // quotient is.
    double Over(double n) const;
    bool Empty() const { return lowCount_ == 0 && highCount_ == 0; }

private:
    // A value can leave at most one partial for each 53 bits of the exponent range.
    static constexpr int kPartials = 44;
    static void AddTo(double* partials, int* count, double x);
    static double Rounded(const double* partials, int count);
    double low_[kPartials] = {};
    double high_[kPartials] = {};  // x 2^-128
    int lowCount_ = 0;
    int highCount_ = 0;
};

}  // namespace orva
