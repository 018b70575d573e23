// File names matched ignoring case, by one rule on every platform: Unicode's
// simple case folding (what Windows does), applied to names as UTF-8. Used by
// the level reader to find a placed map's file, and by path_key where the
// file system ignores case. Pure functions; no file is touched.
#pragma once

#include <string>

// The simple case folding of one code point: the code point itself where it
// has none (U+0130, whose only folding is a full one, stays as it is).
unsigned long fold_code_point(unsigned long c);

// name with each character folded: two names match ignoring case when their
// folds are equal ("ÜNÏCODE 预制/角.MAP" and "ünïcode 预制/角.map"). Bytes that
// are not well-formed UTF-8 stay as they are, so they match only themselves.
std::string fold_name(const std::string &name);
