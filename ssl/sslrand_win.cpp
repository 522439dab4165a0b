// Seeding the SSL random generator from the system: the system's random
// source first, since the state items after it (tick count, ids, free
// space, times, memory figures) are guessable by anyone near the machine.
#include "ssl/sslrand.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdlib.h>
#include <string.h>

enum {
    SEED_SYSTEM_BYTES = 64,
    SEED_HEAP_BLOCK = 50000,
    SEED_DIR_CHARS = 128
};

typedef BOOLEAN(WINAPI *RtlGenRandomFn)(PVOID, ULONG);

int SSL_RandomSystemBytes(unsigned char *out, int length)
{
    if (!out || length <= 0) return 0;
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    if (advapi) {
        RtlGenRandomFn gen = (RtlGenRandomFn)(void *)GetProcAddress(advapi, "SystemFunction036");
        BOOLEAN ok = gen ? gen(out, (ULONG)length) : FALSE;
        FreeLibrary(advapi);
        if (ok) return 1;
    }
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return 0;
    BOOL ok = CryptGenRandom(prov, (DWORD)length, out);
    CryptReleaseContext(prov, 0);
    return ok ? 1 : 0;
}

static void SeedWord(SSL_SeedFn seed, int context, DWORD value)
{
    seed(context, &value, 4);
}

int SSL_RandomSeedFromSystem(SSL_SeedFn seed, int context)
{
    if (!seed) return 0;
    unsigned char system[SEED_SYSTEM_BYTES];
    if (SSL_RandomSystemBytes(system, sizeof system)) seed(context, system, sizeof system);
    SecureZeroMemory(system, sizeof system);

    SeedWord(seed, context, GetTickCount());
    SeedWord(seed, context, GetCurrentProcessId());
    SeedWord(seed, context, (DWORD)(UINT_PTR)GetCurrentProcess());
    SeedWord(seed, context, GetCurrentThreadId());
    SeedWord(seed, context, (DWORD)(UINT_PTR)GetCurrentThread());

    DWORD sectors, bytes, freeClusters, clusters;
    if (GetDiskFreeSpaceA(nullptr, &sectors, &bytes, &freeClusters, &clusters)) {
        SeedWord(seed, context, sectors);
        SeedWord(seed, context, bytes);
        SeedWord(seed, context, freeClusters);
        SeedWord(seed, context, clusters);
    }

    SYSTEMTIME now;
    GetLocalTime(&now);
    seed(context, &now.wMinute, 2);
    seed(context, &now.wSecond, 2);
    seed(context, &now.wMilliseconds, 2);

    // Uninitialised heap would hand the generator whatever secrets the
    // allocator held before; the block is zeroed and kept only for the
    // order of the items.
    unsigned char *block = (unsigned char *)calloc(1, SEED_HEAP_BLOCK);
    if (block) {
        seed(context, block, SEED_HEAP_BLOCK);
        free(block);
    }

    SSL_RandomSeedStack(seed, context);

    char dir[SEED_DIR_CHARS];
    DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
    if (n > 0 && n < sizeof dir) seed(context, dir, (int)n);

    SeedWord(seed, context, (DWORD)(UINT_PTR)GetProcessHeap());

    MEMORYSTATUS mem;
    memset(&mem, 0, sizeof mem);
    mem.dwLength = sizeof mem;
    GlobalMemoryStatus(&mem);
    SeedWord(seed, context, mem.dwMemoryLoad);
    SeedWord(seed, context, (DWORD)mem.dwAvailPhys);
    SeedWord(seed, context, (DWORD)mem.dwAvailPageFile);
    SeedWord(seed, context, (DWORD)mem.dwAvailVirtual);

    SeedWord(seed, context, GetQueueStatus(QS_ALLINPUT));
    return 0;
}
