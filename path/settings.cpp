#include "settings.h"

#include <cstddef>
#include <cstdint>

hp_settings hp;

hp_settings hp_defaults()
{
    hp_settings d;
    d.x1 = 1000;
    d.y1 = 1000;
    d.x2 = -1000;
    d.y2 = -1000;
    d.zmax = 0;
    d.zoffset = 1000;
    d.nodes_approach = 5;
    d.nodes_circle = 8;
    d.xradius_expand = -100;
    d.yradius_expand = -100;
    d.airspeed_approach = 50;
    d.airspeed_circle = 40;
    d.airspeed_crash = 60;
    d.accel_approach = 20;
    d.accel_circle = 15;
    d.accel_crash = 30;
    d.delay_circle = 3;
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

hp_text_verdict hp_judge_field_text(hp_field field, const char *text, int32_t *value)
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

static int32_t hp_settings::*const field_members[HP_FIELD_COUNT] = {
    &hp_settings::x1, &hp_settings::y1, &hp_settings::x2, &hp_settings::y2,
    &hp_settings::zmax, &hp_settings::zoffset,
    &hp_settings::nodes_approach, &hp_settings::nodes_circle,
    &hp_settings::xradius_expand, &hp_settings::yradius_expand,
    &hp_settings::airspeed_approach, &hp_settings::airspeed_circle, &hp_settings::airspeed_crash,
    &hp_settings::accel_approach, &hp_settings::accel_circle, &hp_settings::accel_crash,
    &hp_settings::delay_circle,
};

int32_t *hp_field_ref(hp_settings *settings, hp_field field)
{
    return &(settings->*field_members[(int)field]);
}

static const char *const field_names[HP_FIELD_COUNT] = {
    "x1", "y1", "x2", "y2", "zmax", "zoffset", "nodes_approach", "nodes_circle",
    "xradius_expand", "yradius_expand", "airspeed_approach", "airspeed_circle",
    "airspeed_crash", "accel_approach", "accel_circle", "accel_crash", "delay_circle",
};

const char *hp_field_name(hp_field field)
{
    return field_names[(int)field];
}

int32_t hp_field_min(hp_field field)
{
    switch (field) {
    case hp_field::nodes_approach: return 3;
    case hp_field::nodes_circle: return 2;
    case hp_field::x1: case hp_field::y1: case hp_field::x2: case hp_field::y2:
    case hp_field::xradius_expand: case hp_field::yradius_expand:
        return INT32_MIN;
    default: return 0;
    }
}

int hp_field_text_limit(hp_field field)
{
    return hp_field_min(field) < 0 ? 11 : 10;
}

const char *hp_field_rule(hp_field field)
{
    switch (field) {
    case hp_field::nodes_approach: return "a whole number of at least 3";
    case hp_field::nodes_circle: return "a whole number of at least 2";
    default:
        return hp_field_min(field) < 0 ? "a whole number from -2147483648 to 2147483647"
                                       : "a whole number from 0 to 2147483647";
    }
}
