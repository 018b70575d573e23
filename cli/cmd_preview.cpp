// The preview command: builds the path and writes the preview the editor
// would paint for a client area of --size as an SVG file, with --level the
// level's top view beneath it, paler outside the frame, and the level's
// current path beneath the new one; with --roles the
// nodes filled by their roles, a legend and each node's whole text. Uses the same geometry as the editor's
// window; writes nothing when the build fails or the level cannot be read.
#include "cli/cli.h"

#include "io/file_ops.h"
#include "level/check.h"
#include "level/game_walk.h"
#include "level/level_view.h"
#include "mapfile/mapfile.h"
#include "ops/map_ops.h"
#include "path/report.h"
#include "path/nodes.h"
#include "path/settings.h"
#include "preview/explain.h"
#include "preview/geometry.h"
#include "preview/svg.h"

#include <cstdint>
#include <string>
#include <vector>

// The client area that the editor had at its first release (900 x 650); kept
// as the default so that scripts keep getting the same picture.
static const char default_size[] = "884x612";

// Each side of --size: decimal digits only, 0 to 65535. A window's client
// area never leaves that range; sizes at or below 310 x 20 are allowed and
// give the empty or mirrored previews the window shows then.
constexpr int32_t max_side = 65535;

// Reads one side up to stop; 0 when it is not 1+ digits within the bounds.
static int parse_side(const char *&p, char stop, int32_t *value)
{
    const char *start = p;
    int32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > max_side)
            return 0;
    }
    if (p == start || *p != stop)
        return 0;
    *value = v;
    return 1;
}

// "WIDTHxHEIGHT", the x lower-case, nothing before or after.
static int parse_size(const char *text, int32_t *width, int32_t *height)
{
    const char *p = text;
    if (!parse_side(p, 'x', width))
        return 0;
    p++;
    return parse_side(p, '\0', height);
}

struct preview_document {
    pv_geometry g;
    int32_t width, height;
    const pv_level *level;  // null without --level
    pv_svg_extras extras;
};

static int emit_preview(void *what, hp_sink_fn sink, void *context)
{
    const preview_document &doc = *static_cast<const preview_document *>(what);
    return preview_svg_write(doc.g, nodes, doc.width, doc.height, sink, context, doc.level, doc.extras);
}

int cmd_preview(cli_args &a)
{
    const char *size = a.size ? a.size : default_size;
    int32_t width, height;
    if (!parse_size(size, &width, &height)) {
        cli_error(a, "--size '%s' refused: must be WIDTHxHEIGHT, each a whole number from 0 to %d",
                  escape_controls(size).c_str(), (int)max_side);
        return CLI_USAGE;
    }
    // A mistyped name (a map's instead of the SVG's) must not cost the map:
    // a picture never goes over a map (the level it draws is one), not even
    // with --force.
    if (path_taken(a.file)) {
        if (op_file_is_map(a.file)) {
            cli_error(a, "'%s' is a map; a preview is never written over a map, not even with --force",
                      escape_controls(a.file).c_str());
            return CLI_FAILED;
        }
        if (!a.force) {
            cli_error(a, "'%s' already exists; give --force to replace it", escape_controls(a.file).c_str());
            return CLI_FAILED;
        }
    }
    // The level is read whole, once, before anything is written: an
    // unreadable one refuses the command; what could not be drawn of a
    // readable one is a warning. Corners from the same map come from it.
    level lv;
    if (a.level) {
        std::string refusal;
        if (!op_read_level(a.level, a.prefabs, nullptr, &lv, cli_warning, &refusal)) {
            cli_error(a, "%s", refusal.c_str());
            return CLI_FAILED;
        }
        int32_t corners[4];
        if (a.corners_from_level &&
            (op_level_corners(lv, a.level, corners) != OP_DONE || !cli_apply_corners(a, a.level, corners)))
            return CLI_FAILED;
    }
    if (!cli_build(a))
        return CLI_FAILED;
    pv_level level_pixels, outside_pixels;
    current_path current_nodes;
    pv_current current;
    if (a.level) {
        lv_top_view view;
        std::vector<std::string> undrawn;
        level_top_view(lv, &view, &undrawn);
        current_nodes = current_path_of(check_entities_of(lv));
        lv = level();  // the view and the current path hold all that is drawn
        for (const std::string &warning : undrawn)
            cli_warning(warning.c_str());
        // The whole level: inside the frame as the window draws it, and
        // paler wherever else it lies in the preview.
        preview_level(hp, nodes, width, height, pv_fit, view, &level_pixels, &outside_pixels);
        preview_current_path(preview_transform(hp, nodes, width, height, pv_fit), preview_area(width, height),
                             current_nodes, &current);
    }
    static preview_document doc;  // the geometry is 15 kB; kept off the stack
    preview_geometry(hp, nodes, width, height, struct_arrow, &doc.g);
    doc.width = width;
    doc.height = height;
    doc.level = a.level ? &level_pixels : nullptr;
    doc.extras = pv_svg_extras();  // the record outlives a run: nothing of an earlier one may stay
    doc.extras.outside = a.level ? &outside_pixels : nullptr;
    doc.extras.current = a.level ? &current : nullptr;
    doc.extras.current_nodes = a.level ? &current_nodes : nullptr;
    static check_role roles[HP_MAX_NODES];
    if (a.roles) {
        preview_roles(nodes, roles);
        doc.extras.roles = &roles;
    }
    // The writer reports its own failure through hp_report.
    return hp_write_whole_file(a.file, emit_preview, &doc) ? CLI_OK : CLI_FAILED;
}
