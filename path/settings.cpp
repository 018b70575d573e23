// The settings record and its one field table: the defaults, the lowest
// values, the rule phrases and the texts the command and the editor's form
// show for each field, and the strict text rule every typed value meets.
// Platform-free: prints nothing and touches no control.
#include "settings.h"

#include "nodes.h"

#include <cstddef>
#include <cstdint>

hp_settings hp;

// --- The field table ---

// The two range phrases; the node counts say their lowest value instead.
static const char RULE_SIGNED[] = "a whole number from -2147483648 to 2147483647";
static const char RULE_NATURAL[] = "a whole number from 0 to 2147483647";

// Constant-initialised (literals and member pointers only), so it is ready
// before any other file's static initialisation could read it.
const hp_field_info hp_fields[HP_FIELD_COUNT] = {
    {hp_field::x1, &hp_settings::x1, "x1", "x1", "corner 1 x:", "info: corner 1 x",
     "X coordinate of the first corner of the map. This can for example be the X coordinate of "
     "the first minimap corner in the map. The generated helicopter path is an ellipse bounded "
     "by the rectangle defined by two corners.",
     RULE_SIGNED, 1000, INT32_MIN},
    {hp_field::y1, &hp_settings::y1, "y1", "y1", "corner 1 y:", "info: corner 1 y",
     "Y coordinate of the first corner of the map. This can for example be the Y coordinate of "
     "the first minimap corner in the map. The generated helicopter path is an ellipse bounded "
     "by the rectangle defined by two corners.",
     RULE_SIGNED, 1000, INT32_MIN},
    {hp_field::x2, &hp_settings::x2, "x2", "x2", "corner 2 x:", "info: corner 2 x",
     "X coordinate of the second corner of the map. This can for example be the X coordinate of "
     "the second minimap corner in the map. Please note that this corner must be opposite to the "
     "first corner. For example, if the first corner is top left than this corner must be bottom "
     "right. The generated helicopter path is an ellipse bounded by the rectangle defined by two "
     "corners.",
     RULE_SIGNED, -1000, INT32_MIN},
    {hp_field::y2, &hp_settings::y2, "y2", "y2", "corner 2 y:", "info: corner 2 y",
     "Y coordinate of the second corner of the map. This can for example be the Y coordinate of "
     "the second minimap corner in the map. Please note that this corner must be opposite to the "
     "first corner. For example, if the first corner is top left than this corner must be bottom "
     "right. The generated helicopter path is an ellipse bounded by the rectangle defined by two "
     "corners.",
     RULE_SIGNED, -1000, INT32_MIN},
    {hp_field::zmax, &hp_settings::zmax, "zmax", "zmax", "z max:", "info: z max",
     "The Z coordinate of the height of the playable area. The height of the helipath will this "
     "value with an offset (z offset) added.",
     RULE_NATURAL, 0, 0},
    {hp_field::zoffset, &hp_settings::zoffset, "zoffset", "zoffset", "z offset:", "info: z offset",
     "The offset to be added to z max to gain the height of the helipath.",
     RULE_NATURAL, 1000, 0},
    {hp_field::nodes_approach, &hp_settings::nodes_approach, "nodes_approach", "nodes-approach", "nodes approach:", "info: nodes approach",
     "The amount of nodes in each of the three approach paths. The minimum amount is 3. It is "
     "recommended to not use more than 10 nodes.",
     "a whole number of at least 3", 5, 3},
    {hp_field::nodes_circle, &hp_settings::nodes_circle, "nodes_circle", "nodes-circle", "nodes circle:", "info: nodes circle",
     "The amount of nodes in the circle path. The minimum amount is 2. It is recommended to not "
     "use more than 20 nodes.",
     "a whole number of at least 2", 8, 2},
    {hp_field::xradius_expand, &hp_settings::xradius_expand, "xradius_expand", "xradius-expand", "x radius expand:", "info: x radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two "
     "corners. Using this option you can expand the ellipse to outside the rectangle in the X "
     "direction. You can also contract the ellipse in the X direction using a negative value. By "
     "default the ellipse is contracted with 100 units.",
     RULE_SIGNED, -100, INT32_MIN},
    {hp_field::yradius_expand, &hp_settings::yradius_expand, "yradius_expand", "yradius-expand", "y radius expand:", "info: y radius expand",
     "The generated helicopter path is an ellipse bounded by the rectangle defined by the two "
     "corners. Using this option you can expand the ellipse to outside the rectangle in the Y "
     "direction. You can also contract the ellipse in the Y direction using a negative value. By "
     "default the ellipse is contracted with 100 units.",
     RULE_SIGNED, -100, INT32_MIN},
    {hp_field::airspeed_approach, &hp_settings::airspeed_approach, "airspeed_approach", "airspeed-approach", "airspeed approach:", "info: airspeed approach",
     "The airspeed on the approach path. Default value: 50.",
     RULE_NATURAL, 50, 0},
    {hp_field::airspeed_circle, &hp_settings::airspeed_circle, "airspeed_circle", "airspeed-circle", "airspeed circle:", "info: airspeed circle",
     "The airspeed on the circle path. Default value: 40.",
     RULE_NATURAL, 40, 0},
    {hp_field::airspeed_crash, &hp_settings::airspeed_crash, "airspeed_crash", "airspeed-crash", "airspeed crash:", "info: airspeed crash",
     "The airspeed on the crash path. Default value: 60.",
     RULE_NATURAL, 60, 0},
    {hp_field::accel_approach, &hp_settings::accel_approach, "accel_approach", "accel-approach", "accel approach:", "info: accel approach",
     "The acceleration speed on the approach path. Default value: 20.",
     RULE_NATURAL, 20, 0},
    {hp_field::accel_circle, &hp_settings::accel_circle, "accel_circle", "accel-circle", "accel circle:", "info: accel circle",
     "The acceleration speed on the circle path. Default value: 15.",
     RULE_NATURAL, 15, 0},
    {hp_field::accel_crash, &hp_settings::accel_crash, "accel_crash", "accel-crash", "accel crash:", "info: accel crash",
     "The acceleration speed on the crash path. Default value: 30.",
     RULE_NATURAL, 30, 0},
    {hp_field::delay_circle, &hp_settings::delay_circle, "delay_circle", "delay-circle", "circle node delay:", "info: circle node delay",
     "The time in seconds the helicopter should hoover above each node. The default value is 3 "
     "seconds.",
     RULE_NATURAL, 3, 0},
};

const hp_field_info &hp_field_describe(hp_field field)
{
    return hp_fields[(int)field];
}

hp_settings hp_defaults()
{
    hp_settings d;
    for (const hp_field_info &f : hp_fields)
        d.*f.member = f.default_value;
    return d;
}

void init_hp()
{
    hp = hp_defaults();
}

int is_valid_int(const char *text)
{
    const char *p = text;
    if (*p == '-')
        p++;
    if (*p == '\0')
        return 0;
    for (; *p; p++)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

// Converts a text that is_valid_int accepted. Any length of digits is read
// (leading zeros included); 0 when the value leaves the 32-bit range.
static int parse_int32(const char *text, int32_t *value)
{
    const char *p = text;
    bool negative = *p == '-';
    if (negative)
        p++;
    // The magnitude may reach 2147483648 for the most negative value.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (; *p; p++) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit)
            return 0;
    }
    *value = (int32_t)(negative ? -magnitude : magnitude);
    return 1;
}

int64_t hp_node_count(const hp_settings &s)
{
    return (int64_t)s.nodes_circle + 3 * (int64_t)s.nodes_approach + 6;
}

int32_t hp_node_count_limit(hp_field field, const hp_settings &s)
{
    // The nodes besides the counted ones: loop start, approach centre, dest,
    // the three approach starts, two crash nodes, four leave nodes; each
    // approach counts its start and the shared centre, so adds 3 x (n - 1).
    const int64_t room = HP_MAX_NODES - 6;
    int64_t limit = INT32_MAX;
    if (field == hp_field::nodes_circle)
        limit = room - 3 * (int64_t)s.nodes_approach;
    else if (field == hp_field::nodes_approach)
        limit = (room - (int64_t)s.nodes_circle) / 3;
    return (int32_t)(limit < INT32_MIN ? INT32_MIN : limit);
}

std::string hp_refused_rule(hp_field field, hp_text_verdict verdict, const hp_settings &s)
{
    if (verdict != HP_TEXT_TOO_MANY_NODES)
        return hp_field_rule(field);
    const bool circle = field == hp_field::nodes_circle;
    const int32_t other = circle ? s.nodes_approach : s.nodes_circle;
    return "at most " + std::to_string(hp_node_count_limit(field, s)) + " with " + std::to_string(other) +
           (circle ? " approach node" : " circle node") + (other == 1 ? "" : "s");
}

hp_text_verdict hp_judge_field_text(hp_field field, const char *text, int32_t *value)
{
    int32_t v;
    hp_text_verdict verdict = hp_judge_field_text_alone(field, text, &v);
    // Past the table's room, a count is refused like any other value, before
    // the path is built: the limit is told with the other count.
    if (verdict == HP_TEXT_OK && v > hp_node_count_limit(field, hp))
        return HP_TEXT_TOO_MANY_NODES;
    if (verdict == HP_TEXT_OK && value)
        *value = v;
    return verdict;
}

hp_text_verdict hp_judge_field_text_alone(hp_field field, const char *text, int32_t *value)
{
    if (!is_valid_int(text))
        return HP_TEXT_NOT_INTEGER;
    int32_t v;
    if (!parse_int32(text, &v))
        return HP_TEXT_OUT_OF_RANGE;
    // A field the editor takes in digits only has no room for a minus, not
    // even in "-0".
    if (v < hp_field_min(field) || (text[0] == '-' && hp_field_min(field) >= 0))
        return HP_TEXT_TOO_SMALL;
    // Judged last, so that a long text of a value out of range or too small
    // is refused for that first; what is left is leading zeros.
    size_t length = 0;
    while (text[length] && length <= (size_t)HP_FIELD_TEXT_MAX)
        length++;
    if (length > (size_t)hp_field_text_limit(field))
        return HP_TEXT_TOO_LONG;
    if (value)
        *value = v;
    return HP_TEXT_OK;
}

int hp_apply_field_text(hp_field field, const char *text)
{
    int32_t v;
    if (hp_judge_field_text(field, text, &v) != HP_TEXT_OK)
        return 0;
    *hp_field_ref(&hp, field) = v;
    return 1;
}

int32_t *hp_field_ref(hp_settings *settings, hp_field field)
{
    return &(settings->*hp_field_describe(field).member);
}

const char *hp_field_name(hp_field field)
{
    return hp_field_describe(field).name;
}

int32_t hp_field_min(hp_field field)
{
    return hp_field_describe(field).min;
}

int hp_field_text_limit(hp_field field)
{
    return hp_field_min(field) < 0 ? 11 : 10;
}

const char *hp_field_rule(hp_field field)
{
    return hp_field_describe(field).rule;
}
