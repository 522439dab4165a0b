// telnet, rlogin and tn3270 links: never loaded, handed to the telnet
// program of the settings, or explained to the user. Host and user come
// from a link that anybody may have written, so only plain names reach
// the command line.
#include "protocols/telnet.h"

#include <string.h>

#include "core/err.h"
#include "core/frontend.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/proto.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "protocols/filewriter.h"
#include "resources/strings.h"

// Telnet_Load cuts the scheme and host parts out of the request's current URL and hands them to
// Telnet_Launch. That splits off a user, checks both names, then either starts the configured
// program or shows the user a message. Both outcomes, and running out of memory, return LOAD_OK;
// LOAD_REFUSED is kept for a missing request or one with a sink.
enum {
    TELNET_COMMAND_MAX = 263,
};

static int Telnet_IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_';
}

int Telnet_IsSafeUser(const char *user)
{
    // A leading '-' could be taken for an option by the program started.
    if (!user || !*user || *user == '-') return 0;
    for (const char *p = user; *p; p++)
        if (!Telnet_IsNameChar(*p)) return 0;
    return 1;
}

int Telnet_IsSafeHost(const char *host)
{
    // A leading ':' would mean a port without a host name.
    if (!host || !*host || *host == '-' || *host == ':') return 0;
    const char *p = host;
    while (*p && *p != ':') {
        if (!Telnet_IsNameChar(*p)) return 0;
        p++;
    }
    if (*p == ':') {
        // "host:23" passes, "host:" does not; a second ':' fails the digit test.
        if (!p[1]) return 0;
        for (p++; *p; p++)
            if (*p < '0' || *p > '9') return 0;
    }
    return 1;
}

int32_t Telnet_Launch(const char *, const char *hostText)
{
    size_t n = hostText ? strlen(hostText) : 0;
    // A private copy, because the '/' and '@' are overwritten below; null text becomes an empty
    // string.
    char *text = (char *)Mem_Alloc(n + 1);
    if (!text) {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
        return LOAD_OK;
    }
    memcpy(text, hostText ? hostText : "", n + 1);
    if (n > 0 && text[n - 1] == '/') text[--n] = '\0';
    const char *host = text, *user = nullptr;
    // "joe@box:23/" gives user "joe" and host "box:23". A second '@' stays in the host and fails
    // its check; "@box" gives an empty user, which is refused too.
    if (char *at = strchr(text, '@')) {
        *at = '\0';
        user = text;
        host = at + 1;
    }
    int launched = 0;
    if (g_Frontend.launchProgram && g_Prefs.telnetHelper[0] && Telnet_IsSafeHost(host) &&
        (!user || Telnet_IsSafeUser(user))) {
        // Only "%s" is replaced: the setting is never read as a format.
        char command[TELNET_COMMAND_MAX + 1];
        const char *values[2] = {host, user ? user : ""};
        // Without a positive result nothing is started and the message below appears instead.
        if (FileWriter_BuildCommand(command, sizeof command, g_Prefs.telnetHelper, values, 2, 0) >
            0) {
            g_Frontend.launchProgram(command);
            launched = 1;
        }
    }
    if (!launched) {
        if (user)
            Err_Report(nullptr, MSG_TELNET_USER, host, user);
        else
            Err_Report(nullptr, MSG_TELNET_HOST, host, nullptr);
    }
    // Host and user point into this block, so it must outlive the launch and the messages.
    Mem_Free(text);
    return LOAD_OK;
}

int32_t Telnet_Load(Request *request, LoadContext *)
{
    if (!request || request->sink) return LOAD_REFUSED;
    const char *url = request->url && request->url->currentURL ? request->url->currentURL : "";
    char *scheme = Url_Parse(url, "file:", URL_PART_ACCESS);
    char *host = Url_Parse(url, "", URL_PART_HOST);
    int32_t result = LOAD_OK;
    if (scheme && host) {
        result = Telnet_Launch(scheme, host);
    } else {
        Err_Report(nullptr, MSG_NO_MEMORY, nullptr, nullptr);
    }
    Mem_Free(scheme);
    Mem_Free(host);
    return result;
}
