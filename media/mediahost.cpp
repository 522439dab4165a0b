// The user interface's answers for the media layer, as they were filled in.
#include "media/mediahost.h"

MediaHost g_MediaHost;

void MediaHost_Set(const MediaHost *host)
{
    g_MediaHost = host ? *host : MediaHost();
}
