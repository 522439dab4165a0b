// Stand-in until the document records exist: the one document operation
// the font cache needs.
#include "ui/doc.h"

#include "core/prefs.h"

Atom Doc_CharsetAtom(void)
{
    return Atom_Intern(g_Prefs.defaultCharset[0] ? g_Prefs.defaultCharset : "iso-8859-1");
}
