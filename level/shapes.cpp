// Parses one brush or patch block of map text into points: a brush's
// vertices by clipping each face's plane by all the others, a patch's grid
// as written. Called by the top view and the tests; reads only its range
// and never reports or throws (a failure comes back as its cause, line and
// reason). A level holds tens of thousands of blocks, all parsed on each
// load and check: the brush's working lists live on the stack up to a size
// no real brush exceeds, so a block allocates only its result.
#include "level/shapes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// --- Lists on the stack while they are short ---

// count values: on the stack up to N, else on the heap.
template <class T, size_t N> struct small_array {
    T small[N];
    std::vector<T> large;
    T *p = small;

    explicit small_array(size_t count)
    {
        if (count > N) {
            large.resize(count);
            p = large.data();
        }
    }
    T &operator[](size_t i) { return p[i]; }
    const T &operator[](size_t i) const { return p[i]; }
};

// A list that grows one value at a time, on the stack up to N values.
template <class T, size_t N> struct small_vector {
    T small[N];
    std::vector<T> large;  // all values once there are more than N
    size_t n = 0;

    void push_back(const T &v)
    {
        if (n < N) {
            small[n] = v;
        } else {
            if (n == N)
                large.assign(small, small + N);
            large.push_back(v);
        }
        n++;
    }
    size_t size() const { return n; }
    const T *data() const { return n <= N ? small : large.data(); }
};

// --- Lines and tokens ---

struct token {
    const char *text;
    size_t length;
    template <size_t N> bool is(const char (&word)[N]) const
    {
        return N - 1 == length && std::memcmp(text, word, N - 1) == 0;
    }
};

// What each byte is to the tokenizer, looked up rather than compared: the
// scan of a level's block text is much of the time a level load takes.
enum { BLANK = 1, PAREN = 2 };

struct byte_classes {
    unsigned char of[256];
};

constexpr byte_classes make_byte_classes()
{
    byte_classes t{};
    for (int c = 0; c < 256; c++)
        t.of[c] = c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' ? BLANK
                  : c == '(' || c == ')'                                     ? PAREN
                                                                             : 0;
    return t;
}

constexpr byte_classes classes = make_byte_classes();

bool is_blank(char c)
{
    return classes.of[(unsigned char)c] & BLANK;
}

// Walks the block line by line. A line's tokens are runs of non-blank bytes;
// "(" and ")" are tokens of their own even where no blank separates them.
struct cursor {
    const char *p, *end;
    size_t line;       // number of the line most recently returned
    size_t next_line;  // number of the line that starts at p

    const char *line_begin = nullptr, *line_end = nullptr, *tp = nullptr;

    // Advances to the next line holding a token that is not a comment.
    // False at the end of the range.
    bool next()
    {
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', (size_t)(end - p)));
            const char *e = nl ? nl : end;
            line_begin = p;
            line_end = e;
            line = next_line++;
            p = nl ? nl + 1 : end;
            const char *q = line_begin;
            while (q < line_end && is_blank(*q))
                q++;
            if (q == line_end || (line_end - q >= 2 && q[0] == '/' && q[1] == '/'))
                continue;
            tp = q;
            return true;
        }
        return false;
    }

    // The line's next token; false at its end.
    bool take(token *t)
    {
        while (tp < line_end && is_blank(*tp))
            tp++;
        if (tp == line_end)
            return false;
        const char *s = tp;
        if (*tp == '(' || *tp == ')') {
            tp++;
        } else {
            while (tp < line_end && !(classes.of[(unsigned char)*tp] & (BLANK | PAREN)))
                tp++;
        }
        *t = {s, (size_t)(tp - s)};
        return true;
    }

    // The line's next token as a number, read in one pass (a face line is
    // mostly numbers); false where the line ends or the token is none.
    bool take_number(double *out);

    // Whether the rest of the line holds no token.
    bool at_line_end()
    {
        while (tp < line_end && is_blank(*tp))
            tp++;
        return tp == line_end;
    }

    // The current line's last non-blank byte (the line holds a token).
    char last_byte() const
    {
        const char *q = line_end;
        while (q > line_begin && is_blank(q[-1]))
            q--;
        return q > line_begin ? q[-1] : '\0';
    }

    // Whether the current line is the single token word.
    template <size_t N> bool line_is(const char (&word)[N])
    {
        const char *saved = tp;
        token t = {"", 0};
        bool yes = take(&t) && t.is(word) && at_line_end();
        tp = saved;
        return yes;
    }
};

// --- Numbers ---

// A decimal number: [+-] digits [. digits] [(e|E) [+-] digits], with at
// least one digit before the exponent. Anything else ("nan", "inf", "0x1",
// "1,5") is not a number. The common short forms are converted exactly
// (both operands of the one multiplication or division are exact doubles);
// the rest goes through strtod. Reads from s up to e at most and says in
// *stop where the number ended: the caller decides whether what follows
// ends the token.
// The value of mantissa * 10^p10, negated where negative; s..q is its text,
// for strtod where the product would not be exact.
bool number_value(uint64_t mantissa, int p10, bool negative, const char *s, const char *q, double *out)
{
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double v;
    if (mantissa == 0) {
        v = 0.0;
    } else if (mantissa < (1ull << 53) && p10 >= -22 && p10 <= 22) {
        v = p10 < 0 ? (double)mantissa / powers[-p10] : (double)mantissa * powers[p10];
    } else {
        std::string copy(s, (size_t)(q - s));
        char *read_to = nullptr;
        v = std::strtod(copy.c_str(), &read_to);
        if (read_to != copy.c_str() + copy.size())
            return false;  // a locale whose decimal point is not "."
        negative = false;  // strtod read the sign
    }
    if (negative)
        v = -v;
    if (!std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parse_number_from(const char *s, const char *e, const char **stop, double *out)
{
    const char *q = s;
    bool negative = false;
    if (q < e && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    // The usual form first: at most 18 digits and no exponent. Every digit
    // then counts, leading zeros included (they add nothing to the
    // mantissa), so mantissa and scale are those the full reading below
    // finds.
    {
        uint64_t mantissa = 0;
        int count = 0, fraction = 0;
        const char *r = q;
        for (; r < e && (unsigned)(*r - '0') < 10; r++, count++)
            mantissa = mantissa * 10 + (uint64_t)(*r - '0');
        if (r < e && *r == '.')
            for (r++; r < e && (unsigned)(*r - '0') < 10; r++, count++, fraction++)
                mantissa = mantissa * 10 + (uint64_t)(*r - '0');
        if (count > 0 && count <= 18 && !(r < e && (*r == 'e' || *r == 'E'))) {
            *stop = r;
            return number_value(mantissa, -fraction, negative, s, r, out);
        }
    }
    q = s;
    negative = false;
    if (q < e && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, dropped = 0, scale = 0;
    bool any = false;
    for (; q < e && *q >= '0' && *q <= '9'; q++, any = true) {
        if (mantissa == 0 && *q == '0')
            continue;
        if (digits < 19) {
            mantissa = mantissa * 10 + (uint64_t)(*q - '0');
            digits++;
        } else {
            dropped++;
        }
    }
    if (q < e && *q == '.') {
        for (q++; q < e && *q >= '0' && *q <= '9'; q++, any = true) {
            if (mantissa == 0 && *q == '0') {
                scale--;
                continue;
            }
            if (digits < 19) {
                mantissa = mantissa * 10 + (uint64_t)(*q - '0');
                digits++;
                scale--;
            }
        }
    }
    if (!any)
        return false;
    int exponent = 0;
    if (q < e && (*q == 'e' || *q == 'E')) {
        q++;
        bool exp_negative = false;
        if (q < e && (*q == '+' || *q == '-'))
            exp_negative = *q++ == '-';
        if (q == e || *q < '0' || *q > '9')
            return false;
        for (; q < e && *q >= '0' && *q <= '9'; q++)
            if (exponent < 100000)
                exponent = exponent * 10 + (*q - '0');
        if (exp_negative)
            exponent = -exponent;
    }
    *stop = q;
    return number_value(mantissa, exponent + scale + dropped, negative, s, q, out);
}

// A whole token as a number.
bool parse_number(token t, double *out)
{
    const char *stop;
    double v;
    if (!parse_number_from(t.text, t.text + t.length, &stop, &v) || stop != t.text + t.length)
        return false;
    *out = v;
    return true;
}

bool cursor::take_number(double *out)
{
    while (tp < line_end && is_blank(*tp))
        tp++;
    if (tp == line_end || (classes.of[(unsigned char)*tp] & PAREN))
        return false;
    // No byte of a number is a blank or a parenthesis, so the number stops
    // at or before the token's end; it is the whole token when it stops there.
    const char *stop;
    if (!parse_number_from(tp, line_end, &stop, out) ||
        (stop != line_end && !(classes.of[(unsigned char)*stop] & (BLANK | PAREN))))
        return false;
    tp = stop;
    return true;
}

// --- Vectors and planes ---

lv_vec3 sub(lv_vec3 a, lv_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
lv_vec3 add(lv_vec3 a, lv_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
lv_vec3 mul(lv_vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(lv_vec3 a, lv_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
lv_vec3 cross(lv_vec3 a, lv_vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

struct plane {
    lv_vec3 n;  // unit length, pointing out of the solid
    double d;   // n . x == d on the plane
};

const double on_epsilon = 0.01;  // the tolerance of "on a plane" and "the same point"
const double big = 16777216.0;   // half the side of the square each face starts as

// A convex polygon's corners in order, on the stack while there are few.
struct winding {
    lv_vec3 small[48];
    std::vector<lv_vec3> large;
    lv_vec3 *p = small;
    size_t n = 0, capacity = 48;

    // Room for count corners; the corners held are lost.
    void room(size_t count)
    {
        if (count > capacity) {
            large.resize(count);
            p = large.data();
            capacity = count;
        }
    }
};

// A square of side 2 * big on the plane, centred on the point nearest the origin.
void base_winding(const plane &pl, winding &w)
{
    // The world axis least aligned with n gives a direction along the plane.
    double ax = std::fabs(pl.n.x), ay = std::fabs(pl.n.y), az = std::fabs(pl.n.z);
    lv_vec3 up = az >= ax && az >= ay ? lv_vec3{1, 0, 0} : lv_vec3{0, 0, 1};
    up = sub(up, mul(pl.n, dot(up, pl.n)));
    up = mul(up, 1.0 / std::sqrt(dot(up, up)));
    lv_vec3 right = cross(up, pl.n);
    lv_vec3 origin = mul(pl.n, pl.d);
    up = mul(up, big);
    right = mul(right, big);
    w.n = 4;
    w.p[0] = add(sub(origin, right), up);
    w.p[1] = add(add(origin, right), up);
    w.p[2] = sub(add(origin, right), up);
    w.p[3] = sub(sub(origin, right), up);
}

// Keeps the part of *w on the inner side of pl (points within on_epsilon of
// it count as on it and stay). The result goes to *scratch, and the two
// pointers are swapped.
void clip(winding *&w, const plane &pl, winding *&scratch)
{
    enum { INSIDE, ON, OUTSIDE };
    size_t n = w->n;
    double dist[64 + 4 * LV_MAX_FACES];
    // A convex polygon cut by n planes has at most 4 + n corners.
    if (n > sizeof dist / sizeof dist[0]) {
        w->n = 0;
        return;
    }
    const lv_vec3 *in = w->p;
    // Most faces are axial, and their normals exact (see brush_vertices):
    // for them the distance is one coordinate less d, the value the dot
    // product gives but for the sign of a zero, which is "on" either way.
    // A NaN distance counts as "on", as it compares false both ways.
    double lowest = INFINITY, highest = -INFINITY;
    auto measure = [&](auto distance) {
        for (size_t i = 0; i < n; i++) {
            double d = distance(in[i]);
            dist[i] = d;
            highest = d > highest ? d : highest;
            lowest = d < lowest ? d : lowest;
        }
    };
    const double d = pl.d;
    if (pl.n.x == 1)
        measure([d](const lv_vec3 &p) { return p.x - d; });
    else if (pl.n.x == -1)
        measure([d](const lv_vec3 &p) { return -p.x - d; });
    else if (pl.n.y == 1)
        measure([d](const lv_vec3 &p) { return p.y - d; });
    else if (pl.n.y == -1)
        measure([d](const lv_vec3 &p) { return -p.y - d; });
    else if (pl.n.z == 1)
        measure([d](const lv_vec3 &p) { return p.z - d; });
    else if (pl.n.z == -1)
        measure([d](const lv_vec3 &p) { return -p.z - d; });
    else
        measure([&pl](const lv_vec3 &p) { return dot(pl.n, p) - pl.d; });
    if (!(highest > on_epsilon))
        return;  // nothing outside
    if (!(lowest < -on_epsilon)) {
        w->n = 0;  // nothing inside
        return;
    }
    auto side = [](double v) { return v > on_epsilon ? OUTSIDE : v < -on_epsilon ? INSIDE : ON; };
    // Each corner gives at most itself and one crossing.
    scratch->room(2 * n);
    lv_vec3 *out = scratch->p;
    size_t count = 0;
    for (size_t i = 0; i < n; i++) {
        size_t j = i + 1 == n ? 0 : i + 1;
        int side_i = side(dist[i]), side_j = side(dist[j]);
        if (side_i != OUTSIDE)
            out[count++] = in[i];
        if (side_i == ON || side_j == ON || side_i == side_j)
            continue;
        // The edge crosses the plane: its crossing, with the coordinates an
        // axial plane fixes taken exactly.
        double t = dist[i] / (dist[i] - dist[j]);
        lv_vec3 a = in[i], b = in[j];
        lv_vec3 m = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
        if (pl.n.x == 1) m.x = pl.d; else if (pl.n.x == -1) m.x = -pl.d;
        if (pl.n.y == 1) m.y = pl.d; else if (pl.n.y == -1) m.y = -pl.d;
        if (pl.n.z == 1) m.z = pl.d; else if (pl.n.z == -1) m.z = -pl.d;
        out[count++] = m;
    }
    scratch->n = count;
    std::swap(w, scratch);
}

// Fills *r and returns 0, for "return reject(...)".
int reject(lv_reject *r, lv_shape_kind kind, lv_cause cause, size_t line, const char *what)
{
    r->kind = kind;
    r->cause = cause;
    r->line = line;
    r->reason = "line " + std::to_string(line) + ": " + what;
    return 0;
}

bool in_range(double v)
{
    return v >= -LV_MAX_COORD && v <= LV_MAX_COORD;
}

// --- Brush ---

struct face_line {
    lv_vec3 p[3];
    size_t line;
};

// Reads "( x y z ) ( x y z ) ( x y z ) material" from the cursor's line. A
// face without a material still bounds the brush; it only counts as drawn.
bool parse_face(cursor &c, face_line *f, bool *tool, lv_reject *r)
{
    token t;
    for (lv_vec3 &p : f->p) {
        double v[3];
        if (!c.take(&t) || !t.is("(")) {
            reject(r, LV_BRUSH, LV_NOT_A_NUMBER, c.line, "a face needs three points in parentheses");
            return false;
        }
        for (double &x : v) {
            if (!c.take_number(&x)) {
                reject(r, LV_BRUSH, LV_NOT_A_NUMBER, c.line, "a face's point is not three numbers");
                return false;
            }
            if (!in_range(x)) {
                reject(r, LV_BRUSH, LV_OUT_OF_RANGE, c.line, "a coordinate is out of range");
                return false;
            }
        }
        if (!c.take(&t) || !t.is(")")) {
            reject(r, LV_BRUSH, LV_NOT_A_NUMBER, c.line, "a face's point is not three numbers");
            return false;
        }
        p = {v[0], v[1], v[2]};
    }
    *tool = c.take(&t) && !t.is("(") && !t.is(")") && lv_tool_material(t.text, t.length);
    f->line = c.line;
    return true;
}

// Vertices of the solid bounded by the faces, or false with *r filled.
bool brush_vertices(const face_line *faces, size_t face_count, size_t line, std::vector<lv_vec3> *out,
                    lv_reject *r)
{
    if (face_count < 4) {
        reject(r, LV_BRUSH, LV_NO_VOLUME, line, "a brush with fewer than four faces");
        return false;
    }
    small_array<plane, 32> planes(face_count);
    for (size_t i = 0; i < face_count; i++) {
        const lv_vec3 *p = faces[i].p;
        lv_vec3 n = cross(sub(p[2], p[0]), sub(p[1], p[0]));
        double length = std::sqrt(dot(n, n));
        // Coordinates are at most 1e6, so length is finite; a tiny one means
        // three points on one line, which span no plane.
        if (!(length > 1e-6)) {
            reject(r, LV_BRUSH, LV_NO_VOLUME, faces[i].line, "a face's three points lie on one line");
            return false;
        }
        n = mul(n, 1.0 / length);
        // Axial normals exactly, so that axial faces give exact coordinates.
        if (std::fabs(std::fabs(n.x) - 1.0) < 1e-12)
            n = {n.x > 0 ? 1.0 : -1.0, 0, 0};
        else if (std::fabs(std::fabs(n.y) - 1.0) < 1e-12)
            n = {0, n.y > 0 ? 1.0 : -1.0, 0};
        else if (std::fabs(std::fabs(n.z) - 1.0) < 1e-12)
            n = {0, 0, n.z > 0 ? 1.0 : -1.0};
        planes[i] = {n, dot(n, p[0])};
    }

    winding first, second;
    winding *w = &first, *scratch = &second;
    // Collected on the stack; the result gets exactly its size.
    small_vector<lv_vec3, 64> vertices;
    small_array<size_t, 32> face_with_winding(face_count);
    size_t faces_with_winding = 0;
    for (size_t i = 0; i < face_count; i++) {
        base_winding(planes[i], *w);
        for (size_t j = 0; j < face_count && w->n > 0; j++) {
            if (j == i)
                continue;
            // A near-copy of this face's plane cuts nothing off it that the
            // tolerance would not keep; skipping it avoids slivers.
            if (dot(planes[i].n, planes[j].n) > 1 - 1e-9 && std::fabs(planes[i].d - planes[j].d) < on_epsilon)
                continue;
            clip(w, planes[j], scratch);
        }
        if (w->n < 3)
            continue;
        face_with_winding[faces_with_winding++] = i;
        for (size_t k = 0; k < w->n; k++) {
            const lv_vec3 &v = w->p[k];
            if (std::fabs(v.x) > big / 2 || std::fabs(v.y) > big / 2 || std::fabs(v.z) > big / 2) {
                reject(r, LV_BRUSH, LV_NO_VOLUME, line, "a brush that is not closed (parallel faces)");
                return false;
            }
            bool known = false;
            for (const lv_vec3 *u = vertices.data(), *last = u + vertices.size(); u < last; u++)
                if (std::fabs(u->x - v.x) <= on_epsilon && std::fabs(u->y - v.y) <= on_epsilon &&
                    std::fabs(u->z - v.z) <= on_epsilon) {
                    known = true;
                    break;
                }
            if (!known)
                vertices.push_back(v);
        }
    }
    // A solid has four faces at least, and no face holds every vertex.
    bool flat = faces_with_winding < 4 || vertices.size() < 4;
    for (size_t k = 0; k < faces_with_winding && !flat; k++) {
        const plane &pl = planes[face_with_winding[k]];
        double deepest = 0;
        // std::fmax (a NaN depth left out as it leaves it out), inline.
        for (const lv_vec3 *v = vertices.data(), *last = v + vertices.size(); v < last; v++) {
            double depth = pl.d - dot(pl.n, *v);
            deepest = depth > deepest ? depth : deepest;
        }
        flat = deepest <= on_epsilon;
    }
    if (flat) {
        reject(r, LV_BRUSH, LV_NO_VOLUME, line, "a brush with no volume");
        return false;
    }
    out->assign(vertices.data(), vertices.data() + vertices.size());
    return true;
}

// Steps over the nested block whose "{" is the cursor's line. False when
// the range ends inside it.
bool skip_nested(cursor &c)
{
    for (size_t depth = 1; depth > 0;) {
        if (!c.next())
            return false;
        if (c.line_is("{"))
            depth++;
        else if (c.line_is("}"))
            depth--;
    }
    return true;
}

int parse_brush(cursor &c, size_t open_line, lv_shape *shape, lv_reject *r)
{
    small_vector<face_line, 32> faces;
    bool all_tool = true;
    // c stands on the first line after the "{" that is not stepped over.
    for (bool more = true; more; more = c.next()) {
        const char *saved = c.tp;
        token t = {"", 0};
        c.take(&t);
        if (t.is("(")) {
            if ((int)faces.size() == LV_MAX_FACES)
                return reject(r, LV_BRUSH, LV_TOO_MANY_FACES, c.line, "a brush with too many faces");
            c.tp = saved;
            face_line f;
            bool tool = false;
            if (!parse_face(c, &f, &tool, r))
                return 0;
            all_tool = all_tool && tool;
            faces.push_back(f);
            continue;
        }
        if (!c.at_line_end())
            continue;  // "contents detail;", "layer ...", "guid ..." and any other line
        if (t.is("}")) {
            if (!brush_vertices(faces.data(), faces.size(), open_line, &shape->points, r))
                return 0;
            shape->kind = LV_BRUSH;
            shape->drawn = !all_tool;
            shape->line = open_line;
            shape->rows = shape->columns = 0;
            return 1;
        }
        if (t.is("{") && !skip_nested(c))
            break;
    }
    return reject(r, LV_BRUSH, LV_CUT_SHORT, open_line, "the block opened here is not closed");
}

// --- Patch ---

int parse_patch(cursor &c, size_t open_line, lv_shape *shape, lv_reject *r)
{
    auto not_closed = [&] {
        return reject(r, LV_PATCH, LV_CUT_SHORT, open_line, "the block opened here is not closed");
    };
    // c stands on the "mesh" or "curve" line; lines up to the "{" are
    // stepped over, but not a row or the block's end.
    token t;
    for (;;) {
        if (!c.next())
            return not_closed();
        if (c.line_is("{"))
            break;
        const char *saved = c.tp;
        c.take(&t);
        c.tp = saved;
        if (t.is("(") || t.is(")") || c.line_is("}"))
            return reject(r, LV_PATCH, LV_GRID, c.line, "a patch needs '{' after its kind");
    }
    // Up to the size line: the material and the lightmap, each a line of
    // one token, and lines of flags and settings, stepped over.
    token material = {"", 0};
    for (;;) {
        if (!c.next())
            return not_closed();
        const char *saved = c.tp;
        c.take(&t);
        const bool alone = c.at_line_end();
        if (t.is("(") || t.is(")") || (alone && (t.is("{") || t.is("}"))))
            return reject(r, LV_PATCH, LV_GRID, c.line, "a patch has no size line");
        double number;
        if (parse_number(t, &number)) {
            c.tp = saved;
            break;
        }
        if (alone && c.last_byte() != ';' && material.length == 0)
            material = t;
    }
    // Rows and columns; the numbers after them are not needed.
    long long size[2] = {0, 0};
    for (long long &n : size) {
        double v;
        if (!c.take(&t))
            return reject(r, LV_PATCH, LV_GRID, c.line, "a patch's size line is not integers");
        if (!parse_number(t, &v))
            return reject(r, LV_PATCH, LV_NOT_A_NUMBER, c.line, "a patch's size line is not integers");
        if (v != std::floor(v) || v < 0 || v > 1e6)
            return reject(r, LV_PATCH, LV_GRID, c.line, "a patch's size line is not integers");
        n = (long long)v;
    }
    if (size[0] < 2 || size[1] < 2)
        return reject(r, LV_PATCH, LV_NO_VOLUME, c.line, "a patch grid with too few vertices");
    const size_t size_line = c.line;

    // Rows: "(", a vertex line per column, ")". Lines between rows, and
    // lines in a row that are not vertex lines, are stepped over.
    std::vector<lv_vec3> &grid = shape->points;
    grid.clear();
    long long rows = 0;
    for (;;) {
        if (!c.next())
            return not_closed();
        if (c.line_is("}"))
            break;
        if (!c.line_is("("))
            continue;
        if (rows == size[0])
            return reject(r, LV_PATCH, LV_GRID, c.line, "a patch holds more rows than its size line says");
        long long columns = 0;
        for (;;) {
            if (!c.next())
                return not_closed();
            if (c.line_is(")"))
                break;
            if (c.line_is("(") || c.line_is("{") || c.line_is("}"))
                return reject(r, LV_PATCH, LV_GRID, c.line, "a patch row has no ')'");
            if (!c.take(&t) || !t.is("v"))
                continue;
            double v[3];
            for (double &x : v) {
                if (!c.take(&t) || !parse_number(t, &x))
                    return reject(r, LV_PATCH, LV_NOT_A_NUMBER, c.line, "a patch vertex is not three numbers");
                if (!in_range(x))
                    return reject(r, LV_PATCH, LV_OUT_OF_RANGE, c.line, "a coordinate is out of range");
            }
            if (++columns > size[1])
                return reject(r, LV_PATCH, LV_GRID, c.line,
                              "a patch row holds more vertices than its size line says");
            grid.push_back({v[0], v[1], v[2]});
        }
        if (columns != size[1])
            return reject(r, LV_PATCH, LV_GRID, c.line, "a patch row holds fewer vertices than its size line says");
        rows++;
    }
    if (rows != size[0])
        return reject(r, LV_PATCH, LV_GRID, size_line, "a patch holds fewer rows than its size line says");
    // The patch's "}" is read; lines up to the block's own "}" are stepped over.
    do {
        if (!c.next())
            return not_closed();
    } while (!c.line_is("}"));
    shape->kind = LV_PATCH;
    shape->drawn = !lv_tool_material(material.text, material.length);
    shape->line = open_line;
    shape->rows = (int)size[0];
    shape->columns = (int)size[1];
    return 1;
}

} // namespace

bool lv_tool_material(const char *material, size_t length)
{
    static const struct {
        const char *text;
        size_t length;
    } prefixes[] = {{"clip", 4}, {"portal", 6}, {"hint", 4},   {"sky", 3},
                    {"trigger", 7}, {"mantle", 6}, {"lightgrid", 9}, {"nodraw", 6}};
    for (const auto &entry : prefixes) {
        const char *prefix = entry.text;
        size_t n = entry.length;
        if (length < n)
            continue;
        size_t i = 0;
        while (i < n && (material[i] | 0x20) == prefix[i])
            i++;
        if (i == n)
            return true;
    }
    return false;
}

int lv_parse_block(const char *text, size_t begin, size_t end, size_t first_line, lv_shape *shape,
                   lv_reject *r)
{
    if (!text || begin > end)
        return reject(r, LV_BRUSH, LV_CUT_SHORT, first_line, "an empty block");
    cursor c{text + begin, text + end, first_line, first_line};
    if (!c.next())
        return reject(r, LV_BRUSH, LV_CUT_SHORT, first_line, "an empty block");
    if (!c.line_is("{"))
        return reject(r, LV_BRUSH, LV_CUT_SHORT, c.line, "a block must start with '{'");
    size_t open_line = c.line;
    // Lines before the first face or the patch's kind ("guid", "layer",
    // "contents") say nothing of the kind of block.
    for (;;) {
        if (!c.next())
            return reject(r, LV_BRUSH, LV_CUT_SHORT, open_line, "the block opened here is not closed");
        if (c.line_is("mesh") || c.line_is("curve"))
            return parse_patch(c, open_line, shape, r);
        const char *saved = c.tp;
        token t = {"", 0};
        c.take(&t);
        c.tp = saved;
        if (t.is("(") || t.is("{") || t.is("}"))
            return parse_brush(c, open_line, shape, r);
    }
}
