// HTTP message blocks: a request or status line with an ordered list of
// headers whose values may be broken into parameters, the request text made
// from one, and the parsing of header lines and values. A response is held
// in the same block with only its headers filled.
//
// Everything here is plain text handling; the reading of header blocks from
// the network and the composition of requests live in http.h.
#ifndef CORVEX_PROTOCOLS_HTTPMSG_H
#define CORVEX_PROTOCOLS_HTTPMSG_H

#include <stddef.h>
#include <stdint.h>

#include "protocols/httpmsg_types.h"

// Reports that memory ran out while a message was being handled, through
// the report the program installs (message 20072, no window); without one,
// nothing. The text code itself needs no windowing.
void HTTPMsg_ReportNoMemory(void);
void HTTPMsg_SetNoMemoryReport(void (*report)(void));

// Frees *field and stores a copy of text there; none or "" leaves it none.
// 1, or 0 after reporting when memory runs out.
int HTTPMsg_SetString(char **field, const char *text);
// Copies text to destination and gives the position of the copy's NUL.
char *HTTPMsg_CopyEnd(char *destination, const char *text);
// Frees the headers, strings, body and block. None is ignored.
void HTTPMsg_Free(HTTPMsg *message);
int HTTPMsg_SetRequestLine(HTTPMsg *message, const char *method, const char *uri,
                           const char *version);
int HTTPMsg_SetHost(HTTPMsg *message, const char *host);

// Appends a header the caller allocated zeroed; gives it (none passes).
HTTPHeader *HTTPMsg_AddHeader(HTTPMsg *message, HTTPHeader *header);
int HTTPMsg_SetHeader(HTTPHeader *header, const char *name, const char *value);
// Allocates, fills and appends a header: 1, or 0 when memory ran out (the
// message is then unchanged).
int HTTPMsg_AppendHeader(HTTPMsg *message, const char *name, const char *value);
// The first header of that name, compared without regard to case, or none.
HTTPHeader *HTTPMsg_FindHeader(const HTTPMsg *message, const char *name);
// Unlinks that very header (not freed).
void HTTPMsg_RemoveHeader(HTTPMsg *message, HTTPHeader *header);
void HTTPMsg_FreeHeaders(HTTPHeader *first);

HTTPParam *HTTPMsg_NewParam(void);
// Nonzero when the name is given and every copy succeeded.
int HTTPMsg_SetParam(HTTPParam *param, const char *name, const char *value,
                     const char *separator);
void HTTPMsg_AddParam(HTTPHeader *header, HTTPParam *param);
void HTTPMsg_AddSubParam(HTTPParam *param, HTTPParam *sub);
void HTTPMsg_FreeParams(HTTPParam *first);

// The text of a parameter list (see the .cpp); out none only measures.
// Gives the end of the written text (out + length).
char *HTTPMsg_FormatParams(char *out, const HTTPParam *param, int withSeparator);
// The length HTTPMsg_FormatParams would write.
size_t HTTPMsg_ParamsLength(const HTTPParam *param, int withSeparator);
// New heap text of the request (head then body), its length through
// *length; none when memory runs out.
char *HTTPMsg_Format(const HTTPMsg *message, int32_t *length);

// Splits a header line at its first separator: gives the name and leaves
// the value in *line, both stripped; a line without it gives its first field.
char *HTTPMsg_ParseHeaderLine(char **line, char separator);
// A new header of the same name: the value's first token and its
// parameters; none when memory runs out or no header is given.
HTTPHeader *HTTPMsg_ParseHeaderValue(const HTTPHeader *header);
// The parameter of that name (without regard to case), or none.
const HTTPParam *HTTPMsg_FindParam(const HTTPHeader *header, const char *name);

#endif
