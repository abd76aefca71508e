/*
 * Keeps one edit record for each widget, in a map keyed by the element, and drives single-line
 * editing through those records. The key and character handlers change the element's text.
 * gWgtEditRelayout then clamps the caret and selection and scrolls the view so the caret fits the
 * box, and Visible counts the bytes and pixels that show. One shared working copy holds the text
 * from before the first change in a single field: OpenWork takes it, committing any other field
 * that held it, and commit, apply, cancel or a destroy release it. gWgtEditBegin and gWgtEditEnd
 * switch a field's editing flags and the focus. The input hooks, installed once, route presses,
 * keys and caret blinking here, and the clipboard goes through replaceable function pointers that
 * default to the X11 clipboard.
 */
#include "toolkit/edit_field.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "common/calculator.h"
#include "common/system.h"
#include "platform/msg_queue.h"
#include "platform/x11_clipboard.h"
#include "toolkit/font.h"
#include "toolkit/input.h"
#include "toolkit/layout.h"
#include "toolkit/number_field.h"
#include "toolkit/painters.h"
#include "toolkit/skin.h"
#include "toolkit/text_layout.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"

namespace orva {

namespace {

// Pointers that gWgtEdit returns point into this map and stay valid when other records are added,
// because unordered_map keeps element addresses across rehashing. A record is dropped only by
// Forget when its element is destroyed.
std::unordered_map<const gElement*, gEditState>& Records() {
    static auto* records = new std::unordered_map<const gElement*, gEditState>;   // outlives every widget
    return *records;
}

// The one working copy: the text the field had when its edit began.
struct EditWork {
    // The field's text as it stood when OpenWork took the copy; gWgtEditCancel writes it back.
    std::string saved;
    // The field that holds the copy, or null; OpenWork lets at most one field hold it at a time.
    gElement* widget = nullptr;
};
EditWork& gWork = *new EditWork;   // outlives every widget
// Unsigned, so it wraps to zero after 4294967295 begins instead of overflowing.
uint32_t gBegins = 0;               // edit begins so far

// Adapts the X11 clipboard call to the setText shape of gClipboardOps; the owner argument is
// ignored.
bool X11SetText(const char* text, size_t length, void*) { return platform::X11ClipboardSetText(text, length); }
bool X11GetText(std::string* out) { return platform::X11ClipboardGetText(out, 1000); }

// The clipboard in use. gClipboardSetOps replaces it, and a null argument there restores these two
// X11 functions.
gClipboardOps gClipboard{X11SetText, X11GetText};

// Registered as a destroy observer. It erases the element's record and, if the element held the
// working copy, releases the copy without writing the saved text back, so no pointer to the dead
// widget remains.
void Forget(gElement* e) {
    Records().erase(e);
    if (gWork.widget == e) {
        gWork.widget = nullptr;
        gWork.saved.clear();
    }
}

// These adapters fit the gInputHooks signatures. The key event argument goes unused because the
// handlers read gKeyDownEvent themselves.
bool InputOnChar(gElement* e, const gKeyEvent*) { return gWgtOnChar(e != nullptr ? e->window : nullptr, e); }
bool InputOnKey(gElement* e, const gKeyEvent*) { return gWgtOnKey(e); }
bool InputIsEditing(const gElement* e) {
    const gEditState* s = gWgtEdit(e);
    return s != nullptr && s->editing != 0;
}
void InputSelectWord(gElement* e) { gWgtSelectWord(e); }
// Select-all is gWgtCaretToEnd with selectAll set: the caret goes to 0 and the selection spans the
// whole text.
void InputSelectAll(gElement* e) { gWgtCaretToEnd(e, true); }
// The skin's caret painter behind a field's caret painter: as high as the line the
// selection covers, the selecting form while the caret stands apart from the anchor.
void SkinCaret(gElement* e) {
    const gEditState* s = gWgtEdit(e);
    const gGeneralRecord* general = gSkinGet()->GeneralRecord();
    if (s == nullptr || general == nullptr || general->caretPainter == nullptr) return;
    // The height is the cell height less two, never negative: a 20-pixel cell gives an 18-pixel
    // caret, and a 1-pixel cell gives 0.
    general->caretPainter(std::max(e->cellHeight - 2.0f, 0.0f), s->caretX != s->anchorX);
}

void InputToggleCaret(gElement* e) {
    // Flips the blink phase; gWgtPaintCaret draws only in the on phase.
    if (gEditState* s = gWgtEdit(e)) s->caretOn = s->caretOn ? 0 : 1;
}
int InputPress(gWindow* w, gElement* e, int clicks) { return gWgtPress(w, e, clicks != 0); }

// Runs once per process. Each hook is filled only while it is still null, so hooks set elsewhere
// beforehand are kept.
void InstallOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    gWgtAddDestroyObserver(Forget);
    gInputHooks& in = gInput();
    if (in.press == nullptr) in.press = InputPress;
    if (in.editEnd == nullptr) in.editEnd = gWgtEditEnd;
    if (in.onChar == nullptr) in.onChar = InputOnChar;
    if (in.onKey == nullptr) in.onKey = InputOnKey;
    if (in.isEditing == nullptr) in.isEditing = InputIsEditing;
    if (in.selectWord == nullptr) in.selectWord = InputSelectWord;
    if (in.selectAll == nullptr) in.selectAll = InputSelectAll;
    if (in.toggleCaret == nullptr) in.toggleCaret = InputToggleCaret;
    if (in.applyTyped == nullptr) in.applyTyped = gWgtApplyTyped;
    if (gHooks().freeEditSpare == nullptr) gHooks().freeEditSpare = gEditWorkFree;
}

// A byte length, not a character count: caret, selection, firstVisible and visibleCount in this
// file are all byte offsets or byte counts.
int32_t Length(const gElement* e) { return static_cast<int32_t>(e->text.size()); }

// Takes a single byte, so it serves single-byte characters: a digit, a full stop, the first byte
// of the text or a typed character.
float Advance(const gElement* e, uint8_t c) { return gFontCharWidth(e->font, c, false); }
// The advance of the character at byte `at` of the field's text (a UTF-8 name's
// character spans several bytes).
float AdvanceAt(const gElement* e, int32_t at) {
    return gFontCharWidthAt(e->font, e->text.c_str(), Length(e), at);
}
// At least 1, so that loops stepping by it always move forward.
int32_t CharBytes(const gElement* e, int32_t at) { return std::max(1, gTextCharBytes(e->text.c_str(), Length(e), at)); }

// Both offsets are clamped into the text. When `to` comes before `from` the result is negative:
// Width(e, 5, 2) is minus the width of bytes 2 to 4.
float Width(const gElement* e, int32_t from, int32_t to) {
    int32_t n = Length(e);
    from = std::clamp(from, 0, n);
    to = std::clamp(to, 0, n);
    if (to <= from) return -gFontTextWidthN(e->font, e->text.c_str() + to, from - to);
    return gFontTextWidthN(e->font, e->text.c_str() + from, to - from);
}

// A box width set by gWgtEditPlaceBox wins; until one is set, the element's width is used.
float BoxWidth(const gElement* e, const gEditState* s) { return s->boxWidth > 0 ? s->boxWidth : e->width; }

// Non-finite widths give 0, and others are clamped to ±1e6 before the int conversion. 7.4 rounds
// to 7 and halves to 3 by integer division; -5 gives -2.
int32_t HalfRounded(float w) {
    if (!std::isfinite(w)) return 0;
    return static_cast<int32_t>(std::nearbyint(std::clamp(w, -1e6f, 1e6f))) / 2;
}

// Characters from the first visible one whose widths fit into the box.
void Visible(gElement* e, gEditState* s) {
    float box = BoxWidth(e, s), sum = 0;
    int32_t n = 0, len = Length(e);
    // Steps whole characters, so visibleCount ends on a character boundary, and stops at the first
    // character that would overflow. A 50-pixel box with 12-pixel characters holds four of them
    // (48 pixels). Glyph placement runs after both counts are stored.
    for (int32_t i = s->firstVisible; i < len;) {
        float w = AdvanceAt(e, i);
        if (sum + w > box) break;
        sum += w;
        const int32_t bytes = CharBytes(e, i);
        n += bytes;
        i += bytes;
    }
    s->visibleCount = n;
    s->visibleWidth = sum;
    gWgtPlaceEditGlyphs(e);
}

// strchr would match the string's terminating null byte, so '\0' is excluded before the lookup.
bool IsDelimiter(char c) { return c != '\0' && std::strchr(kCalcWordDelimiters, c) != nullptr; }

// The drawn selection goes with the field's own (a glyph list keeps its copy).
void ClearGlyphSelection(gElement* e) {
    if (e->glyphList != nullptr) e->glyphList->selectionStart = e->glyphList->selectionLength = 0;
}

void Redraw(gElement* e) {
    // Redraws only when the window has a native handle; otherwise the redraw is skipped.
    if (e != nullptr && e->window != nullptr && e->window->hwnd != nullptr) gWgtRedrawAlone(e->window, e, true);
}

// Calls the change handler with the window marked busy; false when the window went away.
bool CallChange(gElement* e) {
    gWindow* w = e->window;
    // While this flag is set, MayCommit refuses to commit typed text. A field with no window
    // always returns true.
    if (w != nullptr) w->state |= kStateInHandler;
    e->onChange(e, e->handlerData);
    return w == nullptr || gWinAfterHandler(w);
}

// Takes the working copy for e on its first change. A copy held by another field is committed
// first. Returns true on every path.
bool OpenWork(gElement* e) {
    if (gWork.widget == e) return true;
    if (gWork.widget != nullptr) gWgtEditCommit(gWork.widget);
    gWork.saved = e->text;
    gWork.widget = e;
    return true;
}

void CopyRange(gElement* e) {
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    gWgtCopyText(e);
}

// Removes count characters from `from`, keeping the caret where it was relative to them.
void Erase(gElement* e, int32_t from, int32_t count) {
    // The copy is taken before the erase, so the saved text is the one from before this change.
    OpenWork(e);
    e->text.erase(static_cast<size_t>(from), static_cast<size_t>(count));
}

// Typed text may be given to the field's change handler now: the field is not read-only
// and its window runs no handler of its own.
bool MayCommit(const gElement* e) {
    return (e->textAlign & kEditReadOnly) == 0 &&
           (e->window == nullptr || (e->window->state & kStateInHandler) == 0);
}

// Ends editing for codes 9, 13 and 27; a read-only field's 10 arrives here as 13. The flags are
// reset first. An editable field holding the working copy then cancels on 27 or commits on the
// other codes. Without the copy it reverts on 27, calls the change handler, or rereads and
// reformats the value. Afterwards, 9 starts editing the next focus widget when that widget is an
// edit field.
bool EndEditing(gWindow* window, gElement* e, gEditState* s, uint32_t c) {
    (void)window;
    // The change handler may close the field's window (a dialog that ends on Enter): after
    // it, the field is touched only when it is still there.
    gWindow* owner = e->window;
    if (gFocusWidget == e) gFocusWidget = nullptr;
    e->value = 0;
    s->editing = 0;
    s->caretOn = 0;
    // The anchor joins the caret, so no selection is drawn once editing stops.
    s->anchorX = s->caretX;
    s->selection = 0;
    if ((e->textAlign & kEditReadOnly) == 0) {
        if (gWork.widget == e) {
            if (c == 27) {
                gWgtEditCancel(e);
                // After the old text comes back, the view returns to the start of the text.
                gWgtEditHome(e);
            } else if (!gWgtEditCommit(e)) {
                return false;
            }
        } else if (c == 27) {
            gWgtEditRevert(e);
        } else if (e->onChange != nullptr) {
            if (!CallChange(e)) return true;
        } else {
            gWgtReadValue(e, true);
            gWgtFormatValue(e);
        }
    }
    if (owner != nullptr && (gWinValidate(owner) == nullptr || !gWgtIsLive(e))) return true;
    if (c == 9) {
        gElement* next = gWgtNextFocus(e);
        if (next != nullptr && gWgtEdit(next) != nullptr) {
            gWgtEditBegin(next);
            Redraw(next);
        }
    }
    Redraw(e);
    return true;
}

// Handles codes 8, 24 and 127. A selection is deleted first, and copied before that for a cut (24,
// or 127 with Shift). A single press or a cut stops there, while auto-repeat spends one repetition
// on the selection and deletes the rest as characters. Code 24 without a selection deletes
// backwards, as 8 does. Returns whether anything was removed.
bool DeleteChars(gElement* e, gEditState* s, uint32_t c) {
    const uint32_t code = gKeyDownEvent.code;
    // The repeat count is capped at 0x100000 before one is added, so it fits int32: a repeat of 2
    // deletes 3 characters.
    int32_t count = static_cast<int32_t>(std::min<uint32_t>(gKeyDownEvent.repeat, 0x100000)) + 1;
    bool removed = false;
    if (s->selection != 0) {
        bool cut = c == 24 || (c == 127 && (code & kKeyShift) != 0);
        if (cut) CopyRange(e);
        gWgtDeleteSelection(e);
        gWgtEditRelayout(e);
        if (count < 2 || cut) return true;
        --count;
        removed = true;
    }
    int32_t len = Length(e);
    s->caret = std::clamp(s->caret, 0, len);
    // Whole characters go: a UTF-8 name's character spans several bytes.
    if (c == 127) {
        // n is the number of bytes that the next `count` characters take. When n is not positive
        // nothing is erased, and the result reports only whether a selection went.
        int32_t n = gTextCharsForward(e->text.c_str(), len, s->caret, count) - s->caret;
        if (n <= 0) return removed;
        Erase(e, s->caret, n);
    } else {
        // Going backwards, the erased bytes end at the caret, and the caret then moves back by the
        // same number of bytes.
        int32_t n = s->caret - gTextCharsBack(e->text.c_str(), s->caret, count);
        if (n <= 0) return removed;
        Erase(e, s->caret - n, n);
        s->caret -= n;
    }
    gWgtEditRelayout(e);
    return true;
}

}  // namespace

void gEditFieldInstall() { InstallOnce(); }

// ---- Records ------------------------------------------------------------------------------

gEditState* gWgtEditCreate(gElement* e, void (*caretPainter)(gElement*), uint8_t option) {
    // InstallOnce runs before any record exists, so the input hooks are in place from the first
    // field on. Creating a record again for the same element resets it to the defaults.
    if (e == nullptr) return nullptr;
    InstallOnce();
    // operator[] inserts a new record or finds the existing one, and the record is then reset
    // either way.
    gEditState& s = Records()[e];
    s = gEditState{};
    s.caretDraw = gWgtCaretDraw;
    s.caretPainter = caretPainter != nullptr ? caretPainter : SkinCaret;
    s.option = option;
    gWgtPlaceEditGlyphs(e);
    return &s;
}

// A plain lookup that inserts nothing, so widgets that are not edit fields get null.
gEditState* gWgtEdit(const gElement* e) {
    if (e == nullptr) return nullptr;
    auto& records = Records();
    auto it = records.find(e);
    return it == records.end() ? nullptr : &it->second;
}

// ---- Caret ------------------------------------------------------------------------------------

void gWgtEditPlaceBox(gElement* e) {
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    // boxWidth follows a positive element width and otherwise keeps its last value.
    if (e->width > 0) s->boxWidth = e->width;
    // The text starts textOffsetX in from the cell's left edge on screen; in a frame that
    // runs leftwards (right-hand slots) that edge is the cell's far end.
    s->boxX = (e->style & kEditFromRight) ? e->x + e->cellWidth - e->textOffsetX - s->boxWidth : e->x + e->textOffsetX;
    s->boxY = e->y + 1.0f;
}

void gWgtCaretDraw(gElement* e) {
    const gEditState* s = gWgtEdit(e);
    if (s != nullptr && s->caretPainter != nullptr) s->caretPainter(e);
}

void gWgtPaintCaret(gElement* e) {
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    // The box is placed on every paint, even when no caret is drawn, so boxX and boxY follow the
    // element's layout.
    gWgtEditPlaceBox(e);
    if (!s->caretOn || !s->editing || s->caretDraw == nullptr || gIsPicking()) return;
    const bool right = (e->style & kEditFromRight) != 0;
    gTextBatchFlush();   // the caret goes over the field's text
    glPushMatrix();
    // A right-running field measures its origin back from the box's far end: boxX 116, boxWidth 60
    // and caretX 10 give 166. The push and pop leave the GL matrix as it was for later painting.
    glTranslatef(right ? s->boxX + s->boxWidth - s->caretX : s->boxX + s->caretX, s->boxY + s->caretY, 0.0f);
    if (right) glScalef(-1.0f, 1.0f, 1.0f);   // the painter's x runs rightwards on screen
    s->caretDraw(e);
    glPopMatrix();
}

gElement* gEditWorkWidget() { return gWork.widget; }

void gEditWorkFree() {
    gWork.widget = nullptr;
    // Swapping with an empty string also frees the saved text's buffer, which clear alone would
    // keep. The field's own text is left as it is.
    std::string().swap(gWork.saved);
}

void gClipboardSetOps(const gClipboardOps* ops) { gClipboard = ops != nullptr ? *ops : gClipboardOps{X11SetText, X11GetText}; }

void gClipboardFillHooks(WindowHooks* hooks) {
    if (hooks != nullptr) hooks->clipboardSetText = X11SetText;
}

// ---- Measuring ------------------------------------------------------------------------------

void gWgtEditMeasure(gElement* e) {
    // Resets the caret, selection, scroll and kept selection. The margin becomes half a reference
    // advance: the first character's width with kEditMarginFirst, the width of '1' with
    // kEditMarginOne, otherwise the font's minimum advance over the text. Empty text gives margin
    // 0.
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    s->caret = s->selection = s->firstVisible = s->keptSelection = 0;
    s->caretX = s->anchorX = 0;
    float w = 0;
    if (e->text.empty()) {
        w = 0;
    } else if (e->textAlign & kEditMarginFirst) {
        w = Advance(e, static_cast<uint8_t>(e->text[0]));
    } else if (e->textAlign & kEditMarginOne) {
        w = Advance(e, '1');
    } else {
        w = gFontMinAdvance(e->font, e->text.c_str());
    }
    s->margin = HalfRounded(w);
    Visible(e, s);
}

void gWgtEditHome(gElement* e) {
    // Unlike gWgtEditMeasure, this keeps the selection and the kept selection. A number-like field
    // takes its margin from '.' when kEditFullStop is set and from '1' otherwise. Empty text with
    // kEditMarginFirst falls through to the later branches.
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    s->caret = s->firstVisible = 0;
    s->caretX = s->anchorX = 0;
    float w = 0;
    if ((e->textAlign & kEditMarginFirst) && !e->text.empty()) {
        w = Advance(e, static_cast<uint8_t>(e->text[0]));
    } else if (e->textAlign & kEditNumberLike) {
        w = Advance(e, (e->textAlign & kEditFullStop) ? '.' : '1');
    } else {
        w = gFontMinAdvance(e->font, e->text.c_str());
    }
    s->margin = HalfRounded(w);
    Visible(e, s);
}

void gWgtEditRelayout(gElement* e) {
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    int32_t len = Length(e);
    s->caret = std::clamp(s->caret, 0, len);
    // Keeps caret + selection within 0..len: with len 10 and caret 8, a selection of 5 becomes 2.
    s->selection = std::clamp(s->selection, -s->caret, len - s->caret);
    s->firstVisible = std::clamp(s->firstVisible, 0, len);
    // When the caret is at or before the first visible byte, the view scrolls back so a few bytes
    // show before the caret: four, or half the visible count when that is smaller. With caret 20
    // and visibleCount 6, half is 3, so firstVisible becomes 17.
    if (s->caret <= s->firstVisible) {
        int32_t half = s->visibleCount / 2;
        if (s->caret == 0) s->firstVisible = 0;
        else if (half > s->caret) s->firstVisible = s->caret - std::min(4, s->caret);
        else if (half != 0) s->firstVisible = s->caret - std::min(4, half);
        else s->firstVisible = s->caret - 1;
        // The first visible byte starts a character.
        s->firstVisible = gTextCharsBack(e->text.c_str(), gTextCharsForward(e->text.c_str(), len, s->firstVisible, 1), 1);
    }
    float box = BoxWidth(e, s);
    s->caretX = Width(e, s->firstVisible, s->caret);
    // Scrolls right one character at a time until the caret's x lies inside the box.
    while (s->caretX >= box && s->firstVisible < s->caret) {
        s->firstVisible += CharBytes(e, s->firstVisible);
        s->caretX = Width(e, s->firstVisible, s->caret);
    }
    // The selection's other end may lie before firstVisible; Width is then negative, so anchorX
    // can fall outside the box.
    s->anchorX = Width(e, s->firstVisible, s->caret + s->selection);
    Visible(e, s);
}

void gWgtScrollCaretIn(gElement* e) { gWgtEditRelayout(e); }

void gWgtPlaceCaret(gElement* e, float x) {
    // x is measured from the first visible character. The caret goes before the first character
    // whose right edge passes x, so with 10-pixel characters x 25 puts it after two characters.
    // The selection is dropped.
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    int32_t len = Length(e), i = s->firstVisible;
    float sum = 0;
    while (i < len) {
        float w = AdvanceAt(e, i);
        if (sum + w > x) break;
        sum += w;
        i += CharBytes(e, i);
    }
    s->caret = i;
    s->selection = 0;
    gWgtEditRelayout(e);
}

void gWgtScrollToX(gElement* e, float x) {
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    // x: a position in the whole text; the first visible character moves so that x shows.
    int32_t len = Length(e);
    // The first loop moves right while x lies more than a box width past firstVisible's x. The
    // second moves left while x lies before it. x then ends within one box width to the right of
    // firstVisible.
    float box = BoxWidth(e, s);
    while (s->firstVisible < len && x - Width(e, 0, s->firstVisible) > box) s->firstVisible += CharBytes(e, s->firstVisible);
    while (s->firstVisible > 0 && x < Width(e, 0, s->firstVisible))
        s->firstVisible = gTextCharBefore(e->text.c_str(), s->firstVisible);
    s->caretX = Width(e, s->firstVisible, s->caret);
    s->anchorX = Width(e, s->firstVisible, s->caret + s->selection);
    Visible(e, s);
}

void gWgtCaretToEnd(gElement* e, bool selectAll) {
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return;
    int32_t len = Length(e);
    float box = BoxWidth(e, s);
    // Steps back one byte at a time while the tail from there still fits the box, so the end of
    // the text shows; for short text, firstVisible is 0. With selectAll the selection runs forward
    // from 0 to the end.
    int32_t first = len;
    while (first > 0 && Width(e, first - 1, len) <= box) --first;
    s->firstVisible = first;
    if (!selectAll) {
        s->caret = len;
        s->selection = 0;
        s->caretX = s->anchorX = Width(e, first, len);
    } else {
        s->caret = 0;
        s->selection = len;
        s->caretX = 0;
        s->anchorX = Width(e, first, len);
    }
    Visible(e, s);
}

bool gWgtSelectWord(gElement* e) {
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return false;
    int32_t len = Length(e);
    // Grows outwards from the selection's moving end to a delimiter byte on each side, or to the
    // text's ends. A position with nothing to grow into returns false, and so does empty text. If
    // ' ' is a delimiter, text "ab cd" with p 4 gives start 3 and end 5.
    int32_t p = std::clamp(s->caret + s->selection, 0, len);
    int32_t end = p, start = p;
    while (end < len && !IsDelimiter(e->text[static_cast<size_t>(end)])) ++end;
    while (start > 0 && !IsDelimiter(e->text[static_cast<size_t>(start - 1)])) --start;
    if (end == p && start == p) return false;
    if (s->selection != 0) {
        // An existing selection is merged in, so repeated calls can extend it.
        start = std::min({start, s->caret, s->caret + s->selection});
        end = std::max({end, s->caret, s->caret + s->selection});
    }
    s->caret = start;
    s->selection = end - start;
    gWgtEditRelayout(e);
    // A word that ends the text scrolls so the end shows. One that runs past the box's right edge
    // scrolls a third of a box further, so text after the word shows.
    if (end == len) {
        gWgtScrollToX(e, Width(e, 0, end));
    } else if (Width(e, s->firstVisible, end) > BoxWidth(e, s)) {
        gWgtScrollToX(e, Width(e, 0, end) + BoxWidth(e, s) / 3.0f);
    }
    return true;
}

bool gWgtDeleteSelection(gElement* e) {
    gEditState* s = gWgtEdit(e);
    // Handles either direction of selection by ordering the two ends; the caret lands at the lower
    // end. No relayout happens here.
    if (s == nullptr || s->selection == 0) return false;
    int32_t len = Length(e);
    int32_t a = std::clamp(s->caret, 0, len), b = std::clamp(s->caret + s->selection, 0, len);
    if (a > b) std::swap(a, b);
    Erase(e, a, b - a);
    s->caret = a;
    s->selection = 0;
    return true;
}

void gWgtStripUnit(gElement* e) {
    gEditState* s = gWgtEdit(e);
    // Acts only on elements with a non-zero kind. A last byte that is neither alphanumeric nor '.'
    // is removed and remembered in strippedUnit for RestoreUnit. The caret, scroll and selection
    // are then clamped to the shorter text.
    if (e == nullptr || e->kind == 0 || e->text.empty()) return;
    unsigned char last = static_cast<unsigned char>(e->text.back());
    if (std::isalnum(last) || last == '.') return;
    e->text.pop_back();
    if (s != nullptr) {
        s->strippedUnit = static_cast<char>(last);
        int32_t len = Length(e);
        if (s->firstVisible > len) s->firstVisible = len;
        if (s->caret > len) s->caret = len;
        s->selection = std::clamp(s->selection, -s->caret, len - s->caret);
        gWgtEditRelayout(e);
    }
}

// ---- Focus and the working copy -----------------------------------------------------------------

gElement* gWgtEditBegin(gElement* e) {
    // Returns the focus widget from before the call, even when e is no edit field. The old unit
    // sign is cleared before a new one is stripped. Then the value is read, and the field is
    // marked pressed, editing and focused.
    gElement* previous = gFocusWidget;
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return previous;
    ++gBegins;
    s->strippedUnit = 0;
    gWgtStripUnit(e);
    gWgtReadValue(e, true);
    e->value = 1;
    s->editing = 1;
    s->caretOn = 1;
    gFocusWidget = e;
    // The 500 ms blink timer starts only when no caret timer is running and the window has a
    // native handle.
    if (gCaretTimer() == nullptr && e->window != nullptr && e->window->hwnd != nullptr) {
        pf::SetTimer(e->window->hwnd, kCaretTimerId, 500);
        gCaretTimer() = e->window->hwnd;
    }
    return previous;
}

bool gWgtEditEnd(gElement* e) {
    // Returns true on every path. After a commit that destroyed the field, it returns at once
    // without touching the field again.
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return true;
    e->value = 0;
    s->editing = 0;
    s->caretOn = 0;
    s->anchorX = s->caretX;
    // Only a field that keeps what was typed saves its selection for gWgtEditResume; other fields
    // lose it.
    s->keptSelection = s->keepsTyped != 0 ? s->selection : 0;
    s->selection = 0;
    if (s->keepsTyped != 0) {
        // The typed text becomes the field's own, quietly: leaving a field is no choice
        // (no change handler runs), and the caret stays where the typing left it.
        if (gWork.widget == e) {
            gWork.widget = nullptr;
            gWork.saved.clear();
        }
    } else if (gWork.widget == e && MayCommit(e)) {
        // Leaving a field (a click into another field, on a free spot or in another window,
        // a dialog clicked beside its page) enters what was typed as Enter would, so that
        // the value the field shows is the one in force, or is refused as Enter refuses it.
        // Only Escape gives the old text back.
        gWgtEditCommit(e);
        if (!gWgtIsLive(e)) return true;
    } else if (gWork.widget == e) {
        // Committing is refused here (read-only field, or the window is inside a handler), so the
        // typed text is thrown away and the view returns to the start.
        gWgtEditCancel(e);
        gWgtEditHome(e);
    } else {
        // Without a working copy nothing was typed, so only the unit sign or the value's
        // formatting is restored.
        gWgtEditRevert(e);
    }
    ClearGlyphSelection(e);
    return true;
}

gElement* gWgtEditResume(gElement* e) {
    gEditState* s = gWgtEdit(e);
    // The kept selection is read before gWgtEditBegin and is applied afterwards from the caret as
    // it then stands.
    const int32_t kept = s != nullptr ? s->keptSelection : 0;
    gElement* previous = gWgtEditBegin(e);
    if (s != nullptr) {
        s->selection = kept;
        s->keptSelection = 0;
        gWgtEditRelayout(e);
    }
    return previous;
}

uint32_t gWgtEditBeginCount() { return gBegins; }

bool gWgtApplyTyped(const gElement* by) {
    gElement* e = gWork.widget;
    if (e == nullptr || e == by || !gWgtIsLive(e) || (e->textAlign & kEditReadOnly) != 0)
        return false;
    gEditState* s = gWgtEdit(e);
    // A field whose text its own dialog reads (a file name) is not entered by a click.
    if (s == nullptr || s->keepsTyped != 0) return false;
    if (!MayCommit(e)) return false;
    gWindow* w = e->window;
    // As Ctrl+Enter: the edit is applied and the field keeps the keys.
    gWgtEditApply(e);
    if (!gWgtIsLive(e)) return true;
    // After the handler, the value is read back. A field that still has the focus goes on editing,
    // with the caret at the end.
    gWgtReadValue(e, true);
    if (gFocusWidget == e) {
        s->editing = 1;
        gWgtCaretToEnd(e, false);
    }
    if (w != nullptr && gWinValidate(w) != nullptr) {
        // Redrawing may change the current GL context. The context that was current before comes
        // back when it belongs to another window that is still valid and can draw.
        gWindow* current = gWinCurrentGl();
        Redraw(e);
        if (current != nullptr && current != w && gWinValidate(current) != nullptr &&
            gWinCanDraw(current))
            gWinMakeCurrent(current);
    }
    return true;
}

void gWgtClearSelection(gElement* e) {
    if (e == nullptr) return;
    // Cancels the working copy first, which happens only when this field holds it, then drops the
    // selection.
    gWgtEditCancel(e);
    if (gEditState* s = gWgtEdit(e)) {
        s->selection = 0;
        s->anchorX = s->caretX;
    }
    ClearGlyphSelection(e);
}

void gWgtKillFocus(gElement* e) {
    if (e == nullptr) return;
    if (gFocusWidget == e) gFocusWidget = nullptr;
    if (gRepeatWidget == e) gRepeatWidget = nullptr;
    e->value = 0;
    gWgtClearSelection(e);
}

// A field whose owner formats its text (no value kind that the toolkit formats itself)
// gets back the unit sign it showed before it took the keys.
namespace {
bool RestoreUnit(gElement* e) {
    gEditState* s = gWgtEdit(e);
    // The sign goes back only for kinds other than angle and percent, and only onto non-empty text
    // that does not already end in it. strippedUnit is cleared either way, so a sign comes back at
    // most once. Returns whether the text changed.
    if (s == nullptr || s->strippedUnit == 0) return false;
    bool restored = false;
    if (e->kind != kValueAngle && e->kind != kValuePercent && !e->text.empty() &&
        e->text.back() != s->strippedUnit) {
        e->text.push_back(s->strippedUnit);
        restored = true;
    }
    s->strippedUnit = 0;
    return restored;
}
}  // namespace

void gWgtEditCancel(gElement* e) {
    // Does nothing unless e holds the working copy. A copy taken after gWgtEditBegin lacks the
    // stripped sign, so RestoreUnit follows. The caret and scroll are clamped to the restored
    // length but not relaid out.
    if (e == nullptr || gWork.widget != e) return;
    e->text = gWork.saved;
    gWork.widget = nullptr;
    gWork.saved.clear();
    RestoreUnit(e);
    if (gEditState* s = gWgtEdit(e)) {
        int32_t len = Length(e);
        s->caret = std::min(s->caret, len);
        s->selection = 0;
        s->firstVisible = std::min(s->firstVisible, len);
    }
}

void gWgtEditRevert(gElement* e) {
    if (e == nullptr) return;
    // For angle and percent kinds, gWgtFormatValue runs, and when it returns false the view is
    // reset to the start and relaid out. Other kinds only get their unit sign back.
    if (e->kind != kValueAngle && e->kind != kValuePercent) {
        if (RestoreUnit(e)) gWgtEditRelayout(e);
        return;
    }
    if (!gWgtFormatValue(e)) {
        if (gEditState* s = gWgtEdit(e)) s->firstVisible = 0;
        gWgtEditRelayout(e);
    }
}

bool gWgtEditApply(gElement* e) {
    // Unlike gWgtEditCommit, a field without a change handler is not reread or reformatted here.
    if (e == nullptr || gWork.widget != e) return false;
    gWork.widget = nullptr;
    gWork.saved.clear();
    if (e->onChange != nullptr) {
        if (!CallChange(e)) return true;
        Redraw(e);
    }
    return true;
}

bool gWgtEditCommit(gElement* e) {
    // The working copy is released before the handler runs. Without a handler, the value is read
    // from the text and the text is formatted again.
    if (e == nullptr || gWork.widget != e) return false;
    gWork.widget = nullptr;
    gWork.saved.clear();
    if (e->onChange != nullptr) {
        if (!CallChange(e)) return true;
        Redraw(e);
    } else {
        gWgtReadValue(e, true);
        gWgtFormatValue(e);
    }
    return true;
}

// ---- Insert -----------------------------------------------------------------------------------------

bool gWgtInsert(gElement* e, bool paste) {
    // Inserts, at the caret, either the typed character repeated `count` times or the clipboard
    // text. Any selection is removed first, and the insert is clipped to the room left under
    // textLimit.
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return false;
    const bool numberLike = (e->textAlign & kEditNumberLike) != 0;
    uint8_t c = static_cast<uint8_t>(gKeyDownEvent.character);
    // The pad's decimal key is a decimal point in a number field, whatever the layout
    // puts on it (a comma would make the number unreadable).
    if (!paste && (gKeyDownEvent.code & kKeySpecialMask) == kKeyPadDecimal &&
        (numberLike || gIsValueKind(e->kind)))
        c = '.';
    if (s->selection != 0) gWgtDeleteSelection(e);
    int32_t len = Length(e);
    s->caret = std::clamp(s->caret, 0, len);
    auto spaceAt = [&](int32_t i) { return i >= 0 && i < len && e->text[static_cast<size_t>(i)] == ' '; };
    // A number-like field refuses a typed space at the start of the text or next to another space.
    if (!paste && numberLike && c == ' ' && (s->caret == 0 || spaceAt(s->caret - 1) || spaceAt(s->caret))) {
        return false;
    }
    // With textLimit 8 and 6 bytes of text, room is 2, so a key repeated five times inserts two
    // characters. A limit below 1 allows kEditNoLimit bytes.
    const int32_t limit = e->textLimit < 1 ? kEditNoLimit : e->textLimit;
    const int32_t room = limit - len;
    if (room < 1) return false;
    std::string insert;
    if (!paste) {
        int32_t count = static_cast<int32_t>(std::min<uint32_t>(gKeyDownEvent.repeat, 0x100000)) + 1;
        insert.assign(static_cast<size_t>(std::min(count, room)), static_cast<char>(c));
    } else {
        // The clipboard read is limited by room. Control bytes become blanks, and a number-like
        // field drops leading and doubled blanks; the result is then cut to room.
        char* clip = gClipboardGetText(e->window != nullptr ? e->window->hwnd : nullptr, room);
        if (clip == nullptr) return false;
        for (const char* p = clip; *p != '\0'; ++p) {
            char ch = static_cast<unsigned char>(*p) < 32 ? ' ' : *p;
            if (numberLike && ch == ' ') {
                bool atStart = insert.empty() && (s->caret == 0 || spaceAt(s->caret - 1));
                if (atStart || (!insert.empty() && insert.back() == ' ')) continue;
            }
            insert.push_back(ch);
        }
        gClipboardFree(clip);
        if (insert.empty()) return false;
        if (static_cast<int32_t>(insert.size()) > room) insert.resize(static_cast<size_t>(room));
    }
    if (!OpenWork(e)) return false;
    e->text.insert(static_cast<size_t>(s->caret), insert);
    s->caret += static_cast<int32_t>(insert.size());
    if (!paste) {
        // A typed character narrower than the current margin lowers the margin to half its width;
        // a paste leaves the margin alone.
        int32_t half = HalfRounded(Advance(e, c));
        if (half < s->margin) s->margin = half;
    }
    gWgtEditRelayout(e);
    return true;
}

// ---- Keys ----------------------------------------------------------------------------------------------

bool gWgtOnChar(gWindow* window, gElement* e) {
    // Dispatches on the character's low byte. A read-only field only selects all, copies, selects
    // a word and ends editing, with 10 ending like 13. An editable field also deletes, inserts,
    // pastes (22) and applies (10). The copy keys report false even after copying. The result
    // tells whether the key was used.
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return false;
    const uint32_t c = gKeyDownEvent.character & 0xFFu;
    const bool readOnly = (e->textAlign & kEditReadOnly) != 0;
    if (readOnly) {
        switch (c) {
            case 1:
                if (e->text.empty()) return false;
                gWgtCaretToEnd(e, true);
                Redraw(e);
                return true;
            case 3:
            case 24: CopyRange(e); return false;
            case 9:
            case 10:
            case 13:
            case 27: return EndEditing(window, e, s, c == 10 ? 13 : c);
            case 23: {
                bool taken = gWgtSelectWord(e);
                if (taken) Redraw(e);
                return taken;
            }
            default: return false;
        }
    }
    bool taken = false;
    switch (c) {
        case 1:
            if (e->text.empty()) return false;
            gWgtCaretToEnd(e, true);
            taken = true;
            break;
        case 3: CopyRange(e); return false;
        case 8:
        case 24:
        case 127: taken = DeleteChars(e, s, c); break;
        case 9:
        case 13:
        case 27: return EndEditing(window, e, s, c);
        case 10:
            // Code 10 hands the typed text to the change handler but goes on editing, with the
            // caret at the end; without a working copy the handler still runs.
            if (gWork.widget == e) {
                gWgtEditApply(e);
            } else if (e->onChange != nullptr) {
                if (!CallChange(e)) return true;
            }
            gWgtReadValue(e, true);
            s->editing = 1;
            gWgtCaretToEnd(e, false);
            taken = true;
            break;
        case 23: taken = gWgtSelectWord(e); break;
        default:
            // Code 22 pastes; other bytes below 32 are refused.
            if (c == 22 || c >= 32) taken = gWgtInsert(e, c == 22);
            else return false;
            break;
    }
    if (taken) Redraw(e);
    return taken;
}

bool gWgtOnKey(gElement* e) {
    // Moves the caret for the cursor keys. With Shift, only the selection's moving end moves,
    // which is why `from` is that end. Ctrl moves by words, at least one byte at a time. Up, Down,
    // the page keys and code 0 are taken without moving; other keys return false.
    gEditState* s = gWgtEdit(e);
    if (s == nullptr) return false;
    const gKeyCode code = gKeyDownEvent.code;
    const gKeyCode special = code & kKeySpecialMask;
    const bool shift = (code & kKeyShift) != 0, ctrl = (code & kKeyCtrl) != 0;
    const int32_t len = Length(e);
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(gKeyDownEvent.repeat, 0x100000)) + 1;
    // With caret 4 and no selection, Shift with a one-byte target of 5 makes the selection 1, and
    // the caret stays at 4.
    auto moveTo = [&](int32_t target) {
        target = std::clamp(target, 0, len);
        if (shift) {
            s->selection = target - s->caret;
        } else {
            s->caret = target;
            s->selection = 0;
        }
        gWgtEditRelayout(e);
    };
    const int32_t from = shift ? s->caret + s->selection : s->caret;
    switch (special) {
        case kKeyLeft: {
            if (ctrl) moveTo(from - std::max(1, TextWordLengthBackward(e->text.c_str(), from)));
            else moveTo(gTextCharsBack(e->text.c_str(), std::clamp(from, 0, len), count));
            break;
        }
        case kKeyRight: {
            if (ctrl) moveTo(from + std::max(1, TextWordLengthForward(e->text.c_str() + std::clamp(from, 0, len))));
            else moveTo(gTextCharsForward(e->text.c_str(), len, from, count));
            break;
        }
        case kKeyHome:
            // Home drops the selection even with Shift held.
            s->selection = 0;
            gWgtEditHome(e);
            break;
        case kKeyEnd: gWgtCaretToEnd(e, false); break;
        case kKeyInsert:
            if (ctrl && shift) return false;
            if (ctrl) {
                CopyRange(e);
            } else if (shift) {
                if (e->textAlign & kEditReadOnly) return false;
                if (!gWgtInsert(e, true)) return false;
            } else {
                return false;
            }
            break;
        case kKeyUp:
        case kKeyDown:
        case kKeyPageUp:
        case kKeyPageDown:
        case 0: break;
        default: return false;
    }
    Redraw(e);
    return true;
}

// ---- Clipboard ---------------------------------------------------------------------------------------

bool gWgtCopyText(gElement* e) {
    // Copies the ordered selection, or the whole text when there is none. Empty text copies
    // nothing and returns false.
    if (e == nullptr || e->text.empty() || gClipboard.setText == nullptr) return false;
    const gEditState* s = gWgtEdit(e);
    int32_t len = Length(e), a = 0, b = len;
    if (s != nullptr && s->selection != 0) {
        a = std::clamp(s->caret, 0, len);
        b = std::clamp(s->caret + s->selection, 0, len);
        if (a > b) std::swap(a, b);
    }
    return gClipboard.setText(e->text.c_str() + a, static_cast<size_t>(b - a), e->window);
}

char* gClipboardGetText(void* /*windowHandle*/, int32_t room) {
    // Counts bytes up to room and stops at the first control byte other than a tab: "ab\tc\nd"
    // with room 10 yields "ab c". The buffer comes from malloc and goes back through
    // gClipboardFree.
    if (gClipboard.getText == nullptr || room < 1) return nullptr;
    std::string text;
    if (!gClipboard.getText(&text) || text.empty()) return nullptr;
    size_t n = 0;
    while (n < text.size() && n < static_cast<size_t>(room) &&
           (static_cast<unsigned char>(text[n]) >= 32 || text[n] == '\t')) {
        ++n;
    }
    char* out = static_cast<char*>(std::malloc(n + 1));
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < n; ++i) out[i] = text[i] == '\t' ? ' ' : text[i];
    out[n] = '\0';
    return out;
}

void gClipboardFree(char* text) { std::free(text); }

}  // namespace orva
