#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/clib.h"
#include "common/error_codes.h"
#include "data_set_fixture.h"
#include "io/format_registry.h"
#include "io/frame_access.h"
#include "io/input_source.h"
#include "io/read_kernel.h"
#include "io/service_description.h"
#include "platform/message_box.h"

namespace orva {
namespace {

using testing_io::DataSetFixture;
using testing_io::ExpectContains;
using testing_io::KeepReceiver;
using testing_io::OpenThroughRegistry;
using testing_io::Sample;

// ---- Probing order ---------------------------------------------------------------------

// What the test formats answer, by display name, and the calls they saw.
std::map<std::string, int> gAnswers;
std::vector<std::string> gCalls;
std::string gFsTag;       // the tag the ".fs" loaders name ("" none)
bool gFsSized = false;    // the loaded description states a size and a type
int gQuestionAnswer = platform::kIdNo;

// Answers as told; a success opens the stream as a reader would.
int ProbeOpen(InputSource* source) {
    const std::string tag = source->format->name;
    const char* slash = std::strrchr(source->name->Text(), '/');
    gCalls.push_back(tag + ":" + (slash ? slash + 1 : source->name->Text()));
    auto it = gAnswers.find(tag);
    const int r = it == gAnswers.end() ? -10 : it->second;
    if (r >= 2 || r == 0) StreamOpen(&source->stream, kStreamBinary, source->name->Text());
    return r;
}

ServiceDescription* FsDescription(const char*) {
    if (gFsTag.empty()) return nullptr;
    auto* d = new ServiceDescription;
    d->formatTag = MakeFormatTag(gFsTag.c_str());
    if (gFsSized) {
        d->sizeX = 10;
        d->bits = 16;
    }
    return d;
}
ServiceDescription* LoadFs(const char* name) {
    gCalls.push_back("fs");
    return FsDescription(name);
}
ServiceDescription* LoadAny(const char* name) {
    gCalls.push_back("sd");
    return FsDescription(name);
}
int Question(void*, const char* text, const char* title, uint32_t flags) {
    EXPECT_STREQ(title, "Cannot detect the type of file... Open as binary?");
    EXPECT_EQ(flags & platform::kMbButtonMask, platform::kMbYesNo);
    const char* slash = std::strrchr(text, '/');
    gCalls.push_back(std::string("Q:") + (slash ? slash + 1 : text));
    return gQuestionAnswer;
}

FormatDesc Probe(const char* tag, const char* name, const char* extensions, uint32_t flags) {
    FormatDesc f;
    f.tag = MakeFormatTag(tag);
    f.name = name;
    f.extensions = extensions;
    f.flags = flags;
    f.open = &ProbeOpen;
    return f;
}

class OpenProbe : public DataSetFixture {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        formats = {Probe("AAA", "A", "aaa\0*qqq\0", 0),
                   Probe("BBB", "B", "bbb\0XYZ\0", 0),
                   Probe("NNN", "N", "nnn\0", kFormatNoProbe),
                   Probe("AAA", "A2", "aa2\0", 0),
                   Probe("FITS", "FITS", "fits\0", 0),
                   Probe("BINARY", "BIN", "bin\0", kFormatNoProbe)};
        for (FormatDesc& f : formats) ASSERT_EQ(ValidateFormatDesc(registry, &f), 1);
        InputFormatFilter(registry.input, registry.head);
        gAnswers.clear();
        gCalls.clear();
        gFsTag.clear();
        gFsSized = false;
        gQuestionAnswer = platform::kIdNo;
        savedHooks = TheServiceDescriptionHooks();
        TheServiceDescriptionHooks().loadFs = &LoadFs;
        TheServiceDescriptionHooks().load = &LoadAny;
        ClibSetMessageHook(nullptr, &Question);
    }
    void TearDown() override {
        TheServiceDescriptionHooks() = savedHooks;
        ClibSetMessageHook(nullptr, nullptr);
        ReleaseFormats(registry);
        DataSetFixture::TearDown();
    }
    int Open(const std::string& file, uint32_t listPosition = 0, const char* forced = nullptr) {
        PathName name;
        EXPECT_EQ(name.Set((dir + "/" + file).c_str()), 2);
        OpenRequest request;
        request.registry = &registry;
        request.listPosition = listPosition;
        if (forced) request.forcedFormat = MakeFormatTag(forced);
        InputSource source;
        const int r = OpenInputFile(&source, &request, &name);
        EXPECT_EQ(source.stream, nullptr);
        EXPECT_EQ(source.format, nullptr);
        EXPECT_EQ(source.name, nullptr);
        EXPECT_EQ(source.request, nullptr);
        return r;
    }
    std::vector<FormatDesc> formats;
    FormatRegistry registry;
    ServiceDescriptionHooks savedHooks;
};

TEST_F(OpenProbe, StagesAreTriedInOrder) {
    struct Case {
        const char* what;
        const char* file;
        std::map<std::string, int> answers;
        uint32_t listPosition;
        const char* forced;
        const char* fsTag;
        int question;
        int result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"extension, all formats, question No", "f.aaa", {}, 0, nullptr, "", platform::kIdNo, -17,
         {"A:f.aaa", "A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa", "sd", "Q:f.aaa"}},
        // A format the name points to that knew the file and found it unusable: not
        // probed again, and its answer is the result, without the question.
        {"-22 by extension is not probed again", "f.aaa", {{"A", -22}}, 0, nullptr, "",
         platform::kIdNo, -22, {"A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa", "sd"}},
        {"-23 by extension: corrupt, no question", "f.aaa", {{"A", -23}}, 0, nullptr, "",
         platform::kIdYes, -23, {"A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa", "sd"}},
        {"-24 by extension: bad header, no question", "f.aaa", {{"A", -24}}, 0, nullptr, "",
         platform::kIdYes, -24, {"A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa", "sd"}},
        {"1 by extension: no data, no question", "f.aaa", {{"A", 1}}, 0, nullptr, "",
         platform::kIdYes, 1, {"A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa", "sd"}},
        {"the dialog's format found the file corrupt", "f.qqq", {{"B", -23}}, 2, nullptr, "",
         platform::kIdYes, -23, {"B:f.qqq", "A:f.qqq", "A2:f.qqq", "FITS:f.qqq", "sd"}},
        {"a later format that reads the file still wins", "f.aaa", {{"A", -23}, {"FITS", 2}}, 0,
         nullptr, "", platform::kIdNo, 2, {"A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa"}},
        {"the service description's format before the known failure", "f.aaa",
         {{"A", -23}, {"N", 2}}, 0, nullptr, "NNN", platform::kIdNo, 2,
         {"A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa", "sd", "N:f.aaa"}},
        {"-1 by extension (not its format) still asks", "f.aaa", {{"A", -1}}, 0, nullptr, "",
         platform::kIdNo, -17, {"A:f.aaa", "B:f.aaa", "A2:f.aaa", "FITS:f.aaa", "sd", "Q:f.aaa"}},
        {"unknown extension, question Yes opens as binary", "f.qqq", {{"BIN", 2}}, 0, nullptr,
         "", platform::kIdYes, 2,
         {"A:f.qqq", "B:f.qqq", "A2:f.qqq", "FITS:f.qqq", "sd", "Q:f.qqq", "BIN:f.qqq"}},
        {"extension found without regard to case", "f.xyz", {{"B", 2}}, 0, nullptr, "", 0, 2,
         {"B:f.xyz"}},
        {"forced FITS", "f.aaa", {{"FITS", 2}}, 0, "FITS", "BBB", 0, 2, {"FITS:f.aaa"}},
        {"forced JPEG tries nothing", "f.aaa", {}, 0, "JPEG", "", 0, -10, {}},
        {"no extension: the .fs format before the forced one", "f", {{"B", 2}}, 0, "FITS",
         "BBB", 0, 2, {"fs", "B:f"}},
        {"list position -12 and no extension match", "f.qqq", {{"B", -12}}, 2, nullptr, "", 0,
         -13, {"B:f.qqq"}},
        {"-7 keeps only formats of the same tag", "f.aaa", {{"A", -7}}, 0, nullptr, "",
         platform::kIdNo, -17, {"A:f.aaa", "A2:f.aaa", "sd", "Q:f.aaa"}},
        {"the service description names a never-probed format", "f.qqq", {{"N", 2}}, 0,
         nullptr, "NNN", 0, 2, {"A:f.qqq", "B:f.qqq", "A2:f.qqq", "FITS:f.qqq", "sd", "N:f.qqq"}},
        {"empty file by extension", "e.aaa", {{"A", 0}}, 0, nullptr, "", 0, 0, {"A:e.aaa"}},
    };
    Write("f.aaa", "data");
    Write("f.qqq", "data");
    Write("f.xyz", "data");
    Write("f", "data");
    Write("e.aaa", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gAnswers = c.answers;
        gCalls.clear();
        gFsTag = c.fsTag;
        gQuestionAnswer = c.question;
        EXPECT_EQ(Open(c.file, c.listPosition, c.forced), c.result);
        EXPECT_EQ(gCalls, c.calls);
    }
    // A described size and type without a registered format: -17 without the question.
    gCalls.clear();
    gAnswers.clear();
    gFsTag = "ZZZ";
    gFsSized = true;
    EXPECT_EQ(Open("f.qqq"), -17);
    EXPECT_EQ(gCalls.back(), "sd");
    ExpectContains(Log(), {"'f.qqq' - no format recognises it, and its description gives its sizes and sample type"});
    // Without a user interface the question takes its default answer, No, and is logged.
    ClibSetMessageHook(nullptr, nullptr);
    platform::SetMessageBoxAnswer(0);
    unsetenv(platform::kMessageBoxAnswerVariable);
    gFsTag.clear();
    gCalls.clear();
    EXPECT_EQ(Open("f.qqq"), -17);
    EXPECT_EQ(gCalls.back(), "sd");
    ExpectContains(Log(), {"Cannot detect the type of file... Open as binary?: " + dir + "/f.qqq",
                           "Source format: \"B\".", "'" + dir + "/f.aaa' - user abort"});
}

TEST_F(OpenProbe, NamesWithAPercentExtension) {
    Write("d.nnn", "data");
    Write("d", "data");
    Write("d.XYZ", "data");
    gAnswers = {{"N", 2}, {"A", 2}, {"B", 2}};
    // The text after '%' selects the formats by extension: every format when the file
    // it names exists, else the probed ones under the name spelled as their list has it.
    EXPECT_EQ(Open("d.%nnn"), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"N:d.nnn"}));
    gCalls.clear();
    EXPECT_EQ(Open("d.%NNN"), -13);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(Open("d.%xyz"), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"B:d.XYZ"}));
    // An empty text opens only through the .fs description.
    gCalls.clear();
    gFsTag = "AAA";
    EXPECT_EQ(Open("d.%"), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"fs", "A:d"}));
    gCalls.clear();
    EXPECT_EQ(Open("nothing.%aaa"), -13);
    EXPECT_TRUE(gCalls.empty());
    // A name that ends with a separator holds no file name.
    gCalls.clear();
    EXPECT_EQ(Open("sub/"), -2);
    EXPECT_TRUE(gCalls.empty());
    ExpectContains(Log(), {"/sub/' - no such file or directory"});
    // Names that cannot name a file here carry the invalid mark: -13 before any format,
    // '%' names alike. A component longer than a file name may be, a path longer than a path.
    const std::string longName(300, 'n'), longPath = std::string(2100, 'd') + "/" + std::string(2100, 'e');
    for (const std::string& bad : {longName + ".aaa", longName + ".%aaa", longPath + "/f.aaa"}) {
        PathName name;
        ASSERT_EQ(name.Set((dir + "/" + bad).c_str()), 2);
        EXPECT_TRUE(name.Invalid());
        EXPECT_EQ(Open(bad), -13);
        EXPECT_TRUE(gCalls.empty());
        ExpectContains(Log(), {"(" + dir + "/" + bad + ") - unsupported"});
    }
    PathName fine;
    ASSERT_EQ(fine.Set((dir + "/" + std::string(255, 'n')).c_str()), 2);
    EXPECT_FALSE(fine.Invalid());
}

// ---- A raw file with its service description ---------------------------------------------

int RawTestOpen(InputSource* source) { return RawOpen(source, nullptr); }

TEST_F(OpenProbe, RawFileWithServiceDescriptionReadsTheGeneratorsValues) {
    FormatDesc raw = Probe("RAWT", "Raw test", "raw\0", 0);
    raw.open = &RawTestOpen;
    ASSERT_EQ(ValidateFormatDesc(registry, &raw), 1);
    TheServiceDescriptionHooks() = savedHooks;  // the service-file loaders
    const uint32_t W = 1024, H = 768;
    const std::string data = BigEndianFrames(W, H, 1);
    // The data file and its service file describing 1024 x 768 big-endian i16 with zero 32768.
    auto described = [&](const std::string& name, const std::string& bytes) {
        Write(name + ".fs", "SEL(URL=\"" + name + ".raw\")\n{\n [{" + ServiceSectionName() +
                                "}]\n SIZEX=1024\n SIZEY=768\n BITPIX=16\n BYTESWAP=1\n BZERO=32768\n}\n");
        return Write(name + ".raw", bytes);
    };
    const std::string path = described("img", data);

    KeepReceiver receiver;
    ASSERT_EQ(OpenThroughRegistry(&registry, path, &receiver), 2);
    ASSERT_NE(receiver.kept, nullptr);
    DataSet* d = receiver.kept;
    EXPECT_EQ(testing_io::XY(*d), testing_io::XY(1024, 768));
    EXPECT_EQ(d->TotalFrames(), 1u);
    EXPECT_EQ(d->zero, 32768.0);
    EXPECT_EQ(d->sourceName, "<NAME>" + path);
    EXPECT_STREQ(d->TagText(), "BINARY");
    EXPECT_EQ(d->windowKernel, &InputReadKernel1Swapped);
    ExpectContains(Log(), {"Input file: '" + path + "'", "Source format: \"Raw test\"."});

    struct Window {
        int64_t x, y;
        int32_t w, h;
        int32_t wantW, wantH;
        uint32_t flags;
    };
    const Window windows[] = {{0, 0, 1024, 768, 1024, 768, 0},
                              {0, 100, 1024, 3, 1024, 3, 0},
                              {500, 300, 3, 40, 3, 40, 0},
                              {1000, 700, 100, 100, 24, 68, kWindowWidthClipped | kWindowHeightClipped}};
    for (const Window& c : windows) {
        ReadWindow w{0, 0, c.x, c.y, c.w, c.h, 0, 1, 0};
        ASSERT_TRUE(Read(d, &w));
        EXPECT_EQ(w.flags, c.flags);
        ASSERT_EQ(w.width, c.wantW);
        ASSERT_EQ(w.height, c.wantH);
        for (int32_t y = 0; y < c.wantH; ++y)
            for (int32_t x = 0; x < c.wantW; ++x)
                ASSERT_EQ(At(x, y), Sample(c.x + x, c.y + y, 0)) << x << "," << y;
    }

    // A truncated copy: the description is clipped to the rows the file holds.
    const std::string cut = described("cut", data.substr(0, W * 2 * 300 + 1000));
    ASSERT_EQ(OpenThroughRegistry(&registry, cut, &receiver), 2);
    DataSet* c = receiver.kept;
    EXPECT_EQ(c->sizeX, 1024);
    EXPECT_EQ(c->cropSizeY, 300);
    ReadWindow w{0, 0, 0, 0, 1024, 768, 0, 1, 0};
    ASSERT_TRUE(Read(c, &w));
    EXPECT_EQ(w.height, 300);
    EXPECT_EQ(At(1023, 299), Sample(1023, 299, 0));
}

// ---- Files that are not what their name says --------------------------------------------------

// What the status line was given, formatted.
std::vector<std::string> gStatus;
int RecordStatus(int, int code, int, const char* format, const char* name) {
    char line[512];
    std::snprintf(line, sizeof line, format, name);
    gStatus.push_back(std::to_string(code) + " " + line);
    return 1;
}
int gQuestions = 0;
int CountQuestion(void*, const char*, const char*, uint32_t) {
    ++gQuestions;
    return platform::kIdNo;
}

// Through the built-in formats: a file named .fits that is empty, or cut short before its
// first whole row, is reported as such in the log and on the status line, without the question
// whether to read it as raw data; prose named .fits is no format's, so the question
// comes, and a No is reported as the user's.
TEST_F(DataSetFixture, BadFilesNamedLikeFitsSayWhy) {
    testing_io::BuiltinFormats formats;
    std::string header;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                   16",
                             "NAXIS   =                    2", "NAXIS1  =                  100",
                             "NAXIS2  =                  100", "END"}) {
        std::string c = card;
        c.resize(80, ' ');
        header += c;
    }
    header.resize(2880, ' ');
    struct Case {
        const char* file;
        std::string bytes;
        int result;
        int questions;
        std::vector<std::string> log;  // lines, each after "'" and the path
        std::string status;            // the status line's text, "%s" standing for the path
    };
    const std::string prose = "Notes of the night.\nClouds after midnight; the seeing was poor.\n";
    const Case cases[] = {
        // 20000 bytes of data announced, 100 there: not a whole row of 200 bytes.
        {"cut.fits", header + std::string(100, '\x01'), -23, 0,
         {"' - fits header unit 1: data run past the end of the file"},
         "'cut.fits' holds 100 bytes of data: one row of 100 samples of 2 bytes, as its FITS header gives, needs 200"},
        // Cut in its header, before the END card and after it.
        {"head.fits", header.substr(0, 250), -23, 0, {"' - fits header unit 1: header runs past the end of the file"},
         "'head.fits' holds 250 bytes: its FITS header needs at least 2880 (the file ends before its END card)"},
        {"pad.fits", header.substr(0, 1000), -23, 0, {"' - fits header unit 1: header runs past the end of the file"},
         "'pad.fits' holds 1000 bytes: its FITS header needs 2880"},
        {"empty.fits", "", 1, 0, {"' - data is empty [not processed]"}, "'%s' - data is empty [not processed]"},
        {"notes.fits", prose + prose + prose, -17, 1, {"' - not a fits file", "' - user abort"}, "'%s' - user abort"},
    };
    StatusLineHooks hooks{nullptr, &RecordStatus};
    SetStatusLineHooks(&hooks);
    ClibSetMessageHook(nullptr, &CountQuestion);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        gStatus.clear();
        gQuestions = 0;
        const std::string path = Write(c.file, c.bytes);
        testing_io::KeepReceiver receiver;
        EXPECT_EQ(testing_io::OpenThroughRegistry(&formats.registry, path, &receiver), c.result);
        EXPECT_EQ(receiver.kept, nullptr);
        EXPECT_EQ(gQuestions, c.questions);
        for (const std::string& line : c.log)
            testing_io::ExpectContains(Log(), {"'" + path + line});
        std::string status = c.status;
        if (const size_t at = status.find("%s"); at != std::string::npos) status.replace(at, 2, path);
        EXPECT_EQ(gStatus, std::vector<std::string>{"-3 " + status});
    }
    // 10000 bytes there: the 50 whole rows open, and the status line says what is missing.
    gStatus.clear();
    static std::vector<std::string> warned;
    warned.clear();
    StatusLineHooks warnings{[](int, int code, int, const char* text) {
                                 warned.push_back(std::to_string(code) + " " + text);
                                 return 1;
                             },
                             &RecordStatus};
    SetStatusLineHooks(&warnings);
    const std::string path = Write("part.fits", header + std::string(10000, '\x01'));
    testing_io::KeepReceiver receiver;
    EXPECT_EQ(testing_io::OpenThroughRegistry(&formats.registry, path, &receiver), 2);
    ASSERT_NE(receiver.kept, nullptr);
    EXPECT_EQ(testing_io::XY(*receiver.kept), testing_io::XY(100, 50));
    EXPECT_EQ(Value(receiver.kept, 99, 49), 257.0);
    EXPECT_EQ(warned, std::vector<std::string>{"-2 'part.fits' holds 50 of the 100 rows its header gives"});
    EXPECT_TRUE(gStatus.empty());
    ClibSetMessageHook(nullptr, nullptr);
    SetStatusLineHooks(nullptr);
}

// A file its format knows as its own but cannot read is refused with the reason on the
// status line (in place of "'...' - error"), and no question whether to read it as raw data:
// a bitmap, an SPE and a FITS file shorter than their headers say (one byte of a bitmap, a
// FITS file shorter than one card), and a FITS header without the axes of an image.
TEST_F(DataSetFixture, RefusalsNameTheirReasonOnTheStatusLine) {
    testing_io::BuiltinFormats formats;
    std::string bmp = "BM";
    for (uint32_t v : {54u + 64u, 0u, 54u, 40u, 30u, 8u})
        bmp += std::string(reinterpret_cast<const char*>(&v), 4);
    bmp += std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0') + std::string(64, '\x05');
    std::string spe(4100, '\0');
    spe[42] = 10, spe[656] = 10, spe[108] = 3;  // 10 x 10 unsigned 16-bit, older header
    auto card = [](std::string text) {
        text.resize(80, ' ');
        return text;
    };
    const std::string fits = card("SIMPLE  =                    T");
    const struct {
        const char* file;
        std::string bytes;
        const char* said;
        int result;
    } cases[] = {
        {"short.bmp", bmp,
         "'short.bmp' holds 64 bytes of pixel data: one row of 30 pixels of 24 bits, as its BMP "
         "header gives, needs 90",
         -24},
        {"one.bmp", "B", "'one.bmp' holds 1 bytes: its BMP headers need 18", -24},
        {"head.spe", spe.substr(0, 600), "'head.spe' holds 600 bytes: an SPE header needs 4100",
         -24},
        {"short.spe", spe + std::string(15, '\x01'),
         "'short.spe' holds 15 bytes of data: one row of 10 samples of 2 bytes, as its SPE header "
         "gives, needs 20",
         -24},
        {"tiny.fits", fits.substr(0, 30),
         "'tiny.fits' holds 30 bytes: its FITS header needs at least 2880 (the file ends before "
         "its END card)",
         -23},
        {"axis.fits",
         fits + card("BITPIX  =                    8") + card("END") +
             std::string(2880 - 240 + 80, ' '),
         "'axis.fits' - its FITS header gives no NAXIS", -24},
    };
    StatusLineHooks hooks{nullptr, &RecordStatus};
    SetStatusLineHooks(&hooks);
    ClibSetMessageHook(nullptr, &CountQuestion);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        gStatus.clear();
        gQuestions = 0;
        testing_io::KeepReceiver receiver;
        EXPECT_EQ(
            testing_io::OpenThroughRegistry(&formats.registry, Write(c.file, c.bytes), &receiver),
            c.result);
        EXPECT_EQ(gQuestions, 0);
        EXPECT_EQ(gStatus, std::vector<std::string>{std::string("-3 ") + c.said});
        testing_io::ExpectContains(Log(), {c.said});
    }
    ClibSetMessageHook(nullptr, nullptr);
    SetStatusLineHooks(nullptr);
}

// What the name of an open file holds is looked at again: the file moved away and back, set
// aside by the program's own save (nothing to say, nor a change of its data), and for a
// table read through a decoded copy, rewritten twice (each said) and deleted.
TEST_F(DataSetFixture, ANameThatNoLongerHoldsTheFileReadIsSaid) {
    const std::string path = Write("cube.tst", BigEndianFrames(4, 3, 2));
    DataSet* d = Describe(path, 4, 3, 2);
    std::string note;
    EXPECT_FALSE(DataSetLookAtName(d, &note));
    ASSERT_EQ(std::rename(path.c_str(), folder.File("away.tst").c_str()), 0);
    EXPECT_TRUE(DataSetLookAtName(d, &note));
    EXPECT_EQ(note, "'cube.tst' was moved while it was open: the program reads the file it opened");
    EXPECT_EQ(DataSetNameSaveNote(d), "'cube.tst' was moved while it was open: saved as it was opened");
    EXPECT_FALSE(DataSetLookAtName(d, &note));  // said once
    ASSERT_EQ(std::rename(folder.File("away.tst").c_str(), path.c_str()), 0);
    EXPECT_TRUE(DataSetLookAtName(d, &note));
    EXPECT_EQ(note, "");
    EXPECT_EQ(DataSetNameSaveNote(d), "");
    EXPECT_FALSE(DataSetLookAtFile(d, 0));
    ASSERT_EQ(StreamVacateFile(path.c_str(), false), 2);
    EXPECT_FALSE(DataSetLookAtName(d, &note));
    EXPECT_FALSE(DataSetLookAtFile(d, 1));
    EXPECT_EQ(Value(d, 3, 2, 1), Sample(3, 2, 1));
    NoteFileChanged(d, 0, FrameHeld::kWhole);  // a note of a file closed goes with it
    d->Release();
    EXPECT_EQ(TakeFileChangeNote(), "");

    testing_io::BuiltinFormats formats;
    const std::string table = Write("t.txt", "SEPARATOR=,\n1,2,3\n4,5,6\n");
    testing_io::KeepReceiver receiver;
    ASSERT_EQ(testing_io::OpenThroughRegistry(&formats.registry, table, &receiver), 2);
    ASSERT_NE(receiver.kept, nullptr);
    ASSERT_NE(receiver.kept->stream->mode & kStreamTemporary, 0u);
    ASSERT_EQ(chmod(table.c_str(), 0604), 0);  // its permissions alone changed: no other file
    EXPECT_FALSE(DataSetLookAtName(receiver.kept, &note));
    const std::string replaced =
        "'t.txt' was replaced while it was open: the program reads the file it opened; open it again for the new one";
    for (const char* text : {"SEPARATOR=,\n7,8,9\n", "SEPARATOR=,\n0,0,0\n1,1,1\n"}) {
        Write("t.txt", text);
        EXPECT_TRUE(DataSetLookAtName(receiver.kept, &note));
        EXPECT_EQ(note, replaced);
        EXPECT_FALSE(DataSetLookAtName(receiver.kept, &note));
    }
    EXPECT_EQ(Value(receiver.kept, 2, 1), 6.0);
    ASSERT_EQ(std::remove(table.c_str()), 0);
    EXPECT_TRUE(DataSetLookAtName(receiver.kept, &note));
    EXPECT_EQ(note, "'t.txt' was deleted while it was open: the program reads the file it opened");
    EXPECT_EQ(DataSetNameSaveNote(receiver.kept), "'t.txt' was deleted while it was open: saved as it was opened");
    // A table's "#data" file is looked at as the table: each rewrite said once, then its deletion.
    KeepReceiver rows;
    ASSERT_EQ(OpenThroughRegistry(&formats.registry, Write("d.txt", "#data " + Write("rows.txt", "1 2\n")), &rows), 2);
    for (const char* text : std::initializer_list<const char*>{"5 6 7\n", "7 8 9 10\n", nullptr}) {
        EXPECT_TRUE(text ? !Write("rows.txt", text).empty() : std::remove(folder.File("rows.txt").c_str()) == 0);
        EXPECT_TRUE(DataSetLookAtName(rows.kept, &note) && !DataSetLookAtName(rows.kept, &note) && Value(rows.kept, 1, 0) == 2);
        EXPECT_EQ(DataSetNameSaveNote(rows.kept), std::string("'rows.txt' (rows of 'd.txt') was ") +
                                                      (text ? "rewritten" : "deleted") + " while it was open: saved as it was opened");
    }
}

// A file rewritten in place is read only while what gave its layout is as it was (else said and
// refused); permissions are no change; growth and cuts are said; a close leaves another's note.
TEST_F(DataSetFixture, AFileRewrittenInPlaceIsReadByTheLayoutItWasOpenedWith) {
    testing_io::BuiltinFormats formats;
    auto unit = [](std::initializer_list<std::string> cards, std::string data) {
        std::string h;
        for (std::string c : cards) h += c.append((80 - c.size() % 80) % 80, ' ');
        return h.append(2879 - (h.size() + 2879) % 2880, ' ') + data.append((2880 - data.size() % 2880) % 2880, '\0');
    };
    auto fits = [&](const std::string& bitpix, const std::string& more, char fill) {  // 16 x 4 samples
        return unit({"SIMPLE  = T", "BITPIX  = " + bitpix, "NAXIS   = 2", "NAXIS1  = 16", "NAXIS2  = 4", more, "END"},
                    std::string(64 * std::abs(std::stoi(bitpix)) / 8, fill));
    };
    auto inherits = [&](const std::string& observer) {  // an extension that takes the primary's cards
        return unit({"SIMPLE  = T", "BITPIX  = 8", "NAXIS   = 0", "EXTEND  = T", "OBSERVER= '" + observer + "'", "END"}, "") +
               unit({"XTENSION= 'IMAGE   '", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 16", "NAXIS2  = 4", "PCOUNT  = 0",
                     "GCOUNT  = 1", "INHERIT = T", "END"}, std::string(128, 1));
    };
    auto spe = [](int at, char byte) {  // 4 x 2 unsigned 16-bit samples (older header), a byte set
        std::string h(4100, '\0');
        h[42] = 4, h[656] = 2, h[108] = 3, h[1446] = 1, h += std::string(16, '\x01'), h[at] = byte;
        return h;
    };
    int64_t tick = 1000000000;  // each rewrite moves the file's times on past the clock's tick
    auto rewrite = [&](DataSet* d, const std::string& name, const std::string& bytes) {
        const timespec times[2] = {{++tick, 0}, {tick, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, Write(name, bytes).c_str(), times, 0), 0);
        return DataSetLookAtFileNow(d);
    };
    const struct { std::string file, opened, now; double value; } rows[] = {  // at (0, 0); -999999: not read
        {"r.fits", fits("16", "", 1), fits("16", "", 2), 514},
        {"r.fits", fits("16", "", 1), fits("16", "BZERO   = 32768", 1), -999999},
        {"r.fits", fits("32", "", 1), fits("-32", "", 1), -999999},
        {"r.fits", fits("16", "", 1), fits("16", std::string(3200, ' '), 1), -999999},
        {"r.fits", inherits("A"), inherits("B"), -999999},  // the primary header it takes cards from
        {"r.spe", spe(200, 0), spe(200, 'x'), 257},  // a field the layout does not use
        {"r.spe", spe(0, 0), spe(108, 2), -999999}};
    for (const auto& row : rows) {
        SCOPED_TRACE(&row - rows);
        testing_io::KeepReceiver receiver;
        ASSERT_EQ(OpenThroughRegistry(&formats.registry, Write(row.file, row.opened), &receiver), 2);
        DataSet* d = receiver.kept;
        EXPECT_TRUE(rewrite(d, row.file, row.now) && Value(d, 0, 0) == row.value);
        if (&row == rows + 1) {  // back: read
            EXPECT_TRUE(rewrite(d, row.file, row.opened) && Value(d, 0, 0) == 257);
        }
        TakeFileChangeNote();
    }
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"f.fits", fits("16", "", 1)}, {"s.spe", spe(0, 0)}}) {
        Write(name.substr(0, 1) + ".fs", "SEL(URL=\"" + name + "\")\n{\n [{" + ServiceSectionName() + "}]\n FPS=2.5\n}\n");
        testing_io::KeepReceiver r;  // the rate a description states is the data's, whatever reads them
        EXPECT_TRUE(OpenThroughRegistry(&formats.registry, Write(name, bytes), &r) == 2 && r.kept->frameRateStated != 0) << name;
    }
    const std::string path = Write("g.tst", BigEndianFrames(4, 3, 2));
    DataSet* d = Describe(path, 4, 3, 2);
    ServiceDescription own;
    for (const char* fs : {"", "[{g.tst}]\nSIZEX=3\n", ""}) {  // the program's, another's, the program's
        ASSERT_TRUE(*fs != '\0' ? (Write("g.fs", fs), true) : SaveServiceDescription(&own, path.c_str(), nullptr, false));
        EXPECT_TRUE(rewrite(d, "g.tst", BigEndianFrames(4, 3, 2)) && Value(d, 3, 2, 1) == (*fs ? -999999.0 : Sample(3, 2, 1)));
    }
    DataSet* one = Describe(Write("one.tst", BigEndianFrames(4, 3, 1)), 4, 3, 1);  // one frame, grown by one
    EXPECT_TRUE(rewrite(one, "one.tst", BigEndianFrames(4, 3, 2)) && DataSetChangeSaveNote(one).find("the frame it had when opened, as it is now;") != std::string::npos);
    one->Release();
    DataSet* other = Describe(Write("o.tst", BigEndianFrames(4, 3, 1)), 4, 3, 1);  // its permissions taken away
    EXPECT_TRUE(chmod(other->stream->name.c_str(), 0) == 0 && !DataSetLookAtFileNow(other));
    EXPECT_TRUE(rewrite(d, "g.tst", BigEndianFrames(4, 3, 3)));  // grown by a frame
    EXPECT_EQ(DataSetChangeSaveNote(d), "'g.tst' grew while it was open: the save holds the 2 frames it had when opened, "
                                        "as they are now; open it again for the rest");
    EXPECT_EQ(DataSetFrameHeldNow(d, 1), FrameHeld::kWhole);  // it ends where the file held when opened ends
    ASSERT_EQ(truncate(path.c_str(), 4 * 3 * 2 + 6), 0);
    EXPECT_TRUE(DataSetLookAtFileNow(d) && DataSetFrameHeldNow(d, 1) == FrameHeld::kPart);
    EXPECT_EQ(DataSetChangeSaveNote(d), "'g.tst' was cut short while it was open: the save reads what is left of it, and a frame it no longer holds is not written");
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    NoteFileChanged(d, 0, DataSetFrameHeldNow(d, 0));
    other->Release();
    EXPECT_EQ(TakeFileChangeNote(), "'g.tst' changed while it was open: it holds 0 of the 48 bytes it held, and nothing of frame 1");
    d->Release();
}

}  // namespace
}  // namespace orva
