// Atom readers and selector-word parsers: values, complaints, and lists that
// are shorter than the index asked for.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

namespace {

using orvane::make_float;
using orvane::make_long;
using orvane::make_sym;
using orvane::test::errors;
using orvane::test::HostTest;
using orvane::test::posts;

// Compared character for character, so the two spaces after "wrong" are part of the expected text.
// The part before the colon is the caller name handed to the reader, here "quadwarp".
const std::string TYPE_COMPLAINT = "quadwarp:wrong  type of argument (int or float)";

// ---------------------------------------------------------------------------
// get_int and get_float

struct ReadCase {
    const char* what;
    std::vector<t_atom> atoms;
    long index;
    long argc;   // the count passed; may be less than the atoms held
    // The values are doubles so that INT_MAX and INT_MIN are held exactly; the test narrows them
    // to int32_t and float before comparing.
    double int_value, float_value;
    // Holds for both readers at once: a case either makes get_int and get_float complain once
    // each, or neither.
    bool complains;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase; a failing case then shows its label instead of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

// HostTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class NumberReaders : public HostTest, public ::testing::WithParamInterface<ReadCase> {};

// Runs both readers on the same atom and only then looks at the collected errors, so a refused
// atom must leave exactly two complaints and a readable one none.
TEST_P(NumberReaders, ReadOrComplain) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(get_int(c.index, c.argc, c.atoms.data(), "quadwarp"), int32_t(c.int_value));
    const float f = get_float(c.index, c.argc, c.atoms.data(), "quadwarp");
    // NaN compares unequal even to itself, so EXPECT_EQ could not accept the NaN case.
    if (std::isnan(c.float_value)) EXPECT_TRUE(std::isnan(f));
    else EXPECT_EQ(f, float(c.float_value));
    const std::vector<std::string> want =
        c.complains ? std::vector<std::string>{TYPE_COMPLAINT, TYPE_COMPLAINT} : std::vector<std::string>{};
    EXPECT_EQ(errors(), want);
    EXPECT_TRUE(posts().empty());
}

// INT_MAX is 2147483647, which a float cannot hold; the nearest float is 2147483648, hence the
// different values in "largest long as float". The passed count decides what may be read, not the
// atoms held: with two atoms, index 1 and count 1, the second atom exists but must be refused. The
// empty list has no atom to look at, so the count has to be checked before the atom.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberReaders,
    ::testing::Values(
        ReadCase{"long", {make_long(7)}, 0, 1, 7, 7, false},
        ReadCase{"negative long", {make_long(-3)}, 0, 1, -3, -3, false},
        ReadCase{"float truncates toward zero", {make_float(359.99f)}, 0, 1, 359, 359.99f, false},
        ReadCase{"small negative float gives 0", {make_float(-0.5f)}, 0, 1, 0, -0.5f, false},
        ReadCase{"negative float", {make_float(-2.9f)}, 0, 1, -2, -2.9f, false},
        ReadCase{"second atom", {make_long(1), make_float(2.5f)}, 1, 2, 2, 2.5f, false},
        ReadCase{"huge float saturates", {make_float(1e10f)}, 0, 1, INT_MAX, 1e10f, false},
        ReadCase{"huge negative float saturates", {make_float(-1e10f)}, 0, 1, INT_MIN, -1e10f, false},
        ReadCase{"infinite float saturates", {make_float(INFINITY)}, 0, 1, INT_MAX, INFINITY, false},
        ReadCase{"NaN float gives 0", {make_float(NAN)}, 0, 1, 0, NAN, false},
        ReadCase{"largest long as float", {make_long(INT_MAX)}, 0, 1, INT_MAX, 2147483648.0, false},
        ReadCase{"symbol", {make_sym("foo")}, 0, 1, 0, 0, true},
        ReadCase{"empty list", {}, 0, 0, 0, 0, true},
        ReadCase{"index at the count", {make_long(1), make_long(2)}, 2, 2, 0, 0, true},
        ReadCase{"count shorter than the atoms held", {make_long(1), make_long(2)}, 1, 1, 0, 0, true},
        ReadCase{"negative index", {make_long(1)}, -1, 1, 0, 0, true}));

// Uses a different caller name from the table above, so a prefix fixed inside the reader would
// fail here.
TEST_F(HostTest, ReaderComplaintCarriesTheCallersName) {
    const t_atom a = make_sym("x");
    EXPECT_EQ(get_float(0, 1, &a, "positioner_ext"), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"positioner_ext:wrong  type of argument (int or float)"});
}

// ---------------------------------------------------------------------------
// get_name

struct NameCase {
    const char* what;
    std::vector<t_atom> atoms;
    long index, argc;
    const char* name;
    const char* complaint;   // null: none
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class GetName : public HostTest, public ::testing::WithParamInterface<NameCase> {};

// A failed read still gives a usable symbol, the one named "error", together with a complaint, so
// callers get a non-null pointer in all these cases.
TEST_P(GetName, GivesTheSymbolOrError) {
    const NameCase& c = GetParam();
    t_symbol* s = get_name(c.index, c.argc, c.atoms.data());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->s_name, c.name);
    // gensym returns one pointer per distinct text, so this pointer comparison asks for the
    // interned symbol itself, which equal text alone would not prove.
    EXPECT_EQ(s, gensym(c.name));
    EXPECT_EQ(errors(), c.complaint ? std::vector<std::string>{c.complaint} : std::vector<std::string>{});
}

// "no arg" is expected only when the count is 0. An index past a non-zero count gives the "type"
// complaint instead, even though the atom there, "b", is a symbol.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetName,
    ::testing::Values(
        NameCase{"symbol", {make_sym("bus1")}, 0, 1, "bus1", nullptr},
        NameCase{"no atoms", {}, 0, 0, "error", "get name error (no arg)"},
        NameCase{"float at the index", {make_sym("a"), make_float(1)}, 1, 2, "error", "get name error (type)"},
        NameCase{"long", {make_long(3)}, 0, 1, "error", "get name error (type)"},
        NameCase{"index past the count", {make_sym("a"), make_sym("b")}, 1, 1, "error",
                 "get name error (type)"}));

// ---------------------------------------------------------------------------
// Parsers

using Parser = int (*)(long, const t_atom*);

struct ParseCase {
    const char* what;
    Parser parse;
    std::vector<t_atom> atoms;
    int code;                // PARSE_NO_CODE when the word is refused
    const char* complaint;   // posted; null: none
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class Parsers : public HostTest, public ::testing::WithParamInterface<ParseCase> {};

// Parsers complain through post, whereas the number and name readers use the error channel, so the
// errors must stay empty even for a refused word.
TEST_P(Parsers, GiveTheCodeOrComplain) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(c.parse(long(c.atoms.size()), c.atoms.data()), c.code);
    EXPECT_EQ(posts(), c.complaint ? std::vector<std::string>{c.complaint} : std::vector<std::string>{});
    EXPECT_TRUE(errors().empty());
}

// The _MSG texts answer a symbol that is not a known word; the _TYPE texts answer an atom of the
// wrong type or a missing one.
constexpr const char* HL_MSG = "parse hlshelf inlet : bad message";
constexpr const char* HL_TYPE = "parse hlshelf inlet : bad type";
constexpr const char* DROP_MSG = "parse localisation drop inlet : bad message";
constexpr const char* DROP_TYPE = "parse localisation drop : bad type";
constexpr const char* OPER_MSG = "parse dump_oper_speakers : bad message";
constexpr const char* OPER_TYPE = "parse dump_oper_speakers : bad type";

// The float after the word shows that further atoms do not disturb the parse. The word also serves
// as the case label.
ParseCase hl(const char* word, int code) {
    return {word, parse_hlshelf_inlet, {make_sym(word), make_float(1)}, code, nullptr};
}

// Words match whole and by case: "g0" gives 0, "G0" gives 1, "GH" is refused. A float gives code 2
// whatever its value, here 3, while a long is refused by type.
INSTANTIATE_TEST_SUITE_P(
    Hlshelf, Parsers,
    ::testing::Values(
        hl("g0", 0), hl("G0", 1), hl("gl", 3), hl("Gl", 4), hl("gm", 5), hl("Gm", 6), hl("gh", 7),
        hl("Gh", 8), hl("bang", 9),
        ParseCase{"float", parse_hlshelf_inlet, {make_float(3)}, 2, nullptr},
        ParseCase{"long", parse_hlshelf_inlet, {make_long(3)}, PARSE_NO_CODE, HL_TYPE},
        ParseCase{"word and a blank", parse_hlshelf_inlet, {make_sym("gh ")}, PARSE_NO_CODE, HL_MSG},
        ParseCase{"longer word", parse_hlshelf_inlet, {make_sym("g0x")}, PARSE_NO_CODE, HL_MSG},
        ParseCase{"lone g", parse_hlshelf_inlet, {make_sym("g")}, PARSE_NO_CODE, HL_MSG},
        ParseCase{"upper case", parse_hlshelf_inlet, {make_sym("GH")}, PARSE_NO_CODE, HL_MSG},
        ParseCase{"no atom", parse_hlshelf_inlet, {}, PARSE_NO_CODE, HL_TYPE}));

// "log" is refused although it begins "log2", and the float 6 gives code 2, not its own value.
INSTANTIATE_TEST_SUITE_P(
    Drop, Parsers,
    ::testing::Values(
        ParseCase{"log2", parse_localisation_drop_inlet, {make_sym("log2")}, 0, nullptr},
        ParseCase{"linear", parse_localisation_drop_inlet, {make_sym("linear")}, 1, nullptr},
        ParseCase{"float", parse_localisation_drop_inlet, {make_float(6)}, 2, nullptr},
        ParseCase{"log", parse_localisation_drop_inlet, {make_sym("log")}, PARSE_NO_CODE, DROP_MSG},
        ParseCase{"long", parse_localisation_drop_inlet, {make_long(6)}, PARSE_NO_CODE, DROP_TYPE},
        ParseCase{"no atom", parse_localisation_drop_inlet, {}, PARSE_NO_CODE, DROP_TYPE}));

// The word is read from the second atom: "fl" followed by "zz" is refused as a bad message, and
// "fl" alone as a bad type, since nothing stands in second place.
INSTANTIATE_TEST_SUITE_P(
    OperSpeakers, Parsers,
    ::testing::Values(
        ParseCase{"delay", parse_oper_spkrs_param_name, {make_long(0), make_sym("delay")}, 1, nullptr},
        ParseCase{"Gh", parse_oper_spkrs_param_name, {make_sym("Gh"), make_sym("Gh")}, 5, nullptr},
        ParseCase{"fl", parse_oper_spkrs_param_name, {make_sym("x"), make_sym("fl")}, 7, nullptr},
        ParseCase{"float", parse_oper_spkrs_param_name, {make_sym("x"), make_float(2.5f)}, 8, nullptr},
        ParseCase{"the first atom is not read", parse_oper_spkrs_param_name, {make_sym("fl"), make_sym("zz")},
                  PARSE_NO_CODE, OPER_MSG},
        ParseCase{"long", parse_oper_spkrs_param_name, {make_sym("x"), make_long(2)}, PARSE_NO_CODE,
                  OPER_TYPE},
        ParseCase{"one atom only", parse_oper_spkrs_param_name, {make_sym("fl")}, PARSE_NO_CODE,
                  OPER_TYPE}));

}  // namespace
