// The SSL client library against an in-memory peer: crypto glue, session
// cache, records, the entries and the handshake paths that need no
// certificate check.
#include "ssl_peer.h"

#include "crypto/crypthost.h"
#include "resources/strings.h"
#include "ssl/sslcache.h"
#include "ssl/sslcrypt.h"
#include "ssl/sslhs.h"
#include "ssl/sslrec.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Hashes one buffer through the library's five-part MD5, leaving the other four parts null, and
// copies the digest out before freeing it.
Bytes Md5Of(const Bytes &data)
{
    unsigned char *d = SSLCrypt_Md5(data.data(), data.size(), nullptr, 0, nullptr, 0, nullptr, 0,
                                    nullptr, 0);
    Bytes out(d, d + 16);
    SSLCrypt_FreeMac(d);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const char *s)
{
    return Bytes(s, s + strlen(s));
}

// Connects a new client connection to an in-memory peer. The peer is a member, so it is still
// there when TearDown destroys the connection.
struct SslRecords : ::testing::Test {
    SslPeer peer;
    SSL_Connection *c = nullptr;
    void SetUp() override
    {
        // The I/O callbacks dereference g_peer, so it is set before the connection exists.
        g_peer = &peer;
        SslPeer_Install();
        c = SSL_New();
        ASSERT_NE(nullptr, c);
    }
    void TearDown() override
    {
        SSL_Destroy(c);
        g_peer = nullptr;
    }
    // A finished handshake with RC4 keys; the peer holds the other ends.
    void Secure()
    {
        // Both names are from the client's side. Keys takes the server's write key first, which is
        // the client's read key, so the same order fits both ends.
        Bytes read = Hex("000102030405060708090a0b0c0d0e0f"),
              write = Hex("f0e0d0c0b0a090807060504030201000");
        c->cipherKind = 2;
        // Copied by count because the spec has a zero byte in the middle, where a string copy
        // would stop.
        memcpy(c->cipherSpec, "\x02\x00\x80", 3);
        c->readKey = (unsigned char *)CryptHost_Alloc(16);
        c->writeKey = (unsigned char *)CryptHost_Alloc(16);
        memcpy(c->readKey, read.data(), 16);
        memcpy(c->writeKey, write.data(), 16);
        c->readKeyLength = c->writeKeyLength = 16;
        // The ciphers are installed from the key fields, so these must be filled first.
        ASSERT_EQ(0, SSL_InstallReadCipher(c));
        ASSERT_EQ(0, SSL_InstallWriteCipher(c));
        c->encryptionOn = 1;
        c->clientRole = 1;
        // Setting the state directly lets data calls through without a handshake. No record has
        // passed yet, so the sequence numbers start at 0 on both sides.
        c->state = SSL_HANDSHAKE_DONE;
        peer.Keys(read, write);
    }
    int Send(const Bytes &data, int *calls = nullptr)
    {
        int status = 0, n = 0, k = 0;
        // Status 0 means the call is still in progress, so the same buffer is offered again; the
        // limit of 100 keeps a stuck connection from hanging the test.
        do {
            n = SSL_SendData(&status, c, data.data(), (int)data.size());
            k++;
        } while (status == 0 && k < 100);
        if (calls) *calls = k;
        // Failures are moved down by 1000 so that they cannot be mistaken for a byte count.
        return status == SSL_DONE ? n : -1000 + status;
    }
    // Receives until status is not 0; -1 on failure.
    int Receive(unsigned char *buffer, int length)
    {
        int status = 0, n = 0;
        // A peer that closed in order gives 0 with SSL_DONE, which stays distinct from the -1 of a
        // failure.
        for (int k = 0; k < 100 && status == 0; k++) n = SSL_ReceiveData(&status, c, buffer, length);
        return status == SSL_DONE ? n : -1;
    }
    // Repeats the handshake while it reports 0, for in progress. A return of 0 therefore means
    // that the limit ran out before it finished or failed.
    int Handshake(int limit = 100)
    {
        int r = 0;
        for (int k = 0; k < limit && (r = SSL_Handshake(c)) == 0; k++) {
        }
        return r;
    }
};

}  // namespace

TEST(SslCrypt, KeyMaterialBySpec)
{
    Bytes master = Hex("00112233445566778899aabbccddeeff"), challenge = Hex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0"),
          id = Hex("c1c2c3c4c5c6c7c8c9cacbcccdcecfd0");
    // Recomputes the expected digest independently: MD5 over master key, digit, challenge and
    // connection id, in that order. A null digit leaves that part out.
    auto km = [&](const char *digit) {
        Bytes in = master;
        if (digit) in.insert(in.end(), digit, digit + 1);
        in.insert(in.end(), challenge.begin(), challenge.end());
        in.insert(in.end(), id.begin(), id.end());
        return Md5Of(in);
    };
    Bytes k0 = km("0"), k1 = km("1"), k2 = km("2"), plain = km(nullptr);
    // Specs starting with 06 split one digest made without a digit into two 8-byte keys. 0700c0
    // needs 24 bytes per key, so three digests are cut in the middle of the second: 16 + 8 and 8 +
    // 16. Empty keys mark specs that must be refused.
    struct Case {
        const char *spec;
        Bytes key0, key1;
    } cases[] = {
        {"020080", k0, k1},
        {"000000", k0, k1},
        {"050080", k0, k1},  // made, though the handshake refuses the kind
        {"060040", Bytes(plain.begin(), plain.begin() + 8), Bytes(plain.begin() + 8, plain.end())},
        {"060140", Bytes(plain.begin(), plain.begin() + 8), Bytes(plain.begin() + 8, plain.end())},
        {"0700c0", Cat({k0, Bytes(k1.begin(), k1.begin() + 8)}),
         Cat({Bytes(k1.begin() + 8, k1.end()), k2})},
        {"080080", {}, {}},
        {"020040", {}, {}},
    };
    for (const Case &t : cases) {
        unsigned char *a = nullptr, *b = nullptr;
        size_t na = 0, nb = 0;
        int ok = SSLCrypt_KeyMaterial(Hex(t.spec).data(), master.data(), master.size(),
                                      challenge.data(), challenge.size(), id.data(), id.size(), &a,
                                      &na, &b, &nb);
        EXPECT_EQ(t.key0.empty() ? 0 : 1, ok) << t.spec;
        // For a refused spec the pointers must still be null and the lengths 0, which makes both
        // ranges empty and equal to the expected keys.
        EXPECT_EQ(t.key0, Bytes(a, a + na)) << t.spec;
        EXPECT_EQ(t.key1, Bytes(b, b + nb)) << t.spec;
        if (a) CryptHost_WipeFree(a, na);
        if (b) CryptHost_WipeFree(b, nb);
    }
}

TEST(SslCrypt, DigestsAndContextBuffers)
{
    // An empty part is skipped like a missing one; MD5 of "abc" is known.
    unsigned char *a = SSLCrypt_Md5("ab", 2, "", 0, "c", 1, nullptr, 5, nullptr, 0);
    // The fourth part had length 5 but a null pointer, and the digest shows that it added nothing.
    EXPECT_EQ(Hex("900150983cd24fb0d6963f7d28e17f72"), Bytes(a, a + 16));
    SSLCrypt_FreeMac(a);
    unsigned char *mac = SSLCrypt_RecordMac((const unsigned char *)"k", 1, (const unsigned char *)"d", 1,
                                            nullptr, 0, (const unsigned char *)"\0\0\0\1", 4, nullptr);
    // The MAC is a plain MD5 over key, data, padding and sequence number; here "k" is 6b, "d" is
    // 64 and there is no padding.
    EXPECT_EQ(Md5Of(Hex("6b 64 00000001")), Bytes(mac, mac + 16));
    SSLCrypt_FreeMac(mac);
    EXPECT_EQ(16u, SSLCrypt_MacLength());

    Bytes key = Hex("0102030405");
    SSLCrypt_Context *e = SSLCrypt_NewRc4Context(key.data(), key.size(), 1);
    ASSERT_NE(nullptr, e);
    size_t n = 0;
    EXPECT_EQ(nullptr, SSLCrypt_EncryptFinal(e, &n));  // no update yet
    // Encrypting zeros exposes the RC4 keystream itself, so the expected bytes are the first 16 of
    // the stream for this key.
    Bytes zero(16, 0);
    unsigned char *first = SSLCrypt_EncryptUpdate(e, zero.data(), 16, &n);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(Hex("b2396305f03dc027ccc3524a0a1118a8"), Bytes(first, first + n));
    unsigned char *second = SSLCrypt_EncryptUpdate(e, zero.data(), 16, &n);
    // A caller must copy the result before the next update, as SslPeer::Secure does when it
    // appends to inbound.
    EXPECT_EQ(first, second);  // one buffer, overwritten
    // Equal input gives different bytes because the keystream has moved on.
    EXPECT_NE(Hex("b2396305f03dc027ccc3524a0a1118a8"), Bytes(second, second + n));
    SSLCrypt_FreeEncrypt(e);
    EXPECT_EQ(nullptr, SSLCrypt_NewRsaEncrypt(key.data(), key.size()));  // not a key
    EXPECT_EQ(nullptr, SSLCrypt_NewRsaEncrypt(nullptr, 0));
}

namespace {
// The cache reads its time from here, so a test can age entries without waiting.
int32_t g_now = 1000000;
int32_t Clock(void) { return g_now; }

// Gives each test an empty table of 32 slots on the fake clock. Any table left by an earlier test
// is freed first, and the size is set before SSL_CacheInit makes the new one.
struct SslCache : ::testing::Test {
    void SetUp() override
    {
        SSL_CacheFree();
        SSL_CacheSetClock(Clock);
        SSL_CacheSetSize(32);
        ASSERT_EQ(0, SSL_CacheInit());
    }
    void TearDown() override
    {
        SSL_CacheFree();
        SSL_CacheSetClock(nullptr);
    }
    // Fills the session id and the key with one byte value, so that the first byte of a slot's id
    // tells which Put wrote it.
    static void Put(const char *name, unsigned char id)
    {
        unsigned char sid[16], key[16];
        memset(sid, id, 16);
        memset(key, id, 16);
        SSL_CacheInsert(sid, 16, key, 16, nullptr, 0, 2, name);
    }
    // Gives -1 when the name is not found, a value no id byte can have.
    static int IdOf(const char *name)
    {
        const SSL_SessionSlot *s = SSL_CacheLookup(name);
        return s ? s->sessionId[0] : -1;
    }
};
}  // namespace

TEST_F(SslCache, KeysAreWholeNamesAndTheOldestGoes)
{
    Put("host.test:443", 1);
    Put("host.test:8443", 2);
    EXPECT_EQ(1, IdOf("host.test:443"));
    EXPECT_EQ(2, IdOf("host.test:8443"));
    EXPECT_EQ(-1, IdOf("host.test"));  // a prefix is not the name
    EXPECT_EQ(-1, IdOf("HOST.test:443"));
    EXPECT_EQ(-1, IdOf(""));
    // The same host again takes its own slot.
    Put("host.test:443", 3);
    EXPECT_EQ(3, IdOf("host.test:443"));
    // Two names have been stored by now, in slots 0 and 1. A free slot 2 proves that the repeated
    // insert replaced the old entry and did not add one.
    EXPECT_EQ(1, SSL_CacheSlotAt(0)->inUse);
    EXPECT_EQ(0, SSL_CacheSlotAt(2)->inUse);
    // Long names are kept whole: two that share 63 characters differ.
    std::string longA(70, 'a'), longB = longA;
    // The names differ only in their last character, at index 69, so a comparison that stopped
    // after 63 would take them for the same host.
    longB[69] = 'b';
    Put(longA.c_str(), 4);
    EXPECT_EQ(-1, IdOf(longB.c_str()));
    EXPECT_EQ(4, IdOf(longA.c_str()));
    // A name the slot cannot hold is not stored at all.
    std::string huge(400, 'h');
    Put(huge.c_str(), 5);
    EXPECT_EQ(-1, IdOf(huge.c_str()));
    // An empty name never finds the session stored without one.
    Put("", 6);
    EXPECT_EQ(-1, IdOf(""));
}

TEST_F(SslCache, SlotChoiceByAge)
{
    char name[16];
    for (int i = 0; i < 32; i++) {
        // Slots 7 and 9 are stamped 1000000 and the others 1000050, which makes two equally old
        // candidates in a full table.
        g_now = 1000000 + (i == 7 || i == 9 ? 0 : 50);
        snprintf(name, sizeof name, "h%d", i);
        // The id is the index plus one, so "h2" is recognized by 3 further down.
        Put(name, (unsigned char)(i + 1));
    }
    // All younger than 100 s: the oldest stamp goes, the lowest index of equals.
    g_now = 1000060;
    Put("new1", 100);
    EXPECT_EQ(-1, IdOf("h7"));
    EXPECT_EQ(100, SSL_CacheSlotAt(7)->sessionId[0]);
    // Slot 7 now carries the stamp 1000060, which leaves slot 9 as the oldest.
    Put("new2", 101);
    EXPECT_EQ(101, SSL_CacheSlotAt(9)->sessionId[0]);
    // Exactly now - 100 is not expired; a second more is.
    g_now = 1000150;
    Put("new3", 102);
    // The remaining first entries are stamped 1000050, exactly 100 seconds ago. Slot 0 is the
    // lowest index among them.
    EXPECT_EQ(102, SSL_CacheSlotAt(0)->sessionId[0]);  // oldest, not expired
    g_now = 1000151;
    Put("new4", 103);
    // Slot 0 was just stamped 1000150, so the search passes it and stops at slot 1, whose entry is
    // 101 seconds old.
    EXPECT_EQ(103, SSL_CacheSlotAt(1)->sessionId[0]);  // first expired
    // An expired entry is still offered until its slot is reused.
    EXPECT_EQ(3, IdOf("h2"));
}

TEST(SslCacheLife, InitTwiceAndNoTable)
{
    // This test has no fixture, so it frees the table itself before and after; SSL_Init refuses to
    // run while one exists.
    SSL_CacheFree();
    SSL_CacheSetSize(4);
    EXPECT_EQ(0, SSL_Init(4));
    EXPECT_EQ(SSL_E_STATE, SSL_Init(4));
    EXPECT_STREQ("SSL cache has already been initialized", SSL_GetErrorText(0));
    // Index 3 is the last slot of a table of four.
    EXPECT_NE(nullptr, SSL_CacheSlotAt(3));
    SSL_CacheFree();
    // A size of 0 is accepted and means no cache: the insert that follows is ignored and the
    // lookup finds nothing.
    EXPECT_EQ(0, SSL_Init(0));
    unsigned char sid[16] = {1};
    SSL_CacheInsert(sid, 16, sid, 16, nullptr, 0, 2, "x");
    EXPECT_EQ(nullptr, SSL_CacheLookup("x"));
    SSL_CacheFree();
}

// ---- Records ----

TEST_F(SslRecords, ClearBlocksSplitAt32765)
{
    // No ciphers are installed here, so the data goes out in clear records, without a MAC.
    c->state = SSL_HANDSHAKE_DONE;
    // One byte more than a clear record takes, which forces a second record of a single byte.
    Bytes block(32766, 'x');
    EXPECT_EQ(32766, Send(block));
    std::vector<Bytes> r = peer.Records();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(32765u, r[0].size());
    EXPECT_EQ(1u, r[1].size());
    EXPECT_EQ(0xFF, peer.outbound[0]);  // 0x80 | 0x7F
    // 32765 is 0x7FFD, so the header is FF FD.
    EXPECT_EQ(0xFD, peer.outbound[1]);
    // Clear records are counted in the sequence number as well.
    EXPECT_EQ(2, c->writeSequence[3]);
}

TEST_F(SslRecords, SecureRecordsCarryMacAndSplitAt16356)
{
    Secure();
    // A start other than 0 shows that the sequence number really enters the MAC.
    c->writeSequence[3] = 5;  // as after five handshake records
    EXPECT_EQ(5, Send(Text("hello")));
    // 2 header bytes, 16 of MAC and 5 of data. The length field counts the last two, 21 or 0x15.
    ASSERT_EQ(23u, peer.outbound.size());
    EXPECT_EQ(0x80, peer.outbound[0]);
    EXPECT_EQ(0x15, peer.outbound[1]);
    // The body decrypts to MD5(write key, data, sequence 5) and the data.
    Bytes body(peer.outbound.begin() + 2, peer.outbound.end());
    size_t n = 0;
    // Decrypted directly instead of through Records, which would check the MAC against the peer's
    // recvSeq, still 0 at this point.
    unsigned char *plain = SSLCrypt_DecryptUpdate(peer.decrypt, body.data(), body.size(), &n);
    Bytes p(plain, plain + n);
    // The peer's readKey is the client's write key, the one the client puts into its MAC.
    EXPECT_EQ(Md5Of(Cat({peer.readKey, Text("hello"), Hex("00000005")})), Bytes(p.begin(), p.begin() + 16));
    EXPECT_EQ(Text("hello"), Bytes(p.begin() + 16, p.end()));

    peer.outbound.clear();  // the peer's RC4 stream goes on
    peer.decoded.clear();
    // outPos and decoded go back together with outbound: one is an offset into it, and the size of
    // the other numbers the next record.
    peer.outPos = 0;
    // "hello" used sequence number 5, and Records did not see it, so the peer's counter is moved
    // on by hand.
    peer.recvSeq[3] = 6;
    Bytes big(40000);
    // The pattern repeats every 256 bytes, and 16356 is no multiple of that, so records that were
    // swapped or cut differently would not compare equal.
    for (size_t i = 0; i < big.size(); i++) big[i] = (unsigned char)(i * 7);
    int calls = 0;
    EXPECT_EQ(40000, Send(big, &calls));
    std::vector<Bytes> r = peer.Records(0);
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ(16356u, r[0].size());
    EXPECT_EQ(16356u, r[1].size());
    // What is left of 40000 after two full records of 16356.
    EXPECT_EQ(7288u, r[2].size());
    EXPECT_EQ(big, Cat({r[0], r[1], r[2]}));
    // With the MAC the body has 16372 bytes, 0x3FF4, so the first header byte is BF.
    EXPECT_EQ(0x80 | ((16356 + 16) >> 8), peer.outbound[0]);
    EXPECT_EQ(4, calls);  // one call per record and the completion
}

TEST_F(SslRecords, ReadingHandsOutRecordsAndEnds)
{
    Secure();
    peer.Secure(Text("0123456789"));
    peer.Secure(Bytes());              // no data bytes: not the end
    peer.Secure(Text("tail"), 5);      // three-byte header with padding
    // Pushed in raw: 40 has the high bit clear, so the header has three bytes, here with length 2
    // and no padding. It bypasses Secure, so neither the peer's cipher stream nor its sequence
    // number moves.
    peer.inbound.insert(peer.inbound.end(), {0x40, 0x02, 0x00, 0xEE, 0xEE});  // escape
    peer.Secure(Text("after"));
    peer.closed = true;
    unsigned char buf[64];
    size_t asked = 0;
    // Takes 4 of the 10 bytes; the other 6 must wait in the connection for the next call.
    EXPECT_EQ(4, Receive(buf, 4));
    EXPECT_EQ(0, memcmp(buf, "0123", 4));
    asked = peer.receives.size();
    EXPECT_EQ(6, Receive(buf, 64));    // the rest, without reading
    // An unchanged number of receive calls proves that the rest came from the buffered record.
    EXPECT_EQ(asked, peer.receives.size());
    EXPECT_EQ(0, memcmp(buf, "456789", 6));
    // The record without data lies before this one; it must not end the loop with 0, which would
    // look like a close.
    EXPECT_EQ(4, Receive(buf, 64));
    EXPECT_EQ(0, memcmp(buf, "tail", 4));
    EXPECT_EQ(5, Receive(buf, 64));
    EXPECT_EQ(0, memcmp(buf, "after", 5));
    // The four counted records are the digits, the empty one, "tail" and "after".
    EXPECT_EQ(4, c->readSequence[3]);  // the escape record is not counted
    EXPECT_EQ(0, Receive(buf, 64));    // the peer closed
    // A close between records is an orderly end, not a failure.
    EXPECT_EQ(0u, c->state & SSL_STATE_FAILED);
}

TEST_F(SslRecords, DamagedRecordsAreRefused)
{
    struct Case {
        const char *name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*make)(SslPeer &);
        const char *text;
    } cases[] = {
        {"flipped bit",
         [](SslPeer &p) {
             p.Secure(Text("secret data"));
             // Index 9 is the eighth byte behind the two-byte header, inside the encrypted MAC.
             // With RC4 a flipped bit changes just the same bit of the plaintext, so only the MAC
             // comparison can notice it.
             p.inbound[9] ^= 0x10;
         },
         "An I/O error has occured.  Please try again later."},
        {"shorter than its MAC",
         [](SslPeer &p) { p.inbound = {0x80, 0x05, 1, 2, 3, 4, 5}; },
         "Received an SSL record too short for its MAC and padding"},
        {"padding past the record",
         [](SslPeer &p) {
             // The header announces 17 bytes with 9 of padding, but a MAC and that padding alone
             // need 25.
             p.inbound = {0x00, 0x11, 0x09};
             p.inbound.resize(3 + 0x11, 0);
         },
         "Received an SSL record too short for its MAC and padding"},
        {"body cut short",
         [](SslPeer &p) {
             // Announces 64 bytes and delivers 3 before the close.
             p.inbound = {0x80, 0x40, 1, 2, 3};
             p.closed = true;
         },
         "Couldn't read SSL record body"},
        {"header cut short",
         [](SslPeer &p) {
             p.inbound = {0x80};
             p.closed = true;
         },
         "Couldn't read SSL record"},
    };
    for (const Case &t : cases) {
        // A failure is permanent, so each case gets a new connection. The peer is reset and keyed
        // again with it, which puts both cipher streams and sequence numbers back to the start.
        SSL_Destroy(c);
        c = SSL_New();
        peer.Reset();
        Secure();
        t.make(peer);
        unsigned char buf[64];
        EXPECT_EQ(-1, Receive(buf, 64)) << t.name;
        EXPECT_STREQ(t.text, SSL_GetErrorText(0)) << t.name;
        // A refused record does not advance the sequence number.
        EXPECT_EQ(0, c->readSequence[3]) << t.name;
        int status = 0;
        // The failure sticks: a second call reports it at once.
        EXPECT_EQ(0, SSL_ReceiveData(&status, c, buf, 64));
        EXPECT_EQ(SSL_FAILED, status);
    }
}

TEST_F(SslRecords, EntriesBeforeTheHandshakeAndAfterFailures)
{
    int status = 0;
    unsigned char buf[8];
    // A new connection has no finished handshake, so both data calls must fail before they reach
    // the callbacks; the counters below prove that. Receiving returns 0 and sending -1, so the
    // caller has to look at the status.
    EXPECT_EQ(0, SSL_ReceiveData(&status, c, buf, 8));
    EXPECT_EQ(SSL_FAILED, status);
    EXPECT_EQ(-1, SSL_SendData(&status, c, buf, 8));
    EXPECT_EQ(SSL_FAILED, status);
    EXPECT_EQ(0, peer.sendCalls);
    EXPECT_TRUE(peer.receives.empty());
    EXPECT_EQ(0, SSL_ReceiveData(&status, nullptr, buf, 8));
    EXPECT_EQ(SSL_FAILED, status);
    EXPECT_EQ(SSL_FAILED, SSL_Handshake(nullptr));
    SSL_Destroy(nullptr);

    c->state = SSL_HANDSHAKE_DONE;
    // A finished handshake reports done again without sending anything.
    EXPECT_EQ(SSL_DONE, SSL_Handshake(c));
    EXPECT_EQ(0, peer.sendCalls);
    // A failed send leaves the connection failed for good.
    peer.failSend = 1;
    EXPECT_EQ(-1000 + SSL_FAILED, Send(Text("x")));
    peer.failSend = 0;
    // The transport works again, yet the connection must not recover, since the peer may have
    // missed part of the stream.
    EXPECT_EQ(SSL_FAILED, SSL_Handshake(c));
    EXPECT_EQ(-1000 + SSL_FAILED, Send(Text("x")));

    SSL_ApiTable table;
    SSL_FillApiTable(&table);
    EXPECT_EQ(SSL_New, table.create);
    EXPECT_EQ(SSL_SetServerName, table.setServerName);
    // This entry of the table is left null, so a user of the table must not call through it.
    EXPECT_EQ(nullptr, table.empty10);
}

// ---- Handshake ----

namespace {
// Adds a session cache to the connected pair and plays a server's side of the handshake.
struct SslHandshake : SslRecords {
    void SetUp() override
    {
        SslRecords::SetUp();
        // SSL_Init fails while a table exists, so one left by another test is dropped first.
        SSL_CacheFree();
        SSL_CacheSetClock(nullptr);
        ASSERT_EQ(0, SSL_Init(32));
    }
    void TearDown() override
    {
        SslRecords::TearDown();
        SSL_CacheFree();
    }
    // A fresh connection whose CLIENT-HELLO is out, answered with hello:
    // the handshake's result (peer.outbound then holds what it sent after).
    int AnswerHello(const Bytes &hello)
    {
        SSL_Destroy(c);
        c = SSL_New();
        peer.Reset();
        SSL_SetServerName(c, "server.test");
        // The first call puts the CLIENT-HELLO out and the second completes that send. Both return
        // 0 because the server's answer is still to come.
        EXPECT_EQ(0, SSL_Handshake(c));
        EXPECT_EQ(0, SSL_Handshake(c));
        // Drops the CLIENT-HELLO, so a test can compare outbound with just the client's answer.
        peer.outbound.clear();
        peer.Clear(hello);
        return Handshake();
    }
    Bytes Challenge()
    {
        // The challenge is the last 16 bytes of the CLIENT-HELLO, the client's first record.
        // Records keeps what it has decoded, so this also works after an earlier call.
        std::vector<Bytes> r = peer.Records();
        Bytes hello = r.at(0);
        return Bytes(hello.end() - 16, hello.end());
    }
    // Builds the message as an 11-byte fixed part followed by certificate, specs and connection
    // id. The fixed part holds type, hit flag, certificate type, version 00 02 and three
    // big-endian lengths. A nonzero extra makes the id length claim more bytes than follow.
    static Bytes ServerHello(const Bytes &cert, const Bytes &specs, const Bytes &id, int hit = 0,
                             int type = 4, int certType = 1, int extra = 0)
    {
        Bytes m = {(unsigned char)type, (unsigned char)hit, (unsigned char)certType, 0x00, 0x02};
        unsigned char lengths[6] = {(unsigned char)(cert.size() >> 8), (unsigned char)cert.size(),
                                    (unsigned char)(specs.size() >> 8), (unsigned char)specs.size(),
                                    (unsigned char)(id.size() >> 8),
                                    (unsigned char)(id.size() + extra)};
        m.insert(m.end(), lengths, lengths + 6);
        return Cat({m, cert, specs, id});
    }
};
// A connection id of 16 bytes, which the server picks and the client must send back in
// CLIENT-FINISHED.
const Bytes kId = Hex("11111111111111112222222222222222");
}  // namespace

TEST_F(SslHandshake, FreshHelloAndCipherRefusal)
{
    SSL_SetServerName(c, "server.test:4433");
    EXPECT_EQ(0, SSL_Handshake(c));
    EXPECT_EQ(0, SSL_Handshake(c));  // the send completes
    // 2 header bytes and a message of 28: 9 fixed, 3 for the one cipher spec, no session id and 16
    // of challenge.
    ASSERT_EQ(30u, peer.outbound.size());
    EXPECT_EQ(Hex("801c 01 0002 0003 0000 0010 020080"), Bytes(peer.outbound.begin(), peer.outbound.begin() + 14));
    EXPECT_EQ(1, c->clientRole);
    // A server that offers only RC4 128 gets the ERROR NO CIPHER, then the
    // handshake fails.
    peer.Clear(ServerHello(Bytes(40, 0x30), Hex("010080"), kId));
    // Only what the client sends from here on matters, so its hello is removed.
    peer.outbound.clear();
    int r = Handshake();
    EXPECT_EQ(SSL_FAILED, r);
    // A clear record of 3 bytes: message type 00 for ERROR, then the code 0001.
    EXPECT_EQ(Hex("8003 00 0001"), peer.outbound);
    EXPECT_STREQ("Couldn't agree on a cipher with server", SSL_GetErrorText(0));
    EXPECT_EQ(SSL_FAILED, SSL_Handshake(c));
    EXPECT_EQ(Hex("8003 00 0001"), peer.outbound);  // nothing more goes out
}

TEST_F(SslHandshake, MalformedServerHellos)
{
    Bytes cert(40, 0x30);
    // An empty error means that the client gives up without telling the server; this holds for
    // hellos it cannot parse and for errors the server itself sent. The lengths must add up
    // exactly: one byte too many is refused like one too few.
    struct Case {
        const char *name;
        Bytes hello;
        const char *text;
        Bytes error;  // the ERROR sent, if any
    } cases[] = {
        {"short", Hex("0401"), "Server didn't say Hello", {}},
        {"error no cipher", Hex("00 0001"), "Couldn't agree on a cipher", {}},
        {"error other", Hex("00 0002"), "unexpected NO CERTIFICATE error from server", {}},
        {"error unknown", Hex("00 0107"), "unexpected UNKNOWN (0x0107) error from server", {}},
        {"type byte", ServerHello(cert, Hex("020080"), kId, 0, 5), "Expected Server-Hello message", {}},
        {"under 11", Hex("04 00 01 0002 0000 0000"), "Expected Server-Hello message", {}},
        {"one byte more", Cat({ServerHello(cert, Hex("020080"), kId), Hex("00")}),
         "Server-Hello message incomplete", {}},
        {"one byte less", ServerHello(cert, Hex("020080"), Bytes(kId.begin(), kId.end() - 1), 0, 4, 1, 1),
         "Server-Hello message incomplete", {}},
        {"specs not threes", ServerHello(cert, Hex("02008001"), kId),
         "Protocol Error: cipher specs from server corrupted", {}},
        {"id too short", ServerHello(cert, Hex("020080"), Hex("0102")),
         "Protocol Error: connection ID length(2) breaks protocol", {}},
        {"no certificate", ServerHello({}, Hex("020080"), kId), "Server didn't send a certificate",
         Hex("8003 00 0002")},
        {"certificate type", ServerHello(cert, Hex("020080"), kId, 0, 4, 2),
         "Server sent an unsupported certificate type (2)", Hex("8003 00 0006")},
        {"no specs", ServerHello(cert, {}, kId), "Couldn't agree on a cipher with server",
         Hex("8003 00 0001")},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(SSL_FAILED, AnswerHello(t.hello)) << t.name;
        EXPECT_STREQ(t.text, SSL_GetErrorText(0)) << t.name;
        // AnswerHello cleared the CLIENT-HELLO, so this also proves that nothing was sent where no
        // error is listed.
        EXPECT_EQ(t.error, peer.outbound) << t.name;
    }
}

// The texts a refusal takes from the program's string table, by number.
static const char *NumberedText(int id)
{
    // One static buffer serves all calls, so a text lasts only until the next one.
    static char text[32];
    snprintf(text, sizeof text, "[text %d]", id);
    return text;
}

TEST_F(SslHandshake, AnUnreadableCertificateIsRefusedAsSuch)
{
    // Bytes that are no certificate: the server is told BAD CERTIFICATE,
    // and the reason comes from the string table (none without one).
    for (bool source : {true, false}) {
        // The text source is global to the library. The last pass sets it to null, so later tests
        // do not inherit NumberedText.
        SSL_SetTextSource(source ? NumberedText : nullptr);
        EXPECT_EQ(SSL_FAILED, AnswerHello(ServerHello(Bytes(40, 0x30), Hex("020080"), kId)));
        std::string want = "Bad Certificate from server. Couldn't Authenticate.";
        if (source) want += "[text " + std::to_string(MSG_SSL_CERT_UNREADABLE) + "]";
        EXPECT_EQ(want, SSL_GetErrorText(0));
        // The offered spec was acceptable this time, so the refusal is about the certificate, with
        // code 0004, and not about the cipher.
        EXPECT_EQ(Hex("8003 00 0004"), peer.outbound);
    }
}

TEST_F(SslHandshake, ResumptionSkipsTheKeyExchange)
{
    Bytes master = Hex("0f0e0d0c0b0a09080706050403020100"), oldId = Hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    // Stored under the full name with its port, which must match the connection's server name
    // exactly to be found.
    SSL_CacheInsert(oldId.data(), 16, master.data(), 16, nullptr, 0, 2, "server.test:4433");
    SSL_SetServerName(c, "server.test:4433");
    EXPECT_EQ(0, SSL_Handshake(c));
    EXPECT_EQ(0, SSL_Handshake(c));
    Bytes hello = peer.Records().at(0);
    // The session id length is now 0010 instead of 0000, and the cached id stands between the
    // specs and the challenge.
    EXPECT_EQ(Cat({Hex("01 0002 0003 0010 0010 020080"), oldId}), Bytes(hello.begin(), hello.end() - 16));
    Bytes challenge = Challenge();

    // The server knows the session: keys come from the cached master key.
    peer.Clear(ServerHello({}, {}, kId, 1));
    unsigned char *k0, *k1;
    size_t n0, n1;
    // Both ends derive the keys from the cached master key, this connection's challenge and the
    // new connection id, so a resumed session still gets fresh keys.
    ASSERT_EQ(1, SSLCrypt_KeyMaterial(Hex("020080").data(), master.data(), 16, challenge.data(), 16,
                                      kId.data(), 16, &k0, &n0, &k1, &n1));
    // The first key is the one the server writes with, the second the one it reads with.
    peer.Keys(Bytes(k0, k0 + n0), Bytes(k1, k1 + n1));
    SSLCrypt_FreeMac(k0);
    SSLCrypt_FreeMac(k1);
    // SERVER-VERIFY returns the challenge encrypted, which proves that the server knows the master
    // key. The clear SERVER-HELLO took sequence number 0, so this record uses 1.
    peer.Secure(Cat({Hex("05"), challenge}));
    Bytes newId = Hex("b0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
    peer.Secure(Cat({Hex("06"), newId}));
    EXPECT_EQ(SSL_DONE, Handshake());
    // Record 0, the CLIENT-HELLO, was decoded as clear text earlier; encryption starts with record
    // 1.
    std::vector<Bytes> r = peer.Records(1);
    ASSERT_EQ(2u, r.size());  // no CLIENT-MASTER-KEY
    // CLIENT-FINISHED is type 03 followed by the connection id.
    EXPECT_EQ(Cat({Hex("03"), kId}), r[1]);
    const SSL_SessionSlot *slot = SSL_CacheLookup("server.test:4433");
    ASSERT_NE(nullptr, slot);
    // The cache entry takes the id from SERVER-FINISHED but keeps the old master key, so the next
    // connection can resume under the new id.
    EXPECT_EQ(newId, Bytes(slot->sessionId, slot->sessionId + 16));
    EXPECT_EQ(master, Bytes(slot->masterKey, slot->masterKey + 16));

    // Application data both ways over the resumed keys.
    EXPECT_EQ(14, Send(Text("GET / HTTP/1.0")));
    // Index 2 because Records returns all records so far: hello, finished and now this one.
    EXPECT_EQ(Text("GET / HTTP/1.0"), peer.Records(1).at(2));
    peer.Secure(Text("HTTP/1.0 200 OK"));
    unsigned char buf[64];
    EXPECT_EQ(15, Receive(buf, 64));
    EXPECT_EQ(0, memcmp(buf, "HTTP/1.0 200 OK", 15));
}

TEST_F(SslHandshake, LaterMessagesOfAResumedSession)
{
    Bytes master(16, 0x42);
    Bytes oldId(16, 0x43);
    // Each case breaks one step of an otherwise good resumption. A case with a wrong verify has no
    // finished message, since the client stops before it would read one.
    struct Case {
        const char *name;
        Bytes verify;     // instead of SERVER-VERIFY, or empty for the right one
        Bytes finished;   // the message after CLIENT-FINISHED
        const char *text;
        Bytes noCertificate;  // what the client must have answered
    } cases[] = {
        {"error during verify", Hex("00 0002"), {}, "unexpected NO CERTIFICATE error from server", {}},
        {"wrong challenge", Cat({Hex("05"), Bytes(16, 0)}), {}, "Server failed to send correct challenge data", {}},
        {"verify length", Hex("05 0102"), {}, "Incorrect length on Server-Verify message from server", {}},
        {"long session id", {}, Cat({Hex("06"), Bytes(17, 1)}),
         "Server-Finished SessionID is bigger than protocol allows (16 bytes max)", {}},
        {"bad certificate", {}, Hex("00 0004"), "Server didn't like client's certificate", {}},
        {"other error", {}, Hex("00 0001"), "Unexpected NO CIPHER error from server", {}},
        {"request twice", {}, Cat({Hex("07 01"), Bytes(16, 9)}),
         "Protocol Error: server request authentication twice", Hex("00 0002")},
        {"request length", {}, Cat({Hex("07 01"), Bytes(3, 9)}),
         "Get-Request-Certificate incorrect length from server", {}},
    };
    for (const Case &t : cases) {
        SSL_Destroy(c);
        c = SSL_New();
        peer.Reset();
        // Stored again for each case, so every pass starts from the same session whatever the
        // previous one did to the cache.
        SSL_CacheInsert(oldId.data(), 16, master.data(), 16, nullptr, 0, 2, "resume.test");
        SSL_SetServerName(c, "resume.test");
        SSL_Handshake(c);
        SSL_Handshake(c);
        Bytes challenge = Challenge();
        peer.Clear(ServerHello({}, {}, kId, 1));
        unsigned char *k0, *k1;
        size_t n0, n1;
        // The challenge is new on each connection, so the keys have to be derived again in every
        // pass.
        SSLCrypt_KeyMaterial(Hex("020080").data(), master.data(), 16, challenge.data(), 16, kId.data(),
                             16, &k0, &n0, &k1, &n1);
        peer.Keys(Bytes(k0, k0 + n0), Bytes(k1, k1 + n1));
        SSLCrypt_FreeMac(k0);
        SSLCrypt_FreeMac(k1);
        peer.Secure(t.verify.empty() ? Cat({Hex("05"), challenge}) : t.verify);
        if (!t.finished.empty()) {
            // A complete request has 18 bytes: type 07, one more byte and a 16-byte challenge. It
            // is sent twice, because the client answers the first and refuses only the repetition.
            // The request with a wrong length has 5 bytes and goes out once.
            if (t.finished[0] == 7 && t.finished.size() == 18) peer.Secure(t.finished);
            peer.Secure(t.finished);
        }
        EXPECT_EQ(SSL_FAILED, Handshake()) << t.name;
        EXPECT_STREQ(t.text, SSL_GetErrorText(0)) << t.name;
        if (!t.noCertificate.empty()) {
            std::vector<Bytes> r = peer.Records(1);
            // The hello, CLIENT-FINISHED and the NO CERTIFICATE answer to the first request; the
            // second request gets no reply.
            ASSERT_EQ(3u, r.size()) << t.name;
            EXPECT_EQ(t.noCertificate, r[2]) << t.name;
        }
        EXPECT_EQ(SSL_FAILED, SSL_Handshake(c));
    }
}

TEST_F(SslHandshake, NoNameNoSession)
{
    // Without a server name nothing is offered and nothing is stored.
    Bytes master(16, 1), id(16, 2);
    // Stores a session under the empty name, the one a connection without a server name might
    // otherwise match.
    SSL_CacheInsert(id.data(), 16, master.data(), 16, nullptr, 0, 2, "");
    EXPECT_EQ(0, SSL_Handshake(c));
    EXPECT_EQ(0, SSL_Handshake(c));
    Bytes hello = peer.Records().at(0);
    // The session id length after the specs length is 0000; an offered session would show 0010
    // there.
    EXPECT_EQ(Hex("01 0002 0003 0000 0010 020080"), Bytes(hello.begin(), hello.begin() + 12));
}
