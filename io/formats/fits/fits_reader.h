#pragma once
// The FITS reader: parses the 80-byte cards of each header unit into a
// FitsReader (a FileLayout with the FITS header's own fields), walks the units
// of a file by their standard data sizes, and turns every image unit into a
// data set of the input source.
//
// Every size taken from a header is multiplied with overflow checks and held
// against the file length before anything is read at it: a unit whose data
// would run past the end of the file is refused, never read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/file_layout.h"

namespace orva {

class DataSetInfo;
struct InputSource;
struct StreamRecord;

// Reading mode flags of a FitsReader.
constexpr uint32_t kFitsParseValues = 0x1;
constexpr uint32_t kFitsStoreErrors = 0x2;
constexpr uint32_t kFitsNoKeywordCount = 0x4;
constexpr uint32_t kFitsStrict = 0x8;
constexpr uint32_t kFitsNoResync = 0x40;     // without kFitsFirstUnit: skip bad cards
constexpr uint32_t kFitsReadOnAfterEnd = 0x400;
constexpr uint32_t kFitsFirstUnit = 0x10000;  // the primary header (always resynchronises)
constexpr uint32_t kFitsDefaultMode = 0x8B;

// XTENSION kinds (kFitsXtUnknown: the text is kept in xtensionText).
constexpr int32_t kFitsXtNone = 0;
constexpr int32_t kFitsXtImage = 1;
constexpr int32_t kFitsXtTable = 2;
constexpr int32_t kFitsXtBinTable = 3;
constexpr int32_t kFitsXtA3dTable = 4;
constexpr int32_t kFitsXtXzq = 5;
constexpr int32_t kFitsXtUnknown = -1;

constexpr int64_t kFitsBlock = 2880;
constexpr int kFitsCard = 80;
constexpr uint32_t kFitsMaxAxes = 999;
constexpr uint32_t kFitsMaxUnits = 0x40000;
// The open request's option that reads the first header unit only.
constexpr uint32_t kFitsOptionFirstUnitOnly = 0x40000;

// The rows of the keyword table, in matching order.
enum FitsKeyword : int {
    kFitsKeySimple, kFitsKeyBitpix, kFitsKeyNaxis, kFitsKeyNchan, kFitsKeyBzero, kFitsKeyBscale,
    kFitsKeyDatamax, kFitsKeyDatamin, kFitsKeyDatatype, kFitsKeyEnd, kFitsKeyXtension,
    kFitsKeywordCount
};

struct FitsKeywordCounter {
    uint32_t count = 0;
    uint8_t warning = 0;  // set when a card of this keyword broke a rule
};
struct FitsKeywordCounters {
    FitsKeywordCounter row[kFitsKeywordCount];
};

inline constexpr ComponentId kFitsInfoId{{FourCC("FITS"), 0, FourCC("FRMT"), FourCC("INFO")}, nullptr};

// One header unit as read; also the FITS format information component, which the
// data set of an image unit keeps. The FileLayout part holds what the data set
// needs: type, bits, channels, the axis list (NAXISn), headerStart, dataOffset (the
// data start), dataEnd (data start plus the standard data size) and the header
// records (every card that no keyword row took, with SIMPLE/XTENSION, HISTORY and
// COMMENT); readerValue holds the position of the next unit.
class FitsReader : public FormatInfoOf<FitsReader, kFitsInfoId> {
public:
    FitsReader();

    uint32_t mode = kFitsDefaultMode;
    uint32_t badCards = 0;      // cards with control bytes in the keyword, values in error
    // Cards whose bytes are not a header's (a control or 8-bit byte): kept whole among the
    // records, which no writer copies; the first ten are named here by their keywords (with
    // those bytes shown as \xHH) and card numbers. (Cards the reader cannot take apart are
    // kept whole too, see HeaderRecord::card.)
    uint32_t unknownCards = 0;
    std::vector<std::string> cardsNotKept;
    uint32_t unitNumber = 0;    // the unit's 1-based number in the file (0: not known)
    uint32_t warnings = 0;      // format warnings (rules bent, but the value was taken)
    uint32_t cardsRead = 0;
    int64_t unitStart = 0;      // file position of the unit
    int64_t budget = 0;         // bytes from the unit to the end of the file
    int64_t fileLength = 0;
    int64_t firstCard = -1;     // the SIMPLE or XTENSION card
    int64_t endCard = -1;
    int64_t dataStart = -1;
    int64_t skippedBytes = 0;   // bytes passed over while resynchronising
    bool naxisRead = false;     // a plain NAXIS card was read (declaredAxes holds it)
    uint32_t naxisCards = 0;    // NAXISn cards accepted
    std::vector<int64_t> axisLengths;  // NAXISn as stated (-1 not given), all of them
    int32_t bitpix = 0;
    // A BITPIX that FITS does not have (not 8, 16, 32, 64, -32 or -64, or no integer): the
    // header is refused, and the value's text is kept to say why.
    bool bitpixRefused = false;
    std::string refusedBitpix;
    bool simple = false;
    // SIMPLE = F: the file does not declare itself standard FITS; its image is read as the
    // standard lays it out, and the user is told.
    bool simpleFalse = false;
    // A SIMPLE whose value is no FITS logical ("1", "'T'", "t", "TRUE"): the card as the
    // refusal of the file names it ("SIMPLE = TRUE"); empty when it is one.
    std::string simpleRefused;
    int32_t xtension = kFitsXtNone;
    std::string xtensionText;
    int64_t pcount = 0, gcount = 1;
    bool groups = false;        // random groups (GROUPS = T with NAXIS1 = 0)
    bool hasScale = false, hasZero = false, hasMin = false, hasMax = false;
    double headerScale = 1.0, headerZero = 0.0, headerMin = 0.0, headerMax = 0.0;
    bool hasBlank = false;      // a BLANK card: the stored value of missing samples
    int64_t headerBlank = 0;
    bool planarChannels = false;  // CHANPLAN = T: each of NCHAN channels is a plane
    bool inherit = false;       // INHERIT = T: an extension that takes the primary's cards
    int64_t primaryEnd = 0;     // where the primary header it takes them from ends (its data)
    int64_t dataBytes = 0;      // standard data size of the unit, without padding
    // NCHAN whose channels the data do not hold (without CHANPLAN): read as one channel, and
    // NCHAN is kept here to say so (0: not so).
    uint32_t channelsNotThere = 0;
    // The value of an NCHAN card that gives no count of channels ("2.5", "-2"): the unit is
    // read as one channel, and the value is kept to say so.
    std::string channelsRefused;
    // A DATAMAX or DATAMIN card whose value is no number, as "DATAMAX = 5abc": the range is
    // not taken, and the card is named.
    std::string rangeRefused;
    // A BLANK card whose value is no integer, as "BLANK = 2.5": no sample is taken as
    // missing by it, and the card is named.
    std::string blankRefused;
    // Keywords of value cards read although they do not begin in column 1, as
    // "' BSCALE' (card 6)" (the first ten).
    std::vector<std::string> shiftedKeywords;
    // The first NAXIS or NAXISn card whose value was refused, as "NAXIS2 = -5".
    std::string axisRefused;
    // A BSCALE or BZERO card whose value is no number, as "BSCALE = 'two'": the unit is
    // refused with it rather than read unscaled.
    std::string scaleRefused;
    // An image unit whose data the file ends in: its axes were cut to the whole rows (or
    // planes) there are; the file holds `cutHave` of the `cutWant` rows, frames or
    // samples (`cutUnit`) the header gives. Empty unit text: not cut.
    const char* cutUnit = "";
    int64_t cutHave = 0, cutWant = 0;
    // A header that the file ends in: the bytes from the start of the file that the header
    // needs (its whole blocks), or at least needs when the file ends before its END card
    // (`endMissing`). 0: the header is whole.
    int64_t headerNeeds = 0;
    bool endMissing = false;

    // The unit's header as the file holds it now, from the unit's start to its data (after
    // the primary header, whose cards an extension with INHERIT = T takes): its cards
    // describe the data and go into every save of them.
    bool HeaderPrint(StreamRecord* stream, uint64_t* print) const override {
        uint64_t primary = kEmptyPrint;
        if (inherit && primaryEnd > 0 && !PrintStreamBytes(stream, 0, primaryEnd, &primary)) return false;
        return dataStart > unitStart && PrintStreamBytes(stream, unitStart, dataStart, print, primary);
    }

    // A primary header or an IMAGE extension.
    bool IsImageUnit() const {
        return (simple && xtension == kFitsXtNone) || xtension == kFitsXtImage;
    }
};

// A value that stands unquoted in a card: a number, a logical, a complex pair, or nothing.
bool FitsIsPlainValue(const std::string& value);
// A card's text as a log line may show it: each byte outside 32..126 as \xHH.
std::string FitsShownText(const std::string& text);

// Reads the unit's header from reader->unitStart: 1 done, 0 out of memory, -13 when
// a BITPIX of 0 stopped it. `buffer` holds at least 2882 bytes (may be null: an own
// one is used); `counters` may be null.
int FitsReadCards(FitsReader* reader, StreamRecord* stream, char* buffer,
                  FitsKeywordCounters* counters);
// Product of the positive NAXISn of the declared axes, saturating at INT64_MAX; 0
// without axes.
int64_t FitsAxisProduct(const FitsReader& reader);
// The standard size of the unit's data: |BITPIX| x GCOUNT x (PCOUNT + NAXIS1 x ... x
// NAXISn) bits in whole bytes (NAXIS1 left out for random groups); -1 on overflow.
int64_t FitsStandardDataSize(const FitsReader& reader);

// Reads the header unit at `position` of a stream whose length is `length`, and
// where the next unit starts (-1: none). Results: 2 read; -1 no header unit here
// (the first good card is not SIMPLE, or not XTENSION after the first unit); -13 a
// header with a BITPIX of 0; -23 the header (no END card before the end of the file,
// or its last block cut) or the unit's data run past the end of the file, or their
// size overflows (the reader is still handed back; FitsCutText says which); -14 no
// memory.
// `number` is the unit's 1-based number in the file, given to its records' places.
int FitsReadUnit(StreamRecord* stream, int64_t length, int64_t position, bool first,
                 std::unique_ptr<FitsReader>* out, int64_t* next, uint32_t number = 0);
// What a unit that FitsReadUnit found cut (-23) holds against what its header needs,
// said after the file's name: "holds 1000 bytes: its FITS header needs 2880". `unit` is
// the unit's 1-based number.
std::string FitsCutText(const FitsReader& reader, uint32_t unit);
// What an image unit's header gives of its axes that FITS has not ("NAXIS2 = -5, which is
// no axis length", "NAXIS = 2 and no NAXIS2", "no NAXIS"); empty when they are whole.
std::string FitsAxesRefusal(const FitsReader& reader);
// Every unit of the file, in order; stops at the first unit that cannot be read
// (its result is the answer; bytes after the last unit that are no unit end the
// walk with 2), else 2. At most `limit` units.
int FitsWalk(StreamRecord* stream, int64_t length, std::vector<std::unique_ptr<FitsReader>>* units,
             uint32_t limit = kFitsMaxUnits);

// Fills the data description from the header; true when the header did not fill
// the layout completely. `fitted` (may be null) is false when the service description
// could not be fitted to the unit's data.
bool FitsHeaderToLayout(FitsReader* reader, DataSetInfo* info, bool* fitted = nullptr);
bool FitsResolveSizes(FitsReader* reader, DataSetInfo* info);
// Checks the header and fills the description; the result after logging problems
// (1: nothing to read; -12: the service description does not fit the data).
int FitsHeaderCheck(FitsReader* reader, DataSetInfo* info, int result);

// The open operation of the FITS descriptors.
int FitsOpen(InputSource* source);

}  // namespace orva
