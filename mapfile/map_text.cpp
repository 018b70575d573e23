// The prefab header and the CR LF form of everything the map writers write.
// Platform-free: the bytes are the same whichever platform writes them,
// because the translation is done here and the files are opened in binary.
#include "mapfile/map_text.h"

#include "path/nodes.h"

const char hp_prefab_header[] =
    "iwmap 4\n"
    "\"000_Global\" flags  active\n"
    "\"The Map\" flags\n"
    "// entity 0\n"
    "{\n"
    "\"classname\" \"worldspawn\"\n"
    "}\n";

namespace {

// Collects the translated bytes and hands them on in large pieces; the
// texts hold no CR of their own, so every CR sent comes from a "\n".
struct crlf_out {
    hp_sink_fn sink;
    void *context;
    int ok;  // 0 once the sink refused; nothing is sent after that
    size_t used;
    char buffer[16384];
};

} // namespace

static void send_buffer(crlf_out &o)
{
    if (o.ok && o.used > 0)
        o.ok = o.sink(o.context, o.buffer, o.used);
    o.used = 0;
}

static void put_text(crlf_out &o, const char *text)
{
    for (const char *p = text; *p && o.ok; p++) {
        if (o.used + 2 > sizeof o.buffer)
            send_buffer(o);
        if (*p == '\n')
            o.buffer[o.used++] = '\r';
        o.buffer[o.used++] = *p;
    }
}

// Every used entry, in index order; free entries keep stale texts that must
// not be written, wherever they stand.
static void put_nodes(crlf_out &o)
{
    for (int i = 0; i < HP_MAX_NODES && o.ok; i++)
        if (nodes[i].used == 1)
            put_text(o, nodes[i].text);
}

// The first text (the prefab header, or the append's line break), then the
// used nodes' texts, all through one CR LF buffer.
static int emit(hp_sink_fn sink, void *context, const char *first)
{
    crlf_out o;
    o.sink = sink;
    o.context = context;
    o.ok = 1;
    o.used = 0;
    put_text(o, first);
    put_nodes(o);
    send_buffer(o);
    return o.ok;
}

int hp_emit_prefab(hp_sink_fn sink, void *context)
{
    return emit(sink, context, hp_prefab_header);
}

int hp_emit_append(hp_sink_fn sink, void *context)
{
    return emit(sink, context, "\n");
}
