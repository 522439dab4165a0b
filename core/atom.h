// Atoms: interned names for MIME types, encodings and output formats. Two
// names are equal exactly when their atoms are; 0 means none.
#ifndef CORVEX_CORE_ATOM_H
#define CORVEX_CORE_ATOM_H

#include <stdint.h>

typedef uint32_t Atom;

// The name's atom, interning it when new; 0 when the table cannot grow.
Atom Atom_Intern(const char *name);
// The name, or none for a number that was never issued. Valid until the
// next new name is interned.
const char *Atom_Name(Atom atom);
// Frees the table at exit.
void Atom_FreeAll(void);

#endif
