// The output writer against a test upstream (frames computed from their
// position) and a test format that writes the packed data as it comes.
#include "io/output_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/printf_format.h"
#include "data/byte_swap.h"
#include "data/dconv.h"
#include "data/kernel_util.h"
#include "data/scale_inplace.h"
#include "data_set_fixture.h"
#include "io/format_registry.h"
#include "io/old_service_file.h"
#include "io/output_pack_kernel.h"
#include "io/service_description.h"
#include "platform/msg_queue.h"
#include "test_support.h"
#include "write_source_fixture.h"

namespace orva {
namespace {

using testing_io::ExpectContains;
using testing_io::TestSource;

using testing_util::Exists;
using testing_util::ReadText;
using testing_util::TempFolder;

// The test format: the packed data from offset 0, as the writer delivers it.
bool TestWrite(OutputWriter* job) {
    int fd = ::open(job->OutputPath(), O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    FileOutputSink sink(fd, 0);
    // A line of the format's own, as a header's left-out card is named.
    job->WriteLogLine("test format: a line of its own");
    int r = job->WriteFramesClipped(&sink);
    ::close(fd);
    if (r < 2) return false;
    job->ResolveClipping();
    return job->State() != kOutputStateFileError && job->State() != kOutputStateStopped;
}

FormatDesc MakeTestFormat() {
    FormatDesc d;
    d.tag = MakeFormatTag("TESTRAW");
    d.name = "TestRaw";
    d.write = &TestWrite;
    return d;
}

struct Dialogs {
    int answer = kClipAnswerNewRange;
    int sizeAnswer = 1;
    std::vector<std::string> texts;
    std::vector<std::string> titles;
    std::function<void()> answerCheck;  // run while a message box is up
};
Dialogs* gDialogs = nullptr;

// Installs question hooks for the life of the object (ui says whether the interface is up).
class HookScope {
public:
    explicit HookScope(bool ui) {
        gDialogs = &dialogs;
        OutputWriterHooks& h = TheOutputWriterHooks();
        saved_ = h;
        h.uiUp = ui ? +[] { return true; } : nullptr;
        h.messageDialog = +[](const char* title, const char* text, uint32_t style) {
            EXPECT_EQ(style, kClipDialogStyle);
            gDialogs->titles.push_back(title);
            gDialogs->texts.push_back(text);
            return gDialogs->answer;
        };
        h.messageBox = +[](const char* text, const char* title, uint32_t) {
            gDialogs->titles.push_back(title);
            gDialogs->texts.push_back(text);
            if (gDialogs->answerCheck) gDialogs->answerCheck();
            return gDialogs->sizeAnswer;
        };
    }
    ~HookScope() {
        TheOutputWriterHooks() = saved_;
        gDialogs = nullptr;
    }
    Dialogs dialogs;

private:
    OutputWriterHooks saved_;
};

// A writer job over a test source, writing through the test format unless told otherwise.
struct Job : testing_io::WriterJob {
    Job(uint32_t type, int64_t w, int64_t h, uint32_t frames, TestSource::ValueFn fn, uint32_t channels = 1)
        : WriterJob(type, w, h, frames, std::move(fn), channels) {
        format = MakeTestFormat();
    }
};

template <typename T>
std::vector<T> ReadSamples(const std::string& path) {
    std::string bytes = ReadText(path);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// The real of `size` bytes (4 or 8) at index i of the bytes, stored swapped or not.
double RealAt(const std::string& bytes, size_t size, size_t i, bool swapped = false) {
    unsigned char b[8];
    std::memcpy(b, bytes.data() + size * i, size);
    if (swapped) std::reverse(b, b + size);
    float f = 0.0f;
    double d = 0.0;
    std::memcpy(size == 4 ? static_cast<void*>(&f) : &d, b, size);
    return size == 4 ? f : d;
}

// The first sample of a file of 64 x 32 signed 16-bit samples (0 when its size is wrong).
int16_t FirstOf64x32(const std::string& path) {
    const std::vector<int16_t> v = ReadSamples<int16_t>(path);
    EXPECT_EQ(v.size(), 64u * 32u) << path;
    return v.size() == 64u * 32u ? v[0] : 0;
}

double One(int, int, int64_t, int64_t, int64_t, int) { return 1.0; }

double Ramp(int, int, int64_t x, int64_t y, int64_t, int) {
    return std::fmod(static_cast<double>(x * 977 + y * 131), 60001.0);
}

TEST(OutputWriterTest, ClippingQuestionAndNewRangeRoundTrip) {
    TempFolder dir;
    // A 16-bit unsigned source whose values reach 60000, written as signed 16-bit.
    auto fn = [](int f, int s, int64_t x, int64_t y, int64_t z, int c) {
        return x == 0 && y == 0 ? 60000.0 : Ramp(f, s, x, y, z, c);
    };
    const std::string name = dir.File("out0010001.raw");
    {
        HookScope hooks(true);
        Job job(kTypeU16, 64, 32, 1, fn);
        ASSERT_EQ(job.Run(dir.File("result.raw"), kTypeI16), 1);
        EXPECT_TRUE(job.writer->ClipQuestionShown());
        ASSERT_EQ(hooks.dialogs.titles.size(), 1u);
        EXPECT_EQ(hooks.dialogs.titles[0], "Clipping Detect...");
        // The measured 0..60000 maps to 0..60000 against -32768..32767.
        EXPECT_EQ(hooks.dialogs.texts[0], "Error: (delta) max 27233\nvalues up to 60000 above 32767; INT16 samples hold "
                                          "-32768 .. 32767 (BSCALE 1, BZERO 0)");
        EXPECT_EQ(std::string(job.writer->LastFileName()), name);
        ServiceDescription* d = nullptr;
        ASSERT_TRUE(LoadFsDescriptionForPath(name.c_str(), &d));
        const double bscale = d->scale, bzero = d->zero;
        delete d;
        EXPECT_NEAR(bscale, 60000.0 / 65535.0, 1e-12);
        EXPECT_NEAR(bzero, 60000.0 / 65535.0 * 32768.0, 1e-6);
        std::vector<int16_t> stored = ReadSamples<int16_t>(name);
        ASSERT_EQ(stored.size(), 64u * 32u);
        EXPECT_EQ(stored[0], 32767);
        for (int64_t y = 0; y < 32; ++y)
            for (int64_t x = 0; x < 64; ++x) {
                double physical = stored[y * 64 + x] * bscale + bzero;
                ASSERT_NEAR(physical, fn(0, 0, x, y, 0, 0), bscale) << x << "," << y;
            }
        ExpectContains(ReadText(dir.File("result.log")),
                       {"type=INT16", "x=0, w=64\ny=0, h=32\n",
                        "clipping detect: frame=0, section=0, minmax=0, 60000 \ndelta err: "
                        "dmin=32768, dmax=27233",
                        "select new range: \nbscale=1.09225, bzero=-32768\n",
                        "try again... frame=0, section=0", "stream=1, err=0\nok",
                        "/////////////////////\nwrite ", "TestRaw, , \n"});
        // The file written again with the new range says the format's lines once.
        const std::string log = ReadText(dir.File("result.log")), line = "test format: a line of its own";
        EXPECT_EQ(log.find(line), log.rfind(line)) << log;
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    {
        // Ignore keeps the saturated file; cancel leaves no file at all.
        HookScope hooks(true);
        hooks.dialogs.answer = kClipAnswerIgnore;
        Job job(kTypeU16, 64, 32, 1, fn);
        ASSERT_EQ(job.Run(dir.File("ign.raw"), kTypeI16, "#ign"), 1);
        EXPECT_EQ(FirstOf64x32(dir.File("ign0010001.raw")), 32767);
        ExpectContains(ReadText(dir.File("ign.log")), {"user: clipping ignore..."});
        // Unsigned samples that FITS keeps as signed ones: the file's BZERO (the page's Zero offset) is named.
        Job kept(kTypeF64, 64, 32, 1, fn);
        kept.format = *FormatFits();
        kept.writer->SetScaleZero(0.5, 0.0);
        ASSERT_EQ(kept.Run(dir.File("u.fits"), kTypeU16, "#u"), 1);
        EXPECT_TRUE(hooks.dialogs.texts.back().ends_with("UINT16 samples hold 0 .. 32767.5 (BSCALE 0.5, BZERO 16384)"));

        hooks.dialogs.answer = kClipAnswerCancel;
        Job cancelled(kTypeU16, 64, 32, 1, fn);
        EXPECT_EQ(cancelled.Run(dir.File("can.raw"), kTypeI16, "#can"), 0);
        EXPECT_EQ(cancelled.writer->Result(), kOutputCancelled);
        EXPECT_FALSE(Exists(dir.File("can0010001.raw")));
        ExpectContains(ReadText(dir.File("can.log")),
                       {"user: cancel...\n'" + dir.File("can0010001.raw") + "' - not written: cancelled by the user\n"
                        "cancelled by the user: 1 file(s) not written (stream=0, err=1, frames=0, sections=0)"});
        // Closing the question (Esc) is Cancel too.
        hooks.dialogs.answer = 0;
        Job closed(kTypeU16, 64, 32, 1, fn);
        EXPECT_EQ(closed.Run(dir.File("esc.raw"), kTypeI16, "#esc"), 0);
        EXPECT_EQ(closed.writer->Result(), kOutputCancelled);
        // Ignore with "Don't show this again", asked once, holds for every file of the save.
        hooks.dialogs.answer = kClipAnswerIgnore | kClipAnswerDontAskAgain;
        const size_t asked = hooks.dialogs.titles.size();
        Job three(kTypeU16, 64, 32, 3, fn);
        three.writer->SetRecordMethod(kRecordFramePerFile);
        three.writer->SetFrameRange(0, 2, 1);
        EXPECT_EQ(three.Run(dir.File("tick.raw"), kTypeI16, "#tick"), 3);
        EXPECT_EQ(hooks.dialogs.titles.size(), asked + 1);
        EXPECT_EQ(three.writer->QuietClipAnswer(), kClipAnswerIgnore);
        for (const char* f : {"tick0010001.raw", "tick0020001.raw", "tick0030001.raw"})
            EXPECT_EQ(ReadSamples<int16_t>(dir.File(f)).at(1), 977) << f;  // not a new range's code

        // The question names only the ends overshot, and the values beyond each, in every type.
        hooks.dialogs.answer = kClipAnswerIgnore;
        const struct { uint32_t type; double low, high, scale; const char* text; } ends[] = {
            {kTypeU8, 30, 300, 1, " max 45\nvalues up to 300 above 255; UINT8 samples hold 0 .. 255 (BSCALE 1, BZERO 0)"},
            {kTypeI8, -200, 50, 1, " min -72\nvalues down to -200 below -128; INT8 samples hold -128 .. 127 (BSCALE 1, BZERO 0)"},
            {kTypeI16, -4e4, 4e4, 1, " min -7232, max 7233\nvalues down to -40000 below -32768, up to 40000 above 32767; "
                                     "INT16 samples hold -32768 .. 32767 (BSCALE 1, BZERO 0)"},
            {kTypeU16, -20, -10, 1, " min -20\nvalues -20 .. -10 below 0; UINT16 samples hold 0 .. 65535 (BSCALE 1, BZERO 0)"},
            {kTypeI32, 3e9, 4e9, 1, " max 1.85252e+09\nvalues 3e+09 .. 4e+09 above 2.14748e+09; INT32 samples hold "
                                    "-2.14748e+09 .. 2.14748e+09 (BSCALE 1, BZERO 0)"},
            {kTypeU32, -5, 7, 0.5, " min -10\nvalues down to -5 below 0; UINT32 samples hold 0 .. 2.14748e+09 (BSCALE 0.5, BZERO 0)"},
        };
        for (const auto& e : ends) {
            Job two(kTypeF64, 64, 32, 1, [&](int, int, int64_t x, int64_t, int64_t, int) { return x ? e.high : e.low; });
            two.writer->SetScaleZero(e.scale, 0.0);
            const std::string name = "e" + std::to_string(&e - ends);
            ASSERT_EQ(two.Run(dir.File(name + ".raw"), e.type, ("#" + name).c_str()), 1) << ReadText(dir.File(name + ".log"));
            EXPECT_EQ(hooks.dialogs.texts.back(), std::string("Error: (delta)") + e.text) << e.type;
        }
        // A scale and zero of many digits are named whole.
        Job digits(kTypeF64, 64, 32, 1, [](int, int, int64_t x, int64_t, int64_t, int) { return x ? 400.0 : -400.0; });
        digits.writer->SetScaleZero(0.0061036087586785687, 2.2737367544323206e-13);
        ASSERT_EQ(digits.Run(dir.File("digits.raw"), kTypeI16, "#digits"), 1);
        EXPECT_TRUE(hooks.dialogs.texts.back().ends_with("(BSCALE 0.006103608758678569, BZERO 2.2737367544323206e-13)"))
            << hooks.dialogs.texts.back();
    }
    {
        // Without a user interface nothing is asked: a new range keeps the data.
        HookScope hooks(false);
        Job job(kTypeU16, 64, 32, 1, fn);
        ASSERT_EQ(job.Run(dir.File("auto.raw"), kTypeI16, "#auto"), 1);
        EXPECT_TRUE(hooks.dialogs.titles.empty());
        EXPECT_FALSE(job.writer->ClipQuestionShown());
        EXPECT_EQ(FirstOf64x32(dir.File("auto0010001.raw")), 32767);
    }
    // Only the data files, their service files and logs remain (no temporary file).
    for (const std::string& f : dir.Files()) EXPECT_NE(f.rfind("orv", 0), 0u) << f;
}

TEST(OutputWriterTest, SamplesWithoutDataTakeTheSpecialValue) {
    TempFolder dir;
    // Every seventh sample has no data (-DBL_MAX); the others count up from 3, within
    // every type (nothing clips, so no new range is chosen).
    auto fn = [](int, int, int64_t x, int64_t y, int64_t, int) {
        const int64_t i = y * 16 + x;
        return i % 7 == 3 ? -DBL_MAX : static_cast<double>(i) + 3.0;
    };
    struct Case {
        uint32_t type;
        bool has;
        double special;
        double written;  // what a sample without data becomes
    };
    const Case cases[] = {
        {kTypeI16, false, 0.0, -32768.0},           // none: the type's lowest value
        {kTypeI16, true, -1.0, -1.0},
        {kTypeI16 | kElemSwapped, true, 1234.0, 1234.0},
        {kTypeU8, true, 300.4, 255.0},              // rounded and saturated into the type
        {kTypeU8, true, 7.6, 8.0},
        {kTypeI32, true, -2.5, -3.0},               // halves away from zero
        {kTypeF32, true, 0.5, 0.5},
        {kTypeF64 | kElemSwapped, true, -99.25, -99.25},
        {kTypeF64, false, 0.0, std::nan("")},       // without one, real output writes NaN
        {kTypeF32 | kElemSwapped, false, 0.0, std::nan("")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Job job(kTypeF64, 16, 4, 1, fn);
        job.writer->SetAutoRange(true);
        job.writer->SetSpecialValue(c.has, c.special);
        const std::string pattern = "#s" + std::to_string(n++);
        ASSERT_EQ(job.Run(dir.File(pattern.substr(1) + ".raw"), c.type, pattern.c_str()), 1);
        const std::string bytes = ReadText(job.writer->LastFileName());
        const uint32_t size = ElementSize(c.type);
        ASSERT_EQ(bytes.size(), 64u * size);
        const bool swapped = (c.type & kElemSwapped) != 0;
        for (size_t i = 0; i < 64; ++i) {
            double value = 0.0;
            unsigned char b[8] = {};
            std::memcpy(b, bytes.data() + i * size, size);
            if (swapped) std::reverse(b, b + size);
            switch (c.type & ~kElemSwapped) {
                case kTypeI16: { int16_t v; std::memcpy(&v, b, 2); value = v; break; }
                case kTypeU8: value = b[0]; break;
                case kTypeI32: { int32_t v; std::memcpy(&v, b, 4); value = v; break; }
                case kTypeF32: value = RealAt(bytes, 4, i, swapped); break;
                default: value = RealAt(bytes, 8, i, swapped); break;
            }
            const double want = i % 7 == 3 ? c.written : static_cast<double>(i) + 3.0;
            if (std::isnan(want)) ASSERT_TRUE(std::isnan(value)) << i;
            else ASSERT_EQ(value, want) << i;
        }
    }
}

// A sink that keeps the blocks it is handed and fails from block `failAt` on (0: never);
// it counts the blocks handed to it after it failed, and the threads that wrote.
struct RecordingSink : OutputSink {
    std::vector<unsigned char> bytes;
    int blocks = 0, failAt = 0, afterFailure = 0;
    bool failed = false;
    std::vector<std::thread::id> threads;
    bool WriteBlock(const void* data, size_t n) override {
        if (failed) ++afterFailure;
        if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
            threads.push_back(std::this_thread::get_id());
        if (++blocks == failAt || failed) return !(failed = true);
        const auto* b = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), b, b + n);
        return true;
    }
};
RecordingSink* gRecording = nullptr;

TEST(OutputWriterTest, BlocksGoToTheSinkInOrderWhileTheNextArePacked) {
    TempFolder dir;
    // Every run writes the same name again: the user agrees to each replacement.
    HookScope hooks(true);
    hooks.dialogs.sizeAnswer = 6;
    struct ThreadMode {
        explicit ThreadMode(int mode) { SetStagedWriteThreadForTest(mode); }
        ~ThreadMode() { SetStagedWriteThreadForTest(0); }
    } always(1);
    FormatDesc format = MakeTestFormat();
    format.write = +[](OutputWriter* job) { return job->WriteFramesClipped(gRecording) >= 2; };
    // 5 frames of 512 x 300 reals: 6 MB in blocks of up to 256 KiB,
    // written as 64-bit reals (copied) and as signed 16-bit integers (packed).
    const auto fn = [](int f, int64_t x, int64_t y) { return static_cast<double>(f * 1000 + x - 3 * y); };
    for (uint32_t type : {kTypeF64, kTypeI16}) {
        RecordingSink sink;
        gRecording = &sink;
        const testing_io::WriteRun run = testing_io::RunWriter(&format, dir.File("order.raw"), kTypeF64, type,
                                                               512, 300, 5, fn);
        EXPECT_EQ(run.filesWritten, 1);
        const size_t size = ElementSize(type);
        ASSERT_EQ(sink.bytes.size(), 5u * 512 * 300 * size);
        EXPECT_GE(sink.blocks, static_cast<int>((sink.bytes.size() + 0x3FFFF) / 0x40000));
        EXPECT_EQ(sink.threads.size(), 1u);
        EXPECT_NE(sink.threads[0], std::this_thread::get_id());
        for (int f = 0; f < 5; ++f)
            for (int64_t y = 0; y < 300; ++y)
                for (int64_t x = 0; x < 512; x += 7) {
                    const size_t at = ((f * 300 + y) * 512 + x) * size;
                    double got;
                    if (size == 8) {
                        std::memcpy(&got, &sink.bytes[at], 8);
                    } else {
                        int16_t v;
                        std::memcpy(&v, &sink.bytes[at], 2);
                        got = v;
                    }
                    ASSERT_EQ(got, fn(f, x, y)) << f << " " << x << "," << y;
                }
    }
    // A failed block ends the write; no block is handed over after it.
    RecordingSink failing;
    failing.failAt = 3;
    gRecording = &failing;
    const testing_io::WriteRun run = testing_io::RunWriter(&format, dir.File("fail.raw"), kTypeF64, kTypeF64,
                                                           512, 300, 5, fn);
    EXPECT_EQ(run.filesWritten, 0);
    EXPECT_EQ(failing.blocks, 3);
    EXPECT_EQ(failing.afterFailure, 0);
    EXPECT_GT(failing.bytes.size(), 0u);
    EXPECT_LE(failing.bytes.size(), 2u * 0x40000);
    // Without a thread (the processors all busy) the blocks go in place, in order.
    {
        ThreadMode never(-1);
        RecordingSink sink;
        gRecording = &sink;
        EXPECT_EQ(testing_io::RunWriter(&format, dir.File("never.raw"), kTypeF64, kTypeF64, 512, 300, 2, fn).filesWritten, 1);
        ASSERT_EQ(sink.bytes.size(), 2u * 512 * 300 * 8);
        EXPECT_GT(sink.blocks, 2);
        EXPECT_EQ(sink.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
        double last;
        std::memcpy(&last, &sink.bytes[sink.bytes.size() - 8], 8);
        EXPECT_EQ(last, fn(1, 511, 299));
    }
    // A write that fits one block is handed over at the end, on the writing thread.
    RecordingSink small;
    gRecording = &small;
    EXPECT_EQ(testing_io::RunWriter(&format, dir.File("small.raw"), kTypeF64, kTypeI16, 64, 32, 2, fn).filesWritten, 1);
    EXPECT_EQ(small.blocks, 1);
    EXPECT_EQ(small.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    gRecording = nullptr;
}

TEST(OutputWriterTest, NegativeStepWritesFramesBackwardsAndCopiesSamples) {
    TempFolder dir;
    HookScope hooks(false);
    // Signed 16-bit written as signed 16-bit: the samples are copied unchanged.
    auto fn = [](int f, int, int64_t x, int64_t y, int64_t, int) {
        return -1000.0 * f + x - 7 * y;
    };
    Job job(kTypeI16, 5, 4, 6, fn);
    job.writer->SetFrameRange(1, 5, -2);
    ASSERT_EQ(job.Run(dir.File("seq.raw"), kTypeI16), 1);
    EXPECT_EQ(job.source->framesPulled, (std::vector<int>{5, 3, 1}));
    std::vector<int16_t> stored = ReadSamples<int16_t>(dir.File("out0060001.raw"));
    ASSERT_EQ(stored.size(), 3u * 20u);
    const int order[3] = {5, 3, 1};
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(stored[i * 20 + y * 5 + x], -1000 * order[i] + x - 7 * y);
    const std::string log = ReadText(dir.File("seq.log"));
    ExpectContains(log, {"frame_first=1, frame_last=5\nstep=-2\n", "ok: stream=1, err=0, frames=3, sections=3"});
    EXPECT_EQ(log.find("clipping"), std::string::npos) << log;
    ServiceDescription* d = nullptr;
    ASSERT_TRUE(LoadFsDescriptionForPath(dir.File("out0060001.raw").c_str(), &d));
    EXPECT_EQ(d->framesMax, 3u);
    EXPECT_EQ(testing_io::XY(*d), testing_io::XY(5, 4));
    EXPECT_EQ(d->scale, 1.0);
    EXPECT_EQ(d->zero, 0.0);
    delete d;
}

TEST(OutputWriterTest, ScaleZeroChannelsAndRealOutputs) {
    TempFolder dir;
    HookScope hooks(true);
    hooks.dialogs.answer = kClipAnswerIgnore;
    // Three channels; only the second one, as 8-bit unsigned with bscale 0.5 and bzero 10.
    auto fn = [](int, int, int64_t x, int64_t, int64_t, int c) {
        return 10.0 + 0.5 * x + 1000.0 * (c != 1);
    };
    {
        Job job(kTypeF64, 300, 2, 1, fn, 3);
        job.writer->SetScaleZero(0.5, 10.0);
        job.writer->SetOutputName("#sel");
        job.writer->SetTargetName(dir.File("sel.raw").c_str());
        job.writer->SetOutputParams(kTypeU8, true, 2, 0, 0);
        ASSERT_TRUE(job.writer->ConnectSourceInfo(&job.info));
        ASSERT_TRUE(job.writer->PrepareWrite(&job.format));
        EXPECT_EQ(job.writer->Channels(), 1u);
        ASSERT_EQ(job.writer->WriteRun(), 1);
        std::vector<uint8_t> stored = ReadSamples<uint8_t>(dir.File("sel0010001.raw"));
        ASSERT_EQ(stored.size(), 600u);
        // x = 0..255 fits, x = 256.. saturates at 255 (the clipping is ignored).
        for (int x = 0; x < 300; ++x) EXPECT_EQ(stored[x], x <= 255 ? x : 255);
    }
    {
        // A missing value (-DBL_MAX) is stored as the lowest value and raises no question.
        hooks.dialogs.titles.clear();
        Job job(kTypeF64, 6, 1, 1, [](int, int, int64_t x, int64_t, int64_t, int) {
            return x == 2 ? -1.7976931348623157e308 : 100.0 * x;
        });
        ASSERT_EQ(job.Run(dir.File("m.raw"), kTypeI16, "#m"), 1);
        EXPECT_TRUE(hooks.dialogs.titles.empty());
        EXPECT_EQ(ReadSamples<int16_t>(dir.File("m0010001.raw")),
                  (std::vector<int16_t>{0, 100, -32768, 300, 400, 500}));
        EXPECT_EQ(job.writer->MeasuredMin(), 0.0);
        EXPECT_EQ(job.writer->MeasuredMax(), 500.0);
    }
    {
        // Big-endian 32-bit reals (0x80): bytes reversed, values exact.
        Job job(kTypeF64, 7, 1, 1,
                [](int, int, int64_t x, int64_t, int64_t, int) { return x * 0.25 - 1.0; });
        ASSERT_EQ(job.Run(dir.File("f.raw"), kTypeF32 | kElemSwapped, "#f"), 1);
        std::string bytes = ReadText(dir.File("f0010001.raw"));
        ASSERT_EQ(bytes.size(), 28u);
        for (int x = 0; x < 7; ++x) EXPECT_EQ(RealAt(bytes, 4, x, true), x * 0.25 - 1.0);
    }
    {
        // Real outputs convert the pulled values without a scratch copy: a run longer
        // than one conversion pass, with a missing value and an infinity that take no
        // part in the range, as 32-bit and as 64-bit reals (a row of these beyond the
        // size of one write to the file).
        auto values = [](int, int, int64_t x, int64_t, int64_t, int) {
            if (x == 5000) return -1.7976931348623157e308;
            if (x == 7) return std::numeric_limits<double>::infinity();
            return x * 0.5 - 100.0;
        };
        for (uint32_t type : {kTypeF32, kTypeF64}) {
            const int width = type == kTypeF32 ? 9000 : 40000;
            Job job(kTypeF64, width, 1, 1, values);
            // (a name of its own for each type: no file is replaced unasked)
            const std::string name = type == kTypeF32 ? "r" : "q";
            ASSERT_EQ(job.Run(dir.File(name + ".raw"), type, ("#" + name).c_str()), 1);
            EXPECT_EQ(job.writer->MeasuredMin(), -100.0);
            EXPECT_EQ(job.writer->MeasuredMax(), (width - 1) * 0.5 - 100.0);
            const std::string bytes = ReadText(dir.File(name + "0010001.raw"));
            const size_t size = type == kTypeF32 ? 4 : 8;
            ASSERT_EQ(bytes.size(), static_cast<size_t>(width) * size);
            for (int x : {0, 6, 8, 4095, 4096, 4999, 5001, width - 1})
                EXPECT_EQ(RealAt(bytes, size, x), x * 0.5 - 100.0) << x;
            // The sample without data is NaN, which every reader takes as missing.
            EXPECT_TRUE(std::isnan(RealAt(bytes, size, 5000)));
        }
    }
}

// Infinities and NaN are what the data hold: they reach every real output as they are,
// through a plain copy that undoes the source's own scale and zero (a 64-bit real source
// described with BSCALE 0.5) and through a requested scale and zero, in both byte orders.
TEST(OutputWriterTest, InfinitiesAndNaNKeepTheirMeaningInEveryRealOutput) {
    TempFolder dir;
    HookScope hooks(false);
    const double inf = std::numeric_limits<double>::infinity();
    const double special[3] = {inf, -inf, std::nan("")};
    auto values = [&](int, int, int64_t x, int64_t, int64_t, int) { return x % 8 < 3 ? special[x % 8] : x * 0.25; };
    struct Case {
        uint32_t source, out;
        double scale, zero;  // the source's own pair, or (source I16) the requested one
    };
    const Case cases[] = {{kTypeF64, kTypeF64, 0.5, 0.0},      {kTypeF64, kTypeF64 | kElemSwapped, 0.5, 3.0},
                          {kTypeF32, kTypeF32 | kElemSwapped, 2.0, -7.0}, {kTypeF64, kTypeF32, 0.5, 0.0},
                          {kTypeI16, kTypeF64, 0.5, 3.0},      {kTypeI16, kTypeF32 | kElemSwapped, -2.0, 1.0}};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(n);
        Job job(c.source, 64, 1, 1, values);
        if (c.source == kTypeI16) {
            job.writer->SetScaleZero(c.scale, c.zero);
        } else {
            job.info.scale = c.scale;
            job.info.zero = c.zero;
        }
        const std::string pattern = "#i" + std::to_string(n);
        ASSERT_EQ(job.Run(dir.File(pattern.substr(1) + ".raw"), c.out, pattern.c_str()), 1);
        // physical = stored * bscale + bzero, whichever pair the file took.
        const double bscale = job.writer->OutputBScale(), bzero = job.writer->OutputBZero();
        const std::string bytes = ReadText(job.writer->LastFileName());
        const size_t size = ElementSize(c.out);
        ASSERT_EQ(bytes.size(), 64u * size);
        for (int64_t x = 0; x < 64; ++x) {
            const double stored = RealAt(bytes, size, x, (c.out & kElemSwapped) != 0), v = values(0, 0, x, 0, 0, 0);
            if (std::isnan(v)) EXPECT_TRUE(std::isnan(stored)) << x;
            else if (std::isinf(v)) EXPECT_EQ(stored, bscale > 0 ? v : -v) << x;
            else EXPECT_NEAR(stored * bscale + bzero, v, 1e-6) << x;
        }
    }
}

// A real type takes no new range: a value beyond it becomes an infinity of its sign, every
// other value is kept, nothing is asked, and the log counts them. -DBL_MAX is a value where
// the source has no marker of missing samples (-inf in 32-bit reals), else a sample without
// data (NaN). An integer type keeps such a -DBL_MAX at its lowest code, in the range measured.
TEST(OutputWriterTest, ValuesBeyondARealTypeBecomeInfinitiesAndTheRestIsKept) {
    TempFolder dir;
    HookScope hooks(true);
    hooks.dialogs.answer = kClipAnswerIgnore;
    const double inf = std::numeric_limits<double>::infinity();
    const double huge[] = {DBL_MAX, -DBL_MAX, 1e300, -1e300};
    auto values = [&](int, int, int64_t x, int64_t, int64_t, int) { return x < 4 ? huge[x] : x * 1.25 - 20.0; };
    struct Case {
        uint32_t source, out;
        bool marker;
        double bscale;  // requested: stored = physical / bscale
        double stored[4];
        uint64_t saturated;
    } cases[] = {{kTypeF64, kTypeF32, false, 1.0, {inf, -inf, inf, -inf}, 4},
                 {kTypeF64, kTypeF32 | kElemSwapped, true, 1.0, {inf, std::nan(""), inf, -inf}, 3},
                 {kTypeI32, kTypeF64 | kElemSwapped, false, 0.25, {inf, -inf, 4e300, -4e300}, 2},
                 {kTypeI32, kTypeF32, false, 2.0, {inf, -inf, inf, -inf}, 4}};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(n);
        Job job(c.source, 5000, 1, 1, values);
        job.info.missingMarker = c.marker;
        job.writer->SetScaleZero(c.bscale, 0.0);
        const std::string pattern = "#h" + std::to_string(n);
        ASSERT_EQ(job.Run(dir.File(pattern.substr(1) + ".raw"), c.out, pattern.c_str()), 1);
        EXPECT_TRUE(hooks.dialogs.titles.empty());
        EXPECT_EQ(std::tuple(job.writer->OutputBScale(), job.writer->OutputBZero(), job.writer->SaturatedSamples(),
                             job.writer->MeasuredMin()),
                  std::tuple(c.bscale, 0.0, c.saturated, c.marker ? -1e300 : -DBL_MAX));
        ExpectContains(ReadText(job.writer->LogPath()), {"saturated: " + std::to_string(c.saturated) + " sample(s)"});
        const std::string bytes = ReadText(job.writer->LastFileName());
        const size_t size = ElementSize(c.out);
        ASSERT_EQ(bytes.size(), 5000 * size);
        for (int64_t x = 0; x < 5000; ++x) {
            const double got = RealAt(bytes, size, x, (c.out & kElemSwapped) != 0);
            const double want = x < 4 ? c.stored[x] : (x * 1.25 - 20.0) / c.bscale;
            ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << x << " " << got;
        }
    }
    Job job(kTypeF64, 6, 1, 1, [](int, int, int64_t x, int64_t, int64_t, int) { return x == 2 ? -DBL_MAX : 100.0 * x; });
    job.info.missingMarker = false;
    ASSERT_EQ(job.Run(dir.File("v.raw"), kTypeI16, "#v"), 1);
    EXPECT_EQ(hooks.dialogs.titles, std::vector<std::string>{"Clipping Detect..."});
    EXPECT_EQ(ReadSamples<int16_t>(dir.File("v0010001.raw")), (std::vector<int16_t>{0, 100, -32768, 300, 400, 500}));
    EXPECT_EQ(job.writer->MeasuredMin(), -DBL_MAX);
}

// The .log counts what the type changed as the samples are converted, each kind under its
// heading: in 16-bit integers the rounded values, those beyond the type (more than half a
// step) and -inf and +inf; in 32-bit reals the rounded values and those too small for them.
TEST(OutputWriterTest, TheLogCountsEachKindOfValueTheConversionChanged) {
    TempFolder dir;
    HookScope hooks(true);
    hooks.dialogs.answer = kClipAnswerIgnore;
    const double inf = std::numeric_limits<double>::infinity();
    const double ends[] = {-inf, inf, -inf, 1e6, -1e6, 40000.0, -40000.0, 32767.6, -32768.6, 32767.4};
    Job job(kTypeF64, 5000, 1, 1, [&](int, int, int64_t x, int64_t, int64_t, int) {
        // Odd samples after the first ten lie a quarter between two integers.
        return x < 10 ? ends[x] : static_cast<double>(x - 2500) + (x % 2 ? 0.25 : 0.0);
    });
    ASSERT_EQ(job.Run(dir.File("i.raw"), kTypeI16 | kElemSwapped, "#i"), 1);
    const WrittenChanges& i16 = job.writer->Changes();
    EXPECT_EQ(std::tuple(i16.rounded, i16.underflowed, i16.saturated, i16.infinite),
              std::tuple(uint64_t{2496}, uint64_t{0}, uint64_t{6}, uint64_t{3}));
    ExpectContains(ReadText(job.writer->LogPath()),
                   {"rounded: 2496 value(s)", "saturated: 6 value(s)",
                    "infinite: 3 value(s) -inf or +inf, read back as the lowest or highest the file holds"});
    // The extremes the file holds: the codes of the infinities.
    double low = 0.0, high = 0.0;
    ASSERT_TRUE(job.writer->FileDataRange(&low, &high));
    EXPECT_EQ(std::pair(low, high), std::pair(-32768.0, 32767.0));

    Job real(kTypeF64, 3000, 1, 1, [](int, int, int64_t x, int64_t, int64_t, int) {
        return x % 3 == 0 ? 1e-50 * static_cast<double>(x + 1) : static_cast<double>(x) + 0.1;
    });
    ASSERT_EQ(real.Run(dir.File("r.raw"), kTypeF32, "#r"), 1);
    const WrittenChanges& f32 = real.writer->Changes();
    EXPECT_EQ(std::tuple(f32.rounded, f32.underflowed, f32.saturated, f32.infinite),
              std::tuple(uint64_t{2000}, uint64_t{1000}, uint64_t{0}, uint64_t{0}));
    ExpectContains(ReadText(real.writer->LogPath()), {"rounded: 2000 value(s)", "underflow: 1000 value(s)"});
    ASSERT_TRUE(real.writer->FileDataRange(&low, &high));
    EXPECT_EQ(std::pair(low, high), std::pair(0.0, static_cast<double>(2999.1f)));
}

TEST(OutputWriterTest, NamesFromPatterns) {
    OutputNameField fields[kOutputNameFieldMax];
    // Literals joined by underscores, forbidden characters replaced, an unknown
    // field skipped to the next '#' and said, text right after a field kept.
    std::string dropped;
    ASSERT_EQ(ParseOutputName("a?b#c*d%qzz#e%nkept%f#_snr%s", fields, &dropped), 6);
    std::vector<int> kinds;
    for (int i = 0; i < 6; ++i) kinds.push_back(fields[i].kind);
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 1, 5, 1, 6}));
    EXPECT_EQ(std::tuple(fields[0].text, fields[2].text, fields[4].text), std::tuple("a_b_c_d_e", "kept", "_snr"));
    EXPECT_EQ(dropped, "\"%qzz\" left out: no field %q");
    // Only nine fields are kept.
    EXPECT_EQ(ParseOutputName("%f%f%f%f%f%f%f%f%f%f%f", fields, &dropped), 9);
    EXPECT_EQ(dropped, "\"%f%f\" left out: nine parts at most");

    {
        // A prepared writer makes no file beside the output until its run may write there:
        // then its temporary file lies in the output's folder, and none is left after.
        TempFolder scratch;
        HookScope hooks(false);
        Job job(kTypeU8, 3, 1, 1, &One);
        job.writer->SetTargetName(scratch.File("p.raw").c_str());
        job.writer->SetOutputParams(kTypeU8, false, 1, 0, 0);
        ASSERT_TRUE(job.writer->ConnectSourceInfo(&job.info));
        ASSERT_TRUE(job.writer->PrepareWrite(&job.format));
        EXPECT_STREQ(job.writer->OutputPath(), "");
        EXPECT_TRUE(scratch.Files().empty());
        static std::string temp;
        job.format.write = [](OutputWriter* w) {
            temp = w->OutputPath();
            return TestWrite(w);
        };
        ASSERT_EQ(job.writer->WriteRun(), 1);
        EXPECT_EQ(temp.rfind(scratch.Path() + "/orv", 0), 0u) << temp;
        EXPECT_FALSE(Exists(temp));
    }

    TempFolder dir;
    HookScope hooks(false);
    // "%n" is the name the output was given (the save dialog's, here "t" and "d"); "%t" of
    // the fourth frame at the default 20 frames per second; "%d" leaves no trace; without
    // %f and %s both numbers follow.
    Job job(kTypeU8, 3, 1, 5, &One);
    job.writer->SetFrameRange(3, 3, 1);
    ASSERT_EQ(job.Run(dir.File("t.fits"), kTypeU8, "%n#x%t%d"), 1);
    EXPECT_EQ(std::string(job.writer->LastFileName()), dir.File("tx00001500040001.fits"));
    EXPECT_TRUE(Exists(dir.File("tx00001500040001.fits")));
    // The default pattern.
    Job def(kTypeU8, 3, 1, 1, &One);
    ASSERT_EQ(def.Run(dir.File("d.raw"), kTypeU8, nullptr), 1);
    EXPECT_EQ(std::string(def.writer->LastFileName()), dir.File("d001_snr0001.raw"));
}

TEST(OutputWriterTest, EmptyCropBoxAndSizeWarning) {
    TempFolder dir;
    {
        HookScope hooks(false);
        Job job(kTypeU8, 16, 4, 1, &One);
        job.writer->SetCropBox(16, 0, 0, 0, 0, 0);
        EXPECT_EQ(job.Run(dir.File("crop.raw"), kTypeU8, "#crop"), 0);
        ExpectContains(ReadText(dir.File("crop.log")),
                       {"crop box is empty, stop write\n'" + dir.File("crop0010001.raw") +
                        "' - not written: the crop box is empty\nerror write..."});
        EXPECT_EQ(dir.Files().size(), 1u);  // only the log
    }
    {
        // A failed pull stops the write: nothing but the log remains, and the file begun is
        // gone before the user is told.
        HookScope hooks(true);
        hooks.dialogs.answerCheck = [&] {
            for (const std::string& name : dir.Files()) EXPECT_NE(name.rfind("orv", 0), 0u) << name;
        };
        Job job(kTypeU8, 16, 4, 3, &One);
        job.source->failFrame = 1;
        EXPECT_EQ(job.Run(dir.File("fail.raw"), kTypeU8, "#fail"), 0);
        EXPECT_EQ(hooks.dialogs.texts, std::vector<std::string>{"error input\nframe 2 could not be read"});
        EXPECT_EQ(job.writer->State(), kOutputStateStopped);
        ExpectContains(ReadText(dir.File("fail.log")),
                       {"error input: frame 2 could not be read\n'" + dir.File("fail0010001.raw") +
                        "' - not written: frame 2 could not be read\nerror write..."});
        EXPECT_EQ(dir.Files().size(), 2u);  // the two logs
    }
    for (const std::string big : {"big", "bigcut"}) {
        // 32 Mi pixels of 8 bytes reach 256 MiB: the user cancels, or the program's end (SIGTERM) closes the question.
        HookScope hooks(true);
        hooks.dialogs.sizeAnswer = big == "big" ? 2 : 0;
        if (big != "big") platform::NoteEndCause("SIGTERM"), platform::NoteQuestionCut();
        const std::string why = big == "big" ? "cancelled by the user" : "the program was ended (SIGTERM) at the question, which nobody answered";
        Job job(kTypeU8, 0x2000000, 1, 1, &One);
        job.writer->SetSizeCheck(true);
        EXPECT_EQ(job.Run(dir.File(big + ".raw"), kTypeU8, ("#" + big).c_str()), 0);
        platform::ResetEndCauseForTest();
        EXPECT_EQ(job.writer->Result(), kOutputCancelled);
        ASSERT_EQ(hooks.dialogs.titles.size(), 1u);
        EXPECT_EQ(hooks.dialogs.titles[0], "Output: Warning (Large file size)...");
        EXPECT_EQ(hooks.dialogs.texts[0].rfind(
                      "Expected file size (" + dir.File(big + "0010001.raw") + ")", 0),
                  0u);
        ExpectContains(hooks.dialogs.texts[0], {") ~ 268.435 Mb"});
        ExpectContains(ReadText(dir.File(big + ".log")), {big == "big" ? "is big, user canceled:\nExpected" : "is big, not answered:\nExpected",
                                                         "not written: " + why + "\n" + why + ": 1 file(s)"});
        EXPECT_TRUE(job.source->framesPulled.empty());
    }
    {
        // Without a user interface the warning is only logged and the write goes on.
        HookScope hooks(false);
        Job job(kTypeU8, 0x2000000, 1, 1, &One);
        job.writer->SetSizeCheck(true);
        EXPECT_EQ(job.Run(dir.File("big2.raw"), kTypeU8, "#big2"), 1);
        EXPECT_TRUE(hooks.dialogs.titles.empty());
        ExpectContains(ReadText(dir.File("big2.log")), {"check size: is big:\nExpected file size ("});
        struct stat st {};
        ASSERT_EQ(::stat(dir.File("big20010001.raw").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0x2000000);
    }
}

TEST(OutputWriterTest, OldServiceFilesFollowThePreferences) {
    TempFolder dir;
    // The same 3 x 2 file written again under each setting: the user lets each write
    // replace the files of the one before.
    HookScope hooks(true);
    hooks.dialogs.sizeAnswer = 6;
    const std::string data = dir.File("m0010001.fits");
    const std::string longOld = dir.File("m0010001.%fits");
    const std::string shortOld = dir.File("m0010001.%f");  // may belong to "m0010001.f"
    testing_util::WriteText(longOld, "1 1\n");
    testing_util::WriteText(shortOld, "1 1\n");
    auto write = [&] { return Job(kTypeU8, 3, 2, 1, &One).Run(dir.File("m.fits"), kTypeU8, "#m"); };
    ASSERT_EQ(write(), 1);
    // The old file it removes is named in the question.
    ASSERT_EQ(hooks.dialogs.texts.size(), 1u);
    EXPECT_EQ(hooks.dialogs.texts[0], "'" + longOld + "' exists.\nReplace it?");
    EXPECT_FALSE(Exists(longOld));
    EXPECT_TRUE(Exists(shortOld));
    EXPECT_TRUE(Exists(dir.File("m0010001.fs")));
    TheOutputWriterHooks().siShortExt = true;
    ASSERT_EQ(write(), 1);
    EXPECT_FALSE(Exists(shortOld));
    TheOutputWriterHooks().siShortExt = false;
    TheOutputWriterHooks().oldSIFormat = true;
    ASSERT_EQ(write(), 1);
    ASSERT_TRUE(Exists(longOld));
    ServiceDescription* d = nullptr;
    ASSERT_TRUE(LoadOldServiceDescription(data.c_str(), &d));
    EXPECT_EQ(testing_io::XY(*d), testing_io::XY(3, 2));
    delete d;
}

}  // namespace
}  // namespace orva

// The one-pass kernel of the writer gives what the library's in-place scaling,
// pack (or truncation) and byte swap give one after the other, and the range of the
// finite values without the missing-value mark.
namespace orva {
namespace {

template <class T>
void CompareWithLibrary(ElementType type, int mode, bool swap, const std::vector<double>& in,
                        double s, double z) {
    const ElementType word = swap ? (type | kElemSwapped) : type;
    OutputPackFn fused = SelectOutputPack(word, mode);
    ASSERT_NE(fused, nullptr);
    const int32_t n = static_cast<int32_t>(in.size());
    std::vector<unsigned char> got(in.size() * sizeof(T));
    MinMaxPair pair{1.7976931348623157e308, -1.7976931348623157e308};
    PackTally tally;
    fused(in.data(), got.data(), n, s, z, &pair, &tally, nullptr);
    // The tally tells what the run holds beside the range.
    auto holds = [&](double v) { return std::find(in.begin(), in.end(), v) != in.end(); };
    EXPECT_EQ(tally.negativeInfinity, holds(-INFINITY));
    EXPECT_EQ(tally.positiveInfinity, holds(INFINITY));
    EXPECT_EQ(tally.lowest, holds(-1.7976931348623157e308));

    // The range of the finite values other than the missing-value mark.
    MinMaxPair want{1.7976931348623157e308, -1.7976931348623157e308};
    for (double v : in) {
        if (!std::isfinite(v) || v == -1.7976931348623157e308) continue;
        want.minimum = std::min(want.minimum, v);
        want.maximum = std::max(want.maximum, v);
    }
    EXPECT_EQ(pair.minimum, want.minimum);
    EXPECT_EQ(pair.maximum, want.maximum);

    std::vector<double> work = in;
    ScaleZero p;
    p.scale = s;
    p.zero = z;
    if (ScaleInPlaceSelect(p, kTypeF64, mode) != nullptr)
        ScaleInPlaceSelect(p, kTypeF64, mode)(work.data(), n, p);
    std::vector<unsigned char> expect(in.size() * sizeof(T));
    if (mode == kRoundTruncate) {
        for (int32_t i = 0; i < n; ++i) {
            T v = kernel::SaturateTrunc<T>(work[i]);
            std::memcpy(expect.data() + i * sizeof(T), &v, sizeof(T));
        }
    } else {
        ScaleInPlaceSelectAlt(type, mode)(work.data(), n, nullptr);
        std::memcpy(expect.data(), work.data(), expect.size());
    }
    if (SwapRoutine r = ByteSwapSelect(word)) r(expect.data(), n);
    for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(std::memcmp(got.data() + i * sizeof(T), expect.data() + i * sizeof(T), sizeof(T)),
                  0)
            << "type " << type << " mode " << mode << " swap " << swap << " value " << in[i];
}

// Scaled reals in one pass are what the in-place scaling of 64-bit reals and the plain
// conversion to the real type give one after the other, with the range of the values.
void CompareScaledReals(bool single, bool swap, const std::vector<double>& in, double s, double z) {
    const int32_t n = static_cast<int32_t>(in.size());
    const size_t size = single ? 4 : 8;
    std::vector<unsigned char> got(in.size() * size), expect(in.size() * size);
    MinMaxPair pair{DBL_MAX, -DBL_MAX}, want{DBL_MAX, -DBL_MAX};
    PackRealScaledScan(in.data(), got.data(), n, single, swap, s, z, &pair);
    for (double v : in) {
        if (!std::isfinite(v) || v == -DBL_MAX) continue;
        want.minimum = std::min(want.minimum, v);
        want.maximum = std::max(want.maximum, v);
    }
    EXPECT_EQ(std::pair(pair.minimum, pair.maximum), std::pair(want.minimum, want.maximum));
    std::vector<double> work = in;
    ScaleZero p;
    p.scale = s;
    p.zero = z;
    ScaleInPlaceSelect(p, kTypeF64, 0)(work.data(), n, p);
    if (single) {
        DConv convert{};
        ScaleZero identity;
        DConvSelectIn(convert, identity, kTypeF64, kTypeF32);
        ASSERT_NE(convert.kernel, nullptr);
        convert.kernel(work.data(), expect.data(), n, identity);
    } else {
        std::memcpy(expect.data(), work.data(), expect.size());
    }
    if (swap) ByteSwapSelect(single ? (kTypeF32 | kElemSwapped) : (kTypeF64 | kElemSwapped))(expect.data(), n);
    for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(std::memcmp(got.data() + i * size, expect.data() + i * size, size), 0)
            << "single " << single << " swap " << swap << " value " << in[i] << " scale " << s;
}

TEST(OutputPackKernelTest, MatchesScanScaleAndPack) {
    std::mt19937_64 rng(5);
    std::vector<double> in;
    const double specials[] = {0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 0.49999999999999994, 127.5, -128.5,
                               255.5, 32767.5, -32768.5, 65535.49, 2147483647.5, -2147483648.5,
                               4294967295.4, 9.3e18, -9.3e18, 1.9e19, 1e300, -1e300, std::nan(""),
                               INFINITY, -INFINITY, -1.7976931348623157e308, 1.7976931348623157e308};
    for (double v : specials) in.push_back(v);
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    for (int i = 0; i < 3000; ++i)
        in.push_back(i % 3 == 0 ? std::floor(wide(rng)) + 0.5 : wide(rng));
    std::vector<double> finite(in.begin() + 26, in.end());  // the vector path without infinities
    // Wide codes for the vector path of the 32- and 64-bit types: the ends of their ranges,
    // halves and the steps of the reals about 2^52, 2^53, 2^63 and 2^64, +inf and DBL_MAX.
    std::vector<double> wideCodes = {INFINITY, 1.7976931348623157e308, 0.49999999999999994, 1.4999999999999998, 2.5};
    for (const double at : {0x1p31, 0x1p32, 0x1p52, 0x1p53, 0x1p63, 0x1p64})
        for (const double d : {-2.0, -1.5, -1.0, -0.5, -0.25, 0.0, 0.25, 0.5, 1.0, 1.5, 2.0, 4096.0, -4096.0})
            for (const double sign : {1.0, -1.0}) wideCodes.push_back(sign * (at + d * (at > 0x1p53 ? at * 0x1p-52 : 1.0)));
    std::uniform_real_distribution<double> huge(-2e19, 2e19);
    for (int i = 0; i < 2000; ++i) wideCodes.push_back(i % 4 == 0 ? std::floor(huge(rng)) + 0.5 : huge(rng));
    const double pairs[][2] = {{1.0, 0.0}, {0.37, -12.25}, {-3.0, 5.0}};
    for (const auto& sz : pairs) {
        for (int mode : {0, kRoundTruncate}) {
            for (bool swap : {false, true}) {
                for (const auto* data : {&in, &finite, &wideCodes}) {
                    CompareWithLibrary<int8_t>(kTypeI8, mode, false, *data, sz[0], sz[1]);
                    CompareWithLibrary<uint8_t>(kTypeU8, mode, false, *data, sz[0], sz[1]);
                    CompareWithLibrary<int16_t>(kTypeI16, mode, swap, *data, sz[0], sz[1]);
                    CompareWithLibrary<uint16_t>(kTypeU16, mode, swap, *data, sz[0], sz[1]);
                    CompareWithLibrary<int32_t>(kTypeI32, mode, swap, *data, sz[0], sz[1]);
                    CompareWithLibrary<uint32_t>(kTypeU32, mode, swap, *data, sz[0], sz[1]);
                    CompareWithLibrary<int64_t>(kTypeI64, mode, swap, *data, sz[0], sz[1]);
                    CompareWithLibrary<uint64_t>(kTypeU64, mode, swap, *data, sz[0], sz[1]);
                }
            }
        }
    }
    // Scaled reals, in the vector loop and the scalar one, in both byte orders.
    const double realPairs[][2] = {{0.37, -12.25}, {-3.0, 5.0}, {1e300, 1.0}, {1e-300, 0.0}, {2.0, 1e308}};
    for (bool baseline : {false, true}) {
        kernel::ForceBaselineForTest(baseline);
        for (const auto& sz : realPairs)
            for (bool single : {true, false})
                for (bool swap : {false, true})
                    for (const auto* data : {&in, &finite, &wideCodes}) CompareScaledReals(single, swap, *data, sz[0], sz[1]);
    }
    kernel::ForceBaselineForTest(false);
    EXPECT_EQ(SelectOutputPack(kTypeF32, 0), nullptr);
    EXPECT_EQ(SelectOutputPack(kElemInt24, 0), nullptr);
    // 32-bit reals: finite values bounded at the float range, infinities and NaN kept,
    // rounded to nearest; both loops,
    // both byte orders, from every start so that each tail length is met.
    in.push_back(3.4028235677973366e38);  // rounds to FLT_MAX only after the bound
    in.push_back(1e-46);                  // below the smallest float
    for (bool baseline : {false, true}) {
        kernel::ForceBaselineForTest(baseline);
        for (bool swap : {false, true}) {
            for (size_t first = 0; first < 9; ++first) {
                const size_t n = in.size() - first;
                std::vector<unsigned char> out(n * 4);
                PackReal32(in.data() + first, out.data(), static_cast<int32_t>(n), swap);
                for (size_t i = 0; i < n; ++i) {
                    const double x = in[first + i];
                    const float want = std::isinf(x)  ? static_cast<float>(x)
                                       : x > FLT_MAX    ? FLT_MAX
                                       : x < -FLT_MAX ? -FLT_MAX
                                                      : static_cast<float>(x);
                    uint32_t got, bits;
                    std::memcpy(&got, out.data() + 4 * i, 4);
                    std::memcpy(&bits, &want, 4);
                    if (swap) got = __builtin_bswap32(got);
                    ASSERT_EQ(got, bits) << "value " << x << " baseline " << baseline;
                }
            }
        }
    }
    kernel::ForceBaselineForTest(false);
}

// The counts the one-pass kernels make of what the type changed are those of the rules
// applied to every sample packed (CheckWritten), in the vector loops and the scalar ones
// alike, for the pair a reader takes (the inverse of the writer's, with the shift of a
// type of the other sign), with values at the type's ends, infinities, NaN and samples
// without data among them.
template <class T>
WrittenChanges CountsAsTheRules(ElementType type, int mode, bool swap, const std::vector<double>& in, double s,
                                double z, uint64_t shift, bool marker, double givenScale = 0.0, double givenZero = 0.0) {
    const ElementType word = swap ? (type | kElemSwapped) : type;
    const int32_t n = static_cast<int32_t>(in.size());
    std::vector<unsigned char> got(in.size() * sizeof(T));
    MinMaxPair pair{DBL_MAX, -DBL_MAX};
    PackTally tally;
    tally.marker = marker;
    PackCheck check;
    check.scale = 1.0 / s;
    check.zero = -z / s + static_cast<double>(static_cast<int64_t>(shift)) / s;
    check.shift = shift;
    check.marker = marker;
    check.givenScale = givenScale;
    check.givenZero = givenZero;
    if constexpr (std::is_same_v<T, float>) {
        check.scale = 1.0;
        check.zero = 0.0;
        check.shift = 0;
        PackReal32Scan(in.data(), got.data(), n, swap, &pair, &tally, &check);
    } else {
        SelectOutputPack(word, mode)(in.data(), got.data(), n, s, z, &pair, &tally, &check);
    }
    WrittenChanges want;
    for (int32_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, got.data() + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        if (swap) v = kernel::ByteReverse(v);
        CheckWritten(in[i], v, check, want);
    }
    EXPECT_EQ(std::tuple(check.changes.rounded, check.changes.underflowed, check.changes.saturated,
                         check.changes.infinite),
              std::tuple(want.rounded, want.underflowed, want.saturated, want.infinite))
        << "type " << type << " mode " << mode << " swap " << swap << " scale " << s;
    return check.changes;
}

TEST(OutputPackKernelTest, CountsWhatTheTypeChangesAsTheRulesDo) {
    std::mt19937_64 rng(9);
    std::vector<double> in;
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    for (int i = 0; i < 5000; ++i) in.push_back(i % 5 == 0 ? std::floor(wide(rng)) : wide(rng));
    // Whole runs of sixteen without a code at an end, for every type (the vector count).
    for (int i = 0; i < 64; ++i) in.push_back(static_cast<double>(i % 100) + (i % 3 == 0 ? 0.25 : 0.0));
    const double specials[] = {std::nan(""), INFINITY, -INFINITY, -DBL_MAX, DBL_MAX, 1e-300, -1e-300, 127.4,
                               127.6, -128.6, 255.5, 32767.4, 32767.6, -32768.6, 65535.6, 2147483647.6};
    for (size_t k = 0; k < std::size(specials); ++k) in[k * 311 + 7] = specials[k];
    // Runs whose codes all lie within the type's ends, for the count that needs no look at them.
    std::vector<double> inside;
    for (int i = 0; i < 5000; ++i) inside.push_back(std::fmod(i * 0.37, 41.0) - 20.0);
    // Codes of 64 bits, within the types' ranges and beyond them.
    std::vector<double> wideCodes;
    std::uniform_real_distribution<double> huge(-2e19, 2e19);
    for (int i = 0; i < 2000; ++i) wideCodes.push_back(i % 4 == 0 ? std::floor(huge(rng)) + 0.5 : huge(rng));
    const double pairs[][2] = {{1.0, 0.0}, {0.37, -12.25}, {-3.0, 5.0}, {1e-3, 0.0}};
    for (bool baseline : {false, true}) {
        kernel::ForceBaselineForTest(baseline);
        SCOPED_TRACE(baseline);
        for (const std::vector<double>* values : {&in, &inside, &wideCodes})
            for (const auto& sz : pairs)
                for (int mode : {0, kRoundTruncate})
                    for (bool marker : {true, false}) {
                        const std::vector<double>& v = *values;
                        const double s = sz[0], z = sz[1];
                        CountsAsTheRules<int8_t>(kTypeI8, mode, false, v, s, z, 0, marker);
                        CountsAsTheRules<uint8_t>(kTypeU8, mode, false, v, s, z, 0, marker);
                        for (bool swap : {false, true}) {
                            CountsAsTheRules<int16_t>(kTypeI16, mode, swap, v, s, z, 0, marker);
                            // Unsigned codes the file holds as signed ones, and the other way.
                            CountsAsTheRules<uint16_t>(kTypeU16, mode, swap, v, s, z, 32768, marker);
                            CountsAsTheRules<int16_t>(kTypeI16, mode, swap, v, s, z, static_cast<uint64_t>(-32768),
                                                      marker);
                            CountsAsTheRules<int32_t>(kTypeI32, mode, swap, v, s, z, 0, marker);
                            CountsAsTheRules<uint32_t>(kTypeU32, mode, swap, v, s, z, 0x80000000u, marker);
                            CountsAsTheRules<int64_t>(kTypeI64, mode, swap, v, s, z, 0, marker);
                            CountsAsTheRules<uint64_t>(kTypeU64, mode, swap, v, s, z, 0x8000000000000000u, marker);
                            CountsAsTheRules<uint64_t>(kTypeU64, mode, swap, v, s, z, 0, marker);
                            CountsAsTheRules<float>(kTypeF32, mode, swap, v, 1.0, 0.0, 0, marker);
                        }
                    }
        // A source's own 16-bit samples under BSCALE 0.001 and BZERO 32.768: kept, none is
        // counted (each reads as the source's did); in 8 bits, as the rules count them.
        std::vector<double> own;
        for (int k = -32768; k < 32768; k += 7) own.push_back(k * 0.001 + 32.768);
        for (int form = 0; form < 3; ++form) {  // a code at an end, none, a NaN
            std::vector<double> v(own.begin() + (form == 1), own.end());
            v[100] = form == 2 ? NAN : v[100];
            for (bool swap : {false, true})
                EXPECT_EQ(CountsAsTheRules<int16_t>(kTypeI16, 0, swap, v, 1e3, -32768.0, 0, true, 1e-3, 32.768).rounded, 0u);
        }
        EXPECT_GT(CountsAsTheRules<int16_t>(kTypeI16, 0, false, own, 1e3, -32768.0, 0, true).rounded, 9000u);
        EXPECT_GT(CountsAsTheRules<uint8_t>(kTypeU8, 0, false, own, 3.8, 0.0, 0, true, 1e-3, 32.768).rounded, 9000u);
    }
    kernel::ForceBaselineForTest(false);
    // Every kind is met: the test would tell nothing otherwise.
    PackCheck check;
    std::vector<unsigned char> out(in.size() * 4);
    MinMaxPair pair{DBL_MAX, -DBL_MAX};
    SelectOutputPack(kTypeI16, 0)(in.data(), out.data(), static_cast<int32_t>(in.size()), 1.0, 0.0, &pair,
                                  nullptr, &check);
    EXPECT_GT(check.changes.rounded, 1000u);
    EXPECT_GT(check.changes.saturated, 1000u);
    EXPECT_EQ(check.changes.infinite, 2u);
    PackCheck real;
    PackReal32Scan(in.data(), out.data(), static_cast<int32_t>(in.size()), false, &pair, nullptr, &real);
    EXPECT_GT(real.changes.rounded, 1000u);
    EXPECT_EQ(real.changes.underflowed, 2u);
}

// Real samples made with a scale (stored = value * s + z, as 32- or 64-bit reals in either
// byte order) are counted four at a time as the rules count them one by one, with the
// extremes of the finite samples of values.
TEST(OutputPackKernelTest, ScaledRealSamplesAreCountedAsTheRulesDo) {
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    std::vector<double> in;
    for (int i = 0; i < 3000; ++i) in.push_back(i % 7 == 0 ? std::floor(wide(rng)) : wide(rng));
    const double specials[] = {std::nan(""), INFINITY, -INFINITY, -DBL_MAX, DBL_MAX, 1e-300, -1e-300, 1e-40, 3e38};
    for (size_t k = 0; k < std::size(specials); ++k) in[k * 301 + 3] = specials[k];
    const double pairs[][2] = {{1.0, 0.0}, {1e-3, 5.0}, {-0.37, 0.25}, {1e300, 0.0}};
    for (bool baseline : {false, true}) {
        kernel::ForceBaselineForTest(baseline);
        for (const auto& sz : pairs)
            for (bool single : {false, true})
                for (bool swap : {false, true})
                    for (bool marker : {true, false}) {
                        SCOPED_TRACE(testing::Message() << baseline << single << swap << marker << ' ' << sz[0]);
                        const size_t bytes = single ? 4 : 8;
                        std::vector<unsigned char> out(in.size() * bytes);
                        for (size_t i = 0; i < in.size(); ++i) {
                            const double y = in[i] * sz[0] + sz[1];
                            const float f = static_cast<float>(y);
                            unsigned char b[8];
                            std::memcpy(b, single ? static_cast<const void*>(&f) : &y, bytes);
                            if (swap) std::reverse(b, b + bytes);
                            std::memcpy(out.data() + i * bytes, b, bytes);
                        }
                        PackCheck check;
                        check.scale = 1.0 / sz[0];
                        check.zero = -sz[1] / sz[0];
                        check.marker = marker;
                        PackCheck rules = check;
                        double low = INFINITY, high = -INFINITY, wantLow = INFINITY, wantHigh = -INFINITY;
                        CheckReals(in.data(), out.data(), static_cast<int32_t>(in.size()), single, swap, &check,
                                   &low, &high);
                        for (size_t i = 0; i < in.size(); ++i) {
                            unsigned char b[8];
                            std::memcpy(b, out.data() + i * bytes, bytes);
                            if (swap) std::reverse(b, b + bytes);
                            float f;
                            double d;
                            std::memcpy(single ? static_cast<void*>(&f) : &d, b, bytes);
                            const bool seen = single ? CheckWritten(in[i], f, rules, rules.changes)
                                                     : CheckWritten(in[i], d, rules, rules.changes);
                            const double v = single ? f : d;
                            if (seen) wantLow = std::min(wantLow, v), wantHigh = std::max(wantHigh, v);
                        }
                        const WrittenChanges& a = check.changes;
                        const WrittenChanges& b = rules.changes;
                        EXPECT_EQ(std::tuple(a.rounded, a.underflowed, a.saturated, a.infinite),
                                  std::tuple(b.rounded, b.underflowed, b.saturated, b.infinite));
                        EXPECT_EQ(std::pair(low, high), std::pair(wantLow, wantHigh));
                        // Every kind of count is met in 32-bit reals.
                        if (single) {
                            EXPECT_GT(sz[0] == 1e300 ? b.saturated : b.rounded, 1000u);
                        }
                    }
    }
    kernel::ForceBaselineForTest(false);
}

}  // namespace
}  // namespace orva

// Several files per run, the write scopes, the readers taking the files back, and
// a source that grows while it is written.
namespace orva {
namespace {

// Frames 0..3 of two sections, frame 2 without any; a sample tells where it lies.
double Tagged(int f, int s, int64_t x, int64_t y, int64_t, int) {
    return 50.0 * f + 10.0 * s + static_cast<double>(x + 3 * y);
}

TEST(OutputWriterFilesTest, FilesPerFrameOrSectionFollowTheScope) {
    struct Case {
        int scope, section, method, first, last, step;
        const char* files;  // "name:FS FS;": each file with its (frame, section) pieces
        const char* logTail;
    } cases[] = {
        {0, 0, kRecordSectionPerFile, 0, 3, 1,
         "o001_snr0001:00;o001_snr0002:01;o002_snr0001:10;o002_snr0002:11;"
         "o004_snr0001:30;o004_snr0002:31;",
         "ok: stream=6, err=0, frames=3, sections=6"},
        {0, 0, kRecordFramePerFile, 0, 3, 1,
         "o001_snr0001:00 01;o002_snr0001:10 11;o004_snr0001:30 31;", "frames=3, sections=6"},
        {2, 1, kRecordFramePerFile, 0, 3, -1,
         "o004_snr0002:31;o002_snr0002:11;o001_snr0002:01;", "frames=3, sections=3"},
        {1, 0, kRecordSectionPerFile, 1, 3, 1, "o002_snr0001:10;o002_snr0002:11;",
         "ok: stream=2, err=0, frames=1, sections=2"},
        {3, 1, kRecordOneFile, 0, 3, 1, "o001_snr0002:01;", "stream=1, err=0\nok"},
        {1, 0, kRecordOneFile, 2, 3, 1, "", ""},  // the one frame has no sections
    };
    HookScope hooks(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        TempFolder dir;
        Job job(kTypeU8, 3, 2, 4, &Tagged);
        job.info.sections = 2;
        job.info.sectionCount = [](void*, int32_t frame) -> uint32_t { return frame == 2 ? 0 : 2; };
        job.writer->SetWriteScope(c.scope, static_cast<uint32_t>(c.section));
        job.writer->SetRecordMethod(c.method);
        job.writer->SetFrameRange(c.first, c.last, c.step);
        const int written = job.Run(dir.File("o.raw"), kTypeU8, nullptr);
        size_t files = 0;
        for (const char* p = c.files; *p != '\0'; ++p, ++files) {
            const char* colon = std::strchr(p, ':');
            const std::string name = dir.File(std::string(p, colon) + ".raw");
            std::string want;
            for (p = colon + 1; *p != ';'; p += p[2] == ' ' ? 3 : 2)
                for (int64_t i = 0; i < 6; ++i)
                    want += static_cast<char>(Tagged(p[0] - '0', p[1] - '0', i % 3, i / 3, 0, 0));
            EXPECT_EQ(ReadText(name), want) << name;
        }
        EXPECT_EQ(written, files > 0 ? static_cast<int>(files) : -200);
        EXPECT_EQ(dir.Files().size(), files * 2 + 1);  // data, descriptions, the log
        EXPECT_NE(ReadText(dir.File("o.log")).find(c.logTail), std::string::npos);
    }
}

// The files a run would write, known before it runs; files of those names that exist are
// replaced only when the user agrees, in one question for all of them, and never without
// anybody to ask.
TEST(OutputWriterFilesTest, ExistingFilesAreReplacedOnlyWhenTheUserAgrees) {
    struct Case {
        bool ui;
        int answer;  // to the question (6 Yes, 7 No)
        int written;
        int32_t result;
    } cases[] = {{false, 0, 0, kOutputNotReplaced}, {true, 7, 0, kOutputCancelled}, {true, 6, 3, kOutputFileFinished}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TempFolder dir;
        const std::vector<std::string> names = {dir.File("o001_snr0001.raw"), dir.File("o002_snr0001.raw"),
                                                dir.File("o004_snr0001.raw")};
        HookScope hooks(c.ui);
        hooks.dialogs.sizeAnswer = c.answer;
        // A first run writes them; only the second one of the file is left as it was.
        for (bool first : {true, false}) {
            Job job(kTypeU8, 3, 2, 4, &Tagged);
            job.info.sections = 2;
            job.info.sectionCount = [](void*, int32_t frame) -> uint32_t { return frame == 2 ? 0 : 2; };
            job.writer->SetRecordMethod(kRecordFramePerFile);
            job.writer->SetFrameRange(0, 3, 1);
            job.writer->SetOutputName(nullptr);
            job.writer->SetTargetName(dir.File("o.raw").c_str());
            job.writer->SetOutputParams(kTypeU8, false, 1, 0, 0);
            ASSERT_TRUE(job.writer->ConnectSourceInfo(&job.info));
            ASSERT_TRUE(job.writer->PrepareWrite(&job.format));
            EXPECT_EQ(job.writer->PlannedNames(), names);
            EXPECT_EQ(job.writer->PlannedNames(), names);  // the walk leaves the run where it was
            if (first) {
                ASSERT_EQ(job.writer->WriteRun(), 3);
                EXPECT_TRUE(hooks.dialogs.texts.empty());
                testing_util::WriteText(names[1], "old");
                testing_util::WriteText(dir.File("o.log"), "the first save's report\n");
                continue;
            }
            // The log is part of the save: untouched while the question is up.
            hooks.dialogs.answerCheck = [&] {
                EXPECT_EQ(ReadText(dir.File("o.log")), "the first save's report\n");
            };
            EXPECT_EQ(job.writer->WriteRun(), c.written);
            EXPECT_EQ(job.writer->Result(), c.result);
            // Every file it would replace: the data, their descriptions, the log.
            const std::vector<std::string> all = {
                names[0], names[1], names[2], dir.File("o001_snr0001.fs"),
                dir.File("o002_snr0001.fs"), dir.File("o004_snr0001.fs"), dir.File("o.log")};
            EXPECT_EQ(job.writer->ExistingNames(), all);
            EXPECT_EQ(ReadText(names[1]) == "old", c.written == 0);
            // After No, or with nobody to ask, the earlier report stays as it was.
            EXPECT_EQ(ReadText(dir.File("o.log")) == "the first save's report\n", c.written == 0);
            if (c.ui) {
                ASSERT_EQ(hooks.dialogs.texts.size(), 1u);
                EXPECT_EQ(hooks.dialogs.titles[0], "Output: Replace file(s)...");
                EXPECT_EQ(hooks.dialogs.texts[0], "7 files exist:\n" + all[0] + "\n" + all[1] + "\n" +
                                                      all[2] + "\n" + all[3] + "\n" + all[4] +
                                                      "\n... (1 more)\n" + all[6] + "\nReplace them?");
            } else {
                EXPECT_TRUE(hooks.dialogs.texts.empty());
            }
            if (c.written > 0) ExpectContains(ReadText(dir.File("o.log")), {"user: replace 7 file(s)"});
            // Nothing of the refused run is left behind: the three files, their
            // descriptions and the log.
            EXPECT_EQ(dir.Files().size(), 7u);
        }
    }
}

// "Yes" to the Replace question replaces a description the program cannot read as well:
// the save writes its own in its place and reports no failure; where service files are
// backed up the old bytes stay beside it as NAME.bak. Nothing temporary is left.
TEST(OutputWriterTest, YesReplacesADescriptionThatCannotBeRead) {
    const std::string garbage = "the user's own notes\n\x01\xff{\n";
    for (bool backup : {false, true}) {
        TempFolder dir;
        HookScope hooks(true);
        hooks.dialogs.sizeAnswer = 6;  // Yes
        TheOutputWriterHooks().fsBackup = backup;
        const std::string fs = dir.File("y0010001.fs");
        testing_util::WriteText(fs, garbage);
        Job job(kTypeU8, 3, 2, 1, &One);
        ASSERT_EQ(job.Run(dir.File("y.raw"), kTypeU8, "#y"), 1);
        EXPECT_EQ(hooks.dialogs.titles, std::vector<std::string>{"Output: Replace file(s)..."});
        EXPECT_TRUE(job.writer->CompanionFailures().empty());
        const std::unique_ptr<ServiceDescription> d(LoadFsDescriptionFor(dir.File("y0010001.raw").c_str()));
        EXPECT_TRUE(d != nullptr && d->sizeX == 3 && d->sizeY == 2) << ReadText(fs);
        std::vector<std::string> files = dir.Files(), want = {"y.log", "y0010001.fs", "y0010001.raw"};
        if (backup) want.insert(want.begin() + 2, "y0010001.fs.bak");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, want) << backup;
        EXPECT_EQ(backup, Exists(fs + ".bak") && ReadText(fs + ".bak") == garbage);
    }
}

// A written file opened by the program's readers: its frame count, scale and frame
// `frame` in physical units (stored x scale + zero).
struct ReadBack {
    uint32_t frames = 0;
    double scale = 0.0;
    std::vector<double> values;
};
ReadBack ReadThroughReaders(const std::string& path, int frame) {
    ReadBack out;
    {
        testing_io::BuiltinFormats formats;
        testing_io::KeepReceiver keep;
        TypedFrameBuffer image;
        image.SetTypeAndCount(0x40, 1);
        if (testing_io::OpenThroughRegistry(&formats.registry, path, &keep) == 2) {
            const DataSet* d = keep.kept;
            out.frames = d->TotalFrames();
            out.scale = d->scale;
            ReadWindow w{frame, 0, 0, 0, static_cast<int32_t>(d->sizeX), static_cast<int32_t>(d->sizeY), 0, 1, 0};
            if (keep.kept->ReadWindowData(&image, &w)) {
                const auto* v = static_cast<const double*>(image.data);
                out.values.assign(v, v + d->sizeX * d->sizeY);
            }
        }
    }
    CloseAllStreams();
    return out;
}

TEST(OutputWriterFilesTest, EachFileTakesItsOwnRangeAndReadsBack) {
    // Frames 0 and 2 fit signed 16 bits as asked; frame 1 reaches 60000 and gets a
    // range of its own, which neither the file before it nor the one after it takes.
    auto fn = [](int f, int, int64_t x, int64_t y, int64_t, int) {
        if (f == 1 && x == 0 && y == 0) return 60000.0;
        return std::fmod(static_cast<double>(x * 977 + y * 131), f != 1 ? 30001.0 : 60001.0);
    };
    HookScope hooks(false);
    for (const char* ext : {".fits", ".dat"}) {
        TempFolder dir;
        Job job(kTypeU16, 20, 10, 3, fn);
        job.format = ext[1] == 'f' ? *FormatFits() : *FormatBinary();
        job.writer->SetRecordMethod(kRecordFramePerFile);
        ASSERT_EQ(job.Run(dir.File(std::string("c") + ext), kTypeI16, "#c"), 3);
        for (int f = 0; f < 3; ++f) {
            const ReadBack r =
                ReadThroughReaders(dir.File("c00" + std::to_string(f + 1) + "0001" + ext), 0);
            ASSERT_EQ(r.values.size(), 200u) << ext << f;
            // The measured 131..60000 spread over the 65535 steps of the type.
            EXPECT_NEAR(r.scale, f != 1 ? 1.0 : (60000.0 - 131.0) / 65535.0, 1e-12);
            for (int64_t i = 0; i < 200; ++i)
                ASSERT_NEAR(r.values[i], fn(f, 0, i % 20, i / 20, 0, 0), r.scale * 0.5 + 1e-9);
        }
        const std::string log = ReadText(dir.File("c.log"));
        ExpectContains(log, {"try again... frame=1, section=0"});
        EXPECT_EQ(log.find("try again... frame=0"), std::string::npos) << log;
    }
}

TEST(OutputWriterFilesTest, GrowingSourceIsFollowed) {
    HookScope hooks(false);
    auto fn = [](int f, int, int64_t x, int64_t y, int64_t, int) {
        return 1000.0 * f + 10.0 * y + x;
    };
    // Frames: the pull of frame 1 reports 5 frames; a range that reached the old end
    // follows them (FITS gets planes it did not plan), a shorter one does not. Width:
    // the file begun keeps its geometry; the next file takes the new width when the
    // crop reached the old end (crop width 0: the whole frame).
    struct Case {
        int last;
        int64_t crop;
        uint32_t grownFrames;
        int64_t grownWidth, widths[2];
    } cases[] = {
        {2, 0, 5, 0, {4, 4}}, {1, 0, 5, 0, {4, 4}}, {1, 0, 0, 6, {4, 6}}, {1, 3, 0, 6, {3, 3}}};
    for (const Case& c : cases) {
        TempFolder dir;
        Job job(kTypeI16, 4, 3, 3, fn);
        job.format = *FormatFits();
        job.source->growOnFrame = c.grownFrames > 0 ? 1 : 0;
        job.source->grownFrames = c.grownFrames;
        job.source->grownWidth = c.grownWidth;
        job.info.currentSize = &TestSource::CurrentSize;
        job.info.context = job.source;
        job.writer->SetFrameRange(0, c.last, 1);
        job.writer->SetCropBox(0, 0, 0, c.crop, 0, 0);
        job.writer->SetRecordMethod(c.grownWidth > 0 ? kRecordFramePerFile : kRecordOneFile);
        ASSERT_EQ(job.Run(dir.File("g.fits"), kTypeI16, "#g"), c.grownWidth > 0 ? 2 : 1);
        const int frames = c.last == 2 ? 5 : 2;
        EXPECT_EQ(job.source->framesPulled.size(), static_cast<size_t>(frames));
        for (int file = 0; file < (c.grownWidth > 0 ? 2 : 1); ++file) {
            const int frame = c.grownWidth > 0 ? file : frames - 1;  // the last one of the file
            const ReadBack r =
                ReadThroughReaders(dir.File("g00" + std::to_string(file + 1) + "0001.fits"),
                                   c.grownWidth > 0 ? 0 : frame);
            EXPECT_EQ(r.frames, c.grownWidth > 0 ? 1u : static_cast<uint32_t>(frames));
            ASSERT_EQ(r.values.size(), static_cast<size_t>(c.widths[file] * 3));
            EXPECT_EQ(r.values.back(), fn(frame, 0, c.widths[file] - 1, 2, 0, 0));
        }
    }
}

// A file that cannot be written stops the run, and the run names it and every file after it
// as not written, with the reason, in the order they would have come: a source that cannot be
// read from the third frame on, and files larger than the process may write (the way a full
// disk refuses them). The files before the failure are whole, no temporary file is left, and
// the write log counts honestly.
TEST(OutputWriterTest, AFailedFileAndTheFilesAfterItAreNamedNotWritten) {
    struct Case {
        const char* name;
        int failFrame;     // the source's frame that cannot be read (-1: none)
        rlim_t sizeLimit;  // bytes a file may reach (0: no limit)
        int written;
        const char* reason;
        const char* blocked;  // a folder in the place of this file beside the data ("": none)
        const char* last;     // the write log's last line (its start)
    } cases[] = {
        {"unreadable", 2, 0, 2, "frame 3 could not be read", "",
         "error: 3 file(s) not written (stream=2, err=3, frames=2"},
        {"too large", -1, 4000, 0, std::strerror(EFBIG), "", "error write..."},
        // Every data file is written; a description that is not makes the save a failed one.
        {"description", -1, 0, 5, std::strerror(EISDIR), "c0030001.fs",
         "error: '*' - not written: Is a directory (stream=5, err=1, frames=5, sections=5)"},
        {"log", -1, 0, 5, std::strerror(EISDIR), "n.log", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        HookScope hooks(false);
        const std::string blocked = c.blocked[0] != '\0' ? dir.File(c.blocked) : "";
        if (!blocked.empty()) {
            ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
        }
        Job job(kTypeI16, 64, 32, 5, &Ramp);
        job.format = *FormatFits();
        job.source->failFrame = c.failFrame;
        job.writer->SetRecordMethod(kRecordFramePerFile);
        job.writer->SetFrameRange(0, 4, 1);
        job.writer->SetOutputName("c%f");
        job.writer->SetTargetName(dir.File("n.fits").c_str());
        job.writer->SetOutputParams(kTypeI16, false, 1, 0, 0);
        ASSERT_TRUE(job.writer->ConnectSourceInfo(&job.info));
        ASSERT_TRUE(job.writer->PrepareWrite(&job.format));
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        void (*handler)(int) = SIG_DFL;
        if (c.sizeLimit != 0) {
            // Writes past the limit fail with EFBIG instead of ending the process.
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = before;
            limit.rlim_cur = c.sizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        const int written = job.writer->WriteRun();
        if (c.sizeLimit != 0) {
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
        EXPECT_EQ(written, c.written);
        std::vector<std::string> failed;
        for (int f = c.written + 1; f <= 5; ++f)
            failed.push_back(dir.File("c00" + std::to_string(f) + "0001.fits"));
        EXPECT_EQ(job.writer->FailedNames(), failed);
        EXPECT_EQ(job.writer->FailedReasons(), std::vector<std::string>(failed.size(), c.reason));
        EXPECT_EQ(job.writer->FilesFailed(), static_cast<int>(failed.size()));
        EXPECT_EQ(job.writer->CompanionFailures(),
                  blocked.empty() ? std::vector<std::string>() : std::vector<std::string>{blocked});
        EXPECT_EQ(job.writer->CompanionReasons(),
                  std::vector<std::string>(blocked.empty() ? 0 : 1, c.reason));
        for (const std::string& name : dir.Files()) {
            EXPECT_NE(name.rfind("orv", 0), 0u) << name;  // no temporary file
            EXPECT_EQ(std::find(failed.begin(), failed.end(), dir.File(name)), failed.end())
                << name;
        }
        for (int f = 1; f <= c.written; ++f)
            EXPECT_TRUE(Exists(dir.File("c00" + std::to_string(f) + "0001.fits"))) << f;
        if (blocked == dir.File("n.log")) continue;  // no log to read
        const std::string log = ReadText(dir.File("n.log"));
        if (!failed.empty())
            ExpectContains(log, {"'" + failed.front() + "' - not written: " + c.reason,
                                 "'" + failed.back() + "' - not written"});
        // The last line says what failed before any count.
        std::string last = c.last;
        if (const size_t star = last.find('*'); star != std::string::npos) last.replace(star, 1, blocked);
        const size_t end = log.rfind('\n', log.size() - 2);
        EXPECT_EQ(log.substr(end + 1, last.size()), last) << log;
        EXPECT_EQ(log.find("ok:"), std::string::npos) << log;
        // The write log and the messages name the files, never the temporary one.
        EXPECT_EQ(log.find(dir.Path() + "/orv"), std::string::npos) << log;
    }
}

// A save of a file a frame stopped at each frame by each answer, over earlier files (Yes) or not.
TEST(OutputWriterFilesTest, ACancelAtEveryFrameNamesWhatBecameOfEachFile) {
    for (const int answer : {kClipAnswerCancel, 0, kClipAnswerCancel | kClipAnswerDontAskAgain, -1, -2})  // -1: kept; -2: SIGTERM
        for (int at = 0; at < 5; ++at)
            for (const bool before : {false, true}) {
                SCOPED_TRACE(testing::Message() << answer << " at " << at << (before ? " over earlier files" : ""));
                TempFolder dir;
                HookScope hooks(true);
                hooks.dialogs = Dialogs{answer == -2 ? 0 : answer, 6, {}, {}, {}};  // Yes to replace them
                if (answer == -2) platform::NoteEndCause("SIGTERM"), platform::NoteQuestionCut();
                auto file = [&](int i, const char* ext) { return dir.File(FormatString("x00%d0001", i) + ext); };
                for (int i = 1; i <= 5 * before; ++i)
                    for (const std::string& f : {file(i, ".raw"), file(i, ".fs"), dir.File("x.log")}) testing_util::WriteText(f, "earlier");
                Job job(kTypeU16, 3, 1, 5, [at](int f, int, int64_t x, int64_t, int64_t, int) { return f < at ? 7.0 + x : 300.0; });
                job.writer->SetRecordMethod(kRecordFramePerFile);
                job.writer->SetAutoRange(answer == -1);
                job.writer->SetQuietClipAnswer(kClipAnswerCancel);
                EXPECT_EQ(job.Run(dir.File("x.raw"), kTypeU8, "#x"), at);
                platform::ResetEndCauseForTest();
                const std::string why = answer == -2 ? "the program was ended (SIGTERM) at the question, which nobody answered"
                                                     : answer == -1 ? "cancelled by the user (the answer kept)" : "cancelled by the user",
                                  log = ReadText(dir.File("x.log"));
                for (int i = 1; i <= 5; ++i) {
                    EXPECT_EQ(Exists(file(i, ".raw")) ? ReadText(file(i, ".raw")) : "", i <= at ? "\x07\x08\x09" : before ? "earlier" : "");
                    const std::string line = "'" + file(i, ".raw") + (i <= at ? "' - saved" : "' - not written: " + why) +
                        (i > at && before ? "; the earlier file of that name is kept\n'" + file(i, ".fs") + "' - the earlier file, kept beside it" : "");
                    EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << log;
                }
                EXPECT_TRUE(log.ends_with(FormatString("%s: %d file(s) not written%s (stream=%d, err=%d, frames=%d, sections=%d)\n", why.c_str(),
                    5 - at, before ? FormatString(", %d earlier file(s) of their names kept", 5 - at).c_str() : "", at, 5 - at, at, at))) << log;
                EXPECT_EQ(dir.Files().size(), before ? 11u : 2u * at + 1);
            }
}

}  // namespace
}  // namespace orva
