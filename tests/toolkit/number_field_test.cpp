// Number fields: reading texts into typed values (plainly and through the calculator)
// and formatting values back, on widgets without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "common/calculator.h"
#include "toolkit/number_field.h"
#include "toolkit/widget.h"

namespace orva {
namespace {

// Wraps a windowless element set up as a number field of one kind with a starting text; value()
// returns the record's raw 64-bit value, so cases compare it with gValueBits of that kind's type.
struct Field {
    gElement e;
    Field(int32_t kind, const char* text, uint64_t minimum = 0, uint64_t maximum = 0) {
        // The field starts at value 0, and the text set next is what gWgtReadValue later parses.
        gWgtSetNumberField(&e, kind, 0, minimum, maximum);
        gWgtSetText(&e, text);
    }
    uint64_t value() { return gWgtValueRecord(&e, false)->value; }
};

// The last argument of gWgtReadNumber chooses a plain read (false) or a read through the
// calculator (true); the calculator also takes signs and expressions such as 2*(3+4) = 14.
TEST(NumberFieldTest, ReadNumberPlainAndThroughTheCalculator) {
    gElement e;
    // Starting at -1 makes each success visible, since a failed read leaves this variable as it
    // was.
    double v = -1;
    gWgtSetText(&e, "   .5");
    EXPECT_TRUE(gWgtReadNumber(&e, &v, false));
    EXPECT_EQ(v, 0.5);
    gWgtSetText(&e, "-3");
    EXPECT_FALSE(gWgtReadNumber(&e, &v, false));   // no sign plainly
    EXPECT_TRUE(gWgtReadNumber(&e, &v, true));
    EXPECT_EQ(v, -3.0);
    // 1e-308 lies below the smallest normal double, yet the plain read succeeds and gives 0 rather
    // than failing.
    gWgtSetText(&e, "1e-308");
    EXPECT_TRUE(gWgtReadNumber(&e, &v, false));
    EXPECT_EQ(v, 0.0);
    gWgtSetText(&e, "2*(3+4)");
    EXPECT_TRUE(gWgtReadNumber(&e, &v, true));
    EXPECT_EQ(v, 14.0);
    // Empty text, blanks only, letters, and an exponent beyond the double range are all refused by
    // the plain reader.
    for (const char* bad : {"", "   ", "abc", "1e999"}) {
        gWgtSetText(&e, bad);
        EXPECT_FALSE(gWgtReadNumber(&e, &v, false)) << bad;
    }
    // 0/0 fails in the calculator, so v still holds the 14 from the expression read above.
    gWgtSetText(&e, "0/0");
    EXPECT_FALSE(gWgtReadNumber(&e, &v, true));
    EXPECT_EQ(v, 14.0);   // untouched by failures
}

// A number longer than the calculator reads whole (0.1 written with 300 zeros and an
// exponent) is refused: the field keeps its value and the calculator says why.
TEST(NumberFieldTest, ANumberTheCalculatorCutsIsNoValue) {
    // tenth is 307 characters long: 0.000…1 is 1e-301, and times 1e300 it is 0.1. huge is 1e300
    // written out in 301 digits.
    const std::string tenth = "0." + std::string(300, '0') + "1e300";
    const std::string huge = "1" + std::string(300, '0');
    // before is a sentinel value of 7 in each kind's own type, used to check that a refused read
    // changes nothing.
    const struct {
        int32_t kind;
        std::string text;
        uint64_t before;
    } cases[] = {
        {kValueDouble, tenth, gValueBits(7.0)},
        {kValueFloat, tenth, gValueBits(7.0f)},
        {kValueInt32, huge, gValueBits<int32_t>(7)},
        {kValueInt64, "2*" + huge, gValueBits<int64_t>(7)},
        {kValueUInt64, "2*" + huge, gValueBits<uint64_t>(7)},
    };
    for (const auto& c : cases) {
        Field f(c.kind, c.text.c_str());
        // The sentinel is written straight into the record after construction, so it replaces the
        // starting 0.
        gWgtValueRecord(&f.e, false)->value = c.before;
        EXPECT_FALSE(gWgtReadValue(&f.e, true)) << c.text;
        EXPECT_EQ(f.value(), c.before) << c.kind;
        ASSERT_NE(gToolkitCalc()->message, nullptr);
        EXPECT_STREQ(gToolkitCalc()->message, "very big string");
    }
    // Read plainly, the same text is the number it says.
    Field plain(kValueDouble, tenth.c_str());
    EXPECT_TRUE(gWgtReadValue(&plain.e, false));
    EXPECT_DOUBLE_EQ(gValueAs<double>(plain.value()), 0.1);
    // A number that fits is read through the calculator as before.
    Field fits(kValueDouble, ("0." + std::string(200, '0') + "1e200").c_str());
    EXPECT_TRUE(gWgtReadValue(&fits.e, true));
    EXPECT_DOUBLE_EQ(gValueAs<double>(fits.value()), 0.1);
}

// A field takes a number only where it reads the whole text as written; integers with
// leading zeros are decimal there. A text read in part is refused and the field's value
// stays, the calculator saying why.
TEST(NumberFieldTest, AFieldReadsTheWholeTextOrNothing) {
    // Through the calculator, leading zeros stay decimal (0800 is 800, 017 is 17) and 0x1F is 31.
    // A plain read takes a trailing percent sign as the bare number (150% is 150) and ignores
    // surrounding blanks. Text that is only partly a number is refused both ways.
    const struct {
        const char* text;
        bool calculator;
        double value;        // NaN: refused
        const char* note;    // the calculator's, where it is asked
    } cases[] = {
        {"0800", true, 800, nullptr}, {"08", true, 8, nullptr},  {"017", true, 17, nullptr},
        {"0x1F", true, 31, nullptr},  {"0800", false, 800, nullptr}, {"150%", false, 150, nullptr},
        {" 2.5 ", false, 2.5, nullptr},
        {"5abc", true, NAN, "symbol not digit: here 0-F"}, {"1.5.5", true, NAN, "repeating symbol"},
        {"3 4", true, NAN, "Incorrect expression"},       {"2)", true, NAN, "Incorrect operator"},
        {"5abc", false, NAN, nullptr}, {"1.5.5", false, NAN, nullptr}, {"3 4", false, NAN, nullptr},
        {"2)", false, NAN, nullptr},   {"5%%", false, NAN, nullptr},
    };
    for (const auto& c : cases) {
        Field f(kValueDouble, c.text);
        gWgtValueRecord(&f.e, false)->value = gValueBits(7.0);
        const bool ok = gWgtReadValue(&f.e, c.calculator);
        // A read must succeed exactly for the cases whose expected value is not NaN.
        EXPECT_EQ(ok, !std::isnan(c.value)) << c.text;
        // On failure the value must still be the 7.0 set before the read.
        EXPECT_EQ(gValueAs<double>(f.value()), ok ? c.value : 7.0) << c.text;
        // The calculator's message is checked only where the calculator was asked.
        if (c.note != nullptr) {
            EXPECT_STREQ(gToolkitCalc()->message, c.note) << c.text;
        }
    }
}

// Halves round away from zero (2.5 gives 3, -2.5 gives -3). Values out of range saturate at the
// kind's limits, and negatives give 0 for unsigned kinds. Any nonzero number gives a bool of 1.
// Nine hex digits saturate at 0xFFFFFFFF. Angles reduce by 360 and keep their sign, so -390 gives
// -30. A float above its range gives the largest float.
TEST(NumberFieldTest, TypedReadersRoundAndSaturate) {
    struct Case {
        int32_t kind;
        const char* text;
        uint64_t expected;
        uint64_t minimum = 0, maximum = 0;  // a range clamps by the kind's own order
    };
    // For the time kinds, 1:2:345 is 60000+2000+345 = 62345 ms, and 2:3:999 is 2*60+3 = 123
    // seconds. Range cases: -50 clamps to -10. 4000000000 clamps to 3000000000 because the
    // comparison is unsigned. Angle 700 clamps to 400 and then reduces to 40. A minimum equal to
    // the maximum (5, 5) applies no range.
    const Case cases[] = {
        {kValueInt32, "2.5", gValueBits<int32_t>(3)},
        {kValueInt32, "-2.5", gValueBits<int32_t>(-3)},
        {kValueInt32, "3000000000", gValueBits<int32_t>(INT32_MAX)},
        {kValueInt32, "-3000000000", gValueBits<int32_t>(INT32_MIN)},
        {kValueUInt32, "-5", 0},
        {kValueUInt32, "4294967295.2", 0xFFFFFFFFu},
        {kValueUInt32, "7e20", 0xFFFFFFFFu},
        {kValueBool, "5", 1},
        {kValueBool, "0", 0},
        {kValueInt64, "-2.5", gValueBits<int64_t>(-3)},
        {kValueInt64, "9223372036854775807", gValueBits<int64_t>(INT64_MAX)},
        {kValueInt64, "99999999999999999999", gValueBits<int64_t>(INT64_MAX)},
        {kValueInt64, "-1e30", gValueBits<int64_t>(INT64_MIN)},
        // The lowest value's own text, beyond the calculator's integers.
        {kValueInt64, "-9223372036854775808", gValueBits<int64_t>(INT64_MIN)},
        {kValueInt64, " -99999999999999999999", gValueBits<int64_t>(INT64_MIN)},
        {kValueInt64, "-9223372036854775807", gValueBits<int64_t>(-INT64_MAX)},
        {kValueUInt64, "18446744073709551615", UINT64_MAX},
        {kValueUInt64, "18446744073709551616", UINT64_MAX},
        {kValueUInt64, "9007199254740993", 9007199254740993ull},
        {kValueUInt64, "1e30", UINT64_MAX},
        {kValueUInt64, "1.8e19", 18000000000000000000ull},
        {kValueUInt64, "2.5", 3},
        {kValueUInt64, "-7", 0},
        {kValueHex, "1f", 0x1F},
        {kValueHex, "123456789", 0xFFFFFFFFu},
        {kValueBinary, "1011", 11},
        {kValueHex0x, "0x20", 32},
        {kValueAngle, "370", gValueBits(10.0)},
        {kValueAngle, "-30", gValueBits(-30.0)},
        {kValueAngle, "-390", gValueBits(-30.0)},
        {kValueFloat, "1e39", gValueBits(3.4028234663852886e38f)},
        {kValueMillis, "1:2:345", 62345},
        {kValueSeconds, "1:500", gValueBits(1.5)},
        {kValueTimeSpan, "2:3:999", 123},
        {kValueInt32, "-50", gValueBits<int32_t>(-10), gValueBits<int32_t>(-10), gValueBits<int32_t>(10)},
        {kValueUInt32, "4000000000", 3000000000u, 1, 3000000000u},  // unsigned comparison
        {kValueDouble, "7.25", gValueBits(5.0), gValueBits(0.0), gValueBits(5.0)},
        {kValueAngle, "700", gValueBits(40.0), gValueBits(0.0), gValueBits(400.0)},  // clamp, then reduce
        {kValueInt32, "99", gValueBits<int32_t>(99), gValueBits<int32_t>(5), gValueBits<int32_t>(5)},  // no range
    };
    for (const Case& c : cases) {
        Field f(c.kind, c.text, c.minimum, c.maximum);
        // Every case here must be read through the calculator; ASSERT stops the loop at the first
        // failure, so later cases never run on a broken field.
        ASSERT_TRUE(gWgtReadValue(&f.e, true)) << c.kind << " " << c.text;
        EXPECT_EQ(f.value(), c.expected) << c.kind << " " << c.text;
    }
    // Kinds outside 5..19, and fields without text, are not read.
    Field none(kValueInt32, "");
    EXPECT_FALSE(gWgtReadValue(&none.e, true));
    // Kind 4 lies just below the range of kinds that are read, so the text 12 is refused.
    Field other(4, "12");
    EXPECT_FALSE(gWgtReadValue(&other.e, true));
    // Letters outside 0-F are refused by the hex reader.
    Field hexBad(kValueHex, "xyz");
    EXPECT_FALSE(gWgtReadValue(&hexBad.e, true));
}

// textLimit sets the digits shown for hex. Limits 1 and 2 both give two digits, 3 and 4 give that
// many, and 5 or more gives all eight, zero-padded. Hex0x spends two characters on the prefix, so
// a limit of 3 shows one digit and 7 shows eight. Binary keeps the low limit bits: 0x1A5 with
// limit 8 is 10100101. Millis 3723004 is 1 h 2 min 3 s 4 ms, and TimeSpan 86407 is one day and 7
// s.
TEST(NumberFieldTest, FormatsByKindAndLength) {
    struct Case {
        int32_t kind;
        uint64_t value;
        int32_t limit;
        const char* expected;
    };
    const Case cases[] = {
        {kValueInt32, gValueBits<int32_t>(-42), 20, "-42"},
        {kValueUInt32, 4000000000u, 20, "4000000000"},
        {kValueBinary, 0x1A5, 8, "10100101"},
        {kValueBinary, 5, 32, "00000000000000000000000000000101"},
        {kValueInt64, gValueBits<int64_t>(INT64_MIN), 30, "-9223372036854775808"},
        {kValueUInt64, UINT64_MAX, 30, "18446744073709551615"},
        {kValueHex, 0xABCDE, 1, "DE"},
        {kValueHex, 0xABCDE, 2, "DE"},
        {kValueHex, 0xABCDE, 3, "CDE"},
        {kValueHex, 0xABCDE, 4, "BCDE"},
        {kValueHex, 0xABCDE, 5, "000ABCDE"},
        {kValueHex, 0xFFF, 3, "FFF"},
        {kValueHex0x, 0xABCDE, 3, "0xE"},
        {kValueHex0x, 0xABCDE, 4, "0xDE"},
        {kValueHex0x, 0xABCDE, 5, "0xCDE"},
        {kValueHex0x, 0xABCDE, 6, "0xBCDE"},
        {kValueHex0x, 0xABCDE, 7, "0x000ABCDE"},
        {kValueMillis, 3723004, 20, "01:02:03:004"},
        {kValueSeconds, gValueBits(1.5), 20, "00:00:01:500"},
        {kValueTimeSpan, 86407, 20, "1d 0:00:07"},
        {kValueAngle, gValueBits(10.0), 20, "10\xB0"},
        {kValuePercent, gValueBits(0.05), 30, "0.050000000000%"},
        {kValuePercent, gValueBits(12.5), 30, "12.5%"},
        {kValueDouble, gValueBits(0.25), 30, "0.25"},
    };
    for (const Case& c : cases) {
        gElement e;
        // The limit must be set before the field is made and formatted.
        e.textLimit = c.limit;
        gWgtSetNumberField(&e, c.kind, c.value);
        ASSERT_TRUE(gWgtFormatValue(&e)) << c.expected;
        EXPECT_EQ(e.text, c.expected);
    }
    // A bounded buffer keeps its size minus one characters.
    gElement e;
    gWgtSetNumberField(&e, kValueInt32, gValueBits<int32_t>(123456));
    char small[4];
    // Formatting into a caller's buffer also sets the element's text, and both are cut to the
    // buffer size less one character.
    ASSERT_TRUE(gWgtFormatValue(&e, small, sizeof small));
    EXPECT_EQ(e.text, "123");
    gElement plain;
    // An element never set up as a number field is not formatted.
    EXPECT_FALSE(gWgtFormatValue(&plain));
}

TEST(NumberFieldTest, TextGetAndStyleBitPairs) {
    gElement e;
    gWgtSetText(&e, "  hello");
    char buffer[5];
    // With the last argument true, leading blanks are skipped before copying. A 5-byte buffer
    // takes "hell" and its terminator, and the call returns the 4 characters copied.
    EXPECT_EQ(gWgtGetText(&e, buffer, sizeof buffer, true), 4);
    EXPECT_STREQ(buffer, "hell");
    EXPECT_EQ(gWgtGetText(&e, buffer, 0, false), 0);
    gWgtSetTextN(&e, "abcdef", 3);
    EXPECT_EQ(e.text, "abc");
    gWgtSetText(&e, nullptr);
    EXPECT_TRUE(e.text.empty());

    // Bits pair up eight positions apart (0x01 with 0x0100, 0x02 with 0x0200). Each call returns
    // the old word.
    uint32_t word = 0x0201;   // bit 0 low, bit 1 second
    // Setting 0x0100 clears its partner 0x0001, so 0x0201 becomes 0x0300.
    EXPECT_EQ(gWinSetStyleBits(&word, 0x0100, false), 0x0201u);   // partner of bit 0 cleared
    EXPECT_EQ(word, 0x0300u);
    // Setting 0x02 clears its partner 0x0200, leaving 0x0102.
    gWinSetStyleBits(&word, 0x02, false);
    EXPECT_EQ(word, 0x0102u);
    // With true, the given bit 0x02 is cleared instead, leaving 0x0100.
    gWinSetStyleBits(&word, 0x02, true);
    EXPECT_EQ(word, 0x0100u);
}

}  // namespace
}  // namespace orva
