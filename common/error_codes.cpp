/*
 * Turns result codes and errno values into message formats and sends messages to the log and to
 * the status line of window group 0. The status line is reached only through hooks the user
 * interface installs; until then every helper only logs, and PrintStatusLine returns 0. The hooks
 * live in one global guarded by a mutex. Each helper copies them under the lock and calls them
 * after the lock is released.
 */
#include "common/error_codes.h"

#include <cerrno>
#include <mutex>
#include <string>

#include "common/log.h"
#include "platform/msg_queue.h"

namespace orva {

namespace {

std::mutex gHooksMutex;
StatusLineHooks gHooks;

// Returning a copy releases the mutex before any hook runs, so a hook that calls
// SetStatusLineHooks does not block on the non-recursive mutex.
StatusLineHooks CurrentHooks() {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    return gHooks;
}

void ShowText(const char* text, int status) {
    if (text == nullptr) text = "";
    // The text is the caller's own: it is never used as a format.
    LogPrintf("%s", text);
    StatusLineHooks hooks = CurrentHooks();
    if (hooks.setGroupStatus) hooks.setGroupStatus(kStatusGroupMain, status, kStatusFlagsShow, text);
}

}  // namespace

// Codes from -28 to 4 that have a case get their own format. -13 and -12 share one.
const char* ErrorText(int code) {
    switch (code) {
        case -28: return "'%s' - error [limit]";
        case -27: return "'%s' - not valid arg";
        case -26: return "'%s' - out of range";
        case -25: return "'%s' - user cancelled";
        case -23: return "'%s' - corrupt";
        case -20: return "'%s' - can`t write";
        case -19: return "'%s' - can`t read";
        case -17: return "'%s' - user abort";
        case -14: return "%s: out memory";
        case -13:
        case -12: return "(%s) - unsupported";
        case -10: return "Error: '%s'";
        case -7: return "'%s' - err create";
        case -6: return "'%s' - io error";
        case -5: return "'%s' - there is no data access";
        case -3: return "'%s' - no space";
        case -2: return "'%s' - no such file or directory";
        case -1: return "'%s' wrong [not valid]";
        case 0: return "'%s' - is empty [not processed]";
        case 1: return "'%s' - data is empty [not processed]";
        case 3: return "Warning: '%s' data are not completely processed";
        case 4: return "'%s' - not processed";
        default: break;
    }
    // Any other code below 2 gets the generic format: -21 (drive) and -100 both give "'%s' -
    // error". Codes 2, 5 and up give nullptr.
    if (code < 2) return "'%s' - error";
    return nullptr;
}

int ErrnoToErrorValue(int e) {
    switch (e) {
        case EACCES: return kErrNoAccess;
        case EINVAL: return kErrWrong;
        case ENOENT: return kErrNoFile;
        case ENOSPC: return kErrNoSpace;
        default: return kErrGeneral;
    }
}

int ErrnoToError() { return ErrnoToErrorValue(errno); }

void SetStatusLineHooks(const StatusLineHooks* hooks) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    // nullptr resets both pointers to null, which puts the helpers back to logging only.
    gHooks = hooks ? *hooks : StatusLineHooks{};
}

int PrintStatusLine(int group, int code, int flags, const char* format, const char* text) {
    StatusLineHooks hooks = CurrentHooks();
    // Without the hook or a format nothing is shown. A null text is passed on as "".
    if (hooks.printStatusLine == nullptr || format == nullptr) return 0;
    return hooks.printStatusLine(group, code, flags, format, text != nullptr ? text : "");
}

void ShowWarning(const char* text) { ShowText(text, -2); }

void ShowError(const char* text) { ShowText(text, -3); }

void ShowReport(const char* logText, const char* lineText, bool failure) {
    LogPrintf("%s", logText != nullptr ? logText : "");
    StatusLineHooks hooks = CurrentHooks();
    if (hooks.setGroupStatus)
        hooks.setGroupStatus(kStatusGroupMain, failure ? -3 : -2, kStatusFlagsShow, lineText != nullptr ? lineText : "");
}

void ShowOnStatusLineOnly(const char* text) {
    StatusLineHooks hooks = CurrentHooks();
    if (hooks.setGroupStatus && text != nullptr)
        hooks.setGroupStatus(kStatusGroupMain, -2, kStatusFlagsShow | kStatusFlagsLineOnly, text);
}

int ShowErrorCode(int code, const char* name) {
    const char* format = ErrorText(code);
    if (format == nullptr) return 0;
    if (name == nullptr) name = "";
    // A question the program's end closed was answered by nobody: the refusal names the end.
    std::string ended;
    // `ended` must outlive both uses of `format`, because `format` then points into it. The code
    // becomes kErrUserAbort so the status is -3, which is shown, instead of the hidden 8.
    if ((code == kErrUserAbort || code == kErrUserCancelled) && platform::QuestionCut()) {
        ended = std::string("'%s' - not answered: the program was ended (") + platform::EndCause() + ")";
        format = ended.c_str();
        code = kErrUserAbort;
    }
    LogPrintf(format, name);
    // A user cancel gets status 8; every other code gets -3.
    int status = code == kErrUserCancelled ? 8 : -3;
    return PrintStatusLine(kStatusGroupMain, status, kStatusFlagsShow, format, name);
}

}  // namespace orva
