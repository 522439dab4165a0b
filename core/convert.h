// Conversions: which constructor turns a received type into the output
// format a request wants, and the stream stack built from the best one.
//
// Every request carries its own list of conversions (Conv_RegisterDefaults
// fills it with the built-in ones the program's start-up installed with
// Conv_SetDefaults); lookups search that list and then the process-wide
// list, which nothing fills.
#ifndef CORVEX_CORE_CONVERT_H
#define CORVEX_CORE_CONVERT_H

#include <stddef.h>
#include <stdint.h>

#include "core/atom.h"

struct List;
struct Request;
struct Stream;
struct LoadContext;

// A converter constructor: (window, request, parameter, input type, output
// format, sink) -> the top stream of what it built, or none.
typedef Stream *(*ConverterFn)(LoadContext *window, Request *request, intptr_t param,
                               Atom inType, Atom outType, Stream *sink);

struct Conversion {
    Atom inType;   // may be a pattern ("*", "*/*", "image/*", "*/gif")
    Atom outType;  // may be a pattern
    ConverterFn converter;
    intptr_t param; // always 0
    float quality;
};

// Puts a new conversion at the front of the list. 0, or -1 when memory runs
// out (the list is then unchanged).
int Conv_Add(List *list, const char *inType, const char *outType, ConverterFn converter,
             float quality);
// One built-in conversion, as Conv_Add takes it.
struct ConvDefault {
    const char *inType;
    const char *outType;
    ConverterFn converter;
    float quality;
};

// Keeps the table (static, not copied) of the built-in conversions, in
// registration order; until then there are none.
void Conv_SetDefaults(const ConvDefault *defaults, size_t count);
// Adds the built-in conversions: 0, or -1 when any of them could not be
// added (a request missing some of them would pick the wrong presenter
// without a word).
int Conv_RegisterDefaults(List *list);
// Frees every conversion of the list and the list. None is ignored.
void Conv_FreeList(List *list);
// Frees the process-wide list at exit.
void Conv_FreeGlobal(void);

// 1 when the pattern matches the type (see convert.cpp), else 0. Equal
// atoms are the caller's test: a pattern without '*' never matches here.
int Conv_TypeMatches(Atom pattern, Atom type);

// The conversion of highest quality from inType to the request's output
// format, from the request's list and then the process-wide one; among equal
// qualities the one met first (registered last). None when none qualifies.
const Conversion *Conv_FindBest(Request *request, Atom inType);

// The stream stack for data of inType: the request's sink itself when its
// output format is "*/*" or inType; otherwise what the best conversion's
// constructor builds on the sink. None when no conversion qualifies. The top
// stream's init step has not run.
Stream *Conv_StreamStack(LoadContext *window, Atom inType, Request *request);

#endif
