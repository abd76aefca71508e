// Command lines run without a user interface ("-exit"): the real program opens the files
// astropy wrote as it would for its windows, closes them when the line says so, says on
// the terminal what went wrong, ends with 1 when a command of the line failed, and writes
// nothing but its log (and a text table's report beside the table): no settings, no
// service files (a hand-written one stays byte for byte).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/paths.h"
#include "program_start.h"
#include "road_files.h"
#include "test_support.h"

namespace orva {
namespace {

using testing_util::ReadText;
using testing_util::WriteText;

using testing_program::FolderNames;

// A description written by hand, as a user keeps it.
const std::string kRawFs =
    "// the camera's raw frames\n"
    "SEL(URL=\"raw.bin\")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n"
    " // header of 100 bytes\n sizex=64\n SIZEY=32\n BEGINPOS=100\n BITPIX=16\n"
    " BSCALE=0.5\n BZERO=7\n CObj=BINARY\n}\n";

// The start of a description of raw.bin written by hand, up to its keys.
const std::string kFsHead = "SEL(URL=\"raw.bin\")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n";

// The same without its section's header line: its keys belong to no section.
std::string WithoutItsHeaderLine() {
    std::string text = kRawFs;
    const size_t header = text.find(" [{");
    return text.erase(header, text.find('\n', header) + 1 - header);
}

// What raw.bin and o1.raw open as when nothing describes them.
const std::string kRawGuessed =
    "'raw.bin' - no description gives its sizes: read as 101 x 101 samples of 16 bits, guessed from its 20630 bytes";
const std::string kO1Guessed =
    "'o1.raw' - no description gives its sizes: read as 5 x 5 samples of 16 bits, guessed from its 70 bytes";

// The old service file of o1.raw: 7 samples a row, 50 rows.
const std::string kOldFile = "  7  50 \nBITPIX=16\n";

// The description with a BEL in its comment line, line 5.
std::string BellInComment() {
    std::string text = kRawFs;
    text.insert(text.find(" bytes\n") + 6, "\a");
    return text;
}

// The files of every case, made by astropy and by hand in `folder`.
bool MakeFiles(const std::string& folder, std::string* said) {
    const std::string script =
        "import sys, numpy as np\n"
        "from astropy.io import fits\n"
        "d = sys.argv[1] + '/'\n"
        "fits.PrimaryHDU((np.arange(12, dtype=np.uint16) * 1000).reshape(3, 4)).writeto(d + 'u16.fits')\n"
        "fits.PrimaryHDU(np.arange(24, dtype=np.float32).reshape(2, 3, 4)).writeto(d + 'cube.fits')\n"
        "fits.PrimaryHDU(np.linspace(0, 1, 50)).writeto(d + 'spectrum.fits')\n"
        "fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(np.ones((5, 6), dtype=np.int32), name='SCI')])"
        ".writeto(d + 'ext.fits')\n"
        "fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns("
        "[fits.Column(name='a', format='E', array=np.ones(3))])]).writeto(d + 'table.fits')\n"
        // An SPE file (older header) whose header gives 3 frames of 8 x 4 unsigned 16-bit
        // samples, holding two and a half; an LMA file holding 10000 bytes of data.
        "h = bytearray(4100); h[42:44] = (8).to_bytes(2, 'little'); h[108:110] = (3).to_bytes(2, 'little')\n"
        "h[656:658] = (4).to_bytes(2, 'little'); h[1446:1450] = (3).to_bytes(4, 'little'); h[688:691] = b'1.0'\n"
        "open(d + 'short.spe', 'wb').write(bytes(h) + np.arange(80, dtype='<u2').tobytes())\n"
        "open(d + 'short.lma', 'wb').write(bytes(512) + np.arange(5000, dtype='<u2').tobytes())\n"
        // 35 int16 samples described by their old service file only.
        "np.arange(35, dtype='<i2').tofile(d + 'o1.raw')\n"
        // Files cut short: a grey JPEG by PIL cut at two thirds, with the rows PIL decodes of
        // it equal to those of the whole picture up to the band of 8 rows the data end in;
        // an 8-bit palette bitmap by PIL (its pixels at 14 + 40 + 256 x 4 = 1078) cut in its
        // palette; u16.fits cut in its header before its END card.
        "from PIL import Image, ImageFile\n"
        "a = np.random.default_rng(5).integers(0, 256, (48, 64)).astype(np.uint8)\n"
        "Image.fromarray(a).save(d + 'n.jpg', quality=90)\n"
        "b = open(d + 'n.jpg', 'rb').read(); open(d + 'cut.jpg', 'wb').write(b[:len(b) * 2 // 3])\n"
        "whole = np.asarray(Image.open(d + 'n.jpg')); ImageFile.LOAD_TRUNCATED_IMAGES = True\n"
        "cut = np.asarray(Image.open(d + 'cut.jpg'))\n"
        "open(d + 'cut.rows', 'w').write(str(np.nonzero((whole != cut).any(axis=1))[0][0] // 8 * 8))\n"
        "import os; os.remove(d + 'n.jpg')\n"
        "Image.fromarray(a).save(d + 'p.bmp'); b = open(d + 'p.bmp', 'rb').read(); os.remove(d + 'p.bmp')\n"
        "assert b[10:14] == (1078).to_bytes(4, 'little'); open(d + 'palette.bmp', 'wb').write(b[:600])\n"
        "b = open(d + 'u16.fits', 'rb').read()\n"
        "open(d + 'cards.fits', 'wb').write(b[:200])\n"
        // Random groups: 5 groups of 2 parameters and a 2 x 2 array.
        "fits.GroupsHDU(fits.GroupData(np.arange(20, dtype=np.float32).reshape(5, 1, 2, 2), parnames=['p1', 'p2'],"
        " pardata=[np.arange(5.0), np.ones(5)], bitpix=-32)).writeto(d + 'groups.fits')\n"
        // Files a reader knows by their first bytes but cannot read: a FITS file shorter than
        // one card, one byte of a bitmap, a JPEG of 12-bit samples (its frame header says so).
        "open(d + 'tiny.fits', 'wb').write(b'SIMPLE  =                    T')\n"
        "open(d + 'one.bmp', 'wb').write(b'B')\n"
        "Image.fromarray(a).save(d + 'g.jpg'); b = bytearray(open(d + 'g.jpg', 'rb').read()); os.remove(d + 'g.jpg')\n"
        "b[b.index(b'\\xff\\xc0') + 4] = 12; open(d + 'twelve.jpg', 'wb').write(b)\n"
        // Files that open what they hold: a progressive JPEG without its end marker (every
        // row), an SPE file cut in its first frame of 6 rows (3 rows), a bitmap of 23 rows cut
        // after 9, FITS images of 37 x 23 and of 20 x 10 (its padding room for 3 channels)
        // with NCHAN = 3 and one channel of data, a cube with NCHAN = NAXIS3 = 16, and a FITS
        // image of 20 x 10 pixels of 3 channels as earlier versions wrote them.
        "Image.fromarray(a).save(d + 'p.jpg', progressive=True); b = open(d + 'p.jpg', 'rb').read()\n"
        "os.remove(d + 'p.jpg'); assert b[-2:] == b'\\xff\\xd9'; open(d + 'noend.jpg', 'wb').write(b[:-2])\n"
        // The same picture cut 40 bytes into the last of its six scans.
        "s = [i for i in range(len(b) - 1) if b[i:i + 2] == b'\\xff\\xda']; assert len(s) == 6\n"
        "open(d + 'pcut.jpg', 'wb').write(b[:s[-1] + 40])\n"
        "h = bytearray(4100); h[42:44] = (8).to_bytes(2, 'little'); h[108:110] = (3).to_bytes(2, 'little')\n"
        "h[656:658] = (6).to_bytes(2, 'little'); h[1446:1450] = (1).to_bytes(4, 'little'); h[688:691] = b'1.0'\n"
        "open(d + 'rows.spe', 'wb').write(bytes(h) + np.arange(8 * 3 + 5, dtype='<u2').tobytes())\n"
        "Image.fromarray(np.zeros((23, 37, 3), np.uint8)).save(d + 'r.bmp'); b = open(d + 'r.bmp', 'rb').read()\n"
        "os.remove(d + 'r.bmp'); open(d + 'rows.bmp', 'wb').write(b[:54 + 9 * 112 + 50])\n"
        "h = fits.PrimaryHDU(np.ones((23, 37), np.int16)); h.header['NCHAN'] = 3; h.writeto(d + 'nchan.fits')\n"
        "h = fits.PrimaryHDU(np.arange(200, dtype=np.int16).reshape(10, 20)); h.header['NCHAN'] = 3\n"
        "h.writeto(d + 'padded.fits')\n"
        "h = fits.PrimaryHDU(np.ones((16, 32, 40), np.int16)); h.header['NCHAN'] = 16; h.writeto(d + 'radio.fits')\n"
        "h = fits.PrimaryHDU(np.zeros((10, 20), np.int16)).header; h['NCHAN'] = 3\n"
        "open(d + 'old.fits', 'wb').write(h.tostring().encode() + np.arange(600, dtype='>i2').tobytes() + bytes(1680))\n"
        // A file of two units, cut before the first whole row of its second (100 x 100
        // int16 samples, 150 bytes of its data there).
        "fits.HDUList([fits.PrimaryHDU(np.ones((4, 5), np.int16)), fits.ImageHDU(np.ones((100, 100), np.int16))])"
        ".writeto(d + 'two.fits')\n"
        "b = open(d + 'two.fits', 'rb').read(); assert len(b) == 2880 * 3 + 20160\n"
        "open(d + 'two.fits', 'wb').write(b[:2880 * 3 + 150])\n"
        // Cards whose values are not read whole (refused by name, or NCHAN read as no count of
        // channels), and a keyword with a blank before it, over 4 x 5 samples.
        "def unit(cards):\n"
        "    h = ''.join(c.ljust(80) for c in cards + ['END']); h += ' ' * (-len(h) % 2880)\n"
        "    return h.encode() + np.arange(20, dtype='>i2').tobytes() + bytes(2840)\n"
        "def image(naxis1='4', bitpix='16'):\n"
        "    return ['SIMPLE  = %20s' % 'T', 'BITPIX  = %20s' % bitpix, 'NAXIS   = %20s' % '2',"
        " 'NAXIS1  = %20s' % naxis1, 'NAXIS2  = %20s' % '5']\n"
        "for name, cards in [('bscale', image() + ['BSCALE  = %20s' % '2abc']), ('bzero', image() + [\"BZERO   = 'x'\"]),"
        " ('half', image('4.5')), ('bitpix', image('4', '16.9')), ('nchan', image() + ['NCHAN   = %20s' % '2.5']),"
        " ('negative', image() + ['NCHAN   = %20s' % '-2']), ('blank', image() + [' BSCALE = %20s' % '2']),"
        " ('blankfrac', image() + ['BLANK   = %20s' % '2.5'])]:\n"
        "    open(d + 'card_' + name + '.fits', 'wb').write(unit(cards))\n"
        "for name, v in [('f', 'F'), ('1', '1'), ('q', \"'T'\"), ('t', 't'), ('true', 'TRUE')]:\n"
        "    open(d + 'simple_' + name + '.fits', 'wb').write(unit(['SIMPLE  = %20s' % v] + image()[1:]))\n"
        // One row of 64 pixels of 2 or 2048 channels, 4 planes of such rows, a FITS row of NCHAN = 2.
        "for n, keys in [('row2', 'CHANNELS=2'), ('row2048', 'CHANNELS=2048'), ('rows4', 'SIZEZ=4 CHANNELS=2')]:\n"
        "    np.zeros(64 * eval(keys.split('=')[-1]) * (4 if 'Z' in keys else 1), '<i2').tofile(d + n + '.raw')\n"
        "    open(d + n + '.fs', 'w').write('SEL(URL=\"%s.raw\")\\n{\\n [{424C4543-00000000-54504E4954534F49-00000000}]\\n"
        " SIZEX=64; SIZEY=1; BITPIX=16; %s\\n}\\n' % (n, keys.replace(' ', '; ')))\n"
        "h = fits.PrimaryHDU(np.zeros(20, np.int16)).header; h['NCHAN'] = 2\n"
        "open(d + 'vec2.fits', 'wb').write(h.tostring().encode() + np.ones(40, '>i2').tobytes() + bytes(2800))\n";
    WriteText(folder + "/make.py", script);
    int status = -1;
    *said = testing_program::RunCommand(ORVA_PYTHON " '" + folder + "/make.py' '" + folder + "' 2>&1", &status);
    std::filesystem::remove(folder + "/make.py");
    WriteText(folder + "/comma4.txt", "SEPARATOR=,\n1,2,3\n4,,6\n7,8,9\n10,11,12\n");
    // A first row narrower than those after it.
    WriteText(folder + "/wide.txt", "1\n1 2 3 4 5 6\n7 8 9 10 11 12\n");
    WriteText(folder + "/keys.txt", "CropBoundBox=1, 2\nFRAMES=2\nBITPIX=16\n1 2 3\n4 5 6\n");  // keys above rows
    // A table whose "#data" lines name its own log and itself.
    WriteText(folder + "/self.txt", "1 2\n#data self.txt.log\n#data self.txt\n#data self.txt.log\n");
    // Raw samples after a 100-byte header, five frames of 64 x 32 int16 and 50 bytes more,
    // with the user's description, which names no frame count.
    std::string raw(100, 'h');
    for (int i = 0; i < 5 * 64 * 32; ++i) raw += {static_cast<char>(i), static_cast<char>(i >> 8)};
    WriteText(folder + "/raw.bin", raw + std::string(50, 't'));
    WriteText(folder + "/raw.fs", kRawFs);
    // A table whose "#data" file is missing, names of no files, bytes no format knows.
    WriteText(folder + "/lost.txt", "1 1 1\n#data B.txt\n2 2 2\n"), WriteText(folder + "/junk.xyz", "abc\x01\x02");
    mkdir((folder + "/folder.fits").c_str(), 0700), mkfifo((folder + "/fifo.fits").c_str(), 0600);
    if (symlink("nothing.fits", (folder + "/dangling.fits").c_str()) != 0) return false;
    WriteText(folder + "/o1.%raw", kOldFile);
    return status == 0;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Standard error, line by line without the "orva: " mark; "<work>" and "<user>"
    // stand for the folders.
    std::vector<std::string> err;
    // Texts the log holds, in this order, and texts it must not hold.
    std::vector<std::string> log;
    std::vector<std::string> notInLog;
    // What the work folder holds afterwards besides the files made.
    std::vector<std::string> written;
    // What stands in raw.fs instead of kRawFs: a text, or kFifo or kFolder.
    std::string fs = kRawFs;
    // What stands in o1.%raw instead of kOldFile, and in o1.fs (none when empty).
    std::string old = kOldFile, o1fs = {};
    // Done while the program runs (given its id and the settings folder).
    std::function<void(pid_t, const std::string&)> meanwhile = {};
};

// SIGTERM (or SIGHUP) once the log says the first file was read: the run is inside its
// line then.
void SignalOnceAFileIsRead(pid_t pid, const std::string& user, int signal) {
    testing_util::WaitUntil([&] { return ReadText(user + "/orva.log").find("Source format:") != std::string::npos; },
                            20000);
    kill(pid, signal);
}
void TermOnceAFileIsRead(pid_t pid, const std::string& user) { SignalOnceAFileIsRead(pid, user, SIGTERM); }
void HangUpOnceAFileIsRead(pid_t pid, const std::string& user) { SignalOnceAFileIsRead(pid, user, SIGHUP); }


const std::string kFifo = "<a FIFO>", kFolder = "<a folder>";

const std::vector<std::string> kMade = {
    "card_bitpix.fits", "card_blank.fits", "card_blankfrac.fits", "card_bscale.fits", "card_bzero.fits", "card_half.fits", "card_nchan.fits",
    "card_negative.fits", "cards.fits", "comma4.txt", "cube.fits", "cut.jpg", "cut.rows", "dangling.fits", "ext.fits", "fifo.fits",
    "folder.fits", "groups.fits", "junk.xyz", "keys.txt", "lost.txt",
    "nchan.fits", "noend.jpg", "o1.%raw", "o1.raw", "old.fits", "one.bmp", "padded.fits", "palette.bmp", "pcut.jpg",
    "radio.fits", "raw.bin", "raw.fs", "row2.fs", "row2.raw", "row2048.fs", "row2048.raw", "rows.bmp", "rows.spe",
    "rows4.fs", "rows4.raw", "self.txt", "short.lma", "short.spe", "simple_1.fits",
    "simple_f.fits", "simple_q.fits", "simple_t.fits", "simple_true.fits",
    "spectrum.fits", "table.fits", "tiny.fits", "twelve.jpg", "two.fits", "u16.fits", "vec2.fits", "wide.txt"};

// A line of `items` items: -exit, an -open of u16.fits, -exitdlg items, and at the end an
// -open of spectrum.fits and one of cube.fits. After each -open the next item is handed
// back to the line by the opened project, whose commands do not take it.
std::vector<std::string> ManyItems(int items) {
    std::vector<std::string> line = {"-exit", "-open", "u16.fits"};
    for (int i = 0; i < items - 4; ++i) line.insert(line.end(), {"-exitdlg", "enable"});
    line.insert(line.end(), {"-open", "spectrum.fits", "-open", "cube.fits"});
    return line;
}
const std::vector<std::string> kFalseFailures = {"can`t create connect...", "err create", "Line 1 error"};

class WindowlessRun : public ::testing::TestWithParam<Case> {};

TEST_P(WindowlessRun, OpensReportsAndWritesOnlyItsLog) {
    const Case& c = GetParam();
    if (!testing_program::HaveRoadTools()) GTEST_SKIP() << "python3 with astropy and numpy is needed";
    testing_util::TempFolder root;
    const std::string app = root.File("config"), run = root.File("run"), work = root.File("work");
    const std::string user = app + "/ZEL Lab";
    for (const std::string& f : {app, run, work}) mkdir(f.c_str(), 0700);
    std::string said;
    ASSERT_TRUE(MakeFiles(work, &said)) << said;
    ASSERT_EQ(FolderNames(work), kMade);
    const std::string fs = work + "/raw.fs";
    if (c.fs == kFifo || c.fs == kFolder) {
        std::filesystem::remove(fs);
        ASSERT_EQ(c.fs == kFifo ? mkfifo(fs.c_str(), 0600) : mkdir(fs.c_str(), 0700), 0);
    } else {
        WriteText(fs, c.fs);
    }

    WriteText(work + "/o1.%raw", c.old);
    if (!c.o1fs.empty()) WriteText(work + "/o1.fs", c.o1fs);

    testing_program::Start start;
    start.args = c.args;
    start.folder = work;
    // No display at all: a run without windows needs none.
    start.env = {{"XDG_CONFIG_HOME", app}, {"XDG_RUNTIME_DIR", run}, {"HOME", root.File("home")}, {"DISPLAY", ""}};
    if (c.meanwhile) start.whenShown = [&](pid_t pid) { c.meanwhile(pid, user); };
    const testing_program::Outcome out = testing_program::RunStart(start);

    const std::string cutRows = ReadText(work + "/cut.rows");
    auto fill = [&](std::string line) {
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"<work>", work}, {"<user>", user}, {"<cut rows>", cutRows}})
            for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark)) line.replace(at, mark.size(), value);
        // "<q>name</q>": the name quoted as the program quotes one that may be long.
        for (size_t at = line.find("<q>"), end = line.find("</q>", at); at != std::string::npos && end != std::string::npos;
             at = line.find("<q>"), end = line.find("</q>", at))
            line.replace(at, end + 4 - at, QuotedPath(line.substr(at + 3, end - at - 3)));
        return line;
    };
    EXPECT_EQ(out.status, c.status) << out.err;
    std::string err;
    for (const std::string& line : c.err) err += "orva: " + fill(line) + "\n";
    EXPECT_EQ(out.err, err);

    // Only the log: the settings stay unwritten.
    EXPECT_EQ(FolderNames(user), std::vector<std::string>{"orva.log"});
    const std::string log = ReadText(user + "/orva.log");
    size_t at = 0;
    for (const std::string& text : c.log) {
        const size_t found = log.find(fill(text), at);
        EXPECT_NE(found, std::string::npos) << "'" << fill(text) << "' (in order) not in\n" << log;
        if (found != std::string::npos) at = found + 1;
    }
    for (const std::string& text : c.notInLog) EXPECT_EQ(log.find(text), std::string::npos) << text << " in\n" << log;
    // Every record of the log is whole, the last one too.
    EXPECT_EQ(log.back(), '\n') << log.substr(log.size() > 200 ? log.size() - 200 : 0);

    // What the user wrote beside the data stays as it was, byte for byte; what stands in
    // its place stays what it is.
    struct stat info;
    ASSERT_EQ(stat(fs.c_str(), &info), 0);
    if (c.fs == kFifo) {
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    } else if (c.fs == kFolder) {
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(FolderNames(fs), std::vector<std::string>{});
    } else {
        EXPECT_TRUE(ReadText(fs) == c.fs) << "raw.fs changed";
    }
    std::vector<std::string> expected = kMade;
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    if (!c.o1fs.empty()) expected.push_back("o1.fs");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(work), expected);
    if (std::find(c.written.begin(), c.written.end(), "comma4.txt.log") != c.written.end()) {
        // The row "4,,6", on the file's third line, has an empty cell.
        EXPECT_EQ(ReadText(work + "/comma4.txt.log").rfind("3: split err", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowlessRun,
    ::testing::Values(
        // One image: read, described, its stages made; no false failure.
        Case{"OneImage", {"u16.fits", "-exit"}, 0, {},
             {"Input file: '<work>/u16.fits'", "\t NAXIS1   \t4", "\t NAXIS2   \t3", "Source format: \"FITS\"."},
             kFalseFailures, {}},
        // Several files: each in turn, through the list of a project.
        Case{"CubeSpectrumAndExtension", {"-exit", "-open", "cube.fits", "spectrum.fits", "ext.fits"}, 0, {},
             {"Input file: '<work>/cube.fits'", "\t NAXIS3   \t2", "Source format: \"FITS\".",
              "Input file: '<work>/spectrum.fits'", "\t NAXIS1   \t50", "Source format: \"FITS\".",
              "Input file: '<work>/ext.fits'", "\t NAXIS1   \t6", "Source format: \"FITS\"."},
             kFalseFailures, {}},
        // A text table with a bad row: the row is left out, the status line's report goes
        // to the terminal, and the table's report lies beside it. A table never reads its own
        // log nor itself, nor a missing "#data" file or rows after "#data NAME": all are said.
        Case{"TextTable", {"comma4.txt", "self.txt", "lost.txt", "-exit"}, 0,
             {"'comma4.txt' - 1 bad row(s) skipped, see comma4.txt.log",
              "'self.txt' - 3 #data file(s) not read: the table itself or its log, see self.txt.log",
              "'lost.txt' - #data file 'B.txt' (line 2) not read: no such file, 1 row(s) after a #data line not read (the "
              "file gives that section's rows), see lost.txt.log"},
             {"Input file: '<work>/comma4.txt'", "Input file: '<work>/self.txt'",
              "\t#error, check log file '<work>/self.txt.log'"},
             kFalseFailures, {"comma4.txt.log", "lost.txt.log", "self.txt.log"}},
        Case{"TableKeysAppliedAndRawOnesNamed", {"keys.txt", "-exit"}, 0,
             {"'keys.txt': BITPIX=16 is of raw samples, not of a table's numbers: the samples are read as 64-bit reals",
              "'keys.txt' holds 1 of the 2 frames its description gives"},
             {"Input file: '<work>/keys.txt'"}, kFalseFailures, {}},
        // Nothing to show in a FITS file of tables: the reason on the terminal, status 1.
        Case{"OnlyATable", {"table.fits", "-exit"}, 1,
             {"'<work>/table.fits' - data is empty [not processed]",
              "a command of the line failed; <user>/orva.log says why"},
             {"'<work>/table.fits' - fits extension 2 'BINTABLE' skipped", "Line 1 error: call cmd [Open (file)]"},
             {"can`t create connect..."}, {}},
        // Raw samples with the user's description: read as it says, and the description is
        // left as the user wrote it.
        Case{"RawWithItsDescription", {"raw.bin", "-exit"}, 0, {},
             {"Input file: '<work>/raw.bin'", "Source format: \"Binary\"."}, kFalseFailures, {}},
        // Data shorter than what describes them open as far as they go and say both figures:
        // an old service file (read when there is no ".fs" file), SPE and LMA headers.
        Case{"OldServiceFile", {"o1.raw", "-exit"}, 0, {"'o1.raw' holds 5 of the 50 rows its description gives"},
             {"Input file: '<work>/o1.raw'", "Source format: \"Binary\"."}, kFalseFailures, {}},
        Case{"RefusedOldServiceFile", {"o1.raw", "-exit"}, 0,
             {kO1Guessed, "'<work>/o1.%raw' not read: a control character on line 2"},
             {"$bad file: \"<work>/o1.%raw\"", "Source format: \"Binary\"."}, kFalseFailures, {}, kRawFs, "  7  50 \nBITPIX=16\a\n"},
        // With both, the ".fs" file is the description: its 7 x 5 are all there.
        Case{"FsBesideAnOldServiceFile", {"o1.raw", "-exit"}, 0, {}, {"Source format: \"Binary\"."}, {"holds"}, {}, kRawFs,
             kOldFile, "SEL(URL=\"o1.raw\")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n sizex=7\n sizey=5\n"
                       " bitpix=16\n}\n"},
        Case{"ShortSpe", {"short.spe", "-exit"}, 0, {"'short.spe' holds 2 of the 3 frames its header gives"}, {},
             kFalseFailures, {}},
        Case{"ShortLma", {"short.lma", "-exit"}, 0, {"'short.lma' holds 9 of the 512 rows its header gives"}, {},
             kFalseFailures, {}},
        // A JPEG picture cut in its data opens with the rows decoded whole; a bitmap cut in
        // its palette and FITS files cut in their headers are refused, each saying both
        // figures, never asked about as files of unknown type.
        Case{"CutJpeg", {"cut.jpg", "-exit"}, 0, {"'cut.jpg' holds <cut rows> of the 48 rows its header gives"},
             {"Source format: \"JPEG\"."}, kFalseFailures, {}},
        Case{"BitmapCutInItsPalette", {"palette.bmp", "-exit"}, 1,
             {"'palette.bmp' holds 600 bytes: its BMP headers and palette of 256 colours need 1078",
              "a command of the line failed; <user>/orva.log says why"},
             {}, {"Cannot detect the type of file"}, {}},
        Case{"FitsCutInItsCards", {"cards.fits", "-exit"}, 1,
             {"'cards.fits' holds 200 bytes: its FITS header needs at least 2880 (the file ends before its END card)",
              "a command of the line failed; <user>/orva.log says why"},
             {"'<work>/cards.fits' - fits header unit 1: header runs past the end of the file"},
             {"data run past the end of the file"}, {}},
        // Random groups are no image: refused, saying so.
        Case{"RandomGroups", {"groups.fits", "-exit"}, 1,
             {"'groups.fits' holds random groups (5 groups of 2 parameters and 2 x 2 x 1 samples): not read as an image",
              "a command of the line failed; <user>/orva.log says why"},
             {}, {"Source format:"}, {}},
        // A table whose later rows are wider than its first: said, with the table's report.
        Case{"RowsWiderThanTheFirst", {"wide.txt", "-exit"}, 0,
             {"'wide.txt' - 2 row(s) of up to 6 values cut to the first row's 1, see wide.txt.log"},
             {"Input file: '<work>/wide.txt'"}, kFalseFailures, {"wide.txt.log"}},
        // A name without a file; the file after it still opens.
        Case{"MissingFile", {"gone.fits", "u16.fits", "-exit"}, 1,
             {"Can`t open <q><work>/gone.fits</q>: no such file", "a command of the line failed; <user>/orva.log says why"},
             {"* Can`t open file: <work>/gone.fits", "Input file: '<work>/u16.fits'", "Source format: \"FITS\"."},
             {"can`t create connect..."}, {}},
        // A description the reader refuses whole, or something else in its place, is named
        // with the reason on the terminal and the data opens as without one; the run itself
        // succeeds.
        Case{"DescriptionWithABell", {"raw.bin", "-exit"}, 0,
             {kRawGuessed, "'<work>/raw.fs' not read: a control character on line 5"},
             {"Input file: '<work>/raw.bin'", "$bad file: '<work>/raw.fs'", "'<work>/raw.fs' not read",
              "Source format: \"Binary\"."},
             kFalseFailures, {}, BellInComment()},
        Case{"DescriptionOfTooManyLines", {"raw.bin", "-exit"}, 0,
             {kRawGuessed, "'<work>/raw.fs' not read: more than 524288 lines"},
             {"'<work>/raw.fs' not read"}, kFalseFailures, {}, kRawFs + std::string(524288, '\n')},
        Case{"DescriptionWithAnEndlessLine", {"raw.bin", "-exit"}, 0,
             {kRawGuessed, "'<work>/raw.fs' not read: line 14 is longer than 4194304 characters"},
             {"'<work>/raw.fs' not read"}, kFalseFailures, {},
             kRawFs + "// " + std::string(5 << 20, 'x') + "\n"},
        Case{"FifoForADescription", {"raw.bin", "-exit"}, 0,
             {kRawGuessed, "'<work>/raw.fs' skipped: a FIFO, not a file"},
             {"'<work>/raw.fs' skipped: a FIFO, not a file", "Source format: \"Binary\"."},
             kFalseFailures, {}, kFifo},
        Case{"FolderForADescription", {"raw.bin", "-exit"}, 0,
             {kRawGuessed, "'<work>/raw.fs' skipped: a folder, not a file"},
             {"'<work>/raw.fs' skipped: a folder, not a file"}, kFalseFailures, {}, kFolder},
        // Keys without their section's header line are named, with where they would be read,
        // and the data opens on guessed sizes, which is said too (first: the status line keeps
        // what to mend); a key beside a section that is read is named as not read.
        Case{"DescriptionWithoutItsHeaderLine", {"raw.bin", "-exit"}, 0,
             {kRawGuessed,
              "'<work>/raw.fs' not read: sizex on line 5 stands outside a section; a description's keys follow its "
              "header [{424C4543-00000000-54504E4954534F49-00000000}]"},
             {kRawGuessed, "'<work>/raw.fs' not read: sizex on line 5", "Source format: \"Binary\"."},
             kFalseFailures, {}, WithoutItsHeaderLine()},
        Case{"KeyBesideTheSection", {"raw.bin", "-exit"}, 0,
             {"'<work>/raw.fs': SIZEY on line 1 stands outside the section "
              "[{424C4543-00000000-54504E4954534F49-00000000}] and is not read"},
             {"Source format: \"Binary\"."}, {"guessed"}, {}, "SIZEY=3\n" + kRawFs},
        // Each value of a description is read whole or named with what is read instead (the user's
        // height stays); data past the file's end refuse the file by name; 3-byte samples open;
        // an end before the beginning and a crop box beyond the picture are said with what is read.
        Case{"TyposInADescriptionAreNamed", {"raw.bin", "-exit"}, 0,
             {"'<work>/raw.fs': SIZEX=-64 is no width (a whole number above 0): read as 320 x 32",
              "'<work>/raw.fs': BITPIX=40 is no sample type (8, 16, 24, 32 or 64, -32 or -64, or 1 to 31 for packed "
              "samples): the samples are read as 16-bit signed integers",
              "'<work>/raw.fs': BYTESWAP=2 is none of 0, 1, TRUE and FALSE: the samples are read big-endian",
              "'<work>/raw.fs': UNSIGNED=yes is none of 0, 1, TRUE and FALSE: the samples are read as signed",
              "'<work>/raw.fs': BSCALE=2abc is no scale (a number other than 0): the scale is 1",
              "'<work>/raw.fs': SIZX=64 is no key of a description: not read"},
             {"'<work>/raw.fs': SIZX=64 is no key", "Source format: \"Binary\"."}, kFalseFailures, {},
             kFsHead + " SIZEX=-64\n SIZEY=32\n BEGINPOS=100\n BITPIX=40\n BYTESWAP=2\n BYTESWAP=1\n UNSIGNED=yes\n BSCALE=2abc\n SIZX=64\n}\n"},
        // Channels stay as given: the rows they fill are read and said, a pixel the data cannot
        // hold refuses the file; a key given twice and a channel beyond the pixel's are named.
        Case{"ChannelsAsGivenAndWhatIsThere", {"raw.bin", "o1.raw", "-exit"}, 1,
             {"'raw.bin' holds 21 of the 32 rows its description gives",
              "'<work>/raw.fs': SIZEX=32 is given again below as SIZEX=64: read as 64 x 21",
              "'<work>/raw.fs': NCHANNEL_OUT=5 is beyond the 3 channels of a pixel: channel 1 is shown",
              "'o1.raw' holds 70 bytes of data: one row of its description needs 32768",
              "a command of the line failed; <user>/orva.log says why"},
             {"correct fs read data: H=32, new H=21"}, {"new Channels"}, {},
             kFsHead + " SIZEX=32\n SIZEX=64\n SIZEY=32\n BEGINPOS=100\n ENDPOS=4196\n BITPIX=8\n CHANNELS=3\n NCHANNEL_OUT=5\n}\n",
             kOldFile, "SEL(URL=\"o1.raw\")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n sizex=1\n sizey=1\n bitpix=16\n channels=16384\n}\n"},
        // An end at the file's end is no end past it; a width left to the length is said.
        Case{"EndAtTheFilesEndAndAWidthLeftToTheLength", {"raw.bin", "-exit"}, 0,
             {"'raw.bin' - its description gives no width: read as 320 x 32 samples of 16 bits, the width taken from its 20530 bytes"},
             {"Source format: \"Binary\"."}, {"ENDPOS"}, {}, kFsHead + " SIZEY=32\n BEGINPOS=100\n ENDPOS=20630\n BITPIX=16\n}\n"},
        Case{"DataPastTheEndRefused", {"raw.bin", "-exit"}, 1,
             {"'raw.bin' holds 20630 bytes: its description's data begin at byte 51200 (BEGINPOS)",
              "a command of the line failed; <user>/orva.log says why"},
             {}, {"Source format:"}, {}, kFsHead + " SIZEX=64\n SIZEY=32\n BEGINPOS=51200\n BITPIX=16\n}\n"},
        Case{"ThreeByteSamplesAndPositionsSaid", {"raw.bin", "-exit"}, 0,
             {"'<work>/raw.fs': ENDPOS=50 lies before BEGINPOS=100: the data are read to byte 20630",
              "'<work>/raw.fs': CropBoundBox=100, 20, 4, 5 reaches beyond the 64 x 32 picture: the part read is 1 x 5 "
              "from column 63, row 4"},
             {"Source format: \"Binary\"."}, kFalseFailures, {},
             kFsHead + " sizex=64\n SIZEY=32\n BEGINPOS=100\n ENDPOS=50\n BITPIX=24\n CropBoundBox=100, 20, 4, 5\n}\n"},
        // Braces broken in another file's block leave this file's block whole: it is read,
        // and nothing is said on the terminal.
        Case{"BrokenBlockOfAnotherFile", {"raw.bin", "-exit"}, 0, {},
             {"braces do not pair outside the block", "Source format: \"Binary\"."},
             {"can`t create connect...", "not read"}, {},
             kRawFs + "SEL(URL=\"other.bin\")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n sizex=3\n"},
        // Files opened by the line are closed by it, one by name or all at once; a name
        // that is not open (here: closed already) is said and fails the line.
        Case{"OpenAndClose", {"-open", "u16.fits", "-close", "u16.fits", "-exit"}, 0, {},
             {"Input file: '<work>/u16.fits'"}, kFalseFailures, {}},
        Case{"CloseAll", {"u16.fits", "cube.fits", "-allclose", "-exit"}, 0, {},
             {"Input file: '<work>/u16.fits'", "Input file: '<work>/cube.fits'"}, kFalseFailures, {}},
        Case{"CloseOfAFileNotOpen", {"u16.fits", "-allclose", "-close", "u16.fits", "-exit"}, 1,
             {"Can`t close '<work>/u16.fits': it is not open", "a command of the line failed; <user>/orva.log says why"},
             {"Input file: '<work>/u16.fits'", "Can`t close '<work>/u16.fits': it is not open",
              "Line 1 error: call cmd [Close (file)]"},
             {"can`t create connect..."}, {}},
        // 1,024 items run, each counted once (also the item an -open hands back); one more
        // is said with what is left out, and fails the run.
        Case{"ItemsUpToTheLimitAllRun", ManyItems(1023), 0, {},
             {"Input file: '<work>/u16.fits'", "Input file: '<work>/spectrum.fits'", "Input file: '<work>/cube.fits'"},
             {"Line error: is big", "Line 1 error"}, {}},
        Case{"ItemsBeyondTheLimit", [] {
                 std::vector<std::string> line = ManyItems(1023);
                 line.insert(line.end(), {"-open", "u16.fits", "-open", "u16.fits"});
                 return line;
             }(), 1,
             {"the command line holds 1025 items, more than the 1024 that are run: '-open' (item 1025) and those "
              "after it are not run",
              "a command of the line failed; <user>/orva.log says why"},
             {"Input file: '<work>/cube.fits'", "Input file: '<work>/u16.fits'", "Line error: is big"}, {}, {}},
        // One item of more words than are read: said with the first word left out, and the
        // run fails.
        Case{"WordsBeyondTheLimit", [] {
                 std::vector<std::string> line = {"-exit", "-open"};
                 line.insert(line.end(), 1025, "u16.fits");
                 return line;
             }(), 1,
             {"the command line's item 2 ('-open') holds 1025 words, more than the 1024 that are read: 'u16.fits' "
              "(word 1025) and those after it are not read",
              "a command of the line failed; <user>/orva.log says why"},
             {"CMDLINE:ParsingArg(): word owercount", "Input file: '<work>/u16.fits'"}, {}, {}},
        // The file names before the first command are the words of one item, held to the
        // same limit. SIGTERM ends the run between two files of a list, and between two items
        // of the line, in order: said on the terminal, a failed run, the log whole to its last
        // record.
        Case{"NamesBeyondTheWordLimitThenSigterm", [] {
                 std::vector<std::string> line(1025, "u16.fits");
                 line.push_back("-exit");
                 return line;
             }(), 1,
             {"the command line's item 1 (the file names before the first command) holds 1025 words, more than "
              "the 1024 that are read: 'u16.fits' (word 1025) and those after it are not read",
              "SIGTERM ended the run before the end of its command line; <user>/orva.log says what was left undone"},
             {"Input file: '<work>/u16.fits'", " of the 1024 files of the list are not opened",
              "SIGTERM ended the run before the end of its command line"},
             {}, {}, kRawFs, kOldFile, {}, &TermOnceAFileIsRead},
        Case{"SigtermBetweenItems", [] {
                 std::vector<std::string> line = {"-exit"};
                 for (int i = 0; i < 1000; ++i) line.insert(line.end(), {"-open", "u16.fits"});
                 return line;
             }(), 1,
             {"SIGTERM ended the run before the end of its command line; <user>/orva.log says what was left undone"},
             {"Input file: '<work>/u16.fits'", "The program is ending: the items of the line from item ",
              "SIGTERM ended the run before the end of its command line"},
             {}, {}, kRawFs, kOldFile, {}, &TermOnceAFileIsRead},
        Case{"SighupBetweenItems", [] {
                 std::vector<std::string> line = {"-exit"};
                 for (int i = 0; i < 1000; ++i) line.insert(line.end(), {"-open", "u16.fits"});
                 return line;
             }(), 1,
             {"SIGHUP ended the run before the end of its command line; <user>/orva.log says what was left undone"},
             {"Input file: '<work>/u16.fits'", "The program is ending: the items of the line from item ",
              "SIGHUP ended the run before the end of its command line"},
             {"SIGTERM"}, {}, kRawFs, kOldFile, {}, &HangUpOnceAFileIsRead},
        // Files their readers know but cannot read: each refusal names the format and what the
        // file holds against what it needs; none is asked about as a file of unknown type.
        Case{"RefusalsSayTheFormatAndBothFigures", {"tiny.fits", "one.bmp", "twelve.jpg", "-exit"}, 1,
             {"'tiny.fits' holds 30 bytes: its FITS header needs at least 2880 (the file ends before its END card)",
              "'one.bmp' holds 1 bytes: its BMP headers need 18",
              "'twelve.jpg' - its JPEG samples of 12 bits are not read (8 bits are)",
              "a command of the line failed; <user>/orva.log says why"},
             {}, {"Cannot detect the type of file", "user abort"}, {}},
        // What independent readers decode opens: a JPEG without its end marker whole, one of
        // progressive scans cut in its last from what its scans hold, the first unit of a FITS
        // file cut before the first row of its second (what that lacks said), the
        // rows of an SPE frame and of a bitmap cut short (said), FITS images and a cube with
        // NCHAN at their axes' sizes, one of them of pixels of NCHAN channels (each said).
        Case{"WhatIsThereOpens",
             {"noend.jpg", "pcut.jpg", "two.fits", "rows.spe", "rows.bmp", "nchan.fits", "padded.fits", "radio.fits",
              "old.fits", "-exit"},
             0,
             {"'pcut.jpg' ends inside scan 6 of its progressive JPEG data: every row is decoded from the scans the "
              "file holds, without the detail of those it lacks",
              "'two.fits' holds 150 bytes of data for header unit 2: one row of 100 samples of 2 bytes, as its FITS "
              "header gives, needs 200",
              "'rows.spe' holds 3 of the 6 rows its header gives", "'rows.bmp' holds 9 of the 23 rows its header gives",
              "'nchan.fits' - its FITS header gives NCHAN = 3, but its data hold the 851 samples of its axes only: read "
              "as one channel",
              "'padded.fits' - its FITS header gives NCHAN = 3, but its data hold the 200 samples of its axes only: read "
              "as one channel",
              "'radio.fits' - its FITS header gives NCHAN = 16, but its data hold the 20480 samples of its axes only: "
              "read as one channel",
              "'old.fits' - its FITS header gives NCHAN = 3 and its data hold 3 x the 200 samples of its axes: read as 3 "
              "channels to a pixel, as earlier versions wrote them"},
             {"the JPEG data end without their end marker; every row of the picture is there",
              "'<work>/two.fits' - fits header unit 2: data run past the end of the file", "\t NAXIS1   \t37"},
             {"holds 0 of", "Fits header is not completely filled"}, {}},
        // A card's value is read whole or the card is refused by name: the image refused, or
        // (NCHAN) read as one channel, or (BLANK) not taken; a keyword with a blank before it is
        // read as the keyword. SIMPLE = F is read and said, any SIMPLE but T or F refused.
        Case{"CardsReadWholeOrRefused",
             {"card_bscale.fits", "card_bzero.fits", "card_half.fits", "card_bitpix.fits", "card_nchan.fits",
              "card_negative.fits", "card_blank.fits", "card_blankfrac.fits", "simple_f.fits", "simple_1.fits",
              "simple_q.fits", "simple_t.fits", "simple_true.fits", "-exit"},
             1,
             {"'card_bscale.fits' - its FITS header gives BSCALE = 2abc, which is no number",
              "'card_bzero.fits' - its FITS header gives BZERO = 'x', which is no number",
              "'card_half.fits' - its FITS header gives NAXIS1 = 4.5, which is no axis length",
              "'card_bitpix.fits' - its FITS header gives BITPIX = 16.9, which is no FITS sample type (8, 16, 32, 64, "
              "-32 or -64)",
              "'card_nchan.fits' - its FITS header gives NCHAN = 2.5, which is no number of channels: read as one "
              "channel",
              "'card_negative.fits' - its FITS header gives NCHAN = -2, which is no number of channels: read as one "
              "channel",
              "'card_blank.fits' - its FITS header's keyword ' BSCALE' (card 6) does not begin in column 1: read "
              "without the blanks before it",
              "'card_blankfrac.fits' - its FITS header gives BLANK = 2.5, which is no integer: not taken",
              "'simple_f.fits' - its FITS header gives SIMPLE = F: the file does not declare itself standard FITS; read "
              "as if it did",
              "'simple_1.fits' - its FITS header gives SIMPLE = 1, which is neither T nor F: not read as FITS",
              "'simple_q.fits' - its FITS header gives SIMPLE = 'T', which is neither T nor F: not read as FITS",
              "'simple_t.fits' - its FITS header gives SIMPLE = t, which is neither T nor F: not read as FITS",
              "'simple_true.fits' - its FITS header gives SIMPLE = TRUE, which is neither T nor F: not read as FITS",
              "a command of the line failed; <user>/orva.log says why"},
             {"Input file: '<work>/card_nchan.fits'", "\t NAXIS1   \t4", "Source format: \"FITS\".",
              "Input file: '<work>/card_blank.fits'", "Source format: \"FITS\".",
              "Input file: '<work>/card_blankfrac.fits'", "Source format: \"FITS\"."},
             {"unsupported"}, {}},
        // Names of no file to read, each with why (a name longer than any path first, before the
        // line runs); without windows nobody is asked whether to read unknown bytes as raw binary.
        Case{"NamesOfNoFile", {"folder.fits", "fifo.fits", "dangling.fits", std::string(6000, 'a') + ".fits", "junk.xyz", "-exit"}, 1,
             {"'" + std::string(107, 'a') + "..." + std::string(48, 'a') + ".fits' (6005 characters) on the command "
              "line is not read: a path has at most 4095 characters",
              "Can`t open <q><work>/folder.fits</q>: a folder, not a file", "Can`t open <q><work>/fifo.fits</q>: a FIFO, not a file",
              "Can`t open <q><work>/dangling.fits</q>: the link points to nothing",
              "'junk.xyz' - no format recognises it, and without windows no one is asked whether to read it as raw "
              "binary: not opened",
              "a command of the line failed; <user>/orva.log says why"},
             {"* Can`t open file: <work>/fifo.fits\nCan`t open <q><work>/fifo.fits</q>: a FIFO, not a file"}, {"Cannot detect the type of file", "user abort"}, {}},
        // One row of pixels of several channels opens as a picture one row high, as more rows do.
        Case{"OneRowOfChannels", {"row2.raw", "row2048.raw", "rows4.raw", "vec2.fits", "-exit"}, 0,
             {"'vec2.fits' - its FITS header gives NCHAN = 2 and its data hold 2 x the 20 samples of its axes: read as 2 "
              "channels to a pixel, as earlier versions wrote them"},
             {"Input file: '<work>/vec2.fits'", "Source format: \"FITS\"."}, kFalseFailures, {}},
        // A word after a command that takes none, or past the words a command takes, is not a
        // file: said so, and the line fails.
        Case{"WordAfterExit", {"-exit", "u16.fits", "-exitdialog", "disable", "extra"}, 1,
             {"'-exit' takes no arguments: 'u16.fits' is not used (files are named before the commands, or after "
              "-open)",
              "'-exitdialog' takes one word: 'extra' is not used (files are named before the commands, or after -open)",
              "a command of the line failed; <user>/orva.log says why"},
             {}, {"Input file:"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
