/*
 * Keeps a multi-column list widget and its rows, cells, header titles and scroll bars in a
 * ListCtrl tied to a toolkit element, and lets callers fill, scroll, select and copy its rows.
 * Create builds the element with this file's paint, press, drag and destroy callbacks and records
 * the pair in the Lists map; every entry point that gets an element looks it up there first, so an
 * element that is not a list, or a list already destroyed, does nothing. LayoutCells fits text
 * into cells and LayoutRows works out how many rows show, the list's height and the scroll bar's
 * range. Call LayoutRows after any change to row count, header height or the first visible row,
 * because drawing and hit testing read its results. The element's destroy callback removes the map
 * entry and deletes the ListCtrl.
 */
#include "toolkit/list_control.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "common/log.h"
#include "common/system.h"
#include "platform/window_api.h"
#include "toolkit/font.h"
#include "toolkit/input.h"
#include "toolkit/layout.h"
#include "toolkit/painters.h"
#include "toolkit/slider.h"
#include "toolkit/text_buffer.h"
#include "toolkit/text_layout.h"

namespace orva {
namespace {


// Live lists by widget: a widget pointer is trusted only when found here.
std::unordered_map<const gElement*, ListCtrl*>& Lists() {
    // The map is allocated once and never freed, so lookups still work while static objects are
    // being destroyed.
    static auto* lists = new std::unordered_map<const gElement*, ListCtrl*>;
    return *lists;
}

// A font with no positive line height counts as no font, and the caller's fallback is used.
float FontHeight(const gFont* font, float fallback) {
    if (font == nullptr) return fallback;
    float h = gFontLineHeight(font);
    return h > 0 ? h : fallback;
}

// Fits a cell's text into its width (the characters that fit, "..." when cut); the text
// is drawn 2 in from the cell's left edge, which is the block's margin.
void LayoutCell(TextCell& cell, const gFont* font) {
    // The cut marker is reset first, so an empty cell or a cell with no font never keeps a "..."
    // from an earlier layout.
    cell.cut = 0;
    if (cell.text.empty()) {
        cell.fitCount = 0;
        cell.textWidth = 0;
        return;
    }
    // The count is capped at INT32_MAX, so fitCount can hold it and serves as the upper bound of
    // the clamp below.
    int32_t n = static_cast<int32_t>(std::min<size_t>(cell.text.size(), INT32_MAX));
    if (font == nullptr) {
        cell.fitCount = n;
        cell.textWidth = 0;
        return;
    }
    gTextBlock block;
    // Swapping the string into the block and back avoids a copy. While it is lent, cell.text is
    // empty, so nothing in between may read the cell's text.
    block.text.swap(cell.text);   // lent to the layout, not copied
    block.flags = cell.textStyle;
    block.marginX = 2.0f;
    float extent[2] = {cell.width, cell.height};
    cell.textWidth = gWgtLayoutText(font, &block, extent, nullptr, 0);
    block.text.swap(cell.text);
    // The layout's shown count is clamped to [0, n], so the drawing code never reads past the
    // cell's text.
    cell.fitCount = std::clamp(block.shown, 0, n);
    cell.cut = block.cut;
}

// A column is never narrower than one 'W' of the list's font, and never below 8 pixels, which
// covers the case with no font.
float MinColumnWidth(const gFont* font) {
    float w = font != nullptr ? gFontCharWidth(font, 'W', false) : 0.0f;
    return std::max(w, 8.0f);
}

void RepaintWindow(gElement* widget) {
    if (widget == nullptr || widget->window == nullptr) return;
    gWindow* window = widget->window;
    // A window that is inside a handler, hidden, minimised, closed or without a native window is
    // only marked dirty, and the redraw is left for later instead of painting now.
    if ((window->state & (kStateInHandler | kStateHidden | kStateMinimised | kStateClosed)) != 0 ||
        window->hwnd == nullptr) {
        window->dirty = 7;
        return;
    }
    gWinRedraw(window);
}

// Appends one copied line: name " :  " value CR LF (the name when wanted and present).
bool AppendLine(TextBuffer* buffer, const ListRow& row, int32_t valueColumn, int32_t nameColumn, bool withName) {
    // A column out of range or an empty value adds no line, and false tells the caller to skip the
    // row.
    if (valueColumn < 0 || valueColumn >= row.cellCount) return false;
    const std::string& value = row.cells[static_cast<size_t>(valueColumn)].text;
    if (value.empty()) return false;
    if (withName && nameColumn >= 0 && nameColumn < row.cellCount) {
        const std::string& name = row.cells[static_cast<size_t>(nameColumn)].text;
        // A failed append is thrown as bad_alloc, so the callers' try blocks handle running out of
        // memory in one place.
        if (!name.empty() && (!buffer->AppendText(name.c_str()) || !buffer->AppendText(" :  "))) throw std::bad_alloc();
    }
    if (!buffer->AppendText(value.c_str()) || !buffer->AppendText("\r\n")) throw std::bad_alloc();
    return true;
}

// The clipboard is only set while the window has a native handle, is shown and not minimised, and
// the toolkit is not closing.
bool WindowCanTakeClipboard(const gWindow* window) {
    return window != nullptr && window->hwnd != nullptr &&
           (window->state & (kStateHidden | kStateClosed | kStateMinimised)) == 0 &&
           (gToolkitFlags() & kFlagClosing) == 0;
}

// The list is unlinked from its element before it is deleted, so the destructor's erase finds no
// entry for this element and FromWidget cannot return the dying list.
void OnWidgetDestroy(gElement* widget) {
    auto it = Lists().find(widget);
    if (it == Lists().end()) return;
    ListCtrl* list = it->second;
    Lists().erase(it);
    list->widget = nullptr;
    delete list;
}

// Widget handler signature: returns true when the selection changed.
bool OnPress(gElement* widget, uintptr_t) {
    ListCtrl* list = ListCtrl::FromWidget(widget);
    // Only while the button is down (a shortcut key press selects nothing).
    if (list == nullptr || gMouseButtonState() == 0) return false;
    // The press position is converted to coordinates relative to the element before hit testing. A
    // double-click is passed as 2, which PressAt uses to fold the header.
    int click = gIsDoubleClick() ? 2 : 1;
    return ListCtrl::PressAt(list, static_cast<float>(gCursorPos.x) - widget->x,
                             static_cast<float>(gCursorPos.y) - widget->y, click);
}

// The drag handler: a column border being resized takes the horizontal movement; a
// movable list follows the mouse, snapping to the window's right and bottom edges.
void OnDrag(gElement* widget, const pf::Point*) {
    // Widget drag handler: gDragStep is the pointer's movement since the previous message, so each
    // call moves by that difference, not to an absolute position.
    ListCtrl* list = ListCtrl::FromWidget(widget);
    if (list == nullptr) return;
    const pf::Point step = gDragStep;
    if (list->resizingColumn >= 0) {
        if (ListCtrl::DragColumn(list, static_cast<float>(step.x))) RepaintWindow(widget);
        return;
    }
    if (!list->movable) return;
    float x = widget->x + static_cast<float>(step.x), y = widget->y + static_cast<float>(step.y);
    if (widget->window != nullptr) {
        float right = static_cast<float>(widget->window->clientWidth);
        float bottom = static_cast<float>(widget->window->clientHeight);
        // A list within 6 pixels of the client area's right or bottom edge snaps flush to it.
        // Example: a 200-wide list at x 595 in an 800-wide client has its right edge at 795 and
        // snaps to x 600.
        if (std::fabs(x + widget->width - right) <= 6) x = right - widget->width;
        if (std::fabs(y + widget->height - bottom) <= 6) y = bottom - widget->height;
    }
    const float dx = x - widget->x, dy = y - widget->y;
    // The same offset moves the element and every element after it on its nextChild chain. Home
    // positions are updated too, so the move is kept.
    for (gElement* e = widget; e != nullptr; e = e->nextChild) {
        e->x += dx;
        e->y += dy;
        e->homeX = e->x;
        e->homeY = e->y;
    }
    RepaintWindow(widget);
}

// A scroll bar of the list, null when it is gone (its widget destroyed).
gElement* LiveBar(gElement* bar) {
    // A bar counts only while its element is live and still a scroll slider. LayoutRows uses this
    // to drop a bar that was destroyed separately.
    return bar != nullptr && gWgtIsLive(bar) && ScrollSliderFromWidget(bar) != nullptr ? bar : nullptr;
}

// The user data is the list's element pointer, cast to an integer at creation. It goes through
// FromWidget, so a list already gone is ignored.
void OnVerticalBar(uintptr_t widget, float fraction) {
    ListCtrl* list = ListCtrl::FromWidget(reinterpret_cast<const gElement*>(widget));
    if (list != nullptr) ListCtrl::ScrollTo(list, fraction);
}

// The horizontal bar has nothing to scroll.
void OnHorizontalBar(uintptr_t, float) {}

// ---- Drawing -------------------------------------------------------------------------------

void Color(const uint8_t rgb[3]) { glColor3bv(reinterpret_cast<const GLbyte*>(rgb)); }

// Coordinates are truncated to whole pixels.
void Rect(float x0, float y0, float x1, float y1) { glRecti(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)); }

void Line(float x0, float y0, float x1, float y1) {
    // The 0.5 offset puts one-pixel lines on pixel centres, so they stay sharp.
    glBegin(GL_LINES);
    glVertex2f(x0 + 0.5f, y0 + 0.5f);
    glVertex2f(x1 + 0.5f, y1 + 0.5f);
    glEnd();
}

void DrawCellText(const ListCtrl* list, const TextCell& cell, float x, float y) {
    if (cell.text.empty() || list->font == nullptr) return;
    float descent = 0;
    gFontTextAscent(list->font, "A", &descent);
    // The baseline sits 2 pixels above the row's bottom, plus the font's descent (at least 2).
    // Example: row height 17 and descent 3 put it at floor(y + 12).
    float baseline = std::floor(y + list->rowHeight - 2 - std::max(descent, 2.0f));
    gTextDrawAt(list->font, x + 2, baseline, cell.text.c_str(), cell.fitCount, cell.cut != 0);
}

// Rows are not drawn when the parent element's bottom (less 10 pixels) lies above the header.
bool RowsHidden(const ListCtrl* list) {
    // Only an element with a previous sibling and a container other than itself is checked. Rows
    // hide when the container's bottom, minus 10, is above the end of the list's header.
    const gElement* w = list->widget;
    if (w->prevChild == nullptr || w->container == nullptr || w->container == w) return false;
    const gElement* p = w->container;
    return p->y + p->height - 10 < w->y + list->headerHeight;
}

void Paint(gElement* widget) {
    ListCtrl* list = ListCtrl::FromWidget(widget);
    if (list == nullptr || widget->window == nullptr) return;
    // In picking mode only the hit rectangle is given. It ends at the list's own edge where a live
    // bar exists, so the press goes to the bar beside or below.
    if (gIsPicking()) {
        // The list's own rows and header: its scroll bars, in the cell beside and below
        // them, take their presses themselves (the first widget hit is the one picked).
        const float right = LiveBar(list->verticalBar) != nullptr ? list->listX + list->listWidth
                                                                  : widget->cellWidth;
        const float bottom = LiveBar(list->horizontalBar) != nullptr
                                 ? list->listY + list->listHeight
                                 : widget->cellHeight;
        gPickRect(widget->x, widget->y, widget->x + right, widget->y + bottom);
        return;
    }
    const gColourTable& c = widget->window->colours;
    // Kind 2 draws with fixed colours, while the other kinds use the window's colour table.
    const bool fixed = list->kind == 2;
    const float w = list->listWidth, hh = list->headerHeight;
    glPushMatrix();
    glTranslatef(widget->x, widget->y, 0);
    // Header band.
    if (fixed) {
        glColor3f(0.95f, 0.97f, 1.0f);
        Rect(0, 0, w, hh + 2);
        glColor3f(0.7f, 0.72f, 0.75f);
        Line(0, 2, w, 2);
        Line(0, 4, w, 4);
    } else {
        Color(c.backShades[3]);
        Rect(0, 0, w, hh + 2);
        Color(c.backShades[1]);
        glBegin(GL_LINE_LOOP);
        glVertex2f(0.5f, 0.5f);
        glVertex2f(w - 0.5f, 0.5f);
        glVertex2f(w - 0.5f, hh + 1.5f);
        glVertex2f(0.5f, hh + 1.5f);
        glEnd();
    }
    // A collapsed list shows only its header band and a small downward triangle in the middle, and
    // no titles or rows.
    if (list->collapsed) {
        float y0 = fixed ? 4.0f : 2.0f;
        if (fixed) glColor3f(0.5f, 0.52f, 0.55f);
        else Color(c.backShades[10]);
        glBegin(GL_TRIANGLES);
        glVertex2f(w / 2 - 4, y0);
        glVertex2f(w / 2 + 4, y0);
        glVertex2f(w / 2, y0 + 4);
        glEnd();
        glPopMatrix();
        return;
    }
    // Titles and the column borders across the header.
    float x = 0;
    for (int32_t i = 0; i < list->columnCount; ++i) {
        if (fixed) glColor3f(0, 0, 0);
        else Color(c.backShades[10]);
        if (static_cast<size_t>(i) < list->titles.size() && list->font != nullptr && !list->titles[static_cast<size_t>(i)].text.empty()) {
            const TextCell& t = list->titles[static_cast<size_t>(i)];
            gTextDrawAt(list->font, x + 2, std::floor(hh - 4), t.text.c_str(), t.fitCount, t.cut != 0);
        }
        x += list->columnWidths[static_cast<size_t>(i)];
        // A border is drawn after every column but the last, and only when the header has height.
        if (hh > 0 && i + 1 < list->columnCount) {
            if (fixed) glColor3f(0.7f, 0.72f, 0.75f);
            else Color(c.backShades[1]);
            Line(x, 0, x, hh);
        }
    }
    // Body.
    const float top = hh + 2, bottom = list->listHeight;
    if (fixed) glColor3f(0.9f, 0.92f, 0.95f);
    else Color(c.backShades[5]);
    Rect(0, top, w, bottom);
    if (!fixed) {
        // The bevel's light side faces away from the docking side.
        bool flip = (widget->style & (kWsRight | kWsBottom)) != 0;
        Color(c.backShades[flip ? 7 : 2]);
        Line(0, top, w - 1, top);
        Line(0, top, 0, bottom - 1);
        Color(c.backShades[flip ? 2 : 7]);
        Line(0, bottom - 1, w - 1, bottom - 1);
        Line(w - 1, top, w - 1, bottom - 1);
    }
    if (!RowsHidden(list)) {
        // Only rows from firstVisible up to visibleRows are drawn. The loop also stops at the end
        // of the rows, in case a count changed before LayoutRows ran.
        for (int32_t k = 0; k < list->visibleRows; ++k) {
            int32_t index = list->firstVisible + k;
            if (index < 0 || index >= list->rowCount) break;
            const ListRow& row = list->rows[static_cast<size_t>(index)];
            float y = hh + static_cast<float>(k) * list->rowHeight;
            if (row.selected) {
                if (fixed) glColor3f(0.9f, 0.0f, 0.0f);
                else Color(c.widgetShades[6]);
                Rect(1, y + 1, w - 1, y + list->rowHeight);
            }
            float cx = 0;
            // Cells beyond the column count are not drawn, and each cell starts at the sum of the
            // widths before it.
            for (int32_t col = 0; col < row.cellCount && col < list->columnCount; ++col) {
                if (fixed) glColor3f(row.selected ? 1.0f : 0.0f, row.selected ? 1.0f : 0.0f, row.selected ? 1.0f : 0.0f);
                else Color(row.emphasised ? c.widgetShades[9] : c.backShades[10]);
                DrawCellText(list, row.cells[static_cast<size_t>(col)], cx, y);
                cx += list->columnWidths[static_cast<size_t>(col)];
            }
            if (fixed) glColor3f(0.7f, 0.72f, 0.75f);
            else Color(c.backShades[4]);
            Line(1, y + list->rowHeight, w - 2, y + list->rowHeight);
        }
    }
    glPopMatrix();
}

}  // namespace

ListCtrl::~ListCtrl() {
    // Removes the map entry for the element this list is attached to. When OnWidgetDestroy has
    // already cleared widget, this erases the null key.
    Lists().erase(widget);
}

bool ListCtrl::IsLive(const ListCtrl* list) {
    if (list == nullptr) return false;
    // A linear scan over the live lists, because the map is keyed by element, not by list.
    for (const auto& [widget, live] : Lists())
        if (live == list) return true;
    return false;
}

ListCtrl* ListCtrl::FromWidget(const gElement* widget) {
    if (widget == nullptr) return nullptr;
    auto it = Lists().find(widget);
    return it != Lists().end() ? it->second : nullptr;
}

int32_t ListCtrl::IndexOf(const ListRow* row) const {
    // Only a pointer into this list's current row storage gives an index. A pointer kept from
    // storage that has since been replaced gives -1.
    if (row == nullptr || rows.empty() || row < rows.data() || row >= rows.data() + rows.size()) return -1;
    return static_cast<int32_t>(row - rows.data());
}

gElement* ListCtrl::Create(gWindow* window, gElement* parent, int32_t kind, const ListCtrlLayout* layout,
                           uint32_t style, bool movable, gFont* font) {
    // Only kinds 0 to 3 are accepted. The ListCtrl is allocated without exceptions, so running out
    // of memory returns null.
    if (window == nullptr || layout == nullptr || kind < 0 || kind > 3) return nullptr;
    auto* list = new (std::nothrow) ListCtrl;
    if (list == nullptr) return nullptr;
    list->kind = kind;
    list->movable = movable ? 1 : 0;
    list->font = font != nullptr ? font : window->font;
    float fh = FontHeight(list->font, 0);
    // Row height is the font's line height rounded up plus 4, or 16 with no font, and kind 3 adds
    // 2. Example: a 13-pixel font gives 17, or 19 for kind 3.
    list->rowHeight = (fh > 0 ? std::ceil(fh) + 4 : 16.0f) + (kind == 3 ? 2.0f : 0.0f);
    // The column count is held to 1..1024, so every later loop over columns has at least one
    // column to use.
    list->columnCount = std::clamp(layout->columnCount, 1, 1024);
    try {
        list->columnWidths.assign(static_cast<size_t>(list->columnCount), 0.0f);
        list->titles.resize(static_cast<size_t>(list->columnCount));
    } catch (const std::bad_alloc&) {
        delete list;
        return nullptr;
    }
    for (int32_t i = 0; i < list->columnCount; ++i) {
        // Without explicit widths the layout width is split evenly. Any width below 1 becomes 1,
        // so columns never have zero or negative width.
        float w = layout->columnWidths != nullptr ? layout->columnWidths[i] : layout->width / static_cast<float>(list->columnCount);
        list->columnWidths[static_cast<size_t>(i)] = std::max(w, 1.0f);
    }
    list->headerShown = kind != 0 ? 1 : 0;
    list->resizeFlags = layout->flags & 0x203u;
    // Kind 0 always allows column resizing, whatever the layout's flags say.
    if (kind == 0) list->resizeFlags |= kListColumnsResizable;
    list->listX = 0;
    list->listY = 0;
    list->listWidth = layout->width;
    list->requestedHeight = layout->height;
    if (list->headerShown) {
        // The header band follows the font (an 11-pixel font without one), 2 pixels more
        // for kinds with a band.
        list->headerHeight = std::ceil(FontHeight(list->font, 11.0f)) + 4 + 2;
    }

    WidgetDesc desc;
    desc.kind = kListKind;
    desc.offsetX = layout->x;
    desc.offsetY = layout->y;
    // A vertical bar adds 16 pixels to the element's width, and a horizontal bar adds 16 to its
    // height. The height is never less than the header plus one row.
    desc.width = layout->width + ((layout->flags & kListVerticalBar) ? 16.0f : 0.0f);
    desc.height = std::max(layout->height, list->headerHeight + list->rowHeight) +
                  ((layout->flags & kListHorizontalBar) ? 16.0f : 0.0f);
    desc.cellWidth = desc.width;
    desc.cellHeight = desc.height;
    desc.style = movable ? 0x34224800u : 0x224000u;
    // A group's slot given by the caller (with a new row, when asked) places the list in
    // that group's rows like any widget of a page.
    if ((style & kWsSlotBits) != 0) {
        // The caller's slot bits replace the default ones, and the caller's style is then cleared
        // so it is not applied a second time by gWgtCreate.
        desc.style = (desc.style & ~(kWsSlotBits | kWsNewRow)) | (style & (kWsSlotBits | kWsNewRow));
        style = 0;
    }
    desc.color1 = 0x4686B6Bu;
    desc.color2 = 0xF1A1A1Au;
    desc.paint = Paint;
    desc.onDestroy = OnWidgetDestroy;
    desc.state[1] = 0x01000100u;   // active and enabled
    desc.state[2] = 1;             // shown
    // The drag handler is attached only when the layout flags ask for it or the list is kind 0,
    // which is the kind whose columns can always be resized.
    if ((layout->flags & 0x203u) != 0 || kind == 0) {
        desc.state[0] = (layout->flags & 3u) | 0x200u;
        desc.style |= 0x800;
        desc.onDrag = OnDrag;
    }
    if (movable || list->collapsible || (list->resizeFlags & kListColumnsResizable)) desc.onPress = OnPress;
    gElement* widget = gWgtCreate(window, nullptr, parent, &desc, style);
    if (widget == nullptr) {
        delete list;
        return nullptr;
    }
    list->widget = widget;
    try {
        Lists()[widget] = list;
    } catch (const std::bad_alloc&) {
        // The destroy callback is removed before the element goes, so removing it does not call
        // back into this file while the list is deleted here.
        widget->onDestroy = nullptr;
        gWgtRemove(widget, true);
        list->widget = nullptr;
        delete list;
        return nullptr;
    }
    // Scroll bars, 14 pixels thick, beside and below the list.
    if (layout->flags & kListVerticalBar) {
        // The bar's user data is the list's element, which OnVerticalBar looks up again on every
        // scroll.
        list->verticalBar = ScrollSliderCreate(window, widget, OnVerticalBar, true, widget->height, 14,
                                               reinterpret_cast<uintptr_t>(widget));
        if (list->verticalBar != nullptr) {
            list->verticalBar->shown = list->verticalBar->initiallyShown = 1;
            // The vertical bar is placed one pixel right of the list, at the list's top. Its home
            // position is set as well, so layout keeps it there.
            list->verticalBar->x = list->verticalBar->homeX = widget->x + list->listWidth + 1;
            list->verticalBar->y = list->verticalBar->homeY = widget->y;
        }
    }
    if (layout->flags & kListHorizontalBar) {
        list->horizontalBar = ScrollSliderCreate(window, widget, OnHorizontalBar, false, list->listWidth, 14,
                                                 reinterpret_cast<uintptr_t>(widget));
        if (list->horizontalBar != nullptr) list->horizontalBar->shown = list->horizontalBar->initiallyShown = 1;
    }
    // Any list still without a press handler gets OnPress here, so clicking can select rows in
    // every kind of list.
    if (widget->onPress == nullptr) widget->onPress = OnPress;   // selection by mouse in every list
    widget->active = 1;
    widget->cursor = widget->defaultCursor = gCursorGet(4);
    if (layout->titles != nullptr) {
        for (int32_t i = 0; i < list->columnCount; ++i) {
            if (layout->titles[i] != nullptr) list->titles[static_cast<size_t>(i)].text = layout->titles[i];
        }
    }
    // Cells are laid out before rows, so titles are fitted to the header height that LayoutRows
    // also uses.
    LayoutCells(list);
    LayoutRows(list);
    return widget;
}

void ListCtrl::LayoutCells(ListCtrl* list) {
    if (list == nullptr) return;
    float x = 0;
    // Titles and cells are placed side by side from x 0 by the current column widths. This must
    // run again after any width change, as DragColumn does.
    for (int32_t i = 0; i < list->columnCount && static_cast<size_t>(i) < list->titles.size(); ++i) {
        TextCell& t = list->titles[static_cast<size_t>(i)];
        t.x = x;
        t.y = 0;
        t.width = list->columnWidths[static_cast<size_t>(i)];
        t.height = list->headerHeight;
        LayoutCell(t, list->font);
        x += t.width;
    }
    for (int32_t r = 0; r < list->rowCount; ++r) {
        ListRow& row = list->rows[static_cast<size_t>(r)];
        float cx = 0;
        for (int32_t c = 0; c < row.cellCount && c < list->columnCount; ++c) {
            TextCell& cell = row.cells[static_cast<size_t>(c)];
            cell.x = cx;
            cell.width = list->columnWidths[static_cast<size_t>(c)];
            cell.height = list->rowHeight;
            LayoutCell(cell, list->font);
            cx += cell.width;
        }
    }
}

void ListCtrl::LayoutRows(ListCtrl* list) {
    if (list == nullptr) return;
    float available = -1;
    if (list->widget != nullptr && list->widget->window != nullptr) {
        pf::Rect area{};
        gWorkArea(&area, list->widget->window);
        // The available height is the window's work area less 20. When that leaves less than 1 it
        // is 620, and a positive requested height smaller than that wins.
        available = static_cast<float>(area.bottom - area.top) - 20;
    }
    if (available < 1) available = 620;
    if (list->requestedHeight > 0 && list->requestedHeight < available) available = list->requestedHeight;
    if (list->collapsed) {
        list->visibleRows = 0;
    } else if (static_cast<float>(list->rowCount) * list->rowHeight + list->headerHeight <= available) {
        list->visibleRows = list->rowCount;
    } else {
        float fit = (available - list->headerHeight) / list->rowHeight;
        list->visibleRows = std::clamp(static_cast<int32_t>(std::max(fit, 1.0f)), 1, std::max(list->rowCount, 1));
    }
    // The first visible row is clamped, so the last page stays full and never starts past the end.
    list->firstVisible = std::clamp(list->firstVisible, 0, std::max(0, list->rowCount - list->visibleRows));
    if (list->visibleRows > 0 && list->rowCount > 0) {
        // firstShown and lastShown point into rows. Any change to the row storage must be followed
        // by this function.
        list->firstShown = &list->rows[static_cast<size_t>(list->firstVisible)];
        list->lastShown = &list->rows[static_cast<size_t>(list->firstVisible + list->visibleRows - 1)];
    } else {
        list->firstShown = list->lastShown = nullptr;
    }
    // Example: header 17 and 10 rows of 18 give 17 + 180 + 2 = 199.
    list->listHeight = list->headerHeight + static_cast<float>(list->visibleRows) * list->rowHeight + 2;
    list->verticalBar = LiveBar(list->verticalBar);
    list->horizontalBar = LiveBar(list->horizontalBar);
    if (list->widget != nullptr) {
        gElement* w = list->widget;
        float h = list->listHeight + (list->horizontalBar != nullptr ? 16.0f : 0.0f);
        w->height = w->cellHeight = h;
        if (gElement* bar = list->verticalBar) {
            bar->height = bar->cellHeight = list->listHeight;
            ScrollSliderResize(bar);
            // The bar's range is set as visible rows out of all rows, starting at the first
            // visible row.
            ScrollSliderSetRange(bar, list->visibleRows, list->rowCount, list->firstVisible);
        }
        if (gElement* bar = list->horizontalBar) {
            bar->x = bar->homeX = w->x;
            bar->y = bar->homeY = w->y + list->listHeight + 1;
        }
    }
}

void ListCtrl::ScrollTo(ListCtrl* list, float position) {
    if (list == nullptr) return;
    // The negated comparison also catches NaN, which then becomes 0.
    if (!(position >= 0)) position = 0;   // NaN too
    position = std::min(position, 1.0f);
    int32_t span = std::max(0, list->rowCount - list->visibleRows);
    // Rounded, not cut: a bar let go a hair above its end still shows the last row.
    list->firstVisible =
        std::clamp(static_cast<int32_t>(std::lround(static_cast<double>(position) * span)), 0, span);
    LayoutRows(list);
    RepaintWindow(list->widget);
}

bool ListCtrl::ScrollRows(ListCtrl* list, int32_t rows) {
    if (list == nullptr) return false;
    const int32_t span = std::max(0, list->rowCount - list->visibleRows);
    // The sum is done in 64 bits, so a huge step cannot overflow before the clamp. Returns false
    // when the clamped first row is unchanged.
    const int64_t wanted = static_cast<int64_t>(list->firstVisible) + rows;
    const int32_t first = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, span));
    if (first == list->firstVisible) return false;
    list->firstVisible = first;
    LayoutRows(list);
    RepaintWindow(list->widget);
    return true;
}

bool ListCtrl::ResizeRows(ListCtrl* list, int32_t count, bool* changed) {
    if (changed != nullptr) *changed = false;
    if (list == nullptr) return false;
    // The count is clamped to [0, kListMaxRows]. An unchanged count returns true with changed
    // still false.
    count = std::clamp(count, 0, kListMaxRows);
    if (count == list->rowCount) return true;
    if (changed != nullptr) *changed = true;
    // Shrinking, or growing within the capacity, keeps the row objects and their cells. Only the
    // texts past the new count are cleared, and the selection is dropped.
    if (count <= list->rowCapacity) {
        for (int32_t r = count; r < list->rowCount; ++r) {
            for (TextCell& cell : list->rows[static_cast<size_t>(r)].cells) cell.text.clear();
        }
        ClearSelection(list);
        list->rowCount = count;
    } else {
        // The selection is saved as an index, because moving the rows into new storage makes
        // pointers into the old storage invalid.
        int32_t selected = list->IndexOf(list->selectedRow);
        std::vector<ListRow> grown;
        try {
            // The new storage is fully built before the old one is touched. A failed allocation
            // therefore leaves the list as it was and returns false.
            grown.resize(static_cast<size_t>(count));
            for (ListRow& row : grown) {
                row.cells.resize(static_cast<size_t>(list->columnCount));
                row.cellCount = row.cellCapacity = list->columnCount;
            }
        } catch (const std::bad_alloc&) {
            LogPrintf("List: no memory for %d rows\n", count);
            return false;
        }
        for (int32_t r = 0; r < list->rowCount; ++r) grown[static_cast<size_t>(r)] = std::move(list->rows[static_cast<size_t>(r)]);
        list->rows.swap(grown);
        list->rowCapacity = count;
        list->rowCount = count;
        // The selection pointer is rebuilt from the saved index into the new storage.
        list->selectedRow = selected >= 0 ? &list->rows[static_cast<size_t>(selected)] : nullptr;
    }
    // The last page stays full.
    list->firstVisible = std::min(list->firstVisible, std::max(0, list->rowCount - list->visibleRows));
    LayoutRows(list);
    return true;
}

bool ListCtrl::FillRows(ListCtrl* list, int32_t column, const char* const* texts, int32_t count) {
    if (list == nullptr) return false;
    // A count below 1 empties the list, and that still counts as success.
    if (count < 1) {
        ClearRows(list);
        return true;
    }
    if (list->columnCount < 1) return false;
    // An out-of-range column is clamped to the nearest valid one, not rejected.
    column = std::clamp(column, 0, list->columnCount - 1);
    count = std::min(count, kListMaxRows);
    if (!ResizeRows(list, count, nullptr)) return false;
    const float width = list->columnWidths[static_cast<size_t>(column)];
    float x = 0;
    // The cell's x is the sum of the widths of the columns before it, the same place LayoutCells
    // gives it.
    for (int32_t c = 0; c < column; ++c) x += list->columnWidths[static_cast<size_t>(c)];
    for (int32_t r = 0; r < count; ++r) {
        ListRow& row = list->rows[static_cast<size_t>(r)];
        if (column >= row.cellCount) continue;
        TextCell& cell = row.cells[static_cast<size_t>(column)];
        // A null array or a null entry leaves that cell empty.
        const char* text = texts != nullptr ? texts[r] : nullptr;
        try {
            if (text == nullptr) cell.text.clear();
            else cell.text.assign(text);
        } catch (const std::bad_alloc&) {
            return false;
        }
        cell.x = x;
        cell.width = width;
        cell.height = list->rowHeight;
        LayoutCell(cell, list->font);
    }
    LayoutRows(list);
    return true;
}

bool ListCtrl::SetTexts(gElement* widget, int32_t column, const char* const* texts, int32_t count) {
    // Nothing is done before the UI is ready, or for an element that is not a live list.
    ListCtrl* list = gUiReady() ? FromWidget(widget) : nullptr;
    if (list == nullptr) return false;
    bool ok = FillRows(list, column, texts, count);
    RepaintWindow(widget);
    return ok;
}

bool ListCtrl::SetTitles(gElement* widget, const char* const* titles, int32_t count) {
    ListCtrl* list = gUiReady() ? FromWidget(widget) : nullptr;
    if (list == nullptr || titles == nullptr) return false;
    count = std::min(count, list->columnCount);
    float tallest = 0;
    for (int32_t i = 0; i < count; ++i) {
        TextCell& t = list->titles[static_cast<size_t>(i)];
        // Only the first count titles are replaced, up to the column count. A null title becomes
        // empty.
        t.text = titles[i] != nullptr ? titles[i] : "";
        float h = t.text.empty() ? 0.0f
                  : list->font != nullptr ? gFontTextHeight(list->font, t.text.c_str(), nullptr)
                                          : 11.0f;
        tallest = std::max(tallest, h);
    }
    // The header only grows, to the tallest title plus 4. A smaller title never shrinks it.
    list->headerHeight = std::max(list->headerHeight, std::ceil(tallest) + 4);
    LayoutCells(list);
    LayoutRows(list);
    RepaintWindow(widget);
    return true;
}

void ListCtrl::ClearRows(ListCtrl* list) {
    if (list == nullptr) return;
    // The rows' storage and capacity are kept, and only their texts and the selection are cleared.
    ClearSelection(list);
    for (int32_t r = 0; r < list->rowCount; ++r) {
        for (TextCell& cell : list->rows[static_cast<size_t>(r)].cells) cell.text.clear();
    }
    list->rowCount = 0;
    list->firstVisible = 0;
    LayoutRows(list);
}

bool ListCtrl::ClearSelection(ListCtrl* list) {
    if (list == nullptr) return false;
    // Returns whether anything was selected before the call.
    bool had = list->selectedRow != nullptr || list->selectedCount != 0;
    for (ListRow& row : list->rows) row.selected = 0;
    list->selectedRow = nullptr;
    list->selectedCount = 0;
    list->selectedColumn = -1;
    return had;
}

int32_t ListCtrl::GetSelectedIndex(const gElement* widget) {
    // Before the UI is ready this returns 0, not -1. After that it returns -1 for an element that
    // is not a list or a list with no selection.
    if (!gUiReady()) return 0;
    ListCtrl* list = FromWidget(widget);
    return list != nullptr ? list->IndexOf(list->selectedRow) : -1;
}

int32_t ListCtrl::GetSelectedColumn(const gElement* widget) {
    if (!gUiReady()) return 0;
    ListCtrl* list = FromWidget(widget);
    return list != nullptr && list->selectedRow != nullptr ? list->selectedColumn : -1;
}

namespace {
bool ClearSecondCells(gElement* widget, bool onlyIfSet) {
    ListCtrl* list = gUiReady() ? ListCtrl::FromWidget(widget) : nullptr;
    if (list == nullptr) return false;
    // With onlyIfSet, nothing is cleared unless the first row has a non-empty second cell.
    if (onlyIfSet && (list->rowCount < 1 || list->rows[0].cellCount < 2 || list->rows[0].cells[1].text.empty())) {
        return false;
    }
    for (int32_t r = 0; r < list->rowCount; ++r) {
        ListRow& row = list->rows[static_cast<size_t>(r)];
        if (row.cellCount > 1) {
            row.cells[1].text.clear();
            // Each cleared cell is laid out again, so its fit count and cut marker match the empty
            // text.
            LayoutCell(row.cells[1], list->font);
        }
    }
    // The window is only marked dirty, not redrawn now.
    if (widget->window != nullptr) widget->window->dirty = 7;
    return true;
}
}  // namespace

bool ListCtrl::ClearValues(gElement* widget) { return ClearSecondCells(widget, false); }
bool ListCtrl::ClearValuesIfSet(gElement* widget) { return ClearSecondCells(widget, true); }

bool ListCtrl::SetMode(gElement* widget, uint32_t value) {
    ListCtrl* list = gUiReady() ? FromWidget(widget) : nullptr;
    if (list == nullptr) return false;
    // Only the value is stored.
    list->mode = value;
    return true;
}

int32_t ListCtrl::FormatColumns(const ListCtrl* list, char* buffer, int32_t size, int32_t columnWidth, char separator,
                                int32_t firstWidth) {
    if (buffer == nullptr || size < 2) return 0;
    int32_t at = 0;
    // One byte is kept for the terminating NUL. Text beyond the room is dropped quietly, and the
    // return value is the number of characters written.
    const int32_t room = size - 1;   // the NUL always fits
    auto put = [&](char c) {
        if (at < room) buffer[at++] = c;
    };
    auto puts = [&](const std::string& s) {
        for (char c : s) put(c);
    };
    // Between columns this puts columnWidth spaces, then the separator and columnWidth spaces
    // again when one is given. A width of 0 or less puts nothing, not even the separator.
    auto spacing = [&] {
        if (columnWidth <= 0) return;
        for (int32_t i = 0; i < columnWidth; ++i) put(' ');
        if (separator != 0) {
            put(separator);
            for (int32_t i = 0; i < columnWidth; ++i) put(' ');
        }
    };
    if (list != nullptr) {
        for (int32_t r = 0; r < list->rowCount && at < room; ++r) {
            const ListRow& row = list->rows[static_cast<size_t>(r)];
            // Rows with no cells or an empty first cell are left out.
            if (row.cellCount < 1 || row.cells[0].text.empty()) continue;
            const std::string& first = row.cells[0].text;
            puts(first);
            // The first cell is padded with spaces to firstWidth. Example: cells "ab", "x", "y"
            // with firstWidth 4, columnWidth 1 and separator '|' give "ab   | x | y" plus CR LF.
            for (int32_t pad = static_cast<int32_t>(std::min<size_t>(first.size(), INT32_MAX)); pad < firstWidth; ++pad) put(' ');
            spacing();
            for (int32_t c = 1; c < row.cellCount; ++c) {
                puts(row.cells[static_cast<size_t>(c)].text);
                if (c + 1 < row.cellCount) spacing();
            }
            put('\r');
            put('\n');
        }
    }
    buffer[at] = '\0';
    return at;
}

bool ListCtrl::CopyRow(const ListRow* row, int32_t valueColumn, int32_t nameColumn, gWindow* window, bool withName) {
    if (row == nullptr || !WindowCanTakeClipboard(window)) return false;
    ClipTextBuffer text;
    try {
        if (!AppendLine(&text, *row, valueColumn, nameColumn, withName)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A row that adds no line, because of an empty value or a bad column, copies nothing and
    // returns false.
    return ClipboardSetText(text.Text(), text.length, window->hwnd);
}

bool ListCtrl::CopyToClipboard(ListCtrl* list, int32_t valueColumn, int32_t nameColumn, bool withNames,
                               bool selectedOnly) {
    if (list == nullptr || list->widget == nullptr) return false;
    if (selectedOnly && list->selectedRow == nullptr) return false;
    if (list->rowCount < 1 || valueColumn < 0 || valueColumn >= list->columnCount) return false;
    gWindow* window = list->widget->window;
    if (!WindowCanTakeClipboard(window)) return false;
    // Names are left out only when the list has one row and names were not asked for. A name
    // column out of range also leaves them out.
    bool withName = nameColumn >= 0 && nameColumn < list->columnCount && !(list->rowCount == 1 && !withNames);
    // A single selected row is copied on its own by CopyRow.
    if (selectedOnly && list->selectedCount == 1) return CopyRow(list->selectedRow, valueColumn, nameColumn, window, withName);
    ClipTextBuffer text;
    int32_t lines = 0;
    try {
        for (int32_t r = 0; r < list->rowCount; ++r) {
            const ListRow& row = list->rows[static_cast<size_t>(r)];
            if (selectedOnly && !row.selected) continue;
            if (AppendLine(&text, row, valueColumn, nameColumn, withName)) ++lines;
        }
    } catch (const std::bad_alloc&) {
        LogPrintf("List: no memory for the clipboard text\n");
        return false;
    }
    // When no row gave a line, the clipboard is left as it was and false is returned.
    if (lines == 0) return false;
    return ClipboardSetText(text.Text(), text.length, window->hwnd);
}

bool ListCtrl::PressAt(ListCtrl* list, float x, float y, int clickState) {
    if (list == nullptr) return false;
    // Any new press ends a column resize that is still pending and puts back the element's default
    // cursor.
    if (list->resizingColumn >= 0) {   // a pending column resize ends at a new press
        list->resizingColumn = -1;
        if (list->widget != nullptr) list->widget->cursor = list->widget->defaultCursor;
    }
    // Coordinates are relative to the element. A press outside the list's area, including on a
    // scroll bar, is not handled.
    if (x < list->listX || y < list->listY || x >= list->listX + list->listWidth || y >= list->listY + list->listHeight) {
        return false;
    }
    x -= list->listX;
    y -= list->listY;
    if (y < list->headerHeight) {
        // A double-click on the header folds or unfolds a list that can fold. This counts as a
        // change.
        if (list->collapsible && clickState == 2) {
            list->collapsed ^= 1;
            LayoutRows(list);
            RepaintWindow(list->widget);
            return true;
        }
        if (!list->collapsed && list->columnCount >= 2 && (list->resizeFlags & kListColumnsResizable)) {
            float border = 0;
            for (int32_t c = 0; c + 1 < list->columnCount; ++c) {
                border += list->columnWidths[static_cast<size_t>(c)];
                // A press within 4 pixels of a border between columns starts resizing the column
                // on its left. The header press itself selects nothing.
                if (std::fabs(x - border) <= 4) {
                    list->resizingColumn = c;
                    if (list->widget != nullptr) list->widget->cursor = pf::LoadCursor(pf::kIdcSizeWe);
                    break;
                }
            }
        }
        return false;
    }
    if (list->collapsed) return false;
    // Example: header 17, row height 18 and y 50 give floor(33 / 18), which is visible row 1.
    int32_t k = static_cast<int32_t>(std::floor((y - list->headerHeight) / list->rowHeight));
    if (k < 0 || k >= list->visibleRows) return false;
    int32_t index = list->firstVisible + k;
    if (index >= list->rowCount) return false;
    int32_t column = -1;
    float left = 0;
    for (int32_t c = 0; c < list->columnCount; ++c) {
        float right = left + list->columnWidths[static_cast<size_t>(c)];
        // The last pixel of each column, the border line, belongs to no column. A press there, or
        // past the last column, selects the row with column -1.
        if (x >= left && x < right - 1) {
            column = c;
            break;
        }
        left = right;
    }
    ListRow& row = list->rows[static_cast<size_t>(index)];
    // A disabled row cannot be selected.
    if (row.disabled) return false;
    bool changed = list->selectedRow != &row || list->selectedColumn != column;
    ClearSelection(list);
    row.selected = 1;
    list->selectedRow = &row;
    list->selectedCount = 1;
    list->selectedColumn = column;
    // The element is redrawn here only when it has no click handler.
    if (changed && list->widget != nullptr && list->widget->onClick == nullptr && list->widget->window != nullptr) {
        gWgtRedrawState(list->widget, 5);
    }
    return changed;
}

bool ListCtrl::DragColumn(ListCtrl* list, float dx) {
    // The check dx == dx rejects NaN. The column being resized must have a neighbour on its right.
    if (list == nullptr || list->resizingColumn < 0 || list->resizingColumn + 1 >= list->columnCount || !(dx == dx)) {
        return false;
    }
    float& left = list->columnWidths[static_cast<size_t>(list->resizingColumn)];
    float& right = list->columnWidths[static_cast<size_t>(list->resizingColumn + 1)];
    const float minimum = MinColumnWidth(list->font);
    // The left column takes the movement, the right one gives it up, neither below the minimum.
    float step = std::clamp(dx, std::min(0.0f, minimum - left), std::max(0.0f, right - minimum));
    if (step == 0) return false;
    left += step;
    right -= step;
    // Only cells are laid out again, because column widths do not change the height or row count
    // that LayoutRows works from.
    LayoutCells(list);
    return true;
}

}  // namespace orva
