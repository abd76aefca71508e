/*
 * Keeps the settings record of each (output, source) pair in a doubly linked list that the source
 * owns, newest at the front. Each record is reference counted, so the list and the connected
 * output can share it. OutputSettingsListAdd makes the list on first use and pushes a record, and
 * OutputSettingsFind walks it for an output. The page's scale and zero edits write the effective
 * triple, then copy it into the user triple. The per-channel range tables are sized and reset here
 * too.
 */
#include "views/output_settings.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "io/output_writer.h"

namespace orva {

namespace {

// Zeros and tails smaller than this in magnitude are stored as exactly 0, so 1e-310 becomes 0.
constexpr double kTinyZero = 1e-307;

// After an edit the user triple follows the effective one.
void KeepAsUser(OutputSettings* r) { r->user = r->effective; }

}  // namespace

void ScaleTripleInit(ScaleTriple* triple) {
    if (triple != nullptr) *triple = ScaleTriple{};
}

// ---- Records -------------------------------------------------------------------------------

OutputSettings::OutputSettings(ComponentBase* output)
    : outputClass(output != nullptr ? output->GetClassId() : nullptr), output(output), pattern(kDefaultOutputPattern) {}

int32_t OutputSettings::Release() {
    // fetch_sub returns the count before the decrement, so subtracting 1 gives the count left; a
    // record at 1 goes to 0 and is deleted.
    const int32_t left = refCount.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

OutputSettingsRecords::~OutputSettingsRecords() {
    // The walk goes from the oldest toward the newest through `previous`, the newer neighbour.
    OutputSettings* r = oldest;
    newest = oldest = nullptr;
    while (r != nullptr) {
        OutputSettings* newer = r->previous;
        // The links are cleared before Release, so a record that outlives the list through another
        // reference points into no freed list.
        r->previous = r->next = nullptr;
        r->Release();
        r = newer;
    }
}

OutputSettingsRecords* OutputSettingsOf(ComponentBase* source) {
    return source != nullptr ? dynamic_cast<OutputSettingsRecords*>(source->outputSettings) : nullptr;
}

bool OutputSettingsSetPattern(OutputSettings* record, const char* text) {
    if (record == nullptr) return false;
    // A null text changes nothing and still counts as success.
    if (text == nullptr) return true;
    try {
        // The copy is made before the swap, so a failed allocation leaves the old pattern in
        // place.
        std::string copy(text);
        record->pattern.swap(copy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool OutputSettingsListAdd(ComponentBase* source, ComponentBase* output, OutputSettings** out) {
    if (source == nullptr || output == nullptr) return false;
    OutputSettingsRecords* list = OutputSettingsOf(source);
    if (list == nullptr) {
        // A list of another kind is never replaced.
        if (source->outputSettings != nullptr) return false;
        list = new (std::nothrow) OutputSettingsRecords;
        if (list == nullptr) return false;
        source->outputSettings = list;
    }
    OutputSettings* record = nullptr;
    try {
        record = new OutputSettings(output);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The new record becomes the front; its `previous` stays null because nothing is newer.
    record->next = list->newest;
    if (list->newest != nullptr) list->newest->previous = record;
    list->newest = record;
    // The first record added is both the newest and the oldest.
    if (list->oldest == nullptr) list->oldest = record;
    // The list's reference, and the caller's.
    if (out != nullptr) {
        // A record starts with one reference, the list's; handing it out raises the count to 2.
        record->AddRef();
        *out = record;
    }
    return true;
}

OutputSettings* OutputSettingsFind(ComponentBase* source, const ComponentBase* output) {
    OutputSettingsRecords* list = OutputSettingsOf(source);
    if (list == nullptr || output == nullptr) return nullptr;
    const ComponentId* id = output->GetClassId();
    // The walk runs from the oldest record, so the first match is the oldest record for that
    // output and class.
    for (OutputSettings* r = list->oldest; r != nullptr; r = r->previous) {
        if (r->output == output && r->outputClass != nullptr && id != nullptr && SameComponentId(r->outputClass, id))
            return r;
    }
    return nullptr;
}

// ---- Edits from the page -------------------------------------------------------------------

int OutputSettingsEditScale(OutputSettings* record, double scale) {
    if (record == nullptr) return 0;
    // `!(scale > 0.0)` also rejects NaN.
    if (!(scale > 0.0) || !std::isfinite(scale) || scale <= DBL_MIN) return -1;
    if (scale == record->effective.scale) return 0;
    // A scale this close to 1 is stored as exactly 1 with reciprocal exactly 1, not a rounded
    // inverse.
    if (std::fabs(scale - 1.0) < DBL_EPSILON) {
        record->effective.scale = 1.0;
        record->effective.reciprocal = 1.0;
    } else {
        record->effective.scale = scale;
        record->effective.reciprocal = 1.0 / scale;
    }
    KeepAsUser(record);
    return 1;
}

int OutputSettingsEditZero(OutputSettings* record, double zero, double tail) {
    if (record == nullptr) return 0;
    if (!std::isfinite(zero) || !std::isfinite(tail)) return -1;
    if (std::fabs(tail) < kTinyZero) tail = 0.0;
    const bool fileZeroOnly = record->effective.fileZeroOnly;
    // The file-only zero is dropped before the comparison. When it was set, the edit counts as a
    // change even if zero and tail already match.
    record->effective.fileZeroOnly = false;
    record->effective.fileZero = 0.0;
    if (!fileZeroOnly && zero == record->effective.zero && tail == record->effective.zeroTail) return 0;
    record->effective.zero = std::fabs(zero) < kTinyZero ? 0.0 : zero;
    record->effective.zeroTail = tail;
    KeepAsUser(record);
    return 1;
}

// ---- Range tables --------------------------------------------------------------------------

RangeTable::~RangeTable() { delete[] entries; }

void ResetRangeTable(RangeTable* table) {
    if (table == nullptr || table->entries == nullptr) return;
    // The minimum starts at DBL_MAX and the maximum at -DBL_MAX, so the first value counted
    // replaces both.
    for (uint32_t i = 0; i < table->count; ++i) table->entries[i] = RangeEntry{DBL_MAX, -DBL_MAX, 0};
}

bool ResizeRangeTable(RangeTable* table, uint32_t n) {
    if (table == nullptr || n == 0) return false;
    if (n != table->count || table->entries == nullptr) {
        delete[] table->entries;
        table->entries = new (std::nothrow) RangeEntry[n];
        // On allocation failure the table is left empty, with count 0 and null entries.
        table->count = table->entries != nullptr ? n : 0;
        if (table->entries == nullptr) return false;
    }
    ResetRangeTable(table);
    return true;
}

}  // namespace orva
