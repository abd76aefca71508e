/*
 * Builds a project item's default chain and names its sources. The source feeds an optional
 * processing stage, and that stage's output (or the source itself) feeds the transformation and
 * reduction stages made by the creators in the shared PipelineServices. The item's current windows
 * record the stages and a port list is created for them; with windows, every stage's pages are
 * registered and the main and second display cells are opened and connected. The rest builds,
 * scans and splits the malloc'd texts that name a source ("<NAME>"-style tags and "|S..H..|"
 * markers) and derives a service-file path and display name from them.
 */
#include "framework/pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/log.h"
#include "common/paths.h"
#include "framework/format_request.h"

namespace orva {

namespace {

// The one message every failing step of the default chain logs through Fail.
constexpr const char* kCantConnect = "can`t create connect...";
// Copies of names are capped at this many characters.
constexpr size_t kMaxNameCopy = 0x200000;
// Style bits ORed into the ui's style flags when pages are registered; RegisterComponentPages
// clears these bits again before it attaches a new page container.
constexpr uint32_t kPagesStyle = 0x800;
// The reduction's page style: after the kPagesStyle bits are cleared, 0x10800 leaves 0x10000 set.
constexpr uint32_t kReductionPagesStyle = 0x10800;

// Logs the shared message and gives false, so each failing step can end with a single return
// Fail().
bool Fail() {
    LogPrintf("%s", kCantConnect);
    return false;
}

// The format the source offers, as its NegotiateInput reports it without a link (format
// word 0 when it offers none).
FormatRequest SourceOffer(ComponentBase* source) {
    FormatRequest request;
    // When NegotiateInput fails, the format word is zeroed, so ShownAsCurve is false and the chain
    // takes its non-curve path.
    if (!source->NegotiateInput(nullptr, &request)) request.format = 0;
    return request;
}

// One-dimensional data go to the main cell as a curve, without the Transformation.
bool ShownAsCurve(uint32_t format) { return (format & 0x800000u) != 0 && (format & 0x400000u) == 0; }

// The copy is cut to kMaxNameCopy characters without notice, is always terminated, and is nullptr
// when malloc fails; the caller frees it.
char* CopyText(const char* text, size_t length) {
    if (length > kMaxNameCopy) length = kMaxNameCopy;
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Only a leading '/' makes a text absolute; an empty text never is.
bool IsAbsolutePath(const char* text, size_t length) { return length > 0 && text[0] == '/'; }

}  // namespace

// The whole struct goes back to its member initializers first, so the ui comes from the services
// only if defaultUi was installed before this call.
void SourceOpenStateInit(SourceOpenState* state) {
    if (state == nullptr) return;
    *state = SourceOpenState{};
    state->ui = ThePipelineServices().defaultUi;
}

// A function-local static: one instance, built on first use, with every creator null until a layer
// above sets it.
PipelineServices& ThePipelineServices() {
    static PipelineServices services;
    return services;
}

// ---- The default chain -----------------------------------------------------------------

bool BuildPipelineFromScript(SourceOpenState* request, ComponentBase* source) {
    if (request == nullptr || source == nullptr) return false;
    ProjectItemBase* item = source->owner;
    // The source becomes the item's first stage only when none is recorded yet, so a later chain
    // does not replace it.
    if (item != nullptr && item->firstStage == nullptr) item->firstStage = source;
    // The stages made below take their settings from the source whose chain this is.
    if (item != nullptr) item->currentWindows[0] = source;
    // The source is already current window 0 at this point, so a refused request still leaves it
    // recorded.
    if (!request->buildDefaultChain) return Fail();
    // From here on request->ui is the ui that OpenDisplayCell and RegisterComponentPages use.
    if (request->ui == nullptr) request->ui = ThePipelineServices().defaultUi;
    ComponentUi* ui = request->ui;
    const PipelineServices& s = ThePipelineServices();
    void* description = request->description;

    ComponentBase* upstream = source;
    ComponentBase* processing = s.createProcessing ? s.createProcessing(ui, item, description) : nullptr;
    // Processing is optional: when it cannot be made or connected, only a log line is written and
    // upstream stays the source, so the next stages read the source directly.
    if (processing == nullptr) {
        LogPrintf("%s", "Script: Can`t create keloproc");
    } else if (!ConsumerAttach(processing->GetInputLink(0), source)) {
        LogPrintf("%s", "Script: Can`t connect to keloproc");
    } else {
        upstream = processing;
    }

    ComponentBase* transformation =
        s.createTransformation ? s.createTransformation(ui, item, description) : nullptr;
    // Transformation and reduction are required: a null creator or a failed creation fails the
    // whole open.
    if (transformation == nullptr) return Fail();
    if (!ConsumerAttach(transformation->GetInputLink(0), upstream)) {
        LogPrintf("%s", "Script: Can`t connect to kelocolorconv");
        return Fail();
    }

    ComponentBase* reduction = s.createReduction ? s.createReduction(ui, item, description) : nullptr;
    if (reduction == nullptr) return Fail();
    // The reduction reads the same upstream as the transformation; a failed connection here is
    // only logged.
    if (!ConsumerAttach(reduction->GetInputLink(0), upstream)) LogPrintf("%s", "Script: Can`t connect to keloRD");
    // The item's current windows name its stages (the input, the processed data, the screen
    // bitmap, the reduction): an Output finds the stage it writes among them.
    if (item != nullptr) {
        item->currentWindows[0] = source;
        // Window 1 stays null when the processing stage was created but could not be connected.
        item->currentWindows[1] = upstream == processing ? processing : nullptr;
        item->currentWindows[2] = transformation;
        item->currentWindows[3] = reduction;
    }

    // The list joins the ui's set of port lists when there is a ui and takes the item's name.
    PortList* list = PortListCreate(ui != nullptr ? ui->PortLists() : nullptr, item != nullptr ? item->name.c_str() : nullptr);
    if (list == nullptr) return Fail();
    if (item != nullptr) item->source.portList = list;
    // Without windows the stages are the whole chain: the file is read and described, and
    // nothing is there to show it in.
    const bool windowless = ui != nullptr && ui->RunsWithoutWindows();
    // With windows, a missing page window or showDisplays of 0 fails the open; the windowless case
    // requires a ui.
    if (!windowless && (ui == nullptr || ui->GetPageWindow() == nullptr || !request->showDisplays)) return Fail();
    // One-dimensional data go to the main cell as a curve, which takes only what the chart's
    // device takes; data it cannot show fail here, in the windows and without them alike, so
    // that a run without windows fails where the windows fail.
    const FormatRequest offer = SourceOffer(source);
    const bool curve = ShownAsCurve(offer.format);
    if (curve && !CurveTakesFormat(offer.format, offer.channels)) return Fail();
    // The file can be shown: what it replaces goes now, before its pages and displays take
    // their places, and not before, so that no failure of this open takes it.
    if (request->replaced != nullptr) std::exchange(request->replaced, nullptr)(request->replacedData);
    // A windowless run ends here with success: no pages and no cells.
    if (windowless) return true;

    void* mainWindow = ui->GroupWindow(kMainGroup);
    uint32_t style = ui->StyleFlags();
    // Every stage's pages are registered at once (now is true): source, processing, reduction,
    // transformation.
    RegisterComponentPages(request, source, mainWindow, style | kPagesStyle, true);
    if (processing != nullptr) RegisterComponentPages(request, processing, mainWindow, style | kPagesStyle, true);
    RegisterComponentPages(request, reduction, mainWindow, style | kReductionPagesStyle, true);
    RegisterComponentPages(request, transformation, mainWindow, style | kPagesStyle, true);

    // When no main cell can be opened, the main group is skipped and the open does not fail.
    if (DisplayCellBase* cell = OpenDisplayCell(request, kMainGroup, 1)) {
        OutPort* port = nullptr;
        int32_t index = 0;
        bool ok;
        // Curve data connect the source directly; other data try the transformation first and fall
        // back to the source, with port and index reset so the second try starts fresh.
        if (curve) {
            ok = ConnectComponents(list, &port, source, cell, nullptr, &index, nullptr, 0);
        } else {
            ok = ConnectComponents(list, &port, transformation, cell, nullptr, &index, nullptr, 0);
            if (!ok) {
                port = nullptr;
                index = 0;
                ok = ConnectComponents(list, &port, source, cell, nullptr, &index, nullptr, 0);
            }
        }
        if (!ok) return Fail();
        ui->LayoutGroup(kMainGroup);
    }

    // The second group's page selector is set before its cell is opened.
    ui->SetGroupPageSelector(kSecondGroup, -200);
    if (DisplayCellBase* cell = OpenDisplayCell(request, kSecondGroup, 0)) {
        OutPort* port = nullptr;
        int32_t index = 0;
        // The second cell shows the reduction; a failed connection only skips the layout, and the
        // open still succeeds.
        if (ConnectComponents(list, &port, reduction, cell, nullptr, &index, nullptr, 0)) ui->LayoutGroup(kSecondGroup);
    }
    return true;
}

DisplayCellBase* OpenDisplayCell(SourceOpenState* request, int group, int createFlag) {
    if (request == nullptr || request->ui == nullptr) return nullptr;
    ComponentUi* ui = request->ui;
    void* window = ui->GroupWindow(group);
    // A group without a window gets no cell.
    if (window == nullptr) return nullptr;
    ComponentBase* workspace = ui->FindComponent(0, window, FourCC("DRAW"), FourCC("CTNR"));
    if (workspace != nullptr) {
        // Only in the main group is an existing but inactive workspace activated; without a
        // workspace, one is created for the group, which may give null.
        if (group == kMainGroup && !ui->WorkspaceActivated(workspace)) ui->ActivateWorkspace(workspace);
    } else {
        workspace = ui->CreateWorkspace(group);
    }
    // Example: cellNumber 7 becomes 1, while 3 stays 3 and 0 stays 0.
    uint32_t number = request->cellNumber > 4 ? 1 : request->cellNumber;
    DisplayCellBase* cell = nullptr;
    if (workspace != nullptr) {
        cell = ui->GetCellByNumber(workspace, number);
        // A cell found by its number is moved into that slot when it stands elsewhere.
        if (cell != nullptr && !ui->CellInSlot(workspace, cell, number)) ui->PlaceCellInSlot(workspace, cell, number);
    }
    if (cell == nullptr) {
        // A cell found by this search is used as it is; only a newly created cell gets port lists,
        // a slot and pages.
        cell = dynamic_cast<DisplayCellBase*>(ui->FindComponent(0, window, FourCC("CELX"), FourCC("DRAW")));
        if (cell == nullptr) {
            cell = ui->CreateDisplayCell(workspace, window, createFlag);
            if (cell == nullptr) return nullptr;
            // A cell serves the items opened one after another; when it goes, the ports
            // of every item forget it, not only the port it shows now.
            if (cell->portLists == nullptr) cell->portLists = ui->PortLists();
            // When the new cell cannot take its slot, it is released and the caller gets nullptr.
            if (!ui->PlaceCellInSlot(workspace, cell, number)) {
                cell->Release();
                return nullptr;
            }
            RegisterComponentPages(request, cell, window, ui->StyleFlags() + kPagesStyle, true);
        }
    }
    // Every cell returned gets the page option -1, whichever way it was found.
    SetPageOption(request, cell, window, -1);
    return cell;
}

void RegisterComponentPages(SourceOpenState* request, ComponentBase* component, void* window, uint32_t style,
                            bool now) {
    // Components without a panel builder get no pages.
    if (request == nullptr || component == nullptr || component->panelBuilder == nullptr) return;
    ComponentUi* ui = request->ui;
    if (ui == nullptr) return;
    // With now false, registration is queued in the ui instead.
    if (!now) {
        ui->QueuePageRegistration(component, window, style);
        return;
    }
    // A page window for the same builder and style is shared: the component points at it, and it
    // becomes that window's current component only when the window has none, which is then flagged
    // for rebuild.
    if (PageWindow* pages = ui->FindPageWindow(window, component->panelBuilder, style)) {
        component->pageWindow = pages;
        if (pages->current == nullptr) {
            pages->current = component;
            pages->flags |= kPageWindowRebuild;
        }
        ui->RefreshPageWindow(pages);
        return;
    }
    ui->AttachPageContainer(component, window, style & ~kPagesStyle);
}

void SetPageOption(SourceOpenState* request, DisplayCellBase* cell, void* window, int32_t value) {
    if (request != nullptr && request->ui != nullptr) request->ui->SetPageOption(cell, window, value);
}

// ---- Source names ---------------------------------------------------------------------

const char* SourceNameTag(int kind, int* length) {
    const char* tag = nullptr;
    switch (kind) {
        case 1: tag = "<NAME>"; break;
        case 2: tag = "<HDR>"; break;
        case 3: tag = "<HDRF>"; break;
        default: break;
    }
    // The length is 0 for unknown kinds, matching the nullptr tag.
    if (length != nullptr) *length = tag != nullptr ? static_cast<int>(std::strlen(tag)) : 0;
    return tag;
}

void TextPtrFree(char** text) {
    if (text == nullptr) return;
    // The pointer is nulled after free, so a second call frees nothing.
    std::free(*text);
    *text = nullptr;
}

// A null tail succeeds and leaves the text as it is; a null *text becomes a copy of the tail; when
// malloc fails, the old text stays.
bool TextAppend(char** text, const char* tail) {
    if (text == nullptr) return false;
    if (tail == nullptr) return true;
    size_t oldLength = *text != nullptr ? std::strlen(*text) : 0;
    size_t tailLength = std::strlen(tail);
    auto* joined = static_cast<char*>(std::malloc(oldLength + tailLength + 1));
    if (joined == nullptr) return false;
    if (oldLength != 0) std::memcpy(joined, *text, oldLength);
    std::memcpy(joined + oldLength, tail, tailLength + 1);
    std::free(*text);
    *text = joined;
    return true;
}

bool BuildSourceName(char** text, int kind, const char* name, int32_t section, int32_t header) {
    if (text == nullptr) return false;
    if (kind == 0) return TextAppend(text, name);
    const char* tag = SourceNameTag(kind, nullptr);
    // The marker stays empty when the name is null or both numbers are below 2; example: section 3
    // and header 1 give "|S3|", section 1 and header 5 give "|H5|", 2 and 2 give "|S2H2|".
    char marker[29] = "";
    if (name != nullptr && (section >= 2 || header >= 2)) {
        int n;
        if (section < 2) n = std::snprintf(marker, sizeof marker, "|H%d|", header);
        else if (header < 2) n = std::snprintf(marker, sizeof marker, "|S%d|", section);
        else n = std::snprintf(marker, sizeof marker, "|S%dH%d|", section, header);
        // An output error or a truncated marker fails the build before *text is touched.
        if (n <= 0 || n >= static_cast<int>(sizeof marker)) return false;
    }
    // The order is old text, tag, marker, name; a null tag (an unknown kind) just drops out, and
    // the marker goes only with a name.
    const char* parts[4] = {*text, tag, name != nullptr ? marker : nullptr, name};
    // One extra byte for the terminator.
    size_t total = 1;
    for (const char* p : parts)
        if (p != nullptr) total += std::strlen(p);
    auto* joined = static_cast<char*>(std::malloc(total));
    if (joined == nullptr) return false;
    size_t at = 0;
    for (const char* p : parts) {
        if (p == nullptr) continue;
        size_t n = std::strlen(p);
        std::memcpy(joined + at, p, n);
        at += n;
    }
    joined[at] = '\0';
    std::free(*text);
    *text = joined;
    return true;
}

int32_t FindSourceNamePart(const char* text, const char** start) {
    if (start != nullptr) *start = nullptr;
    if (text == nullptr || text[0] == '\0') return 0;
    // Lengths past INT32_MAX are reported as INT32_MAX.
    auto clamp = [](size_t n) { return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); };
    if (text[0] != '<') {
        if (start != nullptr) *start = text;
        return clamp(std::strlen(text));
    }
    const char* p = text;
    // Tags are walked from the left; example: "<HDR><NAME>a.dat" gives start "a.dat" and 5, and
    // "<HDR>x" gives 0 because no further "<" follows.
    while ((p = std::strchr(p, '<')) != nullptr) {
        const char* close = std::strchr(p + 1, '>');
        // A tag without its ">", or with nothing after it, makes the whole text broken, even when
        // the tag is the name tag.
        if (close == nullptr || close[1] == '\0') return -1;
        size_t length = static_cast<size_t>(close - p - 1);
        // Only "NAME" or "name" match, not mixed case.
        if (length == 4 && (std::strncmp(p + 1, "NAME", 4) == 0 || std::strncmp(p + 1, "name", 4) == 0)) {
            // The name is the last part of a source name: a "<" in it is the file's own.
            const char* name = close + 1;
            if (start != nullptr) *start = name;
            return clamp(std::strlen(name));
        }
        p = close + 1;
    }
    return 0;
}

bool ParseServiceFileName(const char* textA, const char* textB, const char* extension, bool make, char** path,
                          char** displayName) {
    if (path != nullptr) *path = nullptr;
    if (displayName != nullptr) *displayName = nullptr;
    // textB, when given, wins over textA.
    const char* text = textB != nullptr ? textB : textA;
    if (text == nullptr) return false;
    const char* part = nullptr;
    int32_t length = FindSourceNamePart(text, &part);
    if (length < 1 || part == nullptr) return false;
    const char* end = part + length;
    const char* rest = part;
    size_t markerLength = 0;
    // A leading "|...|" marker is skipped for the path but kept for the display name; a marker
    // with nothing after it fails.
    if (part[0] == '|') {
        const char* close = static_cast<const char*>(std::memchr(part + 1, '|', static_cast<size_t>(length - 1)));
        if (close == nullptr || close + 1 >= end) return false;
        rest = close + 1;
        markerLength = static_cast<size_t>(rest - part);
    }
    size_t restLength = static_cast<size_t>(end - rest);
    bool tagged = text[0] == '<';
    // A relative name gives no path: the display name is the whole part, marker included, and the
    // result is true only if that copy was made.
    if (!IsAbsolutePath(rest, restLength)) {
        char* copy = CopyText(part, static_cast<size_t>(length));
        if (displayName != nullptr) *displayName = copy;
        else std::free(copy);
        return copy != nullptr;
    }
    char* full = nullptr;
    // The path is the name as given, unless the text is tagged and make is set; then its extension
    // is replaced, with ".fs" when none is passed.
    if (!tagged || !make) {
        full = CopyText(rest, restLength);
        if (full == nullptr) return false;
    } else {
        // The name must fit kPathMax together with its terminator.
        if (restLength >= kPathMax) return false;
        char source[kPathMax];
        std::memcpy(source, rest, restLength);
        source[restLength] = '\0';
        char out[kPathMax];
        if (!PathReplaceExtension(out, source, extension != nullptr ? extension : ".fs")) return false;
        full = CopyText(out, std::strlen(out));
        if (full == nullptr) return false;
    }
    if (tagged && displayName != nullptr) {
        // The display name is the marker plus the text after the last '/', '\\' or ':'; example:
        // "|S2|/data/run.dat" shows as "|S2|run.dat".
        const char* base = rest;
        for (const char* q = rest; q < end; ++q)
            if (*q == '/' || *q == '\\' || *q == ':') base = q + 1;
        char* shown = nullptr;
        // A name that ends with a separator shows whole.
        if (base == end) {
            shown = CopyText(part, static_cast<size_t>(length));
        } else {
            size_t baseLength = static_cast<size_t>(end - base);
            shown = static_cast<char*>(std::malloc(markerLength + baseLength + 1));
            if (shown != nullptr) {
                std::memcpy(shown, part, markerLength);
                std::memcpy(shown + markerLength, base, baseLength);
                shown[markerLength + baseLength] = '\0';
            }
        }
        // On failure the path is freed, and both outputs stay null.
        if (shown == nullptr) {
            std::free(full);
            return false;
        }
        *displayName = shown;
    }
    // The caller owns both texts and frees them with TextPtrFree.
    if (path != nullptr) *path = full;
    else std::free(full);
    return true;
}

const char* ParseSourceNamePrefix(const char* text, char* separator) {
    if (separator != nullptr) *separator = 0;
    // A text that does not start with "|S" comes back unchanged.
    if (text == nullptr || text[0] != '|' || text[1] != 'S') return text;
    const char* p = text + 2;
    while (*p != '\0' && *p != 'H' && *p != '|') ++p;
    // Example: "|S3|rest" gives "rest" with separator 0, and "|S3Hx" gives "Hx" with separator
    // '|'; null when neither 'H' nor '|' follows the S or nothing comes after.
    if (*p == '\0') return nullptr;
    const char* rest;
    if (*p == '|') {
        rest = p + 1;
    } else {
        if (separator != nullptr) *separator = '|';
        rest = p;
    }
    return *rest == '\0' ? nullptr : rest;
}

// Counts bytes up to the terminator, a control byte, '<' or '>'; bytes are read as unsigned, so
// those of 128 and above count.
int32_t ScanTagToken(const char* text) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p >= 32 && *p != '<' && *p != '>';
         ++p) {
        if (n == 0x7FFFFFFF) break;
        ++n;
    }
    return n;
}

int32_t ScanTagTokenUntil(const char* text, char stop) {
    auto s = static_cast<unsigned char>(stop);
    // A stop that the plain scan already ends on adds nothing, so the plain scan answers.
    if (s < 32 || stop == '<' || stop == '>') return ScanTagToken(text);
    if (text == nullptr) return 0;
    int32_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
         *p >= 32 && *p != '<' && *p != '>' && *p != s; ++p) {
        if (n == 0x7FFFFFFF) break;
        ++n;
    }
    return n;
}

}  // namespace orva
