// The path generator: builds every node of the helicopter path from hp into
// the node table, in the order the writers write and the preview draws them.
// Called at start-up and after every edit; keeps no state between calls.
#pragma once

// Clears the table and builds the path from hp. Returns the last add's
// result (non-zero) when every node fitted, or 0 as soon as the table was
// full: the capacity message has then been reported once and the table holds
// the first 256 nodes in build order.
//
// Every derived quantity is computed exactly (64-bit integers, circle points
// with a 64-bit significand) and a coordinate or height outside the signed
// 32-bit range is clamped to its nearest end, so extreme settings give a
// defined table.
int hp_create();
