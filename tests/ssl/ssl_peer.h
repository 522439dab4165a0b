// An in-memory peer for the SSL client's tests: the bytes the server
// sends wait in a queue, the bytes the client sends are collected, and
// both callbacks finish before they return (or are held to test waiting).
#ifndef CORVEX_TESTS_SSL_PEER_H
#define CORVEX_TESTS_SSL_PEER_H

#include "ssl/sslconn.h"
#include "ssl/sslcrypt.h"

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

Bytes Hex(const std::string &text);
std::string ToHex(const Bytes &b);

struct SslPeer {
    Bytes inbound;       // what the client will receive
    size_t inPos = 0;
    bool closed = false; // after inbound: the peer closes
    Bytes outbound;      // what the client sent
    std::vector<int> receives; // lengths asked for
    int sendCalls = 0;
    int failSend = 0;    // answer sends with -1

    // Server side of an encrypted connection: its write key is the
    // client's read key.
    SSLCrypt_Context *encrypt = nullptr;
    SSLCrypt_Context *decrypt = nullptr;
    unsigned char sendSeq[4] = {0, 0, 0, 0};
    unsigned char recvSeq[4] = {0, 0, 0, 0};
    Bytes writeKey, readKey;
    std::vector<Bytes> decoded; // the client's records read so far
    size_t outPos = 0;

    SslPeer();
    ~SslPeer();
    SslPeer(const SslPeer &) = delete;
    SslPeer &operator=(const SslPeer &) = delete;
    void Reset(); // as new
    void Clear(const Bytes &message);              // one clear record
    void Secure(const Bytes &message, size_t padding = 0); // MAC and RC4
    void Keys(const Bytes &serverWrite, const Bytes &serverRead);
    // Every record the client sent, decoded once: records from index
    // keyFrom on are decrypted and their MACs checked ("BAD" when wrong).
    std::vector<Bytes> Records(size_t keyFrom = (size_t)-1);
};

extern SslPeer *g_peer;
void SslPeer_Install(void);

#endif
