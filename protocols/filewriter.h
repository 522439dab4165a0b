// The file writer: received bodies saved to files and handed to helpers.
#ifndef CORVEX_PROTOCOLS_FILEWRITER_H
#define CORVEX_PROTOCOLS_FILEWRITER_H

#include <stdint.h>

#include "core/atom.h"

struct Request;
struct Stream;
struct WindowRecord;

// The writer for a type nobody presents: into the request's download file,
// or asking the user. None when no writer can be made.
Stream *FileWriter_NewUnknown(WindowRecord *window, Request *request, intptr_t param, Atom type);

#endif
