// End to end, without windows: a 3-frame FITS cube written by astropy (BITPIX 16, BZERO
// 32768: physical values 0..65535) is opened through the open road, and its Output writes
// the input stage as FITS and as raw binary, in "As Input" (signed 16-bit, the samples as
// stored) and in "Asis" (unsigned 16-bit). astropy reads every FITS file back, numpy every
// raw file with the scale and zero of its ".fs"; each gives the source's physical values,
// and fitsverify passes every FITS file. Also the report of a write, a frame range, a
// format that allows only unsigned 16-bit data, and the clipping question asked until it
// is asked away.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "io/redescribe.h"
#include "output_test_support.h"

namespace orva {
namespace {

using testing_views::OutputFile;
using testing_views::ShownReport;
using testing_views::StatusTexts;

constexpr int kOutFrames = 3, kOutHeight = 5, kOutWidth = 7;

// Compares written files with the source: `kind` "fits" or "raw"; the frames first ..
// first + count - 1 of the source in file order. Prints "ok" or what differs.
constexpr const char kCheck[] = R"(
import sys, re
src, kind, first, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
files = sys.argv[5:]
want = fits.getdata(src).astype(np.float64)[first:first + count]
got = []
for name in files:
    if kind == 'fits':
        with fits.open(name) as h:
            d = h[0].data
            got.append(np.asarray(d, dtype=np.float64).reshape(-1, want.shape[1], want.shape[2]))
    else:
        keys = {}
        for line in open(name.rsplit('.', 1)[0] + '.fs', encoding='latin-1'):
            m = re.match(r'\s*([A-Za-z_]+)\s*=\s*(.*?)\s*$', line)
            if m: keys[m.group(1).lower()] = m.group(2)
        bits = int(keys['bits']); unsigned = keys.get('unsigned', '0') == '1'
        swapped = keys.get('byteswap', '0') == '1'
        dt = np.dtype(('u' if unsigned else 'i') + str(abs(bits) // 8)) if bits > 0 else np.dtype('f' + str(-bits // 8))
        dt = dt.newbyteorder('>' if swapped == (sys.byteorder == 'little') else '<')
        raw = np.fromfile(name, dtype=dt).astype(np.float64)
        raw = raw * float(keys.get('bscale', '1')) + float(keys.get('bzero', '0'))
        got.append(raw.reshape(-1, want.shape[1], want.shape[2]))
got = np.concatenate(got)
if got.shape != want.shape:
    print('shape', got.shape, want.shape)
elif not np.array_equal(got, want):
    print('values differ at', np.argwhere(got != want)[:3].tolist())
else:
    print('ok')
)";

class OutputEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_views::HaveAstropy()) GTEST_SKIP() << "astropy not installed";
        source = f.File("cube.fits");
        testing_views::WriteCube(source, kOutFrames, kOutHeight, kOutWidth);
        ASSERT_TRUE(f.Open(source));
        testing_util::WriteText(f.File("check.py"),
                                std::string("import numpy as np\nfrom astropy.io import fits\n") + kCheck);
        f.output->recordMethod = kRecordOneFile;
    }
    // A folder of its own for each write.
    std::string Folder(const std::string& name) {
        const std::string path = f.File(name);
        ::mkdir(path.c_str(), 0777);
        return path;
    }
    // The files written into a folder with the extension, in name order.
    std::vector<std::string> Written(const std::string& folder, const std::string& extension) {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) return names;
        while (dirent* entry = readdir(dir)) {
            const std::string n = entry->d_name;
            if (n.size() > extension.size() && n.compare(n.size() - extension.size(), extension.size(), extension) == 0)
                names.push_back(folder + "/" + n);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Check(const char* kind, int first, int count, const std::vector<std::string>& files) {
        std::string command = ORVA_PYTHON " '" + f.File("check.py") + "' '" + source + "' " + kind + " " +
                              std::to_string(first) + " " + std::to_string(count);
        for (const std::string& n : files) command += " '" + n + "'";
        int status = -1;
        std::string out = testing_io::RunCommand(command + " 2>&1", &status);
        return out;
    }
    // The format of the registry's output list with the tag, its type set and corrected.
    FormatDesc* Use(const char* tag, uint32_t type) {
        FormatList& list = TheFormatRegistry().output;
        list.current = -1;
        FormatListSelectTag(list, MakeFormatTag(tag));
        int32_t index = list.current;
        FormatDesc* format = RegisteredFormat(OutputFormatByIndex(list, &index));
        if (format == nullptr) return nullptr;
        format->defaultType = type;
        f.output->format = nullptr;
        OutputSelectFormat(f.output, format);
        return format;
    }

    OutputFile f;
    std::string source;
};

TEST_F(OutputEndToEnd, FitsAndRawInAsInputAndAsisGiveThePhysicalValues) {
    const bool verify = testing_io::HaveTool("command -v fitsverify");
    struct Case {
        const char* name;
        const char* tag;
        uint32_t type;
        int32_t mode;
        uint32_t written;  // the type the format lets through
        const char* extension;
    };
    const Case cases[] = {
        {"fits-as-input", "FITS", 0x02, kRangeAsInput, 0x82, ".fits"},
        // FITS keeps unsigned 16-bit samples (signed, with BZERO 32768).
        {"fits-asis", "FITS", 0x102, kRangeAsis, 0x182, ".fits"},
        {"raw-as-input", "BINARY", 0x02, kRangeAsInput, 0x02, ".bin"},
        {"raw-asis", "BINARY", 0x102, kRangeAsis, 0x102, ".bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusTexts shown;
        FormatDesc* format = Use(c.tag, c.type);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->defaultType, c.written);
        f.output->rangeMode = c.mode;
        const std::string folder = Folder(c.name);
        const std::string name = folder + "/x" + c.extension;
        ASSERT_TRUE(OutputWriteFile(f.output, f.file.item, name.c_str(), &TheFormatRegistry().output, kWriteScopeAll));
        EXPECT_EQ(f.output->format, format);
        ASSERT_FALSE(shown.Texts().empty());
        const std::vector<std::string> files = Written(folder, c.extension);
        ASSERT_EQ(files.size(), 1u);
        // The one file, named by the pattern, is the one the message names.
        EXPECT_EQ(files[0], folder + "/x001_snr0001" + c.extension);
        EXPECT_TRUE(ShownReport(shown.Texts().back(), "-2 " + files[0] + " saved, [frame(s) 3]", folder));
        EXPECT_EQ(Check(std::string(c.extension) == ".fits" ? "fits" : "raw", 0, kOutFrames, files), "ok\n");
        if (verify && std::string(c.extension) == ".fits") {
            int status = -1;
            const std::string out = testing_io::RunCommand("fitsverify -q '" + files[0] + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
        }
    }
    // "As Input" keeps the samples as stored: BITPIX 16 with the source's BZERO.
    const std::string header = testing_views::RunPython(
        "h = fits.getheader('" + Written(f.File("fits-as-input"), ".fits")[0] + "')\n"
        "print(h['BITPIX'], float(h['BSCALE']), float(h['BZERO']))\n");
    EXPECT_EQ(header, "16 1.0 32768.0\n");
}

TEST_F(OutputEndToEnd, FrameFirstTwoWritesTwoFramesAndEveryFrameAFileOfItsOwn) {
    ASSERT_NE(Use("FITS", 0x02), nullptr);
    f.output->rangeMode = kRangeAsInput;
    // "Frame First:" 2 (the second frame, 0-based 1).
    f.output->settings->firstFrame = 1;
    StatusTexts shown;
    const std::string folder = Folder("range");
    ASSERT_TRUE(OutputWriteFile(f.output, f.file.item, (folder + "/x.fits").c_str(), &TheFormatRegistry().output,
                                kWriteScopeAll));
    EXPECT_TRUE(ShownReport(shown.Texts().back(), "-2 " + folder + "/x002_snr0001.fits saved, [frame(s) 2]", folder));
    std::vector<std::string> files = Written(folder, ".fits");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Check("fits", 1, 2, files), "ok\n");
    // One frame in a file: a file for each frame, named by the pattern.
    f.output->settings->firstFrame = 0;
    f.output->recordMethod = kRecordFramePerFile;
    const std::string each = Folder("each");
    ASSERT_TRUE(OutputWriteFile(f.output, f.file.item, (each + "/x.fits").c_str(), &TheFormatRegistry().output,
                                kWriteScopeAll));
    // The message names the first and the last file written.
    EXPECT_TRUE(ShownReport(shown.Texts().back(),
                            "-2 " + each + "/x001_snr0001.fits ... x003_snr0001.fits saved, [stream(s) 3, frame(s) 3]",
                            each));
    files = Written(each, ".fits");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], each + "/x001_snr0001.fits");
    EXPECT_EQ(Check("fits", 0, 3, files), "ok\n");
}

// A frame step of 2 on the 3-frame cube visits frames 1 and 3: the Output offers those two
// positions, a range typed before the step (all three frames) is brought into them, and
// the save writes frames 1 and 3, reported without an error.
TEST_F(OutputEndToEnd, AFrameStepOfTwoWritesThePositionsItVisits) {
    ASSERT_NE(Use("FITS", 0x02), nullptr);
    f.output->rangeMode = kRangeAsInput;
    f.output->recordMethod = kRecordFramePerFile;
    f.output->settings->firstFrame = 0;
    f.output->settings->lastFrame = kOutFrames - 1;  // typed while every frame was visited
    DataSet* d = f.file.source->Input();
    ASSERT_NE(d, nullptr);
    PropertyValue step;
    step.kind = 5;
    step.i32 = 2;
    ASSERT_TRUE(ReadStateSetProperty(d, 23, &step, 1));
    ASSERT_EQ(d->StepFrames(), 2u);
    StatusTexts shown;
    const std::string folder = Folder("stepped");
    ASSERT_TRUE(OutputWriteFile(f.output, f.file.item, (folder + "/x.fits").c_str(),
                                &TheFormatRegistry().output, kWriteScopeAll));
    EXPECT_EQ(std::tuple(f.output->settings->firstFrame, f.output->settings->lastFrame),
              std::tuple(0, 1));
    EXPECT_TRUE(ShownReport(shown.Texts().back(),
                            "-2 " + folder + "/x001_snr0001.fits ... x002_snr0001.fits saved, [stream(s) 2, frame(s) 2]",
                            folder));
    const std::vector<std::string> files = Written(folder, ".fits");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(Check("fits", 0, 1, {files[0]}), "ok\n");
    EXPECT_EQ(Check("fits", 2, 1, {files[1]}), "ok\n");
}

TEST_F(OutputEndToEnd, AFormatThatAllowsOnlyUnsigned16BitForcesTheType) {
    // A raw format of its own that names unsigned 16-bit samples in the native order alone.
    FormatDesc own = *FormatBinary();
    own.defaultType = 0x02;
    own.allowedTypes = 0x200 | 0x8000;
    f.output->format = nullptr;
    ASSERT_TRUE(OutputSelectFormat(f.output, &own));
    EXPECT_EQ(own.defaultType, 0x102u);
    f.output->rangeMode = kRangeAsis;
    const std::string folder = Folder("own");
    ASSERT_TRUE(OutputSetFileName(f.output, (folder + "/x.dat").c_str()));
    ASSERT_TRUE(OutputRunWrite(f.output, kWriteScopeAll));
    const std::vector<std::string> files = Written(folder, ".dat");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Check("raw", 0, kOutFrames, files), "ok\n");
    const std::string fs = testing_util::ReadText(files[0].substr(0, files[0].size() - 4) + ".fs");
    EXPECT_NE(fs.find("unsigned=1"), std::string::npos) << fs;
    f.output->format = nullptr;
}

TEST_F(OutputEndToEnd, AFailedWriteIsReportedWithItsName) {
    ASSERT_NE(Use("FITS", 0x02), nullptr);
    StatusTexts shown;
    // The folder does not exist: nothing can be made there.
    const std::string name = f.File("missing/x.fits");
    EXPECT_FALSE(OutputWriteFile(f.output, f.file.item, name.c_str(), &TheFormatRegistry().output, kWriteScopeAll));
    ASSERT_FALSE(shown.Texts().empty());
    // The message names the file that could not be made (the name the pattern built there),
    // and the save's log, which could not be made there either.
    EXPECT_TRUE(ShownReport(shown.Texts().back(),
                            "-3 '" + f.File("missing/x001_snr0001.fits") +
                                "', x.log - 2 not written: No such file or directory",
                            f.File("missing")));
    EXPECT_EQ(std::tuple(f.output->writing, f.output->explicitTarget), std::tuple(0, 0));
}

// 32-bit reals saved as "Real 32", their own type, with a "User defined" scale and zero
// typed (0.5 and 3): the file holds that pair (BSCALE 0.5, BZERO -3) and astropy reads the
// values, NaN where they were NaN.
TEST(OutputUserPair, RealsSavedInTheirOwnTypeHoldTheScaleAndZeroTyped) {
    if (!testing_views::HaveAstropy()) GTEST_SKIP() << "astropy not installed";
    OutputFile f;
    const std::string source = f.File("reals.fits");
    testing_views::RunPython("v = (np.arange(40 * 30).reshape(30, 40) * 2.5 - 700).astype(np.float32)\n"
                             "v[3, 4] = np.nan\nfits.PrimaryHDU(v).writeto('" + source + "')\n");
    ASSERT_TRUE(f.Open(source));
    FormatList& list = TheFormatRegistry().output;
    list.current = -1;
    FormatListSelectTag(list, MakeFormatTag("FITS"));
    int32_t index = list.current;
    FormatDesc* format = RegisteredFormat(OutputFormatByIndex(list, &index));
    ASSERT_NE(format, nullptr);
    format->defaultType = 0x10;
    OutputSelectFormat(f.output, format);
    ASSERT_EQ(OutputEditScale(f.output, 0.5), 1);
    ASSERT_EQ(OutputEditZero(f.output, 3.0), 1);
    ASSERT_EQ(f.output->rangeMode, kRangeUserDefined);
    f.output->recordMethod = kRecordOneFile;
    const std::string name = f.File("r.fits");
    ASSERT_TRUE(OutputWriteFile(f.output, f.file.item, name.c_str(), &list, kWriteScopeAll));
    EXPECT_EQ(testing_views::RunPython("f = fits.open('" + f.File("r001_snr0001.fits") + "')[0]; h = f.header.copy()\n"
                                       "print(h['BITPIX'], h['BSCALE'], h['BZERO'], "
                                       "np.array_equal(f.data, fits.getdata('" + source + "'), equal_nan=True))\n"),
              "-32 0.5 -3 True\n");
}

// The writer's message dialog: counts and ignores, ticking "Don't show this again" from
// the question gTickFrom on.
int gQuestions = 0;
int gTickFrom = 1 << 30;
int gAnswer = kClipAnswerIgnore;
int CountQuestion(const char*, const char*, uint32_t) {
    ++gQuestions;
    return gAnswer | (gQuestions >= gTickFrom ? kClipAnswerDontAskAgain : 0);
}

// Asked at every save that clips until a question is answered with "Don't show this
// again" ticked; then never, and the page's switch is off.
TEST_F(OutputEndToEnd, TheClippingQuestionComesUntilItIsAskedAway) {
    const OutputWriterHooks saved = TheOutputWriterHooks();
    OutputWriterHooks& hooks = TheOutputWriterHooks();
    hooks.uiUp = [] { return true; };
    hooks.messageDialog = &CountQuestion;
    // The same file is written again: the user agrees to its replacement.
    hooks.messageBox = [](const char*, const char*, uint32_t) { return 6; };
    gQuestions = 0;
    gTickFrom = 3;
    // 8-bit samples cannot hold the values as stored: they clip.
    ASSERT_NE(Use("BINARY", 0x01), nullptr);
    f.output->rangeMode = kRangeAsInput;
    OutputClipMessageSwitch() = true;
    const std::string folder = Folder("clip");
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(OutputWriteFile(f.output, f.file.item, (folder + "/x.bin").c_str(), &TheFormatRegistry().output,
                                    kWriteScopeAll));
        EXPECT_EQ(gQuestions, std::min(i + 1, 3)) << i;
        EXPECT_EQ(OutputClipMessageSwitch(), i < 2) << i;
    }
    // The switch turned off by hand: a range of its own, which the status line gives.
    testing_views::StatusTexts status;
    OutputClipQuietAnswer() = kClipAnswerNewRange;
    EXPECT_TRUE(OutputWriteFile(f.output, f.file.item, (folder + "/x.bin").c_str(), &TheFormatRegistry().output,
                                kWriteScopeAll));
    ASSERT_FALSE(status.Texts().empty());
    EXPECT_EQ(status.Texts().back().substr(0, 51), "-3 'x001_snr0001.bin' clipped: written with BSCALE ");
    // In "Auto" the writer never asks.
    OutputClipMessageSwitch() = true;
    f.output->rangeMode = kRangeAuto;
    EXPECT_TRUE(OutputWriteFile(f.output, f.file.item, (folder + "/x.bin").c_str(), &TheFormatRegistry().output,
                                kWriteScopeAll));
    EXPECT_EQ(gQuestions, 3);
    EXPECT_TRUE(OutputClipMessageSwitch());
    // The writer's range went into the record.
    EXPECT_NE(f.output->settings->effective.scale, 1.0);
    // Cancelled at the question after the files were agreed to be replaced: said as
    // cancelled, not as files refused, and the earlier file as kept.
    f.output->rangeMode = kRangeAsInput;
    gAnswer = kClipAnswerCancel;
    EXPECT_FALSE(OutputWriteFile(f.output, f.file.item, (folder + "/x.bin").c_str(), &TheFormatRegistry().output,
                                 kWriteScopeAll));
    EXPECT_TRUE(ShownReport(status.Texts().back(),
                            "-3 '" + folder + "/x001_snr0001.bin' - not written: cancelled by the user; its earlier file kept; all in " + folder +
                                "/x.log",
                            folder));
    gAnswer = kClipAnswerIgnore;
    TheOutputWriterHooks() = saved;
}

// 64-bit integers beyond 2^53, as astropy writes them (uint64: BITPIX 64 with BZERO 2^63),
// saved from the input stage "As Input" as 64-bit integers: FITS and raw, unsigned data as
// unsigned and as signed (the shift of 2^63 goes into BZERO). astropy and numpy read every
// sample of every file exactly, DATAMIN and DATAMAX state the integer extremes, and the .log
// counts no value changed. Saved as 64-bit reals, the samples are the reals nearest to them.
constexpr const char kMake64[] = R"(
import sys
d, seed = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(seed)
u = [0, 1, 2**53 + 1, 2**63 + 12345, 2**64 - 1, 2**63, 2**63 - 1]
u += [int(2**63 + k) for k in rng.integers(-2**40, 2**40, 30)]
u += [int(2**64 - 1 - k) for k in rng.integers(0, 2**40, 26)]
s = [0, -1, -2**63, 2**63 - 1, -(2**53 + 1), 2**53 + 1]
s += [int(-2**63 + k) for k in rng.integers(0, 2**40, 30)]
s += [int(2**63 - 1 - k) for k in rng.integers(0, 2**40, 27)]
fits.PrimaryHDU(np.array(u, dtype=np.uint64).reshape(7, 9)).writeto(d + '/u64.fits')
fits.PrimaryHDU(np.array(s, dtype=np.int64).reshape(7, 9)).writeto(d + '/i64.fits')
# The unsigned values raw, as FITS keeps them: big-endian signed, half the range away.
(np.array(u, dtype=np.uint64) ^ np.uint64(2**63)).astype('>u8').tofile(d + '/u64.bin')
open(d + '/u64.fs', 'w').write('SEL(URL="u64.bin")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n'
                               ' SIZEX=9\n SIZEY=7\n BITPIX=64\n BYTESWAP=1\n BZERO=9223372036854775808\n'
                               ' CObj=BINARY\n}\n')
)";

// The saved file (FITS, or raw with its .fs) against the source: "exact", "nearest" (every
// sample the real nearest to the source's), or what differs; then DATAMIN and DATAMAX.
constexpr const char kSame64[] = R"(
import sys, re
saved, source = sys.argv[1], sys.argv[2]
want = fits.getdata(source)
if saved.endswith('.fits'):
    with fits.open(saved) as h:
        got = h[0].data
        extremes = ' %s %s' % (h[0].header.get('DATAMIN'), h[0].header.get('DATAMAX'))
else:
    keys = {}
    for line in open(saved.rsplit('.', 1)[0] + '.fs', encoding='latin-1'):
        m = re.match(r'\s*([A-Za-z_]+)\s*=\s*(.*?)\s*$', line)
        if m: keys[m.group(1).lower()] = m.group(2)
    bits = int(keys['bits'])
    kind = ('u' if keys.get('unsigned', '0') == '1' else 'i') if bits > 0 else 'f'
    got = np.fromfile(saved, dtype='<' + kind + str(abs(bits) // 8)).reshape(want.shape)
    extremes = ''
zero = 0 if saved.endswith('.fits') else int(keys.get('bzero', '0'))
g = [int(v) + zero if isinstance(v, np.integer) else float(v) for v in got.ravel()]
w = [int(v) for v in want.ravel()]
if g == w:
    print('exact' + extremes)
elif g == [float(np.float64(v)) for v in w]:
    print('nearest' + extremes)
else:
    print('differs', [(a, b) for a, b in zip(g, w) if a != b][:3])
)";

TEST(SixtyFourBitSave, IntegersBeyondTwoToThe53AreSavedExactly) {
    if (!testing_views::HaveAstropy()) GTEST_SKIP() << "astropy not installed";
    struct Case {
        const char* name;
        const char* source;
        const char* tag;
        uint32_t type;
        const char* extension;
        const char* result;
        const char* values = nullptr;  // the FITS file of the source's values, when another
        bool processed = false;        // the processing stage written (no filter runs there)
    };
    const Case cases[] = {
        {"u64-fits", "u64.fits", "FITS", 0x120, ".fits", "exact 0 18446744073709551615"},
        {"u64-raw", "u64.fits", "BINARY", 0x120, ".bin", "exact"},
        // Unsigned data as signed samples: BZERO 2^63 holds the shift.
        {"u64-signed", "u64.fits", "FITS", 0x20, ".fits", "exact 0 18446744073709551615"},
        {"i64-fits", "i64.fits", "FITS", 0x20, ".fits", "exact -9223372036854775808 9223372036854775807"},
        {"i64-raw", "i64.fits", "BINARY", 0x20, ".bin", "exact"},
        // Raw 64-bit integers that a .fs describes.
        {"raw-u64", "u64.bin", "FITS", 0x120, ".fits", "exact 0 18446744073709551615", "u64.fits"},
        {"processed", "u64.fits", "FITS", 0x120, ".fits", "exact 0 18446744073709551615", nullptr,
         true},
        // 64-bit reals hold the nearest reals, and say so: DATAMAX states the largest, 2^64,
        // a whole number beyond the 64-bit integers, as a real.
        {"u64-real", "u64.fits", "FITS", 0x40, ".fits", "nearest 0 1.8446744073709552e+19"},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        testing_views::OutputFile f;
        testing_util::WriteText(f.File("make.py"), std::string("import numpy as np\nfrom astropy.io import fits\n") + kMake64);
        testing_util::WriteText(f.File("same.py"), std::string("import numpy as np\nfrom astropy.io import fits\n") + kSame64);
        int status = -1;
        const std::string made = testing_io::RunCommand(ORVA_PYTHON " '" + f.File("make.py") + "' '" + f.File("") +
                                                            "' " + std::to_string(64 + i) + " 2>&1",
                                                        &status);
        ASSERT_EQ(status, 0) << made;
        ASSERT_TRUE(f.Open(f.File(c.source)));
        if (c.processed) {
            ASSERT_TRUE(OutputSetTarget(f.output, f.file.item, kStageProcessed[0], kStageProcessed[1], false));
            ASSERT_EQ(f.output->Target(), f.file.processing);
        }
        FormatList& list = TheFormatRegistry().output;
        list.current = -1;
        FormatListSelectTag(list, MakeFormatTag(c.tag));
        int32_t index = list.current;
        FormatDesc* format = RegisteredFormat(OutputFormatByIndex(list, &index));
        ASSERT_NE(format, nullptr);
        format->defaultType = c.type;
        f.output->format = nullptr;
        OutputSelectFormat(f.output, format);
        f.output->rangeMode = kRangeAsInput;
        OutputPrepareRange(f.output, kRangeAsInput);
        const std::string name = f.File(std::string("x") + c.extension);
        ASSERT_TRUE(OutputWriteFile(f.output, f.file.item, name.c_str(), &list, kWriteScopeAll));
        const std::string saved = f.File(std::string("x001_snr0001") + c.extension);
        const std::string same = testing_io::RunCommand(
            ORVA_PYTHON " '" + f.File("same.py") + "' '" + saved + "' '" + f.File(c.values ? c.values : c.source) +
                "' 2>&1",
            &status);
        EXPECT_EQ(same, std::string(c.result) + "\n");
        // What reads back as it was given counts nothing in the .log (unsigned samples as the
        // unsigned integers they are).
        const std::string log = testing_util::ReadText(f.File("x.log"));
        EXPECT_TRUE(!same.starts_with("exact") || log.find("rounded:") == std::string::npos) << log;
        format->defaultType = 0x40;
    }
}

// Saves whose values the type cannot all hold as given, each read back by astropy and
// verified by fitsverify: 64-bit reals from -DBL_MAX to DBL_MAX in every integer type in
// "Auto", an int16 file of astropy's with BSCALE 0.001 and BZERO -7 in integer types of
// 16, 32 and 64 bits, 32-bit reals from -FLT_MAX to FLT_MAX in 64-bit integers, and a user's
// scale in 64-bit integers and 32-bit reals. The values
// read are computed as FITS says (sample x BSCALE + BZERO in 64-bit reals) and compared
// with the source's; the save's .log must count every one that differs.
constexpr const char kMakeValues[] = R"(
import sys
d = sys.argv[1]
big = np.array([-1.7976931348623157e308, -1.0, 0.0, 1.0, 5.0, 1e300, -32768.0, 1.7976931348623157e308])
fits.PrimaryHDU(big.reshape(2, 4)).writeto(d + '/big.fits')
codes = np.array([[-32768, -100, 0, 1], [2, 3, 32766, 32767], [-1, 5, 6, 7], [8, 9, 10, 11]], dtype=np.int16)
h = fits.PrimaryHDU(codes)
h.header['BSCALE'] = 0.001
h.header['BZERO'] = -7.0
h.writeto(d + '/s16.fits')
s = 1.0 / 7
fits.PrimaryHDU(np.array([-229376, -7, 0, 35, 1, 2, 700, 229369]) * s).writeto(d + '/sevenths.fits')
f = np.finfo(np.float32).max
fits.PrimaryHDU(np.array([-f, -1.5, 0, 1.5, 1e30, f], dtype=np.float32).reshape(2, 3)).writeto(d + '/flt.fits')
i = [0, 1, -1, 1000, 123456789, 2**53 + 1, 2**62 + 12345, 2**63 - 1025, 2**55 + 3, -1000, 77, 2**60 + 1]
fits.PrimaryHDU(np.array(i, dtype=np.int64).reshape(3, 4)).writeto(d + '/i64.fits')
p = [0, 1, 1000, 123456789, 2**53 + 1, 2**62 + 12345, 2**62 - 1, 7, 2**55 + 3, 999, 42, 2**61 + 1]
fits.PrimaryHDU(np.array(p, dtype=np.int64).reshape(3, 4)).writeto(d + '/p64.fits')
u = [0, 1, 2**53 + 1, 2**63 + 12345, 2**64 - 1, 2**63 - 1, 2**60 + 3, 12345678901234567890, 7, 2**54 + 1, 99, 2**64 - 2**11 - 1]
fits.PrimaryHDU(np.array(u, dtype=np.uint64).reshape(3, 4)).writeto(d + '/u64.fits')
fits.PrimaryHDU(np.array([2.0**60, -2.0**60, 2.0**60 + 512, -2.0**60 - 512])).writeto(d + '/ties.fits')
c = fits.PrimaryHDU(np.array([[-32768, -1, 0, 1], [2, 3, 32766, 32767]], dtype=np.int16))
c.header.update(BSCALE=0.001, BZERO=32.768)
c.writeto(d + '/u16s.fits')
fits.PrimaryHDU(np.array([-2**31, -5, 0, 2**24 + 1, 123456789, 2**30 + 7, 77777777, 2**31 - 1], np.int32)).writeto(d + '/i32.fits')
fits.PrimaryHDU(np.arange(-8, 8) * 0.1).writeto(d + '/tenths.fits')
r = [-3137.4, -3140, 1e10, 5, 0.1, 123456.7, -77.25, 3, 1e10 + 1, 9.5, 0, 65535.5, -32768, 4e6 + 0.3, 17, 1e-3, 2**40 + 0.5]
fits.PrimaryHDU(np.array(r)).writeto(d + '/reals.fits')
fits.PrimaryHDU(np.arange(24) + 16777217.0).writeto(d + '/z24.fits')
fits.PrimaryHDU(np.array([2**53 + k for k in range(-3, 21)], np.int64)).writeto(d + '/near.fits')
fits.PrimaryHDU(np.array([2**63 + k for k in range(24)], np.uint64)).writeto(d + '/unear.fits')
fits.PrimaryHDU(np.arange(-24, 24, dtype=np.int16) * 1000 + 7).writeto(d + '/i16.fits')
fits.PrimaryHDU(np.arange(-24, 24, dtype=np.int8) * 5 + 3).writeto(d + '/i8.fits')
# Ends of the codes: NaN, +-inf, +-DBL_MAX, denormals, 2^53 +- 1, 2^63 +- k, 1e-40 .. 1e40; gaps (NaN, BLANK, empty cells).
g = np.random.default_rng(7)
e = [np.nan, np.inf, -np.inf, 1.7976931348623157e308, -1.7976931348623157e308, 5e-324, -2.5e-320, 2.0**53 - 1, 2.0**53 + 2,
     2.0**63 - 1024, 2.0**63 + 2048, -2.0**63, -2.0**63 - 2048, 0, 1, -1.5, 2.5, 1e35, -3e30, 3e-30]
fits.PrimaryHDU(np.r_[e, g.choice([-1, 1], 44) * 10 ** g.uniform(-40, 40, 44)].reshape(8, 8)).writeto(d + '/edge.fits')
m = np.finfo(np.float32).max
fits.PrimaryHDU(np.r_[[m, -m, np.inf, -np.inf, np.nan, 1e-45, -1e-45], np.linspace(-5, 5, 57)].astype(np.float32).reshape(8, 8)).writeto(d + '/f32max.fits')
v = np.where(g.random(64) < 0.15, np.nan, g.uniform(-1000, 61000, 64)).reshape(8, 8)
fits.PrimaryHDU(v.astype(np.float32)).writeto(d + '/gap.fits')
fits.PrimaryHDU(np.where(v == v, v * 3 - 9e4, -2**31).astype(np.int32), fits.Header({'BLANK': -2**31})).writeto(d + '/gapb.fits')
open(d + '/gap.txt', 'w').write('SEPARATOR=,\nERROR=PARSING:CONTINUE\n' + ''.join('%d, ' % r + ', '.join(
    '' if x != x else '%d' % x for x in v[r]) + '\n' for r in range(8)))
)";

// Prints a line for each saved file against its source (arguments in fours: saved, source,
// log, "auto", the user's scale or "-"), exactly (Python's integers and fractions): "counted"
// when the .log counts the values astropy reads otherwise than the source and DATAMIN and DATAMAX
// state the extremes of the values held (of codes exactly, or as astropy reads them; the BLANK's left out; none when one
// reads as an infinity) (else the counts and the extremes); "nearest" when every integer code is
// the nearest to its value under BSCALE and
// BZERO, NaN's the BLANK, an infinity's the end of its sign (else how many are not); with "auto",
// "spread" when a range of the file's own puts the least and greatest values there on the ends
// of the codes (within the 2^-20 the digits of the cards leave); with a scale, "kept" when it is
// BSCALE; then the BZERO card's text and the first two codes. Empty cells of a table are NaN.
constexpr const char kExactBack[] = R"(
import sys, re, math, warnings, numpy as np
warnings.simplefilter('ignore')
from astropy.io import fits
from fractions import Fraction
def values(n):
    if n[-4:] != '.txt': return fits.getdata(n).ravel().tolist()
    return [float(c) if c.strip() else math.nan for l in open(n) if '=' not in l for c in l.split(',')]
for saved, source, log, auto in zip(*[iter(sys.argv[1:])] * 4):
    want, got = ([Fraction(v) if math.isfinite(v) else v for v in values(name)] for name in (source, saved))
    logged = sum(int(n) for n in re.findall(r'^(?:rounded|underflow|saturated|infinite|missing): (\d+)', open(log).read(), re.M))
    with fits.open(saved, do_not_scale_image_data=True) as h:
        hd, codes = h[0].header, h[0].data.ravel().tolist() if h[0].header['BITPIX'] > 0 else []
        text = {k: hd.cards[k].image[10:30].strip() for k in ('BSCALE', 'BZERO')}
    b, z, bits, blank = Fraction(hd['BSCALE']), Fraction(hd['BZERO']), hd['BITPIX'], hd.get('BLANK')
    lo, hi = (0, 255) if bits == 8 else (-2**(bits - 1), 2**(bits - 1) - 1)
    lo, hi = lo + (lo == blank), hi - (hi == blank)
    far = sum(c != (blank if w != w else hi if w > 0 else lo) if not isinstance(w, Fraction) else
              any(abs((c + k) * b + z - w) < abs(c * b + z - w) for k in (-1, 1) if lo <= c + k <= hi)
              for c, w in zip(codes, want))
    changed = sum(g != w and (g == g or w == w) for g, w in zip(got, want))
    read = [g for g in got if g == g] if not codes else [c * b + z for c in codes if c != blank]
    read = [v if abs(v) <= sys.float_info.max else math.copysign(math.inf, v) for v in read]
    dread = [float(c) * float(b) + float(z) for c in codes if c != blank]  # astropy's arithmetic
    ends = [(hd.get(k), float(v), (v, e(dread) if dread else v)) for k, v, e in (('DATAMIN', min(read), min), ('DATAMAX', max(read), max))]
    ends = ends if all(map(math.isfinite, read)) else [(c, None, None) for c, v, e in ends]
    there = sorted((w, c) for w, c in zip(want, codes) if isinstance(w, Fraction))
    spread = b == 1 or max(there[0][1] - lo, hi - there[-1][1]) <= (hi - lo) >> 20 if auto == 'auto' else None
    terms = float(abs(z) + abs(b) * max(map(abs, codes))) if codes else 0  # what rounds in a reader's sum
    print('counted' if changed == logged and all(c is None if v is None else c is not None and (
              c in x if codes else abs(c - v) <= 1e-13 * (abs(v) + terms))
              for c, v, x in ends)
          else 'changed %d logged %d %r' % (changed, logged, ends),
          'far %d' % far if far else 'nearest', *(['spread'] if spread else []),
          *(['kept'] if auto[0].isdigit() and hd['BSCALE'] == float(auto) else []), text['BZERO'], codes[:2])
)";

// Prints "finite F changed C logged L zero Z ends E bounds B" for a saved file against its
// source: whether astropy's own reading gives numbers only, how many values read otherwise
// than the source's, how many the .log counts, whether 0 reads as 0, whether the source's
// extremes read as the file's, and whether DATAMIN and DATAMAX state the extremes read (to
// the digits their field holds). Then the header's BITPIX, BSCALE and BZERO.
constexpr const char kReadBack[] = R"(
import sys, re, warnings
saved, source, log = sys.argv[1:4]
def read(name):
    with fits.open(name, do_not_scale_image_data=True) as h:
        hd = h[0].header
        return h[0].data.astype(np.float64).ravel() * float(hd.get('BSCALE', 1)) + float(hd.get('BZERO', 0)), hd
want, _ = read(source)
got, hd = read(saved)
with warnings.catch_warnings():
    warnings.simplefilter('ignore')
    finite = bool(np.all(np.isfinite(np.asarray(fits.getdata(saved), np.float64))))
text = open(log).read()
logged = sum(int(n) for n in re.findall(r'^(?:rounded|underflow|saturated|infinite): (\d+)', text, re.M))
zero = all(got[want == 0] == 0)
ends = got[np.argmin(want)] == got.min() and got[np.argmax(want)] == got.max()
lo, hi = float(hd['DATAMIN']), float(hd['DATAMAX'])
bounds = abs(lo - got.min()) <= 1e-13 * abs(lo) and abs(hi - got.max()) <= 1e-13 * abs(hi)
print('finite %d changed %d logged %d zero %d ends %d bounds %d' % (finite, np.sum(got != want), logged, zero, ends, bounds))
print(hd['BITPIX'], repr(float(hd.get('BSCALE', 1))), repr(float(hd.get('BZERO', 0))))
print('DATAMIN', hd['DATAMIN'], repr(got.min()), 'DATAMAX', hd['DATAMAX'], repr(got.max()))
)";

class ValuesKeptSave : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_views::HaveAstropy()) GTEST_SKIP() << "astropy not installed";
        testing_util::WriteText(
            f.File("make.py"),
            std::string("import numpy as np\nfrom astropy.io import fits\n") + kMakeValues);
        testing_util::WriteText(
            f.File("read.py"),
            std::string("import numpy as np\nfrom astropy.io import fits\n") + kReadBack);
        testing_util::WriteText(f.File("exact.py"), kExactBack);
        int status = -1;
        const std::string made = testing_io::RunCommand(
            ORVA_PYTHON " '" + f.File("make.py") + "' '" + f.File("") + "' 2>&1", &status);
        ASSERT_EQ(status, 0) << made;
    }
    // Saves the source as FITS of the type in the range mode (with a user's scale where
    // given) as NAME.fits; the file written, "" when none.
    std::string Save(const char* source, uint32_t type, int32_t mode, const std::string& name,
                     double scale = 0.0, double zero = 0.0, bool fileZero = false) {
        testing_views::OutputFile& g = opened.emplace_back();
        if (!g.Open(f.File(source))) return "";
        FormatList& list = TheFormatRegistry().output;
        list.current = -1;
        FormatListSelectTag(list, MakeFormatTag("FITS"));
        int32_t index = list.current;
        FormatDesc* format = RegisteredFormat(OutputFormatByIndex(list, &index));
        if (format == nullptr) return "";
        format->defaultType = type;
        g.output->format = nullptr;
        OutputSelectFormat(g.output, format);
        g.output->rangeMode = mode;
        g.output->recordMethod = kRecordOneFile;
        if (scale != 0.0) OutputEditScale(g.output, scale);
        if (zero != 0.0 || fileZero) (fileZero ? OutputEditFileZero : OutputEditZero)(g.output, zero);
        OutputPrepareRange(g.output, g.output->rangeMode);
        const bool written = OutputWriteFile(g.output, g.file.item, f.File(name + ".fits").c_str(),
                                             &list, kWriteScopeAll);
        format->defaultType = 0x40;
        return written ? f.File(name + "001_snr0001.fits") : "";
    }
    // kReadBack's lines; fitsverify must pass the file.
    std::string ReadBack(const std::string& saved, const char* source, const std::string& name,
                         const char* script = "read.py") {
        int status = -1;
        if (testing_io::HaveTool("command -v fitsverify")) {
            const std::string out =
                testing_io::RunCommand("fitsverify -q '" + saved + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
        }
        return testing_io::RunCommand(ORVA_PYTHON " '" + f.File(script) + "' '" + saved + "' '" +
                                          f.File(source) + "' '" + f.File(name + ".log") + "' - 2>&1",
                                      &status);
    }
    std::string Log(const std::string& name) {
        return testing_util::ReadText(f.File(name + ".log"));
    }

    testing_views::OutputFile f;
    std::list<testing_views::OutputFile> opened;
};

// The README: in "Auto" a range wider than the type's samples carry (read as 32-bit reals
// for 8 and 16 bits, as 64-bit reals above) becomes the widest they carry, with 0 on a
// code; values beyond it take the lowest and highest values, and the .log counts every value
// changed. No card holds an infinity, and astropy reads numbers only.
TEST_F(ValuesKeptSave, ExtremeRealsInEveryIntegerTypeReadAsNumbers) {
    for (const uint32_t type : {0x01u, 0x101u, 0x02u, 0x102u, 0x08u, 0x108u, 0x20u, 0x120u}) {
        const std::string name = "big" + std::to_string(type);
        SCOPED_TRACE(name);
        const std::string saved = Save("big.fits", type, kRangeAuto, name);
        ASSERT_FALSE(saved.empty()) << Log(name);
        const std::string got = ReadBack(saved, "big.fits", name);
        // Of the eight values only 0 reads as it was: the others round to the nearest code,
        // or lie beyond the codes (their ends are scaled a little inside the reals, as the
        // 20 characters of BSCALE can state the scale).
        EXPECT_EQ(got.substr(0, got.find('\n')),
                  "finite 1 changed 7 logged 7 zero 1 ends 1 bounds 1")
            << got << Log(name);
    }
}

// A save of the source's stored type keeps its samples and their scale; wider integer types
// keep the samples too, and unsigned 16-bit ones are the signed samples the file holds, as
// its .log says.
TEST_F(ValuesKeptSave, AScaledInt16FileKeepsEveryValueInEveryIntegerType) {
    const struct {
        uint32_t type;
        int32_t mode;
        const char* header;
        const char* logType;
    } cases[] = {
        {0x02, kRangeAuto, "16 0.001 -7.0", "type=INT16, Dim/Channels 1\nx="},
        {0x08, kRangeAuto, "32 0.001 -7.0", "type=INT32, Dim/Channels 1\nx="},
        {0x20, kRangeAuto, "64 0.001 -7.0", "type=INT64, Dim/Channels 1\nx="},
        {0x102, kRangeAuto, "16 0.001 -7.0",
         "type=INT16, Dim/Channels 1\n(UINT16 asked: the file holds INT16 samples, bscale=0.001, "
         "bzero=-7)\nx="},
        // The source's own type copies the samples whatever pair the range mode asks for.
        {0x02, kRangeAsis, "16 0.001 -7.0", "type=INT16, Dim/Channels 1\nx="},
    };
    for (const auto& c : cases) {
        const std::string name = "s16_" + std::to_string(c.type) + "_" + std::to_string(c.mode);
        SCOPED_TRACE(name);
        const std::string saved = Save("s16.fits", c.type, c.mode, name);
        ASSERT_FALSE(saved.empty()) << Log(name);
        const std::string got = ReadBack(saved, "s16.fits", name);
        EXPECT_EQ(
            got.substr(0, got.find('\n', got.find('\n') + 1) + 1),
            std::string("finite 1 changed 0 logged 0 zero 1 ends 1 bounds 1\n") + c.header + "\n")
            << got;
        EXPECT_NE(Log(name).find(c.logType), std::string::npos) << Log(name);
    }
    // Unsigned 64-bit samples of them would need a file zero of 2^63 x 0.001 beside the -7,
    // which readers' reals cannot add (astropy read every value as a multiple of 2): the
    // range of "Auto" is spread over the codes instead, a zero near the values' own, and each
    // value that reads back changed is counted.
    const std::string saved = Save("s16.fits", 0x120, kRangeAuto, "s16_u64");
    ASSERT_FALSE(saved.empty()) << Log("s16_u64");
    const std::string got = ReadBack(saved, "s16.fits", "s16_u64");
    std::istringstream lines(got);
    std::string first, changed, logged;
    int bitpix = 0;
    double bscale = 0.0, bzero = 0.0;
    lines >> first >> first >> changed >> changed >> logged >> logged;
    std::getline(lines, first);
    lines >> bitpix >> bscale >> bzero;
    EXPECT_EQ(changed, logged) << got;
    EXPECT_EQ(bitpix, 64) << got;
    EXPECT_LT(std::fabs(bzero), 100.0) << got;
    EXPECT_LT(bscale, 1e-15) << got;
}

// 64-bit integers past 2^53 (and scaled 16-bit ones) in 64-bit integers and reals: the .log counts
// exactly what astropy reads otherwise. A user's zero whose BZERO (+ 2^63 x the scale if unsigned)
// no real holds moves to the real the card states, codes made for it; halves round away from 0.
TEST_F(ValuesKeptSave, SixtyFourBitIntegersReadBackAsTheLogCounts) {
    const struct {
        const char* source;
        uint32_t type;
        int32_t mode;
        double scale, zero;            // the record's zero: BZERO negated
        bool nearest;                  // every code the nearest to its integer
        const char* cards = nullptr;   // BZERO and the first two codes, when given
    } cases[] = {
        {"i64.fits", 0x120, kRangeUserDefined, 1.0, 1000.0, true,
         "9223372036854774784 [-9223372036854774784, -9223372036854774783]"},
        {"p64.fits", 0x120, kRangeUserDefined, 0.5, -7.0, false,
         "4611686018427387904 [-9223372036854775808, -9223372036854775806]"},
        {"i64.fits", 0x20, kRangeUserDefined, 1.0, -1000.0, true}, {"u64.fits", 0x20, kRangeAuto, 0.0, 0.0, true},
        {"i64.fits", 0x20, kRangeUserDefined, 3.0, 0.0, false}, {"i64.fits", 0x40, kRangeAsInput, 0.0, 0.0, false},
        {"u64.fits", 0x40, kRangeAsInput, 0.0, 0.0, false}, {"i64.fits", 0x10, kRangeAsInput, 0.0, 0.0, false},
        {"ties.fits", 0x20, kRangeUserDefined, 1.0, -0.5, true, "0.5 [1152921504606846976, -1152921504606846977]"},
        // Scaled unsigned 16-bit samples are not kept in unsigned 64-bit ones either.
        {"u16s.fits", 0x120, kRangeAuto, 0.0, 0.0, true},
        // 8- and 16-bit samples read as 32-bit reals; the scaled 16-bit source kept reads as it did.
        {"i32.fits", 0x02, kRangeAuto, 0.0, 0.0, false}, {"i32.fits", 0x101, kRangeAuto, 0.0, 0.0, false},
        {"tenths.fits", 0x02, kRangeUserDefined, 0.1, 0.0, true}, {"u16s.fits", 0x02, kRangeAsInput, 0.0, 0.0, true},
        {"u16s.fits", 0x01, kRangeAuto, 0.0, 0.0, false},
        // A BZERO written as an integer beyond 16-bit ones: astropy adds it in 64-bit reals,
        // for the runs the packer counts sixteen at a time too.
        {"i64.fits", 0x02, kRangeAuto, 0.0, 0.0, true}, {"z24.fits", 0x02, kRangeUserDefined, 1.0, -16777217.0, true},
        // Codes that the reals of the conversion round, made exactly in every integer type: a
        // zero of 2^53 over a scale of 3 (-3137.4 on the code of -3136, which reals put on
        // that of -3139), integers beyond 2^53 under a zero beyond 2^53 in 8, 16 and 32 bits.
        {"reals.fits", 0x20, kRangeUserDefined, 3.0, -0x1p53, true},
        {"near.fits", 0x101, kRangeUserDefined, 1.0, 8.0 - 0x1p53, true},
        {"near.fits", 0x02, kRangeUserDefined, 1.0, 8.0 - 0x1p53, true}, {"near.fits", 0x08, kRangeUserDefined, 3.0, 8.0 - 0x1p53, true},
        {"near.fits", 0x108, kRangeUserDefined, 1.0, 8.0 - 0x1p53, true}, {"unear.fits", 0x08, kRangeUserDefined, 1.0, -0x1p63, true},
        // 32-bit reals that astropy scales in 32-bit reals: so counted, so DATAMIN and DATAMAX.
        {"reals.fits", 0x10, kRangeUserDefined, 1.0, 1000.0, true}, {"reals.fits", 0x10, kRangeUserDefined, 0.1, -1000.0, true},
        // Integers into every unsigned type that holds their span keep a code each in "Auto".
        {"i16.fits", 0x108, kRangeAuto, 0.0, 0.0, true, "0 [-23993, -22993]"},
        {"i8.fits", 0x102, kRangeAuto, 0.0, 0.0, true, "0 [-117, -112]"},
    };
    for (const auto& c : cases) {
        const std::string name = "x" + std::to_string(&c - cases);
        SCOPED_TRACE(name);
        const std::string saved = Save(c.source, c.type, c.mode, name, c.scale, c.zero);
        ASSERT_FALSE(saved.empty()) << Log(name);
        const std::string got = ReadBack(saved, c.source, name, "exact.py");
        EXPECT_TRUE(got.starts_with(c.nearest ? "counted nearest " : "counted ")) << got << Log(name);
        EXPECT_TRUE(c.cards == nullptr || got.ends_with(std::string(c.cards) + "\n")) << got;
    }
    EXPECT_NE(Log("x0").find("(zero -1000 asked: no real holds its BZERO of -1000 + 9223372036854775808 x 1, the "
                             "samples are made for BZERO=9223372036854774784)"),
              std::string::npos);
}

// The codes as a whole: every output type in "Auto", "As Input", "Asis" and the user's scales
// from 1e-30 to 1e30 (kept by "Ignore"), over NaN, +-inf, +-DBL_MAX, denormals, 2^53 +- 1 and
// 2^63 +- k (reals, and the integers of 64-bit files): every code the nearest, the .log counting
// what astropy reads otherwise (kExactBack). In "Auto" the values there (not NaN, BLANK or a
// table's empty cell) span the codes of a range of the file's own.
TEST_F(ValuesKeptSave, EveryCodeOfEveryTypeAndRangeIsTheNearest) {
    const double user[][2] = {{0, 0}, {0, 0}, {0, 0}, {1e-30, 0}, {1e30, -1e33}, {1e-7, 2.5}, {1e10, 0}};
    OutputClipMessageSwitch() = false;
    OutputClipQuietAnswer() = kClipAnswerIgnore;
    std::string args;
    std::vector<std::string> want;
    for (const std::string source : {"edge.fits", "f32max.fits", "i64.fits", "u64.fits", "gap.fits", "gapb.fits", "gap.txt"})
        for (const uint32_t type : {0x01u, 0x101u, 0x02u, 0x102u, 0x08u, 0x108u, 0x20u, 0x120u, 0x10u, 0x40u}) {
            const bool gap = source.starts_with("gap");
            for (int32_t m = 0; m < (gap ? !ElementIsReal(type) : source == "edge.fits" ? 7 : 5); ++m) {
                const std::string name = "c" + std::to_string(want.size());
                char scale[32] = "-";
                if (m >= kRangeUserDefined) std::snprintf(scale, sizeof scale, "%.17g", user[m][0]);
                want.push_back(gap ? "counted nearest spread " : m < kRangeUserDefined ? "counted nearest " : "counted nearest kept ");
                EXPECT_NE(Save(source.c_str(), type, std::min(m, kRangeUserDefined), name, user[m][0], user[m][1]), "");
                // Its clipping logged once for each range it was written with, "try again" only after a
                // new range (the passes for a BLANK of its own say so).
                const std::string log = Log(name);
                auto count = [&](const char* what) { return testing_util::CountOf(log, what); };
                EXPECT_TRUE(count("clipping detect") <= 1 + count("select new range: \n") &&
                            count("try again...") == count("select new range: \n")) << log;
                args += " '" + f.File(name + "001_snr0001.fits' '") + f.File(source + "' '") + f.File(name + ".log' ") + (gap ? "auto" : scale);
            }
        }
    OutputClipQuietAnswer() = kClipAnswerNewRange;
    int status = -1;
    // The command from a script: one string of every file's path would pass the longest
    // argument a command takes where the temporary folder's path is long.
    testing_util::WriteText(f.File("exact.sh"), ORVA_PYTHON " '" + f.File("exact.py") + "'" + args + " 2>&1\n");
    std::istringstream lines(testing_io::RunCommand("sh '" + f.File("exact.sh") + "'", &status));
    std::string line;
    for (size_t n = 0; n < want.size(); ++n)
        EXPECT_TRUE(std::getline(lines, line) && line.starts_with(want[n])) << n << ": " << line << "\n" << Log("c" + std::to_string(n));
}

// A scale that needs 17 digits (a seventh, 0.14285714285714285): every value that is a
// whole number of sevenths, saved in 64-bit integers, reads back exactly.
TEST_F(ValuesKeptSave, AScaleOfSeventeenDigitsReadsBackExactly) {
    const std::string saved = Save("sevenths.fits", 0x20, kRangeUserDefined, "seventh", 1.0 / 7.0);
    ASSERT_FALSE(saved.empty()) << Log("seventh");
    const std::string got = ReadBack(saved, "sevenths.fits", "seventh");
    EXPECT_EQ(got.substr(0, got.find('\n', got.find('\n') + 1) + 1),
              "finite 1 changed 0 logged 0 zero 1 ends 1 bounds 1\n64 0.14285714285714285 0.0\n")
        << got << Log("seventh");
}

// 32-bit reals from -FLT_MAX to FLT_MAX in 64-bit integers in "Auto": the scale that spreads
// them over the codes, FLT_MAX / 2^63, is a whole number beyond the 64-bit integers, written
// as a real with all its digits that astropy and cfitsio apply to the samples alike; 1.5 and
// -1.5 round to 0 and 1e30 to the nearest whole number of scales, as the .log counts.
TEST_F(ValuesKeptSave, AWholeScaleBeyondTheIntegersIsARealThatReadersApply) {
    const std::string saved = Save("flt.fits", 0x20, kRangeAuto, "flt");
    ASSERT_FALSE(saved.empty()) << Log("flt");
    const std::string got = ReadBack(saved, "flt.fits", "flt");
    EXPECT_EQ(got.substr(0, got.find('\n', got.find('\n') + 1) + 1),
              "finite 1 changed 3 logged 3 zero 1 ends 1 bounds 1\n64 3.6893485948395848e+19 0.0\n")
        << got << Log("flt");
    if (!testing_io::HaveTool("command -v imcopy")) return;
    // cfitsio's pixel filter writes the values it reads from the samples, as 64-bit reals.
    int status = -1;
    const std::string copy = f.File("flt_cfitsio.fits");
    const std::string made =
        testing_io::RunCommand("imcopy '" + saved + "[pixd X]' '" + copy + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << made;
    const std::string same = testing_io::RunCommand(
        ORVA_PYTHON " -c \"import sys, numpy as np; from astropy.io import fits; "
        "a = fits.getdata(sys.argv[1]).astype(np.float64); b = fits.getdata(sys.argv[2]); "
        "print(np.array_equal(a, b), a.ravel().tolist() == b.ravel().tolist())\" '" +
            saved + "' '" + copy + "' 2>&1",
        &status);
    EXPECT_EQ(same, "True True\n");
}

// A user's scale of 1e300 over 32-bit reals: values below 1e255 become 0, the others the
// nearest 32-bit reals, which astropy multiplies by 1e300 in 32-bit reals: infinities. The
// .log and the status line count both (all eight under BZERO -2^31 x 1e30); no DATAMIN or DATAMAX states an infinity.
TEST_F(ValuesKeptSave, Real32WithAHugeScaleCountsTheValuesItChanges) {
    StatusTexts shown;
    const std::string saved = Save("big.fits", 0x10, kRangeUserDefined, "huge", 1e300);
    ASSERT_FALSE(saved.empty()) << Log("huge");
    const std::string got = ReadBack(saved, "big.fits", "huge", "exact.py");
    // -1, 1, 5 and -32768 underflow; -DBL_MAX, DBL_MAX and 1e300 read as infinities; 0 stays.
    EXPECT_TRUE(got.ends_with("counted nearest 0 []\n")) << got;
    EXPECT_NE(Log("huge").find("underflow: 4 value(s)"), std::string::npos) << Log("huge");
    EXPECT_NE(Log("huge").find("saturated: 3 value(s) read back as -inf or +inf"), std::string::npos) << Log("huge");
    EXPECT_TRUE(ShownReport(shown.Texts().back(), "-3 3 finite value(s) read back as -inf or +inf (BSCALE 1e+300, BZERO 0); " + saved + " saved", f.File("")));
    const std::string all = Save("big.fits", 0x10, kRangeUserDefined, "inf", 1.0, -0x1p31 * 1e30, true);
    EXPECT_TRUE(ShownReport(shown.Texts().back(), "-3 8 finite value(s) read back as -inf or +inf (BSCALE 1, BZERO -2.147483648e+39); " + all + " saved", f.File("")));
}

// A user's scale whose samples a reader could not compute (16-bit integers times 1e305) is
// refused: nothing is written, and the status line says why.
TEST_F(ValuesKeptSave, AScaleTheTypeCannotCarryIsRefused) {
    StatusTexts shown;
    EXPECT_EQ(Save("big.fits", 0x02, kRangeUserDefined, "refused", 1e305), "");
    EXPECT_FALSE(testing_util::Exists(f.File("refused001_snr0001.fits")));
    ASSERT_FALSE(shown.Texts().empty());
    EXPECT_TRUE(ShownReport(shown.Texts().back(),
                            "-3 '" + f.File("refused.fits") +
                                "' - not written: the scale 1e+305 and zero 0 take INT16 samples "
                                "beyond the 64-bit reals",
                            f.File("")));
    EXPECT_NE(Log("refused").find("can`t init: the scale 1e+305"), std::string::npos)
        << Log("refused");
    // The page's Zero offset is named, not the zero of the codes of unsigned samples kept as signed ones.
    const std::tuple<uint32_t, double, double, const char*> rows[] = {{0x108, 1e300, 0.0, "1e+300 and zero 0 take UINT32"},
        {0x102, 1e303, 1.7e308, "1e+303 and zero 1.7e+308 take UINT16"}, {0x120, 1e295, 7.0, "1e+295 and zero 7 take UINT64"}};
    for (const auto& [type, scale, zero, text] : rows) EXPECT_TRUE(Save("big.fits", type, kRangeUserDefined, "r" + std::to_string(type), scale, zero, true).empty() &&
                    shown.Texts().back().find(std::string("the scale ") + text + " samples beyond") != std::string::npos) << shown.Texts().back();
}

}  // namespace
}  // namespace orva
