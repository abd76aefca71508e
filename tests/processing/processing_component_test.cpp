// The Processing component: pulls and queries through an idle chain, the codes of
// the instances' results, module faults, format changes handed downstream, the
// negotiation answer, identity and links, and its messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <tuple>

#include "framework/component_message.h"
#include "processing_test_support.h"

namespace orva {
namespace {

using namespace testing_util;

// Each test gets a ProcessingComponent, a FrameSource serving 16 x 8 frames attached to the
// component's chain, and a ConsumerEnd attached to the component. A pull therefore runs from the
// consumer link through the host's chain to the source.
class ProcessingTest : public ::testing::Test {
protected:
    // An attach that fails stops SetUp at once through ASSERT_TRUE.
    void SetUp() override {
        host = new ProcessingComponent(&item);
        source = new FrameSource(&item, 16, 8);
        ASSERT_TRUE(ConsumerAttach(&host->chain, source));
        ASSERT_TRUE(ConsumerAttach(&consumer, host));
    }
    // The consumer is detached before the host and source are ended, and all of them are ended
    // through Release rather than delete.
    void TearDown() override {
        ConsumerDetach(&consumer);
        host->Release();
        source->Release();
    }
    // A deque keeps every element in place on emplace_back, so the returned reference and the
    // descriptor address handed to the chain stay valid while later modules are added.
    TestModule& Module(const char* title) { return modules.emplace_back(MakeModule(title)); }
    // Renegotiating after the add lets the chain choose its process function from the instances it
    // now holds. If filterAdd does not set the instance, null comes back, after a non-fatal
    // failure.
    FilterInstance* Add(TestModule& m) {
        FilterInstance* i = nullptr;
        EXPECT_EQ(filterAdd(&host->chain, &m.descriptor, &i), 0);
        ChainRenegotiate(&host->chain);
        return i;
    }
    // The window is the source's whole 16 x 8 frame, and `result` lives in the fixture so tests
    // can read the image after the call.
    int32_t Pull(int32_t frame = 0) { return PullFrame(&consumer, &result, frame, 16, 8); }

    std::deque<TestModule> modules;
    ProjectItemBase item;
    ProcessingComponent* host = nullptr;
    FrameSource* source = nullptr;
    ConsumerEnd consumer;
    PullResult result;
};

TEST_F(ProcessingTest, AnIdleChainPassesEverythingUpstream) {
    // With no instances the chain reports itself idle.
    EXPECT_EQ(host->chain.idle, 1);
    // The 3 is what FrameSource::Produce returns for a served frame, so the code reaches the
    // consumer unchanged.
    EXPECT_EQ(Pull(2), 3);
    ASSERT_NE(result.image.data, nullptr);
    const auto* v = static_cast<const double*>(result.image.data);
    // For frame 2 the first sample is 2*100000 + 0 + 1 = 200001 and the last, at (15, 7), is
    // 200000 + 7*16 + 15 + 1 = 200128. The values arrive untouched.
    EXPECT_EQ(std::tuple(v[0], v[16 * 8 - 1]), std::tuple(SourceValue(2, 0, 0, 16), SourceValue(2, 15, 7, 16)));
    EXPECT_EQ(host->chain.lastResult, &result);
    // With production off, Produce returns 0 without an image, and the chain then clears its
    // last-result pointer.
    source->produce = false;
    EXPECT_EQ(Pull(), 0);
    EXPECT_EQ(host->chain.lastResult, nullptr);

    // The answers are the addresses of the source's own records. QueryFrameData(3, 1) writes 3 and
    // 1 into that record, and the cached call hands back the same record.
    EXPECT_EQ(host->QueryFrameDescription(), &source->description);
    EXPECT_EQ(host->CachedFrameDescription(), &source->description);
    EXPECT_EQ(host->QueryFrameData(3, 1), &source->data);
    EXPECT_EQ(std::tuple(host->CachedFrameData(), source->data.frame, source->data.section),
              std::tuple(&source->data, 3, 1));
}

TEST_F(ProcessingTest, InstanceResultsBecomePullCodes) {
    TestModule &first = Module("First"), &last = Module("Last");
    first.processResult = 1;
    first.constant = 11.0;
    last.constant = 22.0;
    Add(first);
    Add(last);
    // With active instances the chain's own process function is in place, which is called directly
    // below instead of through ComponentPull.
    ASSERT_EQ(host->process, &ProcessingComponent::ChainProcess);
    // Each row sets the last instance's result. 0 gives code 3 with its 22.0, and 4 gives code 2.
    // -1 gives 0 and clears pending. -2 and -7 give code 2 with the first instance's 11.0, since
    // kFillConstant returns a negative result before writing its image.
    struct Case {
        int32_t lastResult, code;
        uint8_t pending;
        double value;
    } cases[] = {{0, 3, 1, 22.0}, {4, 2, 1, 22.0}, {-1, 0, 0, 0.0}, {-2, 2, 1, 11.0}, {-7, 2, 1, 11.0}};
    for (const Case& c : cases) {
        last.processResult = c.lastResult;
        // Resetting the image and setting pending to 1 on every row keeps a value from an earlier
        // row from passing. Row -1 then shows pending being cleared.
        result.image.data = nullptr;
        result.pending = 1;
        // Frame 5 shows up again in deliveredFrame, showing it is taken from the request window.
        result.window.frame = 5;
        PullRequest request;
        EXPECT_EQ(host->process(host, &result, &request), c.code) << c.lastResult;
        EXPECT_EQ(result.pending, c.pending) << c.lastResult;
        if (c.code > 0) {
            EXPECT_EQ(*static_cast<double*>(result.image.data), c.value) << c.lastResult;
            EXPECT_EQ(std::tuple(result.deliveredFrame, host->chain.lastResult), std::tuple(5u, &result));
        } else {
            EXPECT_EQ(host->chain.lastResult, nullptr);
        }
    }
    // kFillConstant modules write a 1 x 1 image of their own and never pull, so the source is
    // never reached.
    EXPECT_EQ(source->pulls, 0);
}

TEST_F(ProcessingTest, AModuleFaultIsBypassedLoggedAndTheListRefreshed) {
    TestModule& thrower = Module("Thrower");
    thrower.work = TestModule::kThrow;
    FilterInstance* t = Add(thrower);
    int refreshes = 0;
    // The lambda below must be captureless to convert to the service's function pointer, so it
    // reaches the local count through this static pointer.
    static int* counter = nullptr;
    counter = &refreshes;
    TheProcessingServices().refreshPluginList = [](ProcessingComponent*, bool, bool, bool) {
        ++*counter;
        return true;
    };
    int32_t code = 0;
    std::string log = CapturedLog([&] { code = Pull(1); });
    // The hook is cleared before any assertion so a failing check cannot leave it set for later
    // tests.
    TheProcessingServices().refreshPluginList = nullptr;
    EXPECT_EQ(log, "process: Thrower - module exeption...\n");
    EXPECT_EQ(code, 3);  // the pull went on upstream
    EXPECT_EQ(static_cast<const double*>(result.image.data)[0], SourceValue(1, 0, 0, 16));
    // The faulting instance is both bypassed and skipped. The chain counts one list refresh, and
    // the service hook ran once.
    EXPECT_EQ(std::tuple(t->bypass, t->skip, host->chain.pluginListRefreshes, refreshes), std::tuple(1, 1, 1, 1));
    // Switched off for good: no second fault.
    EXPECT_EQ(CapturedLog([&] { Pull(1); }), "");
    // The later pull never reached the module again.
    EXPECT_EQ(StateOf(t)->processCalls, 1);
}

TEST_F(ProcessingTest, FormatChangesReachTheDownstreamLinksUnlessOnlyTheSizeWordChanged) {
    // The consumer has already accepted formats while attaching in SetUp, so only later additions
    // are counted.
    const int before = consumer.accepted;
    // The words are format, element, channels, dims, tag and extra, and the values match
    // FrameSource::offered, so nothing differs from what was attached.
    FormatRequest f{0x40, 8, 1, 2, 0, 0};
    EXPECT_TRUE(host->chain.AcceptFormat(&f));
    EXPECT_EQ(consumer.accepted, before);  // the same as attached
    // Only the element size changes here, which is not passed on.
    f.element = 4;
    host->chain.AcceptFormat(&f);
    EXPECT_EQ(consumer.accepted, before);
    // A change of channels is handed on, and the consumer receives 3.
    f.channels = 3;
    host->chain.AcceptFormat(&f);
    EXPECT_EQ(std::tuple(consumer.accepted, consumer.format.channels), std::tuple(before + 1, 3u));
    f.tag = kFormatTagDmap;
    host->chain.AcceptFormat(&f);
    EXPECT_EQ(consumer.accepted, before + 2);
    FormatRequest empty{0x800000, 0, 1, 1, 0, 0};  // no size bits, word 5 zero: nothing handed on
    host->chain.AcceptFormat(&empty);
    EXPECT_EQ(consumer.accepted, before + 2);

    // An active instance selects the chain's process function, none the pass-through one;
    // only then do the values pulled through it differ from its upstream's.
    EXPECT_TRUE(ProcessingPassesValues(host));
    TestModule& m = Module("M");
    FilterInstance* i = Add(m);
    EXPECT_EQ(host->process, &ProcessingComponent::ChainProcess);
    EXPECT_FALSE(ProcessingPassesValues(host));
    // Removing the only instance brings back the pass-through function.
    ChainRemoveInstance(&host->chain, i);
    EXPECT_EQ(host->process, &ProcessingComponent::PassThroughProcess);
    EXPECT_TRUE(ProcessingPassesValues(host));
}

TEST_F(ProcessingTest, NegotiationAnswersTheChainOutput) {
    // A component with no owner and no links, so only its chain output shapes the answer.
    ProcessingComponent fresh(nullptr);
    // An empty chain output: 64-bit reals (word 0 replaced whole), channels held to
    // 1..16384, word 3 to 1..3, the request's words 4 and 5 kept.
    struct Case {
        uint32_t format, channels, dims;
        uint32_t wantChannels, wantDims;
    } cases[] = {
        {0, 0, 9, 1, 3},           {0, 16384, 0, 16384, 1},          {0, 16385, 1, 16384, 1},
        {0x9200000, 70000, 2, 16384, 2}, {0, 0xFFFFFFFFu, 3, 16384, 3}, {0x80, 3, 2, 3, 2},
    };
    FormatRequest request;
    // For example, channels 0 become 1 and dims 9 become 3. Channels of 16385, 70000 and
    // 0xFFFFFFFF all become 16384, with no wrap. The 0x9200000 and 0x80 rows show the output's
    // word 0 is never passed into the request.
    for (const Case& c : cases) {
        fresh.chain.output = FormatRequest{c.format, 0, c.channels, c.dims, 0, 0};
        // The request is rebuilt every row because NegotiateInput rewrites it; the Dmap tag and
        // the 77 must come through.
        request = FormatRequest{0x20, 4, 5, 1, kFormatTagDmap, 77};
        EXPECT_TRUE(fresh.NegotiateInput(nullptr, &request));
        EXPECT_EQ(std::tuple(request.format, request.element, request.channels, request.dims, request.tag, request.extra),
                  std::tuple(0x40u, 8u, c.wantChannels, c.wantDims, kFormatTagDmap, 77u))
            << std::hex << c.format << std::dec << " " << c.channels << " " << c.dims;
    }
    // With a link, the link receives the chain output's format, channels and tag as they stand:
    // 0x10 is not replaced by 0x40.
    fresh.chain.output = FormatRequest{0x10, 4, 3, 2, 0, 0};
    ConsumerEnd link;
    EXPECT_TRUE(fresh.NegotiateInput(&link, &request));
    EXPECT_EQ(std::tuple(link.format.format, link.format.channels, link.format.tag), std::tuple(0x10u, 3u, 0u));
}

TEST_F(ProcessingTest, IdentityLinksAndCreation) {
    // A local copy, so the id passed is not the constant's own address.
    const ComponentId plug = kPlugId;
    struct Case {
        const ComponentId* id;
        bool answer;
    } cases[] = {{&kProcessingId, true}, {&kBaseId, true}, {&kComponentBaseId, true}, {&plug, false}, {&kInputId, false}};
    for (const Case& c : cases) {
        void* out = nullptr;
        // A returned interface is released again so the count the host holds is unchanged.
        EXPECT_EQ(host->QueryInterface(c.id, &out), c.answer) << c.id->code[0];
        if (out != nullptr) static_cast<ComponentBase*>(out)->Release();
    }
    EXPECT_STREQ(host->GetClassId()->name, "MultiFilter");
    EXPECT_STREQ(host->name, "Processing");
    // Indexes -1 and 1 both give the chain's link, and index 2 gives none.
    EXPECT_EQ(std::tuple(host->GetInputLink(-1), host->GetInputLink(1), host->GetInputLink(2)),
              std::tuple(&host->chain, &host->chain, nullptr));

    ComponentObject* made = nullptr;
    // The new component starts with an empty chain and no owner.
    ASSERT_TRUE(host->CreateInstance(&made));
    auto* other = static_cast<ProcessingComponent*>(made);
    EXPECT_EQ(std::tuple(other->chain.count, other->owner), std::tuple(0, nullptr));
    other->Release();

    // The script's stage: the affine filter first, owned by the item, listed by the ui.
    class RefusingUi : public ComponentUi {
    public:
        // Accepts unless `refuse` is set, which lets the same ui test both outcomes.
        bool AddComponent(ComponentBase*) override { return refuse ? false : true; }
        bool refuse = false;
    } ui;
    ProjectItemBase owner;
    ComponentBase* stage = CreateProcessingFromScript(&ui, &owner, nullptr);
    ASSERT_NE(stage, nullptr);
    auto* processing = static_cast<ProcessingComponent*>(stage);
    // The stage holds one filter, and owner and stage point at each other.
    EXPECT_EQ(std::tuple(processing->chain.count, owner.processing, processing->owner), std::tuple(1, stage, &owner));
    EXPECT_STREQ(processing->chain.first->Title(), "Affine Transformations");
    ProjectItemBase second;
    // Moving the owner clears the old item's pointer and sets the new one's.
    EXPECT_TRUE(SetOwner(processing, &second));
    EXPECT_EQ(std::tuple(owner.processing, second.processing), std::tuple(nullptr, stage));
    stage->Release();
    // The last release also clears the owning item's pointer.
    EXPECT_EQ(second.processing, nullptr);
    ui.refuse = true;
    // When the ui refuses the stage, nothing is returned and the owner is left without one.
    EXPECT_EQ(CreateProcessingFromScript(&ui, &owner, nullptr), nullptr);
    EXPECT_EQ(owner.processing, nullptr);
}

TEST_F(ProcessingTest, MessagesReleaseDataAndRouteParametersToTheFilters) {
    TestModule& puller = Module("Puller");
    // kDouble pulls upstream into its instance block before writing twice the values, so the block
    // holds an image after the pull.
    puller.work = TestModule::kDouble;
    FilterInstance* p = Add(puller);
    ASSERT_EQ(Pull(), 3);
    ASSERT_NE(p->block.image.block, nullptr);
    MessageRecord release(1);
    // Code 1 drops what the instance holds: pending is cleared and the image pointers are nulled.
    EXPECT_TRUE(host->OnMessage(&release, 0));
    EXPECT_EQ(std::tuple(p->block.pending, p->block.image.block, p->block.image.data), std::tuple(0, nullptr, nullptr));

    // The array starts with the test's own reference; each message taking it adds one more.
    auto* array = new ReductionDataArray;
    array->table = std::malloc(16);
    array->tableBytes = 16;
    DataMessage section(258, array);
    // Code 258 is not handled here.
    EXPECT_FALSE(host->OnMessage(&section, 0));
    DataMessage parameters(259, array);
    // Code 259 reaches the filters only when setWord is non-zero, and then the instance receives
    // the array's table as its event.
    EXPECT_FALSE(host->OnMessage(&parameters, 0));  // set word 0
    array->setWord = 1;
    EXPECT_TRUE(host->OnMessage(&parameters, 0));
    EXPECT_EQ(StateOf(p)->lastEvent, array->table);
    EXPECT_EQ(array->refCount.load(), 3);  // the test's and the two messages'
    MessageRecord bare(259);
    // Without an array, code 259 is declined.
    EXPECT_FALSE(host->OnMessage(&bare, 0));
    // The test drops its own reference, and the two messages still hold theirs.
    array->Release();

    // Page messages go upstream; a state code that repeats the upstream's state does not.
    MessageRecord page(140), state(5);
    // Sent in the order page, state, state, page, the source sees 140, 5, 140: the second 5
    // repeats the state already sent and is dropped.
    host->SendPageMessage(&page, 0);
    host->SendPageMessage(&state, 0);
    host->SendPageMessage(&state, 0);
    host->SendPageMessage(&page, 0);
    EXPECT_EQ(source->messages, (std::vector<int32_t>{140, 5, 140}));
    EXPECT_TRUE(host->QueryPageMessage(&state, 0));  // a dropped repeat answers true
    // The query was not forwarded either.
    EXPECT_EQ(source->messages.size(), 3u);
}

}  // namespace
}  // namespace orva
