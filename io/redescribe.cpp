/*
 * Changes how a data set's file is read (sample type, signedness and byte order, scale and zero,
 * sizes, data range, crop box, frame counts) in answer to property requests, refitting sizes and
 * frame counts to the file length wherever a change can alter them. Each change is made on a
 * working copy of the description, fitted by FitDescriptionToFile, then written back by Commit
 * under the display lock, with the source notified after the lock is released. PlainReadState
 * serves data without a frame table: it accepts every property, keeps two full snapshots and
 * remembers sizes set by earlier requests so later refits keep them. TableReadState serves data
 * with a frame table: it accepts only scale and zero, service description, crop, frames to use and
 * frame step, and its snapshots keep only those values. MakeReadState picks the state by the frame
 * table and takes snapshot 0 at once.
 */
#include "io/redescribe.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

#include "common/sample_type.h"
#include "framework/display_lock.h"
#include "io/bit_packed.h"
#include "io/data_set.h"
#include "io/file_layout.h"
#include "io/section_stats.h"
#include "common/numeric.h"

namespace orva {

// Each factory sets the kind and the one member that matches it; Boolean stores exactly 1 or 0.
PropertyValue PropertyValue::Boolean(bool v) {
    PropertyValue p;
    p.kind = kPropertyBool;
    p.boolean = v ? 1 : 0;
    return p;
}
PropertyValue PropertyValue::Int32(int32_t v) {
    PropertyValue p;
    p.kind = kPropertyInt32;
    p.i32 = v;
    return p;
}
PropertyValue PropertyValue::UInt32(uint32_t v) {
    PropertyValue p;
    p.kind = kPropertyUInt32;
    p.u32 = v;
    return p;
}
PropertyValue PropertyValue::Int64(int64_t v) {
    PropertyValue p;
    p.kind = kPropertyInt64;
    p.i64 = v;
    return p;
}
PropertyValue PropertyValue::Double(double v) {
    PropertyValue p;
    p.kind = kPropertyDouble;
    p.f64 = v;
    return p;
}

namespace {

// The kGiven bits mark in a description's flags which sizes were stated; kWidthLimit caps a row at
// that many bytes once divided by the element size.
constexpr uint64_t kGivenX = kFlagSizeX, kGivenY = kFlagSizeY, kGivenZ = kFlagSizeZ;
constexpr uint64_t kWidthLimit = 0x20000000;


// Bytes of one stored element: what the kernels read per element.
uint64_t ElementBytesOf(const SampleFormat& f) {
    // The size comes from the normalised format word; when that gives 0, the bit count is rounded
    // up to bytes, so 12 bits count as 2 bytes.
    const uint64_t e = FormatElementSize(NormalizeFormatWord(f.type));
    if (e != 0) return e;
    return (static_cast<uint64_t>(f.bits) + 7) / 8;
}

uint64_t PixelBytesOf(const SampleFormat& f) {
    // A channel count of 0 counts as 1, and counts above kMaxChannels are capped; 3 channels of
    // 2-byte elements make 6 bytes.
    const uint64_t channels = std::clamp<uint64_t>(f.channels, 1, kMaxChannels);
    return ElementBytesOf(f) * channels;
}

// width = height = floor(sqrt(count / depth)); a depth that leaves nothing becomes 1.
void SquareRule(uint64_t count, uint64_t* w, uint64_t* h, uint64_t* d) {
    if (*d < 1) *d = 1;
    // Example: count 1000, depth 2 gives 500 per plane; the root 22.36 truncates to 22, and 22 x
    // 22 = 484 fits, so width and height are 22.
    uint64_t side = static_cast<uint64_t>(std::sqrt(static_cast<double>(count / *d)));
    while (side > 0 && side * side > count / *d) --side;  // the root of a double may round up
    // When the depth leaves less than one full square per plane (count 3, depth 4 gives 0), the
    // depth drops to 1 and the root is taken of the whole count, giving 1 x 1.
    if (side == 0 && *d >= 2) {
        *d = 1;
        side = static_cast<uint64_t>(std::sqrt(static_cast<double>(count)));
        while (side > 0 && side * side > count) --side;
    }
    *w = side;
    *h = side < 1 ? 1 : side;
}

// One size known: the other is count / (known x depth).
void OneKnownRule(uint64_t count, uint64_t* known, uint64_t* other, uint64_t* d) {
    if (*known < 1) *known = 1;
    if (*d < 1) *d = 1;
    uint64_t k = 0;
    *other = MulFits(*known, *d, &k) ? count / k : 0;
    if (*other == 0 && *d >= 2) {
        *d = 1;
        *other = count / *known;
    }
    // A known size wider than the count (count 30, known 40) becomes the count itself over one
    // row: 30 x 1.
    if (*other == 0) {
        *known = count;
        *other = 1;
    }
}

// W x H x (D when 2 or more); UINT64_MAX when it overflows.
uint64_t Volume(uint64_t w, uint64_t h, uint64_t d) {
    uint64_t v = 0;
    // A depth under 2 is left out, so Volume(w, h, 0) is w x h; the overflow result UINT64_MAX is
    // larger than any per-section count it is compared with.
    if (!MulFits(w, h, &v) || (d >= 2 && !MulFits(v, d, &v))) return UINT64_MAX;
    return v;
}

// Previous scale and zero as they are kept beside the new ones.
double PreviousScale(double s) {
    // Scales whose magnitude is not above DBL_MIN, NaN included, are kept as 0, and those within
    // DBL_EPSILON of 1 as exactly 1.
    if (!(std::fabs(s) > DBL_MIN)) return 0.0;
    if (std::fabs(s - 1.0) <= DBL_EPSILON) return 1.0;
    return s;
}
double PreviousZero(double z) { return std::fabs(z) < 1e-307 ? 0.0 : z; }

// A working copy of the data set's base description; false when it has no frames.
bool CopyOf(const DataSet* d, DataSetInfo* copy) { return DataSetInfoCopy(copy, d); }

// Without a stream the length is 0, which FitDescriptionToFile refuses.
int64_t FileLength(const DataSet* d) { return d->stream ? d->stream->length : 0; }

// Writes the copy into the data set under the display lock and prepares the kernels.
// Whether the crop box holds the whole frame.
bool WholeCrop(const DataSetInfo& d) {
    // The box counts as whole when every origin is 0 and every size is 0 (unset) or at least the
    // frame's size on that axis, a frame size under 1 counting as 1.
    const int64_t at[3] = {d.cropX, d.cropY, d.cropZ},
                  length[3] = {d.cropSizeX, d.cropSizeY, d.cropSizeZ};
    const int64_t size[3] = {d.sizeX, d.sizeY, d.sizeZ};
    for (int i = 0; i < 3; ++i)
        if (at[i] > 0 || (length[i] > 0 && length[i] < std::max<int64_t>(size[i], 1))) return false;
    return true;
}

bool Commit(DataSet* d, const DataSetInfo& copy) {
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        // A failed copy returns before FormatChanged and without any notification.
        if (!DataSetInfoCopy(d, &copy)) return false;
        d->FormatChanged();
    }
    // The source is told only after the display lock is released.
    if (d->notify) d->notify->PropertiesChanged();
    return true;
}

// Runs a change of the data set itself under the lock, then tells the source.
template <typename F>
bool Change(DataSet* d, F&& f) {
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        f();
    }
    // Always true; the change itself cannot report failure.
    if (d->notify) d->notify->PropertiesChanged();
    return true;
}

bool One(const PropertyValue* v, uint32_t count, uint32_t kind) {
    // Only the first value is checked; further values are ignored except by SetScaleZero, which
    // reads the second.
    return v != nullptr && count >= 1 && v[0].kind == kind;
}

// ---- What both kinds of read state accept ----------------------------------------------

bool SetScaleZero(DataSet* d, uint32_t id, const PropertyValue* v, uint32_t count) {
    // Starting from the present pair lets a request for only the scale or only the zero keep the
    // other.
    double s = d->scale, z = d->zero;
    if (id == kPropScale || id == kPropScaleZero) {
        if (!One(v, count, kPropertyDouble)) return false;
        s = v[0].f64;
        // The scale must be finite with a magnitude above DBL_MIN; the zero, checked below, need
        // only be finite.
        if (!std::isfinite(s) || !(std::fabs(s) > DBL_MIN)) return false;
    }
    if (id == kPropZero) {
        if (!One(v, count, kPropertyDouble)) return false;
        z = v[0].f64;
    }
    if (id == kPropScaleZero) {
        if (count < 2 || v[1].kind != kPropertyDouble) return false;
        z = v[1].f64;
    }
    if (!std::isfinite(z)) return false;
    ScalePair pair;
    ScalePairSet(&pair, s, z);
    // The comparison is made after ScalePairSet has normalised the request, so an equal request
    // returns true without locking or notifying.
    if (pair.scale == d->scale && pair.zero == d->zero) return true;
    const bool scaleChanged = pair.scale != d->scale;
    return Change(d, [&] {
        // The old scale and zero are kept beside the new ones, tidied by PreviousScale and
        // PreviousZero, before being overwritten.
        d->axisScale[1] = PreviousScale(d->scale);
        d->axisZero[1] = PreviousZero(d->zero);
        d->scale = pair.scale;
        d->inverseScale = pair.inverse;
        d->zero = pair.zero;
        // The channel kernel is chosen again, told whether the scale itself moved.
        d->SelectChannelKernel(scaleChanged);
        // The kept totals are in physical units of the former scale and zero; the
        // sections' raw records stay good.
        d->cacheValid = d->cacheHasData = 0;
    });
}

bool SetCrop(DataSet* d, uint32_t id, const PropertyValue* v, uint32_t count) {
    if (!One(v, count, kPropertyInt64)) return false;
    // The offset from kPropCropX is taken as axis times 2, plus 1 for a size, matching the order
    // position, size for X, Y and Z.
    const int axis = static_cast<int>((id - kPropCropX) / 2);
    const bool isSize = ((id - kPropCropX) % 2) == 1;
    // Sizes must be positive, positions zero or more.
    if (isSize ? v[0].i64 <= 0 : v[0].i64 < 0) return false;
    // The region starts from the present crop box so only the one requested field differs.
    InputRegion region;
    const int64_t pos[3] = {d->cropX, d->cropY, d->cropZ};
    const int64_t len[3] = {d->cropSizeX, d->cropSizeY, d->cropSizeZ};
    for (int i = 0; i < 3; ++i) {
        region.position[i] = pos[i];
        region.size[i] = len[i];
    }
    if (isSize)
        region.size[axis] = v[0].i64;
    else
        region.position[axis] = v[0].i64;
    SetInputRegion(d, &region);  // false only when nothing changed
    return true;
}

bool SetFramesToUse(DataSet* d, const PropertyValue* v, uint32_t count) {
    // The count must lie in 1 to TotalFrames; an equal count returns true without notifying.
    if (!One(v, count, kPropertyUInt32) || v[0].u32 == 0 || v[0].u32 > d->TotalFrames())
        return false;
    if (v[0].u32 == d->framesToUse) return true;
    return Change(d, [&] {
        d->SetFramesToUse(v[0].u32);
        d->FormatChanged();
    });
}

bool SetFrameStep(DataSet* d, const PropertyValue* v, uint32_t count) {
    // Only a step of 0 is refused, so negative steps pass.
    if (!One(v, count, kPropertyInt32) || v[0].i32 == 0) return false;
    if (v[0].i32 == d->frameStep) return true;
    return Change(d, [&] {
        d->frameStep = v[0].i32;
        d->FormatChanged();
    });
}

// The attached service description applied again.
// With a frame table the sample type and sizes stay the table's.
bool ApplyService(DataSet* d, bool fit) {
    if (d->service == nullptr) return false;
    const ServiceDescription& s = *d->service;
    DataSetInfo copy;
    // CopyOf fails when the data set has no frames.
    if (!CopyOf(d, &copy)) return false;
    if (s.flags & kFlagChannels) copy.input.channels = std::clamp<uint32_t>(s.channels, 1, kMaxChannels);
    // The selected channel is taken only when positive, then capped at the channel count below.
    if ((s.flags & kFlagChannelOut) && s.nchannelOut > 0) copy.selectedChannel = s.nchannelOut;
    copy.channelMode = s.convSpec;
    // Type and sizes are taken from the service only when fit is set; TableReadState passes false
    // so its table's type and sizes stay.
    if (fit && (s.flags & kFlagSampleSize)) {
        copy.input.type = s.type;
        copy.input.bits = s.bits;
    }
    NormaliseReadRequest(&copy.input);
    // 3-byte integers are read as 24 bits of 32-bit elements, as when the file was opened.
    if ((copy.input.type & 0x7F) == 0x04) {
        copy.input.type = (copy.input.type & ~0x7Fu) | 0x08;
        copy.input.bits = 24;
    }
    if (copy.selectedChannel > copy.input.channels) copy.selectedChannel = copy.input.channels;
    if (fit && (s.flags & kFlagSizeX) && s.sizeX > 0) copy.sizeX = s.sizeX;
    if (fit && (s.flags & kFlagSizeY) && s.sizeY > 0) copy.sizeY = s.sizeY;
    if (fit && (s.flags & kFlagSizeZ) && s.sizeZ > 0) copy.sizeZ = s.sizeZ;
    copy.InputFormatChanged();
    // The sizes were asked for: keep them when they fit the file.
    if (fit) {
        FitHints hints;
        // The copy's sizes become the remembered hints so the fit keeps them wherever the file can
        // hold them.
        hints.remembered[0] = copy.sizeX, hints.remembered[1] = copy.sizeY,
        hints.remembered[2] = copy.sizeZ;
        if (!FitDescriptionToFile(&copy, FileLength(d), hints)) return false;
    }
    // The service's crop box is applied last, after the sizes are settled.
    ApplyCropBox(&copy, &s);
    return Commit(d, copy);
}

}  // namespace

// ---- Fitting ---------------------------------------------------------------------------------

uint32_t SectionByteRange(const DataSetInfo& info, int64_t position, uint32_t sections,
                          int64_t bytes) {
    // Frames of the given section count that fit between position and bytes; 0 when position lies
    // outside, a size is not positive, or a frame's byte count overflows. Example: 100 x 100,
    // depth 1, one section, 2-byte pixels make 20000 bytes per frame, so 70000 bytes give 3.
    if (position < 0 || bytes <= position) return 0;
    const uint64_t d = info.sizeZ >= 2 ? static_cast<uint64_t>(info.sizeZ) : 1;
    uint64_t frameBytes = 0;
    if (info.sizeX <= 0 || info.sizeY <= 0 ||
        !MulFits(static_cast<uint64_t>(info.sizeX), static_cast<uint64_t>(info.sizeY), &frameBytes) ||
        !MulFits(frameBytes, d, &frameBytes) || !MulFits(frameBytes, sections ? sections : 1, &frameBytes) ||
        !MulFits(frameBytes, PixelBytesOf(info.input), &frameBytes) || frameBytes == 0)
        return 0;
    const uint64_t n = static_cast<uint64_t>(bytes - position) / frameBytes;
    return static_cast<uint32_t>(std::min<uint64_t>(n, 0x7FFFFFFF));
}

void FitFramesToFile(DataSetInfo* info, bool keep, int64_t bytes) {
    if (info == nullptr) return;
    // The section count is raised to 1 even when there are no bytes to fit.
    if (info->sections < 1) info->sections = 1;
    if (bytes <= 0) return;
    uint32_t n = SectionByteRange(*info, info->dataBegin, info->sections, bytes);
    // When the sections do not fit even once, one section is tried, and the description switches
    // to one section only if that fits.
    if (n == 0) {
        n = SectionByteRange(*info, info->dataBegin, 1, bytes);
        if (n != 0) info->sections = 1;
    }
    const bool real = info->totalFrames > 0;
    // SetTotalFrames gets false only when keep is asked for and the description already had
    // frames.
    info->SetTotalFrames(n, !(keep && real));
}

bool FitDescriptionToFile(DataSetInfo* info, int64_t fileLength, const FitHints& hints) {
    if (info == nullptr || fileLength <= 0) return false;
    const uint64_t E = ElementBytesOf(info->input);
    const uint64_t bpp = PixelBytesOf(info->input);
    if (E == 0 || bpp == 0) return false;
    // The begin is at least 0 and must lie before the file's end; an end that is unset, not after
    // the begin, or past the file becomes the file length.
    const int64_t begin = std::max<int64_t>(info->dataBegin, 0);
    if (begin >= fileLength) return false;
    int64_t end = info->dataEnd;
    if (end <= begin || end > fileLength) end = fileLength;
    // Samples of 24 bits or packed to other counts are read as the wider elements they unpack
    // into: the data hold as many of those as they hold samples.
    int64_t span = end - begin;
    if (IsUnpackedOnRead(info->input.bits)) span = UnpackedLength(span, info->input.bits, static_cast<uint32_t>(E));
    // Count is whole pixels, any trailing partial pixel dropped.
    const uint64_t count = static_cast<uint64_t>(span) / bpp;
    if (count == 0) return false;

    uint32_t sections = info->sections < 1 ? 1 : info->sections;
    // With fewer pixels than sections, the data are taken as one section.
    uint64_t perSection = count / sections;
    if (perSection == 0) {
        sections = 1;
        perSection = count;
    }

    // Sizes: remembered ones first, else the description's (for a new sample type only
    // when width and height were both given).
    uint64_t w = info->sizeX > 0 ? static_cast<uint64_t>(info->sizeX) : 0;
    uint64_t h = info->sizeY > 0 ? static_cast<uint64_t>(info->sizeY) : 0;
    uint64_t d = info->sizeZ > 0 ? static_cast<uint64_t>(info->sizeZ) : 1;
    const bool anyRemembered = hints.remembered[0] || hints.remembered[1] || hints.remembered[2];
    // A new type with nothing remembered and not both width and height given discards both, so
    // they are worked out again below.
    if (hints.typeChanged && !anyRemembered &&
        (info->flags & (kGivenX | kGivenY)) != (kGivenX | kGivenY))
        w = h = 0;
    if (hints.remembered[0] > 0) w = static_cast<uint64_t>(hints.remembered[0]);
    if (hints.remembered[1] > 0) h = static_cast<uint64_t>(hints.remembered[1]);
    if (hints.remembered[2] > 0) d = static_cast<uint64_t>(hints.remembered[2]);
    if (d < 1) d = 1;

    const uint64_t v = Volume(w, h, d);
    // Sizes are refitted when one is missing or a frame would not fit in one section.
    if (w == 0 || h == 0 || v == 0 || v > perSection) {
        // A size just set counts for all the data (the frames follow from it); otherwise
        // the frames asked for, or the present ones, share the data.
        uint32_t frames = hints.framesWanted ? hints.framesWanted : info->totalFrames;
        // A size just set without frames asked for treats the data as one frame. Example:
        // 1,000,000 elements per section with width set to 1000 gives height 1000.
        if (hints.changedAxis >= 0 && !hints.framesWanted) frames = 1;
        // A frame count that leaves less than one element per frame falls back to the whole
        // section.
        uint64_t perFrame = frames > 1 ? perSection / frames : perSection;
        if (perFrame == 0) perFrame = perSection;
        // The known size: the one just set, else one the read state remembers, else a given one.
        int known = -1;
        if (hints.changedAxis == 0 || hints.changedAxis == 1)
            known = hints.changedAxis;
        else if (hints.remembered[1] > 0)
            known = 1;
        else if (hints.remembered[0] > 0)
            known = 0;
        else if ((info->flags & kGivenX) && w > 0)
            known = 0;
        else if ((info->flags & kGivenY) && h > 0)
            known = 1;
        // One known size fixes the other by division; with none known the frame is made square, so
        // 1,000,000 elements with depth 1 become 1000 x 1000.
        if (known == 0 && w > 0)
            OneKnownRule(perFrame, &w, &h, &d);
        else if (known == 1 && h > 0)
            OneKnownRule(perFrame, &h, &w, &d);
        else
            SquareRule(perFrame, &w, &h, &d);
    }
    // The width limit, then the sizes kept within one section's elements.
    const uint64_t limit = E >= 2 ? kWidthLimit / E : kWidthLimit;
    // With 4-byte elements the width may reach 0x20000000 / 4 = 0x8000000, and never more than one
    // section's elements.
    w = std::clamp<uint64_t>(w, 1, std::min(limit, perSection));
    if (d < 1) d = 1;
    // Depth drops to 1 when even one row per plane would overflow the section.
    if (d >= 2 && Volume(w, 1, d) > perSection) d = 1;
    h = std::max<uint64_t>(h, 1);
    // Example: 1000 elements per section, width 30, depth 1, height 40 is 1200, so height becomes
    // 1000 / 30 = 33.
    if (Volume(w, h, d) > perSection) h = std::max<uint64_t>(1, perSection / Volume(w, 1, d));

    const uint64_t frameElements = Volume(w, h, d) * sections;  // <= count
    // Example: count 10,000 with 1000 elements per frame gives 10 frames, lowered to the frames
    // asked for (4 gives 4) and kept in 1 to 0x7FFFFFFF.
    uint64_t frames = count / frameElements;
    if (hints.framesWanted) frames = std::min<uint64_t>(frames, hints.framesWanted);
    frames = std::clamp<uint64_t>(frames, 1, 0x7FFFFFFF);

    info->sizeX = static_cast<int64_t>(w);
    info->sizeY = static_cast<int64_t>(h);
    info->sizeZ = static_cast<int64_t>(d);
    // A crop box that held the whole frame holds the whole new one; any other is fitted into
    // it (below), so that what is measured is what the sizes say.
    if (hints.wholeCrop)
        info->cropX = info->cropY = info->cropZ = info->cropSizeX = info->cropSizeY =
            info->cropSizeZ = 0;
    info->sections = sections;
    info->dataBegin = begin;
    info->dataEnd = end;
    // The second argument is true only when a frame count was asked for.
    info->SetTotalFrames(static_cast<uint32_t>(frames), hints.framesWanted != 0);
    // The crop rule runs after the new sizes are stored, fitting any crop box into them.
    ApplyCropRule(info);
    return true;
}

int FitTest(const SampleFormat& type, uint32_t frames, int64_t begin, int64_t end,
            uint64_t given, int64_t* x, int64_t* y, int64_t* z) {
    // The bytes per pixel come from the bit count rounded up to bytes, not from the format word.
    // The result is 2 for an exact fit, 1 for a fit with bytes left over and 0 for none.
    const uint64_t bpp = ((static_cast<uint64_t>(type.bits) + 7) / 8) *
                         std::clamp<uint64_t>(type.channels, 1, kMaxChannels);
    if (bpp == 0 || begin < 0 || end < begin) return 0;
    const uint64_t count = static_cast<uint64_t>(end - begin) / bpp;
    // No whole pixel is an exact fit only for an empty range with no sizes given.
    if (count == 0) return ((given & (kGivenX | kGivenY | kGivenZ)) == 0 && end == begin) ? 2 : 0;
    // With width and height given: 100 x 100 over 2 frames needs 20000 pixels, so a count of 20000
    // gives 2, 20500 gives 1 and 19000 gives 0.
    if ((given & kGivenX) && (given & kGivenY) && *x > 0 && *y > 0) {
        uint64_t need = Volume(static_cast<uint64_t>(*x), static_cast<uint64_t>(*y),
                               *z > 0 ? static_cast<uint64_t>(*z) : 1);
        if (frames > 1 && (need == UINT64_MAX || !MulFits(need, frames, &need))) need = UINT64_MAX;
        if (need > count) return 0;
        return need == count ? 2 : 1;
    }
    uint64_t w = 0, h = 0, d = *z > 0 ? static_cast<uint64_t>(*z) : 1;
    // Otherwise square sizes from the count per frame are written back, and any nonzero size is an
    // exact fit.
    SquareRule(frames > 1 ? count / frames : count, &w, &h, &d);
    if (w == 0 || h == 0) return 0;
    *x = static_cast<int64_t>(w);
    *y = static_cast<int64_t>(h);
    *z = static_cast<int64_t>(d);
    return 2;
}

SampleFormat GuessSampleType(const SampleFormat& type, uint32_t frames, int64_t begin,
                             int64_t end, uint64_t given, int64_t* x, int64_t* y, int64_t* z) {
    SampleFormat chosen = type;
    int64_t best[3] = {*x, *y, *z};
    bool haveRemainder = false;
    // Candidates run from the highest set type bit downwards, one bit at a time, each with the bit
    // count of its element size; 0x04, the 3-byte integer, is skipped.
    uint32_t mask = TypeFlagHighestBit(type.type & 0x7F);
    for (int step = 0; step < 20 && mask != 0; ++step) {
        if (mask != 0x04) {
            SampleFormat candidate = type;
            candidate.type = (type.type & ~0x7Fu) | mask;
            candidate.type = NormalizeFormatWord(candidate.type);
            candidate.bits = 8 * FormatElementSize(candidate.type);
            int64_t sx = *x, sy = *y, sz = *z;
            const int fit = FitTest(candidate, frames, begin, end, given, &sx, &sy, &sz);
            // The first exact fit wins at once with its sizes; otherwise the first fit with bytes
            // left over is kept, and with neither the given type and sizes return.
            if (fit == 2) {
                *x = sx, *y = sy, *z = sz;
                return candidate;
            }
            if (fit == 1 && !haveRemainder) {
                haveRemainder = true;
                chosen = candidate;
                best[0] = sx, best[1] = sy, best[2] = sz;
            }
        }
        // The walk ends once the lowest bit has been tried, or after 20 steps.
        if ((mask & 0x01) || mask < 2) break;
        mask >>= 1;
    }
    *x = best[0], *y = best[1], *z = best[2];
    return chosen;
}

// ---- Read state without a frame table ------------------------------------------------------

namespace {

// Keeps two full snapshots, the sizes remembered from size requests (0 meaning none) and the
// signedness and byte order bits (0x180) carried into a new type.
class PlainReadState : public ReadState {
public:
    void Reset() override {
        snapshot_[0].reset();
        snapshot_[1].reset();
        remembered_[0] = remembered_[1] = remembered_[2] = 0;
    }

    bool TakeSnapshot(const DataSetInfo* info, int which) override {
        if (info == nullptr || which < 0 || which > 1) return false;
        // The stored bits are taken for snapshot 0 even when the description has no frames and no
        // snapshot is taken.
        if (which == 0) storedBits_ = info->input.type & 0x180u;
        if (info->TotalFrames() == 0) return false;
        auto copy = std::make_unique<DataSetInfo>();
        if (!DataSetInfoCopy(copy.get(), info)) return false;
        snapshot_[which] = std::move(copy);
        return true;
    }

    bool ApplySnapshot(DataSet* d, int which) override {
        if (d == nullptr || which < 0 || which > 1 || !snapshot_[which]) return false;
        // The whole snapshot replaces the description, through the same path as any change.
        return Commit(d, *snapshot_[which]);
    }

    bool CompareSnapshot(const DataSetInfo* info, int which) const override {
        if (info == nullptr || which < 0 || which > 1 || !snapshot_[which]) return false;
        return DataSetInfoEqual(*info, *snapshot_[which]);
    }

    bool SetProperty(DataSet* d, uint32_t id, const PropertyValue* v, uint32_t count) override {
        switch (id) {
            case kPropSampleType: return SetType(d, v, count);
            case kPropUnsigned:
            case kPropByteOrder: return SetFlag(d, id, v, count);
            case kPropScale:
            case kPropZero:
            case kPropScaleZero: return SetScaleZero(d, id, v, count);
            case kPropServiceDescription: return ApplyService(d, true);
            case kPropSizeX:
            case kPropSizeY:
            case kPropSizeZ: return SetSize(d, id, v, count);
            case kPropDataBegin:
            case kPropDataEnd:
            case kPropDataEndCount: return SetPosition(d, id, v, count);
            case kPropCropX:
            case kPropCropSizeX:
            case kPropCropY:
            case kPropCropSizeY:
            case kPropCropZ:
            case kPropCropSizeZ: return SetCrop(d, id, v, count);
            case kPropFramesToUse: return SetFramesToUse(d, v, count);
            case kPropTotalFrames: return SetTotal(d, v, count);
            case kPropFrameStep: return SetFrameStep(d, v, count);
            case kPropNormaliseSnapshot0:
            case kPropNormaliseSnapshot1: {
                const int which = id == kPropNormaliseSnapshot0 ? 0 : 1;
                // Only the snapshot's read request is normalised; a missing snapshot still returns
                // true.
                if (snapshot_[which]) NormaliseReadRequest(&snapshot_[which]->input);
                return true;
            }
            default: return false;
        }
    }

private:
    FitHints Hints(const DataSet* d) const {
        FitHints h;
        for (int i = 0; i < 3; ++i) h.remembered[i] = remembered_[i];
        h.wholeCrop = WholeCrop(*d);
        return h;
    }

    bool SetType(DataSet* d, const PropertyValue* v, uint32_t count) {
        if (!One(v, count, kPropertyUInt32)) return false;
        uint32_t t = NormalizeFormatWord(v[0].u32);
        // The type must name a kind whose element size is known.
        if ((t & 0x7F) == 0 || FormatElementSize(t) == 0) return false;
        // Signedness and byte order carry over unless the request states them; so do the
        // flag groups of the old type that the request does not name.
        if (!(v[0].u32 & 0x180u)) t |= (storedBits_ | (d->input.type & 0x180u));
        // The old type's flag bits above 0x1FF that the request's groups do not clear are kept.
        t |= ClearFlagGroups(d->input.type & ~0x1FFu, v[0].u32);
        t = NormalizeFormatWord(t);
        if (t == d->input.type) return true;
        DataSetInfo copy;
        if (!CopyOf(d, &copy)) return false;
        copy.input.type = t;
        NormaliseReadRequest(&copy.input);
        copy.InputFormatChanged();
        FitHints hints = Hints(d);
        // Marking the type change lets the fit discard sizes that were not stated.
        hints.typeChanged = true;
        if (!FitDescriptionToFile(&copy, FileLength(d), hints)) return false;
        if (!Commit(d, copy)) return false;
        // The stored bits follow the committed type, so a later type request keeps them.
        storedBits_ = d->input.type & 0x180u;
        return true;
    }

    bool SetFlag(DataSet* d, uint32_t id, const PropertyValue* v, uint32_t count) {
        if (!One(v, count, kPropertyBool)) return false;
        // Unsigned is bit 0x100, byte order bit 0x80.
        const uint32_t bit = id == kPropUnsigned ? 0x100u : 0x80u;
        bool on = v[0].boolean != 0;
        // Byte order is forced off for elements under 2 bytes, where it has no meaning.
        if (id == kPropByteOrder && FormatElementSize(d->input.type) < 2) on = false;
        // Setting a bit first clears its flag group; clearing removes only the bit itself.
        uint32_t t = on ? (ClearFlagGroups(d->input.type, bit) | bit) : (d->input.type & ~bit);
        t = NormalizeFormatWord(t);
        if (t == d->input.type) return true;
        Change(d, [&] {
            d->input.type = t;
            d->InputFormatChanged();
            d->FormatChanged();
        });
        storedBits_ = d->input.type & 0x180u;
        return true;
    }

    bool SetSize(DataSet* d, uint32_t id, const PropertyValue* v, uint32_t count) {
        // Sizes must be positive; an equal size returns true without refitting.
        if (!One(v, count, kPropertyInt64) || v[0].i64 <= 0) return false;
        const int axis = id == kPropSizeX ? 0 : (id == kPropSizeY ? 1 : 2);
        const uint64_t given[3] = {kGivenX, kGivenY, kGivenZ};
        int64_t* const size[3] = {&d->sizeX, &d->sizeY, &d->sizeZ};
        if (*size[axis] == v[0].i64) return true;
        DataSetInfo copy;
        if (!CopyOf(d, &copy)) return false;
        int64_t* const target[3] = {&copy.sizeX, &copy.sizeY, &copy.sizeZ};
        *target[axis] = v[0].i64;
        // The axis is marked as given so later type changes keep it.
        copy.flags |= given[axis];
        FitHints hints = Hints(d);
        hints.remembered[axis] = v[0].i64;
        hints.changedAxis = axis;
        if (!FitDescriptionToFile(&copy, FileLength(d), hints)) return false;
        // Remembered sizes that had to give way to this one are forgotten.
        remembered_[axis] = *target[axis];
        // Another remembered size survives only when the fit kept it unchanged.
        for (int i = 0; i < 3; ++i)
            if (i != axis && remembered_[i] != *target[i]) remembered_[i] = 0;
        return Commit(d, copy);
    }

    bool SetPosition(DataSet* d, uint32_t id, const PropertyValue* v, uint32_t count) {
        if (!One(v, count, kPropertyInt64) || v[0].i64 < 0) return false;
        // The element size here is the bit count rounded up to bytes.
        const int64_t E = static_cast<int64_t>((d->input.bits + 7) / 8);
        if (E == 0) return false;
        const int64_t length = FileLength(d);
        // An unset end stands for the file length.
        const int64_t end = d->dataEnd > 0 ? d->dataEnd : length;
        int64_t begin = d->dataBegin, newEnd = end;
        if (id == kPropDataBegin) {
            if (end <= E) return false;
            // Example: end 1000, element 2 bytes, header 64: a request of 2000 gives 998, a
            // request of 10 gives 64.
            begin = std::max(std::min(v[0].i64, end - E), d->headerSize);
        } else if (id == kPropDataEnd) {
            // The end is kept at least one element past the begin and no further than the file.
            newEnd = std::min(std::max(v[0].i64, d->dataBegin + E), length);
        } else {
            if (d->dataBegin > 0x7FFFFFFF - E) return false;
            // Element count end: begin plus at least one element, so begin 512 with 100 elements
            // of 4 bytes ends at 912; an overflow falls back to the file length.
            const int64_t n = std::max<int64_t>(v[0].i64, 1);
            int64_t bytes = 0;
            if (__builtin_mul_overflow(n, E, &bytes) ||
                __builtin_add_overflow(d->dataBegin, bytes, &newEnd))
                newEnd = length;
            newEnd = std::min(newEnd, length);
        }
        if (begin == d->dataBegin && newEnd == d->dataEnd) return true;
        // For a new begin only the begin is compared, so an unchanged begin returns true even if
        // the computed end differs.
        if (id == kPropDataBegin && begin == d->dataBegin) return true;
        DataSetInfo copy;
        if (!CopyOf(d, &copy)) return false;
        copy.dataBegin = begin;
        copy.dataEnd = newEnd;
        if (!FitDescriptionToFile(&copy, length, Hints(d))) return false;
        return Commit(d, copy);
    }

    bool SetTotal(DataSet* d, const PropertyValue* v, uint32_t count) {
        if (!One(v, count, kPropertyUInt32) || v[0].u32 == 0) return false;
        if (v[0].u32 == d->TotalFrames()) return true;
        DataSetInfo copy;
        if (!CopyOf(d, &copy)) return false;
        FitHints hints = Hints(d);
        // The request is capped at 0x7FFFFFFF, and the fit lowers it further to the frames the
        // file holds.
        hints.framesWanted = std::min<uint32_t>(v[0].u32, 0x7FFFFFFF);
        copy.totalFrames = hints.framesWanted;
        if (!FitDescriptionToFile(&copy, FileLength(d), hints)) return false;
        return Commit(d, copy);
    }

    uint32_t storedBits_ = 0;
    std::unique_ptr<DataSetInfo> snapshot_[2];
    int64_t remembered_[3] = {0, 0, 0};
};

// ---- Read state with a frame table ---------------------------------------------------------

class TableReadState : public ReadState {
public:
    // The values a frame table leaves changeable; held marks a taken snapshot.
    struct Record {
        bool held = false;
        double scale = 1.0, zero = 0.0, inverse = 1.0;
        uint32_t framesToUse = 0;
        int32_t frameStep = 1;
        double frameRate = 0.0;
    };

    void Reset() override { records_[0] = records_[1] = Record{}; }

    bool TakeSnapshot(const DataSetInfo* info, int which) override {
        // A description without frames gives no snapshot.
        if (info == nullptr || which < 0 || which > 1 || info->TotalFrames() == 0) return false;
        records_[which] = {true,           info->scale,     info->zero,     info->inverseScale,
                           info->framesToUse, info->frameStep, info->frameRate};
        return true;
    }

    bool ApplySnapshot(DataSet* d, int which) override {
        if (d == nullptr || which < 0 || which > 1 || !records_[which].held) return false;
        const Record& r = records_[which];
        return Change(d, [&] {
            d->scale = r.scale;
            d->zero = r.zero;
            d->inverseScale = r.inverse;
            d->SetFramesToUse(r.framesToUse);
            // A recorded step of 0 is restored as 1.
            d->frameStep = r.frameStep ? r.frameStep : 1;
            d->frameRate = r.frameRate;
            d->FormatChanged();
        });
    }

    bool CompareSnapshot(const DataSetInfo* info, int which) const override {
        if (info == nullptr || which < 0 || which > 1 || !records_[which].held) return false;
        const Record& r = records_[which];
        // Doubles are compared exactly, so any change of scale, zero or rate counts as different.
        return r.scale == info->scale && r.zero == info->zero && r.inverse == info->inverseScale &&
               r.framesToUse == info->framesToUse && r.frameStep == info->frameStep &&
               r.frameRate == info->frameRate;
    }

    // Type, flags, sizes, data range and total frames are refused here, since the table fixes
    // them.
    bool SetProperty(DataSet* d, uint32_t id, const PropertyValue* v, uint32_t count) override {
        switch (id) {
            case kPropScale:
            case kPropZero:
            case kPropScaleZero: return SetScaleZero(d, id, v, count);
            case kPropServiceDescription: return ApplyService(d, false);
            case kPropCropX:
            case kPropCropSizeX:
            case kPropCropY:
            case kPropCropSizeY:
            case kPropCropZ:
            case kPropCropSizeZ: return SetCrop(d, id, v, count);
            case kPropFramesToUse: return SetFramesToUse(d, v, count);
            case kPropFrameStep: return SetFrameStep(d, v, count);
            case kPropNormaliseSnapshot0:
            // Normalising is accepted and does nothing, as the records hold no read request.
            case kPropNormaliseSnapshot1: return true;
            default: return false;
        }
    }

private:
    Record records_[2];
};

}  // namespace

std::unique_ptr<ReadState> MakeReadState(const DataSet* d) {
    std::unique_ptr<ReadState> state;
    // A data set with a frame table gets the table state; any other, or none, the plain state.
    if (d != nullptr && d->frameTable)
        state = std::make_unique<TableReadState>();
    else
        state = std::make_unique<PlainReadState>();
    // Snapshot 0 holds the description as the state was made; with no data set there is none.
    if (d != nullptr) state->TakeSnapshot(d, 0);
    return state;
}

bool ReadStateSetProperty(ReadState* state, DataSet* d, uint32_t id, const PropertyValue* values,
                          uint32_t count) {
    // A missing state or data set is refused.
    if (state == nullptr || d == nullptr) return false;
    return state->SetProperty(d, id, values, count);
}

bool ReadStateSetProperty(DataSet* d, uint32_t id, const PropertyValue* values, uint32_t count) {
    if (d == nullptr) return false;
    // A new state for each call, so remembered sizes and stored bits carry over no further than
    // this request.
    std::unique_ptr<ReadState> state = MakeReadState(d);
    return state->SetProperty(d, id, values, count);
}

}  // namespace orva
