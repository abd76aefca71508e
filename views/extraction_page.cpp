// The Reduction's "Extraction/Statistic" page with its three menus, and the Reduction's
// panel builder that serves it and the "SLICE / STATISTIC" page.
#include "views/extraction_page.h"

#include <cstring>
#include <mutex>

#include "app/cui.h"
#include "app/page_rows.h"
#include "app/property_pages.h"
#include "framework/display_lock.h"
#include "platform/clock.h"
#include "reduction/reduction_component.h"
#include "reduction/statistic_tables.h"
#include "shapes/editing/shape_requests.h"
#include "shapes/shape.h"
#include "shapes/shape_container.h"
#include "shapes/ui/mask_save.h"
#include "shapes/ui/shape_files.h"
#include "shapes/ui/shape_panel.h"
#include "toolkit/layout.h"
#include "toolkit/menu.h"
#include "toolkit/widget.h"
#include "toolkit/window.h"
#include "views/slice_page.h"
#include "views/view_page_parts.h"

namespace orva {

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// The entry numbers below count only the non-null labels, so "Load", in the seventh slot, is entry
// 6 and the null slot between "Save all As" and "Load" takes no number.
constexpr const char* kFileLabels[7] = {"Save",     "Save As\x85",     "Save Data As\x85", "Save all",
                                        "Save all As\x85", nullptr, "Load\x85"};
constexpr int32_t kFileSave = 1, kFileSaveAs = 2, kFileSaveDataAs = 3, kFileSaveAll = 4, kFileSaveAllAs = 5,
                  kFileLoad = 6;
// As with the File menu, the null slots take no number: "View" is entry 1, "Add to Table" entry 2
// and so on, up to "Save As Text" as entry 7, matching the constants on the next line.
constexpr const char* kStatisticLabels[11] = {"View",
                                              nullptr,
                                              "Add to Table",
                                              "Save Table As\x85",
                                              nullptr,
                                              "Add to Coord Table",
                                              "Save Coord Table As\x85",
                                              nullptr,
                                              "Clean Table(s)",
                                              nullptr,
                                              "Save As Text\x85"};
constexpr int32_t kStatView = 1, kStatAdd = 2, kStatSaveAs = 3, kStatAddCoord = 4, kStatSaveCoordAs = 5,
                  kStatClean = 6, kStatSaveText = 7;
// The kinds of the Create menu's entries: "Slice mask" (Line, Spline), "Statistic mask"
// (Rectangle, Circle).
constexpr int32_t kCreateKinds[2][2] = {{kKindPolyLine, kKindBSpline}, {kKindRect, kKindEllipse}};
// The element's word: its text widgets were emptied.
constexpr uint32_t kEmptied = 1;

// One menu per ExtractionMenu value, shared by every Extraction page and built on first open; the
// enum's values index this array, so they must stay within 0..2.
SharedMenu& MenuOf(ExtractionMenu which) {
    static SharedMenu menus[3];
    return menus[static_cast<int>(which)];
}


// Turns a widget callback's data word into the page element, asking for this page's slot count;
// every caller treats null as "nothing to do".
UIElement* Element(uintptr_t data) { return ViewElement(data, kExtractionSlotCount); }

// The shape of the current entry: its own, else its group's own shape.
Shape* EntryShape(ReductionComponent* r) {
    // An empty list or an index past its end yields no shape rather than reading outside the
    // entries.
    if (r->items.count == 0 || r->items.currentIndex >= r->items.count) return nullptr;
    const ItemResultEntry& entry = r->items.entries[r->items.currentIndex];
    if (entry.shape != nullptr) return entry.shape;
    return entry.group != nullptr ? entry.group->shape : nullptr;
}

bool HasEntry(ReductionComponent* r) { return r->items.count != 0 && r->items.currentIndex < r->items.count; }

// The shape or a member of the current entry's group, when not empty.
bool IsEmpty(const Shape* s) {
    if (s == nullptr) return true;
    // A hook, when set, decides emptiness; otherwise a shape with no anchors counts as empty.
    if (auto empty = TheExtractionPageHooks().shapeIsEmpty) return empty(s);
    return s->header.anchors.Count() == 0;
}

// True when the entry's own shape is non-empty; for an entry without its own shape, true when its
// group's shape or any one group member is non-empty, so a group whose members are all empty has
// no mask.
bool EntryHasMask(ReductionComponent* r) {
    if (!HasEntry(r)) return false;
    const ItemResultEntry& entry = r->items.entries[r->items.currentIndex];
    if (entry.shape != nullptr) return !IsEmpty(entry.shape);
    if (entry.group == nullptr) return false;
    if (entry.group->shape != nullptr && !IsEmpty(entry.group->shape)) return true;
    for (uint32_t i = 0; i < entry.group->memberCount; ++i)
        if (!IsEmpty(entry.group->members[i])) return true;
    return false;
}

// The current item's own shape, when it is, in a container, its container's current
// shape with the selection on: a file may be loaded into it.
Shape* SelectedItemShape(ReductionComponent* r) {
    if (!HasEntry(r)) return nullptr;
    Shape* s = r->items.entries[r->items.currentIndex].shape;
    if (s == nullptr) return nullptr;
    // A shape outside any container passes; one inside a container passes only while it is that
    // container's current shape and the container's selection flag is set.
    if (s->container != nullptr && (s->container->current != s || s->container->selectionFlag == 0)) return nullptr;
    return s;
}

// That shape may be saved when it is not empty.
Shape* SavableShape(ReductionComponent* r) {
    Shape* s = SelectedItemShape(r);
    return s != nullptr && !IsEmpty(s) ? s : nullptr;
}

// Reads CurrentItemShape rather than EntryShape, so a group entry's shape is not considered here;
// only the statistic and find-area roles measure an area.
bool MeasuresArea(ReductionComponent* r) {
    const Shape* s = r->CurrentItemShape();
    return s != nullptr && (s->header.role == kRoleStatistic || s->header.role == kRoleFindArea);
}

bool HoldsStatistic(ReductionComponent* r) {
    // The statistic block is read under the display lock; the lock is recursive, so a caller
    // already holding it on this thread does not deadlock.
    Hold hold(DisplayLock());
    const StatisticBlock* b = r->Statistic();
    return b != nullptr && b->filled != 0;
}

// Any one open table writer is enough to enable "Clean Table(s)"; null writers are skipped.
bool TableOpen(ReductionComponent* r) {
    for (const StatTableWriter* w : r->tableWriters)
        if (w != nullptr && w->IsOpen()) return true;
    return false;
}

// One callback per menu: a null row pointer means the menu is about to show and its entries are
// set up, otherwise rows[0] is the picked entry and rows[1] its sub-row. The element comes from
// the SharedMenu that OpenMenu filled in.
template <ExtractionMenu which>
void MenuCallback(gMenu*, const int32_t* rows, uint32_t) {
    UIElement* e = SharedMenuElement(MenuOf(which), kExtractionSlotCount);
    if (e == nullptr) return;
    if (rows == nullptr)
        ExtractionMenuPrepare(e, which);
    else
        ExtractionMenuCommand(e, which, rows[0], rows[1]);
}

// A still-valid menu is reused as is. Each group is a header row plus two rows, so entry 1 is the
// slice mask and entry 2 the statistic mask, and sub-rows 1 and 2 pick the kind: entry 2, sub 2
// gives kCreateKinds[1][1], the ellipse ("Circle"). If either group fails to add, the half-built
// menu is deleted and null returned.
gMenu* MakeCreateMenu(SharedMenu& m, gElement* owner) {
    if (m.menu != nullptr && gMenuIsMenu(m.menu)) return m.menu;
    m.menu = gMenuCreate(owner, &MenuCallback<ExtractionMenu::kCreate>, kMenuDefaultColour, 0, nullptr);
    if (m.menu == nullptr) return nullptr;
    gMenuRow slice[3] = {{"Slice mask"}, {"Line"}, {"Spline"}};
    gMenuRow statistic[3] = {{"Statistic mask"}, {"Rectangle"}, {"Circle"}};
    if (!gMenuAddItems(m.menu, slice, 3, true, 0, nullptr) || !gMenuAddItems(m.menu, statistic, 3, true, 0, nullptr)) {
        gMenuDelete(m.menu);
        m.menu = nullptr;
    }
    return m.menu;
}

// Opens the menu under the pressed button. A menu that is already open is left alone, so a second
// press does not pop it up again.
template <ExtractionMenu which>
void OpenMenu(gElement* button, uintptr_t data) {
    UIElement* e = Element(data);
    if (e == nullptr || button == nullptr || SlicePageReduction(e) == nullptr) return;
    SharedMenu& m = MenuOf(which);
    if (m.menu != nullptr && gMenuIsMenu(m.menu) && gMenuIsOpen(m.menu)) return;
    gMenu* menu = nullptr;
    if (which == ExtractionMenu::kCreate)
        menu = MakeCreateMenu(m, button);
    else if (which == ExtractionMenu::kFile)
        menu = MakeSharedMenu(m, button, &MenuCallback<which>, kFileLabels, 7);
    else
        menu = MakeSharedMenu(m, button, &MenuCallback<which>, kStatisticLabels, 11);
    if (menu == nullptr) return;
    // The menu is shared among pages, so on each open it is re-pointed at this button and this
    // element; the callback then acts on the page that opened it last.
    menu->ownerWidget = button;
    m.element = e;
    gMenuPopupAt(menu, button, 0);
}

template <ExtractionMenu which>
void MenuButtonGone(gElement* button) {
    ReleaseMenuButton(MenuOf(which), button);
}

// The button is registered with its menu, and MenuButtonGone releases that link when the button is
// destroyed.
template <ExtractionMenu which>
gElement* MenuButton(PageRows& r, float width, const char* text) {
    gElement* b = r.Button(38, width, text, &OpenMenu<which>);
    if (b != nullptr) HoldMenuButton(MenuOf(which), b, &MenuButtonGone<which>);
    return b;
}

// Climbs to the top-level window so the shape panel is parented there; with no button the parent
// stays null.
void EditMaskPressed(gElement* button, uintptr_t data) {
    UIElement* e = Element(data);
    if (e == nullptr || SlicePageReduction(e) == nullptr) return;
    gWindow* parent = button != nullptr ? button->window : nullptr;
    while (parent != nullptr && parent->parent != nullptr) parent = parent->parent;
    ShowEditShapePanel(parent);
}

// A read-only field: it keeps its width whatever text it shows.
gElement* TextBox(PageRows& r, float width) { return r.Field(width, "", nullptr); }

// Fills the slots in the order the kExt indices name them. A reduction whose name is one character
// long names the element; any other name, or none, gives the page title.
void BuildExtraction(UIElement* e, gElement** s) {
    if (e->name.empty()) {
        ReductionComponent* r = SlicePageReduction(e);
        const bool single = r != nullptr && r->name != nullptr && std::strlen(r->name) == 1;
        e->name = single ? r->name : kExtractionPageTitle;
    }
    PageRows r(e);
    s[kExtEditMask] = r.Button(40, 93.0f, "Edit Mask", &EditMaskPressed);
    s[kExtStatisticMenu] = MenuButton<ExtractionMenu::kStatistic>(r, 93.0f, "Statistic");
    r.NewRow();
    r.Label("Mask:");
    s[kExtCreateMenu] = MenuButton<ExtractionMenu::kCreate>(r, 82.0f, "Create");
    s[kExtFileMenu] = MenuButton<ExtractionMenu::kFile>(r, 93.0f, "File");
    r.NewRow();
    r.Label("Shape:");
    s[kExtShape] = r.Field(221.0f, "", nullptr);
    r.NewRow();
    r.Label("Mask:");
    s[kExtMask] = TextBox(r, 214.0f);
    r.NewRow();
    r.Label("Source:");
    s[kExtSource] = TextBox(r, 214.0f);
    r.NewRow();
    r.Label("List:");
    s[kExtList] = TextBox(r, 214.0f);
    // Clearing the word drops kEmptied, so the first refresh that finds no entry blanks the new
    // fields.
    e->word = 0;
}

void RefreshExtractionBlock(UIPage*, UIElement* e, int32_t) { RefreshExtractionPage(e); }

// Returns the reduction's page only while both are live and the page still shows this reduction; a
// page since switched to another component yields null.
UIPage* PageOf(ReductionComponent* r) {
    if (r == nullptr || !ComponentIsLive(r)) return nullptr;
    auto* page = static_cast<UIPage*>(r->pageWindow);
    return page != nullptr && UIPageIsLive(page) && page->current == r ? page : nullptr;
}

// The page is drawn through the shared component-page machinery, with BuildExtraction creating the
// widgets and RefreshExtractionBlock updating them.
bool ShowExtractionPage(UIPage* page, gWindow* window, int32_t pageId) {
    return ShowComponentPage(page, window, kViewBlockStyle, &ReductionPanelBuilder, kExtractionSlotCount,
                             kReductionExtractionIndex, kReductionPageTableSize, pageId, &BuildExtraction,
                             &RefreshExtractionBlock, nullptr);
}

}  // namespace

ExtractionPageHooks& TheExtractionPageHooks() {
    // The shape files and the mask savers by default; tests put recorders in their place.
    static ExtractionPageHooks hooks = [] {
        ExtractionPageHooks h;
        h.shapeIsEmpty = &ShapeIsEmpty;
        h.saveShapeFile = &SaveShapeFile;
        h.saveShapeAs = &SaveShapeAs;
        h.loadShapeAs = &LoadShapeAs;
        h.loadShapesInto = &LoadShapesInto;
        h.saveMasks = &SaveMasks;
        h.saveMasksByRole = &SaveMasksByRole;
        return h;
    }();
    return hooks;
}

// Only the last path part is shown: "/data/run1.img" becomes "run1.img", and a name without '/' is
// returned whole. Empty when there is no entry shape or the owning item is gone.
std::string ItemSourceName(ReductionComponent* r) {
    if (r == nullptr || EntryShape(r) == nullptr) return std::string();
    const ProjectItemBase* item = r->owner;
    if (item == nullptr || !ProjectItemIsLive(item)) return std::string();
    const std::string path = item->source.fileName;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The Extraction block is recognised as the element built by ReductionPanelBuilder at
// kReductionExtractionIndex + 1 with at least this page's slot count.
UIElement* ExtractionPageElement(ReductionComponent* r) {
    UIPage* page = PageOf(r);
    if (page == nullptr) return nullptr;
    for (UIElement* e : page->elements)
        if (e != nullptr && UIElementIsLive(e) && e->key == &ReductionPanelBuilder &&
            e->index == kReductionExtractionIndex + 1 && e->slots != nullptr && e->slotCount >= kExtractionSlotCount)
            return e;
    return nullptr;
}

// Fills the four text fields from the current entry's shape; when there is no shape, they are
// blanked once and the element is marked kEmptied.
void RefreshExtractionPage(UIElement* e) {
    if (Element(reinterpret_cast<uintptr_t>(e)) == nullptr) return;
    ReductionComponent* r = SlicePageReduction(e);
    if (r == nullptr) return;
    Shape* shape = EntryShape(r);
    if (shape == nullptr) {
        // While the page stays empty, later refreshes return here and do not blank and redraw the
        // fields again.
        if ((e->word & kEmptied) != 0) return;
        for (uint32_t slot : {kExtShape, kExtMask, kExtSource, kExtList}) ShowText(PageSlot(e, slot), "");
        SetWidgetEnabled(PageSlot(e, kExtShape), false);
        RedrawWidget(PageSlot(e, kExtShape));
        e->word |= kEmptied;
        return;
    }
    // Dropping the mark lets the next loss of the entry blank the fields once more.
    e->word &= ~kEmptied;
    // A visible statistic shape, for example, reads "Displayed, " followed by its role name; a
    // role with no name leaves only the state word.
    std::string mask = shape->state != kShapeHidden ? "Displayed" : "Hide";
    const char* role = ShapeRoleName(shape->header.role);
    if (role != nullptr && *role != '\0') mask = mask + ", " + role;
    ShowText(PageSlot(e, kExtMask), mask.c_str());
    const std::string source = ItemSourceName(r);
    ShowText(PageSlot(e, kExtSource), source.empty() ? "[src none]" : source.c_str());
    const bool named = shape->name != nullptr;
    ShowText(PageSlot(e, kExtShape), named ? shape->name : "");
    // The field is only re-enabled or disabled, and redrawn, when its state differs from whether
    // the shape has a name.
    if (gElement* field = PageSlot(e, kExtShape); field != nullptr && (field->enabled != 0) != named) {
        SetWidgetEnabled(field, named);
        RedrawWidget(field);
    }
    // The List field is always left blank here.
    ShowText(PageSlot(e, kExtList), "");
}

void ReductionRefreshExtractionPage(ReductionComponent* r) {
    // A pull on the playback thread may ask: the widgets are the user interface's.
    if (!ComponentUiUp() || static_cast<uint32_t>(platform::CurrentThreadId()) != gUiThreadId()) return;
    UIElement* e = ExtractionPageElement(r);
    if (e == nullptr) return;
    RefreshExtractionPage(e);
}

// The Extraction page is refreshed first, then the slice page; each does its own checks.
void ReductionRefreshPages(ReductionComponent* r) {
    ReductionRefreshExtractionPage(r);
    ReductionRefreshSlicePage(r);
}

namespace {

// The "SLICE / STATISTIC" page lives in the options window of the container that hosts the
// Reduction's page; the container's title label over the "Extraction/Statistic" page is
// its state button: a press opens that window, a second press closes it.
void LinkOptionsWindow(UIPage* page) {
    constexpr uint32_t kClickAtPress = 0x20000000;
    for (ListNode* n = TheCUI().containers.head; n != nullptr; n = n->next) {
        auto* item = static_cast<ComponentBase*>(n->item);
        OptionsWindow* c = item != nullptr && ComponentIsLive(item) ? AsOptionsWindow(item) : nullptr;
        if (c == nullptr || c->ownPage != page) continue;
        UIWindowRecord* record = UIWindowRecordFind(c, kPageOptions);
        gElement* label = record != nullptr ? record->titleLabel : nullptr;
        // A label that already has a click handler is not linked again, and the search stops at
        // the first container showing this page, whether linked or not.
        if (label == nullptr || !gWgtIsLive(label) || label->onClick != nullptr) return;
        label->style |= kClickAtPress;
        gWgtSetHandler1(label, &StateButtonPress, reinterpret_cast<uintptr_t>(record));
        return;
    }
}

}  // namespace

// Returns 1 when the requested page was shown and 0 otherwise, including when the page is not live
// or does not show a live ReductionComponent. Page ids 0 and 1 give the Extraction page,
// kPageOptions the slice page, and kPageRefresh both.
int32_t ReductionPanelBuilder(PageWindow* pw, void* window, int32_t pageId) {
    auto* page = static_cast<UIPage*>(pw);
    if (page == nullptr || !UIPageIsLive(page) || page->current == nullptr || !ComponentIsLive(page->current) ||
        dynamic_cast<ReductionComponent*>(page->current) == nullptr)
        return 0;
    auto* w = static_cast<gWindow*>(window);
    // A window that fails validation is passed on as null.
    if (w != nullptr && gWinValidate(w) == nullptr) w = nullptr;
    // The page is named as its first block when it has no name yet (the tab that shows it
    // carries this name).
    if (page->name.empty()) {
        const auto* r = static_cast<const ReductionComponent*>(page->current);
        const bool single = r->name != nullptr && std::strlen(r->name) == 1;
        page->name = single ? r->name : kExtractionPageTitle;
    }
    if (pageId == 0 || pageId == 1) {
        const bool shown = ShowExtractionPage(page, w, pageId);
        // The page's liveness is checked again after showing it, before the options window's label
        // is linked to it.
        if (shown && UIPageIsLive(page)) LinkOptionsWindow(page);
        return shown ? 1 : 0;
    }
    if (pageId == kPageOptions) return ShowSlicePage(page, w, pageId) ? 1 : 0;
    if (pageId == kPageRefresh) {
        // Both pages are refreshed even when the first fails; the result is 1 only if both
        // succeed.
        const bool a = ShowExtractionPage(page, w, pageId);
        const bool b = ShowSlicePage(page, w, pageId);
        return a && b ? 1 : 0;
    }
    return 0;
}

// Gives the shared menu only while it still exists as a menu.
gMenu* ExtractionPageMenu(ExtractionMenu which) {
    SharedMenu& m = MenuOf(which);
    return m.menu != nullptr && gMenuIsMenu(m.menu) ? m.menu : nullptr;
}

bool ExtractionEntryEnabled(UIElement* e, ExtractionMenu which, int32_t entry) {
    ReductionComponent* r = SlicePageReduction(e);
    if (r == nullptr) return false;
    if (which == ExtractionMenu::kFile) {
        if (entry >= kFileSave && entry <= kFileSaveDataAs) return SavableShape(r) != nullptr;
        // A file loads into the selected shape, else into the view as shapes of its own.
        if (entry == kFileLoad) return SelectedItemShape(r) != nullptr || r->node.Display() != nullptr;
        // Saving all needs a mask somewhere in the current entry, its own shape or its group's.
        return entry == kFileSaveAll || entry == kFileSaveAllAs ? EntryHasMask(r) : false;
    }
    if (which == ExtractionMenu::kStatistic) {
        if (entry == kStatView) return true;
        if (entry == kStatClean) return TableOpen(r);
        // Add, Save As and Save As Text need a current shape that measures an area and a filled
        // statistic block; "Clean" was settled on the line above.
        return entry >= kStatAdd && entry <= kStatSaveText && MeasuresArea(r) && HoldsStatistic(r);
    }
    return true;
}

// Sets each numbered entry's disabled state from ExtractionEntryEnabled; the Create menu is left
// as built. The File menu has kFileLoad, that is 6, entries and the Statistic menu 7.
void ExtractionMenuPrepare(UIElement* e, ExtractionMenu which) {
    ReductionComponent* r = SlicePageReduction(e);
    if (r == nullptr || which == ExtractionMenu::kCreate) return;
    SharedMenu& m = MenuOf(which);
    const int32_t entries = which == ExtractionMenu::kFile ? kFileLoad : 7;
    for (int32_t n = 1; n <= entries; ++n) {
        bool checked = false;
        // Only "View" can be checked, and only when the toolPageShown hook is set and reports the
        // tool page as shown.
        if (which == ExtractionMenu::kStatistic && n == kStatView) {
            auto shown = TheExtractionPageHooks().toolPageShown;
            checked = shown != nullptr && shown(r);
        }
        SetMenuEntry(m, n, !ExtractionEntryEnabled(e, which, n), checked);
    }
}

// Runs a picked menu entry for the reduction behind this element, doing nothing once either the
// reduction or the element is gone.
void ExtractionMenuCommand(UIElement* e, ExtractionMenu which, int32_t entry, int32_t sub) {
    ReductionComponent* r = SlicePageReduction(e);
    if (r == nullptr || Element(reinterpret_cast<uintptr_t>(e)) == nullptr) return;
    const ExtractionPageHooks& hooks = TheExtractionPageHooks();
    switch (which) {
        case ExtractionMenu::kCreate:
            // Out-of-range rows are ignored, so only the four cells of kCreateKinds can be
            // reached.
            if (entry >= 1 && entry <= 2 && sub >= 1 && sub <= 2)
                CreateReductionItem(r, false, true, kCreateKinds[entry - 1][sub - 1]);
            break;
        case ExtractionMenu::kFile: {
            // Enablement is checked again here, because the shapes may have changed between the
            // menu's setup and the pick.
            if (!ExtractionEntryEnabled(e, which, entry)) return;
            // Loading targets the selected shape even when it is empty; saving needs a non-empty
            // one.
            Shape* shape = entry == kFileLoad ? SelectedItemShape(r) : SavableShape(r);
            if (entry == kFileLoad) {
                // The shape may have another kind, role and name now, or the view new shapes.
                const bool loaded = shape != nullptr ? hooks.loadShapeAs != nullptr && hooks.loadShapeAs(shape)
                                                     : hooks.loadShapesInto != nullptr &&
                                                           hooks.loadShapesInto(r->node.Display());
                // The pages are refreshed only when a hook was set and reported a load.
                if (loaded) ReductionRefreshPages(r);
            }
            else if (entry == kFileSave && hooks.saveShapeFile != nullptr)
                hooks.saveShapeFile(shape, nullptr, 1, 0, true);
            else if ((entry == kFileSaveAs || entry == kFileSaveDataAs) && hooks.saveShapeAs != nullptr)
                hooks.saveShapeAs(shape, entry == kFileSaveAs ? 1 : 0, -512);
            else if (entry == kFileSaveAll && hooks.saveMasks != nullptr)
                hooks.saveMasks(&r->items, nullptr, true, true, 1, kAnyRole);
            else if (entry == kFileSaveAllAs && hooks.saveMasksByRole != nullptr)
                hooks.saveMasksByRole(&r->items, -2, 1, kAnyRole);
            break;
        }
        case ExtractionMenu::kStatistic:
            // "View" skips the enablement check, matching its always-enabled state, and does
            // nothing without the refreshToolPage hook.
            if (entry == kStatView) {
                if (hooks.refreshToolPage != nullptr) hooks.refreshToolPage(r);
                return;
            }
            if (!ExtractionEntryEnabled(e, which, entry)) return;
            if (entry == kStatAdd)
                AddToStatisticTable(r, kStatValueTable);
            else if (entry == kStatAddCoord)
                AddToStatisticTable(r, kStatCoordTable);
            else if (entry == kStatSaveAs)
                SaveStatisticDialog(r, kStatValueTable);
            else if (entry == kStatSaveCoordAs)
                SaveStatisticDialog(r, kStatCoordTable);
            else if (entry == kStatSaveText)
                SaveStatisticDialog(r, kStatReport);
            else if (entry == kStatClean)
                CloseStatisticTables(r);
            break;
    }
}

}  // namespace orva
