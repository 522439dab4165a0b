// The SSL client's one random generator: an MD5 generator seeded first
// from the system's random source and system state, then by the message
// loop with mouse positions.
#ifndef CORVEX_SSL_SSLRAND_H
#define CORVEX_SSL_SSLRAND_H

enum {
    SSL_RANDOM_MAX = 256, // one request gives at most this many bytes
    SSL_SEED_MOUSE_MAX = 100
};

// The form of a seed function: (context, bytes, length) -> 0 or a code.
typedef int (*SSL_SeedFn)(int context, const void *bytes, int length);

// 1 when the generator was made, else 0.
int SSL_RandomCreate(void);
// Mixes bytes in, making and seeding the generator first when needed.
// The context word is not used. Result 0 or a toolkit code.
int SSL_RandomSeed(int context, const void *bytes, int length);
// Count random bytes (256 at most) in one static buffer that the next
// request overwrites, or null when the generator cannot give them.
unsigned char *SSL_RandomBytes(int count);
void SSL_RandomDestroy(void);
// Bytes mixed in so far, system state included (for the seeding checks).
long SSL_RandomSeededBytes(void);
int SSL_RandomSetStackBase(void *address);
void SSL_RandomSeedStack(SSL_SeedFn seed, int context);
// Feeds the system's random source, then the listed system state. Each
// platform tree has its own.
int SSL_RandomSeedFromSystem(SSL_SeedFn seed, int context);
// Seeds another generator (the RSA padding one of the key exchange) with
// bytes of this one: 0, or -1 when none could be drawn or mixed in.
struct AlgObj;
int SSL_RandomSeedGenerator(AlgObj *generator);
// The system's random source: fills the block, 1 on success.
int SSL_RandomSystemBytes(unsigned char *out, int length);

#endif
