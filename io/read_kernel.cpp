#include "io/read_kernel.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "data/element_type.h"
#include "data/integer_info.h"
#include "data/kernel_util.h"
#include "framework/display_lock.h"
#include "io/data_set.h"
#include "io/frame_access.h"
#include "io/kept_plane.h"
#include "common/numeric.h"

namespace orva {

namespace {


// The file offset of the window origin; false when a product overflows.
bool OriginOffset(uint64_t base, uint64_t x, uint64_t y, uint64_t z, uint64_t cx, uint64_t cy,
                  uint64_t cz, uint64_t W, uint64_t H, uint64_t B, uint64_t* out) {
    uint64_t plane, zTerm, yTerm, elements, bytes;
    if (!MulFits(W, H, &plane) || !MulFits(z + cz, plane, &zTerm) || !MulFits(y + cy, W, &yTerm)) return false;
    if (!AddFits(zTerm, yTerm, &elements) || !AddFits(elements, cx + x, &elements)) return false;
    if (!MulFits(elements, B, &bytes)) return false;
    return AddFits(base, bytes, out);
}

// Gives the staging buffer room for `want` pixels of B bytes; the chunk it holds.
uint32_t SizeStaging(DataSet* d, uint64_t want, uint32_t B) {
    const uint64_t need = want * B;
    GlobalBuffer& s = d->staging;
    if (s.block != nullptr && s.size >= need && s.size - need < kGlobalBufferReuseSlack)
        return static_cast<uint32_t>(s.size / B);
    if (s.Reserve(static_cast<uint32_t>(need))) return static_cast<uint32_t>(want);
    if (s.block != nullptr && s.size >= B) return static_cast<uint32_t>(s.size / B);
    return 0;
}

}  // namespace

uint32_t ClipReadWindow(uint64_t x, uint64_t y, uint64_t z, uint64_t cropW, uint64_t cropH,
                        uint64_t cropD, uint64_t P, uint64_t* width, uint64_t* height,
                        uint64_t* depth) {
    uint32_t flags = 0;
    if (P < 1) P = 1;
    const uint64_t limit = std::max<uint64_t>(1, kWindowByteLimit / P);  // pixels
    if (x + *width > cropW || *width > limit) {
        *width = std::min(cropW > x ? cropW - x : 1, limit);
        flags |= kWindowWidthClipped;
    }
    if (*width < 1) *width = 1;
    if (y + *height > cropH || *width * *height > limit) {
        if (y + *height > cropH) *height = cropH > y ? cropH - y : 1;
        if (*width * *height > limit) *height = limit / *width;
        if (*height < 1) *height = 1;
        flags |= kWindowHeightClipped;
    }
    uint64_t volume = 0;
    const bool tooMany = __builtin_mul_overflow(*width * *height, *depth, &volume) || volume > limit;
    if (z + *depth > cropD || tooMany) {
        if (z + *depth > cropD) *depth = cropD > z ? cropD - z : 1;
        const uint64_t planes = limit / (*width * *height);
        if (*depth > planes) *depth = planes;
        if (*depth < 1) *depth = 1;
        flags |= kWindowDepthClipped;
    }
    return flags;
}

namespace {

// Where a window lies: its origin, the crop box, the stored row length W in pixels, the
// stored pixel bytes B, the file position of the origin and the readable length.
struct WindowPlace {
    uint64_t x = 0, y = 0, z = 0;
    uint64_t cropW = 0, cropH = 0, cropD = 0;
    uint64_t W = 0, B = 0, position = 0, fileLength = 0;
};

// Steps 1 to 4 of the window kernel: false (kWindowOutside set where the window lies
// outside the data) when there is nothing to read.
bool PlaceWindow(DataSet* d, ReadWindow* w, WindowPlace* place) {
    // 1. The request.
    const uint32_t visited = d->StepFrames();
    if (d->TotalFrames() == 0 || visited == 0 || w->frame < 0 ||
        static_cast<uint32_t>(w->frame) >= visited || w->section < 0 || w->width < 1 ||
        w->height < 1)
        return false;
    if (w->x < 0) w->x = 0;
    if (w->y < 0) w->y = 0;
    if (w->z < 0) w->z = 0;
    const uint64_t x = static_cast<uint64_t>(w->x), y = static_cast<uint64_t>(w->y),
                   z = static_cast<uint64_t>(w->z);

    // 2. The file frame.
    const uint32_t fileFrame = MapFrameByStep(*d, w->frame);

    // 3. Geometry and the position of the window origin.
    const uint64_t B = d->StoredPixelBytes();
    const uint64_t cropW = d->cropSizeX > 0 ? static_cast<uint64_t>(d->cropSizeX) : 0;
    const uint64_t cropH = d->cropSizeY > 0 ? static_cast<uint64_t>(d->cropSizeY) : 0;
    const uint64_t cropD = d->cropSizeZ > 0 ? static_cast<uint64_t>(d->cropSizeZ) : 0;
    const uint64_t cx = d->cropX > 0 ? static_cast<uint64_t>(d->cropX) : 0;
    const uint64_t cy = d->cropY > 0 ? static_cast<uint64_t>(d->cropY) : 0;
    const uint64_t cz = d->cropZ > 0 ? static_cast<uint64_t>(d->cropZ) : 0;
    uint64_t W = 0, position = 0;
    bool inside = B != 0 && x < cropW && y < cropH && z < cropD;
    if (inside && !d->frameTable) {
        W = d->sizeX > 0 ? static_cast<uint64_t>(d->sizeX) : 0;
        const uint64_t H = d->sizeY > 0 ? static_cast<uint64_t>(d->sizeY) : 0;
        const uint64_t D = d->sizeZ > 0 ? static_cast<uint64_t>(d->sizeZ) : 0;
        uint64_t sectionBytes = 0, sectionIndex = 0, frameOffset = 0, base = 0;
        inside = static_cast<uint32_t>(w->section) < d->sections && d->dataBegin >= 0 &&
                 MulFits(D, W, &sectionBytes) && MulFits(sectionBytes, H, &sectionBytes) &&
                 MulFits(sectionBytes, B, &sectionBytes) &&
                 MulFits(fileFrame, d->sections, &sectionIndex) &&
                 AddFits(sectionIndex, static_cast<uint32_t>(w->section), &sectionIndex) &&
                 MulFits(sectionIndex, sectionBytes, &frameOffset) &&
                 AddFits(static_cast<uint64_t>(d->dataBegin), frameOffset, &base) &&
                 OriginOffset(base, x, y, z, cx, cy, cz, W, H, B, &position);
    } else if (inside) {
        SectionEntry* e = FrameTableSectionRecord(d->frameTable.get(), fileFrame,
                                                  static_cast<uint32_t>(w->section));
        inside = e != nullptr;
        if (inside) {
            const SectionGeometry& g = e->geometry;
            W = g.rowLength;
            const bool zTerm = z != 0 || cz != 0;
            inside = OriginOffset(g.dataPosition, x, y, zTerm ? z : 0, cx, cy, zTerm ? cz : 0, W,
                                  g.rows, B, &position);
        }
    }
    // 4. The position must lie inside the file.
    StreamRecord* stream = d->stream;
    const int64_t readable = d->ReadableLength();
    if (!inside || stream == nullptr || stream->fd < 0 || readable <= 0 ||
        position >= static_cast<uint64_t>(readable)) {
        w->flags |= kWindowOutside;
        return false;
    }
    place->x = x, place->y = y, place->z = z;
    place->cropW = cropW, place->cropH = cropH, place->cropD = cropD;
    place->W = W, place->B = B, place->position = position;
    place->fileLength = static_cast<uint64_t>(readable);
    return true;
}

}  // namespace

bool InputReadKernel1(DataSet* d, TypedFrameBuffer* image, ReadWindow* w) {
    if (d == nullptr || image == nullptr || w == nullptr || d->readKernel == nullptr) return false;
    WindowPlace place;
    if (!PlaceWindow(d, w, &place)) return false;
    const uint64_t x = place.x, y = place.y, z = place.z;
    const uint64_t cropW = place.cropW, cropH = place.cropH, cropD = place.cropD;
    const uint64_t W = place.W, B = place.B, position = place.position;
    const uint64_t fileLength = place.fileLength;

    // 5. Clip. Every axis keeps the window within kWindowByteLimit bytes.
    const uint32_t V = d->channelMode == kChannelAsIs ? (d->workChannels ? d->workChannels : 1) : 1;
    if (image->itemBytes != 8 * V) image->SetTypeAndCount(0x40, V);
    uint64_t width = static_cast<uint64_t>(w->width);
    uint64_t height = static_cast<uint64_t>(w->height);
    uint64_t depth = w->depth > 0 ? static_cast<uint64_t>(w->depth) : 1;
    w->flags |= ClipReadWindow(x, y, z, cropW, cropH, cropD, image->itemBytes, &width, &height,
                               &depth);
    w->width = static_cast<int32_t>(width);
    w->depth = static_cast<int32_t>(depth);

    // 6. The image buffer.
    if (!image->AllocImageBuffer(static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
        d->staging.Free();
        d->conversion.Free();
        d->chunkPixels = 0;
        return false;
    }

    // 7. The staging buffer: cache-sized chunks, each converted as soon as it is read.
    uint64_t want = std::max<uint64_t>(1, kReadChunkBytes / B);
    if (want > width * height) want = width * height;
    uint32_t chunk = d->chunkPixels;
    if (chunk < want || d->staging.block == nullptr || d->staging.size < uint64_t{chunk} * B)
        chunk = SizeStaging(d, want, static_cast<uint32_t>(B));
    if (chunk == 0) {
        d->staging.Free();
        d->conversion.Free();
        d->chunkPixels = 0;
        return false;
    }
    d->chunkPixels = chunk;

    // 8. Conversion: V values per pixel; the selected channel starts further in.
    const uint8_t* staging = static_cast<const uint8_t*>(d->staging.block);
    const uint8_t* source = staging;
    if (d->channelMode == kChannelSelected && d->selectedChannel > 1)
        source += static_cast<uint64_t>(d->selectedChannel - 1) * d->elementBytes;
    uint8_t* destination = static_cast<uint8_t*>(image->data);
    const uint64_t outPixelBytes = 8ull * V;
    const ChannelKernel kernel = d->readKernel;
    const ChannelParams* params = &d->channelParams;

    // Bytes that a whole statistics pass of this plane read just before are converted
    // where it kept them.
    KeptPlane& kept = d->keptPlane;
    const KeptPlaneKey keptKey = kept.Holds() ? KeptPlaneKeyOf(d) : KeptPlaneKey{};
    const uint64_t channelOffset = static_cast<uint64_t>(source - staging);
    bool usedKept = false;

    // Reads `pixels` pixels at `offset` in chunks, converting each; the pixels delivered.
    // Fewer bytes than the file held when it was opened: it changed since.
    bool shortRead = false, changed = false;
    uint64_t delivered = 0;
    auto readRun = [&](uint64_t offset, uint64_t pixels) {
        while (pixels > 0) {
            const uint64_t n = std::min<uint64_t>(pixels, chunk);
            const uint64_t bytes = n * B;
            // Never read past the end of the file, whatever the description says.
            const uint64_t available = offset < fileLength ? fileLength - offset : 0;
            const uint64_t ask = std::min(bytes, available);
            const uint8_t* held = ask && kept.Holds() ? kept.Find(keptKey, offset, ask) : nullptr;
            int64_t got = held != nullptr ? static_cast<int64_t>(ask)
                          : ask           ? d->ReadStored(offset, d->staging.block, ask)
                                          : 0;
            if (got < 0) got = 0;
            usedKept = usedKept || held != nullptr;
            const uint64_t whole = static_cast<uint64_t>(got) / B;
            if (whole > 0)
                kernel(held != nullptr ? held + channelOffset : source,
                       reinterpret_cast<double*>(destination + delivered * outPixelBytes),
                       static_cast<uint32_t>(whole * V), params);
            delivered += whole;
            if (static_cast<uint64_t>(got) < bytes) {
                shortRead = true;
                changed = held == nullptr && static_cast<uint64_t>(got) < ask;
                return;
            }
            offset += bytes;
            pixels -= n;
        }
    };

    // 9. Whole rows in one run, or row by row. A window far larger than the caches is
    // stored past them (blank samples are marked by reading the results back: not those).
    d->channelParams.streamOutput =
        !d->channelParams.hasBlank && kernel::StreamsStores(width * height * outPixelBytes);
    const bool wholeRows = width == W;
    if (wholeRows) {
        readRun(position, width * height);
    } else {
        const uint64_t rowStride = W * B;
        for (uint64_t r = 0; r < height && !shortRead; ++r) readRun(position + r * rowStride, width);
    }
    d->channelParams.streamOutput = false;
    // A kept plane serves the one frame read after its pass.
    if (usedKept) kept.Drop();

    // 10. A short read delivers the rows that came; the rest of a partial row is zero.
    if (shortRead) {
        const uint64_t rows = (delivered + width - 1) / width;
        const uint64_t filled = rows * width;
        if (filled > delivered)
            std::memset(destination + delivered * outPixelBytes, 0,
                        (filled - delivered) * outPixelBytes);
        height = rows;
        if (rows < image->height) {
            image->height = static_cast<uint32_t>(rows);
            image->pixelCount = filled;
        }
        w->flags |= kWindowHeightClipped | kWindowFileEnded;
        if (changed || d->fileChanged)
            NoteFileChanged(d, w->frame, delivered > 0 ? FrameHeld::kPart : FrameHeld::kNothing);
    } else if (d->fileChanged) {
        NoteFileChanged(d, w->frame, FrameHeld::kWhole);
    }
    w->height = static_cast<int32_t>(height);

    // 11. Large staging blocks are not kept.
    if (wholeRows) {
        if (height == cropH && cropH > 0x400000) {
            d->staging.Free();
            d->conversion.Free();
            d->chunkPixels = 0;
        }
    } else if (d->staging.size > kStagingKeepLimit) {
        d->staging.Free();
        d->conversion.Free();
        d->chunkPixels = 0;
    }

    // 12. Floating-point exceptions of the conversion never escape.
    if (std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT)) std::feclearexcept(FE_ALL_EXCEPT);

    // 13. The invalid-values flag.
    const SectionStatistics* record = SourceSectionData(d, w->frame, w->section, nullptr);
    image->state = record ? record->invalidValues : ((d->workType & 0x40) ? 1 : 0);
    if (d->channelParams.hasBlank) image->state = 1;  // blank samples arrive as NaN

    // 14. Done.
    if (height == 0) {
        w->flags |= kWindowEmpty;
        return false;
    }
    image->layout = width == cropW ? 2 : 0;
    image->windowX = w->x;
    image->windowY = w->y;
    return true;
}

namespace {

// The integer the description adds to every stored 64-bit integer (a scale of 1 and a whole
// zero within 2^64); false for data whose values are no integers of that kind.
bool ExactIntegerZero(const DataSet* d, __int128* zero) {
    if ((d->workType & 0x7F & ~kElemSwapped) != kElemInt64 || d->elementBytes != 8) return false;
    return WholeZero(d->scale, d->zero, zero);
}

// The 64-bit integer of the element at `bytes` (stored as the work type names it), plus zero.
__int128 ExactElement(const uint8_t* bytes, uint32_t type, __int128 zero) {
    uint64_t bits = 0;
    std::memcpy(&bits, bytes, 8);
    if (ElementIsSwapped(type)) bits = __builtin_bswap64(bits);
    const __int128 stored = (type & kElemUnsigned) ? static_cast<__int128>(bits)
                                                    : static_cast<__int128>(static_cast<int64_t>(bits));
    return stored + zero;
}

// The elements of a pixel whose values a read delivers one for one: every channel as it
// is, or the selected one alone (one channel under any mode that keeps its value).
bool ExactElements(const DataSet* d, uint32_t* first, uint32_t* count) {
    const uint32_t channels = d->input.channels ? d->input.channels : 1;
    if (channels == 1) {
        if (d->channelMode == kChannelWeighSum || d->channelMode == kChannelProfile) return false;
        *first = 0;
        *count = 1;
        return true;
    }
    if (d->channelMode == kChannelAsIs && d->workChannels == channels) {
        *first = 0;
        *count = channels;
        return true;
    }
    if (d->channelMode == kChannelSelected && d->selectedChannel >= 1 && d->selectedChannel <= channels) {
        *first = d->selectedChannel - 1;
        *count = 1;
        return true;
    }
    return false;
}

}  // namespace

bool ReadExactInteger(DataSet* d, const ReadWindow& at, uint32_t channel, __int128* value) {
    if (d == nullptr || value == nullptr) return false;
    const uint32_t channels = d->input.channels ? d->input.channels : 1;
    __int128 zero = 0;
    // A scale of 1 and a zero that is a whole number within 2^64: the value is an integer.
    if (!ExactIntegerZero(d, &zero) || channel >= channels) return false;
    ReadWindow w = at;
    w.width = w.height = w.depth = 1;
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    WindowPlace place;
    if (!PlaceWindow(d, &w, &place)) return false;
    uint8_t bytes[8];
    if (d->ReadStored(place.position + uint64_t{channel} * 8, bytes, 8) != 8) return false;
    *value = ExactElement(bytes, d->workType, zero);
    return true;
}

bool HasExactIntegers(const DataSet* d) {
    __int128 zero = 0;
    uint32_t first = 0, count = 0;
    return d != nullptr && ExactIntegerZero(d, &zero) && ExactElements(d, &first, &count);
}

bool ReadsOwnSamples(const DataSet* d) {
    uint32_t first = 0, count = 0;
    return d != nullptr && ExactElements(d, &first, &count);
}

bool ReadExactIntegers(DataSet* d, const ReadWindow& at, uint32_t perPixel, __int128* values) {
    if (d == nullptr || values == nullptr || at.width < 1 || at.height < 1) return false;
    __int128 zero = 0;
    uint32_t first = 0, count = 0;
    if (!ExactIntegerZero(d, &zero) || !ExactElements(d, &first, &count) || count != perPixel) return false;
    ReadWindow w = at;
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    WindowPlace place;
    if (!PlaceWindow(d, &w, &place)) return false;
    const uint64_t width = static_cast<uint64_t>(at.width), height = static_cast<uint64_t>(at.height);
    if (place.x + width > place.cropW || place.y + height > place.cropH || place.B < uint64_t{first + count} * 8)
        return false;
    // Row by row, in pieces of the window kernel's chunk size; what the file does not hold
    // reads as 0, as the window kernel delivers it.
    const uint64_t piecePixels = std::max<uint64_t>(1, kReadChunkBytes / place.B);
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(width, piecePixels) * place.B));
    __int128* out = values;
    for (uint64_t r = 0; r < height; ++r) {
        uint64_t offset = place.position + r * place.W * place.B;
        for (uint64_t done = 0; done < width;) {
            const uint64_t n = std::min(width - done, piecePixels);
            const int64_t got = d->ReadStored(offset, piece.data(), n * place.B);
            const uint64_t whole = got > 0 ? static_cast<uint64_t>(got) / place.B : 0;
            for (uint64_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < count; ++c)
                    *out++ = i < whole ? ExactElement(piece.data() + i * place.B + (first + c) * 8, d->workType, zero)
                                       : 0;
            offset += n * place.B;
            done += n;
        }
    }
    return true;
}

std::string Int128Text(__int128 value) {
    const bool negative = value < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    char digits[48];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u != 0);
    std::string text = negative ? "-" : "";
    while (n > 0) text += digits[--n];
    return text;
}

bool InputReadKernel1Swapped(DataSet* d, TypedFrameBuffer* image, ReadWindow* w) {
    // The channel kernels of a swapped type reverse every element they read.
    return InputReadKernel1(d, image, w);
}

}  // namespace orva
