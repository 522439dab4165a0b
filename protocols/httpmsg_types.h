// The HTTP message block's records, kept apart in plain C so that security
// protocol modules built elsewhere can read and build messages through the
// module interface header.
#ifndef CORVEX_PROTOCOLS_HTTPMSG_TYPES_H
#define CORVEX_PROTOCOLS_HTTPMSG_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HTTPParam HTTPParam;
typedef struct HTTPHeader HTTPHeader;
typedef struct HTTPMsg HTTPMsg;

struct HTTPParam {
    HTTPParam *next;
    char *separator;      // "," or ";" that came before it, or none
    char *name;           // either may be none
    char *value;
    HTTPParam *firstSub;
    HTTPParam *lastSub;
};

struct HTTPHeader {
    HTTPHeader *next;
    char *name;
    char *value;          // or none
    HTTPParam *firstParam;
    HTTPParam *lastParam;
};

struct HTTPMsg {
    HTTPHeader *firstHeader;
    HTTPHeader *lastHeader;
    char *method;
    char *uri;
    char *version;
    char *host;           // host to connect to, with an optional ":port"
    char *body;           // heap block or none
    int32_t bodyLength;
    uint8_t proxyKind;    // PROXY_* of the URL
};

#ifdef __cplusplus
}
#endif

#endif
