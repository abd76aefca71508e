/*
 * Installs the source pages, hands the shell's look at open file names to them, and gives the
 * service-description save a chooser that runs a save dialog over the main window. The chooser
 * fills the caller's string only on success.
 */
#include "main/source_page_services.h"

#include <climits>
#include <string>
#include <vector>

#include "app/cui.h"
#include "app/file_dialog.h"
#include "app/shell_hooks.h"
#include "io/service_description.h"
#include "views/source_component.h"
#include "views/source_pages.h"

namespace orva {

namespace {

// The filter of service files.
constexpr char kServiceFilter[] = "Service description (*.fs)\0*.fs\0All files (*.*)\0*.*\0";

bool ChooseServiceFile(std::string* path, const char* title, const char* extension) {
    if (path == nullptr) return false;
    // Room beyond a path, so that a name too long for one is refused, never cut.
    std::vector<char> buffer(PATH_MAX + 2, '\0');
    const int32_t answer =
        RunFileDialog(TheCUI().mainWindow, nullptr, buffer.data(), buffer.size(), nullptr, title, 0xC02,
                      kServiceFilter, extension, kFileDialogData,
                      nullptr, kFileDialogSave);
    // A cancelled dialog, an empty name, or a name of PATH_MAX characters or more (possible
    // because the buffer has two extra bytes) returns false with *path untouched.
    if (answer == 0) return false;
    const std::string chosen(buffer.data());
    if (chosen.empty() || chosen.size() >= PATH_MAX) return false;
    *path = chosen;
    return true;
}

}  // namespace

void InstallSourcePageServices() {
    InstallSourcePages();
    TheServiceSaveHooks().chooseName = &ChooseServiceFile;
    TheShellHooks().lookAtOpenFiles = [](CUI* cui) { SourcesLookAtFileNames(cui); };
}

}  // namespace orva
