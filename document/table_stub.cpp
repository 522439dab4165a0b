// Stand-in until table building exists: table markup is ignored and its
// content flows as ordinary text.
#include "document/builder.h"

// None of the strings is read, so any of them may be null here, and the builder is left exactly as
// it was.
void DocBuilder_BeginTable(DocBuilder *, const char *, const char *, const char *, const char *,
                           const char *, const char *, const char *, const char *)
{
}

void DocBuilder_EndTable(DocBuilder *) {}
void DocBuilder_BeginRow(DocBuilder *, const char *, const char *, const char *) {}
void DocBuilder_EndRow(DocBuilder *) {}

void DocBuilder_DataCell(DocBuilder *, const char *, const char *, const char *, const char *,
                         const char *, const char *, const char *)
{
}

void DocBuilder_HeaderCell(DocBuilder *, const char *, const char *, const char *, const char *,
                           const char *, const char *, const char *)
{
}

// No state is kept between a begin and its end, so a begin without an end, or an end alone,
// changes nothing.
void DocBuilder_BeginCaption(DocBuilder *, const char *) {}
void DocBuilder_EndCaption(DocBuilder *) {}
