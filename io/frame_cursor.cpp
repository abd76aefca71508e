/*
 * Keeps a player's frame range, current frame and mark inside a frame count, and turns positions
 * into display text. The count setter rescales first, last, current and mark together in
 * proportion when the count changes. The first and last setters keep first below last and pull
 * mark and current inside the new bound. Stepping, jumping and advancing move only the current
 * frame. The text functions read the same atomics and show either a 1-based frame number or an
 * "HH:MM:SS:mmm" time built from the interval.
 */
#include "io/frame_cursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/number_text.h"
#include "data/kernel_util.h"

namespace orva {

namespace {

constexpr int32_t kInt32Max = 2147483647;
constexpr auto kPlain = std::memory_order_relaxed;

// Half away from zero, then truncated and saturated.
int64_t RoundHalfAway(double v) {
    return kernel::SaturateTrunc<int64_t>(v >= 0.0 ? v + 0.5 : v - 0.5);
}

// Saturates a 64-bit value to the int32 range instead of wrapping it.
int32_t Clamp32(int64_t v) {
    if (v > kInt32Max) return kInt32Max;
    if (v < -kInt32Max - 1) return -kInt32Max - 1;
    return static_cast<int32_t>(v);
}

// INT32_MIN has no positive int32 counterpart, so it maps to INT32_MAX rather than letting
// std::abs overflow.
int32_t Magnitude(int32_t v) {
    return v == INT32_MIN ? kInt32Max : std::abs(v);
}

// The 1-based frame number a position value stands for.
int64_t PositionValue(const FramePlayer& p, int32_t value, int unit) {
    // In milliseconds, the value is divided by the interval and made 1-based. For example, 1000 ms
    // at a 40 ms interval gives frame 26. Any other unit is taken as the frame number unchanged.
    if (unit != kFrameUnitMilliseconds) return value;
    uint32_t v = static_cast<uint32_t>(value);
    const int32_t interval = p.interval.load();
    if (interval > 1) v /= static_cast<uint32_t>(interval);
    return static_cast<int64_t>(v) + 1;
}

// A position under a new range (Algorithms of the count change).
int32_t Rescale(int32_t position, int32_t oldFirst, int32_t newFirst, int32_t newLast,
                double ratio) {
    // Worked example: oldFirst 0, position 9, ratio 0.5 and newFirst 0 give round(10 × 0.5) + 0 −
    // 1 = 4. A result outside [newFirst, newLast] falls back to newFirst.
    if (static_cast<int64_t>(position) - oldFirst <= 0) return newFirst;
    const int64_t v = RoundHalfAway((static_cast<double>(position) - oldFirst + 1) * ratio) +
                      newFirst - 1;
    if (v < newFirst || v > newLast) return newFirst;
    return static_cast<int32_t>(v);
}

// "HH:MM:SS:mmm" of a position in milliseconds. The interval is whole milliseconds, so a
// position's time is exact in integers, where the same product taken in seconds falls just
// below many whole milliseconds (50 ms x 24 is 1.1999… s, which truncates to 1 s 199 ms).
int ClockText(char* buffer, int64_t ms) {
    // Example: 3723004 ms prints as 01:02:03:004. Only the hour field is saturated; the other
    // fields wrap by modulo.
    if (ms < 0) ms = 0;
    return BoundedPrintf(buffer, kFrameTextSize, "%.2d:%.2d:%.2d:%.3d", Clamp32(ms / 3600000),
                         static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                         static_cast<int>(ms % 1000));
}

}  // namespace

// A function-local static, so the hooks are created on first use and shared by every caller.
FrameTextHooks& TheFrameTextHooks() {
    static FrameTextHooks hooks;
    return hooks;
}

// Answers false only when the clamped count equals the stored one.
bool FramePlayerSetCount(FramePlayer& p, uint32_t count) {
    const int32_t n = count > static_cast<uint32_t>(kInt32Max) ? kInt32Max
                                                                 : static_cast<int32_t>(count);
    if (n == p.count.load()) return false;
    const int32_t old = p.count.exchange(n);
    const int32_t L = p.last.load(), F = p.first.load(), C = p.current.load(),
                  M = p.mark.load();
    const int64_t lastPlusOne = static_cast<int64_t>(L) + 1;

    if (n == lastPlusOne) {
        // The range already ended at the last frame: only a current frame beyond the
        // new end moves back to it.
        if (C >= n) p.current.exchange(n > 0 ? n - 1 : 0);
        return true;
    }

    int32_t newLast;
    // An empty count collapses the range to 0. A count whose range covered all frames keeps
    // covering all of them. Otherwise last scales with the count: old 100, last 49, new 200 gives
    // round(2 × 50) − 1 = 99. An estimate below 1 or past the end falls back to n − 1.
    if (n == 0) {
        newLast = 0;
    } else if (old <= 0 || old == lastPlusOne) {
        newLast = n - 1;
    } else {
        const int64_t v = RoundHalfAway(static_cast<double>(n) / old * static_cast<double>(lastPlusOne)) - 1;
        newLast = (v < 1 || v > n - 1) ? n - 1 : static_cast<int32_t>(v);
    }

    int32_t newFirst = 0;
    // First scales by the same factor as last. With first 9 and last 49 going to last 99, it
    // becomes round(100 / 50 × 10) − 1 = 19.
    if (n != 0 && lastPlusOne != 0 && F != 0) {
        const int64_t v = RoundHalfAway((static_cast<double>(newLast) + 1) /
                                        static_cast<double>(lastPlusOne) *
                                        (static_cast<double>(F) + 1)) - 1;
        newFirst = v < 0 ? 0 : Clamp32(v);
    }
    // Keeps first strictly below last whenever last is above 0.
    if (newFirst >= newLast) newFirst = newLast > 0 ? newLast - 1 : 0;

    p.last.store(newLast, kPlain);
    p.first.store(newFirst, kPlain);

    int32_t newCurrent = newFirst, newMark = newFirst;
    // Current and mark are rescaled by the ratio of the new span to the old span, which is
    // measured from the old first and last.
    const int64_t span = static_cast<int64_t>(L) - F + 1;
    if (n != 0 && span >= 1) {
        const double ratio = (static_cast<double>(newLast) - newFirst + 1) / static_cast<double>(span);
        newCurrent = Rescale(C, F, newFirst, newLast, ratio);
        newMark = Rescale(M, F, newFirst, newLast, ratio);
    }
    p.current.exchange(newCurrent);
    p.mark.store(newMark, kPlain);
    return true;
}

// Returns 0 when first is unchanged, 1 when it moved, and 2 when current also had to move up to
// it. The chosen 0-based first is written back through value.
int FramePlayerSetFirst(FramePlayer& p, int32_t* value, int unit) {
    if (value == nullptr) return 0;
    int32_t F = 0;
    if (p.count.load() != 0) {
        int64_t v = PositionValue(p, *value, unit);
        if (v > kInt32Max) v = kInt32Max;
        const int32_t L = p.last.load();
        // A 1-based value at or past last + 1 would put first on or after last, so first becomes
        // last − 1 instead.
        if (v >= static_cast<int64_t>(L) + 1)
            F = L > 0 ? L - 1 : 0;
        else
            F = v > 0 ? static_cast<int32_t>(v - 1) : 0;
    }
    if (F == p.first.load()) return 0;
    *value = F;
    p.first.exchange(F);
    if (p.mark.load() < F) p.mark.store(F, kPlain);
    if (F > p.current.load()) {
        p.current.exchange(F);
        return 2;
    }
    return 1;
}

// Returns the same 0/1/2 codes as the first setter, and writes the 0-based last back through
// value.
int FramePlayerSetLast(FramePlayer& p, int32_t* value, int unit) {
    if (value == nullptr) return 0;
    int32_t L = 0;
    const int32_t count = p.count.load();
    if (count != 0) {
        int64_t v = PositionValue(p, *value, unit);
        if (v > kInt32Max) v = kInt32Max;
        const int64_t first = p.first.load();
        // The value is capped at count. If it would put last on or before first, it is raised to
        // first + 2, or to first + 1 when that already reaches count. For example, first 5 and
        // value 3 give last 6.
        if (v > count)
            v = count;
        else if (v <= first + 1)
            v = first + 1 >= count ? first + 1 : first + 2;
        L = v > 0 ? static_cast<int32_t>(v - 1) : 0;
    }
    if (L == p.last.load()) return 0;
    *value = L;
    p.last.exchange(L);
    if (p.mark.load() > L) p.mark.store(L, kPlain);
    if (L < p.current.load()) {
        p.current.exchange(L);
        return 2;
    }
    return 1;
}

bool FramePlayerStepForward(FramePlayer& p) {
    const int32_t first = p.first.load(), last = p.last.load(), current = p.current.load();
    if (last <= first || current >= last) return false;
    // Only the magnitude of step is used, so reverse mode does not change the direction here.
    const int64_t next = static_cast<int64_t>(current) + Magnitude(p.step.load());
    // A step that would overshoot last refuses to move at all instead of stopping at last. A zero
    // step also answers false.
    if (next > last || next == current) return false;
    p.current.exchange(static_cast<int32_t>(next));
    return true;
}

bool FramePlayerStepBack(FramePlayer& p) {
    const int32_t first = p.first.load(), current = p.current.load();
    if (current <= first) return false;
    const int64_t next = static_cast<int64_t>(current) - Magnitude(p.step.load());
    // Refuses any step that would pass first, and also a zero step.
    if (next < first || next == current) return false;
    p.current.exchange(static_cast<int32_t>(next));
    return true;
}

bool FramePlayerToFirst(FramePlayer& p) {
    const int32_t first = p.first.load();
    if (first >= p.current.load()) return false;
    p.current.exchange(first);
    return true;
}

bool FramePlayerToLast(FramePlayer& p) {
    const int32_t first = p.first.load(), last = p.last.load();
    // Does nothing when the range is empty or current is already at last.
    if (last <= first || p.current.load() == last) return false;
    p.current.exchange(last);
    return true;
}

int32_t FramePlayerTogglePlay(FramePlayer& p) {
    // Flips between frame-number text (0) and clock text (1), and also writes the new mode into
    // the saved settings.
    const int32_t mode = p.timeMode.load() == 0 ? 1 : 0;
    p.timeMode.store(mode, kPlain);
    FramePlayerSaved& s = TheFramePlayerSaved();
    s.timeMode.exchange(mode);
    s.playbackTiming.store(-1, kPlain);
    return mode;
}

int32_t FramePlayerSetLoop(FramePlayer& p, bool on) {
    // Returns the flag word as it stands after the change, and that word is also stored in the
    // saved settings.
    const int32_t word = on ? (p.flags.fetch_or(kFramePlayerLoop) | kFramePlayerLoop)
                            : (p.flags.fetch_and(~kFramePlayerLoop) & ~kFramePlayerLoop);
    TheFramePlayerSaved().flagWord.store(word, kPlain);
    return word;
}

int32_t FramePlayerSetReverse(FramePlayer& p, bool on) {
    // Only the sign of step changes; its size is kept.
    const int32_t magnitude = Magnitude(p.step.load());
    const int32_t step = on ? -magnitude : magnitude;
    // The step changes before the flag: a tick between the two moves in the new direction.
    p.step.exchange(step);
    if (on)
        p.flags.fetch_or(kFramePlayerReverse);
    else
        p.flags.fetch_and(~kFramePlayerReverse);
    return step;
}

bool FramePlayerSetRate(int unit, double x, std::atomic<int32_t>* interval) {
    if (interval == nullptr) return false;
    double ms;
    if (unit == kRateFramesPerSecond) {
        // Frames per second become milliseconds per frame; 24 fps gives 41.67, which rounds to 42.
        // Values at or under the threshold give the int32 maximum.
        ms = x <= 4.656612875245797e-07 ? 2147483647.0 : 1000.0 / x;
    } else if (unit == kRateMillisecondsPerFrame) {
        ms = x;
    } else {
        return false;
    }
    int32_t result;
    if (ms > 2147483647.0)
        result = kInt32Max;
    else if (!(ms > 1.0))
        result = 1;
    else
        result = static_cast<int32_t>(std::nearbyint(ms));  // ties to even in the default mode
    // Answers true only when the stored interval actually changes.
    if (interval->load() == result) return false;
    interval->store(result, kPlain);
    return true;
}

bool FramePlayerAdvance(FramePlayer& p) {
    const int32_t step = p.step.load();
    const int32_t first = p.first.load(), last = p.last.load();
    // Unlike the step functions, this uses the signed step, so reverse playback moves backward.
    int64_t next = static_cast<int64_t>(p.current.load()) + step;
    if (next < first || next > last) {
        if ((p.flags.load() & kFramePlayerLoop) == 0) return false;
        // When looping, a forward step wraps to first, and a zero or backward step wraps to last.
        next = step >= 1 ? first : last;
    }
    p.current.exchange(static_cast<int32_t>(next));
    return true;
}

// ---- Texts ---------------------------------------------------------------------------------

int FrameNumberTextFormat(const FramePlayer& p, char* buffer) {
    // The frame number is relative to first and 1-based. In clock mode it is counted in steps: 48
    // frames past first with step 2 and a 40 ms interval give 24 × 40 = 960 ms.
    const int64_t d = static_cast<int64_t>(p.current.load()) - p.first.load();
    if (p.timeMode.load() == 0)
        return BoundedPrintf(buffer, kFrameTextSize, "%d", Clamp32(d + 1));
    const int32_t magnitude = Magnitude(p.step.load());
    const int64_t s = magnitude > 1 ? d / magnitude : d;
    // As far as the time texts of a count of seconds go: 24000 hours.
    return ClockText(buffer, std::min<int64_t>(int64_t{p.interval.load()} * s, 86400000000));
}

int FrameTimeTextFormat(const FramePlayer& p, int32_t frame, char* buffer) {
    if (p.timeMode.load() == 0)
        return BoundedPrintf(buffer, kFrameTextSize, "%d", Clamp32(static_cast<int64_t>(frame) + 1));
    // Unlike the number text, this times an absolute 0-based frame, with no offset from first and
    // no step division.
    return ClockText(buffer, int64_t{p.interval.load()} * frame);
}

void FrameNumberText(const FramePlayer& p, void* widget) {
    char text[kFrameTextSize];
    FrameNumberTextFormat(p, text);
    // Without a setText hook, the text is formatted but never shown.
    if (TheFrameTextHooks().setText) TheFrameTextHooks().setText(widget, text);
}

void FrameTimeText(const FramePlayer& p, int32_t frame, void* widget) {
    char text[kFrameTextSize];
    FrameTimeTextFormat(p, frame, text);
    if (TheFrameTextHooks().setText) TheFrameTextHooks().setText(widget, text);
}

}  // namespace orva
