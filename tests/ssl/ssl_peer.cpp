/*
 * Plays the server end of a connection in memory. Clear and Secure append framed records to
 * inbound, where the receive callback hands them out from inPos; the send callback collects the
 * client's bytes in outbound, and Records decodes them from outPos. The callbacks find their peer
 * through g_peer, so it must be set before the client does I/O. Keys must come before Secure, and
 * clear records advance the same sequence numbers as encrypted ones.
 */
#include "ssl_peer.h"

#include <stdio.h>
#include <string.h>

SslPeer *g_peer;

Bytes Hex(const std::string &text)
{
    Bytes out;
    int hi = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else continue;
        // hi keeps the first digit of a pair until the second arrives. Other characters are
        // skipped without breaking a pair, so "8003 00" gives 80 03 00; a lone last digit is
        // dropped.
        if (hi < 0) hi = v;
        else out.push_back((unsigned char)(hi * 16 + v)), hi = -1;
    }
    return out;
}

std::string ToHex(const Bytes &b)
{
    std::string s;
    char t[3];
    for (unsigned char c : b) snprintf(t, sizeof t, "%02x", c), s += t;
    return s;
}

SslPeer::SslPeer() {}

SslPeer::~SslPeer()
{
    Reset();
}

void SslPeer::Reset()
{
    SSLCrypt_FreeEncrypt(encrypt);
    SSLCrypt_FreeDecrypt(decrypt);
    // Cleared so that the destructor's own Reset does not free the contexts again.
    encrypt = decrypt = nullptr;
    inbound.clear();
    outbound.clear();
    decoded.clear();
    outPos = 0;
    receives.clear();
    inPos = 0;
    closed = false;
    sendCalls = failSend = 0;
    memset(sendSeq, 0, 4);
    memset(recvSeq, 0, 4);
    writeKey.clear();
    readKey.clear();
}

static void Next(unsigned char *seq)
{
    // Big-endian increment that carries only while a byte wraps to 0: 00 00 00 FF becomes 00 00 01
    // 00.
    for (int i = 3; i >= 0 && ++seq[i] == 0; i--) {
    }
}

void SslPeer::Clear(const Bytes &m)
{
    // Two-byte header: the high bit is set and 15 bits give the length, so a 3-byte message starts
    // 80 03.
    inbound.push_back((unsigned char)(0x80 | (m.size() >> 8)));
    inbound.push_back((unsigned char)m.size());
    inbound.insert(inbound.end(), m.begin(), m.end());
    Next(sendSeq);
}

void SslPeer::Keys(const Bytes &serverWrite, const Bytes &serverRead)
{
    writeKey = serverWrite;
    readKey = serverRead;
    // The context takes the key size in bits: 16 bytes become 128.
    encrypt = SSLCrypt_NewEncryptContext(writeKey.data(), writeKey.size() * 8);
    decrypt = SSLCrypt_NewDecryptContext(readKey.data(), readKey.size() * 8);
}

void SslPeer::Secure(const Bytes &m, size_t padding)
{
    Bytes pad(padding, 0xAA);
    unsigned char *mac = SSLCrypt_RecordMac(writeKey.data(), writeKey.size(), m.data(), m.size(),
                                            pad.data(), pad.size(), sendSeq, 4, nullptr);
    Bytes plain(mac, mac + 16);
    SSLCrypt_FreeMac(mac);
    plain.insert(plain.end(), m.begin(), m.end());
    plain.insert(plain.end(), pad.begin(), pad.end());
    size_t n = 0;
    // The cipher stream runs on from record to record, so records must be made in the order the
    // client reads them.
    unsigned char *enc = SSLCrypt_EncryptUpdate(encrypt, plain.data(), plain.size(), &n);
    // Padding needs the three-byte header, with the high bit clear and 14 bits of length. "tail"
    // with 5 bytes of padding is 16 + 4 + 5 = 25 bytes: 00 19 05.
    if (padding) {
        inbound.push_back((unsigned char)((n >> 8) & 0x3F));
        inbound.push_back((unsigned char)n);
        inbound.push_back((unsigned char)padding);
    } else {
        inbound.push_back((unsigned char)(0x80 | (n >> 8)));
        inbound.push_back((unsigned char)n);
    }
    inbound.insert(inbound.end(), enc, enc + n);
    Next(sendSeq);
}

std::vector<Bytes> SslPeer::Records(size_t keyFrom)
{
    std::vector<Bytes> &out = decoded;
    // Resumes after the records already decoded; index counts from the connection's first record,
    // as keyFrom does.
    size_t at = outPos, index = decoded.size();
    while (at + 2 <= outbound.size()) {
        size_t len, head = 2, pad = 0;
        if (outbound[at] & 0x80) {
            len = ((outbound[at] & 0x7F) << 8) | outbound[at + 1];
        } else {
            len = ((outbound[at] & 0x3F) << 8) | outbound[at + 1];
            head = 3;
            pad = outbound[at + 2];
        }
        Bytes body(outbound.begin() + at + head, outbound.begin() + at + head + len);
        // The default keyFrom is the largest size_t, which leaves records as they were sent.
        if (index >= keyFrom && decrypt) {
            size_t n = 0;
            unsigned char *p = SSLCrypt_DecryptUpdate(decrypt, body.data(), body.size(), &n);
            Bytes plain(p, p + n);
            unsigned char *mac =
                SSLCrypt_RecordMac(readKey.data(), readKey.size(), plain.data() + 16,
                                   plain.size() - 16 - pad, plain.data() + plain.size() - pad,
                                   pad, recvSeq, 4, nullptr);
            bool good = memcmp(mac, plain.data(), 16) == 0;
            SSLCrypt_FreeMac(mac);
            body = good ? Bytes(plain.begin() + 16, plain.end() - pad) : Bytes{'B', 'A', 'D'};
        }
        Next(recvSeq);
        out.push_back(body);
        at += head + len;
        index++;
    }
    outPos = at;
    return out;
}

static void PeerReceive(int *io, uintptr_t, unsigned char *buffer, int length, uintptr_t)
{
    SslPeer *p = g_peer;
    // Noted before the outcome is known, so a test can also prove that no read took place.
    p->receives.push_back(length);
    size_t left = p->inbound.size() - p->inPos;
    if (left == 0 && p->closed) {
        *io = 0;
        return;
    }
    if (left < (size_t)length) {
        // A short read: the peer closed in the middle.
        memcpy(buffer, p->inbound.data() + p->inPos, left);
        p->inPos += left;
        *io = (int)left;
        return;
    }
    memcpy(buffer, p->inbound.data() + p->inPos, (size_t)length);
    p->inPos += (size_t)length;
    *io = length;
}

static void PeerSend(int *io, uintptr_t, unsigned char *buffer, int length, uintptr_t)
{
    SslPeer *p = g_peer;
    // Failing sends count too.
    p->sendCalls++;
    if (p->failSend) {
        *io = -1;
        return;
    }
    p->outbound.insert(p->outbound.end(), buffer, buffer + length);
    *io = length;
}

void SslPeer_Install(void)
{
    SSL_SetIOCallbacks(PeerReceive, PeerSend);
}
