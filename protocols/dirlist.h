// Directory pages: the header with its link to the parent, and one link
// per entry. Written by the file protocol for local directories and by the
// FTP client for its listings.
#ifndef CORVEX_PROTOCOLS_DIRLIST_H
#define CORVEX_PROTOCOLS_DIRLIST_H

struct StructuredStream;

// Title, heading and the link to the parent of text: a local path (local
// set; '\' and '/' both separate) or a URL whose path part is taken.
void DirList_Header(StructuredStream *stream, const char *text, int local);
// One link, base "/" escaped name, with the name as its text; the caller
// writes the LI start element first.
void DirList_AddEntry(StructuredStream *stream, const char *base, const char *name);

#endif
