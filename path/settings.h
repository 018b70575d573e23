// The settings record: the 17 integers from which the whole path is built,
// their defaults, and the rule by which a typed text is taken into a field.
// hp_fields is the one description of each field (name, option, label, help,
// default, lowest value) that the record's functions, the command's options
// and --help and the editor's form all read. Touches no control.
#pragma once

#include <cstdint>
#include <string>

struct hp_settings {
    int32_t x1, y1, x2, y2;
    int32_t zmax, zoffset;
    int32_t nodes_approach, nodes_circle;
    int32_t xradius_expand, yradius_expand;
    int32_t airspeed_approach, airspeed_circle, airspeed_crash;
    int32_t accel_approach, accel_circle, accel_crash;
    int32_t delay_circle;
};

// Field identifiers, valued in record order. Scoped, because the C library
// already declares functions named y1 and the like.
enum class hp_field {
    x1, y1, x2, y2,
    zmax, zoffset,
    nodes_approach, nodes_circle,
    xradius_expand, yradius_expand,
    airspeed_approach, airspeed_circle, airspeed_crash,
    accel_approach, accel_circle, accel_crash,
    delay_circle
};
constexpr int HP_FIELD_COUNT = 17;

// Why a text was refused (or HP_TEXT_OK).
enum hp_text_verdict {
    HP_TEXT_OK,
    HP_TEXT_NOT_INTEGER,   // not "-"? followed by one or more ASCII digits
    HP_TEXT_OUT_OF_RANGE,  // an integer outside the signed 32-bit range
    HP_TEXT_TOO_SMALL,     // below the field's lowest value (hp_field_min)
    HP_TEXT_TOO_LONG,      // more characters than the field's edit control holds
    HP_TEXT_TOO_MANY_NODES // a node count past hp_node_count_limit: the path would not fit its table
};

extern hp_settings hp;

// Everything said about one field, in one row. Every text is the system's
// own and is shown byte for byte: the command prints option and rule, the
// editor draws label and shows help_caption and help_text.
struct hp_field_info {
    hp_field field;                 // equals the row's index
    int32_t hp_settings::*member;   // the field's place in the record
    const char *name;               // as the record spells it: "nodes_approach"
    const char *option;             // the command's option without "--": "nodes-approach"
    const char *label;              // the form's row label: "nodes approach:"
    const char *help_caption;       // caption of the row's "?" box: "info: nodes approach"
    const char *help_text;          // text of that box
    const char *rule;               // hp_field_rule's phrase
    int32_t default_value;          // hp_defaults
    int32_t min;                    // hp_field_min
};

// The rows in record order: hp_fields[(int)f].field == f.
extern const hp_field_info hp_fields[HP_FIELD_COUNT];

// The row of field.
const hp_field_info &hp_field_describe(hp_field field);

// The default record, without touching hp.
hp_settings hp_defaults();

// Loads the defaults into hp.
void init_hp();

// 1 if text is an optional single minus followed by one or more ASCII digits
// (leading zeros allowed, length not limited), else 0.
int is_valid_int(const char *text);

// Judges text for field without storing it; on HP_TEXT_OK *value holds the
// number. value may be null. A node count is judged against the other count
// as hp holds it (hp_node_count_limit).
hp_text_verdict hp_judge_field_text(hp_field field, const char *text, int32_t *value);

// The same by the field's own rule alone, without the node limit: for the
// command line, which judges the two counts together once both are read.
hp_text_verdict hp_judge_field_text_alone(hp_field field, const char *text, int32_t *value);

// The nodes a path of these settings has: nodes_circle + 3 x nodes_approach
// + 6 (the loop start, the approach centre, the dest, the three approach
// starts' chains, the two crash nodes and the four leave nodes).
int64_t hp_node_count(const hp_settings &s);

// The most a node count (nodes_circle or nodes_approach) may be with the
// other count as s holds it, so that the path fits the node table's 256
// entries: nodes_circle at most 250 - 3 x nodes_approach, nodes_approach at
// most (250 - nodes_circle) / 3. INT32_MAX for every other field.
int32_t hp_node_count_limit(hp_field field, const hp_settings &s);

// The rule a refused text broke, as a phrase for messages: the field's rule
// (hp_field_rule), or for a count past the node limit "at most 235 with 5
// approach nodes" (the limit with the other count as s holds it).
std::string hp_refused_rule(hp_field field, hp_text_verdict verdict, const hp_settings &s);

// Stores text into its field of hp when the field's rule accepts it: 1 when
// stored, 0 when refused (hp unchanged). The whole text is judged.
int hp_apply_field_text(hp_field field, const char *text);

// The field's name as the record spells it ("nodes_approach").
const char *hp_field_name(hp_field field);

// One field of a record, by identifier.
int32_t *hp_field_ref(hp_settings *settings, hp_field field);

// The field's lowest value: 3 and 2 for the node counts, INT32_MIN for the
// corners and the radius expands, 0 for every other field. The editor takes
// a field whose lowest value is not negative in digits only, so the command
// must refuse a minus there too.
int32_t hp_field_min(hp_field field);

// The most characters a field's text may have: those of its widest value,
// "2147483647" (10) or with a minus "-2147483648" (11). The editor's control
// holds no more, and a longer text is refused wherever it is typed.
int hp_field_text_limit(hp_field field);
constexpr int HP_FIELD_TEXT_MAX = 11;  // the largest hp_field_text_limit

// The rule a field's text must meet, as a phrase for messages
// ("a whole number of at least 3"), without the length limit.
const char *hp_field_rule(hp_field field);
