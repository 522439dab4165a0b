// Composing the request message of a load.
#include "protocols/http.h"

#include <stdio.h>
#include <string.h>

#include "core/convert.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/request.h"
#include "core/str.h"
#include "core/url.h"
#include "protocols/cookie.h"

// Builds the request message of a load from its URL, the preferences and the request record.
// HTTP_BuildRequest drives the steps in order: the body copy, the request line and host, then the
// headers, appended one after another to the same message. The steps give 1 or 0, a step with
// nothing to add also gives 1, and the first 0 makes the builder free the whole message. The proxy
// kind runs through several steps, since it decides what the request line names, which host is set
// and which headers are left out.
int HTTPReq_RequestLine(HTTPMsg *message, const char *url, int32_t method, int32_t proxyKind)
{
    const char *name = Req_MethodName(method ? method : REQ_METHOD_GET);
    char *path = nullptr;
    // A server asked directly gets the path part alone. A proxy needs the whole URL to find the
    // server, so path stays null and url is passed instead.
    if (proxyKind == PROXY_DIRECT) {
        path = Url_Parse(url, "", URL_PART_PATH | URL_PART_PUNCT);
        if (!path) {
            HTTPMsg_ReportNoMemory();
            return 0;
        }
    }
    int ok = HTTPMsg_SetRequestLine(message, name, path ? path : url, "HTTP/1.0");
    Mem_Free(path);
    return ok;
}

// Sets the host to connect to, which for a proxied kind is cut from that proxy's preference and
// otherwise from the URL itself.
int HTTPReq_SetHost(HTTPMsg *message, const char *url, int32_t proxyKind)
{
    const char *from = url;
    switch (proxyKind) {
    case PROXY_HTTP: from = g_Prefs.httpProxy; break;
    case PROXY_GOPHER: from = g_Prefs.gopherProxy; break;
    case PROXY_FTP: from = g_Prefs.ftpProxy; break;
    default: break;
    }
    char *host = Url_Parse(from, "", URL_PART_HOST);
    if (!host) {
        HTTPMsg_ReportNoMemory();
        return 0;
    }
    int ok = HTTPMsg_SetHost(message, host);
    Mem_Free(host);
    return ok;
}

int HTTPReq_SetURL(const char *url, HTTPMsg *message, int32_t method, int32_t proxyKind)
{
    if (!url) url = "";
    size_t blanks = 0;
    for (const char *p = url; *p; p++) blanks += *p == ' ';
    // Each blank grows from one byte to three. "a b" has length 3 and one blank, so 3 + 2 + 1 = 6
    // bytes hold "a%20b" and its NUL.
    char *escaped = (char *)Mem_Alloc(strlen(url) + 2 * blanks + 1);
    if (!escaped) {
        HTTPMsg_ReportNoMemory();
        return 0;
    }
    char *out = escaped;
    for (const char *p = url; *p; p++) {
        if (*p == ' ') {
            memcpy(out, "%20", 3);
            out += 3;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    int ok = HTTPReq_RequestLine(message, escaped, method, proxyKind) &&
             HTTPReq_SetHost(message, escaped, proxyKind);
    Mem_Free(escaped);
    return ok;
}

int HTTPReq_AddAccept(HTTPMsg *message, Atom outputFormat, const List *conversions)
{
    Atom format = outputFormat ? outputFormat : Atom_Intern("www/present");
    if (!conversions) return 1;
    // The walk starts behind the list's head node, whose object is not looked at.
    for (const ListNode *node = conversions->next; node; node = node->next) {
        const Conversion *c = (const Conversion *)node->object;
        if (!c || c->outType != format) continue;
        if (!HTTPMsg_AppendHeader(message, "Accept", Atom_Name(c->inType))) return 0;
        // A quality of 1 is what a missing q means, so it is left out; 0.5 is sent as "0.500".
        if (c->quality != 1.0f) {
            char q[32];
            snprintf(q, sizeof q, "%.3f", (double)c->quality);
            HTTPParam *param = HTTPMsg_NewParam();
            if (!param || !HTTPMsg_SetParam(param, "q", q, ";")) {
                if (!param) HTTPMsg_ReportNoMemory();
                // The parameter is not linked to the header yet, so freeing the message later
                // would not reach it.
                HTTPMsg_FreeParams(param);
                return 0;
            }
            // The Accept header just appended is the message's last one, so the parameter lands on
            // it.
            HTTPMsg_AddParam(message->lastHeader, param);
        }
    }
    return 1;
}

int HTTPReq_AddUserAgent(HTTPMsg *message)
{
    return HTTPMsg_AppendHeader(message, "User-Agent", HTTP_USER_AGENT);
}

int HTTPReq_AddAcceptLanguage(HTTPMsg *message)
{
    char language[31];
    Str_Copy(language, g_Prefs.acceptLanguage, 30);
    if (!language[0]) return 1;
    return HTTPMsg_AppendHeader(message, "Accept-Language", language);
}

int HTTPReq_AddKeepAlive(HTTPMsg *message, int32_t proxyKind)
{
    if (g_Prefs.disableKeepAlive || proxyKind == PROXY_HTTP) return 1;
    return HTTPMsg_AppendHeader(message, "Connection", "Keep-Alive");
}

int HTTPReq_AddReferer(HTTPMsg *message, const char *url)
{
    if (!url || !*url) return 1;
    return HTTPMsg_AppendHeader(message, "Referer", url);
}

int HTTPReq_AddNoCache(HTTPMsg *message)
{
    return HTTPMsg_AppendHeader(message, "Pragma", "no-cache");
}

int HTTPReq_AddContentHeaders(HTTPMsg *message, const char *type, int32_t length)
{
    char text[24];
    snprintf(text, sizeof text, "%ld", (long)length);
    return HTTPMsg_AppendHeader(message, "Content-type", type) &&
           HTTPMsg_AppendHeader(message, "Content-length", text);
}

HTTPMsg *HTTP_BuildRequest(Request *request)
{
    if (!request || !request->url) return nullptr;
    HTTPMsg *m = (HTTPMsg *)Mem_Calloc(1, sizeof *m);
    if (!m) {
        HTTPMsg_ReportNoMemory();
        return nullptr;
    }
    int32_t proxyKind = request->url->proxyKind;
    m->proxyKind = (uint8_t)proxyKind;
    int ok = 1;

    // A post without data keeps a null body and length 0, and still gets its content headers
    // below, with a length of "0".
    if (request->method == REQ_METHOD_POST && request->postData && request->postLength > 0) {
        m->body = (char *)Mem_DupExact(request->postData, (size_t)request->postLength);
        m->bodyLength = request->postLength;
        if (!m->body) {
            HTTPMsg_ReportNoMemory();
            ok = 0;
        }
    }
    ok = ok && HTTPReq_SetURL(request->url->currentURL, m, request->method, proxyKind);
    ok = ok && HTTPReq_AddAccept(m, request->outputFormat, request->conversions);
    ok = ok && HTTPReq_AddUserAgent(m);
    ok = ok && HTTPReq_AddAcceptLanguage(m);
    // A secure load never asks to keep its connection.
    if (ok && request->secure != 1) ok = HTTPReq_AddKeepAlive(m, proxyKind);
    // Only a page that came from a web server is named to one: a local
    // path, a news or mail address is nobody else's business. A secure
    // page's address is not given away on a request in the clear.
    const char *referer = request->referer;
    // "http:" does not match the start of "https:", so both schemes are tested. A page under https
    // is named to an https URL but not to an http one; a page under http is named to both.
    int secureReferer = referer && Str_CompareNoCaseN(referer, "https:", 6) == 0;
    if (referer && !secureReferer && Str_CompareNoCaseN(referer, "http:", 5) != 0)
        referer = nullptr;
    if (secureReferer &&
        Str_CompareNoCaseN(request->url->currentURL ? request->url->currentURL : "", "https:", 6) != 0)
        referer = nullptr;
    ok = ok && HTTPReq_AddReferer(m, referer);
    ok = ok && Cookie_AddRequestHeader(m, request);
    if (ok && proxyKind != PROXY_DIRECT && (request->flags & REQ_FLAG_RELOAD))
        ok = HTTPReq_AddNoCache(m);
    if (ok && request->method == REQ_METHOD_POST)
        ok = HTTPReq_AddContentHeaders(m, Atom_Name(request->contentType), m->bodyLength);
    if (!ok) {
        HTTPMsg_Free(m);
        return nullptr;
    }
    return m;
}
