// The Preferences pages' text rules: proxies as host and port, and the
// preferred-language list.
#include <gtest/gtest.h>

#include <string>

#include "ui/prefpage_text.h"

TEST(PrefPageText, ProxySettingSplitsIntoHostAndPort)
{
    struct Case {
        const char *setting, *host, *port;
    } cases[] = {
        {"http://proxy.example:3128/", "proxy.example", "3128"},
        {"http://ftpgate/", "ftpgate", "80"},
        {"http://gate", "gate", "80"},
        {"http://", "", ""},
        {"", "", ""},
        {"http://h:8080/path/", "h", "8080"},
    };
    for (const Case &c : cases) {
        // Both buffers start unset, so even the cases with empty results need PrefPage_SplitProxy
        // to write a terminator.
        char host[64], port[16];
        PrefPage_SplitProxy(c.setting, host, sizeof host, port, sizeof port);
        EXPECT_STREQ(host, c.host) << c.setting;
        EXPECT_STREQ(port, c.port) << c.setting;
    }
}

// A port that is empty, not a number or 0 is written as 80, while an empty host empties the whole
// setting whatever the port.
TEST(PrefPageText, HostAndPortComposeTheSetting)
{
    struct Case {
        const char *host, *port, *setting;
    } cases[] = {
        {"proxy.example", "3128", "http://proxy.example:3128/"},
        {"proxy.example", "", "http://proxy.example:80/"},
        {"proxy.example", "abc", "http://proxy.example:80/"},
        {"proxy.example", "0", "http://proxy.example:80/"},
        {"", "3128", ""},
    };
    for (const Case &c : cases) {
        char setting[1025];
        PrefPage_ComposeProxy(setting, sizeof setting, c.host, c.port);
        EXPECT_STREQ(setting, c.setting) << c.host << ":" << c.port;
        // What is written reads back as it was entered.
        if (c.host[0]) {
            // Only the host is compared, since the port may have been replaced: "abc" comes back
            // as "80".
            char host[64], port[16];
            PrefPage_SplitProxy(setting, host, sizeof host, port, sizeof port);
            EXPECT_STREQ(host, c.host);
        }
    }
    char small[16];
    // The full setting needs 35 characters and a terminator. In 16 bytes the result is empty, not
    // a shortened address.
    PrefPage_ComposeProxy(small, sizeof small, "a-very-long-host.example", "80");
    EXPECT_STREQ(small, "");
}

TEST(PrefPageText, LanguageSettingPicksItsEntryAndBack)
{
    struct Case {
        const char *setting;
        int index;
        const char *code;
    } cases[] = {
        {"de", 1, "de"}, {"", 0, "en"}, {"zh", 9, "zh"}, {"xx", 0, "en"}, {"en", 0, "en"},
    };
    for (const Case &c : cases) {
        int index = PrefPage_LanguageIndex(c.setting);
        EXPECT_EQ(index, c.index) << c.setting;
        char code[8];
        // The code is taken from the index, not from the setting, so the unknown "xx" falls to
        // entry 0 and comes back as "en".
        PrefPage_LanguageCode(index, code, sizeof code);
        EXPECT_STREQ(code, c.code);
    }
    EXPECT_STREQ(PrefPage_LanguageName(3), "French (fr)");
}
