/*
 * Connects the shell, the component framework and the graphics windows to the workspace and
 * display-cell code by filling their hook tables with small adapters. Each adapter converts the
 * generic ComponentBase or DisplayCellBase pointer to a workspace or display cell and forwards the
 * call. The wrapped cell-level hooks return false or do nothing when the conversion yields null.
 * The display hook adapters also check that the cell has a workspace and that the optional hook is
 * set. InstallViewsDisplayServices must run before any of these tables are used.
 */
#include "main/views_display_services.h"

#include <mutex>

#include "app/cui.h"
#include "app/shell_hooks.h"
#include "app/graphics_window.h"
#include "framework/display_lock.h"
#include "views/display_cell.h"
#include "views/output_page.h"
#include "views/playback.h"
#include "views/workspace.h"
#include "views/workspace_pages.h"

namespace orva {

namespace {

ComponentBase* CreateWorkspace(CUI* cui, WindowGroup* group) { return CreateWorkspaceContainer(cui, group); }

void Layout(gWindow* host, WindowGroup* group, int32_t width, int32_t height, int notify) {
    WorkspaceLayout(host, group, width, height, notify != 0);
}

DisplayCellBase* CellByNumber(ComponentBase* workspace, uint32_t number) {
    // The number goes by address because GetCellByNumber takes a pointer, and the local copy keeps
    // the caller's value from changing.
    return GetCellByNumber(AsWorkspace(workspace), &number, false);
}

bool PlaceCell(ComponentBase* workspace, DisplayCellBase* cell, uint32_t number) {
    WorkspaceComponent* ws = AsWorkspace(workspace);
    // A cell without a workspace stands alone: nothing to place it in.
    if (ws == nullptr) return true;
    return PlaceCellInSlot(ws, AsDisplayCell(cell), number);
}

// The pipeline asks for a cell in a group's window: the cell goes into the window that
// the group's workspace fills.
DisplayCellBase* CreateCell(CUI* cui, ComponentBase* workspace, void* hostWindow, int flag) {
    WorkspaceComponent* ws = AsWorkspace(workspace);
    auto* window = static_cast<gWindow*>(hostWindow);
    // The pipeline names the group's first window, but when the workspace has a window of its own,
    // the cell is created in that window instead. Any other host window is used as given.
    if (ws != nullptr && ws->window != nullptr && ws->group != nullptr && window == ws->group->windows[0])
        window = ws->window;
    return CreateDisplayCell(cui, ws, window, flag != 0);
}

bool InSlot(ComponentBase* workspace, DisplayCellBase* cell, uint32_t number) {
    return CellInSlot(AsWorkspace(workspace), AsDisplayCell(cell), number);
}

bool CellOfWindow(const ComponentBase* component, const void* groupWindow) {
    DisplayComponent* cell = AsDisplayCell(const_cast<ComponentBase*>(component));
    if (cell == nullptr) return false;
    // A cell counts as belonging to the group window either directly or through its workspace
    // filling the group's first window.
    if (cell->window == groupWindow) return true;
    const WorkspaceComponent* ws = cell->workspace;
    return ws != nullptr && ws->group != nullptr && ws->group->windows[0] == groupWindow;
}

void GroupReady(OutputWindow* window, DeviceViewBase* device) {
    MarkGroupReady(window, device);
}

void WindowRedraw(DisplayCellBase* cell, OutputWindow*) {
    if (DisplayComponent* c = AsDisplayCell(cell)) MarkWindowForRedraw(c->window);
}

// ---- What the graphics windows ask of their cell

GraphicsHost* Host(DisplayCellBase* cell) { return DisplaySyncHost(AsDisplayCell(cell)); }

bool HasWorkspace(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    return c != nullptr && c->workspace != nullptr;
}

// Shift snaps each new drawing, also after one whose Shift was let go only once it ended.
void DrawingStarts(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    if (c != nullptr && c->workspace != nullptr) c->workspace->snapPending = 1;
}

bool IsActive(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    return c != nullptr && c->IsActive();
}

GraphicsLens* PreviewLens(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    WorkspaceComponent* ws = c != nullptr ? c->workspace : nullptr;
    if (ws == nullptr) return nullptr;
    // The lens lives in the workspace and is refilled on every call, so the returned pointer stays
    // valid as long as the workspace does. With no preview widget, its view and window are null,
    // while its image and on flag are still set.
    GraphicsLens& lens = ws->previewLens;
    lens.view = ws->preview.widget != nullptr ? &ws->preview : nullptr;
    lens.window = ws->preview.widget != nullptr ? ws->preview.widget->window : nullptr;
    lens.image = &ws->preview.image;
    lens.on = ws->previewOn;
    return &lens;
}

bool UpdateCoordText(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    const DisplayHooks& h = TheDisplayHooks();
    // This returns false whenever the cell, its workspace or the hook is missing, so callers
    // cannot tell "nothing updated" from "no way to update".
    return c != nullptr && c->workspace != nullptr && h.updateCoordText != nullptr && h.updateCoordText(c->workspace);
}

void SelectTabPage(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    const DisplayHooks& h = TheDisplayHooks();
    if (c != nullptr && c->workspace != nullptr && h.refreshSelectTabPage != nullptr)
        h.refreshSelectTabPage(c->workspace);
}

void ViewModePage(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    const DisplayHooks& h = TheDisplayHooks();
    if (c != nullptr && c->workspace != nullptr && h.refreshViewModePage != nullptr)
        h.refreshViewModePage(c->workspace);
}

void RequestRedraw(DisplayCellBase* cell, int32_t level) { DisplayRequestRedraw(AsDisplayCell(cell), level); }

bool DataReady(DisplayCellBase* cell, int32_t level, DeviceViewBase* device) {
    return DisplayOnDataReady(level, AsDisplayCell(cell), device);
}

void Repaint(DisplayCellBase* cell) { DisplayRepaint(AsDisplayCell(cell)); }

void DataGone(DisplayCellBase* cell) { DisplayDataGone(AsDisplayCell(cell)); }

// Frame playback of the cell's port list: one frame redrawn through it; it runs.
void PlaybackRedraw(DisplayCellBase* cell) {
    if (cell != nullptr && cell->portList != nullptr) PlaybackStepRedraw(cell->portList);
}

// The cell is ignored: whether playback runs is read from the single global event timer.
bool PlaybackRuns(DisplayCellBase*) { return TheEventTimer().Running(); }

// Reload: the stages below the cell's source forget what they cached and the cell's
// devices read their frames again.
void ReloadSource(DisplayCellBase* cell) {
    DisplayComponent* c = AsDisplayCell(cell);
    DeviceViewBase* device = c != nullptr ? c->currentDevice : nullptr;
    ComponentBase* source = device != nullptr ? device->pin.upstream : nullptr;
    // This climbs from the current device's stage through each input link 0 until a stage has no
    // link or no upstream, at most 64 steps. For example, with device ← filter ← reader and a
    // reader without inputs, source ends at the reader.
    for (int depth = 0; source != nullptr && depth < 64; ++depth) {
        ConsumerLink* link = source->GetInputLink(0);
        if (link == nullptr || link->upstream == nullptr) break;
        source = link->upstream;
    }
    if (source == nullptr) return;
    // The display lock is held across the clearing and the re-read flags. Display work that holds
    // the same lock then cannot see the cleared caches before the devices are marked to read
    // again.
    std::lock_guard<std::recursive_mutex> hold(DisplayLock());
    ComponentClearValidDownstream(source);
    // At this point c cannot be null, because a non-null source needs a device, and a device needs
    // a cell.
    OutPort* port = c->port;
    for (DeviceViewBase* d = port != nullptr ? port->firstDevice : nullptr; d != nullptr; d = d->portNext)
        d->request.readAgain = 1;
}

void PlaceFloatingPages(CUI* cui) {
    if (cui == nullptr) return;
    // Each window group's workspace places its floating pages, and only then is the output panel
    // window kept above the chart tools.
    for (WindowGroup& group : cui->groups) WorkspacePlaceFloatingPages(AsWorkspace(group.workspace));
    KeepAboveChartTools(OutputPanelWindow());
}

}  // namespace

void InstallViewsDisplayServices() {
    ShellHooks& shell = TheShellHooks();
    shell.createWorkspaceContainer = &CreateWorkspace;
    shell.workspaceLayout = &Layout;
    shell.placeFloatingPages = &PlaceFloatingPages;
    // Only the first window group's tool bars are placed, and the lambda assumes the CUI and at
    // least one group exist.
    shell.placeToolBars = [](CUI* cui) { WorkspacePlaceToolBars(&cui->groups[0]); };
    shell.getCellByNumber = &CellByNumber;
    shell.placeCellInSlot = &PlaceCell;
    shell.createDisplayCell = &CreateCell;
    shell.cellInSlot = &InSlot;
    shell.cellOfWindow = &CellOfWindow;
    ComponentServices& services = TheComponentServices();
    services.markGroupReady = &GroupReady;
    services.markWindowRedraw = &WindowRedraw;
    GraphicsHostServices& host = TheGraphicsHostServices();
    host.host = &Host;
    host.hasWorkspace = &HasWorkspace;
    host.isActiveCell = &IsActive;
    host.drawingStarts = &DrawingStarts;
    host.lens = &PreviewLens;
    host.updateCoordText = &UpdateCoordText;
    host.refreshSelectTabPage = &SelectTabPage;
    host.refreshViewModePage = &ViewModePage;
    host.requestRedraw = &RequestRedraw;
    host.onDataReady = &DataReady;
    host.repaint = &Repaint;
    host.dataGone = &DataGone;
    host.playbackRedraw = &PlaybackRedraw;
    host.playbackRuns = &PlaybackRuns;
    host.reloadSource = &ReloadSource;
}

}  // namespace orva
