// Reading a level for a command: level_read, its refusal in words and its
// warnings handed on.
#include "ops/level_ops.h"

// Both reads take one route: the level reader fills *lv or an error, a failure becomes text in
// *refusal, and warnings are handed on only after success, so a failed read passes none.
static void hand_on(const level &lv, level_warning_fn warn)
{
    if (warn)
        for (const std::string &w : lv.warnings)
            warn(w.c_str());
}

// *refusal is written only on failure; after a 1 it still holds whatever the caller had there.
int op_read_level(const char *map, const char *prefabs_root, level_keep_fn keep, level *lv, level_warning_fn warn,
                  std::string *refusal, level_progress *progress)
{
    level_error error;
    if (!level_read(map, prefabs_root, lv, &error, keep, progress)) {
        *refusal = level_refusal(map, error);
        return 0;
    }
    hand_on(*lv, warn);
    return 1;
}

int op_read_placed(std::unique_ptr<level_file> top, const char *prefabs_root, level_keep_fn keep, level *lv,
                   level_warning_fn warn, std::string *refusal)
{
    // Copied before the move below leaves top null: the refusal still needs the map's name.
    const std::string map = top->path;
    level_error error;
    if (!level_read_placed(std::move(top), prefabs_root, lv, &error, keep)) {
        *refusal = level_refusal(map.c_str(), error);
        return 0;
    }
    hand_on(*lv, warn);
    return 1;
}
