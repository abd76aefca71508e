/*
 * Splits one script line into typed pieces and follows those pieces across a file to tell where
 * the object's blocks and sections lie. LineScanner walks a line's statements left to right and
 * appends brace runs, SEL statements, section headers, other "[" statements, key assignments and
 * other words to a ScriptLineScan. It also records where the code stops at a comment or at a
 * statement it cannot read. The quoted-text helpers write and read the plain and %-escaped forms,
 * and ScriptSelNames compares a SEL path with the same unescaping. ScriptTracker must get braces
 * and other pieces in the order they occur, because a SEL only takes effect at the next top-level
 * "{".
 */
#include "framework/script_scan.h"
#include "common/text.h"

#include <cstring>

namespace orva {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsKeyStart(char c) { return IsLetter(c) || c == '_'; }
bool IsKeyChar(char c) { return IsKeyStart(c) || (c >= '0' && c <= '9'); }
bool IsBrace(char c) { return c == '{' || c == '}'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares exactly n bytes with no end check, so callers first make sure both sides hold n bytes
// (the length test before comparing a header name, the q + 3 bound before "url").
bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

class LineScanner {
public:
    // text_ points into the caller's string, so that string must outlive the scanner; for "ab\rcd"
    // size_ is 2 and nothing after the CR is visited.
    LineScanner(const std::string& line, ScriptLineScan* scan) : text_(line.data()), scan_(scan) {
        // A carriage return ends what is read of the line.
        const void* cr = std::memchr(text_, '\r', line.size());
        size_ = cr ? static_cast<uint32_t>(static_cast<const char*>(cr) - text_) : static_cast<uint32_t>(line.size());
    }

    bool Run() {
        scan_->pieces.clear();
        scan_->codeEnd = size_;
        uint32_t p = 0;
        for (int statements = 0;; ++statements) {
            while (p < size_ && (IsBlank(text_[p]) || text_[p] == ';')) ++p;
            if (p >= size_) return true;
            // The limit is tested only after skipping to a real statement, so blanks or ";" after
            // the last allowed statement do not fail the line.
            if (statements >= kMaxScriptStatements) return false;
            if (IsBrace(text_[p])) {
                const uint32_t begin = p;
                while (p < size_ && (IsBrace(text_[p]) || IsBlank(text_[p]))) ++p;
                uint32_t end = p;
                while (end > begin && IsBlank(text_[end - 1])) --end;
                Add(ScriptPieceKind::kBraces, begin, end);
                // When a statement follows the braces directly it is read in this same iteration,
                // so a brace run and its statement count once.
                if (p >= size_ || text_[p] == ';') continue;
            }
            const char c = text_[p];
            if (c == '[') {
                p = Bracket(p);
            } else if (IsKeyStart(c)) {
                p = Word(p);
            } else {
                scan_->codeEnd = p;  // a statement nobody understands ends the line
                return true;
            }
            // comment_ is set by StatementEnd when it met "//", and codeEnd is already set there,
            // so nothing after the comment is scanned.
            if (comment_) return true;
        }
    }

private:
    // The returned reference lives only until the next push_back, so callers fill its fields at
    // once.
    ScriptPiece& Add(ScriptPieceKind kind, uint32_t begin, uint32_t end) {
        ScriptPiece piece;
        piece.kind = kind;
        piece.begin = begin;
        piece.end = end;
        scan_->pieces.push_back(piece);
        return scan_->pieces.back();
    }

    // The end of the statement that goes on at `p`: a ";" outside quoted text, a
    // comment (which ends the code) or the end; with `braces`, also a brace.
    uint32_t StatementEnd(uint32_t p, bool braces) {
        while (p < size_) {
            const char c = text_[p];
            // An unclosed quote runs to the line end, so a ";" or "//" after it is never seen: in
            // a='x;y';b the first ";" is skipped.
            if (c == '"' || c == '\'') {
                const void* close = std::memchr(text_ + p + 1, c, size_ - p - 1);
                if (close == nullptr) return size_;
                p = static_cast<uint32_t>(static_cast<const char*>(close) - text_) + 1;
                continue;
            }
            if (c == ';' || (braces && IsBrace(c))) return p;
            if (c == '/' && p + 1 < size_ && text_[p + 1] == '/') {
                comment_ = true;
                scan_->codeEnd = p;
                return p;
            }
            ++p;
        }
        return size_;
    }

    // The first position at or after `from` where `test` holds (size_ when none).
    // Answers are kept: every later question from a position not beyond the last
    // answer is answered at once, so a line is searched once however many
    // statements it holds.
    template <class Test>
    uint32_t Ahead(uint32_t from, uint32_t* askedFrom, uint32_t* answer, Test test) {
        // A cached answer is reused when from lies between the earlier start and the match, since
        // no match can lie in that stretch. Example: asking from 3 finds "}" at 10, and a later
        // ask from 7 returns 10 without scanning. UINT32_MAX means nothing has been asked yet.
        if (*answer != UINT32_MAX && from >= *askedFrom && from <= *answer) return *answer;
        uint32_t p = from;
        while (p < size_ && !test(p)) ++p;
        *askedFrom = from;
        *answer = p;
        return p;
    }

    // A "[" statement at p: a section header or another one.
    uint32_t Bracket(uint32_t p) {
        // For "[{Main}]" q is 1, name 2, close 6, and text_[7] is "]", so the header piece spans
        // [0, 8) with name length 4.
        uint32_t q = p + 1;
        while (q < size_ && (IsBlank(text_[q]) || text_[q] == ';')) ++q;
        if (q < size_ && text_[q] == '{') {
            const uint32_t name = q + 1;
            const uint32_t close =
                Ahead(name, &closeFrom_, &close_, [this](uint32_t i) { return text_[i] == '}'; });
            const uint32_t comment = Ahead(name, &commentFrom_, &comment_at_, [this](uint32_t i) {
                return text_[i] == '/' && i + 1 < size_ && text_[i + 1] == '/';
            });
            // A "//" before the first "}" means the name would hold a comment. Also, a "}" not
            // followed at once by "]" cannot be a header, so such text falls through to an
            // ordinary "[" statement.
            if (close + 1 < size_ && text_[close + 1] == ']' && comment > close) {
                ScriptPiece& piece = Add(ScriptPieceKind::kHeader, p, close + 2);
                piece.text = name;
                piece.length = close - name;
                return close + 2;
            }
        }
        // Without braces, so a "{" or "}" inside any other "[" statement is part of it and does
        // not count.
        const uint32_t end = StatementEnd(p + 1, false);
        Add(ScriptPieceKind::kBracket, p, end);
        return end;
    }

    // SEL(URL=...) at p: its end, with the path; 0 when the statement is not one.
    uint32_t Sel(uint32_t p, uint32_t* url, uint32_t* length, bool* isEscaped) {
        // Returns 0 as "no match"; a real match always ends past p, so 0 cannot be a valid end.
        uint32_t q = p;
        while (q < size_ && IsKeyChar(text_[q])) ++q;
        const uint32_t n = q - p;
        if (!((n == 3 && EqualNoCase(text_ + p, "sel", 3)) || (n == 6 && EqualNoCase(text_ + p, "select", 6))))
            return 0;
        auto blanks = [&] {
            while (q < size_ && IsBlank(text_[q])) ++q;
        };
        blanks();
        if (q >= size_ || text_[q] != '(') return 0;
        ++q;
        blanks();
        // The key-character test rejects longer words such as "urlx".
        if (q + 3 > size_ || !EqualNoCase(text_ + q, "url", 3) || (q + 3 < size_ && IsKeyChar(text_[q + 3])))
            return 0;
        q += 3;
        blanks();
        if (q >= size_ || text_[q] != '=') return 0;
        ++q;
        blanks();
        // Only %" selects escapes; %< is not a path form and fails at the next check.
        const bool escaped = q + 1 < size_ && text_[q] == '%' && text_[q + 1] == '"';
        if (escaped) ++q;
        if (q >= size_ || (text_[q] != '"' && text_[q] != '<')) return 0;
        const bool quoted = text_[q] == '"';
        *isEscaped = escaped;
        const uint32_t start = ++q;
        while (q < size_) {
            const unsigned char c = static_cast<unsigned char>(text_[q]);
            // A control byte or a stray mark stops the path, and the closing-mark test below then
            // rejects the statement: SEL(URL=<a<b>) stops at the second "<" and returns 0.
            if (c < 0x20 || (quoted ? c == '"' : (c == '<' || c == '>'))) break;
            ++q;
        }
        if (q >= size_ || text_[q] != (quoted ? '"' : '>')) return 0;
        *url = start;
        *length = q - start;
        ++q;
        blanks();
        if (q >= size_ || text_[q] != ')') return 0;
        ++q;
        // The end stays just past ")" unless an "=" follows after blanks, so for SEL(URL="x") = {
        // the end falls after "=" and the "{" is read next as a brace run.
        uint32_t after = q;
        blanks();
        if (q < size_ && text_[q] == '=') after = q + 1;
        return after;
    }

    // A statement that begins with a letter or "_" at p.
    uint32_t Word(uint32_t p) {
        // For "Size = 3;" keyEnd is 4 and the key piece runs to the ";" at 8, with text/length
        // naming "Size" without its blanks.
        uint32_t q = p;
        while (q < size_ && IsKeyChar(text_[q])) ++q;
        const uint32_t keyEnd = q;
        while (q < size_ && IsBlank(text_[q])) ++q;
        if (q < size_ && text_[q] == '=') {
            const uint32_t end = StatementEnd(q + 1, false);
            ScriptPiece& piece = Add(ScriptPieceKind::kKey, p, end);
            piece.text = p;
            piece.length = keyEnd - p;
            return end;
        }
        // A "(" that is not a SEL (KEY(...)) falls to kOther, which stops at a brace so the brace
        // is counted on the next pass.
        if (q < size_ && text_[q] == '(') {
            uint32_t url = 0, length = 0;
            bool escaped = false;
            const uint32_t end = Sel(p, &url, &length, &escaped);
            if (end != 0) {
                ScriptPiece& piece = Add(ScriptPieceKind::kSel, p, end);
                piece.text = url;
                piece.length = length;
                piece.escaped = escaped;
                return end;
            }
        }
        const uint32_t end = StatementEnd(p, true);
        Add(ScriptPieceKind::kOther, p, end);
        return end;
    }

    const char* text_;
    uint32_t size_ = 0;
    ScriptLineScan* scan_;
    bool comment_ = false;
    uint32_t closeFrom_ = 0, close_ = UINT32_MAX;
    uint32_t commentFrom_ = 0, comment_at_ = UINT32_MAX;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of an escaped quote, [p, end): false for a bad escape.
bool Unescape(const char* p, const char* end, std::string* out) {
    out->clear();
    out->reserve(static_cast<size_t>(end - p));
    while (p < end) {
        const char* percent = static_cast<const char*>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        if (percent == nullptr) percent = end;
        out->append(p, static_cast<size_t>(percent - p));
        if (percent == end) break;
        const int high = percent + 2 < end ? HexDigit(percent[1]) : -1;
        const int low = high >= 0 ? HexDigit(percent[2]) : -1;
        if (low < 0 || (high | low) == 0) return false;
        out->push_back(static_cast<char>(high * 16 + low));
        p = percent + 3;
    }
    return true;
}

// "%" is left out here: plain quotes keep it as it is, so text whose only special byte is "%"
// stays in the plain form, and only the escaped form escapes it.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"'; }

}  // namespace

// Counts first to choose the form: a"b becomes %"a%22b", while a%b stays "a%b".
std::string ScriptQuotedText(std::string_view text) {
    size_t escapes = 0;
    for (char c : text) escapes += NeedsEscape(static_cast<unsigned char>(c));
    std::string out;
    if (escapes == 0) {
        out.reserve(text.size() + 2);
        out += '"';
        out += text;
        out += '"';
        return out;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out.reserve(text.size() + 2 * escapes + 3);
    out += "%\"";
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c) || c == '%') {
            out += '%';
            // Upper-case digits; HexDigit reads either case back.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// p must be NUL-terminated, since strchr looks for the closing mark; reading p[1] is within bounds
// because p[0] was "%". Only the %" form is unescaped; apostrophe and <...> texts are taken as
// they are.
int ReadScriptQuotedText(const char* p, std::string* out, const char** end) {
    if (p == nullptr) return 0;
    while (IsBlank(*p)) ++p;
    const bool escaped = p[0] == '%' && p[1] == '"';
    if (escaped) ++p;
    char close;
    switch (*p) {
        case '"': close = '"'; break;
        case '\'': close = '\''; break;
        case '<': close = '>'; break;
        default: return 0;
    }
    const char* start = p + 1;
    const char* stop = std::strchr(start, close);
    // On an unclosed quote *out is left untouched.
    if (stop == nullptr) return -1;
    if (escaped) {
        if (!Unescape(start, stop, out)) return -1;
    } else {
        out->assign(start, static_cast<size_t>(stop - start));
    }
    if (end != nullptr) *end = stop + 1;
    return 1;
}

// piece.text and piece.length are offsets into the line the piece was scanned from, so line must
// be that same text.
bool ScriptSelNames(const char* line, const ScriptPiece& piece, const std::string& url) {
    const char* text = line + piece.text;
    if (!piece.escaped) return url.size() == piece.length && std::memcmp(url.data(), text, piece.length) == 0;
    std::string path;
    // File identity is case-sensitive: another case is another file.
    return Unescape(text, text + piece.length, &path) && path == url;
}

// A new scanner per call resets the Ahead caches and comment_, and scan's earlier pieces are
// replaced.
bool ScanScriptLine(const std::string& line, ScriptLineScan* scan) {
    LineScanner scanner(line, scan);
    return scanner.Run();
}

bool ScriptLineHasControl(const std::string& line) {
    for (char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return true;
    }
    return false;
}

// section_ is a reference and url_ a pointer, so both strings must outlive the tracker.
ScriptTracker::ScriptTracker(const std::string* url, const std::string& section) : url_(url), section_(section) {}

bool ScriptTracker::InOurRegion() const {
    // Without a URL, a place belongs to the object at top level or inside a block that no SEL
    // opened; with one, only inside a block whose SEL named it, at any depth.
    if (url_ == nullptr) return depth_ == 0 || !selBlock_;
    return depth_ > 0 && selOurs_;
}

// While inside one of the object's blocks, ourBlocks_ is that block's number, so 1 means the
// first.
bool ScriptTracker::InFirstRegion() const { return InOurRegion() && (url_ == nullptr || ourBlocks_ == 1); }

// closedOurs_ is reset on every call, so ClosedOurBlock describes only the latest brace. tooDeep_
// is set when a "{" arrives with kMaxScriptDepth braces already open.
ScriptTracker::Brace ScriptTracker::Feed(char brace) {
    closedOurs_ = 0;
    if (brace == '{') {
        if (depth_ > 0) {
            if (depth_ >= kMaxScriptDepth) tooDeep_ = true;
            ++depth_;
            return Brace::kNested;
        }
        // A top-level "{" takes the pending SEL, if any, and ends any section; without a SEL it
        // opens a block of nobody.
        selBlock_ = pending_;
        selOurs_ = pending_ && pendingOurs_;
        pending_ = false;
        ours_ = false;
        inSection_ = false;
        if (selOurs_) ++ourBlocks_;
        depth_ = 1;
        return Brace::kOpened;
    }
    if (depth_ == 0) {
        // A stray "}" leaves the depth at 0 and only marks the file unbalanced.
        stray_ = true;
        return Brace::kStray;
    }
    if (--depth_ > 0) return Brace::kNested;
    // For example, when the object's second block closes, ClosedOurBlock answers 2.
    if (selOurs_) closedOurs_ = ourBlocks_;
    selBlock_ = false;
    selOurs_ = false;
    ours_ = false;
    inSection_ = false;
    return Brace::kClosed;
}

// A later top-level SEL before its "{" replaces the pending one. A header marks a section of
// anyone but is the object's only in its region with an equal name, ignoring case. Another "["
// statement ends any section, and keys or words change nothing.
void ScriptTracker::Statement(const char* line, const ScriptPiece& piece) {
    switch (piece.kind) {
        case ScriptPieceKind::kSel:
            if (depth_ != 0) break;  // inside a block it selects nothing
            pending_ = true;
            pendingOurs_ = url_ != nullptr && ScriptSelNames(line, piece, *url_);
            ours_ = false;
            inSection_ = false;
            break;
        case ScriptPieceKind::kHeader:
            // The length test comes first, so EqualNoCase never reads past either name.
            ours_ = InOurRegion() && piece.length == section_.size() &&
                    EqualNoCase(line + piece.text, section_.data(), piece.length);
            inSection_ = true;
            break;
        case ScriptPieceKind::kBracket:
            ours_ = false;
            inSection_ = false;
            break;
        default:
            break;
    }
}

}  // namespace orva
