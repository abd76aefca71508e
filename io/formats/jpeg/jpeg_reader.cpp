#include "io/formats/jpeg/jpeg_reader.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>
#include <sys/stat.h>

#include "common/error_codes.h"
#include "common/log.h"
#include "common/printf_format.h"
#include "io/formats/bmp/decoded_image.h"
#include "io/input_source.h"
#include "io/stream.h"

namespace orva {

namespace {

constexpr int64_t kMaxWidth = 0x200000;
// A variant of the format that is not read: the file is known as a JPEG file.
constexpr int kErrCompression = -22;
// A header the format cannot describe a picture with.
constexpr int kErrJpegHeader = -24;
constexpr uint32_t kMaxComponents = 16384;
// Rows are gathered into blocks of about this many bytes; a few blocks are in flight.
constexpr int64_t kBlockBytes = 1 << 20;
constexpr int kWriterBlocks = 4;

// Everything the decoder changes after its setjmp lives here, out of its frame: the
// rows handed to the writer and those of the block being filled are what a picture cut
// short still holds.
struct DecodeWork {
    BlockWriter* writer = nullptr;
    int result = kResultReady;
    int64_t fileBytes = 0;
    int64_t height = 0;    // the picture's rows once its frame header is read
    int64_t rowBytes = 0;  // set when rows are decoded
    uint8_t* block = nullptr;
    int64_t filled = 0;    // rows of the block
    int64_t done = 0;      // rows submitted before it
    bool fileEnded = false;    // the file ended before its end marker
    bool frameWhole = false;   // ... after the frame header (the picture's size) was read whole
    bool decodedPastEnd = false;  // arithmetic data the file ended in were decoded on
    uint32_t scanned[4] = {};  // components met in the scans of a sequential picture, by bit
    // A progressive picture whose file ended inside the data of a scan: that scan (from
    // 1), whether it brought the first values of the DC coefficients, and the iMCU rows it
    // had received whole.
    int cutScan = 0;
    bool cutInFirstDc = false;
    int64_t cutRows = 0;
    int64_t rowLimit = 0;  // rows the data hold whole; 0: the picture's height
};

// The frame headers (SOF0 to SOF15 less DHT, JPG and DAC), which give the picture's size.
bool IsFrameMarker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Called when the file ends: what was read whole before the library put an end marker in
// place of the missing bytes. The frame header is whole once its components were read
// (the library makes their records after the size and count) and it is no longer the
// marker being read.
void NoteFileEnd(j_decompress_ptr d, DecodeWork* w) {
    if (w->fileEnded) return;
    w->fileEnded = true;
    w->frameWhole = d->comp_info != nullptr && !IsFrameMarker(d->unread_marker);
    // Inside the entropy data of a scan (no marker being read, rows of the scan to come).
    const bool inScan = w->frameWhole && d->unread_marker == 0 && d->input_iMCU_row < d->total_iMCU_rows;
    w->decodedPastEnd = d->arith_code && inScan;
}

// The error manager: every message of the library goes to the log with the file's
// name. A fatal error returns control to the setjmp of DecodeInto (1), and so does a
// decoder that needed data the file does not hold (2), the picture being cut there.
struct ErrorManager {
    jpeg_error_mgr pub;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    const char* name;
    DecodeWork* work;
};

void OutputMessage(j_common_ptr c) {
    char message[JMSG_LENGTH_MAX];
    message[0] = '\0';
    (*c->err->format_message)(c, message);
    LogPrintf("\"%s\": %s", reinterpret_cast<ErrorManager*>(c->err)->name, message);
}

[[noreturn]] void ErrorExit(j_common_ptr c) {
    ErrorManager* e = reinterpret_cast<ErrorManager*>(c->err);
    const int code = c->err->msg_code;
    if (code == JERR_NO_BACKING_STORE)
        LogPrintf("\"%s\": decoding needs more than the %I64d MB of memory allowed", e->name,
                  static_cast<int64_t>(c->mem->max_memory_to_use >> 20));
    else
        OutputMessage(c);
    if (c->is_decompressor) {
        const auto* d = reinterpret_cast<j_decompress_ptr>(c);
        // A file cut in its frame header gives no size: whatever the library read in
        // place of the missing bytes is none.
        if (e->work->fileEnded && !e->work->frameWhole && code != JERR_NO_SOI) std::longjmp(e->jump, 2);
        // Headers the library reads but cannot decode: the file is a JPEG file all the
        // same, and the user is told what it holds.
        if (code == JERR_BAD_PRECISION) {
            NoteOpenRefusal(e->name, "- its JPEG samples of %d bits are not read (8 bits are)",
                            c->err->msg_parm.i[0]);
            std::longjmp(e->jump, 3);
        }
        if (code == JERR_EMPTY_IMAGE) {
            NoteOpenRefusal(e->name, "- its JPEG header gives a size of %u x %u pixels",
                            d->image_width, d->image_height);
            std::longjmp(e->jump, 4);
        }
        // Whatever fails once the file has ended fails on the bytes the library put in
        // place of the missing ones: the picture is cut there. A file that does not begin
        // as a JPEG file does is none, however short.
        if (e->work->fileEnded && code != JERR_NO_SOI) {
            e->work->height = d->image_height;
            std::longjmp(e->jump, 2);
        }
    }
    std::longjmp(e->jump, 1);
}

// Called before each step of input: notes the components of the scan read now, so that
// a sequential picture of several scans that ended between them is known to lack some.
void NoteScan(j_common_ptr c) {
    if (!c->is_decompressor) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(c);
    DecodeWork* w = reinterpret_cast<ErrorManager*>(c->err)->work;
    for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const int index =
            d->cur_comp_info[i] != nullptr ? d->cur_comp_info[i]->component_index : -1;
        if (index >= 0 && index < 128) w->scanned[index / 32] |= 1u << (index % 32);
    }
}

void EmitMessage(j_common_ptr c, int level) {
    jpeg_error_mgr* err = c->err;
    if (level >= 0) {
        if (err->trace_level >= level) OutputMessage(c);
        return;
    }
    ErrorManager* e = reinterpret_cast<ErrorManager*>(err);
    // The library says the end of the file each time it reads on past it: once in the log.
    if (!(err->msg_code == JWRN_JPEG_EOF && e->work->fileEnded)) OutputMessage(c);
    ++err->num_warnings;
    // The file's end is no damage by itself: the library reads ahead of what it decodes,
    // and a file that lacks only its end marker holds the whole picture. A Huffman
    // decoder that needs data past the end (or past a marker in the data) is the sign of
    // a damaged file: decoding stops there, and the rows delivered before are whole.
    // Arithmetic coding gives no such sign: its coder leaves out the zero bytes its data
    // end in, and its decoder takes zeros past the end, so it decodes on as any decoder
    // does, and the user is told.
    if (err->msg_code == JWRN_JPEG_EOF && c->is_decompressor)
        NoteFileEnd(reinterpret_cast<j_decompress_ptr>(c), e->work);
    if (err->msg_code == JWRN_HIT_MARKER) {
        if (c->is_decompressor) {
            const auto* d = reinterpret_cast<j_decompress_ptr>(c);
            DecodeWork* w = e->work;
            w->height = d->image_height;
            // A progressive picture builds every row up scan by scan: the file ending in a
            // scan leaves the coefficients that scan did not bring at zero, as every decoder
            // takes them, and decoding goes on. Only where the first DC values are missing
            // do rows hold nothing; which rows, is noted here.
            if (d->progressive_mode && w->fileEnded && w->cutScan == 0) {
                w->cutScan = d->input_scan_number;
                w->cutInFirstDc = d->Ss == 0 && d->Ah == 0;
                w->cutRows = d->input_iMCU_row;
                return;
            }
        }
        std::longjmp(e->jump, 2);
    }
}

// Whether the scans read hold the whole picture: every coefficient of every component
// to its full precision (progressive), or every component (sequential).
bool ScansComplete(j_decompress_ptr d, const DecodeWork* w) {
    if (d->progressive_mode) {
        if (d->coef_bits == nullptr) return false;
        for (int c = 0; c < d->num_components; ++c)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (d->coef_bits[c][k] != 0) return false;
        return true;
    }
    for (int c = 0; c < d->num_components; ++c) {
        const int index = d->comp_info[c].component_index;
        if (index < 0 || index >= 128 || !(w->scanned[index / 32] & (1u << (index % 32))))
            return false;
    }
    return true;
}

// The rows of a progressive picture whose file ended before its last scan did that hold
// data: those of which every component had its first DC values; 0 when a component had
// none.
int64_t ProgressiveRowsHeld(j_decompress_ptr d, const DecodeWork* w) {
    if (d->coef_bits == nullptr) return 0;
    for (int c = 0; c < d->num_components; ++c)
        if (d->coef_bits[c][0] < 0) return 0;
    const int64_t height = d->output_height;
    if (w->cutScan == 0 || !w->cutInFirstDc) return height;
    const int64_t perRow = static_cast<int64_t>(d->max_v_samp_factor) * d->min_DCT_scaled_size;
    return std::min(height, w->cutRows * perRow);
}

// The rows of a picture whose data ended early: those decoded go to the file; with some
// of them the open goes on (3), else it is refused, saying both figures.
int FinishCutPicture(DecodeWork* w, JpegDecodeState* state, const char* name) {
    if (w->rowBytes > 0 && w->block != nullptr && w->filled > 0) {
        w->writer->Submit(w->block, w->done * w->rowBytes, static_cast<size_t>(w->filled * w->rowBytes));
        w->done += w->filled;
    }
    w->block = nullptr;
    w->filled = 0;
    const int64_t written = w->rowBytes > 0 ? w->writer->Finish() / w->rowBytes : 0;
    if (w->writer->Error()) return DecodedWriteFailed(name, w->writer->Error());
    state->rows = std::min(w->done, written);
    if (w->height <= 0 || (w->fileEnded && !w->frameWhole)) {
        NoteOpenRefusal(name, "holds %I64d bytes: its JPEG header ends before the picture's size",
                        static_cast<long long>(w->fileBytes));
        return kErrCorrupt;
    }
    if (state->rows == 0) {
        NoteOpenRefusal(name, "holds 0 of the %I64d rows its JPEG header gives", static_cast<long long>(w->height));
        return kErrCorrupt;
    }
    return state->rows < w->height ? kResultIncomplete : kResultReady;
}

// setjmp and every library call stay in this one function, whose locals are all
// trivially destructible, so the jump back never skips a destructor. Rows are decoded
// into blocks that the writer writes while the next block is decoded.
int DecodeInto(FILE* file, DecodeWork* w, JpegInfo* info, JpegDecodeState* state, const char* name) {
    jpeg_decompress_struct cinfo;
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.name = name ? name : "";
    err.work = w;
    err.progress.progress_monitor = NoteScan;
    if (const int jumped = setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (jumped == 2) {
            LogPrintf("\"%s\": damaged JPEG data: they end before the picture does", err.name);
            return FinishCutPicture(w, state, err.name);
        }
        if (jumped == 3) return kErrCompression;
        if (jumped == 4) return kErrJpegHeader;
        return kErrGeneral;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &err.progress;
    // The memory the library may take for the whole-image buffers of a progressive
    // picture: beyond it the decode is refused instead of growing with the header's sizes.
    cinfo.mem->max_memory_to_use = static_cast<long>(std::clamp<int64_t>(TheDecodeBudget().memoryBytes, 0, LONG_MAX));
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);

    info->colorSpace = cinfo.jpeg_color_space;
    info->densityX = cinfo.X_density;
    info->densityY = cinfo.Y_density;
    info->progressive = cinfo.progressive_mode ? 1 : 0;
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->components = cinfo.num_components < 1 ? 1u
                       : static_cast<uint32_t>(cinfo.num_components) > kMaxComponents
                           ? kMaxComponents
                           : static_cast<uint32_t>(cinfo.num_components);
    info->type = 0x101;
    info->bits = cinfo.data_precision < 8 ? static_cast<uint32_t>(cinfo.data_precision) : 8u;

    // Four-component images have no conversion to RGB in the 6b interface; refuse them
    // the same way whichever library build is present, naming the colour space: the file
    // is a JPEG file, not one of unknown type to read as raw data.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        NoteOpenRefusal(name, "- its JPEG colour space %s is not read (grey, RGB and YCbCr are)",
                        cinfo.jpeg_color_space == JCS_CMYK ? "CMYK" : "YCbCrK (YCCK)");
        jpeg_destroy_decompress(&cinfo);
        return kErrCompression;
    }
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.do_block_smoothing = TRUE;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.two_pass_quantize = TRUE;
    cinfo.quantize_colors = FALSE;
    cinfo.enable_2pass_quant = TRUE;
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    // The decoded picture must fit the temporary folder before anything is decoded.
    const uint64_t pixels = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
    const int space = CheckDecodedSpace(err.name, pixels * (cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3));
    if (space < kResultReady) {
        jpeg_destroy_decompress(&cinfo);
        return space;
    }
    jpeg_start_decompress(&cinfo);
    // A picture of several scans is read whole by now. A sequential one whose file ended
    // between two scans lacks the later ones in every row, so no row of it is whole; a
    // progressive one holds, in every row its first DC scans reached, the picture with
    // less detail, which is what it is decoded to.
    if (w->fileEnded && cinfo.progressive_mode) {
        const int64_t held = ProgressiveRowsHeld(&cinfo, w);
        if (held == 0) {
            w->height = cinfo.image_height;
            std::longjmp(err.jump, 2);
        }
        if (w->cutScan != 0 || !ScansComplete(&cinfo, w)) {
            state->progressiveScan = w->cutScan != 0 ? w->cutScan : cinfo.input_scan_number;
            state->progressiveInside = w->cutScan != 0 || w->decodedPastEnd;
        }
        if (held < static_cast<int64_t>(cinfo.output_height)) w->rowLimit = held;
    } else if (w->fileEnded && jpeg_has_multiple_scans(&cinfo) && !ScansComplete(&cinfo, w)) {
        w->height = cinfo.image_height;
        std::longjmp(err.jump, 2);
    }

    const int64_t width = cinfo.output_width;
    const int64_t height = cinfo.output_height;
    const int64_t last = w->rowLimit > 0 ? w->rowLimit : height;
    const int64_t components = cinfo.output_components;
    if (width < 1 || width > kMaxWidth || height < 1 || components < 1) {
        LogPrintf("\"%s\": Not supported size [%d x %d] of the data", name ? name : "",
                  static_cast<int>(width), static_cast<int>(height));
        jpeg_destroy_decompress(&cinfo);
        return kErrUnsupported2;
    }
    const int64_t rowBytes = width * components;
    int64_t blockRows = kBlockBytes / rowBytes;
    if (blockRows < 1) blockRows = 1;
    if (blockRows > last) blockRows = last;
    state->type = 0x400101;
    state->components = components == 1 ? 1u : static_cast<uint32_t>(components);
    state->width = width;
    w->height = height;
    w->rowBytes = rowBytes;
    JSAMPROW rows[64];
    while (cinfo.output_scanline < last) {
        w->block = w->writer->Acquire(static_cast<size_t>(blockRows * rowBytes));
        w->filled = 0;
        if (w->block == nullptr) {
            w->result = w->writer->Error() ? kErrCantWrite : kErrOutOfMemory;
            break;
        }
        // Fill a block of rows, several per call, then hand it to the writer. A call that
        // ends in the jump back delivers none of its rows.
        while (w->filled < blockRows && cinfo.output_scanline < last) {
            const int64_t want = blockRows - w->filled < 64 ? blockRows - w->filled : 64;
            for (int64_t i = 0; i < want; ++i) rows[i] = w->block + (w->filled + i) * rowBytes;
            const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(want));
            if (got == 0) break;
            w->filled += got;
        }
        const int64_t filled = w->filled;
        if (filled > 0) w->writer->Submit(w->block, w->done * rowBytes, static_cast<size_t>(filled * rowBytes));
        w->block = nullptr;
        w->filled = 0;
        w->done += filled;
        if (filled == 0) break;
    }
    // Rows count only once they are in the file; a picture the temporary folder cannot
    // hold is not opened cut.
    const int64_t written = w->writer->Finish() / rowBytes;
    if (written < w->done || w->writer->Error()) {
        w->done = written;
        w->result = kErrCantWrite;
    }
    state->rows = w->done;
    if (w->done == height && w->result == kResultReady)
        jpeg_finish_decompress(&cinfo);
    else
        jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    state->decodedPastEnd = w->decodedPastEnd;
    if (w->fileEnded && !w->decodedPastEnd && w->done == height && w->result == kResultReady)
        LogPrintf(
            "\"%s\": the JPEG data end without their end marker; every row of the picture is there",
            err.name);
    if (w->result == kErrCantWrite) return DecodedWriteFailed(err.name, w->writer->Error());
    if (w->result == kErrOutOfMemory) return kErrOutOfMemory;
    if (w->done != height) return kResultIncomplete;
    return w->result;
}

}  // namespace

JpegInfo::JpegInfo() { tag = MakeFormatTag("JPEG"); }

int JpegDecode(FILE* file, StreamRecord* stream, JpegInfo* info, JpegDecodeState* state,
               const char* name) {
    if (file == nullptr || stream == nullptr || info == nullptr || state == nullptr) return kErrWrong;
    BlockWriter writer(stream, kWriterBlocks);
    if (!writer.Ready()) return kErrOutOfMemory;
    DecodeWork work;
    work.writer = &writer;
    struct stat st;
    work.fileBytes = fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    return DecodeInto(file, &work, info, state, name);
}

int JpegOpen(InputSource* source) {
    if (source == nullptr || source->request == nullptr || source->name == nullptr ||
        source->name->Length() <= source->name->NameOffset())
        return kErrWrong;
    const char* name = source->name->Text();
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return ErrnoToErrorValue(errno);
    FormatInfoRef<JpegInfo> info(JpegInfo::Create());
    if (!info) {
        std::fclose(file);
        return kErrOutOfMemory;
    }
    int r = OpenDecodedStream(&source->stream, name);
    if (r < kResultReady) {
        std::fclose(file);
        return r;
    }
    JpegDecodeState state;
    const int decoded = JpegDecode(file, source->stream, info.get(), &state, name);
    std::fclose(file);
    if (decoded < kResultReady || state.rows == 0) {
        StreamClose(&source->stream);
        return decoded < kResultReady ? decoded : kResultDataEmpty;
    }
    DecodedImage image;
    image.type = 0x101;
    image.components = state.components;
    image.width = state.width;
    image.height = state.rows;
    image.rangeMax = 255.0;
    r = AttachDecodedImage(source, image, info.get());
    if (r == kResultReady) r = decoded;
    // A picture cut short opens with the rows decoded whole, and the user is told so.
    if (r >= kResultReady && state.rows < info->height) SayDataShorterThanHeader(name, state.rows, info->height, "rows");
    if (r >= kResultReady && state.rows == info->height && state.progressiveScan != 0) {
        const std::string text = FormatString(
            "'%s' ends %s scan %d of its progressive JPEG data: every row is decoded from the scans the file "
            "holds, without the detail of those it lacks",
            OwnFileName(name).c_str(), state.progressiveInside ? "inside" : "after", state.progressiveScan);
        ShowWarning(text.c_str());
    } else if (r >= kResultReady && state.decodedPastEnd) {
        const std::string text =
            FormatString("'%s' ends inside its arithmetic-coded JPEG data, without their end marker: the rest of "
                         "the picture is decoded as if only the marker were missing",
                         OwnFileName(name).c_str());
        ShowWarning(text.c_str());
    }
    return r;
}

bool JpegInfoText(const JpegInfo* info, uint32_t item, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    const char* text = nullptr;
    if (item == 1) {
        text = "Jpeg";
    } else if (item == 4 && info != nullptr) {
        static const char* const kSpaces[] = {nullptr, "Gray", "RGB", "YCbCr (YUV)", "CMYK", "YCbCrK (YCCK)"};
        if (info->colorSpace >= 1 && info->colorSpace <= 5) text = kSpaces[info->colorSpace];
    }
    if (text == nullptr || std::strlen(text) >= size) return false;
    std::memcpy(buffer, text, std::strlen(text) + 1);
    return true;
}

}  // namespace orva
