/*
 * Implements the keyword tables declared in the header, driven by a ParseState that the caller
 * fills and the functions here update. ParseKeyValueLine cuts a line into statements at unquoted
 * semicolons and hands each one to a dispatcher. DispatchKeyValue finds the value after the key,
 * matches the key against the table's names and calls the matching handler. Handlers then use the
 * quoted-value and file-name helpers to copy values into malloc'ed texts. A table must be prepared
 * first, which the constructor does, because matching compares the name lengths that Prepare fills
 * in. Every "$" diagnostic goes through the state's log target.
 */
#include "framework/keyword_table.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/paths.h"
#include "common/printf_format.h"
#include "framework/script_scan.h"
#include "common/text.h"

namespace orva {

namespace {

// Never opened: its address only marks "the program log".
LogFile gProgramLogTarget;

// At most this many statements of one line are dispatched; any keys after them are left unread.
constexpr int kMaxKeysPerLine = 1024;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsKeyStart(char c) { return IsAsciiLetter(c) || c == '_'; }
bool IsKeyChar(char c) { return IsKeyStart(c) || (c >= '0' && c <= '9'); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// The text is formatted first and then passed as a "%s" argument, so a '%' inside a logged value
// is never read as a conversion. The address of gProgramLogTarget selects the program log instead
// of a real LogFile.
void VLogTo(LogFile* log, const char* format, va_list args) {
    if (log == nullptr) return;
    std::string text = VFormatString(format, args);
    if (log == &gProgramLogTarget) {
        LogPrintf("%s", text.c_str());
    } else {
        LogFilePrintf(log, "%s", text.c_str());
    }
}

void LogTo(LogFile* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLogTo(log, format, args);
    va_end(args);
}

// Replaces *text by a malloc'ed copy of n characters.
int ReplaceHeapText(char** text, const char* start, size_t n, bool slash) {
    // The room for the appended slash counts against the limit, so 5 characters plus a slash make
    // total 6 and a buffer of 7.
    size_t total = n + (slash ? 1 : 0);
    if (total > kMaxValueLength) return -1;
    char* copy = static_cast<char*>(std::malloc(total + 1));
    if (copy == nullptr) return -1;
    std::memcpy(copy, start, n);
    if (slash) copy[n] = '/';
    copy[total] = '\0';
    // The old text is freed only once the copy exists, so any failure leaves *text as it was.
    std::free(*text);
    *text = copy;
    return 1;
}

}  // namespace

KeywordTable::KeywordTable(KeywordDescriptor* const* descriptors) : descriptors_(descriptors) {
    Prepare();
}

bool KeywordTable::Prepare() {
    if (prepared_) return true;
    if (descriptors_ == nullptr) return false;
    for (KeywordDescriptor* const* d = descriptors_; *d != nullptr; ++d) {
        // A descriptor with no names makes the whole table unprepared, and DispatchKeyValue then
        // answers 0 for every key.
        if ((*d)->names == nullptr || (*d)->names[0].name == nullptr) return false;
        for (KeywordName* n = (*d)->names; n->name != nullptr; ++n) {
            size_t length = std::strlen(n->name);
            if (length == 0) return false;
            n->length = static_cast<uint32_t>(length);
        }
    }
    // Set only after every name has passed its check, so a table that failed stays unprepared and
    // a later Prepare checks it again.
    prepared_ = 1;
    return true;
}

LogFile* ProgramLogTarget() { return &gProgramLogTarget; }

void ParseStateLog(const ParseState* state, const char* format, ...) {
    if (state == nullptr || state->log == nullptr) return;
    va_list args;
    va_start(args, format);
    VLogTo(state->log, format, args);
    va_end(args);
}

int DispatchKeyValue(ParseState* state) {
    if (state == nullptr || state->table == nullptr || !state->table->Prepared() ||
        state->key == nullptr) {
        return 0;
    }
    std::string key(state->key, state->keyLength);
    // ParseKeyValueLine leaves value null, so the value is found here: blanks, '=', blanks. For
    // "SIZE = 3" the key is "SIZE" and the value is "3" up to the NUL that replaced the
    // statement's ';'.
    if (state->value == nullptr) {
        const char* p = state->key + state->keyLength;
        while (IsBlank(*p)) ++p;
        if (*p != '=') {
            ParseStateLog(state, "$%u: '%s' : bad cmd", state->line, p);
            return -1;
        }
        ++p;
        while (IsBlank(*p)) ++p;
        // An empty value is always rejected; it is only logged when the state is verbose.
        if (*p == '\0') {
            if (state->verbose) ParseStateLog(state, "$%u: '%s' : empty cmd", state->line, key.c_str());
            return -1;
        }
        state->value = p;
    }
    for (KeywordDescriptor* const* d = state->table->Descriptors(); *d != nullptr; ++d) {
        for (const KeywordName* n = (*d)->names; n->name != nullptr; ++n) {
            // The lengths are compared first, so "SIZEX" never matches "SIZE". Aliases share their
            // descriptor's handler, and the first match in table order wins.
            if (n->length != state->keyLength || !EqualNoCase(n->name, state->key, n->length)) continue;
            // A descriptor without a handler rejects its key.
            int result = (*d)->handler ? (*d)->handler(state->value, state) : -1;
            if (result >= 0) {
                if (state->accepted) *state->accepted = 1;
            } else {
                // The log names the key by its first name even when an alias matched.
                ParseStateLog(state, "$%u: '%s=%s' : bad cmd", state->line, (*d)->names[0].name,
                              state->value);
            }
            return result;
        }
    }
    if (state->verbose) ParseStateLog(state, "$%u: '%s' : skip cmd", state->line, key.c_str());
    return -1;
}

size_t StripLineComment(char* line) {
    if (line == nullptr) return 0;
    char quote = '\0';
    size_t i = 0;
    // line[i + 1] is read only while line[i] is not NUL, so the lookahead stays within the string.
    // For PATH="a//b" // x the quotes protect the inner "//" and the line is cut at index 12.
    for (; line[i] != '\0'; ++i) {
        const char c = line[i];
        if (quote != '\0') {
            if (c == quote) quote = '\0';
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && line[i + 1] == '/') {
            line[i] = '\0';
            break;
        }
    }
    return i;
}

namespace {

// The first ";" at or after p outside quoted text (from a double quote mark to the next
// one, or from an apostrophe to the next one), or null. A quote mark that nothing closes
// quotes nothing: an apostrophe in a word ("Bob's; SIZEX=3") keeps the keys after it.
char* StatementEnd(char* p) {
    for (; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\'') {
            // A closed quote is jumped over as a whole; an unclosed quote mark is treated as an
            // ordinary character.
            if (char* close = std::strchr(p + 1, *p); close != nullptr) p = close;
        } else if (*p == ';') {
            return p;
        }
    }
    return nullptr;
}

}  // namespace

int ParseKeyValueLine(ParseState* state, char* line, uint32_t lineNumber, int* badCount,
                      int (*dispatch)(ParseState*)) {
    if (dispatch == nullptr) dispatch = &DispatchKeyValue;
    int accepted = 0, bad = 0, found = 0;
    char* p = line;
    if (p != nullptr) {
        while (IsBlank(*p)) ++p;
    }
    for (int n = 0; p != nullptr && n < kMaxKeysPerLine; ++n) {
        char* key = p;
        while (IsKeyChar(*p)) ++p;
        // A line that does not start with a key character yields no statements and returns 0.
        if (p == key) break;
        // The statement ends at the first ";" after the key's first character that stands
        // outside quoted text, as in script files: SEPARATOR=";" names the semicolon.
        char* semi = StatementEnd(key + 1);
        char* next = nullptr;
        if (semi != nullptr) {
            *semi = '\0';
            next = semi + 1;
        }
        state->key = key;
        state->keyLength = static_cast<uint32_t>(p - key);
        state->value = nullptr;
        state->line = lineNumber;
        int result = dispatch(state);
        // A 0 from a state without a table ends the line uncounted; a 0 with a table counts as
        // accepted.
        if (result == 0 && state->table == nullptr) break;
        ++found;
        if (result >= 0) {
            ++accepted;
        } else {
            ++bad;
        }
        if (next == nullptr) break;
        p = next;
        while (*p == ';' || IsBlank(*p)) ++p;
        if (!IsKeyStart(*p)) break;
    }
    if (badCount) *badCount = bad;
    // For "A=1;B=x" with B rejected, this returns 1 and stores 1 in *badCount.
    if (accepted > 0) return accepted;
    return found > 0 ? -1 : 0;
}

namespace {

int QuotedLength(const char** cursor, bool angleQuote) {
    if (cursor == nullptr || *cursor == nullptr) return -1;
    const char* p = *cursor;
    while (IsBlank(*p)) ++p;
    char close;
    const char* start = p + 1;
    switch (*p) {
        case '"':
            close = '"';
            break;
        case '\'':
            close = '\'';
            break;
        case '<':
            // In the form <"a>b" the '>' lies inside the text: the cursor moves to 'a' and the
            // length is 3.
            if (angleQuote && p[1] == '"') {
                close = '"';
                start = p + 2;
            } else {
                close = '>';
            }
            break;
        default:
            return -1;
    }
    const char* end = std::strchr(start, close);
    // std::strchr ignores escapes, so the first matching mark closes the value.
    if (end == nullptr) return -1;
    *cursor = start;
    return static_cast<int>(end - start);
}

}  // namespace

int QuotedValueLength(const char** cursor) { return QuotedLength(cursor, false); }

int QuotedValueSkip(const char** cursor) { return QuotedLength(cursor, true); }

int ParseQuotedString(const char* value, char** text) {
    if (value == nullptr || text == nullptr) return -1;
    const char* p = value;
    while (IsBlank(*p)) ++p;
    std::string quoted;
    const int form = ReadScriptQuotedText(p, &quoted);
    // A negative form is an error, a positive one a quoted text held in quoted, and 0 means the
    // plain text at p is taken as it stands.
    if (form < 0) return -1;
    if (form > 0) {
        // A quoted empty folder stays empty (it is not the root folder).
        if (quoted.empty()) return ReplaceHeapText(text, "", 0, false);
        return ReplaceHeapText(text, quoted.data(), quoted.size(), quoted.back() != '/');
    }
    size_t n = std::strlen(p);
    while (n > 0 && (IsBlank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n')) --n;
    // An empty folder is refused rather than turned into the root folder.
    if (n == 0) return -1;
    // A plain /data/x has n = 7 and becomes "/data/x/".
    return ReplaceHeapText(text, p, n, p[n - 1] != '/');
}

int QuotedValueDup(const char* value, char** text) {
    if (value == nullptr || text == nullptr) return -1;
    const char* p = value;
    while (IsBlank(*p)) ++p;
    // Only these three lead characters are tried; the plain form (a result of 0 below) is refused
    // as well.
    if (*p != '"' && *p != '<' && *p != '%') return -1;
    std::string quoted;
    if (ReadScriptQuotedText(p, &quoted) < 1) return -1;
    return ReplaceHeapText(text, quoted.data(), quoted.size(), false);
}

int ParseFileNameValue(char** cursor, const char* message, int64_t line, LogFile* log,
                       int* length) {
    if (length) *length = 0;
    if (cursor == nullptr || *cursor == nullptr) return 0;
    char* p = *cursor;
    while (IsBlank(*p)) ++p;
    int form = 1;
    char close = '\0';
    if (*p == '"') {
        close = '"';
        ++p;
    } else if (*p == '<') {
        close = '>';
        form = 2;
        ++p;
    }
    char* start = p;
    while (static_cast<unsigned char>(*p) >= 0x20 && std::strchr("\"\\/><*?|", *p) == nullptr) ++p;
    char* end = p;
    bool ok = true;
    if (close != '\0') {
        ok = *p == close;
    } else {
        while (end > start && IsBlank(end[-1])) --end;
    }
    size_t n = static_cast<size_t>(end - start);
    if (!ok || n == 0 || n >= kPathMax) {
        LogTo(log, "$%I64d: %s", static_cast<long long>(line), message ? message : "");
        return 0;
    }
    *end = '\0';
    *cursor = start;
    if (length) *length = static_cast<int>(n);
    return form;
}

}  // namespace orva
