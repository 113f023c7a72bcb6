// sentrel-watch with a row's own ways to its page: a proxy, headers, a session; what it
// refuses, what --list shows of them, and that with a proxy nothing reaches a site but
// through it.
#include <gtest/gtest.h>

#include "WatchFixture.h"
#include "testsupport/HookReceiver.h"
#include "testsupport/TestProxy.h"

using namespace sentrel;
using namespace sentrel::test;
using namespace std::chrono_literals;

TEST(WatchAccess, WaysToAPageAreCheckedAtAddAndShownMasked) {
    Profile p;
    p.List({});
    const std::string url = "http://127.0.0.1:1/page";
    struct Bad {
        std::vector<std::string> args;
        const char* named;  // what the complaint names
    };
    const Bad bad[] = {
        {{"--header", "X-Evil: a\r\nInjected: 1"}, "X-Evil"},
        {{"--header", "Bad Name: v"}, "Bad Name"},
        {{"--header", "NoColon"}, "NoColon"},
        {{"--header", "Accept: ok", "--header", "(x): y"}, "(x)"},
        {{"--proxy", "ftp://127.0.0.1:21"}, "ftp://127.0.0.1:21"},
        {{"--proxy", "http://u:secret@127.0.0.1:3128/path"}, "http://u:***@127.0.0.1:3128/path"},
        {{"--session", "my session"}, "my session"},
        {{"--session", "shop", "--compare", "size"}, "--session"},
    };
    int code = -1;
    for (const Bad& b : bad) {
        std::vector<std::string> args = {"--add", url};
        args.insert(args.end(), b.args.begin(), b.args.end());
        const std::string said = p.Errors(args, &code);
        EXPECT_EQ(2, code) << b.named;
        EXPECT_NE(std::string::npos, said.find(b.named)) << said;
        EXPECT_EQ(std::string::npos, said.find("secret")) << said;
    }
    EXPECT_TRUE(p.Stored().empty());

    EXPECT_EQ("", p.Run({"--add", url, "--proxy", "socks5h://me:pa%20ss@127.0.0.1:1080", "--header", "Cookie: sid=1",
                         "--header", "Authorization: Bearer x", "--header", "Accept-Language: zh-CN",
                         "--header", "User-Agent: Mine"},
                        &code));
    EXPECT_EQ(0, code);
    EXPECT_EQ("", p.Run({"--add", url + "2", "--session", "shop-1"}, &code));
    EXPECT_EQ("", p.Run({"--add", url + "3", "--proxy", "none"}, &code));
    const std::string out = p.Run({"--list", "--json"}, &code);
    EXPECT_NE(std::string::npos, out.find("\"proxy\":\"socks5h://me:***@127.0.0.1:1080\"")) << out;
    EXPECT_NE(std::string::npos,
              out.find("\"headers\":[\"Cookie: ***\",\"Authorization: ***\",\"Accept-Language: zh-CN\","
                       "\"User-Agent: Mine\"]"))
        << out;
    EXPECT_NE(std::string::npos, out.find("\"alert_if\":[],\"proxy\":null,\"headers\":null,\"session\":\"shop-1\""))
        << out;
    EXPECT_NE(std::string::npos, out.find("\"proxy\":\"none\""));
    EXPECT_EQ(std::string::npos, out.find("pa%20ss"));
    const std::vector<UrlRow> rows = p.Stored();
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("Cookie: sid=1\nAuthorization: Bearer x\nAccept-Language: zh-CN\nUser-Agent: Mine", rows[0].headers);
    EXPECT_EQ("socks5h://me:pa%20ss@127.0.0.1:1080", rows[0].proxy);
    EXPECT_EQ("shop-1", rows[1].session);
    EXPECT_EQ("1", rows[1].render);
}

TEST(WatchAccess, WithAProxySetNothingReachesTheSiteButThroughItAndAFailingProxyIsToldAsSuch) {
    Site site;
    HookReceiver hook;
    TestProxy programProxy({}), rowProxy({TestProxy::Kind::Socks5, "", "", 0});
    RefusingPort closed;
    Profile p;
    p.List({});
    WriteFile(p.home.File("sentrel.ini"), "proxy=" + programProxy.Url("http") + "\nwebhook=" + hook.Url() + "\n");
    int code = -1;
    p.Run({"--add", site.server.Url("/a"), "--header", "X-Row: a"}, &code);
    p.Run({"--add", site.server.Url("/b"), "--compare", "text", "--proxy", rowProxy.Url("socks5")}, &code);
    p.Run({"--add", site.server.Url("/c"), "--proxy", "http://127.0.0.1:" + std::to_string(closed.Port())}, &code);
    const std::string out = p.Run({"--once"}, &code);
    EXPECT_EQ(2, code) << out;
    EXPECT_NE(std::string::npos, out.find("代理出错：连接被拒绝")) << out;
    EXPECT_NE(std::string::npos, out.find(site.server.Url("/c"))) << out;
    // /a through the program's proxy, /b through its own; the hook of the failure too.
    EXPECT_TRUE(hook.WaitFor(1, 20s));
    const std::vector<std::string> heads = programProxy.Heads();
    int a = 0, hooks = 0;
    for (const std::string& h : heads) {
        a += h.find("GET /a ") == 0 && h.find("X-Row: a\r\n") != std::string::npos;
        hooks += h.find("POST /hook ") == 0;
    }
    EXPECT_EQ(1, a);
    EXPECT_EQ(1, hooks);
    EXPECT_EQ(1, rowProxy.Carried());
    EXPECT_EQ(2, site.server.RequestCount()) << "every request of the site came through a proxy";
    const std::vector<UrlRow> rows = p.Stored();
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("100", rows[0].kbsize);
    EXPECT_EQ("0", rows[2].kbsize) << "a failing proxy is no size";
}

TEST(WatchAccess, AProgramProxyThatDoesNotReadIsNamedAtStartAndNothingGoesDirect) {
    Site site;
    Profile p;
    p.List({});
    WriteFile(p.home.File("sentrel.ini"), "proxy=gopher://me:secret@127.0.0.1:70\n");
    int code = -1;
    p.Run({"--add", site.server.Url("/a")}, &code);
    const std::string said = p.Errors({"--once"}, &code);
    EXPECT_EQ(2, code);
    EXPECT_NE(std::string::npos, said.find("proxy=")) << said;
    EXPECT_NE(std::string::npos, said.find("gopher://me:***@127.0.0.1:70")) << said;
    EXPECT_EQ(std::string::npos, said.find("secret")) << said;
    EXPECT_EQ(0, site.server.RequestCount()) << "a proxy that does not read is never a way around it";
}
