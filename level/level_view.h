// The level's top view: every drawn brush and patch of a read level, each
// file's blocks parsed once and then placed by every placement of that file.
// Called by the preview command and the editor once per level load; the path
// check asks only for the ground beneath its nodes (level_tops_beneath).
// Platform-free: it reads no file (the level holds the text) and reports
// nothing; rejected blocks come back as one warning line for the caller.
#pragma once

#include "level/level.h"
#include "level/top_view.h"

#include <string>
#include <vector>

struct level_view_counts {
    size_t blocks = 0;     // blocks parsed, each file's once
    size_t rejected = 0;   // of those, blocks that could not be drawn (not shapes)
    size_t outlines = 0;   // outlines in the finished view
};

// Builds *view (emptied first, finished on return) from lv: each
// placement's entities (the top map's first), every brush and patch placed
// with its placement's transform. A placement of a file that an earlier
// placement already put with the identical transform adds nothing: its
// outlines would repeat ones already there, same points, same top, same
// grey, and change no pixel drawn nor any height beneath. Brushes and patches of entities whose classname
// begins with "trigger" (case ignored) are not drawn; nor are tool brushes
// (see lv_parse_block). When blocks are rejected, one line is appended to
// *warnings (when not null) that counts them by kind and by cause and names
// the first of each cause: "2 brushes and 1 patch could not be drawn: 2
// brushes with no volume, the first at FILE:LINE; 1 patch whose rows do not
// match its size line, at FILE:LINE" (a rejected block counts once however
// often its file is placed). Returns the counts.
// With progress, the blocks parsed and the shapes placed are counted into it
// as they go (its stage PARSING, then PLACING); once it is cancelled the
// view is left empty and no warning is added.
level_view_counts level_top_view(const level &lv, lv_top_view *view, std::vector<std::string> *warnings,
                                 level_progress *progress = nullptr);

// The height of the level's geometry beneath the world point (x, y): the
// highest top of the drawn shapes whose outline holds it. Returns 1 and sets
// *top, or 0 where nothing lies beneath (open sky or outside the level).
int level_ground_beneath(const lv_top_view &view, double x, double y, double *top);

// The ground beneath a few world points, without the whole top view: what
// level_ground_beneath would give for each point on the view level_top_view
// builds, bit for bit, and the same counts of blocks and rejects and the same
// warning. Every block is still parsed (a rejected one must be told), but a
// placed shape is turned into outlines only where its placed bounding box
// holds one of the points, and nothing is sorted. found[i] is 1 with tops[i]
// set where geometry lies beneath points[i], else 0 (tops[i] then 0); both
// are resized to the points. counts.outlines is the number of outlines built.
// With progress, blocks are counted into it as level_top_view counts them,
// and a cancel stops the search with nothing found.
level_view_counts level_tops_beneath(const level &lv, const std::vector<lv_point2> &points, std::vector<int> *found,
                                     std::vector<double> *tops, std::vector<std::string> *warnings,
                                     level_progress *progress = nullptr);

// The top of the tallest drawn shape of the level that overlaps the box
// [x_lo, x_hi] x [y_lo, y_hi] over some area: what lv_tallest_inside gives
// on the view level_top_view builds, bit for bit, without the whole view.
// Every block is still parsed (a rejected one must be told), but a placed
// shape is turned into outlines only where its placed bounds reach into the
// box and above the tallest found so far. *found is 1 with *top set, or 0.
// The counts and the warning are level_top_view's; counts.outlines is the
// number of outlines built.
level_view_counts level_tallest_inside(const level &lv, double x_lo, double y_lo, double x_hi, double y_hi,
                                       int *found, double *top, std::vector<std::string> *warnings);
