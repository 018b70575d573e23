// The level's top view: every drawn brush and patch of a read level, each
// file's blocks parsed once and then placed by every placement of that file.
// Called by the preview command and the editor once per level load, and by
// the path check for the ground beneath a node. Platform-free: it reads no
// file (the level holds the text) and reports nothing; rejected blocks come
// back as one warning line for the caller to show.
#pragma once

#include "level/level.h"
#include "level/top_view.h"

#include <string>
#include <vector>

// The same placement in the top view's spelling.
lv_transform level_to_lv_transform(const level_transform &t);

struct level_view_counts {
    size_t blocks = 0;     // blocks parsed, each file's once
    size_t rejected = 0;   // of those, blocks that could not be drawn (not shapes)
    size_t outlines = 0;   // outlines in the finished view
};

// Builds *view (emptied first, finished on return) from lv: the top map's
// entities, then each placement's, every brush and patch placed with its
// placement's transform. Brushes and patches of entities whose classname
// begins with "trigger" (case ignored) are not drawn; nor are tool brushes
// (see lv_parse_block). When blocks are rejected, one line is appended to
// *warnings (when not null): "N brushes and patches could not be drawn; the
// first: FILE:LINE: REASON" (a rejected block counts once however often its
// file is placed). Returns the counts.
level_view_counts level_top_view(const level &lv, lv_top_view *view, std::vector<std::string> *warnings);

// The height of the level's geometry beneath the world point (x, y): the
// highest top of the drawn shapes whose outline holds it. Returns 1 and sets
// *top, or 0 where nothing lies beneath (open sky or outside the level).
int level_ground_beneath(const lv_top_view &view, double x, double y, double *top);
