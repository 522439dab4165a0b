// The fetch of an image map that the page itself did not define: the file
// named by the map URL is loaded as "www/map", which stores every MAP in it.
#include <stdio.h>
#include <string.h>

#include "core/atom.h"
#include "core/loadctx.h"
#include "core/mem.h"
#include "core/progress.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/res.h"
#include "core/task.h"
#include "core/url.h"
#include "document/doc.h"
#include "media/map.h"
#include "resources/strings.h"

static void Map_FetchRelease(LoadContext *window, MapFetch *f)
{
    if (f->request) {
        f->request->url = nullptr;
        f->request->referer = nullptr;
        Req_Free(f->request);
        f->request = nullptr;
    }
    if (f->url) UrlRec_Free(f->url);
    f->url = nullptr;
    if (f->progress) Progress_Pop(window);
    f->progress = 0;
}

int32_t Map_FetchTask(LoadContext *window, int32_t state, void **params)
{
    MapFetch *f = (MapFetch *)*params;
    if (!f) return TASK_DONE;
    ImageMap *map = f->map;
    switch (state) {
    case TASK_START: {
        if (!map || map->state != MAP_STATE_NOT_LOADED || map->parsing) return TASK_DONE;
        const char *key = Map_KeyOf(map);
        if (!key) return TASK_DONE;
        // The key is the file's URL, '#' and the map's name: the name
        // becomes the record's anchor.
        f->url = UrlRec_New(key);
        if (!f->url) {
            map->state = MAP_STATE_MISSING;
            return TASK_DONE;
        }
        char text[513];
        snprintf(text, sizeof text, "%s%s", Res_GetString(MSG_LOADING_MAPS), f->url->askedURL);
        Progress_Push(window, 3, text);
        f->progress = 1;
        f->request = Req_NewForFormat(Atom_Intern("www/map"));
        LoadArgs *args = f->request ? (LoadArgs *)Mem_Calloc(1, sizeof *args) : nullptr;
        if (!args) {
            Map_FetchRelease(window, f);
            return TASK_DONE;
        }
        FormattedDoc *doc = window ? window->currentDoc : nullptr;
        f->request->referer = doc ? doc->url : nullptr;
        f->request->url = f->url;
        args->request = f->request;
        args->result = &f->loaded;
        if (!Task_PushCall(Req_LoadTask, args)) {
            Mem_Free(args);
            Map_FetchRelease(window, f);
            return TASK_DONE;
        }
        return 1;
    }
    case 1:
        // The file did not define the map: not fetched again until a reload.
        if (map->state == MAP_STATE_NOT_LOADED) map->state = MAP_STATE_MISSING;
        Map_FetchRelease(window, f);
        return TASK_DONE;
    case TASK_ABORT:
    default:
        Map_FetchRelease(window, f);
        return TASK_DONE;
    }
}
