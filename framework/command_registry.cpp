/*
 * Turns argv words into items, converts each item's words into typed arguments and calls the
 * handler of the first record that matches; it also builds and writes the cmdlist.txt listing of
 * every registered record. SplitCommandLine cuts the line using the registry's spellings.
 * CommandLineDispatch then runs the items against each context's owner list through RunItems,
 * which calls CommandCall, which uses CommandParseArgs and ConvertWord. A handler of a
 * kCommandFollowOwner record can switch the rest of the line to another owner until an item that
 * owner does not know. Failures of every line go into one process-wide atomic counter and are
 * explained through the reporter from SetCommandFailureReporter, or through the log when none is
 * set.
 */
#include "framework/command_registry.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/disk_file.h"
#include "common/log.h"
#include "common/paths.h"
#include "platform/msg_queue.h"

namespace orva {

namespace {

// The most spellings searched in any one block; spellings after that many are never matched.
constexpr int kMaxSpellings = 1024;
// CommandListText cuts each description and spelling to this many characters.
constexpr size_t kListTextMax = 100;
const char kRule[] = "-------------------------------------------------------------\n";  // 61 dashes

// Calls fn(spelling) for each spelling of a NUL-separated block, at most `limit` of them;
// stops early when fn returns true, and returns that.
template <class Fn>
bool ForEachSpelling(const char* block, int limit, Fn fn) {
    if (block == nullptr) return false;
    // The loop ends at the empty spelling that closes the block, so a block "open\0o\0" followed
    // by its final empty string yields "open" and then "o".
    for (int i = 0; i < limit && *block; ++i) {
        if (fn(block)) return true;
        block += std::strlen(block) + 1;
    }
    return false;
}

bool HasNoNames(const CommandRecord& r) { return r.names == nullptr || r.names[0] == '\0'; }

// The command name of a word of the form "-name" or "--name", or nullptr.
const char* DashedName(const std::string& word) {
    // "-" alone and "--" give no name, so such words stay arguments. "--zoom" gives "zoom" and
    // "---x" gives "-x".
    if (word.size() < 2 || word[0] != '-') return nullptr;
    const char* name = word.c_str() + 1;
    if (*name == '-') ++name;
    return *name ? name : nullptr;
}

// strtoll that saturates, with the standard library's leading-blank and sign rules.
int64_t ParseInteger(const std::string& word) {
    errno = 0;
    // No end pointer is checked: "12abc" reads as 12 and "abc" as 0, so every word yields an
    // integer. Out-of-range input gives LLONG_MIN or LLONG_MAX.
    long long v = std::strtoll(word.c_str(), nullptr, 10);
    return static_cast<int64_t>(v);  // ERANGE already gives LLONG_MIN/MAX
}

int64_t ClampInt32(int64_t v) {
    // Example: 5000000000 becomes 2147483647.
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return v;
}

// A real by strtod; false for an overflow (plus or minus HUGE_VAL) and for NaN.
bool ParseReal(const std::string& word, double* out) {
    // As with the integers, trailing text is ignored and a word with no number reads as 0, while
    // "1e400" overflows and is refused.
    double v = std::strtod(word.c_str(), nullptr);
    if (std::isnan(v) || v == HUGE_VAL || v == -HUGE_VAL) return false;
    *out = v;
    return true;
}

double ClampFloatRange(double v) {
    if (v < -FLT_MAX) return -FLT_MAX;
    if (v > FLT_MAX) return FLT_MAX;
    return v;
}

// The value as the nearest 32-bit real, held in a double.
double AsFloat(double v) {
    // NaN becomes 0; any other value is held to plus or minus FLT_MAX before the float cast, so
    // the conversion stays within float's range.
    if (std::isnan(v)) return 0;
    return static_cast<float>(ClampFloatRange(v));
}

template <class T>
T ClampTo(T v, T lo, T hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// Converts one word as its argument description asks; false when it gives no argument.
bool ConvertWord(const std::string& word, const CommandArgSpec* spec, CommandArg* arg) {
    // With no description every position is text, as for records whose specs are null.
    uint32_t type = spec ? spec->type : kArgText;
    double real = 0;
    switch (type) {
        case kArgText:
            // Words longer than kMaxArgWordLength (4095) characters give no argument; they are not
            // cut.
            if (word.size() > kMaxArgWordLength) return false;
            arg->kind = kArgText;
            arg->text = word;
            return true;
        case kArgWordList:
            // Entries are tried in list order and each spelling is compared case-insensitively;
            // the first entry that holds the word decides the kind and value. For example, "ON"
            // against an entry spelled "on\0enable\0" gives that entry's value.
            for (const CommandWord* w = spec->words; w && w->words; ++w) {
                bool hit = ForEachSpelling(w->words, kMaxSpellings,
                                           [&](const char* s) { return strcasecmp(s, word.c_str()) == 0; });
                if (hit) {
                    arg->kind = w->kind;
                    arg->intValue = w->value;
                    return true;
                }
            }
            return false;
        case kArgLimits: {
            const CommandLimits* lim = spec->limits;
            if (lim == nullptr) return false;
            // kind is set before parsing, but on a false return the caller drops arg, so a
            // half-filled arg never reaches a list.
            arg->kind = lim->subType;
            switch (lim->subType) {
                case kArgInt32:
                    // The word and both limits are first held to the 32-bit range, then the word
                    // is held to the limits: with limits 1..10, "50" gives 10 and "-3" gives 1.
                    arg->intValue = ClampTo<int64_t>(ClampInt32(ParseInteger(word)), ClampInt32(lim->intMin),
                                                     ClampInt32(lim->intMax));
                    return true;
                case kArgInt64:
                    arg->intValue = ClampTo<int64_t>(ParseInteger(word), lim->intMin, lim->intMax);
                    return true;
                case kArgReal32:
                    if (!ParseReal(word, &real)) return false;
                    // The limits are rounded to float as well, so a value clamped to a limit is
                    // stored as exactly that limit's float.
                    real = ClampTo(ClampFloatRange(real), AsFloat(lim->realMin), AsFloat(lim->realMax));
                    arg->realValue = static_cast<float>(real);
                    return true;
                case kArgReal64:
                    if (!ParseReal(word, &real)) return false;
                    arg->realValue = ClampTo(real, lim->realMin, lim->realMax);
                    return true;
                default:
                    return false;
            }
        }
        // Without kArgLimits a number is held only to its type's range: "3000000000" as kArgInt32
        // gives 2147483647.
        case kArgInt32:
            arg->kind = kArgInt32;
            arg->intValue = ClampInt32(ParseInteger(word));
            return true;
        case kArgInt64:
            arg->kind = kArgInt64;
            arg->intValue = ParseInteger(word);
            return true;
        case kArgReal32:
            if (!ParseReal(word, &real)) return false;
            arg->kind = kArgReal32;
            arg->realValue = static_cast<float>(ClampFloatRange(real));
            return true;
        case kArgReal64:
            if (!ParseReal(word, &real)) return false;
            arg->kind = kArgReal64;
            arg->realValue = real;
            return true;
        default:
            return false;
    }
}

// Counts the failures of every line run in the process; being atomic, no increment is lost when
// several threads count at once.
std::atomic<int> gCommandFailures{0};
// Null until SetCommandFailureReporter is called; until then ReportCommandFailure writes to the
// log.
CommandFailureReporter gFailureReporter = nullptr;

// What a position of a record takes, for a text saying what it was not given: the
// spellings of a word list ("disable or enable"), else a file name or a number.
std::string Takes(const CommandRecord& record, int position) {
    // A record taking any number of words (argCount -1) has no per-position spec, so its words are
    // described as file names.
    const CommandArgSpec* spec = record.specs != nullptr && record.argCount > 0 ? &record.specs[position] : nullptr;
    const uint32_t type = spec ? spec->type : kArgText;
    // Numeric types and limit types both read "a number"; only word lists name their words.
    if (type == kArgText) return "a file name";
    if (type != kArgWordList) return "a number";
    std::vector<std::string> words;
    // Only the first spelling of each entry is shown, and entries whose first spelling is empty
    // are left out.
    for (const CommandWord* w = spec->words; w && w->words; ++w)
        if (w->words[0] != '\0') words.push_back(w->words);
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text.empty() ? std::string("a word") : text;
}

// The words of an item that its record could not take: the first that gave no argument,
// or empty when every word gave one (or a word too long for a name, which the line's
// check names before it runs).
std::string WordNotTaken(const CommandItem& item, const CommandRecord& record, int* position) {
    for (size_t i = 0; i < item.args.size(); ++i) {
        // Words past the record's count are not its arguments (UnusedCommandWords lists them), so
        // they are not checked.
        if (record.argCount > 0 && i == static_cast<size_t>(record.argCount)) break;
        const CommandArgSpec* spec = record.specs != nullptr && record.argCount > 0 ? &record.specs[i] : nullptr;
        CommandArg arg;
        // Text positions are not checked here, so only word-list and numeric positions can name a
        // word.
        if (spec == nullptr || spec->type == kArgText || ConvertWord(item.args[i], spec, &arg)) continue;
        *position = static_cast<int>(i);
        return item.args[i];
    }
    return std::string();
}

// Matches the item against the record and calls the handler. True when the item
// matched (whether or not the handler succeeded); *after holds the context the handler
// left behind.
bool CommandCall(CommandRecord* record, const CommandItem& item, const CommandContext& context,
                 CommandContext* after, bool* called) {
    *called = false;
    // A false return tells RunItems to try the next record; every true return means this record
    // consumed the item.
    if (!CommandMatches(*record, item)) return false;
    const char* desc = record->description ? record->description : "";
    const std::string typed = "'-" + item.name + "'";
    // The handler is not called when a command that needs words got none, and called stays false,
    // so RunItems follows no owner change.
    if (record->argCount != 0 && item.args.empty()) {
        LogPrintf("Line %d error: empty arg: cmd [%s]:\tcount args %d %s", 1, desc, record->argCount,
                  record->argCount == -1 ? "Any" : "");
        ++gCommandFailures;
        // Example of the report: '-zoom' needs a number after it.
        if (item.hasName) ReportCommandFailure(typed + " needs " + Takes(*record, 0) + " after it");
        return true;
    }
    CommandArgList list;
    // The handler gets a null list when the record takes no words or no word converted. A record
    // taking none still leaves its item's words, which UnusedCommandWords reports.
    bool haveList = record->argCount != 0 && CommandParseArgs(item.args, *record, &list);
    *after = context;
    *called = true;
    // after starts as a copy of the caller's context, so a handler that leaves it alone hands back
    // the same owner and nothing is followed.
    if (record->handler == nullptr || !record->handler(record, haveList ? &list : nullptr, after)) {
        LogPrintf("Line %d error: call cmd [%s]", 1, desc);
        // called is reset so that RunItems does not follow an owner change made by a handler that
        // refused.
        ++gCommandFailures;
        *called = false;
        // A word the command cannot take is the reason; other refusals say their own.
        int position = 0;
        const std::string word = WordNotTaken(item, *record, &position);
        // Example: '-exitdialog' takes disable or enable, not 'maybe'.
        if (!word.empty())
            ReportCommandFailure((item.hasName ? typed : std::string("the line")) + " takes " +
                                 Takes(*record, position) + ", not '" + word + "'");
    }
    return true;
}

// The state of one run of a line.
struct LineRun {
    // Held by reference, so a run must not outlive the items it was built over.
    const std::vector<CommandItem>& items;
    int processed = 0;   // items taken from the line, over all owners of this run
    // Set the first time the item limit is hit, so the failure is logged and counted once per run
    // even when nested runs hit it too.
    bool tooBig = false;
    bool ending = false;  // the program was asked to end
};

// Runs items from `pos` against the context's owner. With `stopAtUnmatched`, stops at the
// first item that no record matches and returns its position; otherwise runs to the end.
size_t RunItems(LineRun& run, size_t pos, const CommandContext& context, bool stopAtUnmatched) {
    while (pos < run.items.size()) {
        // processed is shared with nested runs, so the limit of kMaxLineItems (1024) covers the
        // whole line, not one owner's share of it.
        if (run.processed >= kMaxLineItems) {
            // The items past the limit are not run: a failure of the line.
            if (!run.tooBig) {
                LogPrintf("%s", "Line error: is big");
                ++gCommandFailures;
            }
            run.tooBig = true;
            // Returning the end also ends every enclosing RunItems, since each loop stops at
            // items.size().
            return run.items.size();
        }
        // A program asked to end (SIGTERM, a logout) runs no further item of the line.
        if (platform::EndRequestPending()) {
            if (!run.ending)
                LogPrintf(
                    "The program is ending: the items of the line from item %d on are not run",
                    run.processed + 1);
            run.ending = true;
            return run.items.size();
        }
        // Counted before the empty-item check, so skipped items also count toward the limit.
        ++run.processed;
        const CommandItem& item = run.items[pos];
        ++pos;
        if (!item.hasName && item.args.empty()) continue;
        bool matched = false;
        // The list is copied: a handler may register commands for this very owner.
        std::vector<CommandRecord*> records = context.owner->commands;
        // Only the first enabled record that matches is run, even when its handler refuses; later
        // records with the same spelling are never reached for this item.
        for (CommandRecord* record : records) {
            if (record == nullptr || record->disabled) continue;
            CommandContext after;
            bool called = false;
            if (!CommandCall(record, item, context, &after, &called)) continue;
            matched = true;
            // Only a successful call that really changed the owner, with items left, switches the
            // rest of the line. Example: with items "-a -b -c", -a moves to owner X, which knows
            // -b but not -c; -b runs on X and -c comes back here to run against the original
            // owner.
            if (called && (record->flags & kCommandFollowOwner) && after.owner != nullptr &&
                after.owner != context.owner && pos < run.items.size())
                pos = RunItems(run, pos, after, true);
            break;
        }
        // In the outer run, an item that no record matches is passed over silently.
        if (!matched && stopAtUnmatched) {
            // Handed back to the outer run, which takes (and counts) it.
            --run.processed;
            return pos - 1;
        }
    }
    return pos;
}

}  // namespace

bool CommandRegistry::Contains(const CommandInterface* iface) const {
    // Compares pointers, not contents: two equal interfaces at different addresses both register.
    for (const CommandInterface* i : interfaces_)
        if (i == iface) return true;
    return false;
}

bool CommandRegistry::IsCommandName(const std::string& name) const {
    for (const CommandInterface* iface : interfaces_) {
        // Disabled records are searched too, so a disabled command's spelling still starts an
        // item.
        for (CommandRecord* const* r = iface->records; r && *r; ++r) {
            if (ForEachSpelling((*r)->names, kMaxSpellings,
                                [&](const char* s) { return strcasecmp(s, name.c_str()) == 0; }))
                return true;
        }
    }
    return false;
}

int CommandRegistry::WordsTaken(const std::string& name) const {
    int taken = 0;
    for (const CommandInterface* iface : interfaces_) {
        for (CommandRecord* const* r = iface->records; r && *r; ++r) {
            if (!ForEachSpelling((*r)->names, kMaxSpellings,
                                 [&](const char* s) { return strcasecmp(s, name.c_str()) == 0; }))
                continue;
            // A record taking any number of words decides the answer at once. Otherwise the answer
            // is the largest count over all records of that spelling: records taking 1 and 2 words
            // give 2.
            if ((*r)->argCount < 0) return -1;
            taken = std::max(taken, (*r)->argCount);
        }
    }
    return taken;
}

bool CommandRegistry::ReadsEveryWordOf(const CommandItem& item) const {
    for (const CommandInterface* iface : interfaces_) {
        for (CommandRecord* const* r = iface->records; r && *r; ++r) {
            if ((*r)->argCount != -1) continue;
            // An unnamed item is matched by records whose names are null or empty, as in
            // CommandMatches.
            if (item.hasName ? ForEachSpelling((*r)->names, kMaxSpellings,
                                               [&](const char* s) {
                                                   return strcasecmp(s, item.name.c_str()) == 0;
                                               })
                             : HasNoNames(**r))
                return true;
        }
    }
    return false;
}

void CommandRegistry::Add(const CommandInterface* iface) {
    // Null and already-registered interfaces are ignored, so the order of first registration is
    // kept.
    if (iface && !Contains(iface)) interfaces_.push_back(iface);
}

void CommandRegistryAdd(CommandRegistry& registry, CommandOwner& owner, const CommandInterface& iface) {
    registry.Add(&iface);
    // Records go to the owner in interface order, which is the order RunItems tries them in, so
    // the earlier record wins a shared spelling.
    for (CommandRecord* const* r = iface.records; r && *r; ++r) owner.commands.push_back(*r);
}

std::vector<CommandItem> SplitCommandLine(const CommandRegistry& registry,
                                          const std::vector<std::string>& words) {
    std::vector<CommandItem> items;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        const char* name = DashedName(word);
        // A dashed word that is not a registered spelling, such as "-5", stays an argument of the
        // item before it.
        if (name && registry.IsCommandName(name)) {
            CommandItem item;
            item.hasName = true;
            // Stored as typed, so messages keep its case while matching stays case-insensitive.
            item.name = name;
            items.push_back(std::move(item));
            continue;
        }
        // Only words before the first command name create the unnamed item: "a.fits -zoom 2 b"
        // gives unnamed [a.fits] and zoom [2, b].
        if (items.empty()) items.emplace_back();
        items.back().args.push_back(word);
    }
    return items;
}

int CommandFailureCount() { return gCommandFailures.load(); }

void SetCommandFailureReporter(CommandFailureReporter reporter) { gFailureReporter = reporter; }

void ReportCommandFailure(const std::string& why) {
    if (gFailureReporter != nullptr)
        gFailureReporter(why);
    else
        LogPrintf("%s", why.c_str());
}

std::vector<std::pair<std::string, std::string>> UnusedCommandWords(const CommandRegistry& registry,
                                                                    const std::vector<std::string>& words) {
    std::vector<std::pair<std::string, std::string>> unused;
    for (const CommandItem& item : SplitCommandLine(registry, words)) {
        // An unnamed item gets -1 here, so none of its words are ever listed.
        const int taken = item.hasName ? registry.WordsTaken(item.name) : -1;
        // Example: for "-exitdialog disable extra" with one word taken, the loop starts at index 1
        // and lists {"exitdialog", "extra"}.
        for (size_t i = taken < 0 ? item.args.size() : static_cast<size_t>(taken); i < item.args.size(); ++i)
            unused.emplace_back(item.name, item.args[i]);
    }
    return unused;
}

bool CommandParseArgs(const std::vector<std::string>& words, const CommandRecord& record,
                      CommandArgList* list) {
    list->clear();
    if (words.empty() || record.argCount == 0) return false;
    size_t used = 0;
    for (const std::string& word : words) {
        // Reading stops at argCount words, so extra words never reach the list.
        if (record.argCount > 0 && used == static_cast<size_t>(record.argCount)) break;
        if (used == kMaxArgWords) {
            // The words past the limit are not read: a failure of the line (said on the
            // terminal before the line runs).
            LogPrintf("%s", "CMDLINE:ParsingArg(): word owercount");
            ++gCommandFailures;
            break;
        }
        // The spec follows the word's position in the line, not its place in the list. A word that
        // fails is dropped: with two positions and a failing first word, the second word's
        // argument ends up first in the list.
        const CommandArgSpec* spec = (record.specs && record.argCount > 0) ? &record.specs[used] : nullptr;
        ++used;
        CommandArg arg;
        if (ConvertWord(word, spec, &arg)) list->push_back(std::move(arg));
    }
    if (list->empty()) {
        LogPrintf("%s", "CMDLINE::CmdParsingArg(): none arg...");
        return false;
    }
    return true;
}

bool CommandMatches(const CommandRecord& record, const CommandItem& item) {
    if (!item.hasName) return HasNoNames(record);
    return ForEachSpelling(record.names, kMaxSpellings,
                           [&](const char* s) { return strcasecmp(s, item.name.c_str()) == 0; });
}

void CommandLineDispatch(const CommandRegistry& registry, const std::vector<std::string>& words,
                         const std::vector<CommandContext>& contexts) {
    // The items are split once and shared, so every context sees the same items.
    std::vector<CommandItem> items = SplitCommandLine(registry, words);
    for (const CommandContext& context : contexts) {
        if (context.owner == nullptr || context.owner->commands.empty()) continue;
        // Each context gets a fresh run, so the item limit, the count and the one-time log lines
        // apply to each context separately.
        LineRun run{items};
        RunItems(run, 0, context, false);
    }
}

bool CommandLineDispatchInterface(const CommandRegistry& registry, CommandRecord* record,
                                  CommandContext context, const std::vector<std::string>& words) {
    if (record == nullptr) return false;
    std::vector<CommandItem> items = SplitCommandLine(registry, words);
    int count = 0;
    for (const CommandItem& item : items) {
        // Unlike RunItems, going past the limit here is only logged; it is not counted as a
        // failure.
        if (count++ >= kMaxLineItems) {
            LogPrintf("%s", "Line error: is big?");
            return false;
        }
        if (!item.hasName && item.args.empty()) continue;
        CommandContext after;
        bool called = false;
        // The first item the record matches ends the dispatch, whether or not its handler
        // succeeded; no owner change is followed here.
        if (CommandCall(record, item, context, &after, &called)) return true;
    }
    return false;
}

std::string CommandListText(const CommandRegistry& registry, const std::string& program) {
    std::string out = "KEY NODE:\n";
    // Null text prints as empty, and longer text is cut to kListTextMax (100) characters.
    auto cut = [](const char* s) { return std::string(s ? s : "").substr(0, kListTextMax); };
    for (const CommandInterface* iface : registry.Interfaces()) {
        // Interfaces with no records or no display name are left out of the list entirely.
        if (iface->records == nullptr || iface->records[0] == nullptr || iface->displayName == nullptr)
            continue;
        out += "\t\t\t";
        out += iface->displayName;
        out += ":\n";
        out += kRule;
        for (CommandRecord* const* rp = iface->records; *rp; ++rp) {
            const CommandRecord& r = **rp;
            out += cut(r.description);
            out += ":\n\tKey:";
            // Null names print "[none]" and empty names "-"; each is followed by a sample line
            // that passes names.
            if (r.names == nullptr) {
                out += " [none]\n\t" + program + " name1 ...\n";
            } else if (r.names[0] == '\0') {
                out += " -\n\t" + program + " - < name1 ...\n";
            } else {
                // Each spelling prints as " [-name]": names "zoom\0z\0" give " [-zoom] [-z]".
                ForEachSpelling(r.names, 100, [&](const char* s) {
                    out += " [-" + cut(s) + "]";
                    return false;
                });
                out += "\n\tCount arg:";
                if (r.argCount == -1)
                    out += " any\n";
                else if (r.argCount == 0)
                    out += " [none]\n";
                else
                    out += " " + std::to_string(r.argCount) + "\n";
                // At most 100 positions are described. argCount -1 gives a negative value, so
                // there are no Arg lines and no argN in the sample.
                int positions = r.argCount > 100 ? 100 : r.argCount;
                for (int i = 0; r.specs && i < positions; ++i) {
                    out += "\tArg" + std::to_string(i + 1) + " type ";
                    const CommandArgSpec& spec = r.specs[i];
                    // Only word lists and the int, int64 and real types get a type name; every
                    // other type leaves the line ending at "type ".
                    switch (spec.type) {
                        case kArgWordList: {
                            out += "string: ";
                            if (spec.words == nullptr || spec.words->words == nullptr) out += "any";
                            for (const CommandWord* w = spec.words; w && w->words; ++w) {
                                if (w != spec.words) out += "  Or";
                                out += " ";
                                if (w->words[0] == '\0') out += "any";
                                ForEachSpelling(w->words, 100, [&](const char* s) {
                                    out += " [" + cut(s) + "]";
                                    return false;
                                });
                            }
                            break;
                        }
                        case kArgInt32: out += "int"; break;
                        case kArgInt64: out += "int64"; break;
                        case kArgReal64: out += "real"; break;
                        default: break;
                    }
                    out += "\n";
                }
                // cut stops at the first NUL, so the sample line uses only the first spelling:
                // "prog -zoom arg1".
                out += "\t" + program + " -" + cut(r.names);
                if (r.argCount == -1) {
                    out += " name1 ...\n";
                } else {
                    for (int i = 0; i < positions; ++i) out += " arg" + std::to_string(i + 1);
                    out += "\n";
                }
            }
            out += kRule;
        }
    }
    out += "END NODE\n";
    return out;
}

namespace {

// cmdlist.txt, written through a temporary copy that replaces the old list only when whole.
class CommandListFile : public DiskFile {
public:
    CommandListFile(const char* path, std::string text)
        : DiskFile(path, kDiskWrite | kDiskText | kDiskTemp), text_(std::move(text)) {}
    // The list is only ever written, so loading always fails.
    bool Load() override { return false; }
    bool Save() override {
        // True only when every byte was written and the flush succeeded, so a short write counts
        // as a failure.
        return std::fwrite(text_.data(), 1, text_.size(), Stream()) == text_.size() && std::fflush(Stream()) == 0;
    }

private:
    std::string text_;
};

}  // namespace

bool WriteCommandList(const CommandRegistry& registry, const std::string& folder, const std::string& program,
                      std::string* why) {
    if (folder.empty()) {
        if (why) *why = "the program's folder is not known";
        return false;
    }
    std::string path = folder;
    // Example: folder "/opt/orva" gives "/opt/orva/cmdlist.txt"; a folder already ending in '/'
    // does not get a second one.
    if (path.back() != '/') path += '/';
    path += "cmdlist.txt";
    CommandListFile file(path.c_str(), CommandListText(registry, program));
    // Cleared so that any errno read after a failed save comes from this attempt.
    errno = 0;
    if (file.SaveFile()) return true;
    const int error = errno;
    file.Discard();
    // A name taken by a folder (a FIFO, a device) is refused before any write, with no
    // error of the system: the reason is what the name is.
    std::string reason = error != 0 ? std::strerror(error) : WhyNoFile(path.c_str());
    // Used when neither errno nor the name explains the failure.
    if (reason.empty()) reason = "the file could not be written whole";
    if (why) *why = "Can`t write '" + path + "': " + reason;
    return false;
}

}  // namespace orva
