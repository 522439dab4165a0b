// Watches the toolkit allocator for tests: every block must be wiped when
// it goes back to the heap, and none may be left over.
#ifndef CORVEX_TESTS_CRYPTO_CRYPT_TESTALLOC_H
#define CORVEX_TESTS_CRYPTO_CRYPT_TESTALLOC_H

#include <stddef.h>

// While alive, every freed toolkit block is checked for non-zero bytes.
class CryptQuarantine {
public:
    CryptQuarantine();
    ~CryptQuarantine();
    // Blocks freed with data left in them since construction.
    long unwiped() const;
    long freed() const;
    // Blocks allocated since construction and not yet freed.
    long leaked() const;

private:
    long live0_;
};

#endif
