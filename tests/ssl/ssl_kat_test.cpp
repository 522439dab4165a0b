// Known answers from an SSL 2 session recorded between another client and
// server (tests/ssl/ssl2_record.py): key material from its secrets, its
// server records read, MAC-checked and decrypted by our record layer, and
// its client records rebuilt byte for byte by our record writer.
#include "ssl_peer.h"

#include "crypto/crypthost.h"
#include "ssl/sslhs.h"
#include "ssl/sslrec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string.h>

namespace {

// Replays a recorded session against the record layer without a socket. Load sorts the fixture
// into named values and the records of each side, and SetUp uses them to put a connection where
// the client stood after its first two records and the server's first. From there the tests feed
// server records in through peer.inbound, or send known plaintext and compare peer.outbound with
// the recording. Each test loads the session afresh, so keys and sequence numbers always start
// from the same point.
struct Session {
    std::map<std::string, Bytes> values;
    std::vector<Bytes> client, server;
};

Session Load()
{
    Session s;
    std::ifstream in(std::string(CORVEX_TEST_DIR) + "/ssl/fixtures/ssl2_session.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, hex;
        words >> name >> hex;
        // Repeated lines append in file order, and the tests rely on that order: client[2] must be
        // the finished message and client[3] the request. Any other name that repeats replaces its
        // earlier value.
        if (name == "client") s.client.push_back(Hex(hex));
        else if (name == "server") s.server.push_back(Hex(hex));
        else s.values[name] = Hex(hex);
    }
    return s;
}

Bytes Cat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

struct SslKnownAnswers : ::testing::Test {
    Session s = Load();
    SslPeer peer;
    SSL_Connection *c = nullptr;
    Bytes key0, key1;

    void SetUp() override
    {
        ASSERT_EQ(4u, s.client.size());
        ASSERT_GE(s.server.size(), 4u);
        g_peer = &peer;
        SslPeer_Install();
        c = SSL_New();
        unsigned char *k0, *k1;
        size_t n0, n1;
        const Bytes &challenge = s.values["challenge"], &id = s.values["connection_id"],
                    &master = s.values["master"];
        ASSERT_EQ(1, SSLCrypt_KeyMaterial(s.values["spec"].data(), master.data(), master.size(),
                                          challenge.data(), challenge.size(), id.data(), id.size(),
                                          &k0, &n0, &k1, &n1));
        // Copied into vectors first, because the buffers from the library are released just below.
        key0.assign(k0, k0 + n0);
        key1.assign(k1, k1 + n1);
        SSLCrypt_FreeMac(k0);
        SSLCrypt_FreeMac(k1);
        // The client's side after CLIENT-HELLO and CLIENT-MASTER-KEY, and
        // after the server's clear SERVER-HELLO.
        c->clientRole = 1;
        memcpy(c->cipherSpec, s.values["spec"].data(), 3);
        c->cipherKind = SSL_MatchCipherSpec(c->cipherSpec);
        memcpy(c->challenge, challenge.data(), challenge.size());
        c->challengeLength = (uint16_t)challenge.size();
        memcpy(c->masterKey, master.data(), master.size());
        c->masterKeyLength = (uint16_t)master.size();
        memcpy(c->connectionId, id.data(), id.size());
        c->connectionIdLength = (uint16_t)id.size();
        // Works from the spec, challenge, master key and connection id filled in above, and leaves
        // the keys that the two install calls need.
        ASSERT_EQ(0, SSL_DeriveKeys(c));
        ASSERT_EQ(0, SSL_InstallReadCipher(c));
        ASSERT_EQ(0, SSL_InstallWriteCipher(c));
        // Clear records count too, and the number goes into each MAC: the server has sent one
        // record and the client two. Starting at 0 would make the first check fail.
        c->readSequence[3] = 1;
        c->writeSequence[3] = 2;
    }
    void TearDown() override
    {
        SSL_Destroy(c);
        // The peer is a member of the fixture and dies with it, so the global must not keep
        // pointing there.
        g_peer = nullptr;
    }
};

}  // namespace

TEST_F(SslKnownAnswers, KeyMaterialMatchesTheServers)
{
    EXPECT_EQ(s.values["key_material"], Cat(key0, key1));
    // The client reads with the first key and writes with the second; swapped, neither direction
    // would match the recording.
    EXPECT_EQ(key0, Bytes(c->readKey, c->readKey + c->readKeyLength));
    EXPECT_EQ(key1, Bytes(c->writeKey, c->writeKey + c->writeKeyLength));
}

TEST_F(SslKnownAnswers, ServerRecordsDecryptAndVerify)
{
    // Starts at 1 because the clear SERVER-HELLO is already counted in the sequence. The rest is
    // joined into one stream, so the reader has to find the record borders itself.
    for (size_t i = 1; i < s.server.size(); i++) peer.inbound.insert(peer.inbound.end(), s.server[i].begin(), s.server[i].end());
    peer.closed = true;
    unsigned char buffer[SSL_HANDSHAKE_BUFFER];
    int n = 0;
    // A result of 0 means the record is not complete yet; the bound turns a stuck reader into a
    // failure instead of a hang.
    for (int k = 0; k < 10 && (n = SSL_ReadHandshakeRecord(c, buffer)) == 0; k++) {
    }
    EXPECT_EQ(Cat(Bytes{5}, s.values["challenge"]), Bytes(buffer, buffer + n));
    EXPECT_EQ(0, SSL_ParseServerVerify(c, buffer, n));
    // No handshake driver runs between the two reads, so the test clears the reader's state bits
    // itself before the next record.
    c->state &= ~(uint32_t)SSL_READ_MASK;
    for (int k = 0; k < 10 && (n = SSL_ReadHandshakeRecord(c, buffer)) == 0; k++) {
    }
    ASSERT_EQ(17, n);  // SERVER-FINISHED with a 16-byte session id
    EXPECT_EQ(6, buffer[0]);
    // Then the page, whatever records it took, up to the peer's close.
    c->state = SSL_HANDSHAKE_DONE;
    std::string page;
    // Up to 100 reads of 100 bytes, so a page beyond 10000 bytes would not be read to its end.
    for (int k = 0; k < 100; k++) {
        int status = 0;
        n = SSL_ReceiveData(&status, c, buffer, 100);
        ASSERT_NE(SSL_FAILED, status) << SSL_GetErrorText(0);
        if (status == SSL_DONE && n == 0) break;
        page.append((const char *)buffer, (size_t)n);
    }
    EXPECT_EQ(0u, page.find("HTTP/1.0 200 OK\r\n"));
    EXPECT_NE(std::string::npos, page.find("<title>Secure page</title>"));
    // One record was counted in SetUp and size - 1 were read here, which makes size. Only the low
    // byte is compared, hence the cast.
    EXPECT_EQ((unsigned char)s.server.size(), c->readSequence[3]);
}

TEST_F(SslKnownAnswers, ClientRecordsAreRebuiltExactly)
{
    c->state = SSL_HANDSHAKE_DONE;
    // The finished message is type byte 3 and the connection id; sent as plain data, it passes
    // through the same record writer.
    Bytes finished = Cat(Bytes{3}, s.values["connection_id"]);
    int status = 0;
    for (int k = 0; k < 10 && status == 0; k++)
        SSL_SendData(&status, c, finished.data(), (int)finished.size());
    ASSERT_EQ(SSL_DONE, status);
    EXPECT_EQ(s.client[2], peer.outbound);
    // Only the captured bytes are cleared. The cipher state and sequence number carry on, so the
    // request matches only when sent second.
    peer.outbound.clear();
    const Bytes &request = s.values["request"];
    status = 0;
    for (int k = 0; k < 10 && status == 0; k++)
        SSL_SendData(&status, c, request.data(), (int)request.size());
    ASSERT_EQ(SSL_DONE, status);
    EXPECT_EQ(s.client[3], peer.outbound);
}
