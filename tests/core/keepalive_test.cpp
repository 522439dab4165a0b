#include "core/keepalive.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/host.h"
#include "core/netbuf.h"
#include "net_test_util.h"

namespace {

using nettest::Pair;

struct KeyCase {
    const char *kept;
    const char *key;
    int same;
};

TEST(KeepAliveKey, MatchesSchemeLoginPortAndHostInAnyCase)
{
    const KeyCase cases[] = {
        {nullptr, nullptr, 1}, // two anonymous FTP sessions
        {nullptr, "u\np", 0},
        {"u\np", nullptr, 0},
        {"u\np", "u\np", 1},
        {"u\np", "u\nP", 0},              // FTP keys go to the letter
        {"News:119", "news:119", 0},      // so do news keys
        {"http://Example.COM", "http://example.com", 1},
        {"http://example.com:8080", "http://EXAMPLE.com:8080", 1},
        {"http://example.com:8080", "http://example.com:8081", 0},
        {"http://example.com", "https://example.com", 0},
        {"http://a:b@example.com", "http://a:b@EXAMPLE.com", 1},
        {"http://a:b@example.com", "http://a:B@example.com", 0},
        {"http://a:b@example.com", "http://example.com", 0},
        {"http://example.com", "example.com", 0},
        {"http://one.example", "http://two.example", 0},
    };
    for (const KeyCase &c : cases)
        EXPECT_EQ(c.same, KeepAlive_SameKey(c.kept, c.key))
            << (c.kept ? c.kept : "(none)") << " / " << (c.key ? c.key : "(none)");
}

// A login key freed by a slot's close: what its bytes were as it was let go.
std::vector<std::string> g_freed;
char g_ownKey[64];

void RecordFree(void *block)
{
    // The test's own buffer: looked at, not freed.
    g_freed.push_back(std::string((const char *)block, sizeof g_ownKey));
}

int g_kindCloses;
void CountKindClose(KeepAliveSlot *)
{
    g_kindCloses++;
}

TEST(KeepAliveClose, WipesTheLoginKeyOfEveryKindAndEmptiesTheSlot)
{
    const int32_t kinds[] = {KEEP_FREE, KEEP_FTP, KEEP_NEWS, KEEP_MAIL, KEEP_HTTP};
    KeepAlive_SetKeyFree(RecordFree);
    for (int32_t kind : kinds) {
        g_freed.clear();
        memset(g_ownKey, 0, sizeof g_ownKey);
        strcpy(g_ownKey, "http://user:secret@example.com");
        KeepAliveSlot slot = {};
        slot.kind = kind;
        slot.idle = slot.inUse = 1;
        slot.address = 0x0100007fu;
        slot.port = 80;
        slot.socket = INVALID_SOCKET;
        slot.input = NetBuf_New(INVALID_SOCKET);
        slot.login = g_ownKey;
        KeepAlive_Close(&slot);
        ASSERT_EQ(1u, g_freed.size()) << kind;
        EXPECT_EQ(std::string(sizeof g_ownKey, '\0'), g_freed[0]) << "kind " << kind;
        EXPECT_EQ(nullptr, slot.login);
        EXPECT_EQ(KEEP_FREE, slot.kind);
        EXPECT_EQ(0, slot.idle);
        EXPECT_EQ(0, slot.inUse);
        EXPECT_EQ(0u, slot.address);
        EXPECT_EQ(0, slot.port);
        EXPECT_EQ(nullptr, slot.input);
        EXPECT_EQ(INVALID_SOCKET, slot.socket);
    }
    KeepAlive_SetKeyFree(nullptr);
    KeepAlive_Close(nullptr); // none is fine
}

TEST(KeepAliveClose, RunsOnlyTheSlotKindsOwnClose)
{
    KeepAlive_SetKindClose(KEEP_NEWS, CountKindClose);
    g_kindCloses = 0;
    KeepAliveSlot slot = {};
    slot.socket = INVALID_SOCKET;
    slot.kind = KEEP_FTP;
    KeepAlive_Close(&slot);
    EXPECT_EQ(0, g_kindCloses);
    slot.kind = KEEP_NEWS;
    KeepAlive_Close(&slot);
    EXPECT_EQ(1, g_kindCloses);
    KeepAlive_Close(&slot); // emptied: nothing of the kind's is left to close
    EXPECT_EQ(1, g_kindCloses);
    KeepAlive_SetKindClose(KEEP_NEWS, nullptr);
}

class KeepAliveFind : public nettest::NetEnv {};

TEST_F(KeepAliveFind, TakesTheQuietServingSlotNotInUseAndClosesAStaleOne)
{
    Pair quiet, stale, busy;
    ASSERT_TRUE(quiet.Open());
    ASSERT_TRUE(stale.Open());
    ASSERT_TRUE(busy.Open());
    HostAddr host = {};
    host.count = 1;
    host.addr[0] = nettest::Addr("127.0.0.1");
    char key1[] = "http://Example.com", key2[] = "http://example.com", key3[] = "http://example.com";
    KeepAliveSlot slots[3] = {};
    // The first serves but another load uses it; the second's peer has
    // closed; the third is the one to take.
    SOCKET sockets[3] = {busy.client, stale.client, quiet.client};
    char *keys[3] = {key1, key2, key3};
    for (int i = 0; i < 3; i++) {
        slots[i].kind = KEEP_HTTP;
        slots[i].address = nettest::Addr("127.0.0.1");
        slots[i].port = 80;
        slots[i].socket = sockets[i];
        slots[i].login = (char *)Mem_Alloc(strlen(keys[i]) + 1);
        strcpy(slots[i].login, keys[i]);
        if (i < 2) slots[i].next = &slots[i + 1];
    }
    slots[0].inUse = 1;
    WSock_closesocket(stale.peer);
    stale.peer = INVALID_SOCKET;
    ASSERT_TRUE(nettest::PumpUntil([&] { return Sock_Drain(stale.client) != 0; }));
    stale.client = INVALID_SOCKET; // the slot's close closes it

    KeepAliveWant want = {KEEP_HTTP, &host, 80, "http://EXAMPLE.com", nullptr};
    EXPECT_EQ(&slots[2], KeepAlive_Find(&slots[0], &want));
    EXPECT_EQ(KEEP_FREE, slots[1].kind);
    EXPECT_EQ(nullptr, slots[1].login);
    EXPECT_EQ(KEEP_HTTP, slots[0].kind);

    // A slot the caller holds is still a candidate; another port, kind or key is not.
    want.held = &slots[0];
    EXPECT_EQ(&slots[0], KeepAlive_Find(&slots[0], &want));
    KeepAliveWant other = want;
    other.port = 81;
    EXPECT_EQ(nullptr, KeepAlive_Find(&slots[0], &other));
    other = want;
    other.kind = KEEP_FTP;
    EXPECT_EQ(nullptr, KeepAlive_Find(&slots[0], &other));
    other = want;
    other.key = "https://example.com";
    EXPECT_EQ(nullptr, KeepAlive_Find(&slots[0], &other));

    slots[0].inUse = 0;
    KeepAlive_Close(&slots[0]);
    KeepAlive_Close(&slots[2]);
    busy.client = quiet.client = INVALID_SOCKET;
    quiet.Close();
    stale.Close();
    busy.Close();
}

} // namespace
