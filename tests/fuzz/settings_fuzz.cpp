// libFuzzer target: the settings rule judges any text for any field as an
// independent reading of the rule does, stores exactly the accepted value,
// leaves the record alone on a refusal, and the generator then builds from
// the stored settings without overflowing, crashing or reading past a table;
// settings read back from a whole build write every node again, byte for
// byte, and leave the table as it was.
#include "path/generator.h"
#include "path/nodes.h"
#include "path/recover.h"
#include "path/report.h"
#include "path/settings.h"
#include "tests/common/node_keys.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static void quiet(const char *) {}

// The lowest value of each field, in record order: the corners and the
// radius expands take any 32-bit value, the node counts at least 3 and 2,
// every other field at least 0.
static const long long lowest[HP_FIELD_COUNT] = {
    INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0, 0, 3, 2, INT32_MIN, INT32_MIN, 0, 0, 0, 0, 0, 0, 0,
};

// The rule read from its description: "-"? digits, the value inside the
// signed 32-bit range, not below the field's lowest value, no minus (not even
// in "-0") where that value is not negative, and no more characters than the
// widest value has (11 with a minus, else 10), and for a node count a path
// that fits the node table with the other count as the record holds it,
// judged in that order. Digits
// are compared as text, so the reading shares no arithmetic with the code
// under test.
static hp_text_verdict expected_verdict(hp_field field, const char *text, long long *value)
{
    const char *p = text;
    bool negative = *p == '-';
    if (negative)
        p++;
    if (*p == '\0')
        return HP_TEXT_NOT_INTEGER;
    for (const char *q = p; *q; q++)
        if (*q < '0' || *q > '9')
            return HP_TEXT_NOT_INTEGER;
    while (*p == '0' && p[1] != '\0')
        p++;
    const char *limit = negative ? "2147483648" : "2147483647";
    size_t length = std::strlen(p);
    if (length > 10 || (length == 10 && std::strcmp(p, limit) > 0))
        return HP_TEXT_OUT_OF_RANGE;
    long long v = std::strtoll(p, nullptr, 10);
    *value = negative ? -v : v;
    long long least = lowest[(int)field];
    if (*value < least || (negative && least >= 0))
        return HP_TEXT_TOO_SMALL;
    if (std::strlen(text) > (least < 0 ? 11u : 10u))
        return HP_TEXT_TOO_LONG;
    // The node counts: circle nodes, three approaches of (approach - 1) nodes
    // each, and six more, all in the table of 256.
    long long circle = field == hp_field::nodes_circle ? *value : hp.nodes_circle;
    long long approach = field == hp_field::nodes_approach ? *value : hp.nodes_approach;
    if ((field == hp_field::nodes_circle || field == hp_field::nodes_approach) &&
        circle + 3 * (approach - 1) + 9 > 256)
        return HP_TEXT_TOO_MANY_NODES;
    return HP_TEXT_OK;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        hp_set_report(quiet);
        hp_set_trace_stream(nullptr);
        return true;
    }();
    (void)ready;
    init_hp();
    // Each input is a list of "field byte, text, NUL" records.
    size_t at = 0;
    while (at < size) {
        hp_field field = (hp_field)(data[at++] % HP_FIELD_COUNT);
        size_t end = at;
        while (end < size && data[end] != 0)
            end++;
        std::string text(reinterpret_cast<const char *>(data + at), end - at);
        at = end + 1;

        long long want = 0;
        hp_text_verdict expected = expected_verdict(field, text.c_str(), &want);
        int32_t got = 0;
        if (hp_judge_field_text(field, text.c_str(), &got) != expected)
            std::abort();
        if (expected == HP_TEXT_OK && got != want)
            std::abort();
        if (is_valid_int(text.c_str()) != (expected != HP_TEXT_NOT_INTEGER))
            std::abort();
        hp_settings before = hp;
        int stored = hp_apply_field_text(field, text.c_str());
        if (stored != (expected == HP_TEXT_OK))
            std::abort();
        hp_settings after = hp;
        if (stored)
            *hp_field_ref(&before, field) = (int32_t)want;
        if (std::memcmp(&before, &after, sizeof before) != 0)
            std::abort();
    }
    if (!hp_create())
        return 0;

    // The used entries' texts, and the nodes as a map holds them.
    std::vector<std::string> texts;
    std::vector<hp_read_node> found;
    for (const hp_node &n : nodes) {
        if (n.used != 1)
            continue;
        texts.push_back(n.text);
        found.push_back(node_as_read(n, "entry"));
    }
    hp_settings written = hp, read_back;
    std::string why;
    if (!hp_recover_settings(found, &read_back, &why)) {
        std::fprintf(stderr, "not read back: %s\n", why.c_str());
        std::abort();
    }
    if (std::memcmp(&written, &hp, sizeof hp) != 0)
        std::abort();
    hp = read_back;
    hp_create();
    size_t i = 0;
    for (const hp_node &n : nodes)
        if (n.used == 1 && (i >= texts.size() || texts[i++] != n.text))
            std::abort();
    if (i != texts.size())
        std::abort();
    return 0;
}
