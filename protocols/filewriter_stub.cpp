// Stand-in until the file writer exists: no writer can be made, so a body
// that nobody presents fails to load.
#include "protocols/filewriter.h"

Stream *FileWriter_NewUnknown(WindowRecord *, Request *, intptr_t, Atom)
{
    return nullptr;
}
