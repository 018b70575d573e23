#include "path/settings.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct text_case {
    const char *name;
    hp_field field;
    const char *text;
    int accepted;
    int32_t stored;  // when accepted
};

const text_case text_cases[] = {
    {"empty", hp_field::x1, "", 0, 0},
    {"lone minus", hp_field::x1, "-", 0, 0},
    {"leading plus", hp_field::x1, "+5", 0, 0},
    {"leading space", hp_field::zmax, " 5", 0, 0},
    {"trailing space", hp_field::zmax, "5 ", 0, 0},
    {"two minus", hp_field::y2, "--5", 0, 0},
    {"trailing minus", hp_field::y2, "5-", 0, 0},
    {"decimal point", hp_field::zoffset, "1.5", 0, 0},
    {"exponent", hp_field::zoffset, "1e3", 0, 0},
    {"hex prefix", hp_field::airspeed_crash, "0x10", 0, 0},
    {"high byte", hp_field::airspeed_crash, "12\xb2", 0, 0},
    {"leading zeros", hp_field::delay_circle, "007", 1, 7},
    {"minus zero", hp_field::x2, "-0", 1, 0},
    {"minus zero where no minus goes", hp_field::delay_circle, "-0", 0, 0},
    {"negative expand", hp_field::xradius_expand, "-100", 1, -100},
    {"negative airspeed", hp_field::airspeed_approach, "-5", 0, 0},
    {"negative height", hp_field::zmax, "-500", 0, 0},
    {"negative delay", hp_field::delay_circle, "-7", 0, 0},
    {"widest unsigned field", hp_field::zoffset, "2147483647", 1, INT_MAX},
    {"eleven characters unsigned", hp_field::zoffset, "02147483647", 0, 0},
    {"eleven characters signed", hp_field::x1, "00000000007", 1, 7},
    {"twelve characters signed", hp_field::x1, "000000000007", 0, 0},
    {"zero accel", hp_field::accel_circle, "0", 1, 0},
    {"approach 3", hp_field::nodes_approach, "3", 1, 3},
    {"approach 2", hp_field::nodes_approach, "2", 0, 0},
    {"approach 0", hp_field::nodes_approach, "0", 0, 0},
    {"approach -4", hp_field::nodes_approach, "-4", 0, 0},
    {"circle 2", hp_field::nodes_circle, "2", 1, 2},
    {"circle 1", hp_field::nodes_circle, "1", 0, 0},
    {"int max", hp_field::x2, "2147483647", 1, INT_MAX},
    {"int min", hp_field::x2, "-2147483648", 1, INT_MIN},
    {"one past int max", hp_field::x2, "2147483648", 0, 0},
    {"one past int min", hp_field::x2, "-2147483649", 0, 0},
    {"17 digits, judged whole", hp_field::y1, "12345678901234567", 0, 0},
    {"zeros before int max", hp_field::y1, "000000000002147483647", 0, 0},
    {"huge count", hp_field::nodes_circle, "99999999999", 0, 0},
    {"8 digits", hp_field::x1, "12345678", 1, 12345678},
};

class SettingsText : public testing::TestWithParam<text_case> {};

TEST_P(SettingsText, AcceptsOrRefusesByTheFieldsRule)
{
    const text_case &c = GetParam();
    init_hp();
    hp_settings before = hp;
    EXPECT_EQ(c.accepted, hp_apply_field_text(c.field, c.text));

    hp_settings expected = before;
    if (c.accepted)
        *hp_field_ref(&expected, c.field) = c.stored;
    for (int f = 0; f < HP_FIELD_COUNT; f++)
        EXPECT_EQ(*hp_field_ref(&expected, (hp_field)f), *hp_field_ref(&hp, (hp_field)f))
            << "field " << hp_field_name((hp_field)f);
}

INSTANTIATE_TEST_SUITE_P(Rules, SettingsText, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<text_case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(Settings, DefaultsInFieldOrder)
{
    hp = {};
    init_hp();
    const int32_t expected[HP_FIELD_COUNT] = {1000, 1000, -1000, -1000, 0, 1000, 5, 8, -100, -100,
                                              50, 40, 60, 20, 15, 30, 3};
    for (int f = 0; f < HP_FIELD_COUNT; f++)
        EXPECT_EQ(expected[f], *hp_field_ref(&hp, (hp_field)f)) << hp_field_name((hp_field)f);
}

TEST(Settings, VerdictSaysWhyATextWasRefused)
{
    EXPECT_EQ(HP_TEXT_NOT_INTEGER, hp_judge_field_text(hp_field::x1, "12a", nullptr));
    EXPECT_EQ(HP_TEXT_OUT_OF_RANGE, hp_judge_field_text(hp_field::x1, "4294967296", nullptr));
    EXPECT_EQ(HP_TEXT_TOO_SMALL, hp_judge_field_text(hp_field::nodes_approach, "2", nullptr));
    EXPECT_EQ(HP_TEXT_OUT_OF_RANGE, hp_judge_field_text(hp_field::nodes_approach, "-99999999999", nullptr));
    int32_t v = 0;
    EXPECT_EQ(HP_TEXT_TOO_SMALL, hp_judge_field_text(hp_field::zmax, "-1", nullptr));
    EXPECT_EQ(HP_TEXT_TOO_LONG, hp_judge_field_text(hp_field::zmax, "00000000001", nullptr));
    EXPECT_EQ(HP_TEXT_OK, hp_judge_field_text(hp_field::nodes_circle, "0020", &v));
    EXPECT_EQ(20, v);
}

TEST(Settings, StrictIntegerCheckDoesNotLimitDigits)
{
    EXPECT_EQ(1, is_valid_int("0"));
    EXPECT_EQ(1, is_valid_int("-12345678901234567890"));
    EXPECT_EQ(0, is_valid_int("-"));
    EXPECT_EQ(0, is_valid_int("1-"));
    EXPECT_EQ(0, is_valid_int(""));
}

} // namespace
