// Saving data through the menu bar's "Save", in the real program on files written by astropy,
// with the pointer and keys of XTest only, judged by the screen and by the files written
// (read back with astropy and checked with fitsverify): the Output page a Save opens goes
// when its save ends or is cancelled, and Esc puts it away; unsigned 16-bit data saved "As
// Input" to 16-bit FITS keep every value (BITPIX 16 with BZERO 32768), and saved as reals
// hold the values without that offset; a cube saved one file per frame is reported by the
// files written, and one replaced, deleted, rewritten or cut short while open is said as saved
// (rewritten with another header: said and not saved);
// a save whose files exist asks once about all of them, keeps them on "No" and replaces
// them on "Yes", an unreadable description too; a file whose name a
// folder takes is reported in the error colour; "Binary", chosen in the dialog or on the
// Output page, writes raw samples under a binary name; signed data saved "Unsigned"
// opens again with the values saved; "Bitmap" saves the screen's pixels; and a name typed
// into the dialog outlives a click on the page beside it, keys typed after that click land
// in the name, and Backspace in an emptied name leaves the folder; a folder typed at the end
// of the dialog's "Folder:" field is the folder saved to and opened from, however the keys
// left the field; a folder double-clicked in the Open dialog shows at once, path and rows;
// the dialog's list scrolls by the track and the thumb of its bar; a pattern and a first
// frame typed on the page beside the dialog are kept and used by its Ok; and a file of
// scaled 16-bit samples saved as "16 Bit" keeps its samples and their scale.
#include <X11/keysym.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "chart_screen.h"
#include "common/number_text.h"
#include "extraction_input.h"
#include "frame_selector.h"
#include "framed_picture.h"
#include "program_input.h"
#include "program_window.h"
#include "road_files.h"
#include "screen_text.h"
#include "support/test_shots.h"
#include "test_support.h"

namespace orva {
namespace {

using testing_program::FindText;
using testing_program::Picture;
using testing_program::RunCommand;
using testing_program::Screen;

constexpr const char* kSaveTitle = "Save As - [Input - format convertor] [All]";
constexpr const char* kReplaceTitle = "Output: Replace file(s)...";
constexpr const char* kOutputPage = "Output Options";
constexpr const char* kOpenTitle = "Open data file(s)";

// Writes the test's files: uns16.fits, 80 x 60 unsigned 16-bit samples from 0 to 65535
// as astropy keeps them (signed, with BZERO 32768), and c3.fits, a
// 3-frame 16-bit cube whose frames hold 0-399, 1000-1399 and 2000-2399.
constexpr const char* kMakeFiles = R"(
import sys
import numpy as np
from astropy.io import fits
d = sys.argv[1]
a = ((np.arange(60 * 80, dtype=np.int64).reshape(60, 80) * 977) % 65536).astype(np.uint16)
a[0, 0], a[0, 1] = 0, 65535
fits.PrimaryHDU(a).writeto(d + '/uns16.fits')
np.save(d + '/uns16.npy', a)
c = np.stack([(np.arange(40 * 50).reshape(40, 50) % 400 + 1000 * f).astype(np.int16) for f in range(3)])
fits.PrimaryHDU(c).writeto(d + '/c3.fits')
c5 = np.stack([(np.arange(30 * 20).reshape(30, 20) % 300 + 100 * f).astype(np.int16) for f in range(5)])
fits.PrimaryHDU(c5).writeto(d + '/c5.fits')
for name, v in (('c3', c), ('c5', c5)):
    np.save(d + '/' + name + 'h10.npy', v[:, :10])
s = (np.arange(60 * 80).reshape(60, 80) * 7 % 3500 - 500).astype(np.int16)
s[0, 0], s[0, 1] = -500, 2999
fits.PrimaryHDU(s).writeto(d + '/s16.fits')
np.save(d + '/s16.npy', s)
np.save(d + '/s16w50.npy', s[:, :50])
np.save(d + '/s16turn.npy', np.rot90(s[10:30, 20:50]))
y, x = np.mgrid[0:48, 0:64]
a = (100.0 + x * 2.5 + y * 1.25).astype(np.float32)
for (r, c) in [(0, 0), (10, 10), (10, 12), (20, 63), (47, 30), (30, 40)]:
    a[r, c] = np.nan
fits.PrimaryHDU(a).writeto(d + '/nan.fits')
)";

// Compares written files with what they should hold: "same FILE NPY [FRAME]" prints the dtype,
// BITPIX, BZERO and whether the data equal (a frame of) the saved array; "mark FILE..." writes
// 7s over the files; "marked FILE" whether a file still holds them.
constexpr const char* kCheckFiles = R"(
import sys
import numpy as np
from astropy.io import fits
if sys.argv[1] == 'same':
    with fits.open(sys.argv[2]) as f:
        h = f[0].header.copy()  # before the data: scaling takes BSCALE and BZERO out
        data = f[0].data
        want = np.load(sys.argv[3])
        if len(sys.argv) > 4:
            want = want[int(sys.argv[4])]
        print(data.dtype.name, h['BITPIX'], h.get('BZERO', 0), 'equal' if np.array_equal(data, want) else 'differ')
elif sys.argv[1] == 'raw':
    want = np.load(sys.argv[3])
    got = np.fromfile(sys.argv[2], dtype=sys.argv[4] if len(sys.argv) > 4 else '<f8')
    print('equal' if got.size == want.size and np.array_equal(got.reshape(want.shape), want) else 'differ %d' % got.size)
elif sys.argv[1] == 'cards':
    import re
    d, want = sys.argv[2], fits.getdata(sys.argv[3])
    hs = [fits.open('%s/c%03d_snr0001.fits' % (d, f))[0] for f in (1, 2, 3)]
    cards = {' '.join(h.header.cards[k].image[10:30].strip() for k in ('BITPIX', 'BSCALE', 'BZERO')) for h in hs}
    print(*cards, end=': ')
    changed = sum(float(g) != int(w) for h, v in zip(hs, want) for g, w in zip(h.data.ravel(), v.ravel()))
    logged = sum(int(n) for n in re.findall(r'^(?:rounded|saturated): (\d+)', open(d + '/c.log').read(), re.M))
    print('counted' if changed == logged else 'changed %d, logged %d' % (changed, logged))
elif sys.argv[1] == 'mark':
    for name in sys.argv[2:]:
        fits.PrimaryHDU(np.full((40, 50), 7, np.int16)).writeto(name, overwrite=True)
else:
    print('marked' if np.all(fits.getdata(sys.argv[2]) == 7) else 'replaced')
)";

class OutputSaveProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = testing_program::WhyNoProgramTest(screen); !why.empty())
            GTEST_SKIP() << why;
        testing_util::WriteText(files.File("check.py"), kCheckFiles);
        int status = -1;
        const std::string out = RunScript("make.py", kMakeFiles, &status);
        if (status != 0) GTEST_SKIP() << "astropy could not write the files: " << out;
    }

    // Writes a Python script into the test's folder and runs it with the folder as its
    // argument: its output, and *status.
    std::string RunScript(const std::string& name, const char* script, int* status) {
        testing_util::WriteText(files.File(name), script);
        return RunCommand(ORVA_PYTHON " '" + files.File(name) + "' '" + files.Path() + "' 2>&1",
                          status);
    }

    Display* D() const { return screen.display(); }
    Window Root() const { return DefaultRootWindow(screen.display()); }

    ::testing::AssertionResult Start(const std::string& name) {
        std::string why;
        main = testing_program::StartOnFiles(screen, program, files.File("run"), {files.File(name)}, &why);
        return main != 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << why;
    }

    // Waits for the text in the window (the whole screen when none is given).
    bool WaitForText(Window w, const std::string& text, int* x, int* y, int ms = 8000) {
        for (int waited = 0;; waited += 200) {
            const Window in = w != 0 ? w : Root();
            // A caption on a button stands close to the button's frame: found by its ink alone
            // when the ground does not run all round it.
            if (screen.Grab(in, &shot) && (FindText(shot, 0, 0, shot.width, shot.height, text, x, y) ||
                                           testing_program::FindInk(shot, 0, 0, shot.width, shot.height, text, false,
                                                                    x, y))) {
                if (w != 0) {
                    const Screen::Rect r = screen.RectOf(w);
                    *x += r.left;
                    *y += r.top;
                }
                return true;
            }
            if (waited >= ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Waits for the text to be gone from the window.
    bool WaitForNoText(Window w, const std::string& text, int ms = 8000) {
        for (int waited = 0; waited < ms; waited += 200) {
            int x = 0, y = 0;
            if (!WaitForText(w, text, &x, &y, 0)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    // Hovers, then clicks the text where it stands in the window (on the screen: *at).
    bool ClickText(Window w, const std::string& text, std::pair<int, int>* at = nullptr) {
        int x = 0, y = 0;
        if (!WaitForText(w, text, &x, &y)) return false;
        if (at != nullptr) *at = {x, y};
        testing_program::MoveTo(D(), Root(), x + 4, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        testing_program::ClickAt(D(), Root(), x + 4, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }

    // "Save" on the menu bar (below "Open"); the save dialog.
    Window OpenSaveDialog(const char* title = kSaveTitle) {
        const Screen::Rect m = screen.RectOf(main);
        testing_program::MoveTo(D(), Root(), m.left + 20, m.top + 38);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 38);
        return screen.WaitForWindow(title, 10000);
    }

    // View > "Output Options" on the menu bar: the Output page, which stands through the
    // saves until it is put away; its window, or 0. A click that a menu closing from an
    // earlier step takes is made again.
    // The entry puts away a page that stands: one that stands is taken as it is.
    Window OpenOutputPage() {
        if (const Window standing = screen.FindWindow(kOutputPage)) return standing;
        const Screen::Rect m = screen.RectOf(main);
        for (int attempt = 0; attempt < 3; ++attempt) {
            testing_program::MoveTo(D(), Root(), m.left + 20, m.top + 107);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 107);
            if (ClickText(0, "Output Options")) return screen.WaitForWindow(kOutputPage, 8000);
            testing_program::PressKeys(D(), {XK_Escape});
        }
        return 0;
    }

    // The page's frame clear of all the files' tab strip (where the next files' tabs come
    // too: 5 to 30 rows above the workspace), its title bar on the screen.
    bool ClearOfFileTabs(Window page) {
        const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
        return page != 0 && testing_util::WaitUntil([&] { const Screen::Rect f = screen.FramedRectOf(page); return f.top >= 0 &&
            (f.right <= ws.left || f.left >= ws.right || f.bottom <= ws.top - 30 || f.top >= ws.top - 5); }, 3000);
    }

    // The Output page is gone: no window of its title stands, and its rows are off the screen.
    bool OutputPageGone() {
        return testing_util::WaitUntil([&] { return screen.FindWindow(kOutputPage) == 0; }, 8000) &&
               WaitForNoText(0, "OUTPUT DATA TYPE");
    }

    // The program on one of the test's files, its "Plug-ins" page shown.
    bool StartOnPluginsPage(const char* name) {
        if (!Start(name) || !program->WaitForLog("Source format", 20000)) return false;
        // The tab once drawn, clicked until the page shows: on a slow machine the screen may
        // still show the tabs where they stood before the window's last change of size.
        for (int attempt = 0; attempt < 3; ++attempt) {
            int x = 0, y = 0;
            if (!testing_util::WaitUntil(
                    [&] {
                        const Screen::Rect m = screen.RectOf(main);
                        return screen.Grab(Root(), &shot) && testing_program::PageTab(shot, m.left, m.top, 1, &x, &y);
                    },
                    15000, 200))
                return false;
            testing_program::ClickAt(D(), Root(), x, y);
            if (WaitForText(0, "Add Filter", &x, &y, 5000)) return true;
        }
        return false;
    }

    // "Add Filter", "Convolution", "Convolver" on the Plug-ins page, and its preset stepped
    // to "Blur" (twelve on; the right arrow stands 226 pixels right of the preset's name).
    ::testing::AssertionResult AddBlur() {
        int x = 0, y = 0;
        for (const char* step : {"Add Filter", "Convolution", "Convolver"})
            if (!ClickText(0, step))
                return ::testing::AssertionFailure()
                       << "no " << step << ": " << Keep("blur_missing");
        if (!WaitForText(0, "Contrast *+ [soft]", &x, &y))
            return ::testing::AssertionFailure() << "no preset: " << Keep("blur_no_preset");
        for (int i = 0; i < 12; ++i) {
            testing_program::ClickAt(D(), Root(), x + 226, y + 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!WaitForNoText(0, "Contrast *+ [soft]"))
            return ::testing::AssertionFailure() << "not stepped: " << Keep("blur_not_stepped");
        return ::testing::AssertionSuccess();
    }

    // The Output page (opened from the View menu) with the entry chosen in its "Connect:"
    // list (the list's arrow 256 pixels on); the page's window, or 0.
    Window ConnectTo(const char* entry) {
        const Window page = OpenOutputPage();
        int x = 0, y = 0;
        if (page == 0 || !WaitForText(page, "Connect:", &x, &y)) return 0;
        // A page that has just come up may still be taking its place on a busy machine: a
        // click that opened no list is made again (a list that stays shut is opened anew).
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!WaitForText(page, "Connect:", &x, &y)) return 0;
            testing_program::ClickAt(D(), Root(), x + 256, y + 4);
            int ex = 0, ey = 0;
            if (!WaitForText(0, entry, &ex, &ey, 5000)) continue;
            testing_program::MoveTo(D(), Root(), ex + 4, ey + 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            testing_program::ClickAt(D(), Root(), ex + 4, ey + 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Taken when the page's Connect field shows it (a refused choice leaves the field
            // as it was: the caller judges that).
            if (WaitForText(page, entry, &ex, &ey, 3000) || attempt == 2) return page;
        }
        return 0;
    }
    Window ConnectProcessedData() { return ConnectTo("Processed data"); }

    // The path typed into the save dialog's "File name:" field and Return. On a loaded machine
    // the first keys can reach the field before it has the focus: a dialog still open after the
    // wait has the path typed once more.
    ::testing::AssertionResult SaveAs(const std::string& path, const char* title = kSaveTitle) {
        const Window dialog = OpenSaveDialog(title);
        if (dialog == 0) return ::testing::AssertionFailure() << "no save dialog\n" << program->Log();
        // Save opens the Output page beside the dialog: the keys wait until it stands.
        screen.WaitForWindow(kOutputPage, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int attempt = 0; attempt < 2; ++attempt) {
            int x = 0, y = 0;
            if (!WaitForText(dialog, "File name:", &x, &y)) return ::testing::AssertionFailure() << "no File name:";
            testing_program::ClickAt(D(), Root(), x + 150, y + 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            testing_program::PressKeys(D(), {XK_Control_L, XK_a});
            testing_program::TypeText(D(), path);
            testing_program::PressKeys(D(), {XK_Return});
            for (int waited = 0; waited <= 10000; waited += 200) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (screen.FindWindow(title) == 0) return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the save dialog stayed open: " << Keep("save_dialog_open");
    }

    // The path typed into an open save dialog's "File name:" field, and Return.
    ::testing::AssertionResult TypeName(Window dialog, const std::string& path) {
        int x = 0, y = 0;
        if (!WaitForText(dialog, "File name:", &x, &y)) return ::testing::AssertionFailure() << "no File name:";
        testing_program::ClickAt(D(), Root(), x + 150, y + 5);
        // The keys follow once the dialog takes them (a page beside it may hold them before).
        if (!testing_program::WaitForKeysTo(D(), dialog)) return ::testing::AssertionFailure() << Keep("name_no_keys");
        testing_program::PressKeys(D(), {XK_Control_L, XK_a});
        testing_program::TypeText(D(), path);
        testing_program::PressKeys(D(), {XK_Return});
        for (int waited = 0; waited <= 10000; waited += 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (screen.FindWindow(kSaveTitle) == 0) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the save dialog stayed open: " << Keep("save_dialog_open");
    }

    // Clicks the arrow at (dx, dy) from the caption until the window shows `text` and not
    // `besides` (at most eight clicks).
    bool StepUntil(Window w, const std::string& caption, int dx, int dy, const std::string& text,
                   const std::string& besides = "") {
        int cx = 0, cy = 0, x = 0, y = 0;
        if (!WaitForText(w, caption, &cx, &cy)) return false;
        for (int click = 0; click <= 8; ++click) {
            if (WaitForText(w, text, &x, &y, 1000) && (besides.empty() || !WaitForText(w, besides, &x, &y, 0)))
                return true;
            testing_program::MoveTo(D(), Root(), cx + dx, cy + dy);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            testing_program::ClickAt(D(), Root(), cx + dx, cy + dy);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }

    // The field at (x, y) on the screen: its text replaced by `text`, and Return (or
    // nothing, the field left as typed for the next click).
    void TypeAt(int x, int y, const std::string& text, bool enter = true) {
        testing_program::ClickAt(D(), Root(), x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        testing_program::PressKeys(D(), {XK_Control_L, XK_a});
        testing_program::TypeText(D(), text);
        if (enter) testing_program::PressKeys(D(), {XK_Return});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The same for the field (dx, dy) from a caption in the window (the caption's row: dy 5).
    bool TypeInto(Window w, const std::string& caption, int dx, const std::string& text,
                  int dy = 5, bool enter = true) {
        int x = 0, y = 0;
        if (!WaitForText(w, caption, &x, &y)) return false;
        TypeAt(x + dx, y + dy, text, enter);
        return true;
    }

    // The Output page's range button (right of "Range data:") stepped until it shows `mode`
    // ("Auto", "Asis" or "User defined"; at most four steps), a step at a time.
    bool StepRangeTo(Window page, const std::string& mode) {
        int x = 0, y = 0, shown = 0, seen = 0;
        if (!WaitForText(page, "Range data:", &x, &y)) return false;
        for (int step = 0; step <= 4; ++step) {
            if (WaitForText(page, mode, &seen, &shown, 600)) return true;
            testing_program::ClickAt(D(), Root(), x + 98, y + 5);
        }
        return false;
    }

    // As a window manager asks a window to close (its title bar's close box).
    void AskToClose(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(D(), "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(D(), "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(D(), w, False, NoEventMask, &e);
        XFlush(D());
    }

    // "Open" on the menu bar: the Open dialog, or 0.
    Window OpenOpenDialog() {
        const Screen::Rect m = screen.RectOf(main);
        testing_program::MoveTo(D(), Root(), m.left + 20, m.top + 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 16);
        return screen.WaitForWindow(kOpenTitle, 10000);
    }

    // Types the text at the end of the dialog's "Folder:" field (a click on the field's
    // right part, then End), as a user adds a folder to the one shown; no Enter.
    bool TypeAtFolderEnd(Window dialog, const std::string& text) {
        int x = 0, y = 0;
        if (!WaitForText(dialog, "Folder:", &x, &y)) return false;
        testing_program::ClickAt(D(), Root(), x + 400, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing_program::PressKeys(D(), {XK_End});
        return testing_program::TypeText(D(), text);
    }

    // A name typed over the dialog's "File name:" field after a click on it; no Enter.
    bool TypeInNameField(Window dialog, const std::string& name) {
        int x = 0, y = 0;
        if (!WaitForText(dialog, "File name:", &x, &y)) return false;
        testing_program::ClickAt(D(), Root(), x + 150, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing_program::PressKeys(D(), {XK_Control_L, XK_a});
        return testing_program::TypeText(D(), name);
    }

    // Whether the window's picture shows the ink (in the box, window coordinates): at once
    // when `ms` is 0, else waited for, or with `shown` false waited for to go; where in *at.
    bool WindowShows(Window w, int x, int y, int width, int height,
                     const testing_program::InkMask& ink, bool shown = true, int ms = 8000,
                     std::pair<int, int>* at = nullptr) {
        auto look = [&] {
            int fx = 0, fy = 0;
            const bool found = screen.Grab(w, &shot) &&
                               testing_program::FindInk(
                                   shot, std::max(x, 0), std::max(y, 0),
                                   std::min(width, shot.width - std::max(x, 0)),
                                   std::min(height, shot.height - std::max(y, 0)), ink, &fx, &fy);
            if (found && at != nullptr) *at = {fx, fy};
            return found == shown;
        };
        return ms == 0 ? look() : testing_util::WaitUntil(look, ms, 200);
    }

    // A click (or a double click) at the ink where the window shows it.
    bool ClickInk(Window w, int x, int y, int width, int height,
                  const testing_program::InkMask& ink, int clicks = 1) {
        std::pair<int, int> found;
        if (!WindowShows(w, x, y, width, height, ink, true, 0, &found)) return false;
        const auto [fx, fy] = found;
        const Screen::Rect r = screen.RectOf(w);
        testing_program::MoveTo(D(), Root(), r.left + fx + 3, r.top + fy + 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        for (int click = 0; click < clicks; ++click) {
            XTestFakeButtonEvent(D(), 1, True, CurrentTime);
            XTestFakeButtonEvent(D(), 1, False, CurrentTime);
            XSync(D(), False);
        }
        testing_program::LastClick() = std::chrono::steady_clock::now();
        return true;
    }

    // The names of the files in a folder of the test's, in order.
    std::vector<std::string> FolderFiles(const std::string& folder) {
        std::vector<std::string> found;
        if (DIR* dir = opendir(files.File(folder).c_str())) {
            while (const dirent* e = readdir(dir))
                if (e->d_name[0] != '.') found.emplace_back(e->d_name);
            closedir(dir);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The main window's status line shows the text.
    // The status line shows a save's report (as it fits there: the files named alone where
    // their folder makes it too long).
    bool StatusShows(const std::string& text, int ms = 10000) {
        int x = 0, y = 0;
        return WaitForText(main, testing_program::StatusLineReport(text, files.Path()), &x, &y, ms);
    }
    // A question's line as its dialog shows it: whole up to the dialog's widest line (500
    // pixels), else cut; a name in the test's folder, which may lie a long way down, can
    // make it that long, and the question is then known by `otherwise`, another of its lines.
    static std::string QuestionLine(const std::string& line, const std::string& otherwise) {
        return testing_program::TextInk(line).width <= 500 ? line : otherwise;
    }

    std::string Check(const std::string& arguments) {
        int status = -1;
        const std::string out = RunCommand(ORVA_PYTHON " '" + files.File("check.py") + "' " + arguments + " 2>&1",
                                           &status);
        return status == 0 ? out.substr(0, out.find_last_not_of('\n') + 1) : "check.py failed: " + out;
    }
    static bool Verified(const std::string& file) {
        int status = -1;
        const std::string out = RunCommand("/usr/bin/fitsverify -q '" + file + "' 2>&1", &status);
        return out.find("verification OK") != std::string::npos;
    }
    std::string Keep(const std::string& name) {
        const std::string path = testing_util::ShotPath(name + ".ppm");
        screen.Grab(Root(), &shot);
        testing_program::WritePpm(path, shot);
        return path;
    }

    testing_util::TempFolder files;
    Screen screen;
    std::optional<testing_program::ProgramRun> program;
    Window main = 0;
    Picture shot;
};

// Unsigned data, 16 Bit and "As Input" on the Output page: no clipping question, and the
// file holds every value (astropy reads uint16 equal to the input: BITPIX 16, BZERO 32768).
// A "User defined" scale in that type is written as typed, and its clipping question comes
// at every save until "Don't show this again" is ticked.
// "Unsigned" can be chosen for FITS, and gives the same file. The processed data saved as
// "Real 32", to FITS and to "Binary", hold the values themselves: the offset of unsigned
// values kept as signed ones is not carried into reals.
TEST_F(OutputSaveProgram, UnsignedDataSavedAsInputKeepEveryValue) {
    ASSERT_TRUE(Start("uns16.fits"));
    const Window page = OpenOutputPage();
    ASSERT_NE(page, 0u) << "no Output page: " << Keep("save_unsigned_no_page");
    ASSERT_TRUE(ClickText(page, "16 Bit")) << Keep("save_unsigned_page");
    ASSERT_TRUE(ClickText(page, "Auto")) << "no range button showing Auto: " << Keep("save_unsigned_page");
    // The range button steps from "Auto" to "As Input".
    ASSERT_TRUE(WaitForNoText(page, "Auto")) << Keep("save_unsigned_page");

    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/u.fits")));
    const std::string written = files.File("a/u001_snr0001.fits");
    EXPECT_TRUE(StatusShows(written + " saved")) << Keep("save_unsigned") << "\n" << program->Log();
    EXPECT_EQ(screen.FindWindow("Clipping Detect..."), 0u) << "the write clipped";
    EXPECT_EQ(Check("same '" + written + "' '" + files.File("uns16.npy") + "'"), "uint16 16 32768 equal");
    EXPECT_TRUE(Verified(written));

    // "User defined" with Scaling 0.5 and Zero offset 3 typed, in the data's own type: the
    // file holds that scale and zero (BSCALE 0.5, BZERO 3), so 16-bit samples hold the
    // values up to 16386 and no more; the clipping question says so, and "Ignore" keeps the
    // values it could (the rest at the highest it holds). The next save asks again, for
    // "Don't show this again" was not ticked; ticked there, "Show clipping msg" turns off.
    ASSERT_TRUE(StepRangeTo(page, "User defined")) << Keep("save_unsigned_user");
    ASSERT_TRUE(TypeInto(page, "Scaling:", 80, "0.5") && TypeInto(page, "Zero offset:", 80, "3"))
        << Keep("save_unsigned_user_fields");
    for (const char* folder : {"e", "f"}) {
        SCOPED_TRACE(folder);
        const bool last = folder == std::string("f");
        mkdir(files.File(folder).c_str(), 0700);
        ASSERT_TRUE(SaveAs(files.File(std::string(folder) + "/u.fits")));
        const Window question = screen.WaitForWindow("Clipping Detect...", 10000);
        ASSERT_NE(question, 0u) << "no clipping question: " << Keep("save_unsigned_no_question") << program->Log();
        int x = 0, y = 0;
        // "Ignore" stands right above "Cancel".
        ASSERT_TRUE(WaitForText(question, "Cancel", &x, &y)) << Keep("save_unsigned_question");
        y -= 22;
        if (last) {
            // The tick box stands in the question's bottom-left corner.
            const Screen::Rect q = screen.RectOf(question);
            testing_program::ClickAt(D(), Root(), q.left + 18, q.bottom - 14);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        testing_program::ClickAt(D(), Root(), x + 6, y + 5);
        const std::string clipped = files.File(std::string(folder) + "/u001_snr0001.fits");
        EXPECT_TRUE(StatusShows(clipped + " saved")) << Keep("save_unsigned_clipped") << "\n" << program->Log();
        int status = -1;
        EXPECT_EQ(RunCommand(ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits\n"
                             "f = fits.open(sys.argv[1])[0]; h = f.header.copy(); d = f.data; v = np.load(sys.argv[2])\n"
                             "k = v <= 16386\n"
                             "print(h[\"BITPIX\"], h[\"BSCALE\"], h[\"BZERO\"], np.array_equal(d[k], v[k]), "
                             "bool((d[~k] == 16386.5).all()))' '" +
                                 clipped + "' '" + files.File("uns16.npy") + "' 2>&1",
                             &status),
                  "16 0.5 3 True True\n");
    }
    // The switch's face is light once it is off.
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] {
            int x = 0, y = 0;
            return WaitForText(page, "Show cli", &x, &y, 0) && screen.Grab(Root(), &shot) &&
                   shot.At(x - 3, y + 4)[0] > 150;
        },
        5000))
        << "\"Show clipping msg\" stayed on: " << Keep("save_unsigned_switch");
    // Back to "As Input" (the step after "Auto").
    ASSERT_TRUE(StepRangeTo(page, "Auto")) << Keep("save_unsigned_as_input");
    ASSERT_TRUE(ClickText(page, "Auto") && WaitForNoText(page, "Auto")) << Keep("save_unsigned_as_input");

    // "Unsigned" is not greyed for FITS: chosen, the file is the same.
    // (Its caption is found by the letters above the foot of the button: the "g" is cut there.)
    std::pair<int, int> at;
    ASSERT_TRUE(ClickText(page, "Unsi", &at)) << Keep("save_unsigned_toggle");
    // The toggle is on: its face turns dark beside the caption.
    bool on = false;
    for (int waited = 0; waited < 4000 && !on; waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        on = screen.Grab(Root(), &shot) && shot.At(at.first - 3, at.second + 4)[0] < 80;
    }
    EXPECT_TRUE(on) << "\"Unsigned\" did not turn on: " << Keep("save_unsigned_toggle");
    mkdir(files.File("b").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("b/u.fits")));
    const std::string second = files.File("b/u001_snr0001.fits");
    EXPECT_TRUE(StatusShows(second + " saved")) << Keep("save_unsigned_ticked") << "\n" << program->Log();
    EXPECT_EQ(Check("same '" + second + "' '" + files.File("uns16.npy") + "'"), "uint16 16 32768 equal");
    EXPECT_TRUE(Verified(second));

    // The processed data as "Real 32", then as "Binary": the reals hold the values
    // themselves, without the unsigned type's offset.
    ASSERT_NE(ConnectProcessedData(), 0u) << Keep("save_unsigned_connect") << program->Log();
    ASSERT_TRUE(ClickText(page, "Real 32")) << Keep("save_unsigned_real32");
    mkdir(files.File("c").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("c/u.fits"), "Save As - [Proccessing] [All]"));
    const std::string real = files.File("c/u001_snr0001.fits");
    EXPECT_TRUE(StatusShows(real + " saved")) << Keep("save_unsigned_real") << "\n" << program->Log();
    EXPECT_EQ(Check("same '" + real + "' '" + files.File("uns16.npy") + "'"), "float32 -32 0 equal");
    EXPECT_TRUE(Verified(real));
    ASSERT_TRUE(StepUntil(page, "Format:", 250, 5, "Binary")) << Keep("save_unsigned_binary");
    ASSERT_TRUE(ClickText(page, "Real 32")) << Keep("save_unsigned_binary_real32");
    mkdir(files.File("d").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("d/u"), "Save As - [Proccessing] [All]"));
    const std::string raw = files.File("d/u001_snr0001.dat");
    EXPECT_TRUE(StatusShows(raw + " saved")) << Keep("save_unsigned_raw") << "\n" << program->Log();
    EXPECT_EQ(Check("raw '" + raw + "' '" + files.File("uns16.npy") + "' '<f4'"), "equal");
    EXPECT_EQ(program->End(), 0);
}

// "Bitmap" chosen in the "Connect:" list saves what the screen shows: a colour bitmap in a
// white frame, shown at 100 %, saved as 8-bit FITS holds the shown pixels' red, green and
// blue as three planes (NCHAN 3, CHANPLAN T), its first row the picture's top one, and
// nothing temporary is left beside it.
TEST_F(OutputSaveProgram, TheBitmapSavesWhatTheScreenShows) {
    int status = -1;
    const std::string made = RunCommand(
        ORVA_PYTHON " -c 'import sys, numpy as np; from PIL import Image\n"
        "y, x = np.mgrid[0:120, 0:160]\n"
        "a = np.stack([x * 3 % 250, y * 2, (x + 2 * y) % 250], axis=-1).astype(np.uint8)\n"
        "a[:2], a[-2:], a[:, :2], a[:, -2:] = 255, 255, 255, 255\n"
        "Image.fromarray(a, \"RGB\").save(sys.argv[1])' '" + files.File("framed.bmp") + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_TRUE(Start("framed.bmp"));
    testing_program::Shown frame;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame)) << Keep("bitmap_no_frame");
    ASSERT_NEAR(frame.zoom(160), 1.0, 1e-9) << "the test's pixels assume 100 %";
    const std::string shown = files.File("shown.ppm");
    ASSERT_TRUE(testing_program::WritePpm(shown, shot));

    const Window page = ConnectTo("Bitmap");
    ASSERT_NE(page, 0u) << Keep("bitmap_no_connect") << program->Log();
    ASSERT_TRUE(ClickText(page, "8 Bit")) << Keep("bitmap_8bit");
    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/b.fits"), "Save As - [Screen | Bitmap] [All]"));
    const std::string written = files.File("a/b001_snr0001.fits");
    EXPECT_TRUE(StatusShows(written + " saved")) << Keep("bitmap_saved") << "\n" << program->Log();
    EXPECT_EQ(screen.FindWindow("Output"), 0u) << "an input error was asked about";
    EXPECT_TRUE(Verified(written));
    const std::string got = RunCommand(
        ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits; from PIL import Image\n"
        "f = fits.open(sys.argv[1])[0]; l, t = int(sys.argv[3]), int(sys.argv[4])\n"
        "s = np.asarray(Image.open(sys.argv[2]).convert(\"RGB\"))[t:t + 120, l:l + 160]\n"
        "want = s.transpose(2, 0, 1)\n"
        "print(f.data.dtype.name, f.header[\"NCHAN\"], f.header[\"CHANPLAN\"], f.data.shape, "
        "bool(np.array_equal(f.data, want)), len(np.unique(want)) > 50)' '" +
            written + "' '" + shown + "' " + std::to_string(frame.left) + " " + std::to_string(frame.top) + " 2>&1",
        &status);
    EXPECT_EQ(got, "uint8 3 True (3, 120, 160) True True\n");
    EXPECT_EQ(FolderFiles("a"), (std::vector<std::string>{"b.log", "b001_snr0001.fits", "b001_snr0001.fs"}));
    EXPECT_EQ(program->End(), 0);
}

// On every screen, under a manager or none, View > "Output Options" puts the page clear of
// the files' tab strip (the tabs and where the next files' come), also where a Save
// cancelled had it stand.
TEST_F(OutputSaveProgram, TheOutputPageLeavesTheFileTabsClear) {
    ASSERT_TRUE(Start("s16.fits"));
    const Window dialog = OpenSaveDialog();
    ASSERT_TRUE(dialog != 0 && ClickText(dialog, "Cancel") && OutputPageGone()) << Keep("clear_no_cancel");
    const Window page = OpenOutputPage();
    ASSERT_TRUE(ClearOfFileTabs(page)) << Keep("clear_over_tabs");
    // Moved over the tabs and shown again with the window sized too short for it below them
    // (where the manager lets it), it goes below the window or over its foot.
    const Screen::Rect m = screen.RectOf(main);
    XMoveWindow(D(), page, m.left + 400, m.top + 150);
    XResizeWindow(D(), main, static_cast<unsigned>(m.right - m.left), 380);
    ASSERT_TRUE(ClickText(page, "DESTINATION"));
    testing_program::PressKeys(D(), {XK_Escape});
    ASSERT_TRUE(OutputPageGone()) << Keep("short_no_esc");
    EXPECT_TRUE(ClearOfFileTabs(OpenOutputPage())) << Keep("short_over_tabs");
}

// The Output page that a Save opens beside its dialog goes with that save: when the dialog
// is cancelled and when the file is written (the status line tells what became of it).
// While the dialog stands the page takes clicks and keys, and the rest of the program
// none: "32 Bit", the range stepped to "As Input", "Crop" with a width of 50 typed are
// what the file holds (astropy reads int32, 60 x 50, the data's own values); "Open" on the
// menu bar opens nothing meanwhile; Esc puts the page away, and the name typed then goes
// to the dialog. Opened from the View menu the page stands until Esc puts it away. "Crop"
// and "Reset" work for a file opened later as for the first, by the Open dialog or handed
// over by a second start, and two quick clicks on "Crop" turn it on and off again.
TEST_F(OutputSaveProgram, TheOutputPageGoesWithItsSaveAndWithEsc) {
    ASSERT_TRUE(Start("s16.fits"));
    Window dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    ASSERT_NE(screen.WaitForWindow(kOutputPage, 20000), 0u) << "no Output page beside the dialog: " << Keep("page_none");
    ASSERT_TRUE(ClickText(dialog, "Cancel")) << Keep("page_no_cancel");
    ASSERT_TRUE(testing_util::WaitUntil([&] { return screen.FindWindow(kSaveTitle) == 0; }, 8000));
    EXPECT_TRUE(OutputPageGone()) << "the page stayed after Cancel: " << Keep("page_after_cancel");

    dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    const Window beside = screen.WaitForWindow(kOutputPage, 8000);
    ASSERT_NE(beside, 0u) << "no Output page beside the dialog";
    const Screen::Rect m = screen.RectOf(main);
    EXPECT_TRUE(ClearOfFileTabs(beside)) << Keep("beside_on_tabs");
    testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(screen.FindWindow("Open data file(s)"), 0u) << "the main window took a click under the dialog";
    ASSERT_TRUE(ClickText(beside, "32 Bit")) << Keep("beside_no_type");
    ASSERT_TRUE(ClickText(beside, "Auto")) << Keep("beside_no_range");
    ASSERT_TRUE(WaitForNoText(beside, "Auto")) << "the range stayed Auto: " << Keep("beside_range");
    // (The caption is found by its letters above the foot of the button: the "p" is cut there.)
    ASSERT_TRUE(ClickText(beside, "Cro")) << Keep("beside_no_crop");
    ASSERT_TRUE(TypeInto(beside, "W:", 40, "50")) << Keep("beside_no_width");
    ASSERT_TRUE(ClickText(beside, "DESTINATION"));
    testing_program::PressKeys(D(), {XK_Escape});
    EXPECT_TRUE(OutputPageGone()) << "Esc left the page beside the dialog: " << Keep("beside_after_esc");
    ASSERT_NE(screen.FindWindow(kSaveTitle), 0u) << "Esc on the page took the dialog away";
    mkdir(files.File("c").c_str(), 0700);
    testing_program::TypeText(D(), files.File("c/c.fits"));
    testing_program::PressKeys(D(), {XK_Return});
    const std::string cropped = files.File("c/c001_snr0001.fits");
    EXPECT_TRUE(StatusShows(cropped + " saved")) << Keep("beside_save") << "\n" << program->Log();
    EXPECT_EQ(Check("same '" + cropped + "' '" + files.File("s16w50.npy") + "'"), "int32 32 0 equal");

    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/s.fits")));
    EXPECT_TRUE(StatusShows(files.File("a/s001_snr0001.fits") + " saved")) << Keep("page_save") << "\n"
                                                                            << program->Log();
    EXPECT_TRUE(OutputPageGone()) << "the page stayed after the save: " << Keep("page_after_save");

    const Window page = OpenOutputPage();
    ASSERT_NE(page, 0u) << "no Output page from the View menu: " << Keep("page_from_view");
    const Screen::Rect below = testing_program::WorkspaceOf(screen, main);  // the file's tab above it shows, clear of the page
    EXPECT_TRUE(testing_util::WaitUntil([&] { int tx = 0, ty = 0; return screen.Grab(Root(), &shot) && testing_program::FindInk(
        shot, below.left, below.top - 30, below.right - below.left, 30, testing_program::UiTextInk("s16.fits"), &tx, &ty); }, 5000)) << Keep("page_on_tabs");
    ASSERT_TRUE(ClickText(page, "DESTINATION"));
    testing_program::PressKeys(D(), {XK_Escape});
    EXPECT_TRUE(OutputPageGone()) << "Esc left the page: " << Keep("page_after_esc");

    // A file opened by the Open dialog, then one handed over by a second start: "Crop" and
    // "Reset" work for each as for the first. A width typed, Reset, a height of 10 typed: the
    // file of each first frame holds its first 10 rows, whole.
    for (const std::string name : {"c3", "c5"}) {
        const std::string path = files.File(name + ".fits");
        if (name == "c3") {
            const Window open = OpenOpenDialog();
            ASSERT_TRUE(open != 0 && TypeInNameField(open, path) && ClickText(open, "Ok"));
        } else {
            ASSERT_EQ(program->HandOver({path}), 0);
        }
        ASSERT_TRUE(program->WaitForLog("Input file: '" + path + "'", 10000)) << program->Log();
        dialog = OpenSaveDialog();
        const Window crop = screen.WaitForWindow(kOutputPage, 8000);
        ASSERT_TRUE(dialog != 0 && crop != 0) << program->Log();
        // "Crop" clicked twice in quick succession, as a hand does (120 ms apart): on, then
        // off again (the page that the first click redrew, showing the box, takes the second
        // too).
        int cx = 0, cy = 0;
        EXPECT_TRUE(WaitForText(crop, "Cro", &cx, &cy));
        testing_program::MoveTo(D(), Root(), cx + 4, cy + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        for (int click = 0; click < 2; ++click) {
            if (click > 0) std::this_thread::sleep_for(std::chrono::milliseconds(120));
            XTestFakeButtonEvent(D(), 1, True, CurrentTime);
            XTestFakeButtonEvent(D(), 1, False, CurrentTime);
            XSync(D(), False);
        }
        testing_program::LastClick() = std::chrono::steady_clock::now();
        EXPECT_TRUE(ClickText(crop, "Cro") && TypeInto(crop, "W:", 40, "7") && ClickText(crop, "Reset") &&
                    TypeInto(crop, "H:", 40, "10"));
        mkdir(files.File(name).c_str(), 0700);
        ASSERT_TRUE(TypeName(dialog, files.File(name + "/h.fits")));
        const std::string written = files.File(name + "/h001_snr0001.fits");
        EXPECT_EQ(Check("same '" + written + "' '" + files.File(name + "h10.npy") + "' 0"), "int32 32 0 equal")
            << Keep("crop_" + name) << "\n" << program->Log();
    }
    EXPECT_EQ(program->End(), 0);
}

// The user's order: Save, a name typed, a type clicked on the Output page beside the dialog,
// then Ok. The name stays as typed (the dialog stands for the system's, whose name field
// keeps what is typed) and the type clicked is honoured: astropy reads BITPIX 16. A key
// typed after the page click, with the pointer still on the page, goes on in the name
// field. Backspace in an emptied name field leaves the folder as it was: the next name
// and Return save there, not in the folder above.
TEST_F(OutputSaveProgram, ANameTypedThenATypeClickedOnThePageIsSavedUnderThatName) {
    ASSERT_TRUE(Start("s16.fits"));
    mkdir(files.File("up").c_str(), 0700);
    const std::string folder = files.File("up/in");
    mkdir(folder.c_str(), 0700);
    Window dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    const Window page = screen.WaitForWindow(kOutputPage, 8000);
    ASSERT_NE(page, 0u) << "no Output page beside the dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int x = 0, y = 0;
    ASSERT_TRUE(WaitForText(dialog, "File name:", &x, &y));
    testing_program::ClickAt(D(), Root(), x + 150, y + 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_program::PressKeys(D(), {XK_Control_L, XK_a});
    testing_program::TypeText(D(), folder + "/mine");
    ASSERT_TRUE(ClickText(page, "16 Bit")) << Keep("typed_no_type");
    testing_program::TypeText(D(), "2");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(ClickText(dialog, "Ok")) << Keep("typed_no_ok");
    const std::string written = folder + "/mine2001_snr0001.fits";
    EXPECT_TRUE(StatusShows(written + " saved")) << Keep("typed_saved") << "\n" << program->Log();
    EXPECT_EQ(Check("same '" + written + "' '" + files.File("s16.npy") + "'"), "int16 16 0 equal");
    EXPECT_EQ(FolderFiles("up/in"), (std::vector<std::string>{"mine2.log", "mine2001_snr0001.fits",
                                                              "mine2001_snr0001.fs"}));

    // The name field emptied, Backspace twice: the folder stays.
    dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    ASSERT_NE(screen.WaitForWindow(kOutputPage, 8000), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(WaitForText(dialog, "File name:", &x, &y));
    testing_program::ClickAt(D(), Root(), x + 150, y + 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_program::PressKeys(D(), {XK_Control_L, XK_a});
    testing_program::PressKeys(D(), {XK_BackSpace});
    testing_program::PressKeys(D(), {XK_BackSpace});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_program::TypeText(D(), "back");
    testing_program::PressKeys(D(), {XK_Return});
    EXPECT_TRUE(StatusShows(folder + "/back001_snr0001.fits saved")) << Keep("backspace_saved") << "\n"
                                                                     << program->Log();
    EXPECT_EQ(FolderFiles("up"), (std::vector<std::string>{"in"}));
    EXPECT_EQ(program->End(), 0);
}

// A folder typed at the end of the dialog's "Folder:" field, without Enter, is the folder
// the file goes to, whether a click on "File name:" took the keys from the field before
// "Ok" or "Ok" was clicked straight from it; and the Open dialog opens the name typed from
// the folder typed there. A ".." typed, in the name or the folder, is taken as the folder
// above: the name is saved and reported in that folder, the folder field shows it, and
// "Up" goes on above it. (The dialogs start in the home folder, a save dialog in the
// folder saved to last.)
TEST_F(OutputSaveProgram, AFolderTypedInTheDialogIsTheOneSavedToAndOpenedFrom) {
    ASSERT_TRUE(Start("s16.fits"));
    const std::string home = files.File("run/home");
    for (const char* folder : {"/t1", "/t1/t2", "/in"}) mkdir((home + folder).c_str(), 0700);
    testing_util::WriteText(home + "/in/c.fits", testing_util::ReadText(files.File("c3.fits")));

    Window dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    ASSERT_NE(screen.WaitForWindow(kOutputPage, 8000), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(TypeAtFolderEnd(dialog, "/t1"));
    ASSERT_TRUE(TypeInNameField(dialog, "t2/../one"));
    ASSERT_TRUE(ClickText(dialog, "Ok")) << Keep("folder_typed_no_ok");
    EXPECT_TRUE(StatusShows(home + "/t1/one001_snr0001.fits saved"))
        << Keep("folder_typed_first") << "\n"
        << program->Log();

    dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    ASSERT_NE(screen.WaitForWindow(kOutputPage, 8000), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(TypeInNameField(dialog, "two"));
    ASSERT_TRUE(TypeAtFolderEnd(dialog, "/t2"));
    ASSERT_TRUE(ClickText(dialog, "Ok")) << Keep("folder_typed_no_ok");
    EXPECT_TRUE(StatusShows(home + "/t1/t2/two001_snr0001.fits saved"))
        << Keep("folder_typed_second") << "\n"
        << program->Log();
    EXPECT_EQ(FolderFiles("run/home"), (std::vector<std::string>{"in", "t1"}));
    EXPECT_EQ(
        FolderFiles("run/home/t1"),
        (std::vector<std::string>{"one.log", "one001_snr0001.fits", "one001_snr0001.fs", "t2"}));
    EXPECT_TRUE(testing_util::Exists(home + "/t1/t2/two001_snr0001.fits"));

    // In the Open dialog a folder typed and then a row of the list clicked: the row is one
    // of the folder the list shows, which the field shows again, and the keys typed next
    // go to the name. Then the folder typed, and Ok straight from the field.
    dialog = OpenOpenDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    int x = 0, y = 0;
    ASSERT_TRUE(WaitForText(dialog, "Folder:", &x, &y));
    const Screen::Rect d = screen.RectOf(dialog);
    // The list's rows below "Folder:", the folder field right of it (the last letter of a
    // path shown whole may meet its edge).
    auto listShows = [&](const std::string& text) {
        return WindowShows(dialog, x - d.left, y - d.top + 36, 300, 120, testing_program::UiTextInk(text));
    };
    auto folderShows = [&](const std::string& text, bool shown) {
        return WindowShows(dialog, x - d.left + 80, y - d.top - 6, 400, 24, testing_program::TextInk(text), shown);
    };
    ASSERT_TRUE(TypeAtFolderEnd(dialog, "/t1/t2/.."));
    testing_program::PressKeys(D(), {XK_Return});
    EXPECT_TRUE(listShows("t2/")) << Keep("dots_rows");
    EXPECT_TRUE(folderShows("home/t", true) && folderShows("/t2", false)) << Keep("dots_path");
    // "Up" ends the folder's row, 449 pixels on (its "p" is cut by the button's foot).
    testing_program::ClickAt(D(), Root(), x + 449, y + 5);
    EXPECT_TRUE(listShows("in/")) << Keep("dots_up");
    ASSERT_TRUE(TypeAtFolderEnd(dialog, "/t1"));
    ASSERT_TRUE(
        ClickInk(dialog, x - d.left, y - d.top + 36, 300, 120, testing_program::UiTextInk("in/")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(testing_program::TypeText(D(), "c.fits"));
    ASSERT_TRUE(TypeAtFolderEnd(dialog, "/in"));
    ASSERT_TRUE(ClickText(dialog, "Ok")) << Keep("folder_typed_open_no_ok");
    EXPECT_TRUE(program->WaitForLog("Input file: '" + home + "/in/c.fits'", 10000))
        << Keep("folder_typed_open") << "\n"
        << program->Log();
    EXPECT_TRUE(testing_util::WaitUntil([&] { return screen.FindWindow(kOpenTitle) == 0; }, 8000));
    EXPECT_EQ(program->End(), 0);
}

// A double click on a folder of the Open dialog's list shows that folder at once, its path
// at the end of "Folder:" and its rows, as a double click on ".." shows the folder above:
// the row the next click lands on is the one the user sees. So do the keys the list takes,
// each before the next: Enter on a folder's row shows its rows, Backspace those of the
// folder above, Up and Down the row they choose and its name; Enter enters a folder they
// chose and opens a file.
TEST_F(OutputSaveProgram, AFolderDoubleClickedInTheDialogIsShownAtOnce) {
    ASSERT_TRUE(Start("s16.fits"));
    // A name long enough that its path never fits the field whole, which shows its end (the
    // name's first part is looked for: its last letter meets the field's edge).
    const std::string home = files.File("run/home"), dd = "a_folder_with_a_long_name_inside";
    const std::string tail = "/" + dd.substr(0, 25);
    mkdir((home + "/" + dd).c_str(), 0700);
    mkdir((home + "/" + dd + "/B").c_str(), 0700);
    for (const char* name : {"/inner.fits", "/a1.fits", "/B/b2.fits"})
        testing_util::WriteText(home + "/" + dd + name, testing_util::ReadText(files.File("c3.fits")));
    const Window dialog = OpenOpenDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    // The folder's row, and the list's first rows below it and its header.
    int fx = 0, fy = 0;
    ASSERT_TRUE(WaitForText(dialog, "Folder:", &fx, &fy));
    const Screen::Rect r = screen.RectOf(dialog);
    fx -= r.left, fy -= r.top;
    const int width = r.right - r.left, lx = fx, ly = fy + 36;
    // The folder field in the face of the dialog's fields, the list's rows in the face of lists.
    auto folderShows = [&](const std::string& text, bool shown) {
        return WindowShows(dialog, fx + 80, fy - 6, width - fx - 80, 24,
                           testing_program::TextInk(text), shown);
    };
    auto row = [](const std::string& text) { return testing_program::UiTextInk(text); };
    auto listShows = [&](const std::string& text, bool shown) {
        return WindowShows(dialog, lx, ly, 300, 120, row(text), shown);
    };
    ASSERT_TRUE(listShows(dd + "/", true)) << Keep("double_click_start");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ClickInk(dialog, lx, ly, 300, 120, row(dd + "/"), 2));
        EXPECT_TRUE(listShows("inner.fits", true)) << Keep("double_click_rows");
        EXPECT_TRUE(listShows(dd + "/", false)) << Keep("double_click_rows");
        EXPECT_TRUE(folderShows(tail, true)) << Keep("double_click_path");
        if (round == 1) break;
        ASSERT_TRUE(ClickInk(dialog, lx, ly, 300, 24, row(".."), 2));
        EXPECT_TRUE(listShows(dd + "/", true)) << Keep("double_click_up_rows");
        EXPECT_TRUE(folderShows(tail, false)) << Keep("double_click_up_path");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // no third click of the pair
    ASSERT_TRUE(ClickInk(dialog, lx, ly, 300, 120, row("B/")));
    testing_program::PressKeys(D(), {XK_Return});
    // (The path's last letter, "B", meets the field's edge.)
    EXPECT_TRUE(listShows("b2.fits", true) && listShows("inner.fits", false) && folderShows("inside/", true))
        << Keep("enter_folder");
    testing_program::PressKeys(D(), {XK_BackSpace});
    EXPECT_TRUE(listShows("inner.fits", true) && listShows("b2.fits", false)) << Keep("backspace");
    // A chosen row is filled across the list, unlike the empty rows six below it (the
    // folder has four); the name field stands right of "File name:", its caret before the
    // name's first letter.
    int nx = 0, ny = 0;
    ASSERT_TRUE(WaitForText(dialog, "File name:", &nx, &ny));
    nx -= r.left, ny -= r.top;
    auto chosen = [&](const std::string& text) {
        return testing_util::WaitUntil(
            [&] {
                int x = 0, y = 0;
                return screen.Grab(dialog, &shot) &&
                       testing_program::FindInk(shot, lx, ly, 300, 120, row(text), &x, &y) &&
                       y + 122 < shot.height &&
                       std::memcmp(shot.At(x + 200, y + 2), shot.At(x + 200, y + 122), 3) != 0;
            },
            8000, 200);
    };
    auto nameShows = [&](const std::string& text) {
        return WindowShows(dialog, nx + 80, ny - 6, 300, 24, testing_program::TextInk(text.substr(1)));
    };
    ASSERT_TRUE(ClickInk(dialog, lx, ly, 300, 120, row("inner.fits")));
    testing_program::PressKeys(D(), {XK_Up});
    EXPECT_TRUE(chosen("a1.fits") && nameShows("a1.fits")) << Keep("up");
    testing_program::PressKeys(D(), {XK_Down});
    EXPECT_TRUE(chosen("inner.fits") && nameShows("inner.fits")) << Keep("down");
    // Enter on a folder the arrows reached enters it, though the name field keeps the file.
    for (int i = 0; i < 2; ++i) testing_program::PressKeys(D(), {XK_Up});
    EXPECT_TRUE(chosen("B/")) << Keep("up_to_folder");
    testing_program::PressKeys(D(), {XK_Return});
    EXPECT_TRUE(listShows("b2.fits", true) && listShows("inner.fits", false)) << Keep("enter_chosen_folder");
    for (int i = 0; i < 2; ++i) testing_program::PressKeys(D(), {XK_Down});
    EXPECT_TRUE(chosen("b2.fits") && nameShows("b2.fits")) << Keep("down_in_folder");
    testing_program::PressKeys(D(), {XK_Return});
    EXPECT_TRUE(program->WaitForLog("Input file: '" + home + "/" + dd + "/B/b2.fits'", 10000))
        << Keep("double_click_open") << "\n"
        << program->Log();
    EXPECT_EQ(program->End(), 0);
}

// The list of a dialog's folder with more files than rows scrolls by its bar as by the
// wheel: a click on the track near its foot brings the last files into the rows, a drag of
// the thumb back to the top the first ones. Then letters typed into the dialog's fields.
TEST_F(OutputSaveProgram, TheDialogsListScrollsByTheTrackAndTheThumbOfItsBar) {
    ASSERT_TRUE(Start("s16.fits"));
    const std::string many = files.File("run/home/many");
    mkdir(many.c_str(), 0700);
    for (int i = 10; i < 40; ++i)
        testing_util::WriteText(many + "/f" + std::to_string(i) + ".fits", "x");
    const Window dialog = OpenOpenDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    ASSERT_TRUE(TypeAtFolderEnd(dialog, "/many"));
    testing_program::PressKeys(D(), {XK_Return});
    int fx = 0, fy = 0, nx = 0, ny = 0;
    ASSERT_TRUE(WaitForText(dialog, "Folder:", &fx, &fy));
    ASSERT_TRUE(WaitForText(dialog, "File name:", &nx, &ny));
    const Screen::Rect r = screen.RectOf(dialog);
    // The list below the folder's row; its bar 16 pixels wide at the right of its 448.
    const int lx = fx - r.left, ly = fy - r.top + 36, bar = fx + 458, top = fy + 40, foot = ny - 20;
    auto listShows = [&](const std::string& name, bool shown) {
        return WindowShows(dialog, lx, ly, 300, ny - fy - 40, testing_program::UiTextInk(name),
                           shown);
    };
    ASSERT_TRUE(listShows("f10.fits", true)) << Keep("bar_start");
    ASSERT_TRUE(listShows("f39.fits", false)) << Keep("bar_start");
    testing_program::ClickAt(D(), Root(), bar, foot);
    EXPECT_TRUE(listShows("f39.fits", true)) << Keep("bar_track");
    EXPECT_TRUE(listShows("f10.fits", false)) << Keep("bar_track");
    testing_program::Drag(D(), Root(), bar, foot - 10, 0, top - foot, 6);
    EXPECT_TRUE(listShows("f10.fits", true)) << Keep("bar_thumb");
    EXPECT_TRUE(listShows("f39.fits", false)) << Keep("bar_thumb");

    // A letter the program's text has no code for (é, given to a free key as an input tool
    // does) is typed as "?": the folder "/caf?" typed is the one sought and said missing, and
    // as a name "caf?.fits" is a pattern that lists café.fits alone, which then opens.
    const std::string cafe = many + "/caf\xC3\xA9.fits";
    testing_util::WriteText(cafe, testing_util::ReadText(files.File("c3.fits")));
    testing_program::ClickAt(D(), Root(), fx + 200, fy + 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    testing_program::PressKeys(D(), {XK_Control_L, XK_a});
    ASSERT_TRUE(testing_program::TypeText(D(), "/caf") && testing_program::TypeKeysym(D(), XK_eacute));
    testing_program::PressKeys(D(), {XK_Return});
    int x = 0, y = 0;
    EXPECT_TRUE(WaitForText(dialog, "The folder does not exist: /caf?", &x, &y)) << Keep("folder_typed_cafe");
    ASSERT_TRUE(TypeInNameField(dialog, "caf") && testing_program::TypeKeysym(D(), XK_eacute) &&
                testing_program::TypeText(D(), ".fits"));
    testing_program::PressKeys(D(), {XK_Return});
    EXPECT_TRUE(WaitForText(dialog, "caf?.fits", &x, &y)) << Keep("name_typed_cafe");
    EXPECT_TRUE(listShows("f10.fits", false)) << Keep("name_typed_cafe");
    ASSERT_TRUE(WindowShows(dialog, lx, ly, 300, ny - fy - 40, testing_program::UiTextInk("caf\xC3\xA9.fits")) &&
                ClickInk(dialog, lx, ly, 300, ny - fy - 40, testing_program::UiTextInk("caf\xC3\xA9.fits")))
        << Keep("name_typed_cafe_list");
    ASSERT_TRUE(ClickText(dialog, "Ok"));
    EXPECT_TRUE(program->WaitForLog("Input file: '" + cafe + "'", 10000)) << Keep("cafe_open") << "\n" << program->Log();
    EXPECT_EQ(program->End(), 0);
}

// The user's order: Save, then on the Output page beside the dialog a file-name pattern and
// a first frame typed without Enter, then a click in the dialog's name field, a name, and
// Ok. The page's fields keep what was typed, as the dialog's fields do, and the save uses
// it: the files of frames 2 and 3 are written under the pattern typed.
TEST_F(OutputSaveProgram, ThePagesFieldsBesideTheDialogKeepWhatWasTyped) {
    ASSERT_TRUE(Start("c3.fits"));
    mkdir(files.File("out").c_str(), 0700);
    const Window dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    const Window page = screen.WaitForWindow(kOutputPage, 8000);
    ASSERT_NE(page, 0u) << "no Output page beside the dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int x = 0, y = 0;
    auto typeBeside = [&](Window w, const std::string& caption, int dx, const std::string& text) {
        if (!WaitForText(w, caption, &x, &y)) return false;
        testing_program::ClickAt(D(), Root(), x + dx, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing_program::PressKeys(D(), {XK_Control_L, XK_a});
        return testing_program::TypeText(D(), text);
    };
    ASSERT_TRUE(typeBeside(page, "Formatting string:", 120, "%n%f#_pg%s"))
        << Keep("beside_no_pattern");
    ASSERT_TRUE(typeBeside(page, "Frame First:", 85, "2")) << Keep("beside_no_first");
    ASSERT_TRUE(typeBeside(dialog, "File name:", 150, files.File("out/cube")));
    ASSERT_TRUE(ClickText(dialog, "Ok")) << Keep("beside_no_ok");
    EXPECT_TRUE(StatusShows("saved, [stream(s) 2, frame(s) 2]"))
        << Keep("beside_saved") << program->Log();
    EXPECT_EQ(FolderFiles("out"),
              (std::vector<std::string>{"cube.log", "cube002_pg0001.fits", "cube002_pg0001.fs",
                                        "cube003_pg0001.fits", "cube003_pg0001.fs"}));
    EXPECT_EQ(program->End(), 0);
}

// The output writes one file per frame, each named by the pattern from the typed name: the
// message names the first and the last file written, and no file of the typed name alone is
// made.
// A cube saved one file per frame is reported by the files written. Before the save the cube
// is replaced while it is open, by a new file renamed over it (as an editor saves) and then
// by astropy's overwrite; at last it is deleted. Each is said on the status line, as a frame
// of it is shown or as the user comes back from the other program, and the program goes on
// with the file it opened: the Info page shows that file's frame, and the save writes its
// frames and says so. Opened anew, it is rewritten in place: read and saved as it is now while
// its header stays, refused with another one, and said when cut to its header.
TEST_F(OutputSaveProgram, ACubeSavedFilePerFrameIsReportedByTheFilesWritten) {
    ASSERT_TRUE(Start("c3.fits"));
    int status = -1;
    RunCommand(ORVA_PYTHON " -c 'import numpy as np; from astropy.io import fits; "
               "np.save(\"" + files.File("c3.npy") + "\", fits.getdata(\"" + files.File("c3.fits") + "\"))'",
               &status);
    ASSERT_EQ(status, 0);
    const std::string cube = files.File("c3.fits");
    // The user comes back with a click on the workspace beside the picture.
    const Screen::Rect back = testing_program::WorkspaceOf(screen, main);
    // The Info page's "MinMax" row, two above "Mean".
    auto minMaxShows = [&](const std::string& text) {
        return testing_util::WaitUntil([&] {
            int mx = 0, my = 0, rx = 0, ry = 0;
            return screen.Grab(Root(), &shot) &&
                   testing_program::FindInk(shot, 0, 0, shot.width / 2, shot.height,
                                            testing_program::UiTextInk("Mean"), &mx, &my) &&
                   testing_program::FindInk(shot, 0, my, shot.width / 2, shot.height - my,
                                            testing_program::UiTextInk("RMS"), &rx, &ry) &&
                   testing_program::ListCellShows(shot, mx, my - 2 * (ry - my), text);
        }, 8000, 200);
    };
    const std::string replaced =
        "'c3.fits' was replaced while it was open: the program reads the file it opened; open it again for the new one";
    ASSERT_EQ(Check("mark '" + files.File("new.fits") + "'"), "");
    ASSERT_EQ(std::rename(files.File("new.fits").c_str(), cube.c_str()), 0);
    size_t from = program->Log().size();
    testing_program::FrameSelector frames;
    ASSERT_TRUE(testing_util::WaitUntil([&] { return screen.Grab(Root(), &shot) && frames.Find(shot); }, 8000, 200));
    frames.Next(D());
    EXPECT_TRUE(program->WaitForLog(replaced, 10000, from) && StatusShows(replaced))
        << Keep("save_cube_renamed_over") << "\n" << program->Log();
    EXPECT_TRUE(minMaxShows("1000 / 1399")) << Keep("save_cube_renamed_info");
    ASSERT_EQ(Check("mark '" + cube + "'"), "");
    from = program->Log().size();
    testing_program::AwayAndBack(D(), back.right - 30, back.bottom - 30);
    EXPECT_TRUE(program->WaitForLog(replaced, 10000, from)) << program->Log();

    mkdir(files.File("out").c_str(), 0700);
    from = program->Log().size();
    ASSERT_TRUE(SaveAs(files.File("out/cube.fits")));
    const std::string first = files.File("out/cube001_snr0001.fits");
    const std::string report = "'c3.fits' was replaced while it was open: saved as it was opened; " + first +
                               " ... cube003_snr0001.fits saved, [stream(s) 3, frame(s) 3]";
    EXPECT_TRUE(program->WaitForLog(report, 10000, from) &&
                StatusShows(testing_program::StatusLineShows(testing_program::NamesAlone(report, files.Path()))))
        << Keep("save_cube") << "\n" << program->Log();
    EXPECT_EQ(testing_program::ErrorPixelsOnTheStatusLine(screen, main, false), 0) << Keep("save_cube_colour");
    for (int f = 0; f < 3; ++f) {
        const std::string name = files.File("out/cube00" + std::to_string(f + 1) + "_snr0001.fits");
        EXPECT_EQ(Check("same '" + name + "' '" + files.File("c3.npy") + "' " + std::to_string(f)),
                  "float64 -64 0 equal");  // the output's type at first: 64-bit reals
        EXPECT_TRUE(Verified(name)) << name;
    }
    EXPECT_FALSE(testing_util::Exists(files.File("out/cube.fits")));

    ASSERT_EQ(std::remove(cube.c_str()), 0);
    const std::string deleted = "'c3.fits' was deleted while it was open: the program reads the file it opened";
    from = program->Log().size();
    testing_program::AwayAndBack(D(), back.right - 30, back.bottom - 30);
    EXPECT_TRUE(program->WaitForLog(deleted, 10000, from) && StatusShows(deleted))
        << Keep("save_cube_deleted") << "\n" << program->Log();
    EXPECT_TRUE(minMaxShows("1000 / 1399")) << Keep("save_cube_deleted_info");
    // It stands while the user goes on: a click on the second page's tab lets no refusal's
    // text go. The tab shows chosen once the click went through, after the status line's turn.
    const Screen::Rect m = screen.RectOf(main);
    int tx = 0, ty = 0;
    static constexpr uint8_t kChosenTab[3] = {153, 255, 153};
    ASSERT_TRUE(screen.Grab(Root(), &shot) && testing_program::PageTab(shot, m.left, m.top, 1, &tx, &ty) &&
                !testing_program::SameColour(shot.At(tx, ty), kChosenTab));
    testing_program::ClickAt(D(), Root(), tx, ty);
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] { return screen.Grab(Root(), &shot) && testing_program::SameColour(shot.At(tx, ty), kChosenTab); }, 10000))
        << Keep("save_cube_deleted_tab");
    EXPECT_TRUE(StatusShows(deleted, 0)) << Keep("save_cube_deleted_click");
    // A file saved over or deleted changes what links to the file read, not its data.
    EXPECT_EQ(program->Log().find("changed while it was open"), std::string::npos) << program->Log();
    // Opened anew, rewritten in place (old modification time put back), saved, opened again, cut.
    const std::string py = ORVA_PYTHON " -c 'import os, shutil, numpy as np; from astropy.io import fits; c = np.load(\"" +
                           files.File("c3.npy") + "\"); b = \"" + files.File("b.fits") + "\"; a = \"" + cube + "\"; ";
    RunCommand(py + "fits.PrimaryHDU(c + 5000).writeto(a); fits.PrimaryHDU(c + 9000).writeto(b); np.save(b, c + 9000)'", &status);
    ASSERT_TRUE(status == 0 && program->HandOver({cube}) == 0 && minMaxShows("5000 / 5399")) << Keep("save_cube_anew");
    RunCommand(py + "s = os.stat(a); shutil.copyfile(b, a); os.utime(a, ns=(s.st_atime_ns, s.st_mtime_ns))'", &status);
    // Coming back, the picture and Info read the file as it is now, and say so.
    from = program->Log().size();
    testing_program::AwayAndBack(D(), back.right - 30, back.bottom - 30);
    const std::string reread = "'c3.fits' changed while it was open: frame 1 is read as it is now";
    EXPECT_TRUE(program->WaitForLog(reread, 10000, from) && StatusShows(reread) && minMaxShows("9000 / 9399"))
        << Keep("save_cube_rewritten_back") << program->Log();
    // It stands as a warning, which the user's next choices do not take away: the pages' tabs
    // clicked to Plug-ins and back, each seen chosen.
    for (int tab : {1, 0}) {
        int tx = 0, ty = 0;
        ASSERT_TRUE(screen.Grab(Root(), &shot) && testing_program::PageTab(shot, m.left, m.top, tab, &tx, &ty));
        testing_program::ClickAt(D(), Root(), tx, ty);
        EXPECT_TRUE(testing_util::WaitUntil(
            [&] { return screen.Grab(Root(), &shot) && testing_program::SameColour(shot.At(tx, ty), kChosenTab); }, 10000));
    }
    EXPECT_TRUE(StatusShows(reread, 0)) << Keep("save_cube_rewritten_click");
    ASSERT_TRUE(status == 0 && SaveAs(files.File("out/new.fits")));
    const std::string rewritten = "'c3.fits' was rewritten while it was open: the save holds the file as it is now";
    const std::string saved = "; " + files.File("out/new001_snr0001.fits") + " ... new003_snr0001.fits saved, [stream(s) 3, frame(s) 3]";
    EXPECT_TRUE(program->WaitForLog(rewritten + saved, 10000) && StatusShows(testing_program::StatusLineShows(
                    testing_program::NamesAlone(rewritten + saved, files.Path())))) << Keep("save_cube_rewritten");
    EXPECT_EQ(Check("same '" + files.File("out/new001_snr0001.fits") + "' '" + files.File("b.fits.npy") + "' 0"), "float64 -64 0 equal");
    const std::string saveLog = testing_util::ReadText(files.File("out/new.log"));  // ends in no plain "ok"
    EXPECT_TRUE(saveLog.find(rewritten + " (stream=3") != std::string::npos && saveLog.find("ok") == std::string::npos) << saveLog;
    from = program->Log().size();
    ASSERT_TRUE(program->HandOver({cube}) == 0 && minMaxShows("9000 / 9399")) << Keep("save_cube_opened_again");
    EXPECT_EQ(program->Log().find("changed while it was open", from), std::string::npos) << program->Log();
    // Rewritten in place (b.fits copied over it): saved at once as it is now, the Info page too;
    // with another header (unsigned, BZERO 32768): not read, which coming back says, nor saved.
    auto rewrite = [&](const std::string& data) {
        RunCommand(py + "fits.PrimaryHDU(" + data + ").writeto(b, overwrite=True); np.save(b, fits.getdata(b)); shutil.copyfile(b, a)'", &status);
        return status == 0;
    };
    ASSERT_TRUE(rewrite("c + 5000") && SaveAs(files.File("out/again.fits")));
    EXPECT_TRUE(program->WaitForLog(rewritten + "; " + files.File("out/again001_snr0001.fits"), 10000) &&
                minMaxShows("5000 / 5399")) << Keep("save_cube_again") << program->Log();
    EXPECT_EQ(Check("same '" + files.File("out/again001_snr0001.fits") + "' '" + files.File("b.fits.npy") + "' 0"), "float64 -64 0 equal");
    ASSERT_TRUE(rewrite("(c + 40000).astype(np.uint16)"));
    testing_program::AwayAndBack(D(), back.right - 30, back.bottom - 30);
    const std::string relaid = "'c3.fits' was rewritten with another header while it was open";
    EXPECT_TRUE(StatusShows(relaid + ": frame 1 is not read; open it again to read it as it is now") && minMaxShows(""))
        << Keep("save_cube_relaid") << program->Log();
    ASSERT_TRUE(SaveAs(files.File("out/other.fits")));
    EXPECT_TRUE(StatusShows(relaid + ": not saved; open it again to save it as it is now")) << Keep("save_cube_relaid_save");
    EXPECT_FALSE(testing_util::Exists(files.File("out/other001_snr0001.fits")) || testing_util::Exists(files.File("out/other.log")));
    ASSERT_TRUE(rewrite("c + 5000"));  // its header back as opened, then cut short into frame 2
    ASSERT_EQ(truncate(cube.c_str(), 8880), 0);
    ASSERT_TRUE(SaveAs(files.File("out/cut.fits")) && ClickText(screen.WaitForWindow("Output", 10000), "Ok"));  // "error input"
    const std::string cut = "'c3.fits' changed while it was open: it holds 8880 of the 17280 bytes it held, and a part of frame 2",
                      third = "' - not written: " + cut.substr(0, cut.rfind("a part")) + "nothing of frame 3";  // each its own frame
    EXPECT_TRUE(program->WaitForLog("not written: " + cut, 10000) && StatusShows(cut) && program->WaitForLog("cut003_snr0001.fits" + third, 10000) &&
                testing_util::ReadText(files.File("out/cut.log")).find("nothing of frame 2") == std::string::npos) << Keep("save_cube_cut") << program->Log();
    ASSERT_EQ(truncate(cube.c_str(), 2880), 0);  // to its header, coming back: said
    testing_program::AwayAndBack(D(), back.right - 30, back.bottom - 30);
    EXPECT_TRUE(StatusShows("'c3.fits' changed while it was open: it holds 2880 of the 17280 bytes it held, and nothing of frame 1"))
        << Keep("save_cube_cut_back") << program->Log();
    // A table's "#data" file rewritten while the table is open: said coming back, and by the save.
    testing_util::WriteText(files.File("rows.txt"), "1 2\n3 4\n"), testing_util::WriteText(files.File("t.txt"), "#data rows.txt\n");
    ASSERT_EQ(program->HandOver({files.File("t.txt")}), 0);
    testing_util::WriteText(files.File("rows.txt"), "5 6 7\n");
    testing_program::AwayAndBack(D(), back.right - 30, back.bottom - 30);
    const std::string rows = "'rows.txt' (rows of 't.txt') was rewritten while it was open";
    EXPECT_TRUE(StatusShows(rows + ": the program reads the rows it read")) << Keep("save_table_rows");
    ASSERT_TRUE(SaveAs(files.File("out/t.fits")));
    EXPECT_TRUE(program->WaitForLog(rows + ": saved as it was opened; " + files.File("out/t001_snr0001.fits") + " saved", 10000))
        << Keep("save_table_rows_saved") << program->Log();
    EXPECT_EQ(program->End(), 0);
}

// A second save whose pattern-built names exist asks one question naming the three files;
// "No" keeps them as they were, "Yes" replaces them.
TEST_F(OutputSaveProgram, ASecondSaveAsksOnceBeforeReplacingTheFiles) {
    ASSERT_TRUE(Start("c3.fits"));
    mkdir(files.File("out").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("out/cube.fits")));
    std::vector<std::string> names;
    for (int f = 1; f <= 3; ++f) names.push_back(files.File("out/cube00" + std::to_string(f) + "_snr0001.fits"));
    ASSERT_TRUE(StatusShows("saved, [stream(s) 3, frame(s) 3]", 10000)) << Keep("save_twice_first");
    ASSERT_EQ(Check("mark '" + names[0] + "' '" + names[1] + "' '" + names[2] + "'"), "");

    ASSERT_TRUE(SaveAs(files.File("out/cube.fits")));
    Window question = screen.WaitForWindow(kReplaceTitle, 10000);
    ASSERT_NE(question, 0u) << "no question before the files were replaced: " << Keep("save_twice_no_question");
    int x = 0, y = 0;
    // The files' descriptions and the save's log are replaced with them: named too.
    EXPECT_TRUE(WaitForText(question, "7 files exist:", &x, &y)) << Keep("save_twice_question");
    EXPECT_TRUE(WaitForText(question, QuestionLine(names[2], "Replace them?"), &x, &y)) << Keep("save_twice_question");
    ASSERT_TRUE(ClickText(question, "No"));
    EXPECT_TRUE(StatusShows(names[0] + " ... cube.log: 7 files exist, not replaced"))
        << Keep("save_twice_refused");
    for (const std::string& name : names) EXPECT_EQ(Check("marked '" + name + "'"), "marked") << name;

    ASSERT_TRUE(SaveAs(files.File("out/cube.fits")));
    question = screen.WaitForWindow(kReplaceTitle, 10000);
    ASSERT_NE(question, 0u) << Keep("save_thrice");
    ASSERT_TRUE(ClickText(question, "Yes"));
    EXPECT_TRUE(StatusShows(names[0] + " ... cube003_snr0001.fits saved, [stream(s) 3, frame(s) 3]"))
        << Keep("save_thrice_saved");
    for (const std::string& name : names) {
        EXPECT_EQ(Check("marked '" + name + "'"), "replaced") << name;
        EXPECT_TRUE(Verified(name)) << name;
    }

    // 64 Bit + Unsigned, "User defined", Zero offset -1000: the files' BZERO, as typed (their
    // unsigned codes lie -1000 - 2^63 away from the values, which no real holds).
    for (const char* folder : {"u", "g", "h", "i"}) mkdir(files.File(folder).c_str(), 0700);
    // Once saved: the BITPIX, BSCALE and BZERO the three files' cards state (once if they agree),
    // and whether the .log counts the values astropy reads otherwise than c3.fits holds them.
    auto cards = [&](const std::string& folder) {
        // The log names the folder: the status line's names alone are those of the save before.
        const std::string report = files.File(folder + "/c001_snr0001.fits") + " ... c003_snr0001.fits saved, [stream(s) 3, frame(s) 3]";
        if (!program->WaitForLog(report, 10000) || !StatusShows("saved, [stream(s) 3, frame(s) 3]"))
            return "not saved: " + Keep(folder) + program->Log();
        return Check("cards '" + files.File(folder) + "' '" + files.File("c3.fits") + "'");
    };
    const Window page = OpenOutputPage();
    ASSERT_TRUE(page != 0 && ClickText(page, "64 Bit") && ClickText(page, "Unsi") &&
                StepRangeTo(page, "User defined") && TypeInto(page, "Zero offset:", 80, "-1000") &&
                WaitForText(page, "-1000", &x, &y) && SaveAs(files.File("u/c.fits")))
        << Keep("save_zero_fields");
    EXPECT_EQ(cards("u"), "64 1 -1000: counted");
    // Zero offset is the BZERO of every unsigned type: "Asis" in 16 Bit + Unsigned shows the
    // zero of the codes, 32768.
    ASSERT_TRUE(ClickText(page, "16 Bit") && StepRangeTo(page, "Asis") && WaitForText(page, "32768", &x, &y))
        << Keep("save_zero_asis");

    // 16 Bit + Unsigned, Scaling 0.001, Zero offset 32.768: all frames clip. "Don't show this again" and
    // "Ignore" at the first question hold for all three files and the next save, asked nothing.
    ASSERT_TRUE(StepRangeTo(page, "User defined") && TypeInto(page, "Scaling:", 80, "0.001") &&
                TypeInto(page, "Zero offset:", 80, "32.768") && SaveAs(files.File("g/c.fits")))
        << Keep("save_ignore_fields");
    const Window clip = screen.WaitForWindow("Clipping Detect...", 10000);
    ASSERT_TRUE(clip != 0 && WaitForText(clip, "values up to 399 above 65.535; UINT16 samples hold 0 .. 65.535 (BSCALE 0.001, BZERO 32.768)", &x, &y) &&
                WaitForText(clip, "Cancel", &x, &y))
        << Keep("save_ignore_question") << program->Log();
    const Screen::Rect q = screen.RectOf(clip);
    testing_program::ClickAt(D(), Root(), q.left + 18, q.bottom - 14);  // "Don't show this again", its tick dark
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] { return screen.Grab(Root(), &shot) && shot.At(q.left + 18, q.bottom - 14)[0] < 80; }, 5000))
        << Keep("save_ignore_tick");
    testing_program::ClickAt(D(), Root(), x + 6, y - 22 + 5);  // "Ignore", above "Cancel"
    const std::string scaled = "16 0.001 32.768: ";  // (astropy reads 32-bit reals here, not the .log's values)
    EXPECT_EQ(cards("g").substr(0, scaled.size()), scaled);
    ASSERT_TRUE(SaveAs(files.File("h/c.fits")));
    EXPECT_TRUE(StatusShows("c003_snr0001.fits saved, [stream(s) 3, frame(s) 3]; all 3 clipped (Ignore, the answer kept)"))
        << Keep("save_ignore_kept_status") << program->Log();
    EXPECT_EQ(cards("h").substr(0, scaled.size()), scaled);
    EXPECT_EQ(screen.FindWindow("Clipping Detect..."), 0u);

    // "Show clipping msg" on again: the question comes, and Esc is its "Cancel": nothing written,
    // which the status line says of the three files (not the save before's "saved").
    ASSERT_TRUE(ClickText(page, "Show cli") && SaveAs(files.File("i/c.fits"))) << Keep("save_esc_switch");
    const Window esc = screen.WaitForWindow("Clipping Detect...", 10000);
    ASSERT_TRUE(esc != 0 && testing_program::WaitForKeysTo(D(), esc)) << Keep("save_esc_no_question");
    testing_program::PressKeys(D(), {XK_Escape});
    EXPECT_TRUE(testing_util::WaitUntil([&] { return screen.FindWindow("Clipping Detect...") == 0; }, 8000));
    EXPECT_TRUE(program->WaitForLog("'" + files.File("i/c001_snr0001.fits") + "' ... c003_snr0001.fits - 3 not written: "
                                    "cancelled by the user; all in " + files.File("i/c.log"), 8000) &&
                StatusShows("c003_snr0001.fits - 3 not written: cancelled by the user;"))
        << Keep("save_esc_status") << program->Log();
    EXPECT_EQ(FolderFiles("i"), std::vector<std::string>{"c.log"});

    // 8 Bit, Scaling 2: frame 1 (0 .. 399) fits, frame 2 (1000 .. 1399) is asked about. Esc, the
    // close box, Cancel ticked, a save under that kept Cancel, and Esc after "Yes" to replace h's files each keep
    // file 1 and say, in the error colour and as the log ends, that the user cancelled 2 and 3.
    auto switchOn = [&](bool on) {  // "Show clipping msg": its face dark while on
        return testing_util::WaitUntil([&] {
            return WaitForText(page, "Show cli", &x, &y, 0) && screen.Grab(Root(), &shot) &&
                   (shot.At(x - 3, y + 4)[0] < 80) == on;
        }, 5000);
    };
    ASSERT_TRUE(ClickText(page, "8 Bit") && TypeInto(page, "Scaling:", 80, "2") &&
                TypeInto(page, "Zero offset:", 80, "0") && switchOn(true))
        << Keep("save_mid_fields");
    for (const std::string how : {"Esc", "Yes", "close", "tick", "kept"}) {
        SCOPED_TRACE(how);
        const std::string dir = how == "Yes" ? "h" : "j" + how, earlier = how == "Yes" ? "; their earlier files kept" : "";
        mkdir(files.File(dir).c_str(), 0700);
        ASSERT_TRUE(SaveAs(files.File(dir + "/c.fits")));
        ASSERT_TRUE(how != "Yes" || ClickText(screen.WaitForWindow(kReplaceTitle, 10000), "Yes"));  // replacing h's files
        if (how != "kept") {
            // Its two lines whole, one above the other.
            const Window asked = screen.WaitForWindow("Clipping Detect...", 10000);
            int x2 = 0, y2 = 0;
            ASSERT_TRUE(asked != 0 && WaitForText(asked, "Error: (delta) max 444.5", &x, &y) &&
                        WaitForText(asked, "values 1000 .. 1399 above 510; UINT8 samples hold 0 .. 510 (BSCALE 2, BZERO 0)", &x2, &y2))
                << Keep("save_mid_question") << program->Log();
            EXPECT_TRUE(x2 == x && y2 > y) << x << "," << y << " " << x2 << "," << y2;
            if (how == "Esc" || how == "Yes") {
                ASSERT_TRUE(testing_program::WaitForKeysTo(D(), asked));
                testing_program::PressKeys(D(), {XK_Escape});
            } else if (how == "close") {
                AskToClose(asked);
            } else {
                const Screen::Rect box = screen.RectOf(asked);
                testing_program::ClickAt(D(), Root(), box.left + 18, box.bottom - 14);  // "Don't show this again"
                ASSERT_TRUE(testing_util::WaitUntil(
                    [&] { return screen.Grab(Root(), &shot) && shot.At(box.left + 18, box.bottom - 14)[0] < 80; }, 5000));
                ASSERT_TRUE(ClickText(asked, "Cancel"));
            }
        }
        const std::string why = how == "kept" ? "cancelled by the user (the answer kept)" : "cancelled by the user";
        const std::string first = files.File(dir + "/c001_snr0001.fits");
        EXPECT_TRUE(program->WaitForLog("'" + files.File(dir + "/c002_snr0001.fits") + "', c003_snr0001.fits - 2 not written: " +
                                        why + earlier + "; " + first + " saved; all in " + files.File(dir + "/c.log"), 10000) &&
                    StatusShows("2 not written: " + why + earlier + "; c001_snr0001.fits saved"))
            << Keep("save_mid_" + dir) << program->Log();
        EXPECT_GT(testing_program::ErrorPixelsOnTheStatusLine(screen, main, false), 20) << Keep("save_mid_colour_" + dir);
        EXPECT_EQ(screen.FindWindow("Clipping Detect..."), 0u);
        EXPECT_EQ(FolderFiles(dir).size(), earlier.empty() ? 3u : 7u);  // the log, file 1 and its .fs (and h's 2 and 3 with theirs)
        const std::string log = testing_util::ReadText(files.File(dir + "/c.log")), kept = ", 2 earlier file(s) of their names kept";
        EXPECT_TRUE(log.ends_with(why + ": 2 file(s) not written" + (earlier.empty() ? "" : kept) + " (stream=1, err=2, frames=1, sections=1)\n")) << log;
    }
    // "Show clipping msg" switched on and off by hand: the kept Cancel goes, all three are written.
    ASSERT_TRUE(switchOn(false) && ClickText(page, "Show cli") && switchOn(true) && ClickText(page, "Show cli") &&
                switchOn(false))
        << Keep("save_switch_by_hand");
    mkdir(files.File("m").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("m/c.fits")));
    EXPECT_TRUE(program->WaitForLog(files.File("m/c001_snr0001.fits") + " ... c003_snr0001.fits saved, [stream(s) 3, frame(s) 3]",
                                    10000) && StatusShows("c003_snr0001.fits - 2 files clipped") && StatusShows("(the last BSCALE"))
        << Keep("save_switch_by_hand_saved") << program->Log();
    EXPECT_EQ(FolderFiles("m").size(), 7u);
    EXPECT_EQ(program->End(), 0);
}

// Only a save's log, then only the description of its first file, stands in a folder: the
// question comes before anything is written (no temporary file either), and "No", Esc and
// the window manager's close each leave the file byte for byte as it was, with nothing
// beside it; "Yes" replaces the description, unreadable as it is, with the save's own.
TEST_F(OutputSaveProgram, ALoneLogOrDescriptionIsAskedAboutAndKept) {
    ASSERT_TRUE(Start("s16.fits"));
    struct Case {
        const char* folder;
        const char* present;  // the one file that stands there
        const char* how;      // "No", "Esc" or "close"
    } cases[] = {{"a", "x.log", "No"}, {"b", "x001_snr0001.fs", "Esc"}, {"c", "x001_snr0001.fs", "close"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        mkdir(files.File(c.folder).c_str(), 0700);
        const std::string present = files.File(std::string(c.folder) + "/" + c.present);
        const std::string held = std::string("the user's own ") + c.present + "\n\x01\xff{\n";
        testing_util::WriteText(present, held);
        // The folder's files (the one that stands, and nothing else: no temporary file).
        auto names = [&] { return FolderFiles(c.folder); };
        ASSERT_TRUE(SaveAs(files.File(std::string(c.folder) + "/x.fits")));
        const Window question = screen.WaitForWindow(kReplaceTitle, 10000);
        ASSERT_NE(question, 0u) << "no question: " << Keep(std::string("lone_") + c.folder) << program->Log();
        EXPECT_EQ(names(), std::vector<std::string>{c.present}) << "written before the answer";
        int x = 0, y = 0;
        EXPECT_TRUE(WaitForText(question, QuestionLine("'" + present + "' exists.", "Replace it?"), &x, &y))
            << Keep(std::string("lone_question_") + c.folder);
        if (std::string(c.how) == "No") {
            ASSERT_TRUE(ClickText(question, "No"));
        } else if (std::string(c.how) == "Esc") {
            testing_program::ClickAt(D(), Root(), x, y);
            testing_program::PressKeys(D(), {XK_Escape});
        } else {
            AskToClose(question);
        }
        EXPECT_TRUE(testing_util::WaitUntil([&] { return screen.FindWindow(kReplaceTitle) == 0; }, 8000))
            << "the question stayed: " << Keep(std::string("lone_stayed_") + c.folder);
        EXPECT_TRUE(StatusShows("exists: not replaced")) << Keep(std::string("lone_status_") + c.folder);
        EXPECT_EQ(testing_util::ReadText(present), held);
        EXPECT_EQ(names(), std::vector<std::string>{c.present});
    }

    // "Yes" replaces that description, which the program cannot read, with the save's own;
    // the name typed with a description's extension still gives the data FITS names.
    mkdir(files.File("d").c_str(), 0700);
    const std::string description = files.File("d/x001_snr0001.fs");
    testing_util::WriteText(description, "the user's own x001_snr0001.fs\n\x01\xff{\n");
    ASSERT_TRUE(SaveAs(files.File("d/x.fs")));
    const Window question = screen.WaitForWindow(kReplaceTitle, 10000);
    ASSERT_NE(question, 0u) << "no question: " << Keep("lone_yes") << program->Log();
    ASSERT_TRUE(ClickText(question, "Yes"));
    const std::string data = files.File("d/x001_snr0001.fits");
    EXPECT_TRUE(StatusShows(data + " saved")) << Keep("lone_yes_saved") << "\n" << program->Log();
    EXPECT_EQ(Check("same '" + data + "' '" + files.File("s16.npy") + "'"), "float64 -64 0 equal");
    const std::string written = testing_util::ReadText(description);
    EXPECT_NE(written.find("SIZEX=80"), std::string::npos) << written;
    EXPECT_EQ(written.find("the user's own"), std::string::npos) << written;
    EXPECT_EQ(FolderFiles("d"), (std::vector<std::string>{"x.log", "x001_snr0001.fits", "x001_snr0001.fs"}));
    EXPECT_EQ(program->End(), 0);
}

// An image of astropy's with observing cards, world coordinates (CTYPE, CRPIX, CRVAL,
// CDELT), a long string over several cards, HISTORY and COMMENT, HIERARCH cards (a real and
// a string), IRAF's LTV/LTM, each sample its own value: 40 x 30 float32 samples 0.25, 1.75,
// 3.25...; its sky.fs crops it to columns 2 to 37 and rows 3 to 27.
constexpr const char* kMakeSky = R"(
import sys
import numpy as np
from astropy.io import fits
d = sys.argv[1]
h = fits.PrimaryHDU((np.arange(30 * 40, dtype=np.float32) * 1.5 + 0.25).reshape(30, 40))
for k, v in [('OBJECT', ('NGC 2264', 'the target')), ('EXPTIME', (120.5, '[s]')),
             ('DATE-OBS', '2021-03-04T05:06:07.5'), ('CTYPE1', 'RA---TAN'), ('CTYPE2', 'DEC--TAN'),
             ('CRPIX1', 20.5), ('CRPIX2', 12.0), ('CRVAL1', 100.24), ('CRVAL2', 9.9),
             ('CDELT1', -2.8e-4), ('CDELT2', 3.1e-4), ('CUNIT1', 'deg'), ('CUNIT2', 'deg'),
             ('OBSERVER', 'a ' * 60 + 'and one more'), ('HIERARCH ESO DET CHIP TEMP', (-120.25, '[K] chip')),
             ('HIERARCH ESO OBS NAME', ('run 7', 'its name')), ('LTV1', -10.0), ('LTV2', -5.0), ('LTM1_1', 1.0),
             ('LTM2_2', 1.0)]:
    h.header[k] = v
h.header['HISTORY'] = 'taken at the first light'
h.header['HISTORY'] = 'flat fielded'
h.header['COMMENT'] = 'a test image'
h.writeto(d + '/sky.fits')
open(d + '/sky.fs', 'w').write('SEL(URL="sky.fits")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n'
                               ' CropBoundBox=2, 36, 3, 25\n}\n')
)";

// For each saved file (the arguments after the source): its observing cards, long string,
// HISTORY and COMMENT as astropy reads them, its shape, the source pixel its first pixel
// holds, and whether astropy.wcs puts every sample pixel at the sky position the source
// gave the pixel of the same value (1e-9 degrees); then its HIERARCH cards' values and
// types, LTV1, LTV2 and LTM1_1, and whether those give each sample pixel the physical
// position of its source pixel (IRAF's rule: pixel = LTM physical + LTV).
constexpr const char* kJudgeSky = R"(
import sys, warnings
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
warnings.simplefilter('ignore')
src = fits.open(sys.argv[1])[0]
ws = WCS(src.header)
for name in sys.argv[2:]:
    f = fits.open(name)[0]
    h, d = f.header, f.data
    w = WCS(h)
    ys, xs = np.mgrid[0:d.shape[0], 0:d.shape[1]]
    pick = [(0, 0), (d.shape[1] - 1, d.shape[0] - 1), (3, d.shape[0] - 2), (d.shape[1] // 2, 1)]
    worst, found, corner, off = 0.0, 0, None, 0.0
    def physical(h, x, y):
        ltm = np.array([[h.get('LTM1_1', 1.0), h.get('LTM1_2', 0.0)], [h.get('LTM2_1', 0.0), h.get('LTM2_2', 1.0)]])
        return np.linalg.solve(ltm, np.array([x + 1 - h.get('LTV1', 0.0), y + 1 - h.get('LTV2', 0.0)]))
    for x, y in pick:
        at = np.argwhere(src.data == d[y, x])
        if len(at) != 1:
            continue
        found += 1
        sy, sx = at[0]
        corner = corner or (int(sx), int(sy))
        a = np.array(ws.wcs_pix2world([[sx, sy]], 0)[0])
        b = np.array(w.wcs_pix2world([[x, y]], 0)[0])
        worst = max(worst, float(np.abs(a - b).max()))
        off = max(off, float(np.abs(physical(src.header, sx, sy) - physical(h, x, y)).max()))
    print(h['OBJECT'], h['EXPTIME'], h['DATE-OBS'], h['OBSERVER'] == src.header['OBSERVER'],
          list(h['HISTORY']), list(h['COMMENT']), d.shape, corner, found, worst < 1e-9,
          [(h[k], type(h[k]).__name__) for k in ('ESO DET CHIP TEMP', 'ESO OBS NAME')],
          h['LTV1'], h['LTV2'], h['LTM1_1'], off < 1e-9)
)";

// An image with world coordinates, IRAF's physical pixels, HIERARCH and observing cards, cropped
// by its .fs, saved (Save, Ok) as it is, cropped again on the Output page, and mirrored by
// the affine filter through "Processed data": astropy reads the cards back from each file,
// the HIERARCH cards with their values and types, and astropy.wcs (and IRAF's rule for
// LTV/LTM) put the sample pixels of each where the source put them.
TEST_F(OutputSaveProgram, TheHeaderAndItsSkyFollowEverySave) {
    int status = -1;
    const std::string made = RunScript("sky.py", kMakeSky, &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_TRUE(Start("sky.fits"));
    for (const char* folder : {"a", "b", "c"}) mkdir(files.File(folder).c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/sky.fits")));
    EXPECT_TRUE(StatusShows(files.File("a/sky001_snr0001.fits") + " saved")) << Keep("sky_plain") << program->Log();

    // The crop box: columns 7 to 26, rows 4 to 18.
    const Window page = OpenOutputPage();
    ASSERT_NE(page, 0u) << "no Output page: " << Keep("sky_no_page");
    // "Crop" and the box's fields stand under "Zero offset:": X and W in the first row, Y
    // and H in the second.
    int zx = 0, zy = 0;
    ASSERT_TRUE(WaitForText(page, "Zero offset:", &zx, &zy)) << Keep("sky_no_crop");
    testing_program::ClickAt(D(), Root(), zx + 53, zy + 26);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (const auto& [dx, dy, value] : std::vector<std::tuple<int, int, const char*>>{
             {64, 43, "7"}, {175, 43, "20"}, {64, 61, "4"}, {175, 61, "15"}})
        TypeAt(zx + dx, zy + dy, value);
    ASSERT_TRUE(SaveAs(files.File("b/sky.fits")));
    EXPECT_TRUE(StatusShows(files.File("b/sky001_snr0001.fits") + " saved")) << Keep("sky_cropped") << program->Log();

    // "Horizontal" on the affine filter's page, and the processed data saved.
    const Screen::Rect m = screen.RectOf(main);
    int x = 0, y = 0;
    ASSERT_TRUE(screen.Grab(Root(), &shot) && testing_program::PageTab(shot, m.left, m.top, 1, &x, &y));
    testing_program::ClickAt(D(), Root(), x, y);
    ASSERT_TRUE(ClickText(0, "Lock")) << Keep("sky_no_lock");
    ASSERT_TRUE(ClickText(0, "Horizontal")) << Keep("sky_no_mirror");
    ASSERT_NE(ConnectProcessedData(), 0u) << Keep("sky_no_connect") << program->Log();
    ASSERT_TRUE(SaveAs(files.File("c/sky.fits"), "Save As - [Proccessing] [All]"));
    EXPECT_TRUE(StatusShows(files.File("c/sky001_snr0001.fits") + " saved")) << Keep("sky_mirrored") << program->Log();

    testing_util::WriteText(files.File("judge_sky.py"), kJudgeSky);
    const std::string got = RunCommand(ORVA_PYTHON " '" + files.File("judge_sky.py") + "' '" + files.File("sky.fits") +
                                           "' '" + files.File("a/sky001_snr0001.fits") + "' '" +
                                           files.File("b/sky001_snr0001.fits") + "' '" +
                                           files.File("c/sky001_snr0001.fits") + "' 2>&1",
                                       &status);
    const std::string cards = "NGC 2264 120.5 2021-03-04T05:06:07.5 True ['taken at the first light', 'flat fielded'] "
                              "['a test image'] ";
    // The first pixel of each file is the first of sky.fs's crop, the Output page's crop's
    // corner in it, the last of the first row. LTV moves by minus the crop's corner (by hand:
    // -10 - 2, -5 - 3, then -10 - 9, -5 - 7); the mirror x' = 37 - x gives LTM1_1 -1 and
    // LTV1 = -(-10 - 39) = 49 (source pixel 39 - x' of written x', counted from 1).
    const std::string hierarch = "[(-120.25, 'float'), ('run 7', 'str')] ";
    EXPECT_EQ(got, cards + "(25, 36) (2, 3) 4 True " + hierarch + "-12.0 -8.0 1.0 True\n" + cards +
                       "(15, 20) (9, 7) 4 True " + hierarch + "-19.0 -12.0 1.0 True\n" + cards +
                       "(25, 36) (37, 3) 4 True " + hierarch + "49.0 -8.0 -1.0 True\n");
    for (const char* folder : {"a", "b", "c"}) EXPECT_TRUE(Verified(files.File(std::string(folder) + "/sky001_snr0001.fits")));
    EXPECT_EQ(program->End(), 0);
}

// odd.fits: 4 x 3 16-bit samples 0 to 11 under a header of astropy's (OBJECT 'kept'), with
// cards after it that hold bytes a header cannot (UTF-8 in a value, a HISTORY text and a
// HIERARCH value, a tab in a COMMENT and in a HIERARCH keyword, a NUL in a string), cards of
// the writer's own keywords that are no keyword = value, and a last HISTORY line (cards 8-17);
// then PC1_1 and a CROTA2 that readers pass over where PC is stated.
constexpr const char* kMakeOddCards = R"(
import sys
import numpy as np
from astropy.io import fits
h = fits.PrimaryHDU(np.arange(12, dtype=np.int16).reshape(3, 4)).header
h['OBJECT'] = 'kept'
odd = ["UMLAUT  = 'Müller'".encode(), 'HISTORY café'.encode(), b'COMMENT a\ttab',
       "HIERARCH ESO DET NAME = 'üß'".encode(), b"NULVAL  = 'a\0b'", b'HIERARCH ESO\tDET = 1', b'NAXIS1  junk',
       b'DATAMIN =', b"DATAMAX = 'str'", b'HISTORY kept too', b'PC1_1   = 1.0', b'CROTA2  = 30.0']
text = h.tostring().rstrip()[:-3].encode() + b''.join(c.ljust(80) for c in odd) + b'END'
data = np.arange(12, dtype='>i2').tobytes()
open(sys.argv[1] + '/odd.fits', 'wb').write(text.ljust(2880) + data.ljust(2880, b'\0'))
)";

// A header with such cards saved (Save, Ok): the save's .log names each card left out by its
// keyword, the odd bytes shown, and its unit and card (CROTA2 too, with why), and orva.log
// names them at the open with the same words; astropy reads every card of the file written,
// the good ones as they were, and the samples.
TEST_F(OutputSaveProgram, EveryHeaderCardLeftOutIsNamedInTheSavesLog) {
    int status = -1;
    const std::string made = RunScript("odd.py", kMakeOddCards, &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_TRUE(Start("odd.fits"));
    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/odd.fits")));
    const std::string written = files.File("a/odd001_snr0001.fits");
    EXPECT_TRUE(StatusShows(written + " saved")) << Keep("odd_saved") << program->Log();
    const std::string log = testing_util::ReadText(files.File("a/odd.log"));
    const std::string bytes = " left out: it holds bytes a header cannot hold";
    const std::string own = " left out: a card of the data's description that could not be read as one";
    const std::vector<std::string> lines = {"header card 'UMLAUT' (unit 1, card 8)" + bytes,
                                            "header card 'HISTORY' (unit 1, card 9)" + bytes,
                                            "header card 'COMMENT' (unit 1, card 10)" + bytes,
                                            "header card 'HIERARCH ESO DET NAME' (unit 1, card 11)" + bytes,
                                            "header card 'NULVAL' (unit 1, card 12)" + bytes,
                                            "header card 'HIERARCH ESO\\x09DET' (unit 1, card 13)" + bytes,
                                            "header card 'NAXIS1' (unit 1, card 14)" + own,
                                            "header card 'DATAMIN' (unit 1, card 15)" + own,
                                            "header card 'DATAMAX' (unit 1, card 16)" + own,
                                            "header card 'CROTA2' (unit 1, card 19) left out: PCi_j stated as well, "
                                            "which readers take"};
    for (const std::string& line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(program->Log().find("'UMLAUT' (card 8), 'HISTORY' (card 9), 'COMMENT' (card 10), 'HIERARCH ESO DET "
                                  "NAME' (card 11), 'NULVAL' (card 12), 'HIERARCH ESO\\x09DET' (card 13)"),
              std::string::npos)
        << program->Log();
    const std::string got = RunCommand(
        ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits\n"
        "f = fits.open(sys.argv[1])[0]; h = f.header\n"
        "print([(c.keyword, c.value) for c in h.cards if c.keyword not in (\"SIMPLE\", \"BITPIX\", \"NAXIS\", "
        "\"NAXIS1\", \"NAXIS2\", \"BSCALE\", \"BZERO\", \"DATAMAX\", \"DATAMIN\", \"\")], "
        "all(c.image.isascii() for c in h.cards), h[\"NAXIS1\"], h[\"BSCALE\"], "
        "bool(np.array_equal(f.data, np.arange(12).reshape(3, 4))))' '" + written + "' 2>&1",
        &status);
    EXPECT_EQ(got, "[('OBJECT', 'kept'), ('HISTORY', 'kept too'), ('PC1_1', 1.0), ('HISTORY', 'CROTAi left out: "
                   "PCi_j stated as well, which readers take')] True 4 1 True\n")
        << got;
    EXPECT_TRUE(Verified(written));
    EXPECT_EQ(program->End(), 0);
}

// A cube saved one file per frame where frame 2's name is taken by a folder: the status
// line says in the error colour that that file was not written, the other four are
// written and read back by astropy, the folder stays, and no temporary file is left.
TEST_F(OutputSaveProgram, AFileWhoseNameIsTakenIsReportedAsAnError) {
    ASSERT_TRUE(Start("c5.fits"));
    mkdir(files.File("out").c_str(), 0700);
    const std::string blocked = files.File("out/cube002_snr0001.fits");
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    ASSERT_TRUE(SaveAs(files.File("out/cube.fits")));
    EXPECT_TRUE(StatusShows("'cube002_snr0001.fits' - not written: Is a directory"))
        << Keep("save_blocked") << "\n"
        << program->Log();
    EXPECT_GT(testing_program::ErrorPixelsOnTheStatusLine(screen, main), 20) << "not in the error colour: " << Keep("save_blocked_colour");
    struct stat st {};
    ASSERT_EQ(stat(blocked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    int status = -1;
    RunCommand(ORVA_PYTHON " -c 'import numpy as np; from astropy.io import fits; "
               "np.save(\"" + files.File("c5.npy") + "\", fits.getdata(\"" + files.File("c5.fits") + "\"))'",
               &status);
    ASSERT_EQ(status, 0);
    for (int f : {1, 3, 4, 5}) {
        const std::string name = files.File("out/cube00" + std::to_string(f) + "_snr0001.fits");
        EXPECT_EQ(Check("same '" + name + "' '" + files.File("c5.npy") + "' " + std::to_string(f - 1)),
                  "float64 -64 0 equal");
        EXPECT_TRUE(Verified(name)) << name;
    }
    if (DIR* dir = opendir(files.File("out").c_str())) {
        while (const dirent* e = readdir(dir)) EXPECT_NE(std::string(e->d_name).rfind("orv", 0), 0u) << e->d_name;
        closedir(dir);
    }
    EXPECT_EQ(program->End(), 0);
}

// "Files of type" stepped to "Binary" in the save dialog writes raw samples under a
// binary name; "Binary" chosen with the Output page's format arrows is the type the next
// dialog starts with, and what it writes.
TEST_F(OutputSaveProgram, BinaryChosenInTheDialogOrOnThePageWritesARawFile) {
    ASSERT_TRUE(Start("s16.fits"));
    for (const char* folder : {"a", "b", "c"}) mkdir(files.File(folder).c_str(), 0700);
    const Window dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    ASSERT_NE(screen.WaitForWindow(kOutputPage, 8000), 0u) << "no Output page beside the dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The type's right arrow stands 373 pixels right of the "Files of type:" caption.
    ASSERT_TRUE(StepUntil(dialog, "Files of type:", 373, 5, "Binary")) << Keep("save_dialog_types");
    ASSERT_TRUE(TypeName(dialog, files.File("a/b.fits")));
    const std::string raw = files.File("a/b001_snr0001.dat");
    EXPECT_TRUE(StatusShows(raw + " saved")) << Keep("save_binary") << "\n" << program->Log();
    EXPECT_FALSE(testing_util::Exists(files.File("a/b001_snr0001.fits")));
    EXPECT_EQ(Check("raw '" + raw + "' '" + files.File("s16.npy") + "'"), "equal");

    // The Output page's format arrows ("Format:" caption, left arrow 237 pixels on, right
    // arrow 250): FITS chosen there is what the next Save writes, and then Binary.
    // ("200 [FITS]", a format of its own, stands between them.)
    const Window page = OpenOutputPage();
    ASSERT_NE(page, 0u) << "no Output page: " << Keep("save_page_none");
    ASSERT_TRUE(StepUntil(page, "Format:", 237, 5, "FITS", "200")) << Keep("save_page_fits");
    ASSERT_TRUE(SaveAs(files.File("b/x")));
    const std::string fits = files.File("b/x001_snr0001.fits");
    EXPECT_TRUE(StatusShows(fits + " saved")) << Keep("save_page_fits_saved") << "\n" << program->Log();
    EXPECT_EQ(Check("same '" + fits + "' '" + files.File("s16.npy") + "'"), "float64 -64 0 equal");
    EXPECT_TRUE(Verified(fits));
    ASSERT_TRUE(StepUntil(page, "Format:", 250, 5, "Binary")) << Keep("save_page_binary");
    ASSERT_TRUE(SaveAs(files.File("c/x")));
    const std::string second = files.File("c/x001_snr0001.dat");
    EXPECT_TRUE(StatusShows(second + " saved")) << Keep("save_page_binary_saved") << "\n" << program->Log();
    EXPECT_EQ(Check("raw '" + second + "' '" + files.File("s16.npy") + "'"), "equal");
    EXPECT_FALSE(testing_util::Exists(files.File("c/x001_snr0001.fits")));
    EXPECT_EQ(program->End(), 0);
}

// Six significant digits, as the Info page gives its figures.
std::string Six(double v) {
    char text[32] = "";
    FormatDoubleFit(6, text, v, nullptr);
    return text;
}

// Signed 16-bit data (-500..2999) saved as FITS 16 bit with "Unsigned" on: astropy reads
// the values saved, and so does the program itself when it opens the file again with the
// service file written beside it (the Info page's MinMax and Mean are numpy's).
// Before that, "User defined" with Scaling 0.5 and Zero offset 3 typed, saved in the data's
// own type ("16 Bit"): the file holds that scale and zero (BSCALE 0.5, BZERO 3), and
// astropy reads the data's values.
TEST_F(OutputSaveProgram, SignedDataSavedUnsignedReopensWithTheValuesSaved) {
    ASSERT_TRUE(Start("s16.fits"));
    const Window page = OpenOutputPage();
    ASSERT_NE(page, 0u) << "no Output page: " << Keep("save_signed_no_page");
    ASSERT_TRUE(ClickText(page, "16 Bit")) << Keep("save_signed_page");
    // The range stepped from "Auto" to "User defined", the scale and zero typed, and the save
    // judged by astropy; then "Auto" again.
    ASSERT_TRUE(StepRangeTo(page, "User defined")) << Keep("save_signed_user");
    ASSERT_TRUE(TypeInto(page, "Scaling:", 80, "0.5") && TypeInto(page, "Zero offset:", 80, "3"))
        << Keep("save_signed_user_fields");
    mkdir(files.File("e").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("e/s.fits")));
    const std::string scaled = files.File("e/s001_snr0001.fits");
    EXPECT_TRUE(StatusShows(scaled + " saved")) << Keep("save_signed_user_saved") << "\n" << program->Log();
    int status = -1;
    EXPECT_EQ(RunCommand(ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits\n"
                         "f = fits.open(sys.argv[1])[0]; h = f.header.copy()\n"
                         "print(h[\"BITPIX\"], h[\"BSCALE\"], h[\"BZERO\"], np.array_equal(f.data, np.load(sys.argv[2])))' '" +
                             scaled + "' '" + files.File("s16.npy") + "' 2>&1",
                         &status),
              "16 0.5 3 True\n");
    ASSERT_TRUE(StepRangeTo(page, "Auto")) << Keep("save_signed_auto");
    std::pair<int, int> at;
    ASSERT_TRUE(ClickText(page, "Unsi", &at)) << Keep("save_signed_page");
    bool on = false;
    for (int waited = 0; waited < 4000 && !on; waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        on = screen.Grab(Root(), &shot) && shot.At(at.first - 3, at.second + 4)[0] < 80;
    }
    ASSERT_TRUE(on) << "\"Unsigned\" did not turn on: " << Keep("save_signed_toggle");
    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/u.fits")));
    const std::string written = files.File("a/u001_snr0001.fits");
    EXPECT_TRUE(StatusShows(written + " saved")) << Keep("save_signed") << "\n" << program->Log();
    EXPECT_TRUE(testing_util::Exists(files.File("a/u001_snr0001.fs")));
    EXPECT_TRUE(Verified(written));
    const std::string stats = RunCommand(
        ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits; "
        "v = fits.getdata(sys.argv[1]).astype(np.float64); w = np.load(sys.argv[2]).astype(np.float64); "
        "print(int(np.array_equal(v, w)), repr(v.min()), repr(v.max()), repr(v.mean()))' '" +
            written + "' '" + files.File("s16.npy") + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << stats;
    int same = 0;
    double minimum = 0, maximum = 0, mean = 0;
    std::istringstream(stats) >> same >> minimum >> maximum >> mean;
    EXPECT_EQ(same, 1) << "astropy reads other values: " << stats;

    // "64 Bit" with "Unsigned" still on: the codes lie about 2^63, where reals hold only every
    // 2048th integer; the values are integers, so that the new range keeps the scale 1 and
    // astropy reads each as it was (as signed 64-bit samples, which hold them).
    const Window wide = OpenOutputPage();
    ASSERT_NE(wide, 0u) << "no Output page: " << Keep("save_signed_no_page64");
    ASSERT_TRUE(ClickText(wide, "64 Bit")) << Keep("save_signed_page64");
    ASSERT_TRUE(SaveAs(files.File("a/w.fits")));
    const std::string written64 = files.File("a/w001_snr0001.fits");
    EXPECT_TRUE(StatusShows(written64 + " saved")) << Keep("save_signed64") << "\n" << program->Log();
    EXPECT_TRUE(Verified(written64));
    EXPECT_NE(testing_util::ReadText(files.File("a/w.log")).find("type=UINT64"), std::string::npos)
        << testing_util::ReadText(files.File("a/w.log"));
    EXPECT_EQ(RunCommand(ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits; "
                         "v = fits.getdata(sys.argv[1]); print(v.dtype.name, int(np.array_equal(v, np.load(sys.argv[2]))))' '" +
                             written64 + "' '" + files.File("s16.npy") + "' 2>&1",
                         &status),
              "int64 1\n");
    EXPECT_EQ(program->End(), 0);

    // Opened again, with its service file: the Info page's figures are those of the values.
    std::string why;
    main = testing_program::StartOnFiles(screen, program, files.File("run2"), {written}, &why);
    ASSERT_NE(main, 0u) << why;
    ASSERT_TRUE(program->WaitForLog("Source format", 20000)) << program->Log();
    const std::string minMax = Six(minimum) + " / " + Six(maximum), meanText = Six(mean);
    bool seen = false;
    why = "no Info page";
    for (int waited = 0; waited < 20000 && !seen; waited += 250) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        screen.Raise(main);
        if (!screen.Grab(main, &shot)) continue;
        int mx = 0, my = 0, rx = 0, ry = 0;
        if (!testing_program::FindInk(shot, 0, 0, shot.width / 2, shot.height, testing_program::UiTextInk("Mean"),
                                      &mx, &my) ||
            !testing_program::FindInk(shot, 0, my, shot.width / 2, shot.height - my,
                                      testing_program::UiTextInk("RMS"), &rx, &ry))
            continue;
        const int step = ry - my;
        seen = step > 0 && testing_program::ListCellShows(shot, mx, my, meanText, &why) &&
               testing_program::ListCellShows(shot, mx, my - 2 * step, minMax, &why);
    }
    EXPECT_TRUE(seen) << why << " (want " << minMax << ", mean " << meanText << "): " << Keep("save_signed_reopened");
    EXPECT_EQ(program->End(), 0);
}

// "Blur" added on the Plug-ins page over a float file with six NaN samples, and the
// processed data saved (64-bit reals): the file holds NaN at those six places only, and
// elsewhere the Blur of the data with each NaN neighbour counted as the centre sample
// (numpy, edges repeated).
TEST_F(OutputSaveProgram, BlurredNaNSamplesStayWhereTheyWere) {
    ASSERT_TRUE(StartOnPluginsPage("nan.fits"));
    ASSERT_TRUE(AddBlur());

    ASSERT_NE(ConnectProcessedData(), 0u) << Keep("blur_no_connect") << program->Log();
    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/b.fits"), "Save As - [Proccessing] [All]"));
    const std::string written = files.File("a/b001_snr0001.fits");
    EXPECT_TRUE(StatusShows(written + " saved")) << Keep("blur_saved") << "\n" << program->Log();
    EXPECT_TRUE(Verified(written));
    int status = -1;
    const std::string got = RunCommand(
        ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits\n"
        "a = fits.getdata(sys.argv[1]).astype(np.float64); b = fits.getdata(sys.argv[2])\n"
        "w = np.array([[1, 1, 1], [1, 2, 1], [1, 1, 1]]) / 10.0\n"
        "p = np.pad(a, 1, mode=\"edge\"); want = np.zeros_like(a)\n"
        "for y in range(a.shape[0]):\n"
        "    for x in range(a.shape[1]):\n"
        "        c = a[y, x]; n = p[y:y + 3, x:x + 3].copy(); n[np.isnan(n)] = c\n"
        "        want[y, x] = c if np.isnan(c) else (w * n).sum()\n"
        "print(b.dtype.name, int(np.isnan(b).sum()), bool((np.isnan(b) == np.isnan(a)).all()), "
        "float(np.nanmax(np.abs(b - want))) < 1e-9)' '" +
            files.File("nan.fits") + "' '" + written + "' 2>&1",
        &status);
    EXPECT_EQ(got, "float64 6 True True\n");
    EXPECT_EQ(program->End(), 0);
}

// Rotated by 30 degrees on the affine page, the processed data saved as Real 32 and as 16
// bit: where the rotated frame has no data (its corners) the Real 32 file holds NaN, with
// DATAMIN and DATAMAX those of the data; the 16-bit file holds its BLANK value there, with
// the card, so that astropy finds NaN at the same places; both pass fitsverify.
TEST_F(OutputSaveProgram, WhereARotatedFrameHasNoDataTheFilesHoldMissingSamples) {
    ASSERT_TRUE(StartOnPluginsPage("s16.fits"));  // the affine filter's page
    ASSERT_TRUE(ClickText(0, "Lock")) << Keep("rotate_no_lock");
    // The angle's field stands 120 pixels right of its label.
    ASSERT_TRUE(TypeInto(0, "Rotate angle [Z]:", 120, "30")) << Keep("rotate_no_angle");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const Window page = ConnectProcessedData();
    ASSERT_NE(page, 0u) << Keep("rotate_no_connect") << program->Log();
    ASSERT_TRUE(ClickText(page, "Real 32")) << Keep("rotate_no_real32");
    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/r.fits"), "Save As - [Proccessing] [All]"));
    const std::string real = files.File("a/r001_snr0001.fits");
    EXPECT_TRUE(StatusShows(real + " saved")) << Keep("rotate_saved") << "\n" << program->Log();
    ASSERT_TRUE(ClickText(page, "16 Bit")) << Keep("rotate_no_16");
    mkdir(files.File("b").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("b/r.fits"), "Save As - [Proccessing] [All]"));
    const std::string integer = files.File("b/r001_snr0001.fits");
    EXPECT_TRUE(StatusShows(integer + " saved")) << Keep("rotate_saved_16") << "\n" << program->Log();
    EXPECT_TRUE(Verified(real));
    EXPECT_TRUE(Verified(integer));
    int status = -1;
    const std::string got = RunCommand(
        ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits\n"
        "r = fits.open(sys.argv[1])[0]; i = fits.open(sys.argv[2])[0]; a = r.data.astype(np.float64)\n"
        "b = i.data.astype(np.float64); m = np.isnan(a); h, w = a.shape\n"
        "print(r.data.dtype.name, i.header[\"BITPIX\"], \"BLANK\" in i.header, m.sum() > 100,\n"
        "      bool(m[0, 0] and m[0, -1] and m[-1, 0] and m[-1, -1] and not m[h // 2, w // 2]),\n"
        "      bool((np.isnan(b) == m).all()), float(np.nanmin(a)) > -1e30, float(np.nanmin(b)) > -1e30,\n"
        "      abs(r.header[\"DATAMIN\"] - np.nanmin(a)) < 1e-3, abs(r.header[\"DATAMAX\"] - np.nanmax(a)) < 1e-3)' '" +
            real + "' '" + integer + "' 2>&1",
        &status);
    EXPECT_EQ(got, "float32 16 True True True True True True True True\n");

    // A crop box given at 0 degrees (X 20 W 30, Y 10 H 20), then 90 degrees typed: the page shows
    // the box where that region lies now, the save writes it turned, under a pattern whose text
    // after a field is kept, unknown field said; at 30 degrees the box round it is saved, and said.
    int x = 0, y = 0;
    ASSERT_TRUE(TypeInto(0, "Rotate angle [Z]:", 120, "0") && ClickText(page, "Cro") &&
                TypeInto(page, "X:", 40, "20") && TypeInto(page, "W:", 40, "30") && TypeInto(page, "Y:", 40, "10") &&
                TypeInto(page, "H:", 40, "20") && TypeInto(page, "Formatting string:", 120, "%n_t%f%qz#_snr%s"))
        << Keep("turn_no_box");
    EXPECT_TRUE(WaitForText(page, "\"%qz\" left out: no field %q", &x, &y)) << Keep("turn_pattern_silent");
    ASSERT_TRUE(TypeInto(0, "Rotate angle [Z]:", 120, "90"));
    auto fieldShows = [&](const char* caption, const std::string& value) {
        return WaitForText(page, caption, &x, &y, 0) &&
               WindowShows(Root(), x + 16, y - 6, 96, 24, testing_program::TextInk(value), true, 3000);
    };
    EXPECT_TRUE(fieldShows("X:", "10") && fieldShows("W:", "20") && fieldShows("Y:", "30") && fieldShows("H:", "30"))
        << Keep("turn_box_not_placed");
    ASSERT_TRUE(SaveAs(files.File("b/q.fits"), "Save As - [Proccessing] [All]"));
    const std::string turned = files.File("b/q_t001_snr0001.fits");
    EXPECT_TRUE(StatusShows(turned + " saved")) << Keep("turn_saved") << "\n" << program->Log();
    EXPECT_EQ(Check("same '" + turned + "' '" + files.File("s16turn.npy") + "'"), "int16 16 0 equal");  // numpy's rot90
    ASSERT_TRUE(TypeInto(0, "Rotate angle [Z]:", 120, "30"));
    ASSERT_TRUE(SaveAs(files.File("b/w.fits"), "Save As - [Proccessing] [All]"));
    const std::string askew =
        "the crop box given lies turned by 30 degrees in the frames saved: the box around it written";
    EXPECT_TRUE(StatusShows(askew)) << Keep("turn_askew") << "\n" << program->Log();
    EXPECT_NE(testing_util::ReadText(files.File("b/w.log")).find(askew), std::string::npos);
    EXPECT_EQ(program->End(), 0);
}

// The files of the walk below, written by Pillow and astropy: a colour bitmap; 32-bit reals
// with NaN holding whole numbers for 8-bit output (every byte value but 100, and every byte
// value) and for unsigned 16-bit output (real zeros among them); a 5-frame cube of 100 x 100
// samples; a ramp for the affine filter and the convolver; a raw file of 16 header bytes,
// 30 x 20 bytes whose mean is 198.5, and 37 bytes of something else; the colour bitmap again,
// with a service file (as "Update" keeps it) that sums its channels in a crop.
constexpr const char* kMakeWalk = R"(
import sys
import numpy as np
from astropy.io import fits
from PIL import Image
d = sys.argv[1]
y, x = np.mgrid[0:30, 0:40]
rgb = np.stack([x * 6, y * 8, (x + y) * 3], axis=-1).astype(np.uint8)
Image.fromarray(rgb, 'RGB').save(d + '/col.bmp')
np.save(d + '/col.npy', rgb)
i = np.arange(48 * 64)
gap = (i % 256).astype(np.float32)
gap[gap == 100] = 101
full = (i % 256).astype(np.float32)
for a in (gap, full):
    a[(i >= 256) & (i % 7 == 3)] = np.nan
fits.PrimaryHDU(gap.reshape(48, 64)).writeto(d + '/f8gap.fits')
fits.PrimaryHDU(full.reshape(48, 64)).writeto(d + '/f8full.fits')
u = ((i * 977) % 60001).astype(np.float32)
u[(i % 97) == 0] = 0
u[(i % 13) == 5] = np.nan
fits.PrimaryHDU(u.reshape(48, 64)).writeto(d + '/f16.fits')
np.save(d + '/f8gap.npy', gap.reshape(48, 64)); np.save(d + '/f8full.npy', full.reshape(48, 64))
np.save(d + '/f16.npy', u.reshape(48, 64))
f, y, x = np.mgrid[0:5, 0:100, 0:100]
c = (f * 1000 + (x + 2 * y) % 300).astype(np.int16)
fits.PrimaryHDU(c).writeto(d + '/stack.fits')
np.save(d + '/stack.npy', c)
y, x = np.mgrid[0:24, 0:32]
r = ((x * 7 + y * 13) % 1000 - 300).astype(np.int16)
fits.PrimaryHDU(r).writeto(d + '/ramp.fits')
np.save(d + '/ramp.npy', r)
raw = (np.arange(600) % 100 + 149).astype(np.uint8)
open(d + '/raw.dat', 'wb').write(bytes(16) + raw.tobytes() + bytes(range(200, 237)))
Image.fromarray(rgb, 'RGB').save(d + '/sum.bmp')
open(d + '/sum.fs', 'w').write('SEL(URL=<sum.bmp>)\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n'
                               ' SIZEX=40\n SIZEY=30\n CropBoundBox=5, 30, 5, 20\n Channels=3\n NChannel_Out=1\n'
                               ' ConvSpec_Flag=-1\n}\n')
)";

// Judges the walk's files, one line each of "WHAT<tab>FILE<tab>NPY[<tab>K]", a line of verdict
// for each: "colour" (the planes against the picture's channels), "blank" (BLANK, real samples
// equal, NaN where missing, DATAMIN and DATAMAX those of the data, the missing count: astropy
// with its unsigned forms off), "frame" (frame K of a cube), "half" (the ramp's columns 20
// to 29 at half the width), "blur" (the ramp zoomed twice along X, each column repeated,
// then 1 1 1 / 1 2 1 / 1 1 1 over ten, edges repeated).
constexpr const char* kJudgeWalk = R"(
import sys
import numpy as np
from astropy.io import fits
def judge(what, name, npy, extra):
    npy = np.load(npy)
    with fits.open(name, uint=False) as f:
        h = f[0].header.copy()  # before the data: scaling takes BLANK, BSCALE and BZERO out
        d = f[0].data.astype(np.float64)
    if what == 'colour':
        want = npy.transpose(2, 0, 1).astype(np.float64)
        return '%s %s %s %s' % (d.shape, h['NCHAN'], h.get('CHANPLAN'), float(np.abs(d - want).max()) if d.shape == want.shape else 'shape')
    if what == 'blank':
        m = np.isnan(npy)
        return '%s %d %d %d %d' % (h.get('BLANK', 'none'), np.array_equal(d[~m], npy[~m].astype(np.float64)),
                                   np.array_equal(np.isnan(d), m), h['DATAMIN'] == np.nanmin(npy) and h['DATAMAX'] == np.nanmax(npy), m.sum())
    if what == 'frame':
        return str(int(np.array_equal(d, npy[int(extra)])))
    if what == 'half':
        # Columns 20 to 29 at half the width: every second one (the nearest to each new centre).
        ok = any(d.shape == (npy.shape[0], 5) and np.array_equal(d, npy[:, k:30:2]) for k in (20, 21))
        return '%s %s' % (d.shape, 'ok' if ok else 'differ')
    a = np.repeat(npy.astype(np.float64), 2, axis=1)
    p = np.pad(a, 1, mode='edge')
    w = np.array([[1, 1, 1], [1, 2, 1], [1, 1, 1]]) / 10.0
    want = sum(w[j, i] * p[j:j + a.shape[0], i:i + a.shape[1]] for j in range(3) for i in range(3))
    if d.shape != want.shape:
        return '%s shape' % (d.shape,)
    worst = np.abs(d - want)
    return '%s %s' % (d.shape, 'ok' if worst.max() < 1e-9 else 'differ by %g at %d samples' % (worst.max(), (worst > 1e-9).sum()))
for line in open(sys.argv[1]):
    what, name, npy, extra = (line.rstrip('\n').split('\t') + [''])[:4]
    try:
        print(judge(what, name, npy, extra))
    except Exception as e:
        print('failed: %s' % e)
)";

// A folder on a small memory file system, unmounted when the object goes; not mounted
// where mounting needs rights the test lacks.
class SmallDisk {
public:
    SmallDisk(const std::string& path, uint64_t bytes) : path_(path) {
        mkdir(path.c_str(), 0700);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("orva-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                           options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Every save of one session tells the truth about what it wrote, as a user finds it: a colour
// bitmap saved as FITS holds its colours as planes for astropy and cfitsio; missing samples
// of 8-bit and unsigned 16-bit output take a blank code no real sample holds, and where every
// code holds data the status line says in the error colour how many stayed unmarked; a cube
// saved to a disk that fills after its first frame names the four files not written in the
// error colour and leaves no temporary file (without the right to mount a small disk, a file
// size limit set on the program for that save refuses all five files); Step 2 on the Options
// page saves the three frames it visits; a crop box of the processed data keeps its place when
// the affine filter halves the frames' width; the convolver moved after the affine filter
// repeats the zoomed frame's edges; and a raw file described anew (8 bit, Begin 16, Axis X 30, Axis
// Y 20) shows its whole 30 x 20 frame on the Info page, with the mean of those samples, and
// "Remove mean" puts exactly -198.5 in the Zero offset field.
TEST_F(OutputSaveProgram, EverySaveOfASessionTellsTheTruth) {
    testing_util::WriteText(files.File("judge.py"), kJudgeWalk);
    int status = -1;
    const std::string made = RunScript("walk.py", kMakeWalk, &status);
    if (status != 0) GTEST_SKIP() << "astropy or Pillow could not write the files: " << made;
    // The files are judged together at the end (one start of Python and astropy).
    struct Verdict {
        std::string request, want;
    };
    std::vector<Verdict> verdicts;
    auto judge = [&](const std::string& what, const std::string& file, const std::string& npy,
                     const std::string& want, const std::string& extra = "") {
        verdicts.push_back(
            {what + "\t" + file + "\t" + files.File(npy) + (extra.empty() ? "" : "\t" + extra),
             want});
    };
    const std::vector<std::string> names = {"col.bmp",    "f8gap.fits", "f8full.fits", "f16.fits",
                                            "stack.fits", "ramp.fits",  "raw.dat",     "sum.bmp"};
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(files.File(n));
    std::string why;
    main = testing_program::StartOnFiles(screen, program, files.File("run"), paths, &why);
    ASSERT_NE(main, 0u) << why;
    // The fast selector's "FILE(S):" row (laid out as its "FRAME(S):" row) stepped until its
    // field shows item n (1 the first file opened).
    auto item = [&](int n, bool step = true) {
        testing_program::FrameSelector row;
        for (int waited = 0; waited <= 20000; waited += 250) {
            int fx = 0, fy = 0;
            if (screen.Grab(Root(), &shot) && row.Find(shot) &&
                testing_program::FindText(shot, 0, 0, shot.width, row.y, "FILE(S):", &fx, &fy)) {
                // The row's fields follow its caption, which is shorter than "FRAME(S):".
                row.x = fx - (testing_program::TextInk("FRAME(S):").width -
                              testing_program::TextInk("FILE(S):").width);
                row.y = fy;
                const int shown = row.Shown(shot, static_cast<int>(names.size()));
                if (shown == n) return true;
                if (shown != 0 && step) {
                    if (shown < n)
                        row.Next(D());
                    else
                        row.Back(D());
                    // One step at a time: the next click waits for this one to show.
                    for (int moved = 0; moved < 3000; moved += 100) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        if (screen.Grab(Root(), &shot) && !row.Shows(shot, shown)) break;
                    }
                    continue;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };

    // Every file opened, the last one shown.
    const auto opened = [&] {
        const std::string log = program->Log();
        size_t n = 0;
        for (size_t at = log.find("Source format"); at != std::string::npos;
             at = log.find("Source format", at + 1))
            ++n;
        return n;
    };
    for (int waited = 0; waited < 30000 && opened() < names.size(); waited += 250)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(opened(), names.size()) << program->Log();
    ASSERT_TRUE(item(8)) << Keep("walk_no_last");
    // The bitmap whose channels are summed (100 to 570) is shown over its own values, not over
    // the 0 to 255 of a bitmap's samples: its preview is mostly not white.
    int white = 0, lit = 0;
    for (int waited = 0; waited < 10000; waited += 250) {
        white = lit = 0;
        for (Window preview : testing_program::ValuePageWindows(D(), main)) {
            Picture p;
            if (!screen.Grab(preview, &p)) continue;
            for (int py = 0; py < p.height; ++py)
                for (int px = 0; px < p.width; ++px) {
                    const uint8_t* c = p.At(px, py);
                    if (c[0] == c[1] && c[1] == c[2] && c[0] > 0) {
                        ++lit;
                        white += c[0] >= 250;
                    }
                }
        }
        if (lit > 200 && white * 4 < lit) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GT(lit, 200) << Keep("walk_summed");
    EXPECT_LT(white * 4, lit) << "white " << white << " of " << lit << ": "
                              << Keep("walk_summed_white");

    // Colour planes.
    ASSERT_TRUE(item(1)) << Keep("walk_no_tab");
    for (const char* folder : {"a", "b", "c", "d", "e", "f"})
        mkdir(files.File(folder).c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/col.fits")));
    const std::string colour = files.File("a/col001_snr0001.fits");
    EXPECT_TRUE(StatusShows(colour + " saved")) << Keep("walk_colour") << "\n" << program->Log();
    judge("colour", colour, "col.npy", "(3, 30, 40) 3 True 0.0");
    EXPECT_TRUE(Verified(colour));

    // 8 bit: the data hold 255 (and 0, which astropy takes for no blank), not 100.
    int missing = 0;
    for (int i = 256; i < 48 * 64; ++i) missing += i % 7 == 3;
    ASSERT_TRUE(item(2)) << Keep("walk_no_gap_tab");
    const Window page = OpenOutputPage();
    ASSERT_NE(page, 0u) << "no Output page: " << Keep("walk_no_page");
    // The page stands clear of the files' tabs above the workspace: a click on the third
    // file's tab shows that file (the "FILE(S):" row says 3).
    const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
    ASSERT_TRUE(ClickInk(Root(), ws.left, ws.top - 30, ws.right - ws.left, 30,
                         testing_program::UiTextInk("f8full.fits")))
        << Keep("walk_tab_covered");
    EXPECT_TRUE(item(3, false)) << Keep("walk_tab_click_lost");
    ASSERT_TRUE(item(2));
    ASSERT_TRUE(ClickText(page, "8 Bit")) << Keep("walk_8bit");
    ASSERT_TRUE(SaveAs(files.File("b/f8gap.fits")));
    const std::string gap = files.File("b/f8gap001_snr0001.fits");
    EXPECT_TRUE(StatusShows(gap + " saved")) << Keep("walk_gap") << "\n" << program->Log();
    judge("blank", gap, "f8gap.npy", "100 1 1 1 " + std::to_string(missing));
    EXPECT_TRUE(Verified(gap));
    // Every byte value holds data: the missing samples stay 255, unmarked, and the status
    // line says so in the error colour.
    ASSERT_TRUE(item(3));
    ASSERT_TRUE(SaveAs(files.File("c/f8full.fits")));
    const std::string full = files.File("c/f8full001_snr0001.fits");
    EXPECT_TRUE(StatusShows(std::to_string(missing) +
                            " missing sample(s) not marked (no free value): they read as 255;"))
        << Keep("walk_full") << "\n"
        << program->Log();
    EXPECT_NE(
        program->Log().find(std::to_string(missing) +
                            " missing sample(s) not marked (no free value): they read as 255; " +
                            full + " saved"),
        std::string::npos);
    EXPECT_GT(testing_program::ErrorPixelsOnTheStatusLine(screen, main, false), 20)
        << Keep("walk_full_colour");
    judge("blank", full, "f8full.npy", "none 1 0 1 " + std::to_string(missing));
    EXPECT_TRUE(Verified(full));
    // Unsigned 16 bit with real zeros: 65535 marks the missing samples (stored 32767).
    int missing16 = 0;
    for (int i = 0; i < 48 * 64; ++i) missing16 += i % 13 == 5;
    ASSERT_TRUE(item(4)) << Keep("walk_no_item4");
    ASSERT_TRUE(ClickText(page, "16 Bit")) << Keep("walk_16bit");
    // "Unsigned" stays on from the bytes (its face dark beside the caption).
    int ux = 0, uy = 0;
    ASSERT_TRUE(WaitForText(page, "Unsi", &ux, &uy)) << Keep("walk_unsigned");
    EXPECT_TRUE(screen.Grab(Root(), &shot) && shot.At(ux - 3, uy + 4)[0] < 80)
        << Keep("walk_unsigned_off");
    ASSERT_TRUE(SaveAs(files.File("d/f16.fits")));
    const std::string u16 = files.File("d/f16001_snr0001.fits");
    EXPECT_TRUE(StatusShows(u16 + " saved")) << Keep("walk_u16") << "\n" << program->Log();
    judge("blank", u16, "f16.npy", "32767 1 1 1 " + std::to_string(missing16));
    EXPECT_TRUE(Verified(u16));

    // A disk that fills after the cube's first frame (16-bit frames of 22880 bytes, six pages
    // each, on a disk of ten pages that the write log and the first frame's service file use
    // one each of). Without the right to mount it, a file size limit below one frame is set on
    // the program for this save, and none of the five is written.
    const std::string fullFolder = files.File("full");
    SmallDisk disk(fullFolder, 10 * 4096);
    ASSERT_TRUE(item(5));
    rlimit unlimited{}, small{};
    if (!disk.Mounted()) {
        ASSERT_EQ(prlimit(program->Pid(), RLIMIT_FSIZE, nullptr, &unlimited), 0);
        small = unlimited;
        small.rlim_cur = 16384;
        ASSERT_EQ(prlimit(program->Pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    }
    ASSERT_TRUE(SaveAs(fullFolder + "/stack.fits"));
    const int firstLost = disk.Mounted() ? 2 : 1;
    auto frameFile = [&](const std::string& folder, int frame) {
        return folder + "/stack00" + std::to_string(frame) + "_snr0001.fits";
    };
    // The first and the last file lost, with the first reason, how many, what was saved,
    // and the log that names each: in the log whole, on the status line as it fits there
    // (the names without their folder, the log's too).
    const int lostCount = 6 - firstLost;
    const std::string reason = disk.Mounted() ? std::strerror(ENOSPC) : std::strerror(EFBIG);
    const std::string tail = frameFile("", 5).substr(1) + " - " + std::to_string(lostCount) + " not written: " + reason;
    const std::string lost = "'" + frameFile(fullFolder, firstLost) + "' ... " + tail +
                             (disk.Mounted() ? "; " + frameFile(fullFolder, 1) + " saved" : "") + "; all in " +
                             fullFolder + "/stack.log";
    EXPECT_TRUE(StatusShows(std::to_string(lostCount) + " not written: " + reason)) << Keep("walk_disk_full") << "\n" << program->Log();
    EXPECT_GT(testing_program::ErrorPixelsOnTheStatusLine(screen, main, false), 20)
        << Keep("walk_disk_full_colour");
    EXPECT_NE(program->Log().find(lost), std::string::npos) << lost << "\n" << program->Log();
    if (!disk.Mounted()) {
        ASSERT_EQ(prlimit(program->Pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    }
    if (disk.Mounted()) {
        judge("frame", frameFile(fullFolder, 1), "stack.npy", "1", "0");
        EXPECT_TRUE(Verified(frameFile(fullFolder, 1)));
    }
    for (int frame = firstLost; frame <= 5; ++frame)
        EXPECT_FALSE(testing_util::Exists(frameFile(fullFolder, frame)));
    if (DIR* dir = opendir(fullFolder.c_str())) {
        while (const dirent* e = readdir(dir))
            EXPECT_NE(std::string(e->d_name).rfind("orv", 0), 0u) << e->d_name;
        closedir(dir);
    }

    // Step 2 on the Options page: the save writes the three frames the step visits, 1, 3
    // and 5, and nothing asks about an input error.
    const Screen::Rect m = screen.RectOf(main);
    int x = 0, y = 0;
    ASSERT_TRUE(screen.Grab(Root(), &shot) &&
                testing_program::PageTab(shot, m.left, m.top, 0, &x, &y));
    testing_program::ClickAt(D(), Root(), x, y);
    for (int waited = 0; waited < 5000; waited += 250) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (screen.Grab(Root(), &shot) &&
            testing_program::OwnPageTab(shot, m.left, m.left + 330, m.top, 1, &x, &y))
            break;
    }
    testing_program::ClickAt(D(), Root(), x, y);
    // The Output page, standing since it was opened from the View menu, shows the range a
    // save takes: the stack's five frames, then the three that step 2 visits.
    auto lastShows = [&](const std::string& n) {
        int lx = 0, ly = 0;
        return WaitForText(page, "Last:", &lx, &ly) &&
               testing_util::WaitUntil([&] {
                   return screen.Grab(Root(), &shot) && testing_program::ShowsText(shot, lx + 26, ly - 4, 62, 17, n);
               }, 5000);
    };
    EXPECT_TRUE(lastShows("5")) << Keep("walk_last5");
    ASSERT_TRUE(TypeInto(main, "Step:", 60, "2")) << Keep("walk_no_step");
    EXPECT_TRUE(lastShows("3")) << Keep("walk_last3");
    const std::string stepped = files.File("e");
    ASSERT_TRUE(SaveAs(stepped + "/stack.fits"));
    EXPECT_TRUE(StatusShows(frameFile(stepped, 1) +
                            " ... stack003_snr0001.fits saved, [stream(s) 3, frame(s) 3]"))
        << Keep("walk_step") << "\n"
        << program->Log();
    EXPECT_EQ(screen.FindWindow("Output"), 0u) << "an input error was asked about";
    for (int frame = 1; frame <= 3; ++frame)
        judge("frame", frameFile(stepped, frame), "stack.npy", "1", std::to_string(2 * frame - 2));
    EXPECT_FALSE(testing_util::Exists(frameFile(stepped, 4)));

    // The ramp zoomed twice along X by the affine filter (nearest: each column twice), then
    // "Blur" by the convolver moved after it: the edges of the zoomed frame are repeated.
    ASSERT_TRUE(item(6));
    ASSERT_TRUE(screen.Grab(Root(), &shot) &&
                testing_program::PageTab(shot, m.left, m.top, 1, &x, &y));
    testing_program::ClickAt(D(), Root(), x, y);
    // The filter's page: "Edit", "Properties".
    ASSERT_TRUE(ClickText(0, "Edit")) << Keep("walk_no_edit_menu");
    ASSERT_TRUE(ClickText(0, "Properties")) << Keep("walk_no_properties");
    ASSERT_TRUE(ClickText(0, "Lock")) << Keep("walk_no_lock");
    ASSERT_TRUE(ClickText(0, "Link [XY]")) << Keep("walk_no_link");
    // First a crop box on the processed data (X 20, W 10 of the ramp's 32 columns), then the
    // zoom along X typed as 50 % on the filter's page: the Output page kept open shows the
    // box where it now lies in the picture (X 10, W 5) at once, and the save writes that box
    // (its log says so): of the ramp's columns 20 to 29 every second one, whole rows.
    ASSERT_NE(ConnectProcessedData(), 0u) << Keep("walk_no_crop_connect") << program->Log();
    ASSERT_TRUE(ClickText(page, "Cro") && TypeInto(page, "X:", 40, "20") && TypeInto(page, "W:", 40, "10"))
        << Keep("walk_no_crop");
    ASSERT_TRUE(TypeInto(0, "Scale:", 40, "50", 24)) << Keep("walk_no_half");
    auto fieldShows = [&](const char* caption, const std::string& value) {
        int cx = 0, cy = 0, fx = 0, fy = 0;
        return WaitForText(page, caption, &cx, &cy, 0) &&
               testing_util::WaitUntil([&] {
                   return screen.Grab(Root(), &shot) &&
                          testing_program::FindText(shot, cx + 16, cy - 6, 96, 24, value, &fx, &fy);
               }, 3000, 100);
    };
    EXPECT_TRUE(fieldShows("X:", "10") && fieldShows("W:", "5")) << Keep("walk_crop_not_refit");
    ASSERT_TRUE(SaveAs(files.File("f/half.fits"), "Save As - [Proccessing] [All]"));
    const std::string half = files.File("f/half001_snr0001.fits");
    EXPECT_TRUE(StatusShows(half + " saved")) << Keep("walk_half") << "\n" << program->Log();
    EXPECT_NE(testing_util::ReadText(files.File("f/half.log")).find("x=10, w=5\n"), std::string::npos);
    judge("half", half, "ramp.npy", "(24, 5) ok");
    ASSERT_TRUE(ClickText(page, "Cro")) << Keep("walk_no_crop_off");
    // The X row's field, below "Scale:" right of the row's label.
    ASSERT_TRUE(TypeInto(0, "Scale:", 40, "200", 24)) << Keep("walk_no_scale");
    ASSERT_TRUE(AddBlur());
    ASSERT_TRUE(ClickText(0, "Edit")) << Keep("walk_no_edit");
    ASSERT_TRUE(ClickText(0, "Move Down")) << Keep("walk_no_move");
    ASSERT_NE(ConnectProcessedData(), 0u) << Keep("walk_no_connect") << program->Log();
    ASSERT_TRUE(ClickText(page, "Real 64")) << Keep("walk_no_real64");
    ASSERT_TRUE(SaveAs(files.File("f/ramp.fits"), "Save As - [Proccessing] [All]"));
    const std::string blurred = files.File("f/ramp001_snr0001.fits");
    EXPECT_TRUE(StatusShows(blurred + " saved")) << Keep("walk_blur") << "\n" << program->Log();
    judge("blur", blurred, "ramp.npy", "(24, 64) ok");
    EXPECT_TRUE(Verified(blurred));

    // The raw file described anew on the Options page: the Info page's Size and Crop Box
    // are the whole 30 x 20 frame, and the statistics those of its 600 samples.
    ASSERT_TRUE(item(7));
    const int column = m.left + 330;  // the page column, left of the cells and the Output page
    auto tab = [&](int n, bool own) {
        for (int waited = 0; waited < 5000; waited += 250) {
            if (screen.Grab(Root(), &shot) &&
                (own ? testing_program::OwnPageTab(shot, m.left, column, m.top, n, &x, &y)
                     : testing_program::PageTab(shot, m.left, m.top, n, &x, &y))) {
                testing_program::ClickAt(D(), Root(), x, y);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };
    ASSERT_TRUE(tab(0, false));
    ASSERT_TRUE(tab(1, true)) << Keep("walk_no_options");
    // The page's "8 Bit" and "Unsigned" (buttons' captions, found by their ink alone).
    for (const char* button : {"8 Bit", "Unsi"}) {  // (the "g" of "Unsigned" is cut at the foot)
        ASSERT_TRUE(screen.Grab(Root(), &shot) &&
                    testing_program::FindInk(shot, m.left, m.top, column - m.left, m.bottom - m.top,
                                             button, false, &x, &y))
            << Keep("walk_no_type_button");
        testing_program::ClickAt(D(), Root(), x + 4, y + 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    ASSERT_TRUE(TypeInto(main, "Begin:", 60, "16")) << Keep("walk_no_begin");
    ASSERT_TRUE(TypeInto(main, "Axis X:", 70, "30")) << Keep("walk_no_axis_x");
    ASSERT_TRUE(TypeInto(main, "Axis Y:", 70, "20")) << Keep("walk_no_axis_y");
    // The Info page's statistic rows, counted up from "Mean" (RMS is the next one down).
    auto infoShows = [&](const std::vector<std::pair<int, std::string>>& rows) {
        int mx = 0, my = 0, rx = 0, ry = 0;
        if (!testing_program::FindInk(shot, m.left, m.top, column - m.left, m.bottom - m.top,
                                      testing_program::UiTextInk("Mean"), &mx, &my) ||
            !testing_program::FindInk(shot, m.left, my, column - m.left, m.bottom - my,
                                      testing_program::UiTextInk("RMS"), &rx, &ry)) {
            why = "no Info page";
            return false;
        }
        for (const auto& [up, text] : rows)
            if (!testing_program::ListCellShows(shot, mx, my - up * (ry - my), text, &why))
                return false;
        return true;
    };
    ASSERT_TRUE(tab(0, true));
    bool shown = false;
    for (int waited = 0; waited < 10000 && !shown; waited += 250) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shown =
            screen.Grab(Root(), &shot) &&
            infoShows({{5, "30 x 20"}, {4, "30 x 20,  (0,  0)"}, {2, "149 / 248"}, {0, "198.5"}});
    }
    EXPECT_TRUE(shown) << why << ": " << Keep("walk_redescribed");
    // "Remove mean" beside "Zero offset:": exactly -198.5 in the field, and a mean of 0.
    ASSERT_TRUE(tab(1, true));
    ASSERT_TRUE(WaitForText(main, "Zero offset:", &x, &y)) << Keep("walk_no_zero");
    testing_program::ClickAt(D(), Root(), x + 229, y + 5);
    ASSERT_TRUE(ClickText(0, "Remove mean")) << Keep("walk_no_remove_mean");
    shown = false;
    for (int waited = 0; waited < 5000 && !shown; waited += 250) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shown = screen.Grab(Root(), &shot) &&
                testing_program::FindText(shot, m.left, m.top, column - m.left, m.bottom - m.top,
                                          "Zero offset:", &x, &y) &&
                testing_program::ShowsText(shot, x + 66, y - 3, 120, 15, "-198.5", &why);
    }
    EXPECT_TRUE(shown) << why << ": " << Keep("walk_zero_field");
    ASSERT_TRUE(tab(0, true));
    shown = false;
    for (int waited = 0; waited < 10000 && !shown; waited += 250) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shown = screen.Grab(Root(), &shot) && infoShows({{2, "-49.5 / 49.5"}, {0, "0"}});
    }
    EXPECT_TRUE(shown) << why << ": " << Keep("walk_mean_removed");

    // What astropy reads in the files written.
    std::string requests;
    for (const Verdict& v : verdicts) requests += v.request + "\n";
    testing_util::WriteText(files.File("requests.txt"), requests);
    const std::string got = RunCommand(ORVA_PYTHON " '" + files.File("judge.py") + "' '" +
                                           files.File("requests.txt") + "' 2>&1",
                                       &status);
    std::istringstream lines(got);
    for (const Verdict& v : verdicts) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, v.want) << v.request << "\n" << got;
    }
}

// A raw series of three 64 x 32 frames (described by its .fs) mirrored by the affine
// filter's "Horizontal": "Processed data" chosen in the "Connect:" list is what the field
// shows, before and after the save, and the files written hold the mirrored frames (numpy's
// fliplr of the raw samples). "Extractor | Statistic" chosen with no shape measured is
// said on the status line in the error colour, and the field stays on "Processed data".
TEST_F(OutputSaveProgram, TheConnectFieldShowsTheStageSavedAndAChoiceNotTakenIsSaid) {
    int status = -1;
    const std::string made = RunCommand(
        ORVA_PYTHON " -c 'import sys, numpy as np\n"
        "a = (np.arange(3 * 32 * 64).reshape(3, 32, 64) * 7 % 1000).astype(\"<i2\")\n"
        "open(sys.argv[1] + \"/ser.bin\", \"wb\").write(bytes(100) + a.tobytes())\n"
        "np.save(sys.argv[1] + \"/ser_flipped.npy\", a[:, :, ::-1].astype(np.float64))' '" + files.Path() + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << made;
    testing_util::WriteText(files.File("ser.fs"), "SEL(URL=\"ser.bin\")\n{\n [{424C4543-00000000-54504E4954534F49-00000000}]\n"
                                                  " SIZEX=64\n SIZEY=32\n FRAMES=3\n BEGINPOS=100\n BITPIX=16\n CObj=BINARY\n}\n");
    ASSERT_TRUE(StartOnPluginsPage("ser.bin"));
    ASSERT_TRUE(ClickText(0, "Lock")) << Keep("connect_no_lock");
    ASSERT_TRUE(ClickText(0, "Horizontal")) << Keep("connect_no_mirror");
    const Window page = ConnectProcessedData();
    ASSERT_NE(page, 0u) << Keep("connect_no_page") << program->Log();
    const char* processed = "Processed data  [ input->...->filters ]";
    int x = 0, y = 0;
    EXPECT_TRUE(WaitForText(page, processed, &x, &y)) << "Connect does not show the choice: " << Keep("connect_shown");
    mkdir(files.File("a").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("a/p.fits"), "Save As - [Proccessing] [All]"));
    EXPECT_TRUE(StatusShows("saved, [stream(s) 3, frame(s) 3]")) << Keep("connect_saved") << program->Log();
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(Check("same '" + files.File("a/p00" + std::to_string(f + 1) + "_snr0001.fits") + "' '" +
                        files.File("ser_flipped.npy") + "' " + std::to_string(f)),
                  "float64 -64 0 equal")
            << f;
    EXPECT_TRUE(WaitForText(page, processed, &x, &y)) << "Connect after the save: " << Keep("connect_after_save");

    ASSERT_TRUE(WaitForText(page, "Connect:", &x, &y));
    testing_program::ClickAt(D(), Root(), x + 256, y + 4);
    ASSERT_TRUE(ClickText(0, "Extractor | Statistic")) << Keep("connect_no_extractor");
    EXPECT_TRUE(StatusShows("Can`t connect the output to \"Extractor | Statistic\": no Slice or Statistic shape has "
                            "been measured"))
        << Keep("connect_not_said");
    EXPECT_GT(testing_program::ErrorPixelsOnTheStatusLine(screen, main, false), 20);
    EXPECT_TRUE(WaitForText(page, processed, &x, &y)) << "Connect left its stage: " << Keep("connect_not_taken");
    // The output stays bound there: the page is not emptied (its format shows).
    EXPECT_TRUE(WaitForText(page, "FITS", &x, &y))
        << "the page emptied: " << Keep("connect_emptied");
    // A later choice takes the refusal off the status line: Save, its dialog again.
    const Window again = OpenSaveDialog("Save As - [Proccessing] [All]");
    ASSERT_NE(again, 0u) << Keep("connect_no_dialog_again");
    EXPECT_TRUE(testing_util::WaitUntil(
        [&] { return testing_program::ErrorPixelsOnTheStatusLine(screen, main, false) == 0; },
        8000))
        << "the refusal stayed: " << Keep("connect_refusal_stays");
    EXPECT_TRUE(ClickText(again, "Cancel"));
    EXPECT_EQ(program->End(), 0);
}

// The files of the tests below and their judges: FILE.npy beside each file; "huge FILE"
// prints the dtype, BSCALE, BZERO, whether the ordinary values are numpy's 32-bit reals of
// theirs and the huge ones as read; "inf FILE" whether NaN stands only where it stood, -inf
// and +inf at the lowest and the highest value kept (and which), the rest equal; "frames D L
// F L T" each frame file's shape in folder F, pixels unlike the screen shown then (at L, T),
// and > 50 greys.
constexpr const char* kEdgeFiles = R"(
import sys
import numpy as np
from astropy.io import fits
d = sys.argv[1]
y, x = np.mgrid[0:60, 0:80]
a = (y * 80 + x) * 0.1234567891234 - 100.0
a[0, 0], a[0, 1], a[5, 7], a[9, 3] = np.finfo(np.float64).max, -np.finfo(np.float64).max, 1e300, -1e300
f = ((y * 80 + x) % 3000 - 500).astype(np.float32)
f[2, 3], f[40, 70], f[4, 5], f[30, 9], f[6, 7], f[50, 1] = -np.inf, -np.inf, np.inf, np.inf, np.nan, np.nan
for name, v in (('huge', a), ('inf', f)):
    fits.PrimaryHDU(v).writeto(d + '/' + name + '.fits')
    np.save(d + '/' + name + '.npy', v)
y, x = np.mgrid[0:120, 0:160]
c = np.stack([1000.0 * k + 2.5 * r for k, r in enumerate([x, y * 2, (x + y) % 200])])
for k in range(3):
    c[k, :2], c[k, -2:], c[k, :, :2], c[k, :, -2:] = (1000.0 * k + 625.0,) * 4
h = fits.PrimaryHDU(c)
h.scale('int16', bscale=2.5, bzero=1000.0)
h.writeto(d + '/sc.fits')
)";
constexpr const char* kJudgeEdges = R"(
import sys
import numpy as np
from astropy.io import fits
if sys.argv[1] == 'frames':
    from PIL import Image
    d, folder, l, t = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    for k in (1, 2, 3):
        f = fits.getdata(d + '/' + folder + '/b%03d_snr0001.fits' % k)
        s = np.asarray(Image.open(d + '/shown%d.ppm' % k).convert('RGB'))[t:t + 120, l:l + 160].transpose(2, 0, 1)
        print(f.shape, int((f != s).any(axis=0).sum()) if f.shape == s.shape else 'shape', len(np.unique(s)) > 50)
    sys.exit()
f = fits.open(sys.argv[2])[0]
h = f.header.copy()
b = f.data.astype(np.float64) if sys.argv[1] == 'inf' else f.data
a = np.load(sys.argv[3])
if sys.argv[1] == 'huge':
    huge = np.abs(a) > 1e299
    print(b.dtype.name, h['BSCALE'], h['BZERO'], np.array_equal(b[~huge], a[~huge].astype(np.float32)), list(b[huge]))
else:
    n, lo, hi = np.isnan(a), np.isneginf(a), np.isposinf(a)
    rest = ~(n | lo | hi)
    print(h['BITPIX'], np.array_equal(np.isnan(b), n), set(b[lo]) == {np.nanmin(b)}, set(b[hi]) == {np.nanmax(b)},
          np.nanmin(b), np.nanmax(b), np.array_equal(b[rest], a[rest]), h['BSCALE'])
)";

// 64-bit reals holding +-DBL_MAX and +-1e300 saved as "Real 32": no question, no new range;
// every ordinary value as numpy narrows it, the huge ones infinities of their sign (the
// finite -DBL_MAX too, never NaN), and the .log counts them. 32-bit reals holding -inf, +inf
// and NaN saved as signed "16 Bit": NaN only where NaN was, -inf and +inf the lowest and the
// highest values kept, and counted in the .log; so too under a "User defined" Scaling of 1e-30
// kept by "Ignore" at the question, as the file's BSCALE and the page then show.
TEST_F(OutputSaveProgram, ValuesAtTheEdgesOfTheOutputTypeAreKept) {
    int status = -1;
    const std::string made = RunScript("edges.py", kEdgeFiles, &status);
    ASSERT_EQ(status, 0) << made;
    testing_util::WriteText(files.File("judge.py"), kJudgeEdges);
    for (const char* name : {"huge", "inf"}) {
        SCOPED_TRACE(name);
        const bool huge = name == std::string("huge");
        std::string why;
        main = testing_program::StartOnFiles(screen, program, files.File(std::string("run_") + name),
                                             {files.File(std::string(name) + ".fits")}, &why);
        ASSERT_NE(main, 0u) << why;
        const Window page = OpenOutputPage();
        ASSERT_NE(page, 0u) << "no Output page: " << Keep("edges_no_page");
        ASSERT_TRUE(ClickText(page, huge ? "Real 32" : "16 Bit")) << Keep("edges_type");
        mkdir(files.File(name).c_str(), 0700);
        ASSERT_TRUE(SaveAs(files.File(std::string(name) + "/e.fits")));
        EXPECT_TRUE(StatusShows(huge ? "4 finite value(s) read back as -inf or +inf (BSCALE 1, BZERO 0); e001_snr0001.fits saved" : "e001_snr0001.fits saved")) << Keep("edges_saved") << "\n" << program->Log();
        EXPECT_EQ(screen.FindWindow("Clipping Detect..."), 0u);
        const std::string got = RunCommand(ORVA_PYTHON " '" + files.File("judge.py") + "' " + name + " '" +
                                               files.File(std::string(name) + "/e001_snr0001.fits") + "' '" +
                                               files.File(std::string(name) + ".npy") + "' 2>&1",
                                           &status);
        EXPECT_EQ(got, huge ? "float32 1 0 True [inf, -inf, inf, -inf]\n" : "16 True True True -32768.0 32767.0 True 1\n");
        if (huge) {
            EXPECT_NE(testing_util::ReadText(files.File("huge/e.log")).find("saturated: 4 sample(s)"), std::string::npos);
        } else {
            // The infinities have a heading of their own.
            const std::string log = testing_util::ReadText(files.File("inf/e.log"));
            EXPECT_NE(log.find("\ninfinite: 4 value(s) -inf or +inf, read back as the lowest or highest the file holds\n"),
                      std::string::npos)
                << log;
            int x = 0, y = 0;
            ASSERT_TRUE(StepRangeTo(page, "User defined") && TypeInto(page, "Scaling:", 80, "1e-30") &&
                        SaveAs(files.File("inf/s.fits")));
            const Window clip = screen.WaitForWindow("Clipping Detect...", 10000);
            ASSERT_TRUE(clip != 0 && WaitForText(clip, "Cancel", &x, &y)) << Keep("edges_question");
            testing_program::ClickAt(D(), Root(), x + 6, y - 22 + 5);  // "Ignore", above "Cancel"
            EXPECT_TRUE(StatusShows("s001_snr0001.fits saved") && WaitForText(page, "1e-30", &x, &y)) << Keep("edges_1e-30");
            EXPECT_EQ(RunCommand(ORVA_PYTHON " '" + files.File("judge.py") + "' inf '" + files.File("inf/s001_snr0001.fits") +
                                     "' '" + files.File("inf.npy") + "' 2>&1", &status),
                      "16 True True True -3.2768000103909846e-26 3.2766998620338765e-26 False 1e-30\n");
        }
        EXPECT_EQ(program->End(), 0);
    }
}

// An int16 file of astropy's with BSCALE 0.001 and BZERO -7 (values -39.768 .. 25.767)
// saved as "16 Bit" in "Auto", the page's first range mode: the file holds the source's
// samples and its scale, so that every value reads as the source's; DATAMIN and DATAMAX are
// the values' extremes, and the .log changes none.
constexpr const char* kScaledFiles = R"(
import sys
import numpy as np
from astropy.io import fits
d = sys.argv[1]
if len(sys.argv) > 3:
    with fits.open(sys.argv[2], do_not_scale_image_data=True) as s, fits.open(sys.argv[3], do_not_scale_image_data=True) as k:
        h = k[0].header
        v = k[0].data.astype(np.float64) * h['BSCALE'] + h['BZERO']
        print(h['BITPIX'], h['BSCALE'], h['BZERO'], np.array_equal(s[0].data, k[0].data), h['DATAMIN'] == v.min(), h['DATAMAX'] == v.max())
    sys.exit()
s = ((np.arange(60 * 80).reshape(60, 80) * 977) % 65536 - 32768).astype(np.int16)
h = fits.PrimaryHDU(s)
h.header['BSCALE'] = 0.001
h.header['BZERO'] = -7.0
h.writeto(d + '/scaled.fits')
)";

TEST_F(OutputSaveProgram, AScaledFileSavedInItsOwnTypeKeepsEveryValue) {
    int status = -1;
    const std::string made = RunScript("scaled.py", kScaledFiles, &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_TRUE(Start("scaled.fits"));
    const Window page = OpenOutputPage();
    ASSERT_NE(page, 0u) << "no Output page: " << Keep("scaled_no_page");
    ASSERT_TRUE(ClickText(page, "16 Bit")) << Keep("scaled_type");
    mkdir(files.File("k").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("k/k.fits")));
    EXPECT_TRUE(StatusShows("k001_snr0001.fits saved")) << Keep("scaled_saved") << "\n"
                                                        << program->Log();
    const std::string got = RunCommand(ORVA_PYTHON " '" + files.File("scaled.py") + "' '" +
                                           files.Path() + "' '" + files.File("scaled.fits") +
                                           "' '" + files.File("k/k001_snr0001.fits") + "' 2>&1",
                                       &status);
    EXPECT_EQ(got, "16 0.001 -7 True True True\n");
    const std::string log = testing_util::ReadText(files.File("k/k.log"));
    EXPECT_NE(log.find("type=INT16"), std::string::npos) << log;
    EXPECT_EQ(log.find("rounded"), std::string::npos) << log;
    EXPECT_TRUE(Verified(files.File("k/k001_snr0001.fits")));
    EXPECT_EQ(program->End(), 0);
}

// A cube of scaled samples (BSCALE 2.5, BZERO 1000), each frame a ramp of its own direction
// and range in a white border, saved through "Bitmap" while its last frame is shown: each
// frame's file holds the frame as the screen showed it when it was shown (over its own
// range), the pixels themselves without the data's scale and zero: written once, asking
// nothing. So it is with "Bitmap" chosen on the Output page beside the save dialog, then
// with the page opened from the View menu before the save.
TEST_F(OutputSaveProgram, ACubeSavedThroughBitmapHoldsEachFrameAsTheScreenShowedIt) {
    int status = -1;
    const std::string made = RunScript("edges.py", kEdgeFiles, &status);
    ASSERT_EQ(status, 0) << made;
    ASSERT_TRUE(Start("sc.fits"));
    testing_program::Shown frame;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame)) << Keep("sc_no_frame");
    ASSERT_NEAR(frame.zoom(160), 1.0, 1e-9) << "the test's pixels assume 100 %";
    auto picture = [&] {
        std::vector<uint8_t> pixels;
        for (int y = frame.top; y < frame.bottom; ++y) pixels.insert(pixels.end(), shot.At(frame.left, y), shot.At(frame.left, y) + 3 * (frame.right - frame.left));
        return pixels;
    };
    // Each frame stepped to, its picture kept once it differs from the last and has stood a
    // quarter of a second; the screen shows no other picture of the frame before it (the
    // frame drawn for a moment over the range of the frame before).
    std::vector<uint8_t> last = picture();
    testing_program::FrameSelector frames;
    ASSERT_TRUE(frames.Find(shot) && testing_program::WritePpm(files.File("shown1.ppm"), shot)) << Keep("sc_no_selector");
    for (int k = 2; k <= 3; ++k) {
        frames.Next(D());
        std::vector<std::vector<uint8_t>> seen;
        auto since = std::chrono::steady_clock::now();
        const bool shown = testing_util::WaitUntil(
            [&] {
                if (!screen.Grab(Root(), &shot)) return false;
                std::vector<uint8_t> now = picture();
                if (now != (seen.empty() ? last : seen.back())) {
                    seen.push_back(std::move(now));
                    since = std::chrono::steady_clock::now();
                    return false;
                }
                return !seen.empty() && frames.Shows(shot, k) &&
                       std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(250);
            },
            10000, 5);
        ASSERT_TRUE(shown && testing_program::WritePpm(files.File("shown" + std::to_string(k) + ".ppm"), shot))
            << "frame " << k << " not shown: " << Keep("sc_no_step");
        EXPECT_EQ(seen.size(), 1u) << "frame " << k << " first shown as another picture";
        last = seen.back();
    }
    testing_util::WriteText(files.File("judge.py"), kJudgeEdges);
    for (const char* folder : {"a", "b"}) {
        SCOPED_TRACE(folder);
        const bool beside = folder == std::string("a");
        mkdir(files.File(folder).c_str(), 0700);
        if (beside) {
            const Window dialog = OpenSaveDialog();
            ASSERT_NE(dialog, 0u) << program->Log();
            ASSERT_NE(screen.WaitForWindow(kOutputPage, 8000), 0u)
                << "no Output page beside the dialog";
            const Window page = ConnectTo("Bitmap");
            ASSERT_NE(page, 0u) << Keep("sc_no_connect_beside") << program->Log();
            ASSERT_TRUE(ClickText(page, "8 Bit")) << Keep("sc_8bit_beside");
            ASSERT_TRUE(TypeName(dialog, files.File("a/b.fits")));
        } else {
            // "8 Bit" stays chosen from the save before.
            ASSERT_NE(ConnectTo("Bitmap"), 0u) << Keep("sc_no_connect") << program->Log();
            ASSERT_TRUE(SaveAs(files.File("b/b.fits"), "Save As - [Screen | Bitmap] [All]"));
        }
        EXPECT_TRUE(
            StatusShows(files.File(folder) + "/b001_snr0001.fits ... b003_snr0001.fits saved"))
            << Keep("sc_saved") << "\n"
            << program->Log();
        // The save's log ends with the files written (the status line may still show the
        // save before, where the folder is cut from it).
        const std::string logPath = files.File(std::string(folder) + "/b.log");
        EXPECT_TRUE(testing_util::WaitUntil(
            [&] {
                return testing_util::ReadText(logPath).find("ok: stream=3") != std::string::npos;
            },
            20000));
        const std::string log = testing_util::ReadText(logPath);
        EXPECT_EQ(log.find("clipping detect"), std::string::npos) << log;
        EXPECT_EQ(log.find("try again"), std::string::npos) << log;
        const std::string got =
            RunCommand(ORVA_PYTHON " '" + files.File("judge.py") + "' frames '" + files.Path() +
                           "' " + folder + " " + std::to_string(frame.left) + " " +
                           std::to_string(frame.top) + " 2>&1",
                       &status);
        EXPECT_EQ(got, "(3, 120, 160) 0 True\n(3, 120, 160) 0 True\n(3, 120, 160) 0 True\n");
    }
    EXPECT_EQ(program->End(), 0);
}

// What astropy reads in the files of the measured slice and rectangle on sc.fits (below):
// for each frame's profile file whether it holds the physical values along row 60 from
// x 30 to 130; for each statistic file written whether it holds numpy's row of the
// statistic table (the box, count, mean, RMS with N - 1, channel 1, the frame); whether the
// last row of t.tab is frame 2's row as the table prints it.
constexpr const char* kJudgeMeasured = R"(
import sys
import numpy as np
from astropy.io import fits
d = sys.argv[1]
with fits.open(d + '/sc.fits', do_not_scale_image_data=True) as f:
    c = f[0].data.astype(np.float64) * f[0].header['BSCALE'] + f[0].header['BZERO']
out = []
for k in range(3):
    p = fits.getdata(d + '/p/p%03d_snr0001.fits' % (k + 1)).ravel()
    out.append(str(np.array_equal(p, c[k, 60, 30:131])))
for k in (0, 2):
    r = fits.getdata(d + '/r/r%03d_snr0001.fits' % (k + 1)).ravel()
    v = c[k, 40:80, 20:70]
    want = [20, 40, 70, 80, v.size, v.mean(), v.std(ddof=1), 1, k + 1]
    out.append(str(r.shape == (9,) and np.allclose(r, want, rtol=1e-10, atol=0)))
v = c[1, 40:80, 20:70]
rows = [l.split() for l in open(d + '/t.tab') if l.strip() and not l.startswith(';')]
out.append(str(' '.join(rows[-1]) == '20 40 70 80 %d %g %g 1 2' % (v.size, v.mean(), v.std(ddof=1))))
for name, end in (('q', 121), ('o', 111)):
    out.append(str(all(np.array_equal(fits.getdata(d + '/%s/%s%03d_snr0001.fits' % (name, name, k + 1)).ravel(),
                                      c[k, 90, 105:end]) for k in range(3))))
print(' '.join(out))
)";

// A slice (F5) and then a statistic rectangle (F7) drawn on frame 2 of a scaled cube, each
// saved through "Extractor | Statistic", chosen on the Output page beside the first save's
// dialog: a file for every frame, holding the slice's profile (the physical values along
// its path) and the rectangle's row of the statistic table (its box, numpy's count, mean
// and RMS, the channel and the frame); the page's crop box is what each gives, 101 values
// and then 9, in one row.
// Where frame 2's statistic file is taken by a folder the save says so, and the Statistic
// menu then writes the frame shown (2). The crop box follows each slice drawn anew, on the
// page kept open from the View menu as on the one Save brings, and the files hold the box
// shown; one that reaches past the slice's end is written as far as it goes, which the save
// says, as it does of a box that a shorter slice cut. With no shape left, Save says in words
// why nothing is saved; the stage stays chosen for the files opened next (by a hand-over, a
// tab, the Open dialog), and each one's page says why it gives nothing and takes another.
TEST_F(OutputSaveProgram, TheMeasuredSliceAndStatisticAreSavedFrameByFrame) {
    int status = -1;
    const std::string made = RunScript("edges.py", kEdgeFiles, &status);
    ASSERT_EQ(status, 0) << made;
    testing_util::WriteText(files.File("judge.py"), kJudgeMeasured);
    ASSERT_TRUE(Start("sc.fits"));
    testing_program::Shown frame;
    ASSERT_TRUE(testing_program::WaitForFramedPicture(screen, main, &shot, &frame))
        << Keep("measured_no_frame");
    ASSERT_NEAR(frame.zoom(160), 1.0, 1e-9) << "the test's pixels assume 100 %";
    testing_program::FrameSelector frames;
    ASSERT_TRUE(frames.Find(shot)) << Keep("measured_no_selector");
    frames.Next(D());
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] { return screen.Grab(Root(), &shot) && frames.Shows(shot, 2); }, 10000))
        << Keep("measured_no_frame_2");
    // A shape dragged open with its tool's key from the picture's pixel (x0, y0) to (x1, y1);
    // the "Chart Tools" list shows its count once it is measured.
    auto draw = [&](KeySym tool, int x0, int y0, int x1, int y1, const std::string& count) {
        testing_program::MoveTo(D(), Root(), frame.left + x0, frame.top + y0);
        EXPECT_TRUE(testing_program::WaitForKeysTo(D(), main)) << "the keys do not reach the main window";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        testing_program::PressKeys(D(), {tool});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        testing_program::Drag(D(), Root(), frame.left + x0, frame.top + y0, x1 - x0, y1 - y0, 6);
        testing_program::MoveTo(D(), Root(), 2, DisplayHeight(D(), DefaultScreen(D())) - 2);
        Screen::Rect at;
        std::string why;
        Picture tools;
        return testing_program::ToolsListShows(screen, {{"Count:", count}}, &tools, &at, &why,
                                               10000)
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << why << ": " << Keep("measured_not_shown");
    };
    ASSERT_TRUE(draw(XK_F5, 30, 60, 130, 60, "101"));

    for (const char* folder : {"p", "r"}) mkdir(files.File(folder).c_str(), 0700);
    const Window dialog = OpenSaveDialog();
    ASSERT_NE(dialog, 0u) << program->Log();
    ASSERT_NE(screen.WaitForWindow(kOutputPage, 8000), 0u) << "no Output page beside the dialog";
    // The crop box on the page beside the dialog (its fields shown while "Crop" is on, then
    // off again): `width` values in one row, with no "H:" row.
    auto widthShows = [&](Window page, const std::string& width) {
        int cx = 0, cy = 0, x = 0, y = 0;
        return WaitForText(page, "W:", &cx, &cy) && testing_util::WaitUntil([&] {
                   return screen.Grab(Root(), &shot) &&
                          testing_program::FindText(shot, cx + 16, cy - 6, 96, 24, width, &x, &y);
               });
    };
    auto cropShows = [&](Window page, const std::string& width) -> ::testing::AssertionResult {
        if (page == 0 || !ClickText(page, "Cro"))
            return ::testing::AssertionFailure() << "no Crop on the page";
        int x = 0, y = 0;
        const bool shown = widthShows(page, width);
        const bool rows = WaitForText(page, "H:", &x, &y, 0);
        const std::string kept = Keep("measured_crop");
        if (!ClickText(page, "Cro")) return ::testing::AssertionFailure() << "no Crop to turn off";
        if (!shown || rows)
            return ::testing::AssertionFailure() << "not " << width << " x 1: " << kept;
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(cropShows(ConnectTo("Extractor | Statistic"), "101")) << program->Log();
    ASSERT_TRUE(TypeName(dialog, files.File("p/p.fits")));
    EXPECT_TRUE(StatusShows(files.File("p/p001_snr0001.fits") +
                            " ... p003_snr0001.fits saved, [stream(s) 3, frame(s) 3]"))
        << Keep("measured_slice_saved") << "\n"
        << program->Log();
    EXPECT_EQ(screen.FindWindow("Output"), 0u) << "an input error was asked about";

    ASSERT_TRUE(draw(XK_F7, 20, 40, 70, 80, "2000"));
    ASSERT_EQ(mkdir(files.File("r/r002_snr0001.fits").c_str(), 0700), 0);
    const Window statisticDialog = OpenSaveDialog("Save As - [Tools - Statistic] [All]");
    ASSERT_NE(statisticDialog, 0u) << program->Log();
    EXPECT_TRUE(cropShows(screen.WaitForWindow(kOutputPage, 8000), "9"));
    ASSERT_TRUE(TypeName(statisticDialog, files.File("r/r.fits")));
    EXPECT_TRUE(StatusShows("'r002_snr0001.fits' - not written: Is a directory"))
        << Keep("measured_statistic_saved") << "\n"
        << program->Log();
    ASSERT_TRUE(testing_program::ExtractionFileCommand(screen, main, &shot, "Save Table As\x85",
                                                       files.File("t.tab"), false, "Statistic"));
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] {
            return testing_util::ReadText(files.File("t.tab")).find("2000") != std::string::npos;
        },
        10000));

    // "Crop" on the Output page from the View menu, kept open: a slice drawn anew shows its
    // own width (21); with X 5 typed (and left by the click on Save, without Return) the
    // save writes the 16 values there are and says so, on the status line and in its log. Put away, the page that Save brings after a slice of 11
    // shows the box within it (W 6), and the file holds those 6.
    const Window page = OpenOutputPage();
    ASSERT_TRUE(page != 0 && ClickText(page, "Cro")) << Keep("measured_no_page");
    // The slices go where the picture shows beside the page, the keys to the main window
    // after a click on its status line.
    ASSERT_LT(screen.RectOf(page).right, frame.left + 100) << Keep("measured_page_over_picture");
    const Screen::Rect m = screen.RectOf(main);
    testing_program::ClickAt(D(), Root(), m.left + 20, m.bottom - 8);
    ASSERT_TRUE(draw(XK_F5, 100, 90, 120, 90, "21"));
    EXPECT_TRUE(widthShows(page, "21")) << Keep("measured_not_21");
    ASSERT_TRUE(TypeInto(page, "X:", 40, "5", 5, false));
    for (const char* folder : {"q", "o"}) mkdir(files.File(folder).c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("q/q.fits"), "Save As - [Tools - Statistic] [All]"));
    const std::string cut = "the crop box reaches past the data: W 16 of 21 written";
    EXPECT_TRUE(StatusShows(cut + "; " + files.File("q/q001_snr0001.fits") +
                            " ... q003_snr0001.fits saved, [stream(s) 3, frame(s) 3]"))
        << Keep("measured_cut") << "\n" << program->Log();
    EXPECT_NE(testing_util::ReadText(files.File("q/q.log")).find(cut), std::string::npos);
    ASSERT_TRUE(ClickText(page, "DESTINATION") && testing_program::WaitForKeysTo(D(), page));
    testing_program::PressKeys(D(), {XK_Escape});
    ASSERT_TRUE(OutputPageGone() && draw(XK_F5, 100, 90, 110, 90, "11"));
    const Window sliceDialog = OpenSaveDialog("Save As - [Tools - Statistic] [All]");
    EXPECT_TRUE(widthShows(screen.WaitForWindow(kOutputPage, 8000), "6")) << Keep("measured_not_6");
    ASSERT_TRUE(TypeName(sliceDialog, files.File("o/o.fits")));
    // The box typed (21 wide from X 5) was cut to the shorter slice: the save says what it
    // wrote of it.
    const std::string shorter = "the crop box reaches past the data: W 6 of 21 written";
    EXPECT_TRUE(StatusShows(shorter + "; " + files.File("o/o001_snr0001.fits") +
                            " ... o003_snr0001.fits saved, [stream(s) 3, frame(s) 3]"))
        << Keep("measured_cut_shorter") << "\n" << program->Log();
    EXPECT_NE(testing_util::ReadText(files.File("o/o.log")).find(shorter), std::string::npos);
    const std::string got = RunCommand(
        ORVA_PYTHON " '" + files.File("judge.py") + "' '" + files.Path() + "' 2>&1", &status);
    EXPECT_EQ(got, "True True True True True True True True\n");

    // No shape left: the Save says why nothing is saved, and asks for no name.
    testing_program::MoveTo(D(), Root(), frame.left + 100, frame.top + 100);
    EXPECT_TRUE(testing_program::WaitForKeysTo(D(), main)) << "the keys do not reach the main window";
    testing_program::PressKeys(D(), {XK_Shift_L, XK_Delete});
    testing_program::ClickAt(D(), Root(), m.left + 20, m.top + 38);
    EXPECT_TRUE(StatusShows("Nothing saved: no Slice or Statistic shape has been measured"))
        << Keep("measured_none");
    EXPECT_EQ(screen.FindWindow("Save As - [Tools - Statistic] [All]"), 0u);

    // The stage stays "Extractor | Statistic" for the files opened next, and each one's page
    // lets the user choose its own. The Output page kept open from the View menu says why the
    // stage gives nothing (no shape left). Two framed ramps handed over (a tab each): the page
    // of the one shown says so too, with its "Connect:" list to open, and a slice drawn on it
    // brings its settings (the slice's 31 values). The other one's tab shows its own page, not
    // that slice, and "Input" chosen there is what its save writes (astropy reads the ramp).
    // A file opened by the Open dialog after the slice's file was connected again goes back
    // to "Input" the same way.
    for (const auto& [name, width, height, type] :
         {std::tuple{"ta.fits", 100, 80, "int16"}, std::tuple{"tb.fits", 120, 90, "float32"}})
        ASSERT_EQ((RunScript(std::string(name) + ".py",
                             testing_program::FramedRampScript(width, height, type, name).c_str(), &status),
                   status),
                  0);
    auto says = [&](Window page, const char* step) -> ::testing::AssertionResult {
        int x = 0, y = 0;
        if (page == 0 || !WaitForText(page, "No Slice or Statistic", &x, &y))
            return ::testing::AssertionFailure() << "the page does not say why: " << Keep(step);
        if (!WaitForText(page, "Extractor | Statistic", &x, &y, 0))
            return ::testing::AssertionFailure() << "not the stage: " << Keep(step);
        return ::testing::AssertionSuccess();
    };
    const Window kept = OpenOutputPage();
    EXPECT_TRUE(says(kept, "stage_no_shape"));
    ASSERT_EQ(program->HandOver({files.File("ta.fits"), files.File("tb.fits")}), 0);
    ASSERT_TRUE(program->WaitForLog("Input file: '" + files.File("tb.fits") + "'", 10000)) << program->Log();
    EXPECT_TRUE(says(kept, "stage_handed_over"));
    int x = 0, y = 0;
    // No frame count of the file before (its 3 frames) is left in the field right of "Last:".
    ASSERT_TRUE(WaitForText(kept, "Last:", &x, &y));
    EXPECT_TRUE(screen.Grab(Root(), &shot) && testing_program::ShowsText(shot, x + 30, y - 1, 30, 10, ""))
        << Keep("stage_last_left");
    ASSERT_TRUE(WaitForText(kept, "Connect:", &x, &y));
    testing_program::ClickAt(D(), Root(), x + 256, y + 4);
    EXPECT_TRUE(WaitForText(0, "formats convertor only", &x, &y, 5000)) << "no list: " << Keep("stage_no_list");
    testing_program::PressKeys(D(), {XK_Escape});
    // The page covers the ramp's left part: its border is looked for right of the page, and
    // the slice runs along the ramp's right part.
    ASSERT_TRUE(testing_util::WaitUntil(
        [&] {
            const Screen::Rect ws = testing_program::WorkspaceOf(screen, main);
            return screen.Grab(Root(), &shot) &&
                   testing_program::FindFrame(shot, std::max<int>(ws.left, screen.RectOf(kept).right), ws.top,
                                              ws.right, ws.bottom, &frame) &&
                   frame.bottom - frame.top == 90;
        },
        15000))
        << Keep("stage_no_ramp");
    testing_program::ClickAt(D(), Root(), m.left + 20, m.bottom - 8);
    const int ramp = frame.right - frame.left;
    ASSERT_TRUE(draw(XK_F5, ramp - 35, 45, ramp - 5, 45, "31"));
    // The settings again, its own: the format's name stands where the emptied page showed
    // "[none]", and "Crop" is off (on for the slices before: its face would be dark).
    EXPECT_TRUE(WaitForText(kept, "FITS", &x, &y)) << Keep("stage_not_back");
    EXPECT_TRUE(WaitForText(kept, "Cro", &x, &y) && screen.Grab(Root(), &shot) && shot.At(x - 3, y + 4)[0] > 150)
        << Keep("stage_other_settings");
    // A click on the tab beside the current one (its darker green, in the rows of the tab
    // strip's blue bar).
    auto otherTab = [&] {
        return testing_util::WaitUntil([&] {
            if (!screen.Grab(main, &shot)) return false;
            auto is = [&](int px, int py, int r, int g, int b) {
                const uint8_t* c = shot.At(px, py);
                return c[0] == r && c[1] == g && c[2] == b;
            };
            for (int py = 0; py < shot.height; ++py) {
                int bar = 0, first = -1, last = -1;
                for (int px = 0; px < shot.width; ++px) {
                    bar += is(px, py, 60, 88, 170) ? 1 : 0;
                    if (is(px, py, 41, 145, 41)) {
                        if (first < 0) first = px;
                        last = px;
                    }
                }
                if (bar < shot.width / 4 || first < 0 || last - first < 10) continue;
                const Screen::Rect r = screen.RectOf(main);
                testing_program::ClickAt(D(), Root(), r.left + (first + last) / 2, r.top + py + 3);
                return true;
            }
            return false;
        }, 5000);
    };
    ASSERT_TRUE(ClickText(kept, "DESTINATION") && testing_program::WaitForKeysTo(D(), kept));
    testing_program::PressKeys(D(), {XK_Escape});
    ASSERT_TRUE(OutputPageGone() && otherTab()) << Keep("stage_no_tab");
    EXPECT_TRUE(says(OpenOutputPage(), "stage_tab"));
    const Window input = ConnectTo("formats convertor only");
    ASSERT_TRUE(input != 0 && WaitForText(input, "FITS", &x, &y)) << Keep("stage_no_input");
    mkdir(files.File("t").c_str(), 0700);
    ASSERT_TRUE(SaveAs(files.File("t/a.fits")));
    EXPECT_TRUE(StatusShows(files.File("t/a001_snr0001.fits") + " saved")) << Keep("stage_saved") << program->Log();
    EXPECT_EQ(RunCommand(ORVA_PYTHON " -c 'import sys, numpy as np; from astropy.io import fits\n"
                         "print(np.array_equal(fits.getdata(sys.argv[1]), fits.getdata(sys.argv[2])))' '" +
                             files.File("t/a001_snr0001.fits") + "' '" + files.File("ta.fits") + "' 2>&1",
                         &status),
              "True\n");
    ASSERT_TRUE(ClickText(input, "DESTINATION") && testing_program::WaitForKeysTo(D(), input));
    testing_program::PressKeys(D(), {XK_Escape});
    ASSERT_TRUE(OutputPageGone() && otherTab()) << Keep("stage_no_tab_back");
    const Window again = ConnectTo("Extractor | Statistic");
    ASSERT_TRUE(again != 0 && WaitForText(again, "Extractor | Statistic", &x, &y) && WaitForText(again, "FITS", &x, &y))
        << Keep("stage_not_again");
    const Window open = OpenOpenDialog();
    ASSERT_TRUE(open != 0 && TypeInNameField(open, files.File("s16.fits")) && ClickText(open, "Ok"));
    ASSERT_TRUE(program->WaitForLog("Input file: '" + files.File("s16.fits") + "'", 10000)) << program->Log();
    EXPECT_TRUE(says(again, "stage_opened"));
    ASSERT_NE(ConnectTo("formats convertor only"), 0u) << Keep("stage_no_input_again");
    EXPECT_TRUE(WaitForText(again, "FITS", &x, &y)) << Keep("stage_input_again");
    EXPECT_EQ(program->End(), 0);
}

}  // namespace
}  // namespace orva
