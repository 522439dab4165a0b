#include "core/atom.h"

#include "core/strtab.h"

// One table for the whole run; an atom is its name's entry index plus one.
static StrTab *g_atoms;

Atom Atom_Intern(const char *name)
{
    if (!name) return 0;
    if (!g_atoms) {
        g_atoms = StrTab_New();
        if (!g_atoms) return 0;
    }
    int index = StrTab_FindOrAdd(g_atoms, name, nullptr, 0);
    return index < 0 ? 0 : (Atom)index + 1;
}

const char *Atom_Name(Atom atom)
{
    const char *name = nullptr;
    if (!g_atoms || atom == 0) return nullptr;
    if (StrTab_GetAt(g_atoms, (int)(atom - 1), &name, nullptr, nullptr) < 0) return nullptr;
    return name;
}

void Atom_FreeAll(void)
{
    StrTab_Destroy(g_atoms);
    g_atoms = nullptr;
}
