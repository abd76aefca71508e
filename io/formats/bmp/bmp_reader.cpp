/*
 * Reads BMP bitmaps (Windows and OS/2 headers, palettes, bit fields, RLE8 and RLE4 data) and
 * writes their pixels as red, green and blue samples into a decoded stream. BmpOpen runs the
 * sequence. It opens the file, then BmpTestType parses and checks the headers into the BmpReader
 * and its BmpInfo. BmpChooseDecoder picks a pixel decoder from depth, compression and masks, and
 * BmpDecodeToStream writes the rows before the image is attached to the input source. The fields
 * the header check fills (masks and shifts, palette, data offset, rows present, row order) are
 * read by every later step, so that check must come first. BmpInfoText turns the stored info into
 * short description strings.
 */
#include "io/formats/bmp/bmp_reader.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "common/log.h"
#include "io/formats/bmp/decoded_image.h"
#include "io/input_source.h"
#include "io/stream.h"

namespace orva {

namespace {

// Reader-local result codes, returned alongside kErrCorrupt, kErrUnsupported and the other codes
// this file takes from its includes.
constexpr int kErrFlipFailed = -11;
constexpr int kErrShortPalette = -19;
constexpr int kErrCompression = -22;
constexpr int kErrBadHeader = -24;
// Any of these bits in the source options turns on BmpTestType's strict checks on the pixel data
// offset.
constexpr uint32_t kStrictMask = 0x40008;
// Widest picture BmpDecodeToStream accepts, in pixels. It also keeps width x 3 x 8 small enough
// that only the final multiplication by height needs an overflow check.
constexpr int64_t kMaxWidth = 0x2000000;
// Pixels per output chunk. Uncompressed pictures up to this size are decoded in one block; larger
// ones are decoded in blocks of whole rows holding about this many pixels.
constexpr int64_t kChunkSamples = 0x20000;

// Little-endian reads, the byte order of the header fields this reader takes.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True only when all n bytes arrive; a short read at the end of the file counts as failure.
bool ReadExact(FILE* f, void* buffer, size_t n) { return std::fread(buffer, 1, n, f) == n; }

bool SeekTo(FILE* f, int64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

// Name printed in the unsupported-format message. Only codes 4 and 5 have one; other codes print
// an empty name before their hex value.
const char* CompressionName(uint32_t code) {
    return code == 4 ? "Jpeg" : code == 5 ? "Png" : "";
}

int NotSupported(const char* name, uint32_t bits, uint32_t compression, int code) {
    LogPrintf("\"%s\": not supported format (bitsPixel %d, compression %s 0x%X)", name,
              static_cast<int>(bits), CompressionName(compression), compression);
    return code;
}

int Corrupt(const char* name) {
    LogPrintf("test bmp type: \"%s\": Corrupt file", name);
    return kErrCorrupt;
}

// Right shift that brings a mask's field down to bit 0, e.g. 0x3E0 gives 5; an empty mask gives 0.
uint32_t LowestBit(uint32_t mask) { return mask ? static_cast<uint32_t>(std::countr_zero(mask)) : 0; }
// Bits up to and including the highest set bit: 0x7C00 gives 15, and 0 gives 0.
uint32_t BitLength(uint32_t mask) { return 32u - static_cast<uint32_t>(std::countl_zero(mask)); }

// Shifts, widths and the decoded sample type from the channel masks.
void AnalyseMasks(BmpReader* rd) {
    BmpInfo* info = rd->info;
    // The widest field, counted in set bits, decides the sample size for every channel.
    uint32_t widest = 0;
    for (int c = 0; c < 4; ++c) {
        rd->downShift[c] = LowestBit(info->masks[c]);
        info->widths[c] = static_cast<uint32_t>(std::popcount(info->masks[c]));
        widest = std::max(widest, info->widths[c]);
    }
    // Fields up to 8 bits give 8-bit samples, 9 to 16 bits give 16-bit, and more give 32-bit; full
    // is the largest value of that sample.
    uint32_t full = 255;
    rd->componentType = 1;
    info->sampleType = 0x101;
    if (widest > 16) {
        full = 0xFFFFFFFFu;
        rd->componentType = 8;
        info->sampleType = 0x108;
    } else if (widest > 8) {
        full = 65535;
        rd->componentType = 2;
        info->sampleType = 0x102;
    }
    for (int c = 0; c < 4; ++c) {
        const uint32_t top = info->masks[c] >> rd->downShift[c];
        // The up-shift scales a field's maximum toward full. For a 5-bit field, top is 31, 255 /
        // 31 = 8 and BitLength(8) = 4, so the shift is 3 and 31 becomes 248. For an 8-bit field,
        // 255 / 255 = 1 gives a shift of 0. Empty masks get 0.
        rd->upShift[c] = top ? BitLength(full / top) - 1 : 0;
    }
}

// Stores red, green, blue and alpha masks and derives their shifts and widths at once, so every
// mask change made here is matched by its shifts.
void SetMasks(BmpReader* rd, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    rd->info->masks[0] = r;
    rd->info->masks[1] = g;
    rd->info->masks[2] = b;
    rd->info->masks[3] = a;
    AnalyseMasks(rd);
}

// Stored row size: bits are rounded up to whole 32-bit words. Width 3 at 24 bits gives (72 + 31) /
// 32 = 3 words, 12 bytes.
int64_t RowBytesOf(int64_t width, uint32_t bits) { return ((width * bits + 31) / 32) * 4; }
// The bytes of a row's pixels, without the padding that follows them.
int64_t PixelBytesOf(int64_t width, uint32_t bits) {
    // Width 3 at 24 bits gives (72 + 7) / 8 = 9 bytes, three fewer than the padded 12.
    return (width * bits + 7) / 8;
}

bool HasBitmapName(const char* name) {
    // Only the text after the last dot counts as the extension. A slash after that dot means the
    // dot was in a directory name, as in "a.b/c", so there is no extension.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || std::strchr(dot, '/') != nullptr) return false;
    for (const char* e : {".bmp", ".dib", ".rle"})
        if (strcasecmp(dot, e) == 0) return true;
    return false;
}

// Pixel data that a header puts among the headers (or the palette, or the bit fields):
// refused, saying where each lies.
int InsideHeaders(const char* name, int64_t dataOffset, const char* what, int64_t end) {
    // Records the reason for the user through NoteOpenRefusal and reports a bad header.
    NoteOpenRefusal(name,
                    "- its BMP header puts the pixel data at byte %I64d, inside its %s, which end "
                    "at byte %I64d",
                    static_cast<long long>(dataOffset), what, static_cast<long long>(end));
    return kErrBadHeader;
}

// A bitmap whose headers need more bytes than the file holds: refused, saying both.
int ShortHeaders(const char* name, int64_t length, int64_t needed) {
    NoteOpenRefusal(name, "holds %I64d bytes: its BMP headers need %I64d", static_cast<long long>(length),
                    static_cast<long long>(needed));
    return kErrBadHeader;
}

}  // namespace

BmpInfo::BmpInfo() { tag = MakeFormatTag("BMP"); }

// Parses the file header, info header, bit fields or palette into rd and rd->info, and leaves the
// file positioned at the pixel data. Returns kResultReady or a refusal code. rd->fileLength must
// be set beforehand, because every size check compares against it.
int BmpTestType(BmpReader* rd, const char* name) {
    if (rd == nullptr || rd->file == nullptr || rd->info == nullptr) return kErrWrong;
    if (name == nullptr) name = "";
    BmpInfo* info = rd->info;
    FILE* f = rd->file;
    // One buffer serves each header read: 14 bytes, then 4, then 8 or 36.
    uint8_t h[40];
    const size_t got = std::fread(h, 1, 14, f);
    static const char* const kMagics[] = {"BM", "BA", "CI", "PI", "IC", "CP"};
    bool known = false, begun = false;
    for (const char* m : kMagics) {
        // known: the first two bytes match a signature. begun: the file yielded exactly one byte,
        // and it matches a signature's first letter.
        known = known || (got >= 2 && h[0] == m[0] && h[1] == m[1]);
        begun = begun || (got == 1 && h[0] == m[0]);
    }
    // A file named as a bitmap that holds the first byte of one, and no more, is a bitmap
    // cut short: said as such, not left to other formats to describe.
    if (!known && begun && HasBitmapName(name)) return ShortHeaders(name, rd->fileLength, 18);
    if (!known) return kErrBadHeader;
    if (got < 14) return ShortHeaders(name, rd->fileLength, 18);
    // Offset of the pixel data from the start of the file, stored at byte 10 of the file header.
    rd->dataOffset = U32(h + 10);
    const bool strict = (rd->strictFlags & kStrictMask) != 0;
    if (rd->dataOffset < 22 && strict) return kErrBadHeader;

    if (!ReadExact(f, h, 4)) return ShortHeaders(name, rd->fileLength, 18);
    const uint32_t headerSize = U32(h);
    // The info header is the OS/2 one of 12 bytes or one of 40 bytes and more (the later
    // ones extend it); any other size is no header the fields can be read from.
    if (headerSize != 12 && headerSize < 40) {
        NoteOpenRefusal(
            name, "- its BMP info header gives a size of %u bytes (12, or 40 and more, are read)",
            headerSize);
        return kErrBadHeader;
    }
    // The pixel data follow the headers: an offset among them contradicts the header.
    const int64_t headersEnd = 14 + static_cast<int64_t>(headerSize);
    // With a 40-byte info header the headers end at byte 54; a file shorter than that is refused
    // with both figures.
    if (headersEnd > rd->fileLength) return ShortHeaders(name, rd->fileLength, headersEnd);
    if (rd->dataOffset < headersEnd)
        return InsideHeaders(name, rd->dataOffset, "headers", headersEnd);
    int64_t paletteOffset = 0;
    uint32_t colorsUsed = 0;
    int64_t pixelsPerMetre[2] = {0, 0};
    rd->bottomUp = true;
    // The OS/2 header holds 16-bit width and height, then planes, then bits at h + 6. It has no
    // compression field, and its palette follows directly at byte 26.
    if (headerSize == 12) {
        if (!ReadExact(f, h, 8)) return ShortHeaders(name, rd->fileLength, 26);
        info->os2 = true;
        info->width = U16(h);
        info->height = U16(h + 2);
        rd->bits = U16(h + 6);
        rd->compression = 0;
        paletteOffset = 26;
    } else {
        if (!ReadExact(f, h, 36)) return ShortHeaders(name, rd->fileLength, 54);
        // Width and height are signed 32-bit. A negative height means rows are stored top row
        // first; a negative width is simply taken as its size.
        int64_t w = static_cast<int32_t>(U32(h));
        int64_t hh = static_cast<int32_t>(U32(h + 4));
        if (w < 0) w = -w;
        if (hh < 0) {
            hh = -hh;
            rd->bottomUp = false;
        }
        info->width = w;
        info->height = hh;
        rd->bits = U16(h + 10);
        rd->compression = U32(h + 12);
        // Resolution in pixels per metre sits at bytes 20 and 24 of this read, and the count of
        // colours used at 28.
        pixelsPerMetre[0] = static_cast<int32_t>(U32(h + 20));
        pixelsPerMetre[1] = static_cast<int32_t>(U32(h + 24));
        colorsUsed = U32(h + 28);
        // The palette follows the whole info header, whatever size that header declares.
        paletteOffset = 14 + static_cast<int64_t>(headerSize);
    }
    info->bitsPerPixel = rd->bits;
    info->compression = rd->compression;
    if (info->width == 0 || info->height == 0) {
        NoteOpenRefusal(name, "- its BMP header gives a size of %I64d x %I64d pixels",
                        static_cast<long long>(info->width), static_cast<long long>(info->height));
        return kErrBadHeader;
    }
    info->sizeZ = 1;
    info->type = 0x101;
    info->components = 3;
    // Bits per sample as reported: the pixel depth for indexed images, 8 for deeper pixels.
    info->bits = (rd->bits == 0 || rd->bits > 8) ? 8 : rd->bits;
    info->sampleType = 0x101;
    rd->componentType = 1;

    const uint32_t bits = rd->bits, comp = rd->compression;
    if (bits == 0 || bits > 32) return NotSupported(name, bits, comp, kErrUnsupported);
    bool accepted = false;
    // Accepted pairs: 1-bit uncompressed; 4-bit uncompressed or compression 2; 8-bit uncompressed
    // or compression 1; 16 and 32-bit uncompressed or compression 3; 24-bit uncompressed. Other
    // depths reach the default. Uncompressed 16-bit pixels get 5-5-5 masks, and 24 and 32-bit
    // pixels get 8-8-8 masks with no alpha.
    switch (bits) {
    case 1: accepted = comp == 0; break;
    case 4: accepted = comp == 0 || comp == 2; break;
    case 8: accepted = comp == 0 || comp == 1; break;
    case 16:
        accepted = comp == 0 || comp == 3;
        if (comp == 0) SetMasks(rd, 0x7C00, 0x3E0, 0x1F, 0);
        break;
    case 24:
        accepted = comp == 0;
        if (accepted) SetMasks(rd, 0xFF0000, 0xFF00, 0xFF, 0);
        break;
    case 32:
        accepted = comp == 0 || comp == 3;
        if (comp == 0) SetMasks(rd, 0xFF0000, 0xFF00, 0xFF, 0);
        break;
    default: return NotSupported(name, bits, comp, kErrUnsupported);
    }
    if (!accepted) return NotSupported(name, bits, comp, kErrCompression);

    // First byte after the fixed info fields read so far: 26 for OS/2, 54 otherwise. Bit fields
    // are read from here.
    int64_t pos = 14 + 4 + (info->os2 ? 8 : 36);
    if (bits > 8) {
        if (comp == 3) {
            // The three colour masks need 12 bytes before the pixel data. An alpha mask is read
            // only when 4 more bytes remain before the data offset.
            if (rd->dataOffset - pos < 12)
                return InsideHeaders(name, rd->dataOffset, "headers and bit fields", pos + 12);
            uint8_t m[16];
            if (!ReadExact(f, m, 12)) return ShortHeaders(name, rd->fileLength, pos + 12);
            uint32_t alpha = 0;
            pos += 12;
            if (rd->dataOffset - pos >= 4) {
                if (!ReadExact(f, m + 12, 4)) return ShortHeaders(name, rd->fileLength, pos + 4);
                alpha = U32(m + 12);
                pos += 4;
            }
            uint32_t r = U32(m), g = U32(m + 4), b = U32(m + 8);
            // A 16-bit pixel has only 16 bits, so its masks keep only their low halves.
            if (bits == 16) {
                r &= 0xFFFF;
                g &= 0xFFFF;
                b &= 0xFFFF;
                alpha &= 0xFFFF;
            }
            SetMasks(rd, r, g, b, alpha);
            // A non-empty alpha mask marks the info as four components, although the decoders
            // write only red, green and blue.
            if (alpha != 0) info->components = 4;
        }
    } else {
        pos = paletteOffset;
        // A full palette has 2^bits entries, cut down to colorsUsed when that is smaller. For
        // example, 8 bits with colorsUsed 16 gives 16 entries.
        uint32_t count = 1u << bits;
        if (colorsUsed != 0 && colorsUsed < count) count = colorsUsed;
        rd->paletteCount = count;
        info->paletteCount = count;
        rd->hasPalette = true;
        const int entry = info->os2 ? 3 : 4;
        // Example: 4 bits, a 40-byte header and 16 entries of 4 bytes give 54 + 64 = 118, so a
        // data offset below 118 is refused.
        const int64_t paletteEnd = paletteOffset + static_cast<int64_t>(count) * entry;
        // A palette that runs into the pixel data would colour them with their own bytes.
        if (paletteEnd > rd->dataOffset)
            return InsideHeaders(
                name, rd->dataOffset,
                ("headers and palette of " + std::to_string(count) + " colours").c_str(),
                paletteEnd);
        {
            // A file cut in its palette is a bitmap all the same: refused with both figures.
            auto cut = [&] {
                NoteOpenRefusal(name, "holds %I64d bytes: its BMP headers and palette of %u colours need %I64d",
                                static_cast<long long>(rd->fileLength), count, static_cast<long long>(paletteEnd));
                return kErrShortPalette;
            };
            if (!SeekTo(f, paletteOffset)) return cut();
            uint8_t e[4];
            // Entries are stored blue, green, red (plus a fourth byte in Windows files). They are
            // reordered to red, green, blue; OS/2 entries get 255 as the fourth value, and Windows
            // entries keep the file's fourth byte.
            for (uint32_t i = 0; i < count; ++i) {
                if (!ReadExact(f, e, static_cast<size_t>(entry))) return cut();
                rd->palette[i][0] = e[2];
                rd->palette[i][1] = e[1];
                rd->palette[i][2] = e[0];
                rd->palette[i][3] = entry == 3 ? 255 : e[3];
            }
            pos += static_cast<int64_t>(count) * entry;
        }
    }
    // The pixel data: the headers must not run past it in strict mode, and it must lie
    // within the file.
    if (pos > rd->dataOffset && strict) return Corrupt(name);
    // The seek that passes this check also leaves the file at the first pixel byte, where decoding
    // starts.
    if (rd->dataOffset > rd->fileLength || !SeekTo(f, rd->dataOffset)) {
        NoteOpenRefusal(name, "holds %I64d bytes: its BMP header puts the pixel data at byte %I64d",
                        static_cast<long long>(rd->fileLength), static_cast<long long>(rd->dataOffset));
        return Corrupt(name);
    }
    // Uncompressed rows have a known size: the rows the file holds are decoded (the last
    // one needs its pixels, not its padding), and a file without one whole row is refused
    // before anything is decoded.
    if (comp == 0 || comp == 3) {
        const int64_t rowBytes = RowBytesOf(info->width, bits);
        const int64_t pixelBytes = PixelBytesOf(info->width, bits);
        const int64_t have = rd->fileLength - rd->dataOffset;
        // Example: width 3 at 24 bits with 33 bytes of data gives 2 whole rows of 12. The 9 bytes
        // left cover a row's pixels, so 3 rows count; with 30 bytes, the 6 left give 2 rows.
        rd->rowsThere = have >= rowBytes ? have / rowBytes : 0;
        if (have - rd->rowsThere * rowBytes >= pixelBytes) ++rd->rowsThere;
        if (rd->rowsThere == 0) {
            NoteOpenRefusal(name,
                            "holds %I64d bytes of pixel data: one row of %I64d pixels of %u bits, "
                            "as its BMP header "
                            "gives, needs %I64d",
                            static_cast<long long>(have), static_cast<long long>(info->width), bits,
                            static_cast<long long>(pixelBytes));
            return kErrBadHeader;
        }
        // Bytes beyond the header's height are ignored.
        rd->rowsThere = std::min(rd->rowsThere, info->height);
    }
    for (int i = 0; i < 2; ++i) {
        // Pixels per metre become dots per inch, rounded. Results under 2, including zero and
        // negative values, are stored as 0.
        double dpi = std::round(static_cast<double>(pixelsPerMetre[i]) * 0.0254000514892096);
        (i == 0 ? info->dpiX : info->dpiY) = dpi < 2.0 ? 0.0 : dpi;
    }
    return kResultReady;
}

// Maps depth, compression and masks to a decoder. BmpOpen refuses the file when kNone comes back.
BmpDecoder BmpChooseDecoder(const BmpReader* rd) {
    const uint32_t* m = rd->info->masks;
    switch (rd->compression) {
    case 0:
        if (rd->bits <= 8) return rd->hasPalette ? BmpDecoder::kIndex : BmpDecoder::kNone;
        if (rd->bits == 16) return BmpDecoder::kRgb555;
        if (rd->bits == 24) return BmpDecoder::kBgr24;
        if (rd->bits == 32) return BmpDecoder::kBgrx32;
        return BmpDecoder::kNone;
    case 1: return rd->bits == 8 && rd->hasPalette ? BmpDecoder::kRle8 : BmpDecoder::kNone;
    case 2: return rd->bits == 4 && rd->hasPalette ? BmpDecoder::kRle4 : BmpDecoder::kNone;
    case 3:
        if (rd->bits == 16) {
            // Exact 5-5-5 masks with 8-bit samples take the fixed 5-5-5 path instead of the
            // general mask decoder.
            if (m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F && rd->componentType == 1)
                return BmpDecoder::kRgb555;
            // Bit fields with no red, green or blue bits have nothing to decode.
            if (m[0] == 0 && m[1] == 0 && m[2] == 0) return BmpDecoder::kNone;
            return BmpDecoder::kMasks;
        }
        if (rd->bits == 32) return BmpDecoder::kMasks;
        return BmpDecoder::kNone;
    default: return BmpDecoder::kNone;
    }
}

namespace {

// ---- Pixel decoders -----------------------------------------------------------------------

template <typename T>
void MaskRow(const BmpReader* rd, const uint8_t* in, int64_t width, T* out) {
    const uint32_t* masks = rd->info->masks;
    // Pixels are 32-bit words at 32 bits and 16-bit words otherwise. Only red, green and blue are
    // extracted; each is shifted down to bit 0, then up to fill its sample.
    const bool wide = rd->bits == 32;
    for (int64_t x = 0; x < width; ++x) {
        const uint32_t p = wide ? U32(in + 4 * x) : U16(in + 2 * x);
        for (int c = 0; c < 3; ++c) {
            uint32_t v = (p & masks[c]) >> rd->downShift[c];
            if (sizeof(T) == 1) v &= 0xFF;
            // Up-shifts are below the sample width by construction; keep them bounded anyway.
            out[3 * x + c] = static_cast<T>(rd->upShift[c] < 32 ? v << rd->upShift[c] : 0);
        }
    }
}

// One uncompressed row into 8-bit red, green, blue samples (or the typed samples of
// the mask decoder).
void DecodeRow(const BmpReader* rd, const uint8_t* in, int64_t width, uint8_t* out) {
    // Dispatches on the decoder BmpChooseDecoder picked. The run-length decoders and kNone write
    // nothing here.
    switch (rd->decoder) {
    case BmpDecoder::kIndex: {
        const uint32_t bits = rd->bits;
        const uint32_t perByte = 8 / bits;
        const uint32_t valueMask = (1u << bits) - 1;
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t byte = in[x / perByte];
            // Pixels are packed from the high bits down. At 4 bits, perByte is 2: x = 2 reads
            // in[1] with shift 4 (high nibble), and x = 3 reads in[1] with shift 0 (low nibble).
            const uint32_t shift = 8 - bits * (static_cast<uint32_t>(x % perByte) + 1);
            const uint8_t* e = rd->palette[(byte >> shift) & valueMask];
            std::memcpy(out + 3 * x, e, 3);
        }
        break;
    }
    case BmpDecoder::kRgb555:
        for (int64_t x = 0; x < width; ++x) {
            const uint32_t p = U16(in + 2 * x);
            // Each 5-bit field is moved to the top of its byte: p = 0x7FFF gives 0xF8 for red,
            // green and blue.
            out[3 * x] = static_cast<uint8_t>((p >> 7) & 0xF8);
            out[3 * x + 1] = static_cast<uint8_t>((p >> 2) & 0xF8);
            out[3 * x + 2] = static_cast<uint8_t>(p << 3);
        }
        break;
    case BmpDecoder::kBgr24:
    case BmpDecoder::kBgrx32: {
        // 24 and 32-bit pixels share one loop; the fourth byte of each 32-bit pixel is skipped.
        const int step = rd->decoder == BmpDecoder::kBgr24 ? 3 : 4;
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = in + step * x;
            out[3 * x] = p[2];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[0];
        }
        break;
    }
    case BmpDecoder::kMasks:
        // out is sized for the sample width given by componentType, so it is viewed as 16 or
        // 32-bit samples here.
        if (rd->componentType == 2)
            MaskRow(rd, in, width, reinterpret_cast<uint16_t*>(out));
        else if (rd->componentType == 8)
            MaskRow(rd, in, width, reinterpret_cast<uint32_t*>(out));
        else
            MaskRow(rd, in, width, out);
        break;
    default: break;
    }
}

// ---- Run-length data -----------------------------------------------------------------------

// What a walk over run-length data finds, at positions counted in file row order
// (row x width + column): runs of palette indexes, and stretches that take the first
// palette entry (the rest of a row at its end, skipped pixels, the rest of the picture
// at the end of the bitmap).
class RleSink {
public:
    virtual ~RleSink() = default;
    // Returning false stops the walk, which then reports kSinkFailed.
    virtual bool Pixels(int64_t at, const uint8_t* indexes, int64_t count) = 0;
    virtual bool Fill(int64_t at, int64_t count) = 0;
};

// How a walk stops: an end-of-bitmap code, the last pixel reached, the data running out, or a sink
// refusing.
enum class RleEnd { kEndOfBitmap, kPictureDone, kDataEnded, kSinkFailed };

struct RleWalk {
    RleEnd end;
    int64_t row;  // the row the data ended in
};

// Walks the codes from the file's position to the end of the bitmap, the end of the
// picture, or the end of the data, whichever comes first.
RleWalk WalkRle(FILE* f, bool four, int64_t width, int64_t height, RleSink* sink) {
    int64_t row = 0, x = 0;  // x may reach width: a full row waiting for its end code
    auto at = [&] { return row * width + x; };
    // The walk ends past the last row or when the last row is full. A full earlier row still waits
    // for its end-of-line or another code.
    auto done = [&] { return row >= height || (row == height - 1 && x == width); };
    uint8_t run[256];
    while (!done()) {
        const int a = std::getc(f);
        const int b = a == EOF ? EOF : std::getc(f);
        if (b == EOF) return {RleEnd::kDataEnded, row};
        // Encoded run: a pixels of index b, clipped at the row's end. In RLE4 the pixels alternate
        // between b's high and low nibble.
        if (a > 0) {
            const int64_t n = std::min<int64_t>(a, width - x);
            for (int64_t i = 0; i < n; ++i)
                run[i] = four ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0xF) : static_cast<uint8_t>(b);
            if (n > 0 && !sink->Pixels(at(), run, n)) return {RleEnd::kSinkFailed, row};
            x += n;
        } else if (b == 0) {
            if (width > x && !sink->Fill(at(), width - x)) return {RleEnd::kSinkFailed, row};
            ++row;
            x = 0;
        } else if (b == 1) {
            // End of bitmap: everything from here to the last pixel takes palette entry 0.
            const int64_t rest = height * width - at();
            if (rest > 0 && !sink->Fill(at(), rest)) return {RleEnd::kSinkFailed, row};
            return {RleEnd::kEndOfBitmap, row};
        } else if (b == 2) {
            const int dx = std::getc(f);
            const int dy = dx == EOF ? EOF : std::getc(f);
            if (dy == EOF) return {RleEnd::kDataEnded, row};
            // Delta example: at row 2, column 5, width 10, with dx 3 and dy 1, the target is 25 +
            // 3 + 10 = 38, i.e. row 3, column 8. The 13 pixels skipped take entry 0. The target is
            // clamped to the picture's end.
            const int64_t target = std::min(at() + dx + static_cast<int64_t>(dy) * width, height * width);
            if (target > at() && !sink->Fill(at(), target - at())) return {RleEnd::kSinkFailed, row};
            row = target / width;
            x = target % width;
        } else {
            const int64_t n = b;
            // Absolute run of b indexes, one per byte in RLE8 or two per byte in RLE4, padded to
            // an even byte count. For example, 5 RLE4 pixels take 3 bytes plus 1 pad.
            const int64_t bytes = four ? (n + 1) / 2 : n;
            uint8_t literal[256];
            if (!ReadExact(f, literal, static_cast<size_t>(bytes))) return {RleEnd::kDataEnded, row};
            if (bytes % 2 == 1 && std::getc(f) == EOF) return {RleEnd::kDataEnded, row};
            // Indexes past the row's end are dropped, but their bytes have already been consumed.
            const int64_t keep = std::min(n, width - x);
            for (int64_t i = 0; i < keep; ++i)
                run[i] = four ? static_cast<uint8_t>(i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0xF)
                              : literal[i];
            if (keep > 0 && !sink->Pixels(at(), run, keep)) return {RleEnd::kSinkFailed, row};
            x += keep;
        }
    }
    return {RleEnd::kPictureDone, row};
}

// The first walk: looks only.
class RleCheck : public RleSink {
public:
    // The checking sink accepts everything, so the first walk fails only when the data end.
    bool Pixels(int64_t, const uint8_t*, int64_t) override { return true; }
    bool Fill(int64_t, int64_t) override { return true; }
};

// The second walk: red, green and blue of each pixel, written straight to the pixel's
// place in the decoded file (top row first, whatever the file's order) through one
// block of fixed size, so that neither memory nor the writes depend on the header.
class RleWriter : public RleSink {
public:
    RleWriter(StreamRecord* stream, const BmpReader* rd, int64_t width, int64_t height)
        : stream_(stream), rd_(rd), width_(width), height_(height) {}
    // Allocates the fixed block. A false return lets the caller report out of memory instead of
    // throwing.
    bool Ready() {
        try {
            block_.resize(kBlockBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    bool Pixels(int64_t at, const uint8_t* indexes, int64_t count) override {
        for (int64_t i = 0; i < count; ++i)
            if (!Put(at + i, rd_->palette[indexes[i]], 1)) return false;
        return true;
    }
    bool Fill(int64_t at, int64_t count) override { return Put(at, rd_->palette[0], count); }
    bool Flush() {
        if (used_ == 0) return true;
        // errno is cleared so that a short write that sets nothing is recorded as ENOSPC. used_ is
        // reset even on failure.
        errno = 0;
        const bool ok = StreamWrite(stream_, start_, block_.data(), used_) == static_cast<int64_t>(used_);
        if (!ok) error_ = errno ? errno : ENOSPC;
        used_ = 0;
        return ok;
    }
    int Error() const { return error_; }

private:
    // 3 << 18 = 786432 bytes, a multiple of 3, so the block holds 262144 whole pixels.
    static constexpr size_t kBlockBytes = 3 << 18;  // whole pixels
    // `count` pixels of one colour from `at` on, row by row.
    bool Put(int64_t at, const uint8_t* rgb, int64_t count) {
        while (count > 0) {
            const int64_t row = at / width_, x = at % width_;
            const int64_t n = std::min(count, width_ - x);
            // Bottom-up files store their last picture row first. With height 4, file row 0 lands
            // in output row 3, at byte (3 x width + x) x 3.
            const int64_t fileRow = rd_->bottomUp ? height_ - 1 - row : row;
            int64_t offset = (fileRow * width_ + x) * 3;
            for (int64_t i = 0; i < n;) {
                // The block holds one contiguous stretch of output bytes, so a jump elsewhere
                // flushes it first.
                if (used_ > 0 && offset != start_ + static_cast<int64_t>(used_) && !Flush()) return false;
                if (used_ == 0) start_ = offset;
                // Pixels that still fit in the block, at most the rest of this row.
                const int64_t m = std::min<int64_t>(n - i, static_cast<int64_t>((kBlockBytes - used_) / 3));
                for (int64_t j = 0; j < m; ++j) std::memcpy(block_.data() + used_ + 3 * j, rgb, 3);
                used_ += static_cast<size_t>(3 * m);
                i += m;
                offset += 3 * m;
                if (used_ == kBlockBytes && !Flush()) return false;
            }
            at += n;
            count -= n;
        }
        return true;
    }
    StreamRecord* stream_;
    const BmpReader* rd_;
    int64_t width_, height_;
    std::vector<uint8_t> block_;
    // used_: bytes filled in the block. start_: stream offset of the block's first byte. error_:
    // errno of the first failed write.
    size_t used_ = 0;
    int64_t start_ = 0;
    int error_ = 0;
};

int DecodeRle(BmpReader* rd, StreamRecord* stream, const char* name, int64_t width, int64_t height) {
    const bool four = rd->decoder == BmpDecoder::kRle4;
    // Two bytes of run-length data can fill any number of pixels (the end of the bitmap, a
    // skip), so a small file can declare a picture that takes minutes and gigabytes to
    // decode. Pictures beyond what such data plausibly describe are refused at once.
    const int64_t dataBytes = std::max<int64_t>(0, rd->fileLength - rd->dataOffset);
    // The pixel limit comes from RlePixelLimit applied to the bytes between the data offset and
    // the end of the file.
    const int64_t limit = RlePixelLimit(dataBytes);
    if (width * height > limit) {
        LogPrintf("\"%s\": Not supported size [%I64d x %I64d] of run-length data: %I64d bytes of it are "
                  "decoded to at most %I64d pixels",
                  name, width, height, dataBytes, limit);
        return kErrUnsupported2;
    }
    // Data that end before the picture does are refused before anything is written: a
    // few damaged bytes must not make the decoder fill a file of the header's size.
    RleCheck check;
    // The first walk starts where BmpTestType left the file, at the pixel data.
    const RleWalk seen = WalkRle(rd->file, four, width, height, &check);
    if (seen.end == RleEnd::kDataEnded) {
        LogPrintf("\"%s\": damaged run-length data: they end in row %I64d of %I64d, before the end of the bitmap",
                  name, seen.row + 1, height);
        NoteOpenRefusal(name, "holds run-length data of %I64d of the %I64d rows its BMP header gives",
                        static_cast<long long>(seen.row), static_cast<long long>(height));
        return kErrCorrupt;
    }
    // Space for the whole picture, 3 bytes per pixel, since run-length data can reach any pixel.
    const int space = CheckDecodedSpace(name, static_cast<uint64_t>(width * height * 3));
    if (space < kResultReady) return space;
    // The first walk consumed the data, so the file is moved back to its start.
    if (!SeekTo(rd->file, rd->dataOffset)) return Corrupt(name);
    RleWriter writer(stream, rd, width, height);
    if (!writer.Ready()) return kErrOutOfMemory;
    const RleWalk walked = WalkRle(rd->file, four, width, height, &writer);
    // The final flush writes the last partial block; any failure reports the writer's recorded
    // errno.
    if (walked.end == RleEnd::kSinkFailed || !writer.Flush()) return DecodedWriteFailed(name, writer.Error());
    // The second walk ran out where the first did not.
    if (walked.end == RleEnd::kDataEnded) {
        LogPrintf("\"%s\": damaged run-length data: the file changed while it was read", name);
        return kErrCorrupt;
    }
    return kResultReady;
}

}  // namespace

// Needs rd filled by BmpTestType, with rd->decoder chosen and the file at the pixel data. The
// output has width x 3 samples per row, each one byte except under the mask decoder.
int BmpDecodeToStream(BmpReader* rd, StreamRecord* stream, const char* name) {
    if (rd == nullptr || rd->info == nullptr || stream == nullptr) return kErrWrong;
    if (name == nullptr) name = "";
    BmpInfo* info = rd->info;
    const int64_t width = info->width, height = info->height;
    // Alpha is dropped: red, green and blue are written for every pixel.
    const int64_t components = 3;
    // Only the mask decoder writes samples wider than one byte.
    const int64_t sampleBytes = rd->decoder == BmpDecoder::kMasks ? rd->componentType : 1;
    int64_t imageBytes = 0;
    if (width < 1 || width > kMaxWidth || height < 1 ||
        __builtin_mul_overflow(width * components * sampleBytes, height, &imageBytes)) {
        LogPrintf("\"%s\": Not supported size [%d x %d] of the data", name, static_cast<int>(width),
                  static_cast<int>(height));
        return kErrUnsupported2;
    }
    info->width = width;
    if (rd->decoder == BmpDecoder::kRle8 || rd->decoder == BmpDecoder::kRle4)
        return DecodeRle(rd, stream, name, width, height);

    // Uncompressed rows: those the file holds, which the headers' check counted, so that
    // what follows is in proportion to the file.
    const int64_t rows = rd->rowsThere > 0 ? std::min(rd->rowsThere, height) : height;
    const int space = CheckDecodedSpace(name, static_cast<uint64_t>(imageBytes / height * rows));
    if (space < kResultReady) return space;
    // Example: width 1000 and height 500 give 500000 pixels, over the limit, so chunks are 131072
    // / 1000 = 131 rows. A width above 131072 clamps to 1 row per chunk.
    const int64_t chunkRows =
        width * height <= kChunkSamples ? height : std::clamp<int64_t>(kChunkSamples / width, 1, height);
    const int64_t outRowBytes = width * components * sampleBytes;
    const int64_t inRowBytes = RowBytesOf(width, rd->bits);
    // A read that yields at least the row's pixel bytes counts, even without the padding.
    const size_t pixelBytes = static_cast<size_t>(PixelBytesOf(width, rd->bits));
    std::vector<uint8_t> out, in;
    try {
        out.resize(static_cast<size_t>(chunkRows * outRowBytes));
        in.resize(static_cast<size_t>(inRowBytes));
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    int64_t written = 0;
    bool ended = false;
    while (written < height && !ended) {
        const int64_t want = std::min(chunkRows, height - written);
        int64_t got = 0;
        for (; got < want; ++got) {
            // The padding of the file's last row may be missing: its pixels are enough.
            if (std::fread(in.data(), 1, static_cast<size_t>(inRowBytes), rd->file) < pixelBytes)
                break;
            DecodeRow(rd, in.data(), width, out.data() + got * outRowBytes);
        }
        // A short read ends decoding after this chunk is written.
        if (got < want) ended = true;
        if (got > 0) {
            const int64_t n = got * outRowBytes;
            errno = 0;
            // Rows go to the stream in file order, at the offset of the rows already written.
            if (StreamWrite(stream, written * outRowBytes, out.data(), static_cast<size_t>(n)) != n)
                return DecodedWriteFailed(name, errno ? errno : ENOSPC);
            written += got;
        }
    }
    // For bottom-up files FlipRowsInFile is applied over the rows written; its failure gives
    // kErrFlipFailed.
    if (rd->bottomUp && !FlipRowsInFile(stream, outRowBytes, written)) return kErrFlipFailed;
    // The reported height becomes the rows actually written, so partial files open with fewer
    // rows.
    info->height = written;
    if (written == 0) return kResultDataEmpty;
    if (written < height) return kResultIncomplete;
    return kResultReady;
}

// Opens the named file, checks its headers, picks a decoder, decodes into source->stream and
// attaches the image description. Returns the first failure, or the decode result.
int BmpOpen(InputSource* source) {
    if (source == nullptr || source->request == nullptr || source->name == nullptr ||
        source->name->Length() <= source->name->NameOffset())
        return kErrWrong;
    const char* name = source->name->Text();
    BmpReader rd;
    rd.file = std::fopen(name, "rb");
    if (rd.file == nullptr) return ErrnoToErrorValue(errno);
    FormatInfoRef<BmpInfo> info(BmpInfo::Create());
    if (!info) {
        std::fclose(rd.file);
        return kErrOutOfMemory;
    }
    rd.info = info.get();
    // The source options serve as the strict flags BmpTestType tests against kStrictMask.
    rd.strictFlags = source->options;
    struct stat st;
    // If fstat fails the length is 0, which the header size checks then refuse.
    rd.fileLength = fstat(fileno(rd.file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    int r = BmpTestType(&rd, name);
    if (r >= kResultReady) {
        rd.decoder = BmpChooseDecoder(&rd);
        if (rd.decoder == BmpDecoder::kNone) r = kErrUnsupported;
    }
    if (r >= kResultReady) {
        r = OpenDecodedStream(&source->stream, name);
        if (r >= kResultReady) {
            // The header's height is kept because decoding lowers info->height to the rows found.
            const int64_t headerHeight = info->height;
            const int decoded = BmpDecodeToStream(&rd, source->stream, name);
            if (decoded < kResultReady) {
                // A failed decode closes the stream it had opened.
                StreamClose(&source->stream);
                r = decoded;
            } else {
                DecodedImage image;
                image.type = info->sampleType;
                image.components = 3;
                image.width = info->width;
                image.height = info->height;
                // Largest sample value for the chosen sample width.
                image.rangeMax = rd.componentType == 8 ? 4294967295.0 : rd.componentType == 2 ? 65535.0 : 255.0;
                r = AttachDecodedImage(source, image, info.get());
                // When attaching succeeds, the decode result is kept, so an incomplete picture
                // still reports kResultIncomplete.
                if (r == kResultReady) r = decoded;
                // Rows cut away at the file's end: the rows there open, and the user is told.
                if (r >= kResultReady && info->height < headerHeight)
                    SayDataShorterThanHeader(name, info->height, headerHeight, "rows");
            }
        }
    }
    // Every path after a successful fopen closes the file here or before returning.
    std::fclose(rd.file);
    return r;
}

// Item 1 yields the compression name and item 4 the pixel layout. Any other item, or text that
// does not fit the buffer, returns false and leaves an empty string.
bool BmpInfoText(const BmpInfo* info, uint32_t item, char* buffer, size_t size) {
    if (info == nullptr || buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    std::string s;
    if (item == 1) {
        static const char* const kNames[] = {"[none]", "RLE8", "RLE4", "BITFIELDS", "Jpeg", "PNG"};
        // Only compression codes 0 to 5 have a name.
        if (info->compression > 5) return false;
        s = kNames[info->compression];
        if (s.size() >= size) return false;
        // The OS/2 mark is added only when room remains for it and the terminator.
        if (info->os2 && s.size() + 6 < size) s += " [OS2]";
    } else if (item == 4) {
        const uint32_t bits = info->bitsPerPixel;
        char t[32];
        // Uncompressed indexed images read, for example, "Palette 16 ARGB", or "RGB" in OS/2
        // files.
        if (info->compression == 0 && bits <= 8) {
            std::snprintf(t, sizeof t, "%d ", static_cast<int>(info->paletteCount));
            s = std::string("Palette ") + t + (info->os2 ? "RGB" : "ARGB");
        } else if (bits < 16) {
            s = "RGB";
        } else {
            // Layouts are described only into buffers over 69 bytes.
            if (size <= 69) return false;
            const uint32_t* m = info->masks;
            const uint32_t* w = info->widths;
            if (bits == 16 || bits == 32) {
                // Unused top bits are the depth minus the highest bit used by alpha, or by red
                // when there is no alpha. 16-bit 5-5-5 masks give 16 - 15 = 1, so the text is "X1
                // R5 G5 B5 / 8b".
                const int unused = static_cast<int>(bits) - static_cast<int>(BitLength(m[3] ? m[3] : m[0]));
                if (unused > 0) {
                    std::snprintf(t, sizeof t, "X%d ", unused);
                    s += t;
                }
                if (w[3]) {
                    std::snprintf(t, sizeof t, "A%d ", static_cast<int>(w[3]));
                    s += t;
                }
            }
            if (w[0]) {
                std::snprintf(t, sizeof t, "R%d ", static_cast<int>(w[0]));
                s += t;
            }
            if (w[1]) {
                std::snprintf(t, sizeof t, "G%d ", static_cast<int>(w[1]));
                s += t;
            }
            if (m[2]) {
                std::snprintf(t, sizeof t, "B%d", static_cast<int>(w[2]));
                s += t;
                // A blue mask above bit 0 leaves unused low bits, counted as a trailing X.
                if (LowestBit(m[2])) {
                    std::snprintf(t, sizeof t, " X%d", static_cast<int>(LowestBit(m[2])));
                    s += t;
                }
            }
            s += info->sampleType == 0x102 ? " / 16b" : info->sampleType == 0x108 ? " / 32b" : " / 8b";
        }
    } else {
        return false;
    }
    // Text that does not fit returns false, with the buffer left as an empty string.
    if (s.size() >= size) return false;
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace orva
