// sentrel-probe prints what the watcher's probe measures, one line per URL.
#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "testsupport/Process.h"
#include "testsupport/ScriptPages.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestServer.h"

using namespace sentrel::test;

TEST(ProbeCommand, PrintsOneSizePerUrlInOrder) {
    TestHttpServer server([](TestServer::Conn& c, const std::string& head, int) {
        if (head.find("GET /a ") == 0)
            c.Write(TestHttpServer::Response("200 OK", "Content-Length: 1234\r\n", ""));
        else if (head.find("GET /b ") == 0)
            c.Write(TestHttpServer::Response("200 OK", "Connection: close\r\n", "x\ny\n"));
        else
            c.Write(TestHttpServer::Response("404 Not Found", "Content-Length: 0\r\n", ""));
        c.Close();
    });
    int code = -1;
    std::string out = RunAndCapture({SENTREL_BIN_DIR "/sentrel-probe", server.Url("/a"),
                                     server.Url("/b"), server.Url("/c"), "not a url"},
                                    &code);
    EXPECT_EQ(0, code);
#ifdef _WIN32
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());  // console line ends
#endif
    EXPECT_EQ("1234\n6\n0\n0\n", out);
}

TEST(ProbeCommand, WithoutArgumentsExplainsItself) {
    int code = -1;
    RunAndCapture({SENTREL_BIN_DIR "/sentrel-probe"}, &code);
    EXPECT_EQ(2, code);
}

#ifdef __linux__
// Most runs only measure sizes: the text libraries (libxml2, and ICU with it; PCRE2) are
// loaded by a run that reads a text or a rule, not at every start.
TEST(ProbeCommand, LoadsTheTextLibrariesOnlyWhenATextOrARuleNeedsThem) {
    TestHttpServer server([](TestServer::Conn& c, const std::string&, int) {
        c.Write(TestHttpServer::Response("200 OK", "Content-Type: text/html\r\n", "<p>a</p><p>b</p>"));
        c.Close();
    });
    auto opened = [&](std::vector<std::string> args) {
        args.insert(args.begin(), SENTREL_BIN_DIR "/sentrel-probe");
        int code = -1;
        const std::string log = OpenedLibraries(args, &code);
        EXPECT_EQ(0, code);
        EXPECT_NE(std::string::npos, log.find("file=libcurl")) << "the log is read";
        return std::make_pair(log.find("file=libxml2") != std::string::npos,
                              log.find("file=libpcre2-8") != std::string::npos);
    };
    using Loaded = std::pair<bool, bool>;  // libxml2, PCRE2
    EXPECT_EQ(Loaded(false, false), opened({server.Url("/")})) << "a size";
    EXPECT_EQ(Loaded(true, false), opened({"--text", server.Url("/")})) << "a page's text";
    EXPECT_EQ(Loaded(true, true), opened({"--text", "--ignore", "/^b/", server.Url("/")})) << "a rule";
    EXPECT_EQ(Loaded(true, false), opened({"--text", "--select", "//p[2]", server.Url("/")})) << "an XPath";
}
#endif

#ifndef _WIN32
// Its reasons follow the language the other programs speak, and a password never shows.
TEST(ProbeCommand, SaysWhyInTheProgramsLanguageWithoutThePassword) {
    TempDir home;
    struct Case {
        const char* locale;
        const char* setting;  // sentrel.ini's language=
        const char* reason;
    } cases[] = {
        {"LC_ALL=en_US.UTF-8", "", "connection refused"},
        {"LC_ALL=C.UTF-8", "", "连接被拒绝"},
        {"LC_ALL=C.UTF-8", "en", "connection refused"},
        {"LC_ALL=en_US.UTF-8", "zh", "连接被拒绝"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.setting);
        WriteFile(home.File("sentrel.ini"), std::string("language=") + c.setting + "\n");
        int fd = -1;
        const pid_t pid = SpawnReading({SENTREL_BIN_DIR "/sentrel-probe", "--text", "http://user:secret@127.0.0.1:9/"},
                                       &fd, {"SENTREL_HOME=" + home.Path(), c.locale, "LANGUAGE="},
                                       home.File("stderr"));
        std::string line;
        while (ReadLineFrom(fd, line)) {
        }
        ::close(fd);
        EXPECT_EQ(0, WaitExit(pid, std::chrono::seconds(10)));
        const std::string said = ReadFile(home.File("stderr"));
        EXPECT_NE(std::string::npos, said.find(std::string("http://user:***@127.0.0.1:9/: ") + c.reason)) << said;
        EXPECT_EQ(std::string::npos, said.find("secret")) << said;
    }
}

TEST(ProbeCommand, RendersAPageBuiltByScriptAndFailsWithTheReason) {
    ScriptSite site;
    TestBrowser browser;
    ASSERT_FALSE(browser.Path().empty()) << "no Chromium: scripts/deps.sh --test installs it";
    const std::vector<std::string> env = {"SENTREL_BROWSER=" + browser.Path()};
    int code = -1;
    const std::string probe = SENTREL_BIN_DIR "/sentrel-probe";
    EXPECT_EQ("Loading…\n", RunAndCapture({probe, "--text", "--select", "#app", site.Url("/shell")}, &code, env))
        << "without a browser, the shell the server sends";
    EXPECT_EQ("Price 42\nStock 3\n",
              RunAndCapture({probe, "--text", "--render", "--select", "#app", site.Url("/shell")}, &code, env));
    EXPECT_EQ(0, code);
    EXPECT_EQ("Price 42\n", RunAndCapture({probe, "--text", "--render", "--select", "#app", "--ignore", "/^Stock/",
                                           site.Url("/missing"), site.Url("/shell")},
                                          &code, env));
    EXPECT_EQ(2, code) << "a page that fails";
    EXPECT_EQ(2, browser.Starts()) << "one browser for each run";
    RunAndCapture({probe, "--render", site.Url("/shell")}, &code, env);
    EXPECT_EQ(2, code) << "--render needs --text";
}
#endif
