// Certificate paths: environment values, paths relative to the current
// directory, "+"-separated lists, directories and file kinds.
#include "ssl/cert.h"

#include "crypto/certobj.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
// Turns configured path settings into files and passes each one to Cert_LoadFile.
// Cert_LoadPathList splits a list at "+", makes each element absolute with Cert_ResolvePath and
// loads it as a file or, through Cert_LoadDirectory, as a directory. Loading is best effort: a
// file that fails is passed over without a report to the caller, and what succeeds is left in the
// certificate database. Path strings built here are allocated with malloc and freed by whoever
// asked for them.
#define getcwd _getcwd
static const char kSeparator = '\\';
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
static const char kSeparator = '/';
#endif

enum { CERT_PATH_ROOM = 256 };

static bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A drive letter, a rooted path or a UNC name stands on its own; only the
// rest is relative to the current directory.
static bool IsAbsolute(const char *path)
{
    if (IsSeparator(path[0])) return true;
    // "c:certs" counts as absolute too, although no separator follows the colon.
    return isalpha((unsigned char)path[0]) && path[1] == ':';
}

// On success *out is a malloc block that the caller frees; on failure it is null. The result is 1
// when no value or current directory is available and 5 when memory runs out.
int Cert_ResolvePath(char **out, const char *variable, const char *defaultValue)
{
    if (!out) return 1;
    *out = nullptr;
    const char *value = nullptr;
    if (variable) {
        const char *env = getenv(variable);
        // A variable that is set but empty counts as unset, so the default applies.
        if (env && *env) value = env;
    }
    if (!value) value = defaultValue;
    if (!value || !*value) return 1;
    size_t valueLength = strlen(value);
    if (IsAbsolute(value)) {
        char *copy = (char *)malloc(valueLength + 1);
        if (!copy) return 5;
        memcpy(copy, value, valueLength + 1);
        *out = copy;
        return 0;
    }
    char dir[CERT_PATH_ROOM * 4];
    if (!getcwd(dir, sizeof dir)) return 1;
    size_t dirLength = strlen(dir);
    // A root directory already ends in a separator: "/" and "ca.der" give "/ca.der", while "/etc"
    // gives "/etc/ca.der".
    bool needSeparator = dirLength == 0 || !IsSeparator(dir[dirLength - 1]);
    char *path = (char *)malloc(dirLength + 1 + valueLength + 1);
    if (!path) return 5;
    memcpy(path, dir, dirLength);
    size_t n = dirLength;
    if (needSeparator) path[n++] = kSeparator;
    // The extra byte takes the terminator along.
    memcpy(path + n, value, valueLength + 1);
    *out = path;
    return 0;
}

// Compares without regard to case and wants a dot with at least one character before it: "a.DER"
// has 5 characters and matches "der", while ".der" has 4, fewer than 3 + 2, and does not.
int Cert_HasSuffix(const char *name, const char *suffix)
{
    if (!name || !suffix) return 0;
    size_t n = strlen(name), s = strlen(suffix);
    if (n < s + 2 || name[n - s - 1] != '.') return 0;
    for (size_t i = 0; i < s; ++i)
        if (tolower((unsigned char)name[n - s + i]) != tolower((unsigned char)suffix[i])) return 0;
    return 1;
}

// Cert_LoadFile insists on a place for the certificate, but here only the database entry matters,
// so the object is destroyed at once.
static void LoadOne(const char *file, int crl)
{
    CryptObject *cert = nullptr;
    Cert_LoadFile(file, crl ? nullptr : &cert, crl);
    if (cert) CertObj_Destroy(&cert);
}

// Returns 0 whatever happens to the elements. Since "+" separates them, no path in the list can
// contain one.
int Cert_LoadPathList(const char *list, int directory, int crl)
{
    if (!list) return 0;
    const char *p = list;
    while (*p) {
        const char *end = strchr(p, '+');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        // Empty elements, as in "a.der++b.der", are skipped.
        if (n) {
            char *element = (char *)malloc(n + 1);
            if (element) {
                memcpy(element, p, n);
                element[n] = '\0';
                char *path = nullptr;
                // With no variable name the element itself is the default, so the environment is
                // not consulted.
                if (Cert_ResolvePath(&path, nullptr, element) == 0) {
                    if (directory) Cert_LoadDirectory(path, crl);
                    else LoadOne(path, crl);
                    free(path);
                }
                free(element);
            }
        }
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

int Cert_LoadCrlPathList(const char *list, int directory)
{
    return Cert_LoadPathList(list, directory, 1);
}

// The directory with a separator at its end, so that names found in it can
// be joined to it.
static char *DirectoryPrefix(const char *dir)
{
    size_t n = strlen(dir);
    bool add = n == 0 || !IsSeparator(dir[n - 1]);
    // Two bytes more than the name: one for a separator, one for the terminator.
    char *prefix = (char *)malloc(n + 2);
    if (!prefix) return nullptr;
    memcpy(prefix, dir, n);
    if (add) prefix[n++] = kSeparator;
    prefix[n] = '\0';
    return prefix;
}

static char *Join(const char *prefix, const char *name)
{
    size_t a = strlen(prefix), b = strlen(name);
    char *path = (char *)malloc(a + b + 1);
    if (!path) return nullptr;
    memcpy(path, prefix, a);
    memcpy(path + a, name, b + 1);
    return path;
}

// Takes the files directly in dir and does not descend. Only a failed allocation of the prefix or
// search pattern is an error; a directory that cannot be opened counts as empty. Files with other
// suffixes are turned away by Cert_LoadFile.
int Cert_LoadDirectory(const char *dir, int crl)
{
    if (!dir || !*dir) return 0;
    char *prefix = DirectoryPrefix(dir);
    if (!prefix) return 5;
#ifdef _WIN32
    char *pattern = Join(prefix, "*.*");
    if (!pattern) {
        free(prefix);
        return 5;
    }
    struct _finddata_t found;
    intptr_t search = _findfirst(pattern, &found);
    free(pattern);
    if (search != -1) {
        do {
            // In a do-while loop, continue goes to the condition, so _findnext still advances past
            // the subdirectory.
            if (found.attrib & _A_SUBDIR) continue;
            char *path = Join(prefix, found.name);
            if (path) {
                LoadOne(path, crl);
                free(path);
            }
        } while (_findnext(search, &found) == 0);
        _findclose(search);
    }
#else
    DIR *d = opendir(prefix);
    if (d) {
        while (struct dirent *e = readdir(d)) {
            char *path = Join(prefix, e->d_name);
            if (!path) continue;
            struct stat st;
            // This drops "." and ".." along with other directories. As stat follows links, a link
            // to a regular file is loaded.
            if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) LoadOne(path, crl);
            free(path);
        }
        closedir(d);
    }
#endif
    free(prefix);
    return 0;
}
