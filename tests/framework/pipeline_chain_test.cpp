/*
 * Tests for building a pipeline from a script and for the helpers that build and parse tagged
 * source names. TestUi stands in for the component user interface and records page styles, group
 * layouts, page-selector values and the display cells it creates. Chain puts its own Processing,
 * Transformation and Reduction factories into the global pipeline services, keeps each stage it
 * makes, and can make Processing fail. Each pipeline test builds from a TestSource through
 * BuildPipelineFromScript and checks wiring, pages, cells and log lines. It then removes the port
 * lists and releases the cells, the stages and the source.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "component_test_doubles.h"
#include "framework/pipeline.h"

namespace orva {
namespace {

using namespace orva::testing;

// A user interface with a page window, two groups, one cell per group.
class TestUi : public ComponentUi {
public:
    PageWindow* GetPageWindow() override { return &pages; }
    bool RunsWithoutWindows() const override { return windowless; }
    // Read by RunsWithoutWindows; SourceFormatAndFailures runs its failing build once with each
    // value.
    bool windowless = false;
    PortListSet* PortLists() override { return &lists; }
    // Only the addresses of windows[0] and windows[1] identify the two groups; their int values
    // are never read.
    void* GroupWindow(int group) override { return group < 2 ? &windows[group] : nullptr; }
    void LayoutGroup(int group) override { ++layouts[group]; }
    void SetGroupPageSelector(int group, int32_t value) override { selector[group] = value; }
    // Any window other than windows[0] lands in cells[1], so a second cell for such a window
    // overwrites that slot.
    DisplayCellBase* CreateDisplayCell(ComponentBase*, void* window, int) override {
        auto* cell = new TestCell;
        (window == &windows[0] ? cells[0] : cells[1]) = cell;
        return cell;
    }
    // Styles are kept in request order, so the first test can compare the whole page sequence at
    // once.
    PageWindow* FindPageWindow(void*, PanelBuilder, uint32_t style) override {
        styles.push_back(style);
        return &pages;
    }
    PageWindow pages;
    PortListSet lists;
    int windows[2] = {0, 0};
    int layouts[2] = {0, 0};
    int32_t selector[2] = {0, 0};
    TestCell* cells[2] = {nullptr, nullptr};
    std::vector<uint32_t> styles;
};

// The fields are static inline so the captureless factory lambdas can reach them; made[0], made[1]
// and made[2] hold the Processing, Transformation and Reduction stages.
struct Chain {
    static inline TestStage* made[3] = {nullptr, nullptr, nullptr};
    static inline bool failProcessing = false;
    static ComponentBase* Make(int i, const ComponentId* id, ProjectItemBase* item) {
        made[i] = new TestStage(item, id, i == 1 ? 0x400101 : 0x10040);
        made[i]->panelBuilder = [](PageWindow*, void*, int32_t) { return 0; };
        return made[i];
    }
    // Clearing made keeps a previous test's pointers from being released a second time by this
    // Chain's destructor.
    Chain() {
        made[0] = made[1] = made[2] = nullptr;
        PipelineServices& p = ThePipelineServices();
        p.createProcessing = [](ComponentUi*, ProjectItemBase* item, void*) -> ComponentBase* {
            // When failProcessing is set the factory returns null, so made[0] stays null for the
            // test to check.
            return failProcessing ? nullptr : Make(0, &kProcessingId, item);
        };
        p.createTransformation = [](ComponentUi*, ProjectItemBase* item, void*) { return Make(1, &kTransformationId, item); };
        p.createReduction = [](ComponentUi*, ProjectItemBase* item, void*) { return Make(2, &kReductionId, item); };
    }
    // The default services are restored before the stages are released, so no factory lambda
    // outlives the test; only slots that were filled are released.
    ~Chain() {
        ThePipelineServices() = PipelineServices{};
        for (TestStage* s : made)
            if (s != nullptr) s->Release();
    }
};

TEST(PipelineChain, ProcessingThatCannotBeCreatedDoesNotStopTheChain) {
    LogCapture log;
    ServicesScope services;
    Chain chain;
    // The constructor does not reset this flag, so it is cleared again right after the build to
    // keep it from reaching later tests.
    Chain::failProcessing = true;
    TestUi ui;
    TestItem item;
    item.name = "a.fits";
    auto* source = new TestSource(&item);
    source->panelBuilder = [](PageWindow*, void*, int32_t) { return 0; };
    SourceOpenState request;
    SourceOpenStateInit(&request);
    request.ui = &ui;
    ASSERT_TRUE(BuildPipelineFromScript(&request, source));
    Chain::failProcessing = false;

    // With no Processing, both later stages take the source itself as their upstream.
    EXPECT_EQ(item.firstStage, source);
    EXPECT_EQ(Chain::made[0], nullptr);
    TestStage* transformation = Chain::made[1];
    TestStage* reduction = Chain::made[2];
    ASSERT_TRUE(transformation && reduction);
    EXPECT_TRUE(transformation->input.upstream == source && reduction->input.upstream == source);
    std::string text = log.Text();
    EXPECT_NE(text.find("Script: Can`t create keloproc"), std::string::npos);
    // That line is what the build with buildDefaultChain 0 logs in the second test, so its absence
    // shows this chain did not fail as a whole.
    EXPECT_EQ(text.find("can`t create connect..."), std::string::npos);

    // The pages: source, reduction (0x10800), transformation.
    EXPECT_EQ(ui.styles, (std::vector<uint32_t>{0x800, 0x10800, 0x800}));
    // The main cell shows the Transformation, the second the Reduction.
    PortList* list = item.source.portList;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name, "a.fits");
    ASSERT_TRUE(ui.cells[0] && ui.cells[1] && transformation->portRecord);
    EXPECT_TRUE(transformation->portRecord->display == ui.cells[0] &&
                reduction->portRecord->display == ui.cells[1]);
    EXPECT_EQ(reduction->portRecord->window->GetClassId(), &kChartWindowId);  // format 0x10040
    // Each group is laid out exactly once.
    EXPECT_EQ(std::tuple(ui.layouts[0], ui.layouts[1], ui.selector[1]), std::tuple(1, 1, -200));
    // The cells know the user interface's port lists, whose ports forget them when they go.
    EXPECT_TRUE(ui.cells[0]->portLists == &ui.lists && ui.cells[1]->portLists == &ui.lists);

    while (ui.lists.first != nullptr) PortListRemove(ui.lists.first);
    for (TestCell* c : ui.cells) c->Release();
    source->Release();
}

TEST(PipelineChain, SourceFormatAndFailures) {
    LogCapture log;
    ServicesScope services;
    Chain chain;
    TestUi ui;
    TestItem item;
    auto* source = new TestSource(&item);
    source->format = 0x800040;  // a 1-D request without 0x400000: the main cell takes the source
    source->channels = 1;
    SourceOpenState request;
    SourceOpenStateInit(&request);
    request.ui = &ui;
    ASSERT_TRUE(BuildPipelineFromScript(&request, source));
    // Once Processing exists, Transformation and Reduction are both wired behind it rather than
    // behind the source.
    ASSERT_NE(Chain::made[0], nullptr);
    // Behind the Processing.
    EXPECT_TRUE(Chain::made[1]->input.upstream == Chain::made[0] &&
                Chain::made[2]->input.upstream == Chain::made[0]);
    // The source's port record takes the main cell, which leaves the Transformation with no port
    // record.
    ASSERT_NE(source->portRecord, nullptr);
    EXPECT_TRUE(source->portRecord->display == ui.cells[0] &&
                Chain::made[1]->portRecord == nullptr);
    while (ui.lists.first != nullptr) PortListRemove(ui.lists.first);
    for (TestCell* c : ui.cells) c->Release();
    // Of two channels a pixel no curve shows them: the chain fails, without windows too.
    source->channels = 2;
    for (bool windowless : {false, true}) {
        // std::exchange releases each stage and nulls its slot, so the next build fills fresh
        // slots and Chain's destructor skips them.
        for (TestStage*& s : Chain::made) std::exchange(s, nullptr)->Release();
        ui.windowless = windowless;
        EXPECT_FALSE(BuildPipelineFromScript(&request, source)) << windowless;
        while (ui.lists.first != nullptr) PortListRemove(ui.lists.first);
    }

    // Without the default chain: false with the line.
    SourceOpenState off;
    SourceOpenStateInit(&off);
    off.buildDefaultChain = 0;
    EXPECT_FALSE(BuildPipelineFromScript(&off, source));
    EXPECT_NE(log.Text().find("can`t create connect..."), std::string::npos);
    source->Release();
}

TEST(SourceName, BuildAndParse) {
    // From the table: kind 1 adds "<NAME>", section 3 and header 1 add "|S3|", and section 2 with
    // header 5 adds "|S2H5|". Section 1 with header 1 adds no prefix. Kind 0 appends the bare
    // name.
    const struct {
        int kind;
        const char* name;
        int32_t section, header;
        const char* expected;
    } cases[] = {
        {1, "name", 3, 1, "old<NAME>|S3|name"}, {1, "name", 1, 1, "old<NAME>name"},
        {1, "name", 2, 5, "old<NAME>|S2H5|name"},
        {2, "x", 0, 4, "old<HDR>|H4|x"}, {3, nullptr, 7, 7, "old<HDRF>"},
        {0, "tail", 9, 9, "oldtail"},
    };
    for (const auto& c : cases) {
        char* text = strdup("old");
        ASSERT_TRUE(BuildSourceName(&text, c.kind, c.name, c.section, c.header));
        EXPECT_STREQ(text, c.expected);
        TextPtrFree(&text);
        EXPECT_EQ(text, nullptr);
    }
    // Kind 0 with a null name leaves a null text null and still succeeds, while kind 1 allocates
    // "<NAME>n" from nothing.
    char* none = nullptr;
    EXPECT_TRUE(BuildSourceName(&none, 0, nullptr, 0, 0) && none == nullptr);
    ASSERT_TRUE(BuildSourceName(&none, 1, "n", 1, 1));
    EXPECT_STREQ(none, "<NAME>n");
    TextPtrFree(&none);
    int length = -1;
    // Kind 4 has no tag: the call returns null and sets the length to 0.
    EXPECT_TRUE(SourceNameTag(4, &length) == nullptr && length == 0);

    const char* start = nullptr;
    // The name runs to the end: "<" and ">" in it are the file's own.
    EXPECT_EQ(FindSourceNamePart("<HDR><NAME>|S2|/d/a<1>.fits", &start), 16);
    EXPECT_EQ(std::string(start, 16), "|S2|/d/a<1>.fits");
    // "<Name>" is not a name tag.
    const std::pair<const char*, int> parts[] = {{"<name>abc", 3}, {"<Name>abc", 0}, {"<NAME>", -1},
                                                 {"<NAME", -1},    {"/plain", 6},    {"", 0}};
    for (auto [text, length] : parts) EXPECT_EQ(FindSourceNamePart(text, &start), length) << text;

    char* path = nullptr;
    char* shown = nullptr;
    // Both texts as one, a missing one shown as "-"; the texts are freed.
    auto taken = [&] {
        std::string both = std::string(path ? path : "-") + " " + (shown ? shown : "-");
        TextPtrFree(&path);
        TextPtrFree(&shown);
        return both;
    };
    ASSERT_TRUE(ParseServiceFileName("<NAME>|S3|/data/a.fits", nullptr, nullptr, true, &path, &shown));
    // The path swaps ".fits" for ".fs" while the shown name drops the directory but keeps the
    // "|S3|" prefix.
    EXPECT_EQ(taken(), "/data/a.fs |S3|a.fits");
    // The first text is null, so the second is parsed; this time the path comes back with its
    // ".fits".
    ASSERT_TRUE(ParseServiceFileName(nullptr, "<NAME>/data/b.fits", ".x", false, &path, &shown));
    EXPECT_EQ(taken(), "/data/b.fits b.fits");
    ASSERT_TRUE(ParseServiceFileName("<NAME>relative", nullptr, nullptr, true, &path, &shown));
    EXPECT_EQ(taken(), "- relative");
    ASSERT_TRUE(ParseServiceFileName("/data/c.fits", nullptr, nullptr, true, &path, &shown));
    EXPECT_EQ(taken(), "/data/c.fits -");
    // These fail: nothing follows the prefix, or there is a "<HDR>" tag with no "<NAME>" after it.
    EXPECT_FALSE(ParseServiceFileName("<NAME>|S3|", nullptr, nullptr, true, &path, &shown));
    EXPECT_FALSE(ParseServiceFileName("<HDR>x", nullptr, nullptr, true, &path, &shown));

    char sep = 'x';
    // "|S2|" is skipped whole and sets sep to 0, while "|S2H3|" stops before the header and sets
    // sep to '|'.
    EXPECT_STREQ(ParseSourceNamePrefix("|S2|/a", &sep), "/a");
    EXPECT_EQ(sep, 0);
    EXPECT_STREQ(ParseSourceNamePrefix("|S2H3|/a", &sep), "H3|/a");
    EXPECT_EQ(sep, '|');
    EXPECT_FALSE(ParseSourceNamePrefix("|S2", &sep) || ParseSourceNamePrefix("|S2|", &sep));
    EXPECT_STREQ(ParseSourceNamePrefix("/plain", &sep), "/plain");

    // ScanTagToken stops at '<', a tab or '>'; ScanTagTokenUntil also stops at its given
    // character, as the counts 3, 2 and 2 show.
    EXPECT_EQ(std::tuple(ScanTagToken("abc<d"), ScanTagToken("ab\tc"), ScanTagToken(">")),
              std::tuple(3, 2, 0));
    EXPECT_EQ(std::tuple(ScanTagTokenUntil("key=value", '='), ScanTagTokenUntil("ab<c", '\n'),
                         ScanTagTokenUntil("ab>c", '<')),
              std::tuple(3, 2, 2));
}

}  // namespace
}  // namespace orva
