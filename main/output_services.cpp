#include "main/output_services.h"

#include "app/chart_window.h"
#include "app/cui.h"
#include "app/main_menu.h"
#include "app/message_dialog.h"
#include "app/shell_hooks.h"
#include "io/output_writer.h"
#include "processing/processing_component.h"
#include "views/output_component.h"
#include "views/output_page.h"

namespace orva {

namespace {

OutputComponent* AsOutput(ComponentBase* c) { return dynamic_cast<OutputComponent*>(c); }

ComponentBase* CreateOutput(CUI* cui) { return CreateItemOutput(cui); }

void Reconnect(ComponentBase* output, ProjectItem* item) {
    if (OutputComponent* o = AsOutput(output)) ReconnectItemOutput(o, item);
}

bool SelectFormat(ComponentBase* output, const FormatDesc* format) {
    OutputComponent* o = AsOutput(output);
    return o != nullptr && OutputSelectFormat(o, RegisteredFormat(format));
}

// The menu's Save: every frame and section of the stored stage, the format list of data.
bool Save(ComponentBase* output, ProjectItem* item, int32_t, PanelBuilder) {
    OutputComponent* o = AsOutput(output);
    return o != nullptr && OutputSaveCommand(o, item, 0, 0, kWriteScopeAll, FormatTag{});
}

// The type chosen in the save's dialog is the format of the page beside it, so that the
// page shows what the Save writes.
bool FollowsDialog(ComponentBase* output) { return OutputSaveDialogStands(AsOutput(output)); }

ComponentBase* Source(ComponentBase* output) {
    OutputComponent* o = AsOutput(output);
    return o != nullptr ? o->upstream : nullptr;
}

// The target goes: the output lets go of it.
void SourceGone(ComponentBase* output, ComponentBase* source) {
    OutputComponent* o = AsOutput(output);
    if (o == nullptr || o->upstream != source) return;
    o->link.Detach();
    RefreshOutputPageIfOpen(o, true);
}

// A filter changed the frames a chain delivers (their size): the Output page kept open
// shows the crop box a save of them writes, fitted to them, at once.
void DeliveredChanged(ProcessingComponent*) {
    ComponentBase* output = TheCUI().currentOutput;
    if (output == nullptr || !ComponentIsLive(output) || !OnUiThread()) return;
    RefreshOutputPageIfOpen(AsOutput(output), false);
    RefreshAllWindowsWhenUp();
}

// A chart that took new data (a measured item drawn anew, of another extent): the Output
// page that writes the item follows it.
void (*gRefreshChartPanel)(ChartWindow*, uint32_t) = nullptr;
void ChartPanelRefreshed(ChartWindow* chart, uint32_t flags) {
    if (gRefreshChartPanel != nullptr) gRefreshChartPanel(chart, flags);
    ComponentBase* output = TheCUI().currentOutput;
    if (flags == 0 && output != nullptr && ComponentIsLive(output)) OutputPageFollowsMeasuredItem(AsOutput(output));
}

}  // namespace

void InstallOutputServices() {
    ShellHooks& shell = TheShellHooks();
    shell.createItemOutput = &CreateOutput;
    shell.getOutputPanelBuilder = &GetOutputPanelBuilder;
    shell.reconnectItemOutput = &Reconnect;
    shell.outputSelectFormat = &SelectFormat;
    shell.outputFollowsDialog = &FollowsDialog;
    shell.outputSaveCommand = &Save;
    shell.outputSource = &Source;
    shell.outputSourceGone = &SourceGone;
    TheMainMenuHooks().openOutputPanel = &OpenOutputPanel;
    TheMainMenuHooks().outputPanelShown = &OutputPanelShown;
    TheOutputWriterHooks().targetLabel = &OutputTargetLabel;
    TheProcessingServices().deliveredChanged = &DeliveredChanged;
    gRefreshChartPanel = TheChartPanelHooks().refresh;
    TheChartPanelHooks().refresh = &ChartPanelRefreshed;
}

}  // namespace orva
