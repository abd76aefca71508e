// The raw BINARY format: opening a raw file with the positions of its service
// description, RawOpen over a reader's layout, and writing raw samples through
// the output writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/error_codes.h"
#include "common/printf_format.h"
#include "data/element_type.h"
#include "data_set_fixture.h"
#include "io/file_layout.h"
#include "io/format_registry.h"
#include "io/formats/binary/raw_reader.h"
#include "io/formats/binary/raw_writer.h"
#include "io/input_source.h"
#include "io/old_service_file.h"
#include "io/read_kernel.h"
#include "io/redescribe.h"
#include "io/service_description.h"
#include "platform/message_box.h"
#include "test_support.h"
#include "write_source_fixture.h"

namespace orva {
namespace {

using testing_io::DataSetFixture;
using testing_io::KeepReceiver;

// Closing a data set writes its service file back (FSSave on) while this lives.
struct SaveOnClose {
    DataSetServices saved = TheDataSetServices();
    SaveOnClose() { TheDataSetServices().saveServiceFiles = true; }
    ~SaveOnClose() { TheDataSetServices() = saved; }
};

class RawFormat : public DataSetFixture {
protected:
    // A ".fs" description of a data file with the given extra keys.
    void WriteFs(const std::string& data, const std::string& keys) {
        const std::string base = data.substr(0, data.rfind('.'));
        Write(base + ".fs", "SEL(URL=\"" + data + "\")\n{\n [{" + std::string(ServiceSectionName()) +
                                "}]\n" + keys + "}\n");
    }
    int Open(const std::string& file) {
        return testing_io::OpenThroughRegistry(&registry, dir + "/" + file, &receiver);
    }
    testing_io::BuiltinFormats formats;
    FormatRegistry& registry = formats.registry;
    KeepReceiver receiver;
};

TEST_F(RawFormat, ServiceDescriptionPositionsAreHeldAgainstTheFile) {
    Write("a.dat", std::string(1000, '\x01'));
    struct Case {
        const char* keys;
        int64_t begin, end;
    };
    const Case cases[] = {
        {" SIZEX=10\n BITPIX=8\n BEGINPOS=100\n ENDPOS=600\n", 100, 600},
        // ENDPOS beyond the file is ignored; one not after the offset gives the file's end.
        {" SIZEX=10\n BITPIX=8\n BEGINPOS=200\n ENDPOS=5000\n", 200, 1000},
        {" SIZEX=10\n BITPIX=8\n BEGINPOS=300\n ENDPOS=300\n", 300, 1000},
        {" SIZEX=10\n BITPIX=8\n", 0, 1000},
    };
    testing_util::ProgramLogCapture said;
    for (const Case& c : cases) {
        WriteFs("a.dat", c.keys);
        ASSERT_EQ(Open("a.dat"), 2) << c.keys;
        ASSERT_NE(receiver.kept, nullptr);
        EXPECT_EQ(receiver.kept->dataBegin, c.begin) << c.keys;
        EXPECT_EQ(receiver.kept->dataEnd, c.end) << c.keys;
        EXPECT_STREQ(receiver.kept->TagText(), "BINARY");
        ASSERT_NE(receiver.kept->service, nullptr);
        EXPECT_EQ(receiver.kept->service->state, 1);  // marked as applied
    }
    // The end past the file stays in its rewritten description as the user wrote it.
    WriteFs("a.dat", " SIZEX=10\n BITPIX=8\n BEGINPOS=200\n ENDPOS=5000\n");
    ASSERT_EQ(Open("a.dat"), 2);
    receiver.kept->service->fileLength = 1000;  // as a close sets it
    ASSERT_TRUE(SaveServiceDescription(receiver.kept->service, (dir + "/a.dat").c_str(), nullptr, false));
    testing_io::ExpectContains(testing_util::ReadText(dir + "/a.fs"), {" BEGINPOS=200\n ENDPOS=5000\n"});
    // Data that would begin at or past the file's end are not there: the file is refused
    // by name, its header never read as samples. An end not taken as written is said.
    WriteFs("a.dat", " SIZEX=10\n BITPIX=8\n BEGINPOS=1000\n");
    EXPECT_EQ(Open("a.dat"), kErrUnsupported2);
    testing_io::ExpectContains(
        said.Text(), {"'a.dat' holds 1000 bytes: its description's data begin at byte 1000 (BEGINPOS)",
                      "'a.dat' holds 1000 bytes: its description's data end at byte 5000 (ENDPOS); read to its end",
                      "'a.dat' - its description's data end at byte 300 (ENDPOS), not after they begin at byte 300: "
                      "read to its end at byte 1000"});
}

TEST_F(RawFormat, OpenResultsWithoutFileStreamOrData) {
    // An empty file: 1, and no data set.
    EXPECT_EQ(testing_io::OpenWithReader(nullptr, Write("empty.dat", ""), &receiver, &BinaryOpen),
              1);
    EXPECT_EQ(receiver.kept, nullptr);
    // No request or no stream: -1.
    InputSource bare;
    EXPECT_EQ(BinaryOpen(&bare), -1);
    EXPECT_EQ(RawOpen(&bare, nullptr, 0, nullptr, false), -1);
}

TEST_F(RawFormat, RawOpenTakesTheReadersLayoutAndDataSet) {
    const std::string path = Write("r.bin", std::string(4096, '\x02'));
    FileLayout layout;
    layout.type = kTypeI16;
    layout.bits = 16;
    layout.sizeX = 32;
    layout.sizeY = 16;
    layout.flags = kFlagSampleSize | kFlagSizeX | kFlagSizeY | kFlagBeginPos;
    layout.dataOffset = 512;
    layout.dataEnd = 99999;  // past the file: the file's end
    DataSet* dataSet = DataSet::Create(MakeFormatTag("BINARY"));
    ASSERT_NE(dataSet, nullptr);
    ASSERT_EQ(testing_io::OpenWithReader(
                  FormatBinary(), path, &receiver,
                  [&](InputSource* source) {
                      EXPECT_EQ(StreamOpen(&source->stream, kStreamBinary, path.c_str()), 2);
                      return RawOpen(source, &layout, 0, dataSet, true);
                  }),
              2);
    EXPECT_EQ(receiver.kept, dataSet);
    EXPECT_EQ(dataSet->dataBegin, 512);
    EXPECT_EQ(dataSet->dataEnd, 4096);
    EXPECT_EQ(dataSet->sizeX, 32);
    EXPECT_EQ(dataSet->flags & 7, 7u);  // the type counts as stated
    // A plain layout is no component: the raw reader's own one goes along.
    EXPECT_EQ(testing_io::FormatInfoClass(dataSet), &kBinaryInfoId);
    dataSet->Release();                 // the receiver keeps its own reference
}

// Without a description the sizes are guessed from the length: the square that the
// samples fill (1000 bytes of 16-bit samples: 22 x 22), read as an image; the same when
// a file of unknown kind is opened as binary at the user's word.
TEST_F(RawFormat, FileWithoutDescriptionOpensAtAGuessedSizeAndReads) {
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(i / 2 * 3 - 700);
        std::memcpy(&bytes[i], &v, 2);
    }
    Write("a.dat", bytes);
    Write("a.qqq", bytes);
    platform::SetMessageBoxAnswer(platform::kIdYes);
    for (const char* name : {"a.dat", "a.qqq"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Open(name), 2);
        DataSet* d = receiver.kept;
        EXPECT_EQ(testing_io::XY(*d), testing_io::XY(22, 22));
        EXPECT_EQ(d->cropSizeY, 22);
        EXPECT_EQ(d->input.type & (kTypeImage | kTypeVector), kTypeImage);
        EXPECT_EQ(Value(d, 5, 3), (3 * 22 + 5) * 3 - 700);
        EXPECT_EQ(Value(d, 21, 21), (21 * 22 + 21) * 3 - 700);
    }
    platform::SetMessageBoxAnswer(0);
    // The guess itself: the square of count / depth, the depth dropped when no square of
    // it fits; a stated size leaves the fitting to the sizes it states.
    struct Guess {
        int64_t x, y, z;
        uint64_t flags;
        int64_t count;
        int64_t ex, ey, ez;
    } guesses[] = {{0, 1, 1, 0, 1000, 31, 31, 1},      {0, 1, 4, 0, 1000, 15, 15, 4},
                   {0, 1, 4, 0, 3, 1, 1, 1},           {0, 1, 0, 0, 0, 0, 1, 1},
                   {40, 1, 1, kFlagSizeX, 1000, 40, 1, 1}, {0, 7, 1, kFlagSizeY, 1000, 142, 7, 1}};
    for (const Guess& g : guesses) {
        int64_t x = g.x, y = g.y, z = g.z;
        TheLayoutServices().guessSizesFromCount(&x, &y, &z, g.flags, g.count);
        EXPECT_EQ(std::vector<int64_t>({x, y, z}), std::vector<int64_t>({g.ex, g.ey, g.ez})) << g.count;
    }
}

// A description that promises more than its file holds is fitted to the file, with the
// changes in the log; one whose rows the file cannot hold is refused, saying why.
TEST_F(RawFormat, DescriptionIsFittedToItsFileOrRefused) {
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    Write("a.dat", bytes);
    struct Case {
        const char* keys;
        int result;
        int64_t x, y, z;
        uint32_t sections, frames;
        const char* log;
    } cases[] = {
        // A depth of 2^62 and 2^31 - 1 sections beside 20000 bytes: the planes that fit, one section.
        {" SIZEX=100\n SIZEY=100\n SIZEZ=4611686018427387904\n SECTIONS=2147483647\n BITPIX=8\n", 2, 100, 100,
         2, 1, 1, "correct fs read data: Z=4611686018427387904, new Z=2"},
        // 1000 sections of a 100 x 100 picture: the two sections the file holds, of one frame.
        {" SIZEX=100\n SIZEY=100\n BITPIX=8\n SECTIONS=1000\n", 2, 100, 100, 1, 2, 1,
         "correct fs read data: Sections=1000, new Sections=2"},
        // No row of a million 8-bit samples in 20000 bytes.
        {" SIZEX=1000000\n BITPIX=8\n", -12, 0, 0, 0, 0, 0,
         "correct fs read data: 20000 bytes of data hold no row of W=1000000 (Channels=1, bits=8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        WriteFs("a.dat", c.keys);
        if (receiver.kept) receiver.kept->Release();
        receiver.kept = nullptr;
        ASSERT_EQ(Open("a.dat"), c.result);
        const std::string log = Log();
        if (c.log) testing_io::ExpectContains(log, {c.log});
        if (c.result < 2) {
            EXPECT_EQ(receiver.kept, nullptr);
            // The user is told both figures, not only that the file is not read.
            testing_io::ExpectContains(log, {"'" + dir + "/a.dat' - the service description does not fit the 20000 bytes of data",
                                             "'a.dat' holds 20000 bytes of data: one row of its description needs 1000000"});
            EXPECT_EQ(log.find("unsupported"), std::string::npos);
            continue;
        }
        DataSet* d = receiver.kept;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::vector<int64_t>({d->sizeX, d->sizeY, d->sizeZ}), std::vector<int64_t>({c.x, c.y, c.z}));
        EXPECT_EQ(d->sections, c.sections);
        EXPECT_EQ(d->TotalFrames(), c.frames);
        // The last section of the last frame reads its last sample.
        ReadWindow w{static_cast<int32_t>(c.frames) - 1, static_cast<int32_t>(c.sections) - 1, c.x - 1, c.y - 1, 1, 1,
                     c.z - 1, 1, 0};
        ASSERT_TRUE(Read(d, &w));
        const int64_t last = c.x * c.y * c.z * c.frames * c.sections - 1;
        EXPECT_EQ(At(0, 0), static_cast<int8_t>(last * 7));  // a raw file's bytes count as signed
    }
    // A value refused below a valid line of its key (64 x 32 x 16 bits, 3 frames): the note says what is read, counted by hand.
    const char* stands[][3] = {{"FRAMES=2", "FRAMES=-1", "read as 64 x 32, 2 frames"}, {"FRAMES_MAX=2", "FRAMES_MAX=0", "read as 64 x 32, 2 frames"},
        {"SIZEX=32", "SIZEX=abc", "read as 32 x 32, 6 frames"}, {"SIZEY=16", "SIZEY=0", "read as 64 x 16, 6 frames"}, {"SIZEZ=3", "SIZEZ=1.5",
        "read as 64 x 32 x 3"}, {"NAXIS=2", "NAXIS=5", "read as 64 x 32, 3 frames"}, {"CHANNELS=3", "CHANNELS=abc", "read as 3 channels a pixel"},
        {"BSCALE=2", "BSCALE=abc", "the scale is 2"}, {"BZERO=7", "BZERO=x", "the zero is 7"}, {"BYTESWAP=1", "BYTESWAP=2",
        "the samples are read big-endian"}, {"BITPIX=32", "BITPIX=40", "the samples are read as 32-bit signed integers"}, {"UNSIGNED=1",
        "UNSIGNED=yes", "the samples are read as unsigned"}, {"SECTIONS=3", "SECTIONS=x", "read as 3 sections a frame"}, {"FRAMESTEP=-2",
        "FRAMESTEP=0", "the frame step is -2"}, {"BEGINPOS=64", "BEGINPOS=-1", "the data are read from byte 64"}, {"ENDPOS=8192",
        "ENDPOS=abc", "the data are read to byte 8192"}, {"BLANK=-5", "BLANK=b", "BLANK is -5"}};
    Write("s.raw", std::string(64 * 32 * 2 * 3, '\1'));
    for (const auto& row : stands) {
        WriteFs("s.raw", std::string("SIZEX=64\nSIZEY=32\nBITPIX=16\n") + row[0] + "\n" + row[1] + "\n");
        const size_t from = Log().size();
        ASSERT_EQ(Open("s.raw"), 2) << row[1];
        EXPECT_NE(Log().find(", and " + std::string(row[0]) + " above stands: " + row[2] + "\n", from), std::string::npos) << Log().substr(from);
    }
}

// Raw 64-bit integers described by a .fs: unsigned ones, and signed ones with a zero of
// 2^63 (unsigned values stored half their range away), near 2^63 and 2^64. Each reads as
// its value correctly rounded to a real and, exactly, as the stored integer; closing
// writes the description back as the user gave it (a signed type with the zero 2^63).
TEST_F(RawFormat, SixtyFourBitIntegersOfADescriptionReadExactly) {
    std::mt19937_64 rng(2063);
    std::vector<uint64_t> values = {0, 1, 2, 100, 65535, 1234567, (uint64_t{1} << 53) + 1, ~uint64_t{0},
                                    uint64_t{1} << 63, (uint64_t{1} << 63) - 1};
    while (values.size() < 40) values.push_back((uint64_t{1} << 63) + (rng() >> 24) - (uint64_t{1} << 39));
    while (values.size() < 64) values.push_back(~uint64_t{0} - (rng() >> 24));
    SaveOnClose saveOnClose;
    for (bool offset : {false, true}) {
        SCOPED_TRACE(offset ? "signed with BZERO 2^63" : "unsigned");
        std::string bytes;
        for (uint64_t v : values) {
            const uint64_t stored = offset ? v ^ (uint64_t{1} << 63) : v;
            for (int b = 0; b < 8; ++b) bytes += static_cast<char>(stored >> (8 * b));
        }
        Write("big.raw", bytes);
        WriteFs("big.raw", offset ? " SIZEX=8\n SIZEY=8\n BITPIX=64\n UNSIGNED=0\n BYTESWAP=0\n BZERO=9223372036854775808\n"
                                  : " SIZEX=8\n SIZEY=8\n BITPIX=64\n UNSIGNED=1\n BYTESWAP=0\n");
        if (receiver.kept) receiver.kept->Release();
        receiver.kept = nullptr;
        ASSERT_EQ(Open("big.raw"), 2) << Log();
        DataSet* d = receiver.kept;
        EXPECT_EQ(d->input.type & 0x17F & ~kElemSwapped, kTypeU64);
        EXPECT_EQ(d->zero, 0.0);
        for (size_t i = 0; i < values.size(); ++i) {
            const int64_t x = static_cast<int64_t>(i % 8), y = static_cast<int64_t>(i / 8);
            EXPECT_EQ(Value(d, x, y), static_cast<double>(values[i])) << i;
            __int128 exact = 0;
            ASSERT_TRUE(ReadExactInteger(d, ReadWindow{0, 0, x, y, 1, 1, 0, 1, 0}, 0, &exact)) << i;
            EXPECT_EQ(Int128Text(exact), std::to_string(values[i])) << i;
        }
        receiver.kept->Release();
        receiver.kept = nullptr;
        const std::string fs = testing_util::ReadText(dir + "/big.fs");
        if (offset)
            testing_io::ExpectContains(fs, {"BITPIX=64\n", "UNSIGNED=0\n", "BZERO=9223372036854775808\n"});
        else
            testing_io::ExpectContains(fs, {"BITPIX=64\n", "UNSIGNED=1\n"});
    }
}

// An old service file of "8 4" and its bits states no depth and no frame count: the
// description keeps as stated what the file gave, not what the checks filled in (one plane,
// one frame), and closing the data (three frames of 8 x 4 bytes) writes no frame count
// into the ".fs" it writes, so that the next open counts the frames again.
TEST_F(RawFormat, AnOldServiceFilesStatedFieldsAreOnlyWhatItSays) {
    SaveOnClose saveOnClose;
    Write("old.dat", std::string(8 * 4 * 3, '\x05'));
    Write("old.%dat", "8 4\nBITPIX=8\n");
    ServiceDescription* d = nullptr;
    ASSERT_TRUE(LoadOldServiceDescription((dir + "/old.dat").c_str(), &d));
    const ServiceDescription::Stated& s = d->stated;
    EXPECT_EQ(std::tuple(s.kept, s.sizeX, s.sizeY, s.sizeZ, s.frames, s.framesMax),
              std::tuple(uint8_t{1}, int64_t{8}, int64_t{4}, int64_t{0}, 0u, 0u));
    EXPECT_EQ(s.flags & (kFlagSizeX | kFlagSizeY | kFlagSizeZ | kFlagFrames), kFlagSizeX | kFlagSizeY);
    EXPECT_EQ(std::tuple(d->sizeZ, d->frames), std::tuple(int64_t{1}, 1u));  // what the checks put in
    delete d;
    ASSERT_EQ(Open("old.dat"), 2) << Log();
    EXPECT_EQ(receiver.kept->TotalFrames(), 3u);
    receiver.kept->Release();
    receiver.kept = nullptr;
    const std::string fs = testing_util::ReadText(dir + "/old.fs");
    testing_io::ExpectContains(fs, {"SIZEX=8\n", "SIZEY=4\n"});
    EXPECT_EQ(fs.find("Frames"), std::string::npos) << fs;
}

// A data file shorter than its description opens as far as it goes, says so with both
// figures on the status line, and closing writes the user's own sizes and counts back
// (so that the whole file opens whole once it is in place), unless the user changed them.
TEST_F(RawFormat, AShortDataFileIsSaidAndItsDescriptionKept) {
    testing_io::StatusLines lines;
    SaveOnClose saveOnClose;
    Write("raw.bin", std::string(64 * 2 * 100, '\x03'));  // 100 rows of 64 int16
    struct Case {
        const char* keys;
        std::vector<int64_t> opened;  // x, y, z, frames
        const char* said;
        std::vector<const char*> kept;
    } cases[] = {
        {" SIZEX=64\n SIZEY=320\n BITPIX=16\n", {64, 100, 1, 1}, "'raw.bin' holds 100 of the 320 rows its description gives",
         {"SIZEX=64\n", "SIZEY=320\n"}},
        {" SIZEX=64\n SIZEY=32\n SIZEZ=2000000000\n BITPIX=16\n", {64, 32, 3, 1},
         "'raw.bin' holds 3 of the 2000000000 planes its description gives", {"SIZEY=32\n", "SIZEZ=2000000000\n"}},
        {" SIZEX=64\n SIZEY=32\n FRAMES=2147483647\n BITPIX=16\n", {64, 32, 1, 3},
         "'raw.bin' holds 3 of the 2147483647 frames its description gives", {"SIZEY=32\n", "FRAMES=2147483647\n"}},
        {" SIZEX=64\n SIZEY=100\n SIZE=9000\n BITPIX=16\n", {64, 100, 1, 1},
         "'raw.bin' holds 6400 of the 9000 values its description gives", {"SIZE=9000\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        WriteFs("raw.bin", c.keys);
        lines.shown.clear();
        ASSERT_EQ(Open("raw.bin"), 2) << Log();
        DataSet* d = receiver.kept;
        EXPECT_EQ(std::vector<int64_t>({d->sizeX, d->sizeY, d->sizeZ, d->TotalFrames()}), c.opened);
        EXPECT_EQ(lines.shown, (std::vector<std::pair<int, std::string>>{{-2, c.said}}));
        // The last sample the data hold reads.
        ReadWindow w{static_cast<int32_t>(c.opened[3]) - 1, 0, 63, c.opened[1] - 1, 1, 1, c.opened[2] - 1, 1, 0};
        ASSERT_TRUE(Read(d, &w));
        EXPECT_EQ(At(0, 0), 0x0303);
        receiver.kept->Release();
        receiver.kept = nullptr;
        const std::string fs = testing_util::ReadText(dir + "/raw.fs");
        for (const char* key : c.kept) EXPECT_NE(fs.find(key), std::string::npos) << key << " in " << fs;
    }
    // "Update" with a height the user changed in the program writes that one, and so does
    // the close after it; without a change it keeps the user's, and pins nothing left out.
    WriteFs("raw.bin", " SIZEX=64\n SIZEY=320\n");
    ASSERT_EQ(Open("raw.bin"), 2);
    EXPECT_EQ(ChooseServiceSaveName(receiver.kept, true), 1);
    testing_io::ExpectContains(testing_util::ReadText(dir + "/raw.fs"), {" SIZEX=64\n SIZEY=320\n src="});
    for (const char* pinned : {"Frames", "Channels", "bits", "unsigned", "MinMax"})
        EXPECT_EQ(testing_util::ReadText(dir + "/raw.fs").find(pinned), std::string::npos) << pinned;
    receiver.kept->sizeY = 50;
    EXPECT_EQ(ChooseServiceSaveName(receiver.kept, true), 1);
    testing_io::ExpectContains(testing_util::ReadText(dir + "/raw.fs"), {"SIZEY=50\n"});
    receiver.kept->Release();
    receiver.kept = nullptr;
    testing_io::ExpectContains(testing_util::ReadText(dir + "/raw.fs"), {"SIZEY=50\n"});
}

// Samples packed to 1 to 31 bits, most significant bit first and without padding between
// rows or frames (numpy's packbits), read back as the values numpy packed; a description
// that promises more rows than the file holds is fitted to it.
TEST_F(RawFormat, BitPackedSamplesReadAsNumpyPackedThem) {
    if (!testing_io::HaveTool(ORVA_PYTHON " -c 'import numpy'")) GTEST_SKIP() << "numpy not installed";
    struct Case {
        const char* name;
        uint32_t bits;
        bool isSigned;
        int64_t w, h;
        uint32_t frames;
        const char* order = "";  // 24-bit samples: "le" or "be", their bytes' order
    } cases[] = {{"p1", 1, false, 13, 3, 2}, {"p3", 3, true, 7, 5, 1},  {"p5", 5, false, 9, 4, 3},
                 {"p10", 10, true, 6, 6, 2}, {"p12", 12, false, 4, 2, 1}, {"p12f", 12, false, 5, 3, 2},
                 {"p17", 17, false, 5, 2, 2}, {"p31", 31, true, 3, 3, 2},
                 {"s24le", 24, true, 6, 4, 2, "le"}, {"u24le", 24, false, 3, 5, 2, "le"},  // 3-byte integers
                 {"s24be", 24, true, 4, 4, 1, "be"}, {"u24be", 24, false, 5, 3, 1, "be"}};
    std::string list;
    for (const Case& c : cases)
        list += std::string(c.name) + " " + std::to_string(c.bits) + " " + (c.isSigned ? "1 " : "0 ") +
                std::to_string(c.w * c.h * c.frames) + "\n";
    Write("cases.txt", list);
    Write("pack.py",
          "import sys, numpy as np\n"
          "rng = np.random.default_rng(7)\n"
          "out = sys.argv[1]\n"
          "for line in open(out + '/cases.txt'):\n"
          "    name, bits, signed, n = line.split(); bits, signed, n = int(bits), int(signed), int(n)\n"
          "    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)\n"
          "    v = rng.integers(lo, hi, size=n, endpoint=True, dtype=np.int64)\n"
          "    v[0], v[-1] = lo, hi\n"
          "    u = v & ((1 << bits) - 1)\n"
          "    b = ((u[:, None] >> np.arange(bits - 1, -1, -1)) & 1).astype(np.uint8).ravel()\n"
          "    p = np.packbits(b)\n"
          "    if name.endswith('le'): p = p.reshape(-1, 3)[:, ::-1].ravel()\n"
          "    open(out + '/' + name + '.dat', 'wb').write(p.tobytes())\n"
          "    open(out + '/' + name + '.txt', 'w').write(' '.join(str(x) for x in v))\n");
    int status = -1;
    const std::string out = testing_io::RunCommand(ORVA_PYTHON " '" + dir + "/pack.py' '" + dir + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = std::string(c.name) + ".dat";
        std::vector<double> want;
        {
            std::istringstream in(testing_util::ReadText(dir + "/" + c.name + ".txt"));
            for (double v; in >> v;) want.push_back(v);
        }
        // The issue's own case besides: three rows promised where two are, fitted to two.
        for (int64_t promised : {c.h, c.frames == 1 ? c.h + 1 : c.h}) {
            WriteFs(data, " SIZEX=" + std::to_string(c.w) + "\n SIZEY=" + std::to_string(promised) +
                                          "\n BITS=" + std::to_string(c.bits) + "\n UNSIGNED=" +
                                          (c.isSigned ? "0" : "1") + "\n" +
                                          (*c.order ? std::string(" BYTESWAP=") + (c.order[0] == 'b' ? "1\n" : "0\n") : ""));
            ASSERT_EQ(Open(data), 2);
            DataSet* d = receiver.kept;
            PropertyValue again{};  // (applied again, the description reads the same)
            ASSERT_TRUE(ReadStateSetProperty(d, 6, &again, 1));
            ASSERT_EQ(testing_io::XY(*d), testing_io::XY(c.w, c.h));
            ASSERT_EQ(d->TotalFrames(), c.frames);
            EXPECT_EQ(d->input.bits, c.bits);
            for (uint32_t f = 0; f < c.frames; ++f) {
                ReadWindow w{static_cast<int32_t>(f), 0, 0, 0, static_cast<int32_t>(c.w), static_cast<int32_t>(c.h),
                             0, 1, 0};
                ASSERT_TRUE(Read(d, &w));
                for (int64_t y = 0; y < c.h; ++y)
                    for (int64_t x = 0; x < c.w; ++x)
                        ASSERT_EQ(At(static_cast<uint32_t>(x), static_cast<uint32_t>(y)),
                                  want[static_cast<size_t>((f * c.h + y) * c.w + x)])
                            << f << " " << x << " " << y;
            }
        }
    }
}

// ---- Rewriting the description ------------------------------------------------------------

// What an open makes of a raw file and its description: the description's fields as the
// data set took them, and the samples of every frame the step visits.
struct OpenedRaw {
    std::vector<int64_t> fields;
    std::vector<double> scaleZeroRate;
    std::vector<double> values;
    bool operator==(const OpenedRaw&) const = default;
};

// A raw file whose description states every key the program writes back: 6 x 5 x 3 pixels
// of two big-endian unsigned 16-bit channels, four frames after a 64-byte header and before
// 40 bytes of trailer, three of them used at a step of 2, with a crop box on every axis,
// scale, zero, the second channel selected and a frame rate. Closing the data set (as
// Ctrl+W and Exit do) and "Update" rewrite its service file; every open after them reads
// what the first read, and a second rewrite gives the same file.
TEST_F(RawFormat, ARewrittenDescriptionReadsAsTheFirst) {
    std::string bytes(64 + 4 * 360 + 40, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + (i >> 3));
    Write("all.raw", bytes);
    const std::string fs = dir + "/all.fs";
    const std::string keys =
        " SIZEX=6\n SIZEY=5\n SIZEZ=3\n BEGINPOS=64\n ENDPOS=1504\n CropBoundBox=1, 4, 1, 3, 1, 2\n"
        " BSCALE=0.25\n BZERO=-3\n BYTESWAP=1\n BITPIX=16\n UNSIGNED=1\n CHANNELS=2\n NCHANNEL_OUT=2\n"
        " CONVSPEC_FLAG=1\n FRAMES_MAX=4\n FRAMES=3\n FRAMESTEP=2\n FPS=12.5\n CObj=BINARY\n";
    WriteFs("all.raw", keys);
    SaveOnClose saveOnClose;
    auto open = [&](OpenedRaw* out) {
        if (receiver.kept) receiver.kept->Release();
        receiver.kept = nullptr;
        ASSERT_EQ(Open("all.raw"), 2) << Log();
        DataSet* d = receiver.kept;
        out->fields = {d->sizeX, d->sizeY, d->sizeZ, d->cropX, d->cropY, d->cropZ, d->cropSizeX, d->cropSizeY,
                       d->cropSizeZ, d->dataBegin, d->dataEnd, d->input.type & 0x1FFu, d->input.bits,
                       d->input.channels, d->framesToUse, d->TotalFrames(), d->frameStep, d->sections,
                       d->channelMode, d->selectedChannel};
        out->scaleZeroRate = {d->scale, d->zero, d->frameRate};
        out->values.clear();
        for (int32_t f = 0; f < static_cast<int32_t>(d->StepFrames()); ++f)
            for (int64_t z = 0; z < 2; ++z) {
                ReadWindow w{f, 0, 0, 0, 4, 3, z, 1, 0};
                ASSERT_TRUE(Read(d, &w)) << f;
                for (uint32_t y = 0; y < 3; ++y)
                    for (uint32_t x = 0; x < 4; ++x) out->values.push_back(At(x, y));
            }
    };
    testing_util::ProgramLogCapture said;
    OpenedRaw first;
    open(&first);
    EXPECT_EQ(said.Text().find("NCHANNEL_OUT"), std::string::npos) << said.Text();  // the pixel's last channel
    // What the keys say: the second channel of pixel (1, 1, 1) of frame 1 is stored at
    // 64 + ((1 * 5 + 1) * 6 + 1) * 4 + 2.
    const size_t at = 64 + ((1 * 5 + 1) * 6 + 1) * 4 + 2;
    const double stored = static_cast<uint8_t>(bytes[at]) * 256 + static_cast<uint8_t>(bytes[at + 1]);
    EXPECT_EQ(first.values.at(0), stored * 0.25 - 3);
    EXPECT_EQ(first.fields, (std::vector<int64_t>{6, 5, 3, 1, 1, 1, 4, 3, 2, 64, 1504, 0x182, 16, 2, 3, 4, 2, 1, 1, 2}));
    EXPECT_EQ(first.scaleZeroRate, (std::vector<double>{0.25, -3, 12.5}));

    // Closed: the data set writes its description back, every line as the user wrote it.
    const std::string written = testing_util::ReadText(fs);
    receiver.kept->Release();
    receiver.kept = nullptr;
    const std::string closed = testing_util::ReadText(fs);
    EXPECT_EQ(closed, written);
    OpenedRaw again;
    open(&again);
    EXPECT_TRUE(again == first) << closed;
    // "Update": the description of the data set as it stands, saved on request; closing
    // writes it again unchanged.
    EXPECT_EQ(ChooseServiceSaveName(receiver.kept, true), 1);
    const std::string updated = testing_util::ReadText(fs);
    EXPECT_EQ(updated, written.substr(0, written.rfind('}')) + " src=PIXEL\n}\n");
    receiver.kept->Release();
    receiver.kept = nullptr;
    EXPECT_EQ(testing_util::ReadText(fs), updated);
    open(&again);
    EXPECT_TRUE(again == first) << updated;
}

// A hand-written description that leaves counts and sizes to the data: raw.bin holds a
// 100-byte header, five frames of 64 x 32 int16 and 50 bytes of trailer. Closing the data set
// rewrites raw.fs; every open after that reads what the first open read (five frames, the
// same sizes and samples), and the user's own lines outside the description stay.
TEST_F(RawFormat, ARewriteNeverReadsLessThanTheOpenThatWroteIt) {
    std::string bytes(100, '\x07');
    for (int i = 0; i < 5 * 64 * 32; ++i) {
        const int16_t v = static_cast<int16_t>(i % 1000 - 300);
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    }
    bytes.append(50, '\x09');
    Write("raw.bin", bytes);
    SaveOnClose saveOnClose;
    const std::string base = " BEGINPOS=100\n BITPIX=16\n BSCALE=0.5\n BZERO=7\n CObj=BINARY\n";
    struct Case {
        std::string keys;
        std::vector<int64_t> read;  // width, height, depth, frames, frames to use, step
    };
    const Case cases[] = {
        {" SIZEX=64\n SIZEY=32\n" + base, {64, 32, 1, 5, 5, 1}},
        {" SIZEX=64\n SIZEY=32\n ENDPOS=20580\n" + base, {64, 32, 1, 5, 5, 1}},
        {" SIZEX=64\n SIZEY=32\n FRAMESTEP=2\n" + base, {64, 32, 1, 5, 5, 2}},
        {" SIZEX=64\n SIZEY=32\n ENDPOS=20580\n FRAMESTEP=2\n" + base, {64, 32, 1, 5, 5, 2}},
        // Rows of 64 and nothing more: each row a frame; no size at all: one row of all.
        {" SIZEX=64\n ENDPOS=20580\n" + base, {64, 1, 1, 160, 160, 1}},
        {base, {10265, 1, 1, 1, 1, 1}},
        {" SIZEX=64\n SIZEY=32\n SIZEZ=5\n ENDPOS=20580\n" + base, {64, 32, 5, 1, 1, 1}},
        // Frames to use, and a largest count below what the data holds: the frames to use.
        {" SIZEX=64\n SIZEY=32\n FRAMES=3\n" + base, {64, 32, 1, 5, 3, 1}},
        {" SIZEX=64\n SIZEY=32\n FRAMES_MAX=2\n" + base, {64, 32, 1, 5, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Write("raw.fs", "// notes of the user\nSEL(URL=\"raw.bin\")\n{\n [{" + std::string(ServiceSectionName()) +
                            "}]\n" + c.keys + "}\n// more notes\n");
        std::vector<int64_t> first;
        for (int open = 0; open < 3; ++open) {
            if (receiver.kept) receiver.kept->Release();
            receiver.kept = nullptr;
            ASSERT_EQ(Open("raw.bin"), 2) << Log();
            DataSet* d = receiver.kept;
            std::vector<int64_t> read = {d->sizeX, d->sizeY, d->sizeZ, d->TotalFrames(), d->framesToUse, d->frameStep,
                                         d->dataBegin, d->dataEnd, d->input.type & 0x1FF, d->input.channels};
            if (open == 0) {
                first = read;
                if (!c.read.empty()) {
                    EXPECT_EQ(std::vector<int64_t>(read.begin(), read.begin() + 6), c.read);
                }
            } else {
                EXPECT_EQ(read, first) << "open " << open << ":\n" << testing_util::ReadText(dir + "/raw.fs");
            }
        }
        const std::string fs = testing_util::ReadText(dir + "/raw.fs");
        testing_io::ExpectContains(fs, {"// notes of the user\n", " BEGINPOS=100\n", "// more notes\n"});
        // A count the description left to the data is not written.
        if (c.keys.find(" FRAMES=") == std::string::npos && c.keys.find(" FRAMES_MAX=") == std::string::npos) {
            EXPECT_EQ(fs.find("Frames"), std::string::npos) << fs;
        }
        receiver.kept->Release();
        receiver.kept = nullptr;
    }
}

// Generated descriptions of g.raw (notes, bare words, comments, blanks, repeats, refusals, tabs, CRLF, BOM) x
// Options controls changed x closed (as Ctrl+W, Exit, SIGTERM, a lost display do) or "Update"d x edited on disk:
// lines giving nothing changed here stay byte for byte; the next open reads what numpy reads by the .fs.
TEST_F(RawFormat, EveryLineAndEveryChangeSurvivesTheEnd) {
    std::string bytes(16, 'h');
    for (int i = 0; i < 96; ++i) bytes += {static_cast<char>(i * 37), static_cast<char>(i * 11 - 100)};
    Write("g.raw", bytes);
    SaveOnClose saveOnClose;
    const char* extras[] = {"this file is from run 7, camera B", "SIZE X=64", "7 frames", "SIZEX", "BSCALE", "// a note",
                            "", "VALUEX=1.5", "FOO=1", "BZERO = 3 // offset", "SIZEY=$; BITPIX=16", "CHANNELS=1",
                            "CHANNELS=abc", "BSCALE=1", "BSCALE=abc", "NAXIS1=8 // the width", "FRAMES_MAX=1"};
    // The keys of what may be changed here, by the bits of `changes`, and the lines a change adds.
    const char* keysOf[] = {"BSCALE", "BZERO", "BYTESWAP", "UNSIGNED", "FRAMES", "CROP"};
    const char* addsOf[] = {"bscale", "bzero", "byteswap", "unsigned", "Frames", "CropBoundBox"};
    std::string manifest, reopened, fs = dir + "/g.fs";
    std::mt19937 rng(11);
    auto values = [&](DataSet* d, std::vector<double>* out) {
        for (int32_t f = 0; f < static_cast<int32_t>(d->StepFrames()); ++f) {
            ReadWindow w{f, 0, 0, 0, static_cast<int32_t>(d->cropSizeX), static_cast<int32_t>(d->cropSizeY), 0, 1, 0};
            const double* v = Read(d, &w) ? static_cast<const double*>(image.data) : nullptr;
            out->insert(out->end(), v, v + (v ? d->cropSizeX * d->cropSizeY : 0));
        }
    };
    for (int c = 0; c < 64; ++c) {
        const std::string eol = rng() % 2 ? "\r\n" : "\n", indent[] = {"", " ", "\t"}, high = rng() % 2 ? "6" : "12";
        // The sample type and its sign given or left to the default (or to the sign test).
        std::vector<std::string> lines = {"SIZEX=8", "SIZEY=$", "BEGINPOS=16"};
        for (const char* left : {"BITPIX=16", "UNSIGNED=0"})
            if (rng() % 3) lines.insert(lines.begin() + 2, left);
        TheDataSetServices().detectUnsignedInt = rng() % 2;
        for (const char* e : extras)
            if (rng() % 3 == 0) lines.insert(lines.begin() + static_cast<long>(rng() % (lines.size() + 1)), e);
        std::string text = std::string(rng() % 2 ? "\xEF\xBB\xBF" : "") + "SEL(URL=\"g.raw\")" + eol + "{" + eol +
                           indent[rng() % 3] + "[{" + ServiceSectionName() + "}]" + (rng() % 2 ? " // camera B" : "") + eol;
        for (std::string line : lines) {
            if (const size_t p = line.find('$'); p != std::string::npos) line.replace(p, 1, high);
            text += (line.empty() ? "" : indent[rng() % 3]) + line + eol;
        }
        Write("g.fs", text + "}" + eol);
        const size_t logged = Log().size();
        ASSERT_EQ(Open("g.raw"), 2) << text;
        DataSet* d = receiver.kept;
        const unsigned changes = rng() % 4 == 0 ? 0 : rng() % 64;
        const bool edited = rng() % 3 == 0, update = rng() % 2;
        const std::pair<uint32_t, PropertyValue> set[] = {
            {kPropScale, PropertyValue::Double(2.5)}, {kPropZero, PropertyValue::Double(-7)},
            {kPropByteOrder, PropertyValue::Boolean(true)}, {kPropUnsigned, PropertyValue::Boolean(true)},
            {kPropFramesToUse, PropertyValue::UInt32(1)}};
        for (int k = 0; k < 5; ++k)
            EXPECT_TRUE(!(changes >> k & 1) || ReadStateSetProperty(d->readState.get(), d, set[k].first, &set[k].second, 1));
        const InputRegion crop{{1, 2, 0}, {5, 3, 1}};
        EXPECT_TRUE(!(changes & 32) || SetInputRegion(d, &crop));
        std::vector<double> shown, now;
        values(d, &shown);
        const bool unsignedShown = d->input.type & 0x100;
        if (edited) Write("g.fs", text + "BZERO=5 // edited by hand while open" + eol + "}" + eol);
        const std::string before = testing_util::ReadText(fs);
        EXPECT_TRUE(!update || ChooseServiceSaveName(d, false) == 1);
        receiver.kept->Release(), receiver.kept = nullptr;
        const std::string after = testing_util::ReadText(fs);
        std::string touched = "^$";
        for (int k = 0; k < 6; ++k) touched += changes >> k & 1 ? std::string("|") + keysOf[k] : "";
        size_t at = 0;
        for (size_t from = 0, end; (end = before.find(eol, from)) != std::string::npos; from = end + eol.size()) {
            const std::string line = before.substr(from, end - from);
            if (!line.empty() && std::regex_search(line, std::regex(touched, std::regex::icase))) continue;
            ASSERT_NE(at = after.find(line + eol, at), std::string::npos) << "'" << line << "' lost:\n" << before << after;
        }
        // No line but those of the changes is added (Update: a range), nor a neighbour the user left out.
        std::string adds = "^\\s*(src|CObj" + std::string(update ? "|MinMax" : "") + ")=";
        for (int k = 0; k < 6; ++k) adds += changes >> k & 1 ? std::string("|^\\s*") + addsOf[k] + "=" : "";
        if (text.find("FRAMES_MAX") != std::string::npos) adds += "|Frames_Max=";
        for (size_t from = 0, end; (end = after.find(eol, from)) != std::string::npos; from = end + eol.size()) {
            const std::string line = after.substr(from, end - from);
            EXPECT_TRUE(before.find(line + eol) != std::string::npos || std::regex_search(line, std::regex(adds, std::regex::icase)))
                << "'" << line << "' added:\n" << before << after;
        }
        // An edit on disk met is said; a close of nothing changed here but what it edited keeps it whole.
        EXPECT_TRUE(!edited || !changes || Log().find("'" + fs + "' was changed on disk while 'g.raw'", logged) + 1);
        EXPECT_TRUE(update || (changes & (edited ? ~2u : ~0u)) || after == before) << after;
        EXPECT_TRUE(update || after.find("MinMax") == std::string::npos) << after;
        ASSERT_EQ(Open("g.raw"), 2) << after;
        values(receiver.kept, &now);
        EXPECT_TRUE(edited || now == shown) << before << "----\n" << after;
        for (double v : now) reopened += FormatString("%.17g ", v);
        reopened += "\n";
        const bool three = text.find("BZERO = 3") != std::string::npos, one = text.find("FRAMES_MAX=1") != std::string::npos;
        const char* zero = (changes & 2) && (update || !edited) ? "-7" : edited ? "5" : three ? "3" : "0";
        manifest += std::string(changes & 4 ? ">" : "<") + (unsignedShown ? "u2 " : "i2 ") + (changes & 1 ? "2.5 " : "1 ") +
                    zero + (changes & 32 ? " 1 2 5 3 " : " 0 0 8 " + high + " ") +
                    ((changes & 16) || one || high == "12" ? "1 " : "2 ") + high + "\n";
    }
    Write("m.txt", manifest);
    Write("read.py", "import sys, numpy as np\nraw = open(sys.argv[1], 'rb').read()\nfor line in open(sys.argv[2]):\n"
                     "    t, s, z, x, y, w, h, n, H = line.split(); x, y, w, h, n, H = map(int, (x, y, w, h, n, H))\n"
                     "    a = np.frombuffer(raw, dtype=t, offset=16).reshape(-1, H, 8)[:n, y:y + h, x:x + w]\n"
                     "    print(''.join('%.17g ' % v for v in (a.astype(np.float64) * float(s) + float(z)).ravel()))\n");
    int status = -1;
    EXPECT_EQ(testing_io::RunCommand(ORVA_PYTHON " " + dir + "/read.py " + dir + "/g.raw " + dir + "/m.txt", &status), reopened);
    // Three views of g.raw: the scale of the first closed stays through the closes of one that changes nothing and one the zero.
    auto set = [](DataSet* d, uint32_t id, PropertyValue v) { return ReadStateSetProperty(d->readState.get(), d, id, &v, 1); };
    WriteFs("g.raw", "SIZEX=8\nSIZEY=6\nBITPIX=16\nBEGINPOS=16\n");
    DataSet* views[3];
    for (DataSet*& v : views) v = Open("g.raw") == 2 ? receiver.kept : nullptr, receiver.kept = nullptr;
    ASSERT_TRUE(views[0] && views[1] && views[2]);
    EXPECT_TRUE(set(views[0], kPropScale, PropertyValue::Double(2.5)) && set(views[1], kPropZero, PropertyValue::Double(-7)) &&
                set(views[1], kPropByteOrder, PropertyValue::Boolean(true)));
    for (int v : {0, 2, 1}) views[v]->Release();
    testing_io::ExpectContains(testing_util::ReadText(fs), {"\n bscale=2.5\n", "\n bzero=-7\n", "\nbyteswap=1\n"});
    testing_io::ExpectContains(Log(), {"its lines are kept, and bzero=-7, byteswap=1, changed here, are written with them\n"});
    // Changes that make what was left to the sign test or to the length read otherwise (a byte order that makes the
    // test find 0x7FFF, 0x80FF, ... unsigned; 32-bit samples, a start, an end, a depth that make fewer frames):
    // the next open reads what was shown, and no count of frames is pinned.
    std::string near(16, 'h');
    for (int i = 0; i < 48; ++i) near += {static_cast<char>(i % 2 ? 0x80 : 0x7F), static_cast<char>(i % 3 ? 0xFF : 0)};
    Write("g.raw", near + std::string(288, '\3'));
    TheDataSetServices().detectUnsignedInt = true;
    for (const auto& [id, value] : {std::pair{kPropByteOrder, PropertyValue::Boolean(true)}, {kPropSampleType, PropertyValue::UInt32(8)},
             {kPropDataBegin, PropertyValue::Int64(112)}, {kPropDataEnd, PropertyValue::Int64(304)}, {kPropSizeZ, PropertyValue::Int64(2)}}) {
        WriteFs("g.raw", "SIZEX=8\nSIZEY=6\nBEGINPOS=16\n");
        std::vector<double> seen[2];
        uint32_t frames[2];
        for (int n = 0; n < 2; ++n) {
            ASSERT_EQ(Open("g.raw"), 2);
            EXPECT_TRUE(n || set(receiver.kept, id, value));
            values(receiver.kept, &seen[n]), frames[n] = receiver.kept->TotalFrames();
            receiver.kept->Release(), receiver.kept = nullptr;
        }
        const std::string text = testing_util::ReadText(fs);
        EXPECT_TRUE(seen[1] == seen[0] && frames[1] == frames[0] && text.find("Frames") == std::string::npos) << text;
    }
}

// ---- Writing -----------------------------------------------------------------------------------

double Wave(int frame, int64_t x, int64_t y) { return static_cast<double>(x * 3 - y * 5 + frame * 11); }

TEST_F(RawFormat, BinaryWriteThroughTheOutputWriterAndReadBack) {
    const testing_io::WriteRun run =
        testing_io::RunWriter(FormatBinary(), dir + "/out.dat", kTypeI16, kTypeI16, 20, 10, 2, &Wave);
    ASSERT_EQ(run.filesWritten, 1);
    const std::string bytes = testing_util::ReadText(run.file);
    ASSERT_EQ(bytes.size(), 20u * 10u * 2u * 2u);
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), bytes.size());
    for (int f = 0; f < 2; ++f)
        for (int64_t y = 0; y < 10; ++y)
            for (int64_t x = 0; x < 20; ++x)
                ASSERT_EQ(v[(f * 10 + y) * 20 + x], Wave(f, x, y)) << f << " " << x << " " << y;
    // The writer's service description lets the raw file open with its shape.
    const std::string file = run.file.substr(run.file.rfind('/') + 1);
    ASSERT_EQ(Open(file), 2);
    EXPECT_EQ(testing_io::XY(*receiver.kept), testing_io::XY(20, 10));
    EXPECT_EQ(receiver.kept->TotalFrames(), 2u);

    // Without a writer nothing is written.
    EXPECT_FALSE(BinaryWrite(nullptr));
}

// Written files get what any program's output gets: 0666 less the umask when new, and
// the permissions of the file they replace. The write log and the service file too.
TEST_F(RawFormat, WrittenFilesTakeTheUsualPermissions) {
    struct Mask {
        mode_t saved;
        explicit Mask(mode_t m) : saved(umask(m)) {}
        ~Mask() { umask(saved); }
    } mask(022);
    // The files are written again over themselves: the user agrees to each replacement.
    struct Agree {
        OutputWriterHooks saved = TheOutputWriterHooks();
        Agree() {
            TheOutputWriterHooks().uiUp = [] { return true; };
            TheOutputWriterHooks().messageBox = [](const char*, const char*, uint32_t) { return 6; };
        }
        ~Agree() { TheOutputWriterHooks() = saved; }
    } agree;
    auto mode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    for (const FormatDesc* format : {FormatBinary(), FormatFits()}) {
        const std::string folder = dir + (format == FormatFits() ? "/fits" : "/raw");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string target = folder + "/perm." + (format == FormatFits() ? "fits" : "dat");
        testing_io::WriteRun run =
            testing_io::RunWriter(format, target, kTypeI16, kTypeI16, 8, 4, 1, &Wave);
        ASSERT_EQ(run.filesWritten, 1);
        const std::string stem = run.file.substr(0, run.file.rfind('.'));
        EXPECT_EQ(mode(run.file), 0644) << run.file;
        EXPECT_EQ(mode(stem + ".fs"), 0644);
        EXPECT_EQ(mode(folder + "/perm.log"), 0644);
        // Written again over files of 0640: they keep it.
        ASSERT_EQ(chmod(run.file.c_str(), 0640), 0);
        ASSERT_EQ(chmod((stem + ".fs").c_str(), 0640), 0);
        run = testing_io::RunWriter(format, target, kTypeI16, kTypeI16, 8, 4, 1, &Wave);
        ASSERT_EQ(run.filesWritten, 1);
        EXPECT_EQ(mode(run.file), 0640);
        EXPECT_EQ(mode(stem + ".fs"), 0640);
        EXPECT_EQ(mode(folder + "/perm.log"), 0644);
        // Written over a symbolic link: the link stays and its file takes the data and
        // keeps its permissions.
        const std::string real = folder + "/elsewhere";
        ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
        ASSERT_EQ(rename(run.file.c_str(), (real + "/kept").c_str()), 0);
        ASSERT_EQ(symlink("elsewhere/kept", run.file.c_str()), 0);
        ASSERT_EQ(truncate((real + "/kept").c_str(), 1), 0);
        run = testing_io::RunWriter(format, target, kTypeI16, kTypeI16, 8, 4, 1, &Wave);
        ASSERT_EQ(run.filesWritten, 1);
        struct stat link {};
        ASSERT_EQ(lstat(run.file.c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode));
        EXPECT_EQ(mode(real + "/kept"), 0640);
        struct stat data {};
        ASSERT_EQ(stat((real + "/kept").c_str(), &data), 0);
        EXPECT_GE(data.st_size, 8 * 4 * 2);
    }
}

}  // namespace
}  // namespace orva
