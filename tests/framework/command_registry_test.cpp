/*
 * These tests cover the command-line layer. It splits argv words into named and bare items, hands
 * each item to the owners whose registered interfaces hold the named record, and converts argument
 * words by their position. It also renders the vocabulary listing and writes it to a file. The
 * handlers Record and SwitchOwner append to the shared gCalls vector, so each test clears it
 * before checking call order. Fixture registers the global interface under an app owner and the
 * test UI interface under a ui owner. Log output is captured by LogCapture and compared word for
 * word.
 */
#include "framework/command_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/log.h"
#include "framework/app_object.h"
#include "framework/global_commands.h"
#include "framework/main_settings.h"
#include "test_support.h"

namespace orva {
namespace {

using testing_util::ReadText;
using LogCapture = testing_util::ProgramLogCapture;

// A user interface's interface for the tests: it records every call.
std::vector<std::string> gCalls;

// Builds the suffix a handler records: each argument's text, preceded by a space. A null or empty
// list gives "", and a close call with "x" reads "close x". Iterating a temporary empty list keeps
// the range-for valid when args is null.
std::string Join(const CommandArgList* args) {
    std::string s;
    for (const CommandArg& a : args ? *args : CommandArgList()) s += " " + a.text;
    return s;
}

// Records the record's first name only: names is a NUL-separated list, and std::string stops at
// the first NUL, so "open\0o\0" gives "open". A null names field marks the bare-word record and
// shows as "(bare)". It always returns true, so dispatch never counts these calls as failures.
bool Record(const CommandRecord* r, const CommandArgList* args, CommandContext*) {
    gCalls.push_back(std::string(r->names ? r->names : "(bare)") + Join(args));
    return true;
}

// Null names: leading words that follow no command name go to this record. A count of -1 takes any
// number of words, which the log shows as "count args -1 Any".
CommandRecord gBare{"Open (file)", 0, nullptr, &Record, -1, nullptr, nullptr, 1};
CommandRecord gOpen{"Open (file) [opt.]", 0, "open\0o\0", &Record, -1, nullptr, nullptr, 1};
CommandRecord gClose{"Close (file)", 0, "close\0c\0", &Record, -1, nullptr, nullptr, 0};
CommandRecord gAllClose{"Close all (files)", 0, "allclose\0", &Record, 0, nullptr, nullptr, 0};
// Record arrays end with a null pointer.
CommandRecord* const kUiRecords[] = {&gBare, &gOpen, &gClose, &gAllClose, nullptr};
// The display name "Projects Iface" is where the keylist test cuts the golden listing.
const CommandInterface kUiIface{nullptr, "Projects", "Projects Iface", kUiRecords};

// Owner change: `switch` moves the rest of the line to owner B; `moveonly` moves it
// without the flag, so the rest stays with A.
CommandOwner gOwnerB;
// Moves the context to gOwnerB. Whether the rest of the line then runs against B depends on
// kCommandFollowOwner in the record that called it.
bool SwitchOwner(const CommandRecord* r, const CommandArgList*, CommandContext* c) {
    gCalls.push_back(r->names);
    c->owner = &gOwnerB;
    return true;
}
CommandRecord gSwitch{"switch", 0, "switch\0", &SwitchOwner, 0, nullptr, nullptr, kCommandFollowOwner};
CommandRecord gMoveOnly{"moveonly", 0, "moveonly\0", &SwitchOwner, 0, nullptr, nullptr, 0};
CommandRecord gA2{"a2", 0, "a2\0", &Record, 0, nullptr, nullptr, 0};
CommandRecord gB1{"b1", 0, "b1\0", &Record, 0, nullptr, nullptr, 0};
CommandRecord gB2{"b2", 0, "b2\0", &Record, 0, nullptr, nullptr, 0};
CommandRecord* const kARecords[] = {&gSwitch, &gMoveOnly, &gA2, nullptr};
CommandRecord* const kBRecords[] = {&gB1, &gB2, nullptr};
const CommandInterface kAIface{nullptr, "A", nullptr, kARecords};
const CommandInterface kBIface{nullptr, "B", nullptr, kBRecords};

// The two global records are re-enabled on each construction because one test sets
// ExitRecord().disabled, and that state would otherwise leak into later tests. gCalls is cleared
// after registering, so only dispatched calls remain.
struct Fixture {
    CommandRegistry registry;
    CommandOwner app, ui;
    MainSettings settings;
    Fixture() {
        for (CommandRecord* r : {&NewInstanceRecord(), &ExitRecord()}) r->disabled = 0;
        CommandRegistryAdd(registry, app, kGlobalIface);
        CommandRegistryAdd(registry, ui, kUiIface);
        gCalls.clear();
    }
    void Run(const std::vector<std::string>& words) {
        // Each pair is an owner and its context. app's context is the settings, so exit and
        // exitdlg change f.settings, while ui is its own context.
        CommandLineDispatch(registry, words, {{&app, &settings}, {&ui, &ui}});
    }
};

TEST(CommandLine, SplitsArgvWordsIntoItems) {
    Fixture f;
    // The empty word is dropped, and a name keeps the case it was typed in ("OPEN"). "-2", "-" and
    // "-nosuch" are not command names, so they stay arguments of the item before them. Both one
    // and two leading dashes mark a name.
    auto items = SplitCommandLine(f.registry, {"a b.fits", "", "--OPEN", "c", "-2", "-", "--close", "d",
                                              "-exitdlg", "Enable", "-nosuch"});
    ASSERT_EQ(items.size(), 4u);
    // Each item as "name: args", a bare item as "-: args".
    std::vector<std::string> seen;
    for (const auto& item : items) {
        std::string text = (item.hasName ? item.name : "-") + ":";
        for (const std::string& a : item.args) text += " " + a;
        seen.push_back(text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"-: a b.fits", "OPEN: c -2 -", "close: d",
                                              "exitdlg: Enable -nosuch"}));
    // Name lookup ignores case, but "new" is refused even though "NewInst" begins with it.
    EXPECT_TRUE(f.registry.IsCommandName("NewInst") && !f.registry.IsCommandName("new"));
}

TEST(CommandLine, DispatchRunsEachOwnerWithItsMessages) {
    LogCapture log;
    Fixture f;
    f.settings.exitDialog = 0;
    // Names and list words are case-insensitive; bare words open; items of the other
    // owner's interface are skipped silently.
    f.Run({"a.fits", "/data/b c.fits", "-EXITDLG", "Enable", "--C", "x", "-AllClose", "extra"});
    EXPECT_EQ(f.settings.exitDialog, 1);
    EXPECT_EQ(gCalls,
              (std::vector<std::string>{"(bare) a.fits /data/b c.fits", "close x", "allclose"}));
    EXPECT_EQ(log.Text(), "");

    // The word after a command that takes none, or past those it takes, is named as unused, nothing else.
    EXPECT_EQ(UnusedCommandWords(f.registry, {"a.fits", "-EXITDLG", "Enable", "on", "--C", "x", "-AllClose", "extra", "-exit"}),
              (std::vector<std::pair<std::string, std::string>>{{"EXITDLG", "on"}, {"AllClose", "extra"}}));

    // Missing argument text: the line is logged and the handler is not called. Each of
    // these three counts as a failed command, and says why (here, with nobody to tell, in the log).
    const int failures = CommandFailureCount();
    f.settings.exitDialog = 0;
    // No word follows -exitdialog, so its argument is empty.
    f.Run({"-exitdialog"});
    // A command name straight after -open leaves open with an empty argument, yet allclose still
    // runs, as the later check of gCalls.back() shows.
    f.Run({"-open", "-allclose"});
    EXPECT_EQ(f.settings.exitDialog, 0);
    // A word that converts to nothing: the handler gets no list and refuses.
    f.Run({"--exitdialog", "maybe"});
    EXPECT_EQ(f.settings.exitDialog, 0);
    EXPECT_EQ(CommandFailureCount() - failures, 3);
    EXPECT_EQ(log.Text(),
              "Line 1 error: empty arg: cmd [Disable/enable exit dialog]:\tcount args 1 \n"
              "'-exitdialog' needs disable or enable after it\n"
              "Line 1 error: empty arg: cmd [Open (file) [opt.]]:\tcount args -1 Any\n"
              "'-open' needs a file name after it\n"
              "CMDLINE::CmdParsingArg(): none arg...\n"
              "Line 1 error: call cmd [Disable/enable exit dialog]\n"
              "'-exitdialog' takes disable or enable, not 'maybe'\n");
    EXPECT_EQ(gCalls.back(), "allclose");

    // `exit` sets the windowless flag and the quit request and clears the exit dialog; a
    // disabled record is skipped.
    f.settings = MainSettings();
    // A disabled record is skipped: quitRequest stays 0.
    ExitRecord().disabled = 1;
    f.Run({"-exit"});
    EXPECT_EQ(f.settings.quitRequest, 0);
    ExitRecord().disabled = 0;
    f.Run({"-exit"});
    EXPECT_EQ(std::tuple(f.settings.windowless, f.settings.quitRequest, f.settings.exitDialog),
              std::tuple(1, 1, 0));
}

TEST(CommandLine, ItemLimitsAndTheSingleRecordRun) {
    LogCapture log;
    Fixture f;
    // 1025 items against a limit of 1024. Only ui's interface holds allclose, so 1024 calls are
    // recorded. Both owners read the line, so "is big" is logged twice.
    std::vector<std::string> words(1025, "-allclose");
    f.Run(words);
    EXPECT_EQ(gCalls.size(), 1024u);
    // Each owner runs the line and stops at the limit.
    EXPECT_EQ(log.Text(), "Line error: is big\nLine error: is big\n");

    // newinstance alone: other items are left for later; it needs its flag byte.
    auto single = [&](const std::vector<std::string>& line) {
        // Runs only NewInstanceRecord, with the app context, and returns whether the line held it.
        return CommandLineDispatchInterface(f.registry, &NewInstanceRecord(), {&f.app, &f.settings},
                                            line);
    };
    uint8_t flag = 0;
    // No newinstance on the line gives false.
    EXPECT_FALSE(single({"a.fits", "-exit"}));
    // With no flag byte set, the handler's refusal shows only as the "call cmd" line in the log.
    // The result is still true because the record was found.
    EXPECT_TRUE(single({"a.fits", "--NewInst", "-exit"}));
    NewInstanceRecord().userData = &flag;
    EXPECT_TRUE(single({"a.fits", "--NewInst", "-exit"}));
    NewInstanceRecord().userData = nullptr;
    // The flag byte was set to 1, and quitRequest stayed 0, so -exit was not run by the
    // single-record path.
    EXPECT_EQ(std::pair(int(flag), int(f.settings.quitRequest)), std::pair(1, 0));
    words.back() = "-newinstance";
    // With 1025 words the line is over the limit, so newinstance at the end is not reached and the
    // call returns false.
    EXPECT_FALSE(single(words));
    EXPECT_EQ(log.Text(), "Line 1 error: call cmd [Create new instance]\nLine error: is big?\n");
}

TEST(CommandLine, OwnerChangeRunsTheRestAgainstTheNewOwner) {
    CommandRegistry registry;
    CommandOwner a, twice;
    gOwnerB.commands.clear();
    CommandRegistryAdd(registry, a, kAIface);
    CommandRegistryAdd(registry, gOwnerB, kBIface);
    // An interface is registered once; its commands are listed as often as it is added.
    CommandRegistryAdd(registry, twice, kBIface);
    CommandRegistryAdd(registry, twice, kBIface);
    EXPECT_EQ(std::pair(registry.Interfaces().size(), twice.commands.size()),
              std::pair(size_t{2}, size_t{4}));
    gCalls.clear();
    // B takes b1 and b2 and stops at a2, which A then runs.
    CommandLineDispatch(registry, {"-switch", "-b1", "-b2", "-a2", "-b1"}, {{&a, nullptr}});
    EXPECT_EQ(gCalls, (std::vector<std::string>{"switch", "b1", "b2", "a2"}));
    gCalls.clear();
    // moveonly lacks the flag, so the rest stays with A: b1 is skipped and a2 runs.
    CommandLineDispatch(registry, {"-moveonly", "-b1", "-a2"}, {{&a, nullptr}});
    EXPECT_EQ(gCalls, (std::vector<std::string>{"moveonly", "a2"}));
}

// Each entry holds NUL-separated synonyms, then the kind and the value a match produces: "YES"
// gives kind 4 and value 1, "Off" gives 9 and -7. The null entry ends the list.
const CommandWord kWords[] = {{"on\0yes\0", 4, 1}, {"off\0", 9, -7}, {nullptr, 0, 0}};
// Int32 results are clamped to -5..10.
const CommandLimits kInt32Lim{kArgInt32, -5, 10, 0, 0};
const CommandLimits kInt64Lim{kArgInt64, INT64_MIN, INT64_MAX, 0, 0};
// These limits are wider than float, so the float range bounds the result: "1e39" becomes
// 3.4028234663852886e38.
const CommandLimits kReal32Lim{kArgReal32, 0, 0, -1e300, 1e300};
// Real64 results are clamped to 0..1, so "2.5" becomes 1.0.
const CommandLimits kReal64Lim{kArgReal64, 0, 0, 0.0, 1.0};

TEST(CommandLine, ArgumentsAreConvertedByTheirPosition) {
    LogCapture log;
    const struct {
        CommandArgSpec spec;
        const char* word;
        bool produced;
        uint32_t kind;
        int64_t i;
        double r;
    } cases[] = {
        {{kArgText}, "x y", true, kArgText, 0, 0}, {{kArgWordList, kWords}, "YES", true, 4, 1, 0},
        {{kArgWordList, kWords}, "Off", true, 9, -7, 0},
        {{kArgWordList, kWords}, "maybe", false, 0, 0, 0},
        {{kArgLimits, nullptr, &kInt32Lim}, "12", true, kArgInt32, 10, 0},
        {{kArgLimits, nullptr, &kInt32Lim}, " -9x", true, kArgInt32, -5, 0},
        {{kArgLimits, nullptr, &kInt32Lim}, "abc", true, kArgInt32, 0, 0},
        {{kArgLimits, nullptr, &kInt64Lim}, "99999999999999999999", true, kArgInt64, INT64_MAX, 0},
        {{kArgLimits, nullptr, &kReal32Lim}, "1e39", true, kArgReal32, 0, 3.4028234663852886e38},
        {{kArgLimits, nullptr, &kReal32Lim}, "0.1", true, kArgReal32, 0, static_cast<double>(0.1f)},
        {{kArgLimits, nullptr, &kReal64Lim}, "2.5", true, kArgReal64, 0, 1.0},
        {{kArgLimits, nullptr, &kReal64Lim}, "-1e999", false, 0, 0, 0},
        {{kArgInt32}, "4000000000", true, kArgInt32, INT32_MAX, 0},
        {{kArgInt64}, "-42", true, kArgInt64, -42, 0},
        {{kArgReal32}, "-1e39", true, kArgReal32, 0, -3.4028234663852886e38},
        {{kArgReal64}, "1e999", false, 0, 0, 0},
        {{kArgReal64}, "nan", false, 0, 0, 0}, {{kArgReal64}, "0.125", true, kArgReal64, 0, 0.125},
        {{99}, "1", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Count 1 with the case's spec, so only the one word is converted.
        CommandRecord r{"t", 0, "t\0", nullptr, 1, &c.spec, nullptr, 0};
        CommandArgList list;
        EXPECT_EQ(CommandParseArgs({c.word}, r, &list), c.produced) << c.word;
        // Refused or absent values have nothing further to compare.
        if (!c.produced || list.size() != 1) continue;
        if (c.kind == kArgText) { EXPECT_EQ(list[0].text, c.word); }
        EXPECT_EQ(std::tuple(list[0].kind, list[0].intValue, list[0].realValue),
                  std::tuple(c.kind, c.i, c.r)) << c.word;
    }
    // A refused word still uses up its position; words past the count are not read.
    const CommandArgSpec two[] = {{kArgReal64}, {kArgInt32}};
    CommandRecord r2{"t", 0, "t\0", nullptr, 2, two, nullptr, 0};
    CommandArgList list;
    // "1e999" is refused but still takes position 1, so "7" is converted as int32 from position 2.
    // "8" is past the count and never read. The call is true because one value was produced.
    ASSERT_TRUE(CommandParseArgs({"1e999", "7", "8"}, r2, &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::pair(list[0].kind, list[0].intValue),
              std::pair(uint32_t{kArgInt32}, int64_t{7}));
    // Any number of words: at most 1024; a word too long for a path gives nothing.
    CommandRecord any{"t", 0, "t\0", nullptr, -1, nullptr, nullptr, 0};
    std::vector<std::string> many(1030, "w");
    many[0] = std::string(kMaxArgWordLength + 1, 'x');
    // The count of -1 reads words 0 to 1023. The over-long first word is dropped, leaving 1023
    // values, and the overcount is logged once.
    ASSERT_TRUE(CommandParseArgs(many, any, &list));
    EXPECT_EQ(list.size(), 1023u);
    CommandRecord none{"t", 0, "t\0", nullptr, 0, nullptr, nullptr, 0};
    // A word given to a record taking none, and no words for a record taking any number, both
    // return false.
    EXPECT_FALSE(CommandParseArgs({"a"}, none, &list) || CommandParseArgs({}, any, &list));
    EXPECT_EQ(log.Text(),
              "CMDLINE::CmdParsingArg(): none arg...\n"   // maybe
              "CMDLINE::CmdParsingArg(): none arg...\n"   // -1e999
              "CMDLINE::CmdParsingArg(): none arg...\n"   // 1e999
              "CMDLINE::CmdParsingArg(): none arg...\n"   // nan
              "CMDLINE::CmdParsingArg(): none arg...\n"   // type 99
              "CMDLINE:ParsingArg(): word owercount\n");
}

// The vocabulary listing: every kind of record.
bool Nothing(const CommandRecord*, const CommandArgList*, CommandContext*) { return true; }
const CommandArgSpec kListSpecs[] = {{kArgInt32}, {kArgInt64}, {kArgReal64}, {kArgText},
                                     {kArgWordList, kWords}};
// A word list whose only synonym is empty is listed as "any".
const CommandWord kEmptyWord[] = {{"\0", 4, 0}, {nullptr, 0, 0}};
const CommandArgSpec kAnySpec[] = {{kArgWordList, kEmptyWord}};
// Empty names print as "Key: -" with the usage "prog - < name1 ...". A count of 0 prints no "Count
// arg" line.
CommandRecord gL1{"Empty names", 0, "\0", &Nothing, 0, nullptr, nullptr, 0};
// The text spec prints nothing after "type". A word list prints each synonym bracketed, with
// entries joined by " Or ".
CommandRecord gL2{"Typed", 0, "typed\0ty\0", &Nothing, 5, kListSpecs, nullptr, 0};
// A count without specs prints no type lines, only the numbered args.
CommandRecord gL3{"Two", 0, "two\0", &Nothing, 2, nullptr, nullptr, 0};
CommandRecord gL4{"Any word", 0, "anyw\0", &Nothing, 1, kAnySpec, nullptr, 0};
CommandRecord* const kListRecords[] = {&gL1, &gL2, &gL3, &gL4, nullptr};
const CommandInterface kListIface{nullptr, "L", "List Iface", kListRecords};
const CommandInterface kHidden{nullptr, "H", nullptr, kListRecords};  // no display name: not listed

TEST(CommandList, TextOfEveryRecordKind) {
    CommandRegistry registry;
    CommandOwner owner;
    CommandRegistryAdd(registry, owner, kListIface);
    CommandRegistryAdd(registry, owner, kHidden);
    // Every record block, and the header, ends with a 61-dash rule.
    const std::string rule(61, '-');
    std::string expected = "KEY NODE:\n\t\t\tList Iface:\n" + rule + "\n" +
                           "Empty names:\n\tKey: -\n\tprog - < name1 ...\n" + rule + "\n" +
                           "Typed:\n\tKey: [-typed] [-ty]\n\tCount arg: 5\n"
                           "\tArg1 type int\n\tArg2 type int64\n\tArg3 type real\n\tArg4 type \n"
                           "\tArg5 type string:   [on] [yes]  Or  [off]\n"
                           "\tprog -typed arg1 arg2 arg3 arg4 arg5\n" + rule + "\n" +
                           "Two:\n\tKey: [-two]\n\tCount arg: 2\n\tprog -two arg1 arg2\n" + rule + "\n" +
                           "Any word:\n\tKey: [-anyw]\n\tCount arg: 1\n\tArg1 type string:  any\n"
                           "\tprog -anyw arg1\n" + rule + "\nEND NODE\n";
    EXPECT_EQ(CommandListText(registry, "prog"), expected);
}

TEST(CommandList, KeylistWritesTheProgramFoldersList) {
    LogCapture log;
    testing_util::TempFolder folder;
    const std::string& root = folder.Path();
    // The runtime folder is pointed inside the temporary folder, so application start-up only
    // touches test-owned paths.
    testing_util::ScopedEnv runtime("XDG_RUNTIME_DIR", root);
    mkdir((root + "/bin").c_str(), 0700);
    {
        AppObject app;
        app.SetProgramPath(root + "/bin/orva");
        app.SetAppDataFolder(root);
        ASSERT_TRUE(app.Init());
        // The stale list must be replaced, not appended to.
        testing_util::WriteText(root + "/bin/cmdlist.txt", "old");
        // "--KEY" resolves to keylist, whose error messages name it '-keylist'.
        app.DispatchCommandLine({"--KEY"});
        std::string expected = ReadText(ORVA_SOURCE_DIR "/tests/framework/cmdlist_golden.txt");
        // The golden list holds the user interface's interface too: cut it off.
        expected = expected.substr(0, expected.find("\t\t\tProjects Iface:")) + "END NODE\n";
        EXPECT_EQ(ReadText(root + "/bin/cmdlist.txt"), expected);
        // The list replaced keeps the old one's permissions; a new one gets 0666 less the umask.
        struct stat st {};
        // With umask 022, a freshly created list gets 0666 & ~022 = 0644, while a replaced list
        // keeps its existing 0640.
        const mode_t saved = umask(022);
        ASSERT_EQ(chmod((root + "/bin/cmdlist.txt").c_str(), 0640), 0);
        EXPECT_TRUE(WriteCommandList(app.Registry(), root + "/bin", "orva"));
        EXPECT_TRUE(stat((root + "/bin/cmdlist.txt").c_str(), &st) == 0 && (st.st_mode & 07777) == 0640);
        std::remove((root + "/bin/cmdlist.txt").c_str());
        EXPECT_TRUE(WriteCommandList(app.Registry(), root + "/bin", "orva"));
        EXPECT_TRUE(stat((root + "/bin/cmdlist.txt").c_str(), &st) == 0 && (st.st_mode & 07777) == 0644);
        // The umask is process-wide, so it is restored before anything else creates files.
        umask(saved);
        // A missing folder and an empty folder path both fail.
        EXPECT_FALSE(WriteCommandList(app.Registry(), root + "/missing", "orva") ||
                     WriteCommandList(app.Registry(), "", "orva"));
        // A list that cannot be written fails the command, which says why.
        ASSERT_EQ(rename((root + "/bin").c_str(), (root + "/gone").c_str()), 0);
        app.DispatchCommandLine({"--KEY"});
        ASSERT_EQ(rename((root + "/gone").c_str(), (root + "/bin").c_str()), 0);
        const std::string why = "'-keylist': Can`t write '" + root + "/bin/cmdlist.txt': No such file or directory\n";
        EXPECT_NE(log.Text().find(why), std::string::npos) << log.Text();
        app.Shutdown();
    }
    // After all the writes, bin may hold nothing but cmdlist.txt.
    EXPECT_EQ(std::system(("test -z \"$(ls '" + root + "/bin' | grep -v '^cmdlist.txt$')\"").c_str()), 0)
        << "temporary files left behind";
}

}  // namespace
}  // namespace orva
