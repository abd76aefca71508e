/*
 * Runs one display cell: a component that shows the data of its port's output windows inside a
 * widget of a host window. A registry of live cells, a replaceable table of display hooks and the
 * display lock are shared by every cell. Data arrival, pipeline events and playback steps poll the
 * cell's devices under the lock and then mark, paint or globally refresh at a requested redraw
 * level. Page messages are forwarded up each device's chain. The rest keeps the widget's plot area
 * clear of the rulers, paints the layers under clip planes, and feeds the workspace preview and
 * the statistics list. A cell is made by CreateDisplayCell, which also makes its widget through
 * CreateDisplayWidget.
 */
#include "views/display_cell.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "app/cui.h"
#include "app/field_readers.h"
#include "app/property_pages.h"
#include "app/ui_elements.h"
#include "common/global_buffer.h"
#include "common/log.h"
#include "framework/display_lock.h"
#include "shapes/shape_container.h"
#include "shapes/ui/shape_drawing.h"
#include "toolkit/histogram_chart.h"
#include "toolkit/list_control.h"
#include "views/select_tab_page.h"
#include "toolkit/layout.h"
#include "toolkit/painters.h"
#include "toolkit/list_control.h"
#include "toolkit/widget.h"
#include "toolkit/widget_props.h"
#include "toolkit/window.h"
#include "app/graphics_window.h"
#include "app/output_device.h"
#include "views/display_playback.h"
#include "views/playback.h"
#include "views/workspace_readouts.h"
#include "views/playback.h"
#include "views/workspace.h"

namespace orva {

namespace {

// The constructor inserts every cell and the destructor erases it as its last step. AsDisplayCell
// only casts a pointer found here, so a widget's stale handlerData or a foreign component gives
// null. A function-local static, built on first use.
std::unordered_set<const void*>& LiveCells() {
    static std::unordered_set<const void*> cells;
    return cells;
}

// The window flags under which a window may not draw its display lists.
constexpr uint32_t kNoListsMask = 0x1C;
// The widget style bit of a cell's widget.
constexpr uint32_t kCellWidgetStyleBit = 0x200000;
// Creation style of the cell's widget.
constexpr uint32_t kCellWidgetCreate = 0x44000000;

// Most entry points return early without the UI, so no widget or GL calls are made then.
bool UiUp() { return ComponentUiUp(); }

// Painting goes through the hook table so it can be replaced; a null hook paints nothing.
void PaintWhole(gWindow* w) {
    DisplayHooks& h = TheDisplayHooks();
    if (h.paintWindow != nullptr) h.paintWindow(w);
}

// A missing hook counts as failure, so callers such as PaintWindowNow leave the window marked
// instead of painting.
bool MakeCurrent(gWindow* w) {
    DisplayHooks& h = TheDisplayHooks();
    return h.makeCurrent != nullptr && h.makeCurrent(w);
}

void RefreshAll() {
    DisplayHooks& h = TheDisplayHooks();
    if (h.refreshAll != nullptr) h.refreshAll();
}

// The default paint hook: the viewport covers the whole client area before the toolkit paints and
// swaps.
void ToolkitPaint(gWindow* w) {
    glViewport(0, 0, w->clientWidth, w->clientHeight);
    gWinPaint(w);
    gWinSwapPainted(w);
}

// The default panel hook; the true argument is passed through to RefreshComponentPanels as it
// stands.
void RefreshPanels(ComponentBase* c) { RefreshComponentPanels(c, true); }

// False for a null window or when the services have no poll function; otherwise the poll's own
// answer.
bool PollWindow(OutputWindow* w) {
    const ComponentServices& s = TheComponentServices();
    return w != nullptr && s.pollComponentState != nullptr && s.pollComponentState(w);
}

// The preview of the active cell's workspace when it is on.
TextureView* LivePreview(DisplayComponent* cell) {
    // Null unless the cell is its workspace's active cell and the workspace's preview is on, so
    // inactive cells never touch the preview.
    WorkspaceComponent* ws = cell->workspace;
    if (ws == nullptr || !cell->IsActive() || ws->previewOn == 0) return nullptr;
    return &ws->preview;
}

// A rendered preview that has no frame any more: its picture released in its window's
// context and the window marked. A chart draws its strip into the preview itself, so a
// picture there counts as rendered too.
void ClearPreview(WorkspaceComponent* ws) {
    // Nothing to do when the preview was not rendered and holds no image. The picture is released
    // only when the preview window's context can be made current, but the window is marked either
    // way (MarkWindowForRedraw ignores null).
    if (ws == nullptr || (ws->previewRendered == 0 && ws->preview.image.count == 0)) return;
    ws->previewRendered = 0;
    gWindow* w = ws->preview.widget != nullptr ? ws->preview.widget->window : nullptr;
    if (w != nullptr && MakeCurrent(w)) ws->preview.image.Release();
    MarkWindowForRedraw(w);
}

// A window shows data only when it has a current element with a producer.
bool HasProducer(const OutputWindow* w) { return w != nullptr && w->current != nullptr && w->current->HasProducer(); }

// The cell's statistics list while it lives. Its page window may go first when the
// program ends (a page shown at start was made before the windows it is destroyed after):
// the list went with it and is forgotten.
ListCtrl* LiveStatisticsList(DisplayComponent* cell) {
    // The list and its window are forgotten together, so the two fields stay null or set as a
    // pair.
    if (cell->statisticsList != nullptr && !ListCtrl::IsLive(cell->statisticsList)) {
        cell->statisticsList = nullptr;
        cell->statisticsWindow = nullptr;
    }
    return cell->statisticsList;
}

}  // namespace

// ---- Hooks ------------------------------------------------------------------------------------------

void DisplayHooksDefaults(DisplayHooks* h) {
    *h = DisplayHooks{};
    // Only these four hooks get defaults; the rest stay null from DisplayHooks{}, and every caller
    // tests a hook before calling it.
    h->paintWindow = &ToolkitPaint;
    h->makeCurrent = &gWinMakeCurrent;
    h->refreshAll = &gWinRefreshAll;
    h->refreshPanels = &RefreshPanels;
}

// One table for the process, filled with the defaults on first use; callers may overwrite its
// fields to redirect painting and refreshes.
DisplayHooks& TheDisplayHooks() {
    static DisplayHooks hooks = [] {
        DisplayHooks h;
        DisplayHooksDefaults(&h);
        return h;
    }();
    return hooks;
}

// ---- Small records -----------------------------------------------------------------------------------

void CellViewStateReset(CellViewState* state) {
    // Null-tolerant. Only the two bits of mask 0xC00000 are cleared from modeBits, so its other
    // bits survive; factor goes back to 1.0 and counter to 1.
    if (state == nullptr) return;
    state->flags[0] = state->flags[1] = 0;
    state->words[0] = state->words[1] = 0;
    state->factor = 1.0;
    state->modeBits &= ~0xC00000u;
    state->counter = 1;
}

// NaN fails the `<` test and gives 0; any value at or above kPlotSizeClamp gives kPlotSizeLimit;
// at or below -2^31 gives INT32_MIN. Otherwise the cast truncates toward zero: 99.7f gives 99,
// -3.5f gives -3.
int32_t PlotSizeFromFloat(float size) {
    if (!(size < kPlotSizeClamp)) return std::isnan(size) ? 0 : kPlotSizeLimit;
    if (size <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(size);
}

// ---- Redraw levels -------------------------------------------------------------------------------------

void MarkWindowForRedraw(gWindow* window) {
    // Sets the dirty level that PaintWindowNow, Draw and the direct paint in DisplayRequestRedraw
    // clear back to 0 once they have painted.
    if (window != nullptr) window->dirty = 7;
}

// True only when the window was painted. With checkState a window in a kNotDrawnMask state is only
// marked, and its pending-update word is zeroed after painting; without it neither happens. A
// window whose context cannot be made current stays marked for a later paint.
bool PaintWindowNow(gWindow* window, bool checkState) {
    if (window == nullptr) return false;
    if (checkState && (window->state & kNotDrawnMask) != 0) {
        MarkWindowForRedraw(window);
        return false;
    }
    if (!MakeCurrent(window)) {
        MarkWindowForRedraw(window);
        return false;
    }
    PaintWhole(window);
    if (checkState && window->pendingUpdate != nullptr) *window->pendingUpdate = 0;
    window->dirty = 0;
    return true;
}

// The cell is always marked and its panels refreshed. For the workspace's active cell the pages
// are refreshed too, and a freshly rendered preview raises the level to kRedrawAll. Example:
// active cell, level kRedrawMark, preview rendered → level kRedrawAll; the coordinate-text
// shortcut needs kRedrawNow so it is skipped; RefreshAll runs. Level 6 or kRedrawNow paints the
// cell directly, kRedrawAll refreshes all, and any other level leaves only the mark.
void DisplayRequestRedraw(DisplayComponent* cell, int32_t level) {
    if (cell == nullptr) return;
    DisplayHooks& h = TheDisplayHooks();
    MarkWindowForRedraw(cell->window);
    if (h.refreshPanels != nullptr) h.refreshPanels(cell);
    WorkspaceComponent* ws = cell->workspace;
    if (ws != nullptr && ws->activeCell == cell) {
        if (h.refreshViewModePage != nullptr) h.refreshViewModePage(ws);
        if (h.refreshFollowingPages != nullptr) h.refreshFollowingPages(ws);
        if (cell->RenderPreview()) level = kRedrawAll;
        if (h.updateCoordText != nullptr && h.updateCoordText(ws) && level == kRedrawNow) {
            RefreshAll();
            return;
        }
    }
    if (level == 6 || level == kRedrawNow) {
        // The window stays marked when its context cannot be made current.
        if (cell->window != nullptr && MakeCurrent(cell->window)) {
            PaintWhole(cell->window);
            cell->window->dirty = 0;
        }
    } else if (level == kRedrawAll) {
        RefreshAll();
    }
}

// ---- Ready groups ----------------------------------------------------------------------------------------

void MarkGroupReady(OutputWindow* group, DeviceViewBase* device) {
    // A group whose allFrozen is set is left alone; otherwise the idle walk runs over it with this
    // device.
    if (group != nullptr && group->allFrozen == 0) GraphicsWindowAllIdleWalk(group, device);
}

// The Refresh state is kept in lastPullCode. From state 3 up the result is the delivery hook's
// answer, false without a hook. State 2 clears the group's allFrozen; states below 2 run the idle
// walk. Example: state 2 → allFrozen = 0, returns true; state 0 → idle walk, returns false.
bool PollDeviceAndGroup(DeviceViewBase* device) {
    if (device == nullptr) return false;
    int32_t state = device->Refresh();
    device->lastPullCode = state;
    OutputWindow* group = device->window;
    if (state >= 3) {
        // New data count only when the device took them.
        return device->deliverHook != nullptr && device->deliverHook(device);
    }
    if (state < 2) {
        MarkGroupReady(group, device);
    } else if (group != nullptr) {
        group->allFrozen = 0;
    }
    return state > 0;
}

// The cell's current device on an active or workspace-less cell is polled through the whole
// current window; any other device through itself and its group. Painting or marking happens only
// after the lock scope ends and only when the poll reported data. kRedrawNow is tested first
// because it would also pass the `>= kRedrawMark` test.
bool DisplayOnDataReady(int32_t level, DisplayComponent* cell, DeviceViewBase* device) {
    if (cell == nullptr || device == nullptr) return false;
    bool result;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        if (device == cell->currentDevice && cell->ActiveOrAlone()) {
            result = PollWindow(cell->currentWindow);
        } else {
            result = PollDeviceAndGroup(device);
        }
    }
    if (result) {
        if (level == kRedrawNow) {
            PaintWindowNow(cell->window, true);
        } else if (level >= kRedrawMark) {
            MarkWindowForRedraw(cell->window);
        }
    }
    return result;
}

// The current window is polled once for an active or lone cell, so its current device is skipped
// in the port walk rather than polled twice; frozen devices are skipped too. The window is marked
// whatever the polls return.
void RedeliverAll(DisplayComponent* cell) {
    if (cell == nullptr) return;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        bool alone = cell->ActiveOrAlone();
        if (alone) PollWindow(cell->currentWindow);
        OutPort* port = cell->port;
        for (DeviceViewBase* d = port != nullptr ? port->firstDevice : nullptr; d != nullptr; d = d->portNext) {
            if (d->frozen != 0) continue;
            if (alone && d == cell->currentDevice) continue;
            PollDeviceAndGroup(d);
        }
    }
    MarkWindowForRedraw(cell->window);
}

// ---- Pipeline events ----------------------------------------------------------------------------------------

void DisplayOnPipelineEvent(DisplayComponent* cell, int32_t event, int32_t level) {
    // Events outside 2..23 are dropped at once; events in that range without a case here fall to
    // the default and do nothing.
    if (cell == nullptr || event < 2 || event > 23) return;
    switch (event) {
        case kEventDataChanged: {
            DeviceViewBase* d = cell->currentDevice;
            // With no current device a data change is handled as a plain refresh.
            if (d == nullptr) {
                DisplayOnPipelineEvent(cell, kEventRefresh, level);
                return;
            }
            // The device's bindings: its window, else the primary window of its port.
            if (d->window != nullptr) {
                // With neither a device window nor a port primary window there is nothing bound,
                // and the event ends without a poll or redraw.
                ViewAttachConsumer(d->window, nullptr);
            } else if (d->port != nullptr && d->port->primaryWindow != nullptr) {
                ViewFindConsumer(d->port->primaryWindow);
            } else {
                return;
            }
            {
                std::lock_guard<std::recursive_mutex> hold(DisplayLock());
                PollWindow(cell->currentWindow);
            }
            DisplayRequestRedraw(cell, kRedrawMark);
            // The marking request above is always made; the level then decides whether the window
            // is marked again and whether everything is refreshed now.
            if (level >= kRedrawMark) {
                MarkWindowForRedraw(cell->window);
                if (level == kRedrawNow) RefreshAll();
            }
            return;
        }
        case kEventRemoveAllShapes:
            // Both shape events act only when the cell has an active shape container; this one
            // removes through RemoveShapesOf with no owner.
            if (cell->activeShapes != nullptr) cell->activeShapes->RemoveShapesOf(0, nullptr, 0, false);
            return;
        case kEventRemoveShape:
            if (cell->activeShapes != nullptr) {
                ShapeContainer* c = cell->activeShapes;
                // Removes the container's current shape.
                c->RemoveShape(0, nullptr, c->current, true, false, 0, nullptr);
            }
            return;
        case kEventDrawNow:
            // Levels below kRedrawMark ask for no drawing at all.
            if (level < kRedrawMark) return;
            if (level == kRedrawNow) {
                PaintWindowNow(cell->window, true);
            } else {
                MarkWindowForRedraw(cell->window);
            }
            return;
        case kEventRefresh:
        case kEventSelectionChanged:
            // Both events need the UI, a window and at least kRedrawMark. A selection change only
            // refreshes the select-tab page, and only for the active cell and when that hook
            // exists.
            if (!UiUp() || cell->window == nullptr || level < kRedrawMark) return;
            if (event == kEventSelectionChanged) {
                DisplayHooks& h = TheDisplayHooks();
                if (cell->IsActive() && h.refreshSelectTabPage != nullptr) h.refreshSelectTabPage(cell->workspace);
                return;
            }
            DisplayRequestRedraw(cell, kRedrawMark);
            MarkWindowForRedraw(cell->window);
            // Above level 5 the marked window is not left waiting: everything is refreshed now.
            if (level > 5) RefreshAll();
            return;
        default:
            return;
    }
}

// ---- The component ------------------------------------------------------------------------------------------

DisplayComponent* AsDisplayCell(ComponentBase* component) {
    // Only a pointer found in the live-cell registry is cast; null and unknown components give
    // null.
    if (component == nullptr || LiveCells().count(component) == 0) return nullptr;
    return static_cast<DisplayComponent*>(component);
}

size_t LiveDisplayCellCount() { return LiveCells().size(); }

// Copies the cell's current state into its host record and returns it. The preview pointer is null
// unless the cell has a live preview with a widget, and that value goes to both the readout page
// and the zoom page's lens.
GraphicsHost* DisplaySyncHost(DisplayComponent* cell) {
    if (cell == nullptr) return nullptr;
    GraphicsHost& h = cell->host;
    // The playback thread's pull reads the record too (under the display lock, while the
    // UI thread may paint): a field is written only when it changes.
    auto keep = [](auto& field, auto value) {
        if (field != value) field = value;
    };
    keep(h.window, cell->window);
    keep(h.view, cell->widget);
    keep(h.width, cell->plotWidth);
    keep(h.height, cell->plotHeight);
    keep(h.sliders, static_cast<SliderCtrl*>(&cell->rulers));
    ViewConsumer* view = cell->View();
    keep(h.shapes, view != nullptr ? view->shapes : nullptr);
    ListCtrl* statistics = LiveStatisticsList(cell);
    keep(h.statistics, statistics != nullptr ? statistics->widget : nullptr);
    keep(h.zoomPage, &cell->zoomPage);
    keep(h.readoutPage, &cell->readoutPage);
    // The preview shows the active cell's frame only.
    TextureView* preview = LivePreview(cell);
    if (preview != nullptr && preview->widget == nullptr) preview = nullptr;
    keep(cell->readoutPage.view, preview);
    keep(cell->zoomPage.lens, preview);
    return &h;
}

// The cell is registered before anything else so AsDisplayCell finds it at once. Rulers take their
// size from sizes or the defaults. Without a window the cell gets no panel builder, kind or name;
// CreateDisplayCell releases such a cell.
DisplayComponent::DisplayComponent(gWindow* w, const float* sizes)
    : DisplayCellBase(nullptr),
      rulers(sizes != nullptr ? sizes[0] : kRulerWidth, sizes != nullptr ? sizes[1] : kRulerHeight) {
    LiveCells().insert(this);
    AffineRecordInit(&affine);
    rulers.cell = this;
    if (w == nullptr) return;
    window = w;
    panelBuilder = &DisplayPanelBuilder;
    kind = 1;
    name = "Display";
}

// The steps run in a set order: playback forgets the cell, the rulers are hidden and the view
// resources released while the UI is up, and then the cell leaves its workspace. If it was the
// active cell, the cell GetCellByNumber returns from number 0 becomes active. The registry entry
// goes last.
DisplayComponent::~DisplayComponent() {
    // The timer may play this cell's frames or hold them paused: it lets go first.
    PlaybackForgetDisplay(this);
    bool up = UiUp();
    if (up) HideRulers(this);
    ReleaseViewResources();
    if (workspace != nullptr) {
        WorkspaceComponent* ws = workspace;
        bool wasActive = ws->activeCell == this;
        RemoveCell(ws, this);
        if (wasActive && up) {
            uint32_t number = 0;
            DisplayComponent* next = GetCellByNumber(ws, &number, true);
            ws->activeCell = next;
        }
    }
    if (up) RefreshAll();
    // The widget's back pointer and move handler are cleared before removal, so DisplayOfWidget
    // and layout callbacks no longer reach this cell.
    if (widget != nullptr && gWgtIsLive(widget)) {
        widget->handlerData = 0;
        widget->onMoved = nullptr;
        gWgtRemove(widget, true);
    }
    widget = nullptr;
    // Freed again here because ReleaseViewResources does nothing without the UI; std::free ignores
    // the null it leaves behind.
    std::free(scratch);
    scratch = nullptr;
    CellViewStateReset(&viewState);
    std::free(globalBlock);
    globalBlock = nullptr;
    LiveCells().erase(this);
}

// Without the UI nothing is released. The window is validated first and the lists deleted only
// when it is in none of the kNoListsMask states and its context is current; the ids are zeroed
// only in that same branch.
void DisplayComponent::ReleaseViewResources() {
    if (!UiUp()) return;
    CellViewStateReset(&viewState);
    std::free(scratch);
    scratch = nullptr;
    // The window may have gone before the cell (its workspace's page closed it).
    gWindow* w = gWinValidate(window);
    if (w != nullptr && (w->state & kNoListsMask) == 0 && MakeCurrent(w)) {
        for (uint32_t& list : displayLists) {
            if (list != 0) glDeleteLists(list, 1);
            list = 0;
        }
    }
    WorkspaceComponent* ws = workspace;
    // An unpinned lens of this active cell is switched off with it and its page refreshed; a
    // pinned lens stays on.
    if (ws != nullptr && ws->activeCell == this && ws->lens.on != 0 && ws->lens.pinned == 0) {
        ws->lens.on = 0;
        DisplayHooks& h = TheDisplayHooks();
        if (h.refreshLensPage != nullptr) h.refreshLensPage(ws);
    }
    MarkWindowForRedraw(w);
}

const ComponentId* DisplayComponent::GetClassId() const { return &kDisplayCellId; }

// The instance has no window, so it gets no name, kind or panel builder.
bool DisplayComponent::CreateInstance(ComponentObject** out) {
    if (out == nullptr) return false;
    *out = new DisplayComponent(nullptr, nullptr);
    return *out != nullptr;
}

// Answers exactly the three ids listed; AnswerInterface receives their count.
bool DisplayComponent::QueryInterface(const ComponentId* id, void** out) {
    static const ComponentId* const kSupported[] = {&kDisplayCellId, &kBaseId, &kComponentBaseId};
    return AnswerInterface(id, out, kSupported, 3);
}

// The cell exposes no property components and negotiates no input format: both always answer
// false.
bool DisplayComponent::QueryProperties(const ComponentId*, PropertyComponent**) { return false; }

bool DisplayComponent::NegotiateInput(ConsumerLink*, FormatRequest*) { return false; }

// The only input link is index 0, the current device's pin; null when there is no current device.
ConsumerLink* DisplayComponent::GetInputLink(int index) {
    if (index != 0 || currentDevice == nullptr) return nullptr;
    return &currentDevice->pin;
}

// Returns 2 when the poll delivered data and 0 otherwise; a redraw is requested in both cases.
int32_t DisplayComponent::Refresh(uint8_t) {
    bool delivered = false;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        if (currentDevice != nullptr) {
            delivered = ActiveOrAlone() ? PollWindow(currentWindow) : PollDeviceAndGroup(currentDevice);
        }
    }
    DisplayRequestRedraw(this, kRedrawMark);
    return delivered ? 2 : 0;
}

// Without the UI every message counts as handled. Code 1 hides both ruler widgets and resets the
// port's sources; codes 2 and 3 are swallowed; others go to ComponentOnSelect.
bool DisplayComponent::OnMessage(MessageRecord* m, uint32_t argument) {
    if (!UiUp()) return true;
    if (m == nullptr) return false;
    switch (m->code) {
        case 1:
            if (rulers.shown != 0) {
                rulers.hidden = 1;
                for (gElement* e : {rulers.widgetH, rulers.widgetV})
                    if (e != nullptr && gWgtIsLive(e)) e->shown = 0;
            }
            PortResetSources(port);
            return true;
        case 2:
        case 3:
            return true;
        default:
            return ComponentOnSelect(this, m, argument);
    }
}

namespace {

// Delivery to one receiver: the state rule, then its message handler and its page
// message operation (`end`: the answering one).
bool DeliverUpstream(ComponentBase* receiver, MessageRecord* m, uint32_t argument, bool end) {
    // A null receiver, null message or code 0 is refused. A query returns the receiver's answer; a
    // plain delivery always returns true.
    if (receiver == nullptr || m == nullptr || m->code == 0) return false;
    if (end) return ComponentDeliverMessageQuery(receiver, m, argument);
    ComponentDeliverMessage(receiver, m, argument);
    return true;
}

// Codes 256 to 301 go only up the current device's chain. A message tagged kMessageTagCode is
// rebuilt as a FrameMessage with the device's requested frame and section, and only for an enabled
// device. Other codes go to every enabled device with an upstream. The delivery is written before
// `|| any`, so later devices still receive the message after one has answered true.
bool ForwardMessage(DisplayComponent* cell, MessageRecord* m, uint32_t argument, bool end) {
    OutPort* port = cell->port;
    if (port == nullptr || m == nullptr || m->code == 0) return false;
    int32_t code = m->code;
    if (code >= 256 && code <= 301) {
        DeviceViewBase* d = cell->currentDevice;
        if (d == nullptr) return false;
        ComponentBase* up = d->pin.upstream;
        if (m->Tag() == kMessageTagCode) {
            // The device's input link, when it is enabled, gives its two parameters.
            if (up == nullptr || d->frozen != 0) return false;
            FrameMessage frame(code, static_cast<int32_t>(d->frameRequest.frame),
                               static_cast<int32_t>(d->frameRequest.section));
            return DeliverUpstream(up, &frame, argument, end);
        }
        return DeliverUpstream(up, m, argument, end);
    }
    bool any = false;
    for (DeviceViewBase* d = port->firstDevice; d != nullptr; d = d->portNext) {
        if (d->frozen != 0 || d->pin.upstream == nullptr) continue;
        any = DeliverUpstream(d->pin.upstream, m, argument, end) || any;
    }
    return any;
}

}  // namespace

// Delivery to each device's chain; the answer is discarded.
void DisplayComponent::SendPageMessage(MessageRecord* m, uint32_t argument) { ForwardMessage(this, m, argument, false); }

// True when at least one receiver answered the query.
bool DisplayComponent::QueryPageMessage(MessageRecord* m, uint32_t argument) {
    return ForwardMessage(this, m, argument, true);
}

// A gone port is handled as a pipeline event at marking level.
void DisplayComponent::OnPortGone(int32_t code) { OnPipelineEvent(code, kRedrawMark); }

// The snap option is copied into the host's shape options before the port that reads it is made.
// Nothrow new gives null on allocation failure.
OutPort* DisplayComponent::CreatePort() {
    host.shapeOptions.snapInvert = shapeSettings.snapOption;
    return new (std::nothrow) ViewConsumer(this, static_cast<int>(shapeSettings.snapOption));
}

// Null when the port is absent or not a ViewConsumer; callers test the result.
ViewConsumer* DisplayComponent::View() const { return dynamic_cast<ViewConsumer*>(port); }

GraphicsWindow* DisplayComponent::Graphics() const { return dynamic_cast<GraphicsWindow*>(currentWindow); }

bool DisplayComponent::ShowsData() const { return HasProducer(currentWindow); }

// Needs a workspace; ActiveOrAlone below is also true for a cell that has none.
bool DisplayComponent::IsActive() const { return workspace != nullptr && workspace->activeCell == this; }

bool DisplayComponent::ActiveOrAlone() const { return workspace == nullptr || workspace->activeCell == this; }

// Clears edit mode on the cell, its widget style and the host's drag state, then sets shape flag 1
// on the view's container.
void DisplayComponent::EndEditMode() {
    editMode = 0;
    if (widget != nullptr) widget->style &= ~kCellEditStyle;
    host.drag.state = 0;
    host.drag.mode = 0;
    ViewConsumer* v = View();
    if (v != nullptr && v->shapes != nullptr) static_cast<ShapeContainer*>(v->shapes)->SetShapesFlag(1, true);
}

// Edit mode and the active shapes end even without the UI. A partial reset clears the widget,
// rulers, colours, statistics, readout markers and the active cell's preview, and returns. A full
// reset needs a view and also resets the device view, turns the workspace preview off and hides
// its widget, releases the view resources and requests a redraw.
void DisplayComponent::ResetView(bool full) {
    EndEditMode();
    if (activeShapes != nullptr) {
        activeShapes->Activate(false);
        activeShapes = nullptr;
    }
    if (!UiUp()) return;
    ViewConsumer* v = View();
    if (v != nullptr && uiChart != nullptr) uiChart->Reset();
    WorkspaceComponent* ws = workspace;
    // Both readout markers of the workspace are cleared together; nothing happens without a
    // workspace.
    auto clearReadoutMarkers = [ws] {
        if (ws != nullptr) ws->readouts.markers[0] = ws->readouts.markers[1] = 0;
    };
    auto clearStatistics = [this] {
        if (ListCtrl* list = LiveStatisticsList(this)) ListCtrl::ClearValuesIfSet(list->widget);
    };
    if (!full) {
        if (widget != nullptr) gWgtClearValue(widget);
        HideRulers(this);
        if (window != nullptr) gWinSetColors(window, kCellDefaultColours);
        clearStatistics();
        clearReadoutMarkers();
        // The preview showed what the cell showed: it goes with it, and the data that
        // comes next draws its own.
        if (IsActive()) ClearPreview(ws);
        return;
    }
    if (v == nullptr) return;
    if (auto* device = dynamic_cast<OutputDevice*>(currentDevice)) device->ResetDeviceView(false);
    HideRulers(this);
    clearReadoutMarkers();
    if (ws != nullptr && ws->previewOn != 0 && IsActive()) {
        ws->previewOn = 0;
        ClearPreview(ws);
        if (ws->preview.widget != nullptr) {
            ws->preview.widget->shown = 0;
            MarkWindowForRedraw(ws->preview.widget->window);
        }
    }
    if (widget != nullptr) {
        gWgtClearValue(widget);
        gWgtDefaultColor(widget);
    }
    if (window != nullptr) gWinSetColors(window, kCellDefaultColours);
    EndEditMode();
    if (activeShapes != nullptr) {
        activeShapes->Activate(false);
        activeShapes = nullptr;
    }
    clearStatistics();
    if (uiChart != nullptr) uiChart->Reset();
    ReleaseViewResources();
    DisplayRequestRedraw(this, kRedrawMark);
}

// The view's container becomes the active one. When the workspace has a preview widget that is
// off, it is shown and turned on with its rendered flag cleared, so the next active redraw renders
// into it.
void DisplayComponent::ActivateShapes() {
    ViewConsumer* v = View();
    if (v == nullptr || v->shapes == nullptr) return;
    activeShapes = static_cast<ShapeContainer*>(v->shapes);
    activeShapes->Activate(true);
    WorkspaceComponent* ws = workspace;
    if (ws != nullptr && ws->preview.widget != nullptr && ws->previewOn == 0) {
        ws->preview.widget->shown = 1;
        ws->previewRendered = 0;
        MarkWindowForRedraw(ws->preview.widget->window);
        ws->previewOn = 1;
    }
}

// The rulers are placed first because DisplayGetPlotArea reads whether they are shown. The
// widget's current, placed and home positions all move to the plot area.
void DisplayComponent::Relayout() {
    RulersShowForCell(this);
    float area[4];
    DisplayGetPlotArea(this, area, 0);
    if (widget != nullptr) {
        widget->x = widget->placedX = widget->homeX = area[0];
        widget->y = widget->placedY = widget->homeY = area[1];
        widget->width = widget->cellWidth = area[2];
        widget->height = widget->cellHeight = area[3];
    }
    int32_t w = PlotSizeFromFloat(area[2]), h = PlotSizeFromFloat(area[3]);
    if (w != plotWidth || h != plotHeight) {
        plotWidth = w;
        plotHeight = h;
    }
    if (GraphicsWindow* gw = Graphics()) gw->OnActivate();
    if (workspace != nullptr) {
        // The workspace readout caches describe the old geometry and are invalidated; RedeliverAll
        // then polls every device again and marks the window.
        workspace->readouts.valuesCached = 0;
        workspace->readouts.channelsCached = 0;
        workspace->readouts.channelStale = 0;
    }
    RedeliverAll(this);
}

void DisplayComponent::Redraw() { DisplayRequestRedraw(this, kRedrawMark); }

// A graphics window sets its own colours; otherwise the plain window gets the default colours.
void DisplayComponent::ResetColours() {
    EndEditMode();
    if (GraphicsWindow* gw = Graphics()) {
        gw->SetColours(kCellDefaultColours);
    } else if (window != nullptr) {
        gWinSetColors(window, kCellDefaultColours);
    }
}

void DisplayComponent::OnPipelineEvent(int32_t event, int32_t level) { DisplayOnPipelineEvent(this, event, level); }

// Paints only a drawable window whose context can be made current; unlike PaintWindowNow it leaves
// a failed window's dirty level unchanged.
void DisplayComponent::Draw() {
    gWindow* w = window;
    if (w == nullptr || (w->state & kNotDrawnMask) != 0 || !MakeCurrent(w)) return;
    PaintWhole(w);
    w->dirty = 0;
}

// Clears the statistics values and the graphics window's zoom and scroll; without the UI nothing
// changes.
void DisplayComponent::ResetZoom() {
    if (!UiUp()) return;
    if (ListCtrl* list = LiveStatisticsList(this)) ListCtrl::ClearValuesIfSet(list->widget);
    if (GraphicsWindow* gw = Graphics()) gw->ResetZoomScroll();
}

namespace {

// The frame and section the device pulled last go up its chain as the selection
// (257): the Source at the head takes them as its current frame.
void SelectPulledFrame(DeviceViewBase* d) {
    // A device without an upstream or a frozen one sends nothing.
    ComponentBase* up = d != nullptr ? d->pin.upstream : nullptr;
    if (up == nullptr || d->frozen != 0) return;
    FrameMessage ask(257, d->frameRequest.frame, d->frameRequest.section);
    ComponentDeliverMessage(up, &ask, 0);
}

}  // namespace

// The player's current frame is read once, so every device gets the same one. Devices with fewer
// than two frames and frozen ones are skipped. Example: current 12 on a device with 10 frames
// requests frame 9. Each cell is collected once, so it is painted once after PlaybackStepRedraw.
void DisplayShowPlayedFrame(PortList* list) {
    if (list == nullptr) return;
    const int32_t current = list->player.current.load();
    std::vector<DisplayComponent*> cells;
    for (DeviceViewBase* d = list->firstDevice; d != nullptr; d = d->chainNext) {
        const int32_t frames = PlaybackFrameCount(d->pin.upstream);
        if (frames < 2 || d->frozen != 0) continue;
        // The device pulls this frame next; the preview selects the frame pulled last.
        d->frameRequest.frame = std::min(current, frames - 1);
        SelectPulledFrame(d);
        DisplayComponent* cell = AsDisplayCell(d->display);
        if (cell != nullptr && std::find(cells.begin(), cells.end(), cell) == cells.end()) cells.push_back(cell);
    }
    PlaybackStepRedraw(list);
    for (DisplayComponent* cell : cells) DisplayRequestRedraw(cell, kRedrawNow);
}

// Sends the device's last pulled frame upstream as the selection, then requests a full refresh so
// every page follows.
void DisplayFollowSteppedFrame(DisplayComponent* cell) {
    if (cell == nullptr) return;
    SelectPulledFrame(cell->currentDevice);
    DisplayRequestRedraw(cell, kRedrawAll);
}

// False without a current device or a live preview; a device with no upstream also clears the
// preview. The pulled frame is selected upstream before rendering. In mode 2 a source record that
// has a current entry but is not loaded gives no preview. Success sets previewRendered, which
// DisplayRequestRedraw reads to raise its level.
bool DisplayComponent::RenderPreview() {
    DeviceViewBase* d = currentDevice;
    TextureView* preview = LivePreview(this);
    if (d == nullptr || preview == nullptr) return false;
    if (d->pin.upstream == nullptr) {
        ClearPreview(workspace);
        return false;
    }
    SelectPulledFrame(d);
    if (mode == 2) {
        auto* record = static_cast<SourceHolder*>(GetCurrentSourceRecord());
        if (record != nullptr && !record->loaded && record->current != nullptr) return false;
    }
    GraphicsWindow* gw = Graphics();
    if (gw == nullptr) return false;
    // The preview of a new frame pulls and colours the whole frame, which on a large one
    // takes far longer than drawing what the cell already holds: a cell waiting for its
    // repaint is drawn first, so that its picture does not wait for the preview's.
    if (window != nullptr && window->dirty != 0 && gw->PicturePullsFrame()) PaintWindowNow(window, true);
    bool rendered = gw->RenderToTextureView(preview);
    if (rendered) workspace->previewRendered = 1;
    return rendered;
}

// ---- Creation ------------------------------------------------------------------------------------------

DisplayComponent* DisplayOfWidget(const gElement* widget) {
    // Only widgets of the display kind whose back pointer is a live cell give a cell.
    if (widget == nullptr || widget->kind != kDisplayWidgetKind) return nullptr;
    return AsDisplayCell(reinterpret_cast<ComponentBase*>(widget->handlerData));
}

// rect must point to four floats: position, then size; a zero width or height becomes 10. The cell
// needs a window to host the widget.
gElement* CreateDisplayWidget(DisplayComponent* cell, const float* rect) {
    if (cell == nullptr || cell->window == nullptr) return nullptr;
    WidgetDesc d;
    d.kind = kDisplayWidgetKind;
    d.style = kWsLeft | kWsTop | kWsNoPlace;
    d.width = d.cellWidth = rect[2] != 0 ? rect[2] : 10.0f;
    d.height = d.cellHeight = rect[3] != 0 ? rect[3] : 10.0f;
    d.offsetX = rect[0];
    d.offsetY = rect[1];
    d.state[1] = 0x01010101u;  // state, active, partial, enabled
    d.state[2] = 1;            // shown
    d.paint = &DisplayPaint;
    gElement* e = gWgtCreate(cell->window, nullptr, nullptr, &d, kCellWidgetCreate);
    if (e == nullptr) return nullptr;
    // The lens reads what the cells drew: it stays the last widget of the window.
    WorkspaceComponent* ws = cell->workspace;
    gElement* lens = ws != nullptr ? ws->lens.widget : nullptr;
    if (lens != nullptr && gWgtIsLive(lens) && lens->window == e->window) {
        gWgtUnlink(lens);
        gWgtLinkAfter(lens, nullptr);
    }
    // DisplayOfWidget turns this value back into the cell through the live-cell registry.
    e->handlerData = reinterpret_cast<uintptr_t>(static_cast<ComponentBase*>(cell));
    e->style |= kCellWidgetStyleBit;
    e->paintImpl = &DisplayPaint;
    e->onMoved = &DisplayOnWidgetLayout;
    cell->widget = e;
    return e;
}

// The host window falls back to the workspace's window, and narrow picks the narrower ruler. Each
// failure releases the cell and returns null.
DisplayComponent* CreateDisplayCell(ComponentUi* ui, WorkspaceComponent* workspace, gWindow* hostWindow,
                                    bool narrow) {
    if (!UiUp()) return nullptr;
    if (hostWindow == nullptr && workspace != nullptr) hostWindow = workspace->window;
    float sizes[2] = {narrow ? kRulerWidthNarrow : kRulerWidth, kRulerHeight};
    auto* cell = new DisplayComponent(hostWindow, sizes);
    if (cell == nullptr) return nullptr;
    if (cell->window == nullptr) {
        cell->Release();
        return nullptr;
    }
    if (auto* cui = dynamic_cast<CUI*>(ui)) cell->uiChart = &cui->histogram;
    if (ui != nullptr && !ui->AddComponent(cell)) {
        cell->Release();
        return nullptr;
    }
    // Set before the widget is made because CreateDisplayWidget reads it to keep the lens last.
    cell->workspace = workspace;
    const float rect[4] = {0.0f, 0.0f, 100.0f, 100.0f};
    if (CreateDisplayWidget(cell, rect) == nullptr) {
        LogPrintf("%s", "Can`t create workspace wgt");
        // Cleared before Release so the destructor skips the workspace steps for this cell.
        cell->workspace = nullptr;
        cell->Release();
        return nullptr;
    }
    // A live workspace statistics list is shared from the start; a cell made earlier adopts it
    // later in StatisticsListOf.
    if (workspace != nullptr && ListCtrl::IsLive(workspace->statisticsList)) {
        cell->statisticsList = workspace->statisticsList;
        cell->statisticsWindow = workspace->statisticsWindow;
    }
    return cell;
}

// ---- Geometry --------------------------------------------------------------------------------------------

void DisplaySetCellRect(DisplayComponent* cell, const float* rect) {
    // Copies all four values: x, y, width, height.
    if (cell == nullptr || rect == nullptr) return;
    std::copy(rect, rect + 4, cell->cellRect);
}

// Only the size changes; the position stays.
void DisplaySetCellSize(DisplayComponent* cell, const float* size) {
    if (cell == nullptr || size == nullptr) return;
    cell->cellRect[2] = size[0];
    cell->cellRect[3] = size[1];
}

// Scroll rows reduce the height first. Example: cellRect {10,20,300,200}, scaleShown[1] set with
// thickness[0]=40 → x=50, w=260; scaleShown[0] set with thickness[1]=30 → y=50, h=170. Hidden or
// unshown rulers leave the rect as it is. Width and height never go below kPlotMinimum.
void DisplayGetPlotArea(const DisplayComponent* cell, float out[4], int32_t scrollRows) {
    if (cell == nullptr || out == nullptr) return;
    float x = cell->cellRect[0], y = cell->cellRect[1], w = cell->cellRect[2], h = cell->cellRect[3];
    if (scrollRows > 0) h -= kScrollBarRow * static_cast<float>(scrollRows);
    const ViewRulers& r = cell->rulers;
    // The rulers sit at the cell's corner: the picture starts past them.
    if (r.hidden == 0 && r.shown != 0) {
        if (r.scaleShown[1] != 0) {
            float s = r.thickness[0] + cell->cellRect[0];
            w = w + cell->cellRect[0] - s;
            x = s;
        }
        if (r.scaleShown[0] != 0) {
            float t = r.thickness[1] + cell->cellRect[1];
            h = h + cell->cellRect[1] - t;
            y = t;
        }
    }
    out[0] = x;
    out[1] = y;
    out[2] = std::max(w, kPlotMinimum);
    out[3] = std::max(h, kPlotMinimum);
}

// The widget's size is the cell size shortened by how far the widget sits past the cell origin on
// each side with a shown scale. Example: cell x 10, widget x 50, width 300 → 260. Layout is redone
// only when the size changed.
void DisplayApplyRulerOrigin(DisplayComponent* cell) {
    if (cell == nullptr) return;
    float w = cell->cellRect[2], h = cell->cellRect[3];
    gElement* e = cell->widget;
    const ViewRulers& r = cell->rulers;
    if (r.hidden == 0 && r.shown != 0 && e != nullptr) {
        if (r.scaleShown[1] != 0) w += cell->cellRect[0] - e->x;
        if (r.scaleShown[0] != 0) h += cell->cellRect[1] - e->y;
    }
    w = std::max(w, kPlotMinimum);
    h = std::max(h, kPlotMinimum);
    if (e == nullptr) return;
    if (w != e->width || h != e->height) {
        e->width = e->cellWidth = w;
        e->height = e->cellHeight = h;
        DisplayOnWidgetLayout(e);
    }
}

// ---- Painting --------------------------------------------------------------------------------------------

void DisplayPaint(gElement* e) {
    // While picking, the shape glyphs are named first, then the widget's rectangle; nothing is
    // drawn.
    DisplayComponent* cell = DisplayOfWidget(e);
    if (cell == nullptr) return;
    if (gIsPicking()) {
        // The shapes on the picture come first: a click on one picks the shape.
        ViewConsumer* shown = cell->View();
        if (shown != nullptr && shown->shapes != nullptr) {
            PickShapeGlyphs(static_cast<const ShapeContainer*>(shown->shapes));
            glLoadName(e->serial);
        }
        gPickRect(e->x, e->y, e->x + e->width, e->y + e->height);
        return;
    }
    ViewConsumer* view = cell->View();
    if (view == nullptr || cell->currentWindow == nullptr) return;
    gWindow* w = e->window;
    if (w == nullptr) return;
    // A y-down orthographic projection over the client area, with the modelview at the widget's
    // origin.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w->clientWidth, w->clientHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(e->x, e->y, 0);
    // GL fixes a clip plane in the modelview current when it is set, so these planes bound
    // 0..plotWidth and 0..plotHeight at the widget's origin. The host offset applied after them
    // scrolls the picture but not the clip.
    const double planes[4][4] = {{1, 0, 0, 0},
                                 {-1, 0, 0, static_cast<double>(cell->plotWidth)},
                                 {0, 1, 0, 0},
                                 {0, -1, 0, static_cast<double>(cell->plotHeight)}};
    for (int i = 0; i < 4; ++i) {
        glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
        glEnable(GL_CLIP_PLANE0 + i);
    }
    if (cell->host.offsetX != 0 || cell->host.offsetY != 0)
        glTranslatef(static_cast<float>(cell->host.offsetX), static_cast<float>(cell->host.offsetY), 0);
    // The layers of the view: each window of the port draws itself, in list order.
    for (OutputWindow* layer = view->firstWindow; layer != nullptr; layer = layer->next) {
        auto* gw = dynamic_cast<GraphicsWindow*>(layer);
        if (gw == nullptr || gw->draw == nullptr) continue;
        glPushMatrix();
        gw->draw(gw);
        glPopMatrix();
    }
    // The grid lies over the picture, fixed to the plot area (not scrolled with it).
    if (cell->grid.shown != 0) {
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(e->x, e->y, 0);
        DisplayGridDraw(cell->grid, DisplayShowsChart(cell), cell->plotWidth, cell->plotHeight);
        glPopMatrix();
    }
    // Both matrix stacks are popped back and the modelview is left current, as the caller had it.
    for (int i = 0; i < 4; ++i) glDisable(GL_CLIP_PLANE0 + i);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // The rulers, painted after the picture, label the frame where it was just drawn: a
    // re-centred or kept-in-view frame moves without a slider update of its own. (A chart
    // places its scales with each change of its view.)
    if (cell->rulers.shown != 0 && cell->rulers.hidden == 0 && cell->rulers.target == cell->currentWindow &&
        !DisplayShowsChart(cell)) {
        if (auto* target = dynamic_cast<GraphicsWindow*>(cell->rulers.target)) target->PlaceSliders();
    }
}

// ---- Requests -------------------------------------------------------------------------------------------------

bool DisplayRemoveShapes(DisplayComponent* cell, bool all, const void* owner) {
    // False without the UI, a cell or a window; true without an active container, since there is
    // nothing to remove. Removing by a non-null owner records no undo.
    if (!UiUp() || cell == nullptr || cell->window == nullptr) return false;
    ShapeContainer* c = cell->activeShapes;
    if (c == nullptr) return true;
    if (!all) {
        // A deleted shape comes back with Ctrl+Z.
        c->RemoveShape(0, nullptr, c->current, true, false, kUndoModeRecord, nullptr);
    } else {
        // The user's Delete All comes back with Ctrl+Z too; the shapes of an owner that goes
        // go with it.
        c->RemoveShapesOf(0, owner, owner == nullptr ? kUndoModeRecord : kUndoModeNone, false);
    }
    return true;
}

// Only for the active cell, so the workspace is set below. A graphics window selects by itself.
// Otherwise the 1-based number becomes an index clamped to the channels: number 0 gives 0; number
// 5 with 3 channels gives 2. False when the index is unchanged.
bool DisplaySelectChannel(DisplayComponent* cell, int32_t number) {
    if (cell == nullptr || !cell->IsActive()) return false;
    if (GraphicsWindow* gw = cell->Graphics()) return gw->SelectChannel(number);
    WorkspaceReadouts& r = cell->workspace->readouts;
    int32_t index = number <= 0 ? 0 : number - 1;
    if (index >= r.channelCount) index = r.channelCount > 0 ? r.channelCount - 1 : 0;
    if (index == r.selectedChannel) return false;
    r.selectedChannel = index;
    r.channelStale = 1;
    r.channelsCached = 0;
    return true;
}

// Needs both a port and a port list; starts playback on the shared event timer.
bool DisplayTogglePlayback(DisplayComponent* cell) {
    if (cell == nullptr || cell->port == nullptr || cell->portList == nullptr) return false;
    return PlaybackStart(&TheEventTimer(), cell, 1);
}

// The statistics window's userData must hold an options window; otherwise nothing is refreshed.
void DisplayRefreshToolPage(DisplayComponent* cell) {
    if (cell == nullptr || cell->statisticsWindow == nullptr) return;
    auto* holder = static_cast<ComponentBase*>(cell->statisticsWindow->userData);
    OptionsWindow* c = AsOptionsWindow(holder);
    if (c == nullptr) return;
    OptionsRefreshStandardPage(c, cell->statisticsWindow);
}

namespace {
// The cell's statistics list, when its window is there. A cell made before its
// workspace's list was takes the workspace's now.
ListCtrl* StatisticsListOf(DisplayComponent* cell) {
    // Null when the list or its window is gone or the window no longer validates.
    if (cell == nullptr) return nullptr;
    if (cell->statisticsList == nullptr && cell->workspace != nullptr &&
        ListCtrl::IsLive(cell->workspace->statisticsList)) {
        cell->statisticsList = cell->workspace->statisticsList;
        cell->statisticsWindow = cell->workspace->statisticsWindow;
    }
    ListCtrl* list = LiveStatisticsList(cell);
    if (list == nullptr || cell->statisticsWindow == nullptr || gWinValidate(cell->statisticsWindow) == nullptr)
        return nullptr;
    return list;
}
}  // namespace

// The list is switched to the region table before filling; false when that fails or the fill
// reports nothing.
bool DisplayShowRegionStatistics(DisplayComponent* cell, const StatisticsRecord& statistics) {
    ListCtrl* list = StatisticsListOf(cell);
    if (list == nullptr || !StatisticListUseTable(list, StatRegionTable())) return false;
    ListStatPanel panel(list);
    return HistogramChart::FillRegion(&panel, &statistics) != 0;
}

// Same as above with the statistics table and the interval.
bool DisplayShowStatisticsList(DisplayComponent* cell, double interval, const StatisticsRecord& statistics) {
    ListCtrl* list = StatisticsListOf(cell);
    if (list == nullptr || !StatisticListUseTable(list, StatListDesc())) return false;
    ListStatPanel panel(list);
    return HistogramChart::FillStatistics(&panel, interval, &statistics) != 0;
}

void DisplayClearStatistics(DisplayComponent* cell) {
    if (ListCtrl* list = StatisticsListOf(cell)) ListCtrl::ClearValuesIfSet(list->widget);
}

// False without a statistics window; otherwise whether the validated window is shown now.
bool DisplayChartVisible(const DisplayComponent* cell) {
    if (cell == nullptr || cell->statisticsWindow == nullptr) return false;
    gWindow* w = gWinValidate(cell->statisticsWindow);
    return gWinShownNow(w);
}

// Returns 0 for a dead page, a page owned by another builder or a non-cell. kPageRefresh refreshes
// the tool panel. Without widgetArg the answer is 1. Pages -1 and 1 build the tool panel. Page 0
// lays the cell out only in its own window and returns 2.
int32_t DisplayPanelBuilder(PageWindow* page, void* widgetArg, int32_t pageId) {
    auto* record = static_cast<UIPage*>(page);
    if (!UIPageIsLive(record) || !UIElementMatchesOwner(record, &DisplayPanelBuilder)) return 0;
    DisplayComponent* cell = AsDisplayCell(record->current);
    if (cell == nullptr) return 0;
    GraphicsWindow* gw = cell->Graphics();
    if (pageId == kPageRefresh) {
        if (gw == nullptr) return 0;
        gw->RefreshToolPanel(0);
        return 1;
    }
    if (widgetArg == nullptr) return 1;
    if (pageId == -1 || pageId == 1) {
        bool built = gw != nullptr && gw->BuildToolPanel(pageId);
        return built ? 1 : 0;
    }
    if (pageId != 0) return 0;
    auto* target = static_cast<gWindow*>(widgetArg);
    // The first target seen is kept as the page element, even when it is not the cell's window.
    if (cell->pageElement == nullptr) cell->pageElement = reinterpret_cast<gElement*>(target);
    if (target != cell->window) return 0;
    WorkspaceComponent* ws = cell->workspace;
    if (ws != nullptr && ws->cellArea != nullptr) {
        const float rect[4] = {ws->cellArea->x, ws->cellArea->y, ws->cellArea->width, ws->cellArea->height};
        DisplaySetCellRect(cell, rect);
    }
    if (cell->rulers.shown != 0 && cell->rulers.hidden == 0)
        RulersPlace(&cell->rulers, cell->cellRect[0], cell->cellRect[1], cell->cellRect[2], cell->cellRect[3]);
    float area[4];
    DisplayGetPlotArea(cell, area, 0);
    if (cell->widget != nullptr) {
        cell->widget->x = area[0];
        cell->widget->y = area[1];
        cell->widget->width = cell->widget->cellWidth = area[2];
        cell->widget->height = cell->widget->cellHeight = area[3];
    }
    cell->plotWidth = PlotSizeFromFloat(area[2]);
    cell->plotHeight = PlotSizeFromFloat(area[3]);
    return 2;
}

// Acts only with the UI and once no producer is left. The preview and readouts go for an active
// cell, then the shapes are deactivated, the statistics cleared, the graphics view reset and the
// window marked.
void DisplayDataClosed(DisplayComponent* cell) {
    if (cell == nullptr || !UiUp() || HasProducer(cell->currentWindow)) return;
    DisplayDataGone(cell);
    if (cell->activeShapes != nullptr) {
        cell->activeShapes->Activate(false);
        cell->activeShapes = nullptr;
    }
    DisplayClearStatistics(cell);
    if (GraphicsWindow* gw = cell->Graphics()) gw->ResetView(true);
    MarkWindowForRedraw(cell->window);
}

// Only the active cell owns the preview and readouts, so other cells leave them alone.
void DisplayDataGone(DisplayComponent* cell) {
    if (cell == nullptr || !UiUp() || !cell->IsActive()) return;
    ClearPreview(cell->workspace);
    WorkspaceClearReadouts(cell->workspace);
}

// ---- Repaint from the image window ---------------------------------------------------------------------------

void DisplayRepaint(DisplayComponent* cell) {
    // The poll runs under the lock, and the window is marked only when it delivered.
    if (cell == nullptr) return;
    {
        std::lock_guard<std::recursive_mutex> hold(DisplayLock());
        if (PollWindow(cell->currentWindow)) MarkWindowForRedraw(cell->window);
    }
    auto* target = dynamic_cast<GraphicsWindow*>(cell->rulers.target);
    if (cell->rulers.shown != 0 && target != nullptr) target->PlaceSliders();
    WorkspaceComponent* ws = cell->workspace;
    // The active cell's preview takes the graphics window's frame rect or is cleared. The preview
    // window is then painted and swapped directly when its context can be made current, and its
    // dirty level is cleared.
    if (ws != nullptr && cell->IsActive() && ws->previewOn != 0) {
        if (GraphicsWindow* gw = cell->Graphics()) {
            gw->SetFrameRect(&ws->preview);
        } else {
            ClearPreview(ws);
        }
        gElement* pv = ws->preview.widget;
        gWindow* pw = pv != nullptr ? pv->window : nullptr;
        if (pw != nullptr && MakeCurrent(pw)) {
            if (pv->shown && !pv->dead) {
                gWinSetProjection(pw, pv->style);
                if (pv->paint != nullptr) pv->paint(pv);
                glLoadIdentity();
            }
            gWinSwapPainted(pw);
            pw->dirty = 0;
        }
    }
    // Without the state check the cell is painted even in a kNotDrawnMask state, and its
    // pending-update word is left as it is.
    PaintWindowNow(cell->window, false);
}

}  // namespace orva
