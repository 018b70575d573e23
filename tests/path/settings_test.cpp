/*
 * Checks the rules for settings: which texts a field takes, what the record hp holds afterwards,
 * and whether the hp_fields table agrees with the functions that read it. A text goes through
 * hp_judge_field_text for a verdict, or through hp_apply_field_text, which also stores an accepted
 * value in hp. The node counts depend on each other through hp, since the path they describe must
 * fit 256 entries, so tests that store values or check those limits set the record first. The
 * table tests walk hp_fields row by row, so a new field is covered as soon as it has a row.
 */
#include "path/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

struct text_case {
    const char *name;
    hp_field field;
    const char *text;
    int accepted;
    int32_t stored;  // when accepted
};

// Length is judged as well as value. A signed field takes 11 characters, the length of
// "-2147483648", so "00000000007" is 7 there, while a field without a minus stops at 10 and
// refuses "02147483647" although the number itself would fit.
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
    // Copied before the call, so that the loop below can check the whole record: an accepted text
    // changes its own field and no other, a refused one changes nothing.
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
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "approach -4" becomes "approach__4". The results must
                             // stay unique, so two case names must not differ in punctuation
                             // alone. The cast matters because isalnum is undefined for negative
                             // char values.
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(Settings, DefaultsInFieldOrder)
{
    // Zeroed first, so that a nonzero default which init_hp failed to set would show, whatever an
    // earlier test left in hp.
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
    // 4294967296 is 2 to the power 32 and would become 0 if it were cut to 32 bits; it must be
    // refused as out of range instead.
    EXPECT_EQ(HP_TEXT_OUT_OF_RANGE, hp_judge_field_text(hp_field::x1, "4294967296", nullptr));
    EXPECT_EQ(HP_TEXT_TOO_SMALL, hp_judge_field_text(hp_field::nodes_approach, "2", nullptr));
    // This text is also below the lowest count and longer than 10 characters; out of range is the
    // verdict that wins.
    EXPECT_EQ(HP_TEXT_OUT_OF_RANGE, hp_judge_field_text(hp_field::nodes_approach, "-99999999999", nullptr));
    int32_t v = 0;
    EXPECT_EQ(HP_TEXT_TOO_SMALL, hp_judge_field_text(hp_field::zmax, "-1", nullptr));
    // The value 1 is fine for this field; its 11 characters are what is refused.
    EXPECT_EQ(HP_TEXT_TOO_LONG, hp_judge_field_text(hp_field::zmax, "00000000001", nullptr));
    EXPECT_EQ(HP_TEXT_OK, hp_judge_field_text(hp_field::nodes_circle, "0020", &v));
    EXPECT_EQ(20, v);
}

TEST(Settings, StrictIntegerCheckDoesNotLimitDigits)
{
    EXPECT_EQ(1, is_valid_int("0"));
    // Far outside 32 bits, yet accepted: this check looks at the form alone, and the range is
    // judged elsewhere.
    EXPECT_EQ(1, is_valid_int("-12345678901234567890"));
    EXPECT_EQ(0, is_valid_int("-"));
    EXPECT_EQ(0, is_valid_int("1-"));
    EXPECT_EQ(0, is_valid_int(""));
}

// --- The field table ---

// The record, the command and the form all read hp_fields: a row that
// disagrees with itself shows up everywhere at once.

TEST(SettingsTable, RowsAreInRecordOrderAndReachTheirOwnMember)
{
    // With no padding, field f lies at byte f * 4, and whole records can be compared with memcmp
    // as the node count test does.
    static_assert(sizeof(hp_settings) == HP_FIELD_COUNT * sizeof(int32_t), "the record is its 17 fields");
    hp_settings s;
    for (int f = 0; f < HP_FIELD_COUNT; f++) {
        const hp_field_info &row = hp_field_describe((hp_field)f);
        SCOPED_TRACE(row.name);
        // Addresses are compared, so hp_field_describe has to hand out the table's own row and not
        // an equal copy.
        EXPECT_EQ(&hp_fields[f], &row);
        EXPECT_EQ((hp_field)f, row.field);
        // hp_field's values are record order: field f is the f-th int32_t.
        EXPECT_EQ((ptrdiff_t)(f * sizeof(int32_t)), (const char *)hp_field_ref(&s, (hp_field)f) - (const char *)&s);
        EXPECT_EQ(&(s.*row.member), hp_field_ref(&s, (hp_field)f));
        EXPECT_STREQ(row.name, hp_field_name((hp_field)f));
    }
}

TEST(SettingsTable, NamesOptionsAndLabelsAreUniqueAndAgree)
{
    std::set<std::string> names, options, labels, captions;
    for (const hp_field_info &row : hp_fields) {
        SCOPED_TRACE(row.name);
        // The option must be the name with each underscore turned into a hyphen, so the two cannot
        // drift apart.
        std::string option = row.name;
        for (char &c : option)
            if (c == '_')
                c = '-';
        EXPECT_EQ(option, row.option);
        // insert gives false in second when the set already holds the text, which is how a
        // duplicate is caught.
        EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
        EXPECT_TRUE(options.insert(row.option).second) << "option used twice";
        EXPECT_TRUE(labels.insert(row.label).second) << "label used twice";
        EXPECT_TRUE(captions.insert(row.help_caption).second) << "caption used twice";
        // "nodes approach:" goes with "info: nodes approach".
        std::string label = row.label;
        // Must stop the test here, because back() on an empty string is undefined.
        ASSERT_FALSE(label.empty());
        EXPECT_EQ(':', label.back());
        EXPECT_EQ("info: " + label.substr(0, label.size() - 1), row.help_caption);
        EXPECT_GT(std::strlen(row.help_text), 40u);
        // The message box's buffer holds the whole text.
        EXPECT_LT(std::strlen(row.help_text), 1024u);
    }
}

TEST(SettingsTable, EachDefaultMeetsItsOwnRule)
{
    hp_settings d = hp_defaults();
    for (const hp_field_info &row : hp_fields) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.default_value, *hp_field_ref(&d, row.field));
        char text[32];
        std::snprintf(text, sizeof text, "%d", (int)row.default_value);
        int32_t v = 0;
        // The default goes through the same text check as typed input, so a default that its own
        // field would refuse fails here.
        EXPECT_EQ(HP_TEXT_OK, hp_judge_field_text(row.field, text, &v)) << text;
        EXPECT_EQ(row.default_value, v);
    }
}

// Reads the number that follows prefix in text; false when prefix is absent.
static bool number_after(const char *text, const char *prefix, long long *value)
{
    // Finds the first occurrence of prefix. When no digits follow it, strtoll yields 0 and the
    // result is still true; when prefix is absent, value is left untouched.
    const char *at = std::strstr(text, prefix);
    if (!at)
        return false;
    *value = std::strtoll(at + std::strlen(prefix), nullptr, 10);
    return true;
}

TEST(SettingsTable, LowestValueLimitAndRuleTextAgree)
{
    for (const hp_field_info &row : hp_fields) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.min, hp_field_min(row.field));
        EXPECT_STREQ(row.rule, hp_field_rule(row.field));
        // The phrase names the lowest value the rule takes, and the highest
        // when it gives a range.
        long long low = 0, high = 0;
        if (number_after(row.rule, "a whole number of at least ", &low)) {
            EXPECT_EQ(row.min, low);
        } else if (number_after(row.rule, "a whole number from ", &low)) {
            EXPECT_EQ(row.min, low);
            // In "a whole number from 0 to 2147483647" the first read gives 0 and this one
            // 2147483647.
            ASSERT_TRUE(number_after(row.rule, " to ", &high)) << row.rule;
            EXPECT_EQ(INT_MAX, high);
        } else {
            ADD_FAILURE() << "rule says no lowest value: " << row.rule;
        }
        // And the rule itself takes that value and refuses the one below.
        char text[32];
        std::snprintf(text, sizeof text, "%d", (int)row.min);
        EXPECT_EQ(HP_TEXT_OK, hp_judge_field_text(row.field, text, nullptr)) << text;
        // Computed in 64 bits, because one below the lowest 32-bit value would overflow an int.
        std::snprintf(text, sizeof text, "%lld", (long long)row.min - 1);
        EXPECT_NE(HP_TEXT_OK, hp_judge_field_text(row.field, text, nullptr)) << text;
        // The highest value: past the node table for the counts, whose own
        // rule alone takes it.
        const bool count = row.field == hp_field::nodes_circle || row.field == hp_field::nodes_approach;
        // hp_judge_field_text also weighs a count against the node table, and 2147483647 nodes can
        // never fit. hp_judge_field_text_alone leaves that step out.
        EXPECT_EQ(count ? HP_TEXT_TOO_MANY_NODES : HP_TEXT_OK, hp_judge_field_text(row.field, "2147483647", nullptr));
        EXPECT_EQ(HP_TEXT_OK, hp_judge_field_text_alone(row.field, "2147483647", nullptr));
        // The edit control holds the widest value the rule takes, no more:
        // the lowest or the highest, whichever is longer.
        std::snprintf(text, sizeof text, "%d", (int)row.min);
        // A lowest value of 0 gives 10, from the digits of 2147483647; a lowest value of
        // -2147483648 gives 11, because of the minus.
        size_t widest = std::max(std::strlen(text), std::strlen("2147483647"));
        EXPECT_EQ((int)widest, hp_field_text_limit(row.field));
    }
}

// The node counts share the table's 256 entries: a count is refused past
// what the other count, as the record holds it, leaves room for, as any
// refused value is (the record unchanged), and the refusal tells that limit.
TEST(SettingsRule, NodeCountsAreRefusedPastTheTable)
{
    // By these rows a path has circle + 3 * approach + 6 nodes: 8 and 5 give 29, 235 and 5 give
    // 256. An approach count of 80 with 8 circle nodes gives 254, and 81 would give 257, so it is
    // refused. The last two rows fix the order of the checks: length and lowest value come before
    // the table limit, and the phrase then names the field's own rule.
    const struct {
        const char *name;
        int32_t circle, approach;  // the record before
        hp_field field;
        const char *text;
        hp_text_verdict verdict;
        const char *rule;  // hp_refused_rule's phrase for the verdict
        int64_t nodes;     // in the path afterwards
    } rows[] = {
        {"circle at its limit", 8, 5, hp_field::nodes_circle, "235", HP_TEXT_OK, "", 256},
        {"circle one past", 8, 5, hp_field::nodes_circle, "236", HP_TEXT_TOO_MANY_NODES,
         "at most 235 with 5 approach nodes", 29},
        {"circle past, fewest approach nodes", 8, 3, hp_field::nodes_circle, "242", HP_TEXT_TOO_MANY_NODES,
         "at most 241 with 3 approach nodes", 23},
        {"approach at its limit", 8, 5, hp_field::nodes_approach, "80", HP_TEXT_OK, "", 254},
        {"approach one past", 8, 5, hp_field::nodes_approach, "81", HP_TEXT_TOO_MANY_NODES,
         "at most 80 with 8 circle nodes", 29},
        {"approach past a large circle", 241, 3, hp_field::nodes_approach, "4", HP_TEXT_TOO_MANY_NODES,
         "at most 3 with 241 circle nodes", 256},
        {"the largest count", 8, 5, hp_field::nodes_circle, "2147483647", HP_TEXT_TOO_MANY_NODES,
         "at most 235 with 5 approach nodes", 29},
        {"below the lowest, refused for that", 8, 5, hp_field::nodes_circle, "1", HP_TEXT_TOO_SMALL,
         "a whole number of at least 2", 29},
        {"too long, refused for that first", 8, 5, hp_field::nodes_circle, "00000000300", HP_TEXT_TOO_LONG,
         "a whole number of at least 2", 29},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        init_hp();
        // Written straight into the record, past the text rules, so that the other count is known
        // when the text is judged.
        hp.nodes_circle = row.circle;
        hp.nodes_approach = row.approach;
        const hp_settings before = hp;
        EXPECT_EQ(row.verdict, hp_judge_field_text(row.field, row.text, nullptr));
        // The judging call above stores nothing, so both calls see the same record and must agree.
        EXPECT_EQ(row.verdict == HP_TEXT_OK, hp_apply_field_text(row.field, row.text) == 1);
        if (row.verdict != HP_TEXT_OK) {
            EXPECT_EQ(0, std::memcmp(&before, &hp, sizeof hp)) << "a refused text leaves the record";
            EXPECT_EQ(row.rule, hp_refused_rule(row.field, row.verdict, hp));
        }
        // After a refusal this is the count of the old record, for example 29 for 8 and 5.
        EXPECT_EQ(row.nodes, hp_node_count(hp));
        EXPECT_LE(hp_node_count(hp), 256);
    }
    // The limits are the table's: at the limit the path fills it, one more does not fit.
    for (int32_t approach = 3; approach <= 82; approach++) {
        hp_settings s = hp_defaults();
        s.nodes_approach = approach;
        // One circle node is one entry, so the limit fills the table exactly. Approach stops at
        // 82, where 4 circle nodes are left; 83 would leave 1, below the lowest count of 2.
        s.nodes_circle = hp_node_count_limit(hp_field::nodes_circle, s);
        EXPECT_EQ(256, hp_node_count(s)) << approach;
    }
    for (int32_t circle = 2; circle <= 241; circle++) {
        hp_settings s = hp_defaults();
        s.nodes_circle = circle;
        s.nodes_approach = hp_node_count_limit(hp_field::nodes_approach, s);
        // An approach node takes three entries, so up to two can stay free and the total need not
        // reach 256: with 8 circle nodes the limit is 80 and the path has 254.
        EXPECT_LE(hp_node_count(s), 256) << circle;
        // One more must go past the table, which shows that the limit is the largest count that
        // fits and not merely one that does.
        s.nodes_approach++;
        EXPECT_GT(hp_node_count(s), 256) << circle;
    }
}

TEST(SettingsTable, HelpTextsStateTheTablesNumbers)
{
    // Where a help text names the default or the lowest value, it is the
    // table's: a default changed in one place only shows here.
    int stated = 0;
    for (const hp_field_info &row : hp_fields) {
        SCOPED_TRACE(row.name);
        long long n = 0;
        // The two wordings are alternatives, so a text that uses both counts once.
        if (number_after(row.help_text, "Default value: ", &n) ||
            number_after(row.help_text, "default value is ", &n)) {
            EXPECT_EQ(row.default_value, n);
            stated++;
        }
        if (number_after(row.help_text, "contracted with ", &n)) {
            // The help text gives the contraction as a positive number while the field stores it
            // as a negative expansion: "contracted with 100" goes with a default of -100.
            EXPECT_EQ(row.default_value, -n);
            stated++;
        }
        if (number_after(row.help_text, "The minimum amount is ", &n)) {
            EXPECT_EQ(row.min, n);
            stated++;
        }
    }
    // Without this total, a reworded help text would match none of the phrases and its number
    // would go unchecked with the test still passing. Adjust it when a help text gains or loses
    // such a phrase.
    EXPECT_EQ(11, stated) << "help texts that state a default or a lowest value";
}

} // namespace
