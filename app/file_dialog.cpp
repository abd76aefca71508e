/*
 * Runs the file open and save dialogs through a replaceable backend. RunFileDialog builds a
 * FileDialogRequest from its arguments: filters parsed from NUL-separated text, a default
 * extension, a start folder and dialog flags. It attaches panel callbacks for data and shapes
 * dialogs, runs the current backend, then writes the chosen path or paths into the caller's buffer
 * and copies panel choices back into the options. One static RunState holds the open-dialog
 * choices kept between runs, the backend override and the save companion window. While a data save
 * stands it also holds that request and its backend, so SaveDialogFollows can update it.
 * ScriptedFileDialog records each request and answers it from queued scripts in place of the
 * toolkit dialog.
 */
#include "app/file_dialog.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "app/cui.h"
#include "app/field_readers.h"
#include "app/file_dialog_window.h"
#include "app/group_layout.h"
#include "app/message_dialog.h"
#include "app/panel_window.h"
#include "app/preferences.h"
#include "common/error_codes.h"
#include "common/log.h"
#include "common/paths.h"
#include "framework/app_object.h"
#include "io/format_registry.h"
#include "toolkit/window.h"

namespace orva {

namespace {

struct RunState {
    OpenDialogState open;
    bool listEnlarged = false;  // set by the first enlargement of the run, never cleared
    FileDialogBackend* backend = nullptr;
    // Set by SetSaveDialogCompanion and validated into the request's companion for data saves.
    gWindow* saveCompanion = nullptr;
    // The dialog that saves data while it stands, and the backend that shows it.
    FileDialogRequest* save = nullptr;
    // Both save pointers are non-null only while a data save's backend Run is in progress.
    FileDialogBackend* saveBackend = nullptr;
};

// A function-local static, built on first use and shared by every function in this file.
RunState& State() {
    static RunState state;
    return state;
}

// The Preferences dialog's page that "Details" shows.
constexpr int32_t kDetailsPage = 2;

// The array is zeroed, then up to eight bytes are copied. A tag of eight or more characters fills
// every byte and leaves no terminating zero. A null `from` leaves an empty tag.
void CopyTag(char (&to)[8], const char* from) {
    std::memset(to, 0, sizeof to);
    if (from != nullptr) std::memcpy(to, from, std::min(std::strlen(from), sizeof to));
}

// Puts `other` beside the file dialog: right of it, else left of it. With `moveDialog`
// the dialog moves as well when the two do not fit side by side where it stands: the
// pair then stands centred where the dialog stood, inside the work area, or one above
// the other when the area is too narrow for them side by side. With `ifFits`, nothing
// moves unless `other` fits beside the dialog as it stands; false then.
bool PlaceBesideDialog(gWindow* dialog, gWindow* other, bool moveDialog, bool ifFits = false) {
    constexpr int32_t kGap = 4;
    pf::Rect d{}, o{}, area{};
    pf::GetWindowRect(dialog->hwnd, &d);
    pf::GetWindowRect(other->hwnd, &o);
    gWorkArea(&area, dialog);
    const int32_t dw = d.right - d.left, dh = d.bottom - d.top, ow = o.right - o.left, oh = o.bottom - o.top;
    auto clamp = [](int32_t v, int32_t low, int32_t high) { return std::max(low, std::min(v, high)); };
    // Neither frame's unseen sizing borders (metacity's) reach over the other window: they
    // would take the presses meant for the fields along its edge.
    const FrameReach dr = ReachOf(dialog), orr = ReachOf(other);
    // Each gap is widened by the larger reach of the two borders that face each other.
    const int32_t gapRight = kGap + std::max(dr.right, orr.left),
                  gapLeft = kGap + std::max(orr.right, dr.left);
    const int32_t gapBelow = kGap + std::max(dr.bottom, orr.top);
    // `at` is the dialog's position, and the dialog is moved only if `at` changes below. `to`
    // first tries just right of the dialog, at its top.
    pf::Point at{d.left, d.top}, to{d.right + gapRight, d.top};
    if (to.x + ow > area.right) to.x = d.left - ow - gapLeft;
    // Only the horizontal fit is tested here; the vertical position is clamped further down.
    const bool fits = to.x >= area.left && to.x + ow <= area.right;
    if (ifFits && !fits) return false;
    // The pair is centred on the dialog's centre and clamped to the area. With area 0 to 1000,
    // dialog 300 to 700, other 500 wide and gaps 4: right fails (704 + 500 > 1000) and left fails
    // (-204). The total width of 904 fits, so the dialog moves to 48 and the other goes to 452.
    if (moveDialog && !fits && dw + gapRight + ow <= area.right - area.left) {
        at.x = clamp((d.left + d.right) / 2 - (dw + gapRight + ow) / 2, area.left,
                     area.right - dw - gapRight - ow);
        to.x = at.x + dw + gapRight;
    } else if (moveDialog && !fits && dh + gapBelow + oh <= area.bottom - area.top) {
        at.y = clamp((d.top + d.bottom) / 2 - (dh + gapBelow + oh) / 2, area.top,
                     area.bottom - dh - gapBelow - oh);
        to = pf::Point{clamp(at.x, area.left, area.right - ow), at.y + dh + gapBelow};
    } else if (!fits) {
        to.x = std::max(area.left, d.left - ow - gapLeft);
    }
    // When the other window still shares the dialog's top, its y is clamped so its bottom stays
    // inside the area.
    if (to.y == d.top) to.y = clamp(at.y, area.top, area.bottom - oh);
    // Negative screen coordinates are raised to 0 on both axes.
    to = pf::Point{std::max(0, to.x), std::max(0, to.y)};
    // Client sizes are passed unchanged, so only the positions move.
    if (at.x != d.left || at.y != d.top) gWinSetSize(dialog, dialog->clientWidth, dialog->clientHeight, &at);
    gWinSetSize(other, other->clientWidth, other->clientHeight, &to);
    return true;
}

// The Preferences dialog beside the file dialog, inside the screen.
void PlacePreferencesBeside(const FileDialogRequest& request) {
    gWindow* dialog = gWinValidate(request.dialogWindow);
    gWindow* prefs = gWinValidate(ThePreferencesDialog().window);
    // Nothing happens unless both windows are valid and Preferences is shown; the file dialog
    // itself is never moved here.
    if (dialog == nullptr || prefs == nullptr || !PreferencesDialogIsShown()) return;
    PlaceBesideDialog(dialog, prefs, false);
}

// The page the save writes by beside the save dialog, both in sight.
void PlaceSaveCompanion(FileDialogRequest& request) {
    gWindow* dialog = gWinValidate(request.dialogWindow);
    gWindow* page = gWinValidate(request.companion);
    // Only a valid, visible companion page is arranged.
    if (dialog == nullptr || page == nullptr || page->hwnd == nullptr || !pf::IsWindowVisible(page->hwnd)) return;
    // The page stays where it stands (the user may have put it there): the dialog goes
    // beside it, right of it, else left of it; only a screen too narrow for that moves both.
    if (!PlaceBesideDialog(page, dialog, false, true)) PlaceBesideDialog(dialog, page, true);
}

// ---- The data-file panel ("Open As:", "Default", "Copy of default", "Details") ---------------------

void DataPanelInit(FileDialogRequest& request) {
    OpenDialogState& s = State().open;
    // Open As starts at 0 on every run, while the two boxes come from the state kept between runs.
    request.panel.openAs = 0;
    request.panel.defaultBox = s.defaultBox != 0;
    request.panel.copyBox = s.copyBox != 0;
    // When bit value 2 of detailsState is set, Preferences is opened again at the Details page.
    // The box then shows whether that bit came back set, and the window is placed beside the
    // dialog.
    if ((s.detailsState & 2) != 0) {
        s.detailsState = static_cast<uint32_t>(PreferencesDialogOpen(kPanelShow, kDetailsPage));
        request.panel.detailsBox = (s.detailsState & 2) != 0;
        PlacePreferencesBeside(request);
    }
}

// Unchecking Default or Copy of default clears the stored flag at once, while a check is stored
// only by DataPanelAccept. Details opens or closes Preferences immediately and keeps the returned
// state.
void DataPanelCommand(FileDialogRequest& request, FileDialogControl control) {
    OpenDialogState& s = State().open;
    switch (control) {
        case FileDialogControl::Default:
            if (!request.panel.defaultBox) s.defaultBox = 0;
            break;
        case FileDialogControl::CopyOfDefault:
            if (!request.panel.copyBox) s.copyBox = 0;
            break;
        case FileDialogControl::Details:
            s.detailsState = static_cast<uint32_t>(
                PreferencesDialogOpen(request.panel.detailsBox ? kPanelShow : kPanelClose, kDetailsPage));
            PlacePreferencesBeside(request);
            break;
        default:
            break;
    }
}

bool DataPanelAccept(FileDialogRequest& request) {
    OpenDialogState& s = State().open;
    static const char* const kTags[3] = {"", "BINARY", "FITS"};
    // openAs is clamped to 0 to 2 and selects the type tag: 0 gives an empty tag, 1 BINARY, 2
    // FITS. Returning true lets the dialog accept.
    CopyTag(s.typeTag, kTags[std::clamp(request.panel.openAs, 0, 2)]);
    s.defaultBox = request.panel.defaultBox ? 1 : 0;
    s.copyBox = request.panel.copyBox ? 1 : 0;
    return true;
}

// ---- The save dialog of data files: the output format follows the chosen type ----------------

ProjectItem* CurrentItem() {
    Project* project = TheCUI().currentProject;
    // Null when there is no current project.
    return project != nullptr ? project->currentItem.load() : nullptr;
}

ProjectItem* CurrentItemWithSource() {
    ProjectItem* item = CurrentItem();
    // Null unless the current item also has a current source.
    return item != nullptr && item->currentSource.load() != nullptr ? item : nullptr;
}

// The registry's current output index follows the chosen type, and an item with a source has its
// output format follow it too.
void SaveTypeChange(FileDialogRequest&, int32_t index) {
    FormatRegistry& registry = TheFormatRegistry();
    if (registry.currentOutput != nullptr) registry.currentOutput->current = index;
    if (ProjectItem* item = CurrentItemWithSource()) OutputFormatFollowsDialog(item, nullptr, index, 1);
}

void SaveFolderChange(FileDialogRequest&, const std::string&) {
    if (CurrentItemWithSource() != nullptr) CUIRedrawCurrentOutput(&TheCUI());
}

// The path is resolved into a kPathMax buffer. On failure or overflow the folder comes back
// unchanged, or as "/" when empty. Trailing slashes are trimmed except for the root: "/a/b//"
// becomes "/a/b".
std::string AbsoluteFolder(const std::string& folder) {
    std::string path(kPathMax, '\0');
    size_t n = FullPathName(path.data(), folder.empty() ? "." : folder.c_str(), path.size());
    if (n == 0 || n >= path.size()) return folder.empty() ? std::string("/") : folder;
    path.resize(n);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An absolute name wins over the folder, and a separator is added only when the folder lacks one:
// "/data" and "x.fits" give "/data/x.fits".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Writes the answer into the caller's buffer: one full path (result -1), or the folder
// and the names (result: the offset of the first name). 0 when nothing fits.
int32_t FillBuffer(const FileDialogRequest& request, const FileDialogAnswer& answer, char* buffer, size_t size,
                   std::vector<std::string>* chosen) {
    std::vector<std::string> names;
    // Empty names are dropped before counting, so a list of only empty names writes nothing.
    for (const std::string& n : answer.names)
        if (!n.empty()) names.push_back(n);
    if (names.empty()) return 0;
    std::string folder = answer.folder.empty() ? request.folder : answer.folder;
    if (names.size() == 1) {
        std::string path = JoinPath(folder, names[0]);
        // A single path needs room for its terminating zero as well; when it does not fit, nothing
        // is written and the result is 0.
        if (path.size() + 1 > size) {
            LogPrintf("File dialog: the chosen name does not fit (%u bytes): %s", static_cast<unsigned>(size),
                      path.c_str());
            return 0;
        }
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        if (chosen != nullptr) chosen->assign(1, path);
        return -1;
    }
    // Several names without multiple selection are refused rather than cut down to one.
    if (!request.MultiSelect()) {
        LogPrintf("%s", "File dialog: several names chosen without multiple selection");
        return 0;
    }
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The layout is folder, zero, each name with its zero, then a final zero. Folder "/d" with
    // names "a" and "bc" needs 9 bytes, and the result 3 is the offset of "a".
    size_t need = folder.size() + 1 + 1;
    for (const std::string& n : names) need += n.size() + 1;
    // The offset is returned as int32_t, so the folder length must fit in it.
    if (need > size || folder.size() + 1 > static_cast<size_t>(INT32_MAX)) {
        LogPrintf("File dialog: the chosen names do not fit (%u bytes)", static_cast<unsigned>(size));
        return 0;
    }
    char* p = buffer;
    std::memcpy(p, folder.c_str(), folder.size() + 1);
    p += folder.size() + 1;
    std::vector<std::string> paths;
    for (const std::string& n : names) {
        std::memcpy(p, n.c_str(), n.size() + 1);
        p += n.size() + 1;
        paths.push_back(JoinPath(folder, n));
    }
    *p = '\0';
    if (chosen != nullptr) *chosen = std::move(paths);
    return static_cast<int32_t>(folder.size() + 1);
}

// The toolkit dialog is the default backend, built on first use.
FileDialogBackend& ToolkitBackend() {
    static ToolkitFileDialog backend;
    return backend;
}

}  // namespace

OpenDialogState& TheOpenDialogState() { return State().open; }

// Only the open-dialog choices and the enlargement mark are reset; the backend override, companion
// and save pointers stay.
void ResetFileDialogRunState() {
    State().open = OpenDialogState{};
    State().listEnlarged = false;
}

// ---- Filters ---------------------------------------------------------------------------------------------

std::vector<FileFilterEntry> ParseFilterText(const char* filter) {
    // The text is description, zero, patterns, zero, repeated and ended by an empty description:
    // "Text\0*.txt\0\0" gives one entry. A null filter gives an empty list.
    std::vector<FileFilterEntry> entries;
    if (filter == nullptr) return entries;
    const char* p = filter;
    while (*p != '\0') {
        FileFilterEntry entry;
        entry.description = p;
        p += entry.description.size() + 1;
        if (*p == '\0') break;  // a description without patterns ends the list
        entry.patterns = p;
        p += entry.patterns.size() + 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Each list ends with an "All" entry, so no kind yields an empty list.
std::vector<FileFilterEntry> DefaultFilterOfKind(int32_t kind) {
    switch (kind) {
        case kFileDialogPalette: return {{"Palette [*.pal]", "*.pal"}, {"All", "*.*"}};
        case kFileDialogText:
        case kFileDialogText2: return {{"Text [*.txt]", "*.txt"}, {"All", "*.*"}};
        default: return {{"All", "*.*"}};
    }
}

const char* DefaultExtensionOfKind(int32_t kind) {
    switch (kind) {
        case kFileDialogData: return "fits";
        case kFileDialogPalette: return "pal";
        case kFileDialogText:
        case kFileDialogText2: return "txt";
        default: return nullptr;
    }
}

// filterIndex is 1-based; out of range it gives the default extension.
std::string ChosenTypeExtension(const FileDialogRequest& request) {
    const std::string& fallback = request.defaultExtension;
    if (request.filterIndex < 1 || static_cast<size_t>(request.filterIndex) > request.filters.size()) return fallback;
    const std::string& patterns = request.filters[static_cast<size_t>(request.filterIndex) - 1].patterns;
    std::string first;
    size_t at = 0;
    // Patterns are separated by ';'. The <= bound reads the piece after the last separator, and
    // `at` = end + 1 then ends the loop.
    while (at <= patterns.size()) {
        size_t end = patterns.find(';', at);
        if (end == std::string::npos) end = patterns.size();
        const std::string pattern = patterns.substr(at, end - at);
        at = end + 1;
        if (pattern.rfind("*.", 0) != 0) continue;
        const std::string ext = pattern.substr(2);
        // A wildcard extension such as "*.*" matches any name, so the default is kept. The default
        // wins when it is listed; otherwise the first "*.ext" wins: "*.fit;*.fits" gives "fits"
        // with default "fits", and "fit" with default "txt".
        if (ext.empty() || ext.find_first_of("*?") != std::string::npos) return fallback;  // any name
        if (ext == fallback) return fallback;
        if (first.empty()) first = ext;
    }
    return first.empty() ? fallback : first;
}

// ---- Requests -------------------------------------------------------------------------------------------

void FileDialogRequest::Init() {
    if (onInit) onInit(*this);
}

// The matching box is set, then onCommand runs. An unknown control changes nothing and fires no
// callback.
void FileDialogRequest::SetBox(FileDialogControl control, bool on) {
    switch (control) {
        case FileDialogControl::Default: panel.defaultBox = on; break;
        case FileDialogControl::CopyOfDefault: panel.copyBox = on; break;
        case FileDialogControl::Details: panel.detailsBox = on; break;
        case FileDialogControl::Merge: panel.mergeBox = on; break;
        default: return;
    }
    if (onCommand) onCommand(*this, control);
}

void FileDialogRequest::SetOpenAs(int32_t index) {
    // The value is clamped to the three Open As entries before onCommand sees it.
    panel.openAs = std::clamp(index, 0, 2);
    if (onCommand) onCommand(*this, FileDialogControl::OpenAs);
}

void FileDialogRequest::ChangeType(int32_t index) {
    // Without filters the index is left unchanged; otherwise it is clamped to 1 through the filter
    // count before onTypeChange runs.
    if (filters.empty()) return;
    filterIndex = std::clamp(index, 1, static_cast<int32_t>(filters.size()));
    if (onTypeChange) onTypeChange(*this, filterIndex);
}

void FileDialogRequest::ChangeFolder(const std::string& newFolder) {
    folder = newFolder;
    if (onFolderChange) onFolderChange(*this, folder);
}

// With no accept callback, every answer is accepted.
bool FileDialogRequest::Accept() { return onAccept ? onAccept(*this) : true; }

// ---- Backends -----------------------------------------------------------------------------------------

FileDialogBackend* CurrentFileDialogBackend() {
    // With no override set, the toolkit backend is used.
    return State().backend != nullptr ? State().backend : &ToolkitBackend();
}

void SetFileDialogBackend(FileDialogBackend* backend) { State().backend = backend; }

void SetSaveDialogCompanion(gWindow* window) { State().saveCompanion = window; }

bool SaveDialogStands() { return State().save != nullptr; }

void SaveDialogFollows(const std::string& title, int32_t filterIndex) {
    RunState& s = State();
    FileDialogRequest* request = s.save;
    // Acts only while a data save stands. A filter index out of range leaves the type as it was,
    // but the new title still applies.
    if (request == nullptr || s.saveBackend == nullptr) return;
    request->title = title;
    if (filterIndex >= 1 && static_cast<size_t>(filterIndex) <= request->filters.size())
        request->filterIndex = filterIndex;
    s.saveBackend->Follow(*request);
}

// Overrides nest: each destructor restores the backend that was set before it, so they must end in
// reverse order.
ScopedFileDialogBackend::ScopedFileDialogBackend(FileDialogBackend* backend) : previous_(State().backend) {
    State().backend = backend;
}

ScopedFileDialogBackend::~ScopedFileDialogBackend() { State().backend = previous_; }

// Request fields are recorded before Init and the panel after it, so a record shows what onInit
// set. With no script queued, or a null script, the answer is a cancel.
FileDialogAnswer ScriptedFileDialog::Run(FileDialogRequest& request) {
    Record record;
    record.title = request.title;
    record.save = request.save;
    record.mode = request.mode;
    record.kind = request.kind;
    record.flags = request.flags;
    record.filters = request.filters;
    record.filterIndex = request.filterIndex;
    record.folder = request.folder;
    record.fileName = request.fileName;
    record.defaultExtension = request.defaultExtension;
    record.panelKind = request.panel.kind;
    record.enlargeList = request.enlargeList;
    request.Init();
    record.panelAtInit = request.panel;
    requests_.push_back(record);
    if (scripts_.empty()) return {};
    Script script = std::move(scripts_.front());
    scripts_.pop_front();
    FileDialogAnswer answer = script ? script(request) : FileDialogAnswer{};
    // A cancelled answer, or a refused Accept, returns an empty answer, just as a cancel does.
    if (!answer.ok) return {};
    if (answer.filterIndex <= 0) answer.filterIndex = request.filterIndex;
    if (!request.Accept()) return {};
    return answer;
}

ScriptedFileDialog::Script ScriptedFileDialog::Cancel() {
    return [](FileDialogRequest&) { return FileDialogAnswer{}; };
}

ScriptedFileDialog::Script ScriptedFileDialog::Choose(std::vector<std::string> names, std::string folder,
                                                      int32_t filterIndex) {
    // The folder and type changes go through the request, so its folder and type callbacks run
    // before the answer is built from the request's updated values.
    return [names = std::move(names), folder = std::move(folder), filterIndex](FileDialogRequest& request) {
        if (!folder.empty() && folder != request.folder) request.ChangeFolder(folder);
        if (filterIndex > 0 && filterIndex != request.filterIndex) request.ChangeType(filterIndex);
        FileDialogAnswer answer;
        answer.ok = true;
        answer.folder = request.folder;
        answer.names = names;
        answer.filterIndex = request.filterIndex;
        return answer;
    };
}

// The message is shown with ShowError.
void ReportClosedUnderDialog(const std::string& name, bool save) {
    const std::string text =
        std::string(save ? "Nothing saved: '" : "Nothing loaded: '") + name + "' was closed while the dialog stood";
    ShowError(text.c_str());
}

// ---- RunFileDialog -----------------------------------------------------------------------------------------

int32_t RunFileDialog(gWindow* owner, FileDialogOptions* options, char* buffer, size_t size,
                      const char* initialFolder, const char* title, uint32_t flags, const char* filter,
                      const char* defaultExtension, int32_t kind, int32_t* filterIndex, int32_t mode,
                      std::vector<std::string>* chosen) {
    // Cleared first, so `chosen` is empty on every return of 0.
    if (chosen != nullptr) chosen->clear();
    // One dialog at a time; while it (or a message box) is open, the flag is set.
    if (ModalOpen()) return 0;
    // At least two bytes are needed: one character and its terminating zero.
    if (buffer == nullptr || size < 2) return 0;
    // The modal flag is held until the function returns, including on each early return.
    ModalOpenScope modal;
    // Forcing the last byte to zero keeps the read of a given name below within the buffer.
    buffer[size - 1] = '\0';

    FileDialogRequest request;
    request.owner = gWinValidate(owner);
    request.title = title != nullptr ? title : "";
    // Modes above 1 are saves.
    request.save = mode > 1;
    request.mode = mode;
    request.kind = kind;
    request.filters = ParseFilterText(filter);
    // A data save with no filter text fails; every other dialog falls back to the defaults of its
    // kind.
    if (request.filters.empty()) {
        if (request.save && kind == kFileDialogData) {
            LogPrintf("File dialog '%s': no file types to save data as", request.title.c_str());
            return 0;
        }
        request.filters = DefaultFilterOfKind(kind);
    }
    const char* extension = defaultExtension != nullptr && *defaultExtension != '\0' ? defaultExtension
                                                                                    : DefaultExtensionOfKind(kind);
    request.defaultExtension = extension != nullptr ? extension : "";
    // A leading dot is dropped, so ".fits" becomes "fits".
    if (!request.defaultExtension.empty() && request.defaultExtension[0] == '.') request.defaultExtension.erase(0, 1);

    // The start: the folder of a name in the buffer, else the caller's folder, else the
    // current one. An open dialog with a default extension drops the name itself; a save
    // dialog keeps it, since the caller proposes the name to save under.
    std::string start = initialFolder != nullptr && *initialFolder != '\0' ? initialFolder : ".";
    if (buffer[0] != '\0') {
        std::string given = buffer;
        // "/home/u/a.fits" starts in "/home/u" with the name "a.fits", while "/a.fits" starts in
        // "/".
        size_t slash = given.rfind('/');
        if (slash != std::string::npos) {
            start = slash == 0 ? "/" : given.substr(0, slash);
            given.erase(0, slash + 1);
        }
        if (request.defaultExtension.empty() || request.save) request.fileName = given;
    }
    request.folder = AbsoluteFolder(start);

    // The link-dereference bit is removed and the explorer and sizing bits are always added.
    request.flags = (flags & ~kOfnNoDereferenceLinks) | kOfnExplorer | kOfnEnableSizing;
    OpenDialogState& open = State().open;
    bool prefsShownBefore = false;
    int32_t index = filterIndex != nullptr ? *filterIndex : 0;
    // Saves never add to recent files or change directory; the quiet save mode alone drops the
    // overwrite prompt.
    if (request.save) {
        request.flags |= kOfnDontAddToRecent | kOfnNoChangeDir;
        if (mode == kFileDialogSaveQuiet) {
            request.flags &= ~kOfnOverwritePrompt;
        } else {
            request.flags |= kOfnOverwritePrompt;
        }
        if (kind == kFileDialogData) {
            request.companion = gWinValidate(State().saveCompanion);
            request.onPlace = &PlaceSaveCompanion;
            request.onTypeChange = &SaveTypeChange;
            request.onFolderChange = &SaveFolderChange;
        }
    } else if (kind == kFileDialogData) {
        // Whether Preferences was already shown is remembered so it can be closed afterwards. The
        // filter index is taken from the caller's pointer, then the options, then the last data
        // open.
        prefsShownBefore = PreferencesDialogIsShown();
        open.detailsState &= ~1u;
        CopyTag(open.typeTag, nullptr);
        if (index <= 0 && options != nullptr) index = options->filterIndex;
        if (index <= 0) index = static_cast<int32_t>(open.filterIndex);
        // A negative passThrough in the options leaves the stored value as it is.
        if (options != nullptr && options->passThrough >= 0) open.passThrough = options->passThrough != 0 ? 1 : 0;
        request.panel.kind = kPanelOpenData;
        request.onInit = &DataPanelInit;
        request.onCommand = &DataPanelCommand;
        request.onAccept = &DataPanelAccept;
    } else if (kind == kFileDialogShapes) {
        if (options != nullptr && options->passThrough >= 0) open.merge = options->passThrough != 0 ? 1 : 0;
        request.panel.kind = kPanelShapes;
        request.onInit = [](FileDialogRequest& r) { r.panel.mergeBox = State().open.merge != 0; };
        request.onAccept = [](FileDialogRequest& r) {
            State().open.merge = r.panel.mergeBox ? 1 : 0;
            return true;
        };
    }
    if (request.panel.kind != kPanelNone) {
        request.flags |= kOfnEnableHook | kOfnEnableTemplate;
        // The list is enlarged on only one run, until ResetFileDialogRunState clears the mark.
        if (TheApp().Settings().increaseSizeDlg != 0 && !State().listEnlarged) {
            request.enlargeList = true;
            State().listEnlarged = true;
        }
    }
    // Filters are never empty here, so the clamp is well formed: an index of 0 becomes 1.
    request.filterIndex = std::clamp(index, 1, static_cast<int32_t>(request.filters.size()));

    // The file the dialog is for: the current one as it opens, whose pages and menus ask
    // (an open of data files is for none). Should it be closed while the dialog stands,
    // nothing is done with the name chosen: what the caller holds of it is gone.
    const bool forFile = request.save || kind != kFileDialogData;
    ProjectItem* current = forFile ? CurrentItem() : nullptr;
    const ItemMark forItem = MarkItem(current);
    const std::string forName = current != nullptr ? current->name : std::string();

    FileDialogAnswer answer;
    FileDialogBackend* backend = CurrentFileDialogBackend();
    // The page beside a save of data may change what it saves while the dialog stands.
    if (request.save && kind == kFileDialogData) {
        // This points to a local request, so it is cleared right after Run, on every path.
        State().save = &request;
        State().saveBackend = backend;
    }
    // A failing backend is logged and treated as a cancel, so the clean-up below always runs.
    try {
        answer = backend->Run(request);
    } catch (const std::exception& e) {
        LogPrintf("File dialog '%s': %s", request.title.c_str(), e.what());
        answer = FileDialogAnswer{};
    } catch (...) {
        LogPrintf("File dialog '%s': failed", request.title.c_str());
        answer = FileDialogAnswer{};
    }
    State().save = nullptr;
    State().saveBackend = nullptr;

    // A Preferences dialog that "Details" showed goes away with the file dialog.
    if (!request.save && kind == kFileDialogData && !prefsShownBefore && PreferencesDialogIsShown()) {
        PreferencesDialogOpen(kPanelClose, kDetailsPage);
    }
    // A chosen name is dropped, and the user told why, when the item the dialog was for has been
    // closed.
    if (answer.ok && forItem.item != nullptr && !ItemStands(forItem)) {
        ReportClosedUnderDialog(forName, request.save);
        answer = FileDialogAnswer{};
    }
    int32_t result = 0;
    if (answer.ok) {
        int32_t chosenIndex = answer.filterIndex > 0 ? answer.filterIndex : request.filterIndex;
        // Only a nonzero result, meaning something was written, updates the filter index and the
        // options.
        result = FillBuffer(request, answer, buffer, size, chosen);
        if (result != 0) {
            if (filterIndex != nullptr) *filterIndex = chosenIndex;
            // A data open remembers the chosen type for the next run and copies the kept panel
            // choices into the options.
            if (!request.save && kind == kFileDialogData) {
                open.filterIndex = static_cast<uint32_t>(chosenIndex);
                if (options != nullptr) {
                    options->defaults[0] = open.defaultBox;
                    options->defaults[1] = open.copyBox;
                    options->passThrough = open.passThrough;
                    options->filterIndex = chosenIndex;
                    options->words[0] = open.words[0];
                    options->words[1] = open.words[1];
                    options->flags = open.flags;
                    std::memcpy(options->typeTag, open.typeTag, sizeof options->typeTag);
                }
            } else if (!request.save && kind == kFileDialogShapes && options != nullptr) {
                options->passThrough = open.merge;
                options->filterIndex = chosenIndex;
            }
        }
    }
    // The owner is repainted at once whether or not anything was chosen.
    if (request.owner != nullptr && gWinValidate(request.owner) != nullptr) RepaintWindowNow(request.owner, 7);
    return result;
}

}  // namespace orva
