// Projects and their items: creation, lists, selection, closing, and the "Projects"
// commands ("open", "close", "allclose").
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cui.h"
#include "app/open_road.h"
#include "app/shell_hooks.h"
#include "app/status_line.h"
#include "app/ui_startup.h"
#include "app/ui_elements.h"
#include "common/aligned_memory.h"
#include "common/error_codes.h"
#include "common/log.h"
#include "common/paths.h"
#include "framework/app_object.h"
#include "framework/component_id.h"
#include "framework/device_view.h"
#include "toolkit/window.h"

namespace orva {

namespace {

// The caller's vector is swapped out and emptied before the first delete runs, so the owner never
// lists an element that is already gone, and it ends empty even if the list was long.
void DeleteUIElements(std::vector<UIElement*>& elements) {
    std::vector<UIElement*> owned;
    owned.swap(elements);
    for (UIElement* e : owned) delete e;
}

bool UiReady() { return gUiReady(); }

// The path a file is known by: its real path when it exists, else the name as given.
std::string Identity(const char* name) {
    // realpath resolves links, "." and ".." parts, so two spellings of one existing file give the
    // same text. A file that does not exist is known by its name as given, and null gives the
    // empty string.
    char resolved[PATH_MAX];
    if (name != nullptr && ::realpath(name, resolved) != nullptr) return resolved;
    return name != nullptr ? name : "";
}

// Steps `n` nodes from `node` (forward for n > 0), stopping at an end.
ListNode* StepFrom(ListNode* node, int32_t n) {
    // ListStep takes the count by address, so a local copy is handed over and the caller's n is
    // left alone.
    int32_t steps = n;
    return ListStep(node, &steps);
}

// Tab selection over the draw containers of the CUI (while the user interface is up);
// a change repaints the dirty windows for codes 6 and above (by item) or 7 (current).
void SelectTabsByItem(CUI* cui, ProjectItem* item, int32_t code) {
    // The hook is called before `|| changed` is looked at, so every draw container (a class id
    // with the DRAW/CTNR stage) gets the call even after an earlier one reported a change. Nothing
    // happens while the user interface is not ready or the hook is not installed.
    ShellHooks& hooks = TheShellHooks();
    if (!UiReady() || hooks.selectTabByIndex == nullptr) return;
    bool changed = false;
    for (ComponentBase* c : cui->Components())
        if (IdHasStage(c->GetClassId(), FourCC("DRAW"), FourCC("CTNR")))
            changed = hooks.selectTabByIndex(c, item, code) || changed;
    if (changed && code >= 6) gWinRefreshAll();
}

// Same walk as SelectTabsByItem, but only code 7 repaints the dirty windows.
void SelectTabsCurrent(CUI* cui, int32_t code) {
    ShellHooks& hooks = TheShellHooks();
    if (!UiReady() || hooks.selectTabCurrent == nullptr) return;
    bool changed = false;
    for (ComponentBase* c : cui->Components())
        if (IdHasStage(c->GetClassId(), FourCC("DRAW"), FourCC("CTNR")))
            changed = hooks.selectTabCurrent(c, code) || changed;
    if (changed && code == 7) gWinRefreshAll();
}

// Activates the item's current source in the pipeline. What the status line said about
// the file shown before is not about this one.
void ActivateSource(ProjectItem* item, int32_t event) {
    // Clearing the main report before the attach keeps whatever the attach itself says on the
    // line. Without an item or a current source nothing changes.
    if (item == nullptr || item->currentSource.load() == nullptr) return;
    StatusClearReport(kStatusGroupMain);
    AttachCurrentSource(item, event);
}

// A nonzero confirmClosing setting makes every close ask ConfirmCloseData first.
bool ConfirmClosingWanted() { return TheApp().Settings().confirmClosing != 0; }

}  // namespace

// ---- ItemPathName ------------------------------------------------------------------------------

int ItemPathName::Set(const char* text) {
    // A null text gives -1 and leaves the stored path as it was. KeepName runs whatever the base
    // returned, so the kept name always follows the text the base now holds.
    if (text == nullptr) return -1;
    int result = PathName::Set(text);
    KeepName();
    return result;
}

// The base copy is done before KeepName, so a throw there (the string's allocation) answers -3
// while the path itself is already copied.
int ItemPathName::Assign(const ItemPathName& other) {
    int result = PathName::Assign(other);
    try {
        KeepName();
    } catch (...) {
        return -3;
    }
    return result;
}

// Both the base path and the kept file name go, so FileName is empty afterwards.
void ItemPathName::Reset() {
    PathName::Reset();
    fileName_.clear();
}

// When the text runs past NameOffset, the part from that offset on is kept as the file name;
// otherwise the whole text is kept.
void ItemPathName::KeepName() {
    if (Length() > NameOffset()) {
        fileName_.assign(Text() + NameOffset());
    } else {
        fileName_.assign(Text());
    }
}

// ---- ProjectItem ---------------------------------------------------------------------------------

void* ProjectItem::operator new(size_t size) noexcept { return AllocZeroed(size); }
// Pairs with the operator new above: blocks come from AllocZeroed, so every field starts as zero,
// and they must go back through AlignedFree. That new is noexcept, so a failed allocation yields
// null rather than throwing.
void ProjectItem::operator delete(void* block) noexcept { AlignedFree(block); }

ProjectItem::ProjectItem() = default;

// Playback refresh is stopped and the consumers released before any source goes. The current
// source is swapped to null first, and the queue is swapped out, so a ForgetComponent reached
// during a release finds neither.
ProjectItem::~ProjectItem() {
    PlaybackRefresh(0);
    ReleaseItemConsumers(this);
    ComponentBase* current = currentSource.exchange(nullptr);
    std::deque<ComponentBase*> list;
    list.swap(sources);
    listedSources.clear();
    sourceCount = 0;
    // An empty queue means the item never had a second source, so the current one is the only
    // source to release. Only sources still live are released and unlinked.
    if (list.empty() && current != nullptr) list.push_back(current);
    for (ComponentBase* s : list)
        if (s != nullptr && ComponentIsLive(s)) ComponentReleaseAndUnlink(s);
    output = nullptr;
    path.Reset();
    DeleteUIElements(elements);
}

// Drops every reference the item holds to a component that is going away. Example: queue [A,B,C]
// with B current: forgetting B leaves [A,C], sourceCount 3 becomes 2, and A becomes current at
// position 1.
void ProjectItem::ForgetComponent(const ComponentBase* component) {
    if (component == nullptr) return;
    ComponentBase* expected = const_cast<ComponentBase*>(component);
    // The compare-exchange clears the current source only when it is this component, and tells
    // whether it was.
    bool wasCurrent = currentSource.compare_exchange_strong(expected, nullptr);
    // The queue is searched only when the set named the component, so a component that was never
    // queued costs no scan.
    if (listedSources.erase(component) != 0) {
        const auto at = std::find(sources.begin(), sources.end(), component);
        if (at != sources.end()) {
            sources.erase(at);
            if (sourceCount > 0) --sourceCount;
        }
    }
    // A current source that was never queued (the single-source case) is counted down here
    // instead.
    if (wasCurrent && sources.empty() && sourceCount > 0) --sourceCount;
    if (wasCurrent && !sources.empty()) {
        currentSource.store(sources.front());
        currentSourcePosition = 1;
    }
    // Position 0 always goes with no current source.
    if (currentSource.load() == nullptr) currentSourcePosition = 0;
    if (output == component) output = nullptr;
    if (firstStage == component) firstStage = nullptr;
}

// The data set is handed to the open road's attachDataSet hook; -16 when that hook is not
// installed.
int ProjectItem::TakeDataSet(DataSet* dataSet) {
    OpenRoad& road = TheOpenRoad();
    return road.attachDataSet != nullptr ? road.attachDataSet(this, dataSet) : -16;
}

Project* ProjectOfItem(const ProjectItem* item) { return item != nullptr ? item->project : nullptr; }

// Null for a null item, or for an item or project not attached anywhere.
CUI* CUIOfItem(const ProjectItem* item) {
    Project* project = ProjectOfItem(item);
    return project != nullptr ? project->owner : nullptr;
}

// ---- Project ---------------------------------------------------------------------------------------

void* Project::operator new(size_t size) noexcept { return AllocZeroed(size); }
// Same pairing as ProjectItem: AllocZeroed in, AlignedFree out.
void Project::operator delete(void* block) noexcept { AlignedFree(block); }

Project::Project() = default;

// The current item is cleared before the item list is destroyed, so it never names a deleted item.
// Each item is deleted through the list's destroy callback, which runs the ProjectItem destructor
// above.
Project::~Project() {
    PlaybackRefresh(0);
    for (std::string& t : texts) t.clear();
    currentItem.exchange(nullptr);
    ListDestroyItemsHead(&items, [](void* item) { delete static_cast<ProjectItem*>(item); });
    count = 0;
    currentPosition = 0;
    DeleteUIElements(elements);
}

// ---- Projects of the CUI -------------------------------------------------------------------------

bool CUIAddProject(CUI* cui, Project* project) {
    // The first project added becomes current at position 1 (positions count from 1, 0 meaning
    // none). Owner and count change only when the append succeeded.
    if (cui == nullptr || project == nullptr) return false;
    if (ListAppend(&cui->projects, project) == nullptr) return false;
    if (cui->currentProject == nullptr) {
        cui->currentProject = project;
        cui->currentProjectPosition = 1;
    }
    project->owner = cui;
    ++cui->projectCount;
    return true;
}

// The item's operator new is noexcept and may yield null, hence the check. A path that the item's
// path rejects (a negative result) deletes the item again; name is the file name part kept by
// ItemPathName.
ProjectItem* ProjectItemNew(const char* path) {
    if (path == nullptr) return nullptr;
    auto* item = new ProjectItem;
    if (item == nullptr) return nullptr;
    if (item->path.Set(path) < 0) {
        delete item;
        return nullptr;
    }
    item->name = item->path.FileName();
    return item;
}

// The first item attached becomes current at position 1. On failure nothing is changed and the
// item stays the caller's.
bool ProjectAttachItem(Project* project, ProjectItem* item) {
    if (project == nullptr || item == nullptr) return false;
    if (ListAppend(&project->items, item) == nullptr) return false;
    if (project->currentItem.load() == nullptr) {
        project->currentItem.store(item);
        project->currentPosition = 1;
    }
    item->project = project;
    ++project->count;
    return true;
}

// On a failed attach the new item is deleted here, so the caller gets either an attached item or
// null.
ProjectItem* ProjectCreateItem(Project* project, const char* path) {
    ProjectItem* item = ProjectItemNew(path);
    if (item == nullptr) return nullptr;
    if (!ProjectAttachItem(project, item)) {
        delete item;
        return nullptr;
    }
    return item;
}

// Both sides go through Identity, so a relative and an absolute name of the same existing file
// match. The first match in project order, then item order, wins; items with an empty path are
// skipped.
ProjectItem* ProjectFindItemByName(CUI* cui, Project** outProject, const char* name) {
    if (cui == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    std::string wanted = Identity(name);
    for (ListNode* p = cui->projects.head; p != nullptr; p = p->next) {
        auto* project = static_cast<Project*>(p->item);
        if (project == nullptr) continue;
        for (ListNode* i = project->items.head; i != nullptr; i = i->next) {
            auto* item = static_cast<ProjectItem*>(i->item);
            if (item == nullptr || item->path.Empty()) continue;
            if (Identity(item->path.Text()) != wanted) continue;
            if (outProject != nullptr) *outProject = project;
            return item;
        }
    }
    return nullptr;
}

// Counts every item naming the same file across all projects, with the same Identity match; an
// empty or null name counts 0.
int32_t ProjectCountByName(CUI* cui, const char* name) {
    if (cui == nullptr || name == nullptr || name[0] == '\0') return 0;
    std::string wanted = Identity(name);
    int32_t n = 0;
    for (ListNode* p = cui->projects.head; p != nullptr; p = p->next) {
        auto* project = static_cast<Project*>(p->item);
        if (project == nullptr) continue;
        for (ListNode* i = project->items.head; i != nullptr; i = i->next) {
            auto* item = static_cast<ProjectItem*>(i->item);
            if (item != nullptr && !item->path.Empty() && Identity(item->path.Text()) == wanted) ++n;
        }
    }
    return n;
}

// ---- Closing ----------------------------------------------------------------------------------------

namespace {
// The tabs of the pages that the closed components showed go with them.
void RefreshGroupTabs(CUI* cui) {
    // Only while the CUI is up, and only groups whose first window exists.
    if (cui == nullptr || !cui->IsUp()) return;
    for (WindowGroup& g : cui->groups)
        if (g.windows[0] != nullptr) GroupPagesChanged(g.windows[0]);
}
}  // namespace

// Closing the last item of a project closes the project itself. A null item means the project's
// current item. The project is then taken from the item, not from the argument.
bool ProjectCloseItem(Project* project, ProjectItem* item, int32_t event) {
    if (item == nullptr && project != nullptr) item = project->currentItem.load();
    if (item == nullptr) return false;
    project = item->project;
    if (project == nullptr || project->items.head == nullptr) return false;
    // Fewer than two items: the whole project goes through ProjectClose, with its own
    // confirmation.
    if (project->count < 2) return ProjectClose(project, event);
    // A "No" to the question returns false before anything is unlinked.
    if (ConfirmClosingWanted() && !ConfirmCloseData()) return false;
    ListNode* node = ListFindItem(project->items.head, item);
    if (node == nullptr) return false;
    ProjectItem* next = nullptr;
    bool wasCurrent = project->currentItem.load() == item;
    if (wasCurrent) {
        // The successor is the following item, else the preceding one. Example: items [a,b,c] with
        // c current: closing c makes b current.
        ListNode* other = node->next != nullptr ? node->next : node->previous;
        next = other != nullptr ? static_cast<ProjectItem*>(other->item) : nullptr;
    }
    ListUnlink(&project->items, node);
    --project->count;
    PlaybackRefresh(0);
    CUI* cui = project->owner;
    // Without a user interface the event drops to 0, so the tab and attach calls below ask for no
    // repaint.
    if (!UiReady()) event = 0;
    if (wasCurrent) {
        project->currentItem.store(next);
        // The position is recounted from the list after the unlink, so it matches the shortened
        // list.
        project->currentPosition = next != nullptr ? static_cast<int32_t>(ListIndexOf(project->items.head, next)) : 0;
    } else {
        // The current item may now stand one place earlier.
        ProjectItem* current = project->currentItem.load();
        project->currentPosition =
            current != nullptr ? static_cast<int32_t>(ListIndexOf(project->items.head, current)) : 0;
    }
    // Closing the current item activates its successor. Closing another item only updates the
    // tabs. The remaining case, the current item with no neighbour, passes 3 to the tabs when the
    // event is 3 or more.
    if (cui != nullptr) {
        if (wasCurrent && next != nullptr) {
            SelectTabsByItem(cui, item, 0);
            ActivateSource(next, event);
        } else if (!wasCurrent) {
            SelectTabsByItem(cui, item, 0);
        } else {
            SelectTabsByItem(cui, item, event < 3 ? 0 : 3);
        }
    }
    // The item is already off the list and its project link is cleared before the delete, whose
    // destructor then releases the item's sources.
    item->project = nullptr;
    delete item;
    RefreshGroupTabs(cui);
    // Another file than the one shown went: its tab goes from the strips, and the counts
    // follow, now (a close from the command line comes with no input that repaints).
    if (cui != nullptr && !wasCurrent) SelectTabsCurrent(cui, event);
    return true;
}

// A project without a CUI is only confirmed and deleted. Otherwise it must be in the CUI's list,
// and the last project closes all data instead, which also empties the pending file names.
bool ProjectClose(Project* project, int32_t event) {
    if (project == nullptr) return false;
    CUI* cui = project->owner;
    if (cui == nullptr) {
        if (ConfirmClosingWanted() && !ConfirmCloseData()) return false;
        delete project;
        return true;
    }
    ListNode* node = ListFindItem(cui->projects.head, project);
    if (node == nullptr) return false;
    if (!cui->IsUp()) event = 0;
    if (cui->projectCount < 2) return ProjectCloseData(cui, false);
    if (ConfirmClosingWanted() && !ConfirmCloseData()) return false;
    PlaybackRefresh(0);
    bool wasCurrent = cui->currentProject == project;
    Project* next = nullptr;
    if (wasCurrent) {
        // As for items: the following project, else the preceding one, becomes current.
        ListNode* other = node->next != nullptr ? node->next : node->previous;
        next = other != nullptr ? static_cast<Project*>(other->item) : nullptr;
    }
    ListUnlink(&cui->projects, node);
    --cui->projectCount;
    if (wasCurrent) cui->currentProject = next;
    cui->currentProjectPosition = cui->currentProject != nullptr
                                      ? static_cast<int32_t>(ListIndexOf(cui->projects.head, cui->currentProject))
                                      : 0;
    // With another project left, tab code 0 is used and that project's current item is activated.
    // With none left, 3 is passed when the event asks for at least 3.
    SelectTabsByItem(cui, project->currentItem.load(), cui->currentProject != nullptr ? 0 : (event < 3 ? 0 : 3));
    if (cui->currentProject != nullptr) ActivateSource(cui->currentProject->currentItem.load(), event);
    project->owner = nullptr;
    delete project;
    RefreshGroupTabs(cui);
    // Only event 7 repaints at once here.
    if (event == 7 && cui->IsUp()) gWinRefreshAll();
    return true;
}

// Nothing open answers true with no question. keepNames false also empties pendingFiles, the names
// queued for opening.
bool ProjectCloseData(CUI* cui, bool keepNames) {
    if (cui == nullptr || cui->projects.head == nullptr) return true;
    if (!CUIMayCloseData(cui)) return false;
    CUICloseDataNow(cui);
    if (!keepNames) cui->pendingFiles.clear();
    return true;
}

// True with no question while confirmation is switched off; false only for a null CUI or a
// refusal.
bool CUIMayCloseData(CUI* cui) { return cui != nullptr && (!ConfirmClosingWanted() || ConfirmCloseData()); }

// Closes without asking; callers that need the confirmation use CUIMayCloseData first.
void CUICloseDataNow(CUI* cui) {
    if (cui == nullptr || cui->projects.head == nullptr) return;
    PlaybackRefresh(0);
    CUICloseAllProjects(cui, true);
}

// The window records are refreshed while the projects still exist. The CUI's current project and
// counts are zeroed before the list is destroyed, so nothing names a deleted project. Each
// project's owner is cleared before its delete.
void CUICloseAllProjects(CUI* cui, bool repaint) {
    if (cui == nullptr) return;
    bool up = cui->IsUp();
    if (up) CUIRefreshWindowRecords(cui);
    cui->currentProjectPosition = 0;
    cui->projectCount = 0;
    cui->currentProject = nullptr;
    ListDestroyItemsHead(&cui->projects, [](void* p) {
        auto* project = static_cast<Project*>(p);
        project->owner = nullptr;
        delete project;
    });
    if (up) SelectTabsCurrent(cui, 3);
    RefreshGroupTabs(cui);
    if (repaint && up) gWinRefreshAll();
}

// ---- Selection ------------------------------------------------------------------------------------

Project* CUISelectProject(CUI* cui, Project* from, int32_t n) {
    // With `from`, steps n from that project; without it, n counts from 1: n of 1 or less is the
    // head, and n = 3 steps the head twice. A step that yields no node answers null. The source is
    // not activated here; ProjectSelectNext does that.
    if (cui == nullptr || cui->projects.head == nullptr) return nullptr;
    ListNode* node;
    if (from != nullptr) {
        node = ListFindItem(cui->projects.head, from);
        if (node == nullptr) return nullptr;
        node = StepFrom(node, n);
    } else {
        node = n <= 1 ? cui->projects.head : StepFrom(cui->projects.head, n - 1);
    }
    if (node == nullptr) return nullptr;
    auto* project = static_cast<Project*>(node->item);
    if (project != cui->currentProject) {
        PlaybackRefresh(0);
        cui->currentProject = project;
        cui->currentProjectPosition = static_cast<int32_t>(ListIndexOf(cui->projects.head, project));
    }
    return project;
}

// Unlike CUISelectProject, the absolute case steps n from the head, so n counts from 0: n = 0 is
// the first item, n = 2 the third. Only a real change stops playback refresh and moves the
// position.
ProjectItem* ProjectSelectItemAt(Project* project, ProjectItem* from, int32_t n) {
    if (project == nullptr || project->items.head == nullptr) return nullptr;
    ListNode* node;
    if (from != nullptr) {
        node = ListFindItem(project->items.head, from);
        if (node == nullptr) return nullptr;
        node = StepFrom(node, n);
    } else {
        node = StepFrom(project->items.head, n);
    }
    if (node == nullptr) return nullptr;
    auto* item = static_cast<ProjectItem*>(node->item);
    if (item != project->currentItem.load()) {
        PlaybackRefresh(0);
        project->currentItem.store(item);
        project->currentPosition = static_cast<int32_t>(ListIndexOf(project->items.head, item));
    }
    return item;
}

// True only when another project became current; its current item is then activated with event 7.
bool ProjectSelectNext(CUI* cui, int32_t n, bool relative) {
    if (cui == nullptr || cui->currentProject == nullptr) return false;
    Project* before = cui->currentProject;
    Project* selected = CUISelectProject(cui, relative ? before : nullptr, n);
    if (selected == nullptr || selected == before) return false;
    ActivateSource(selected->currentItem.load(), 7);
    return true;
}

// True only when another item became current; it is then activated with event 7.
bool ProjectSelectNextItem(Project* project, int32_t n, bool relative) {
    if (project == nullptr || project->currentItem.load() == nullptr) return false;
    ProjectItem* before = project->currentItem.load();
    ProjectItem* selected = ProjectSelectItemAt(project, relative ? before : nullptr, n);
    if (selected == nullptr || selected == before) return false;
    ActivateSource(selected, 7);
    return true;
}

// Steps through the current project's items and wraps at both ends. Example with 3 items: forward
// from position 3 selects n = 0, the first; backward from position 1 selects n = 2, the third.
// Fewer than two items: false.
bool ProjectStepItem(CUI* cui, bool backward) {
    if (cui == nullptr) return false;
    Project* project = cui->currentProject;
    if (project == nullptr || project->currentItem.load() == nullptr || project->count < 2) return false;
    if (backward) {
        if (project->currentPosition <= 1) return ProjectSelectNextItem(project, project->count - 1, false);
        return ProjectSelectNextItem(project, -1, true);
    }
    if (project->currentPosition >= project->count) return ProjectSelectNextItem(project, 0, false);
    return ProjectSelectNextItem(project, 1, true);
}

// Selecting the current item again answers false and activates nothing.
bool ProjectSelectItem(ProjectItem* item) {
    if (item == nullptr || item->project == nullptr) return false;
    Project* project = item->project;
    if (project->currentItem.load() == item) return false;
    PlaybackRefresh(0);
    project->currentItem.store(item);
    project->currentPosition = static_cast<int32_t>(ListIndexOf(project->items.head, item));
    ActivateSource(item, 7);
    return true;
}

// Every draw container refills its select-tab page, only while the user interface is ready and the
// hook is installed.
void CUIRefreshSelectTabs(CUI* cui) {
    ShellHooks& hooks = TheShellHooks();
    if (cui == nullptr || !UiReady() || hooks.refillSelectTab == nullptr) return;
    for (ComponentBase* c : cui->Components())
        if (IdHasStage(c->GetClassId(), FourCC("DRAW"), FourCC("CTNR"))) hooks.refillSelectTab(c);
}

void ItemRefreshDisplays(ProjectItem* item) {
    if (item == nullptr) return;
    // A copy of the queue is walked, so a refresh that changes the item's sources does not disturb
    // the loop. With an empty queue, the current source is the only one.
    std::vector<ComponentBase*> list(item->sources.begin(), item->sources.end());
    if (list.empty() && item->currentSource.load() != nullptr) list.push_back(item->currentSource.load());
    for (ComponentBase* s : list)
        if (s != nullptr && ComponentIsLive(s) && s->portRecord != nullptr) s->portRecord->Refresh();
}

// Refreshes the displays of every item in every project of the CUI.
void ProjectRefreshAll(CUI* cui) {
    if (cui == nullptr) return;
    for (ListNode* p = cui->projects.head; p != nullptr; p = p->next) {
        auto* project = static_cast<Project*>(p->item);
        if (project == nullptr) continue;
        for (ListNode* i = project->items.head; i != nullptr; i = i->next)
            ItemRefreshDisplays(static_cast<ProjectItem*>(i->item));
    }
}

// ---- Sources of an item ---------------------------------------------------------------------------

bool ItemAddSource(ProjectItem* item, ComponentBase* source) {
    // The first source alone becomes current at position 1, with the queue left empty. From the
    // second source on, the queue holds every source, the first one included.
    if (item == nullptr || source == nullptr) return false;
    try {
        ComponentBase* current = item->currentSource.load();
        if (current == nullptr && item->sources.empty()) {
            item->currentSource.store(source);
            item->currentSourcePosition = 1;
        } else {
            // The list starts with the second source and then holds every source.
            // The set may name one more than the queue holds, never one less.
            if (item->sources.empty() && current != nullptr) {
                item->listedSources.insert(current);
                item->sources.push_back(current);
            }
            // The set is filled before the queue, so a throw from push_back leaves the set naming
            // one more, as the rule above allows.
            item->listedSources.insert(source);
            item->sources.push_back(source);
            // With no current source but a filled queue, the new source becomes current at its own
            // position, the queue's size.
            if (current == nullptr) {
                item->currentSource.store(source);
                item->currentSourcePosition = static_cast<int32_t>(item->sources.size());
            }
        }
    } catch (...) {
        return false;
    }
    // Owner and count change only after the lists took the source.
    source->owner = item;
    ++item->sourceCount;
    return true;
}

// ---- The chain of the current source --------------------------------------------------------

namespace {

// The component and everything downstream of it, each once.
void CollectChain(ComponentBase* c, std::vector<ComponentBase*>* chain) {
    // Depth first, the component before its consumers in link order. The linear check keeps each
    // component once and stops on a loop in the links.
    if (c == nullptr || std::find(chain->begin(), chain->end(), c) != chain->end()) return;
    chain->push_back(c);
    for (ConsumerLink* link = c->firstLink; link != nullptr; link = link->next) CollectChain(link->owner, chain);
}

}  // namespace

std::vector<ComponentBase*> ItemChainOf(ComponentBase* source) {
    std::vector<ComponentBase*> chain;
    CollectChain(source, &chain);
    return chain;
}

// True when the component is the source itself or anywhere downstream of it.
bool ItemChainHolds(ComponentBase* source, const ComponentBase* component) {
    const std::vector<ComponentBase*> chain = ItemChainOf(source);
    return std::find(chain.begin(), chain.end(), component) != chain.end();
}

void ItemFollowCurrentSource(ProjectItem* item) {
    ComponentBase* current = item != nullptr ? item->currentSource.load() : nullptr;
    // Only an item with at least two queued sources has chains of its own to follow.
    if (current == nullptr || item->sources.size() < 2) return;
    // Each source of a file of several units has a chain of its own built behind it; the
    // item's stages, the port list of its displays and its first stage are those of the
    // chain the user chose, so that the pictures, the pages and an Output all take it.
    std::vector<ComponentBase*> chain;
    CollectChain(current, &chain);
    ComponentBase* stages[3] = {nullptr, nullptr, nullptr};
    PortList* list = nullptr;
    for (ComponentBase* c : chain) {
        const ComponentId* id = c->GetClassId();
        // The first component of each stage kind in chain order is taken. Stages not found stay
        // null in currentWindows.
        if (stages[0] == nullptr && IdHasStage(id, FourCC("FILT"), FourCC("CTNR"))) stages[0] = c;
        if (stages[1] == nullptr && IdHasStage(id, FourCC("CONV"), FourCC("COLR"))) stages[1] = c;
        if (stages[2] == nullptr && IdHasStage(id, FourCC("PROC"), FourCC("REDU"))) stages[2] = c;
        if (list == nullptr && c->portRecord != nullptr && c->portRecord->portList != nullptr)
            list = c->portRecord->portList;
    }
    item->firstStage = current;
    item->currentWindows[0] = current;
    item->currentWindows[1] = stages[0];
    item->currentWindows[2] = stages[1];
    item->currentWindows[3] = stages[2];
    // processing and the port list are replaced only when the chain has one, so an item keeps the
    // old ones otherwise.
    if (stages[0] != nullptr) item->processing = stages[0];
    if (list != nullptr) item->source.portList = list;
}

void AttachCurrentSource(ProjectItem* item, int32_t eventCode) {
    // The item follows the chosen chain first, so the pipeline attach works on that chain's stages
    // and port list.
    ItemFollowCurrentSource(item);
    AttachSourceToPipeline(item, eventCode);
}

bool ItemSelectSourceAt(ProjectItem* item, ComponentBase* from, int32_t n) {
    if (item == nullptr) return false;
    ComponentBase* before = item->currentSource.load();
    // An empty queue means the current source is the only one, so there is nothing to switch to.
    if (item->sources.empty()) return false;  // the current source is the only one
    auto count = static_cast<int32_t>(item->sources.size());
    int32_t start = 0;
    if (from != nullptr) {
        // When `from` appears more than once, the last match is the start.
        start = -1;
        for (int32_t i = 0; i < count; ++i)
            if (item->sources[static_cast<size_t>(i)] == from) start = i;
        if (start < 0) return false;
    }
    // The target is clamped, not wrapped, and without `from` n is a 0-based index. Example: 3
    // sources, from at index 1, n = 5 gives min(2, 6) = 2, the third; n = -4 gives 0.
    int32_t at = std::max(0, std::min(count - 1, start + n));
    ComponentBase* selected = item->sources[static_cast<size_t>(at)];
    if (selected == before) return false;
    PlaybackRefresh(0);
    item->currentSource.store(selected);
    // The stored position counts from 1.
    item->currentSourcePosition = at + 1;
    AttachCurrentSource(item, 7);
    return true;
}

// Relative steps start from the current source; absolute ones use n as an index from 0.
bool ItemSelectNextSource(ProjectItem* item, int32_t n, bool relative) {
    if (item == nullptr || item->currentSource.load() == nullptr) return false;
    return ItemSelectSourceAt(item, relative ? item->currentSource.load() : nullptr, n);
}

// ---- The "Projects" commands -----------------------------------------------------------------------

namespace {

// The context's userData is read as the CUI.
CUI* CuiOf(CommandContext* context) {
    return context != nullptr ? static_cast<CUI*>(context->userData) : nullptr;
}

// Asks for the program to come to the front, only while the user interface is up.
void NoteRefreshRequest() {
    if (gUiReady()) TheApp().Settings().bringToFront = 1;
}

// The full path of a command's file name (a relative name is taken in the folder the line
// was typed in); empty when it cannot be made or does not fit.
std::string CommandFullPath(const std::string& name) {
    // FullPathName answers the length: 0 is a failure, and a length equal to or over the buffer
    // means the name did not fit, so both give the empty string.
    std::string path = TheApp().CommandPath(name);
    char full[kPathMax];
    size_t n = FullPathName(full, path.c_str(), sizeof full);
    if (n == 0 || n >= sizeof full) return std::string();
    return full;
}

// Each text argument is checked. Missing ones are reported and skipped; found ones are queued on
// pendingFiles with firstNew marking where this line's names start. Nothing found answers false.
bool ProjectOpenFiles(const CommandRecord* record, const CommandArgList* args, CommandContext* context) {
    CUI* cui = CuiOf(context);
    if (cui == nullptr || record->disabled || args == nullptr || args->empty()) return false;
    // The status line speaks of the files this line opens, not of those opened before.
    StatusClearReport(kStatusGroupMain);
    size_t firstNew = cui->pendingFiles.size();
    int counted = 0;
    for (const CommandArg& a : *args) {
        if (a.kind != kArgText) continue;
        std::string full = CommandFullPath(a.text);
        if (full.empty() || !FileExists(full.c_str())) {
            // The name and why it names no file to open: missing, a folder, a FIFO, a link to
            // nothing, a path too long for the system.
            const std::string shown = full.empty() ? a.text : full;
            std::string why = WhyNoFile(full.empty() ? TheApp().CommandPath(a.text).c_str() : full.c_str());
            if (why.empty()) why = "its full path cannot be made";
            LogPrintf("* Can`t open file: %s", shown.c_str());
            const std::string text = "Can`t open " + QuotedPath(shown) + ": " + why;
            LogPrintf("%s", text.c_str());
            SetGroupStatus(0, -3, kStatusRedrawNow, text.c_str());
            continue;
        }
        cui->pendingFiles.push_back(PendingFile{full, 19, 0});
        ++counted;
    }
    if (counted == 0) return false;
    // The current project is passed on only while there is no main window; otherwise null goes to
    // the opener.
    Project* project = cui->mainWindow != nullptr ? nullptr : cui->currentProject;
    OpenParameters request;
    OpenRoad& road = TheOpenRoad();
    Project* result = nullptr;
    // One file goes through the single-file opener and the queue is cleared here. Several go
    // through the list opener. With neither opener installed, each of this line's names is logged
    // and the queue is cleared.
    if (counted == 1) {
        std::string name = cui->pendingFiles.back().name;
        if (road.openSourceFileReport != nullptr) {
            ComponentBase* source = road.openSourceFileReport(cui, project, &request, name.c_str());
            if (source != nullptr && ComponentIsLive(source)) {
                // The source's owner may not be an item; dynamic_cast then gives null and the
                // current project stands in as the result whenever a source came back.
                auto* item = dynamic_cast<ProjectItem*>(source->owner);
                result = ProjectOfItem(item);
            }
            if (source != nullptr && result == nullptr) result = cui->currentProject;
        } else {
            LogPrintf(kCantOpenLine, name.c_str());
        }
        cui->pendingFiles.clear();
    } else if (road.openSourceFileList != nullptr) {
        result = road.openSourceFileList(cui, project, &request, false);
    } else {
        for (size_t i = firstNew; i < cui->pendingFiles.size(); ++i)
            LogPrintf(kCantOpenLine, cui->pendingFiles[i].name.c_str());
        cui->pendingFiles.clear();
    }
    // request.text is freed in every branch; std::free accepts null.
    std::free(request.text);
    // On success the context's owner and userData become the opened project.
    if (result == nullptr) return false;
    context->owner = result;
    context->userData = result;
    NoteRefreshRequest();
    return true;
}

// The closing commands work on the line of the first instance as on a line handed over:
// "orva a.fits -close a.fits -exit" closes what it opened.
bool ProjectCloseFile(const CommandRecord* record, const CommandArgList* args, CommandContext* context) {
    // Every name is tried: one that is not open is told and marks the line failed, but the others
    // still close. Example: "-close a.fits b.fits" with only a.fits open closes it and answers
    // false. Each close passes event 7 while the user interface is ready, else 0.
    CUI* cui = CuiOf(context);
    if (cui == nullptr || record->disabled || args == nullptr) return false;
    int closed = 0;
    bool missing = false;
    for (const CommandArg& a : *args) {
        if (a.kind != kArgText) continue;
        std::string full = CommandFullPath(a.text);
        Project* project = nullptr;
        ProjectItem* item = full.empty() ? nullptr : ProjectFindItemByName(cui, &project, full.c_str());
        if (item == nullptr) {
            // A name that is not open is a slip of the line (a typing error, a file closed
            // already): said where the user looks, and the line fails.
            TheApp().Tell("Can`t close '" + (full.empty() ? a.text : full) + "': it is not open");
            missing = true;
            continue;
        }
        if (ProjectCloseItem(project, item, gUiReady() ? 7 : 0)) ++closed;
    }
    if (closed > 0) NoteRefreshRequest();
    return closed > 0 && !missing;
}

// Closing all when nothing is open leaves what the line asked for: nothing open.
bool ProjectCloseAll(const CommandRecord* record, const CommandArgList*, CommandContext* context) {
    // Nothing open answers true without asking.
    CUI* cui = CuiOf(context);
    if (cui == nullptr || record->disabled) return false;
    if (cui->projects.head == nullptr) return true;
    ProjectCloseData(cui, false);
    NoteRefreshRequest();
    return true;
}

// Keyword names are a run of null-ended strings ended by the literal's own terminator: "open" or
// "o", "close" or "c". The bare record has no keyword names. The two open records carry
// kCommandFollowOwner, matching ProjectOpenFiles setting context->owner.
CommandRecord gOpenBare{"Open (file)", 0, nullptr, &ProjectOpenFiles, -1, nullptr, nullptr, kCommandFollowOwner};
CommandRecord gOpen{"Open (file) [opt.]", 0, "open\0o\0", &ProjectOpenFiles, -1, nullptr, nullptr,
                    kCommandFollowOwner};
CommandRecord gClose{"Close (file)", 0, "close\0c\0", &ProjectCloseFile, -1, nullptr, nullptr, 0};
CommandRecord gAllClose{"Close all (files)", 0, "allclose\0", &ProjectCloseAll, 0, nullptr, nullptr, 0};
// A null pointer ends the record list.
CommandRecord* const kProjectsRecords[] = {&gOpenBare, &gOpen, &gClose, &gAllClose, nullptr};
const CommandInterface kProjectsIface{&kProjectListId, "Projects", "Projects Iface", kProjectsRecords};

}  // namespace

// The interface is added when the registry lacks it or the CUI has no commands yet. The CUI
// becomes its own command owner, and each window group gets the CUI as owner and its style by
// index.
void RegisterProjectsIface(CUI* cui) {
    if (cui == nullptr) return;
    AppObject& app = TheApp();
    if (!app.Registry().Contains(&kProjectsIface) || cui->commands.empty())
        CommandRegistryAdd(app.Registry(), *cui, kProjectsIface);
    app.SetUiCommandOwner(cui, cui);
    const uint32_t styles[kGroupCount] = {kGroupStyleMain, kGroupStyleChart, kGroupStyleScematic};
    for (int g = 0; g < kGroupCount; ++g) {
        cui->groups[g].owner = cui;
        cui->groups[g].style = styles[g];
    }
}

}  // namespace orva
