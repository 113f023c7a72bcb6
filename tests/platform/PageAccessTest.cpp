// What reads as a proxy, a header and a session's name, and how they are shown.
#include <gtest/gtest.h>

#include "platform/PageAccess.h"

using namespace sentrel;

TEST(PageAccess, WhatReadsAndHowItIsShown) {
    struct Case {
        const char* proxy;
        bool ok;
    };
    const Case proxies[] = {
        {"", true},
        {"none", true},
        {"http://proxy.example:3128", true},
        {"HTTPS://proxy.example", true},
        {"socks5://u:p@127.0.0.1:1080", true},
        {"socks5h://[::1]:1080/", true},
        {"ftp://proxy.example", false},
        {"socks4://proxy.example", false},
        {"proxy.example:3128", false},
        {"http://proxy.example/path", false},
        {"http://proxy.example/?q", false},
        {"http://", false},
        {"http://pro xy:1", false},
    };
    for (const Case& c : proxies) {
        std::string problem;
        EXPECT_EQ(c.ok, CheckProxy(c.proxy, problem)) << c.proxy << ": " << problem;
    }
    std::string problem;
    EXPECT_FALSE(CheckProxy("gopher://u:secret@host", problem));
    EXPECT_EQ(std::string::npos, problem.find("secret")) << problem;
    EXPECT_EQ("socks5h://u:***@h:1", MaskedProxy("socks5h://u:pw@h:1"));

    const Case headers[] = {
        {"Cookie: a=1; b=2", true},       {"X-Empty:", true},           {"Accept-Language: zh-CN, en;q=0.8", true},
        {"Bad Name: v", false},           {"NoColon", false},           {": value", false},
        {"X: a\r\nY: b", false},          {"X: a\nb", false},          {"Name\xC3\xA9: v", false},
    };
    for (const Case& c : headers) {
        problem.clear();
        EXPECT_EQ(c.ok, CheckHeader(c.proxy, problem)) << c.proxy;
    }
    EXPECT_FALSE(CheckHeader(std::string("X: a\0b", 6), problem));
    EXPECT_EQ("Cookie: ***", MaskedHeader("Cookie: sid=1"));
    EXPECT_EQ("authorization: ***", MaskedHeader("authorization: Basic eA=="));
    EXPECT_EQ("Proxy-Authorization: ***", MaskedHeader("Proxy-Authorization: x"));
    EXPECT_EQ("Accept: */*", MaskedHeader("Accept: */*"));
    EXPECT_EQ((std::vector<std::string>{"A: 1", "B: 2"}), HeaderLines("A: 1\r\n\n  \nB: 2"));
    EXPECT_EQ("A: 1\nB: 2", StoredHeaders({"A: 1", "B: 2"}));

    for (const char* name : {"shop", "a_b-C9", "x"}) EXPECT_TRUE(CheckSessionName(name, problem)) << name;
    for (const std::string& name : {std::string(), std::string("a b"), std::string("../x"), std::string(65, 'a'),
                                    std::string("caf\xC3\xA9")})
        EXPECT_FALSE(CheckSessionName(name, problem)) << name;
}

TEST(PageAccess, TheRowsProxyComesFirstThenTheProgramsAndNoneIsDirect) {
    EXPECT_EQ(ProxyChoice::Url, ChooseProxy("http://row:1", "http://program:1").kind);
    EXPECT_EQ("http://row:1", ChooseProxy("http://row:1", "http://program:1").url);
    EXPECT_EQ("http://program:1", ChooseProxy("", "http://program:1").url);
    EXPECT_EQ(ProxyChoice::Direct, ChooseProxy("none", "http://program:1").kind);
    EXPECT_EQ(ProxyChoice::Direct, ChooseProxy("", "none").kind);
    EXPECT_EQ(ProxyChoice::Environment, ChooseProxy("", "").kind);
}
