// What differs between Windows and POSIX, tested the same way on both (on Linux natively,
// for Windows under wine): files by UTF-8 path, replacing files that exist, settings in a
// Chinese folder, socket time-outs in milliseconds, time conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "delivery/HookSender.h"
#include "delivery/SmtpClient.h"
#include "platform/CurlRules.h"
#include "platform/Files.h"
#include "platform/TextRules.h"
#include "store/UrlTextFile.h"
#include "support/CCore.h"
#include "testsupport/TempDir.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#endif

using namespace sentrel;
using namespace sentrel::test;
namespace stdfs = std::filesystem;

namespace {

// A folder whose own name is Chinese, inside a fresh temporary one.
class ChineseDir {
  public:
    ChineseDir() { stdfs::create_directory(stdfs::u8path(Path())); }
    std::string Path() const { return m_tmp.File("哨兵测试"); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }

  private:
    TempDir m_tmp;
};

// Read through the platform's own open, by UTF-8 path.
std::string Slurp(const std::string& path) {
    std::string why;
    std::FILE* f = fs::Open(path, "rb", why);
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}


}  // namespace

TEST(PlatformFiles, ChineseNamesAndReplacingAnExistingFile) {
    ChineseDir dir;
    const std::string sub = dir.File("子目录/更深");
    std::string why;
    ASSERT_TRUE(fs::MakeDirs(sub, 0700, why)) << why;
    EXPECT_EQ(fs::Kind::kDir, fs::KindOf(sub));
    const std::string target = dir.File("子目录/列表.txt");
    EXPECT_EQ(fs::Kind::kMissing, fs::KindOf(target));
    for (const char* text : {"first", "second, longer", "third"}) {
        ASSERT_EQ(fs::Written::Whole, fs::WriteWhole(target, text, fs::Rights::LikeTarget, why)) << why;
        EXPECT_EQ(text, Slurp(target));
    }
    EXPECT_EQ(fs::Kind::kFile, fs::KindOf(target));
    // The real name on disk is the Chinese one, not a mangled narrow form.
    EXPECT_TRUE(stdfs::exists(stdfs::u8path(target)));
    std::size_t entries = 0;
    for (const auto& e : stdfs::directory_iterator(stdfs::u8path(dir.File("子目录")))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(2u, entries) << "no temporary file is left";
    EXPECT_TRUE(fs::Rename(target, target + ".bak"));
    EXPECT_TRUE(fs::Remove(target + ".bak"));
    EXPECT_FALSE(fs::Remove(target + ".bak"));
    EXPECT_EQ(ENOENT, errno);
}

TEST(PlatformFiles, ListsAndSettingsLiveInChineseFolders) {
    ChineseDir dir;
    const std::string list = dir.File("网址.txt");
    for (const std::vector<std::string>& urls :
         {std::vector<std::string>{"http://a.example/"},
          std::vector<std::string>{"http://b.example/", "http://中文.example/页"}}) {
        UrlFileResult out = ExportUrlFile(list, urls);
        ASSERT_TRUE(out.Ok()) << out.reason;
        std::vector<std::string> back;
        UrlFileResult in = ImportUrlFile(list, [&](std::string&& u) { back.push_back(u); });
        ASSERT_TRUE(in.Ok()) << in.reason;
        EXPECT_EQ(urls, back);
    }

    SetEnv("SENTREL_HOME", dir.Path());
    for (int i = 1; i <= 3; ++i) {
        CCore core;
        core.Set(keys::kInterval, i);
        core.Set(keys::kSendUser, "用户" + std::to_string(i));
        EXPECT_EQ("", core.SaveProblem()) << "save " << i;
        CCore again;
        EXPECT_EQ(i, again.Get(keys::kInterval)) << "every save after the first is kept";
        EXPECT_EQ("用户" + std::to_string(i), again.Get(keys::kSendUser));
    }
    UnsetEnv("SENTREL_HOME");
}

TEST(PlatformTime, ATimeIsWrittenOneWayWithItsOffsetAsRfc3339WritesIt) {
    // 2026-12-07 10:29:40 UTC.
    const std::time_t when = 1796639380;
    const std::string iso = FormatLocalTime(when, "%Y-%m-%dT%H:%M:%S%z");
    ASSERT_EQ(25u, iso.size()) << iso;
    EXPECT_TRUE(iso[19] == '+' || iso[19] == '-') << iso;
    EXPECT_EQ(':', iso[22]) << iso;
    EXPECT_EQ("100%", FormatLocalTime(when, "100%%"));
#ifndef _WIN32
    struct Zone {
        const char* tz;
        const char* shown;
    } zones[] = {
        {"UTC0", "2026-12-07T10:29:40+00:00"},
        {"CST-8", "2026-12-07T18:29:40+08:00"},
        {"NST3:30", "2026-12-07T06:59:40-03:30"},
    };
    const char* was = std::getenv("TZ");
    const std::string before = was ? was : "";
    for (const Zone& z : zones) {
        setenv("TZ", z.tz, 1);
        tzset();
        EXPECT_EQ(z.shown, FormatLocalTime(when, "%Y-%m-%dT%H:%M:%S%z")) << z.tz;
    }
    if (was)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
#endif
}

TEST(PlatformText, AnyBytesBecomeValidUtf8WithEachBadByteAReplacementCharacter) {
    const std::string r = "\xef\xbf\xbd";
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"},
        {"\xd6\xd0\xce\xc4", r + r + r + r},  // GBK of an older Windows version
        {"a\xe4\xb8", "a" + r + r},           // cut at the end
        {"\xc0\xaf", r + r},                  // overlong '/'
        {"\xed\xa0\x80", r + r + r},          // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\x80x", r + "x"},                   // a stray continuation byte
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(out, ValidUtf8(in)) << in;
}

TEST(PlatformText, AUrlIsShownWithoutItsPasswordAndLongTextIsCutWhole) {
    const std::pair<const char*, const char*> urls[] = {
        {"https://user:pw@host/p?q=a@b", "https://user:***@host/p?q=a@b"},
        {"http://u:p:q@h:81/", "http://u:***@h:81/"},
        {"https://user@host/", "https://user@host/"},
        {"https://host/a:b@c", "https://host/a:b@c"},
        {"not a url", "not a url"},
    };
    for (const auto& [in, out] : urls) EXPECT_EQ(out, WithoutPassword(in)) << in;
    EXPECT_EQ("ab", CutText("ab", 2));
    EXPECT_EQ("中文…", CutText("中文字", 2));
}

TEST(PlatformCurl, OneTableNamesTheFailuresOfPagesMailsAndHooks) {
    const std::pair<CURLcode, const char*> cases[] = {
        {CURLE_COULDNT_CONNECT, "连接被拒绝"},     {CURLE_OPERATION_TIMEDOUT, "超时"},
        {CURLE_COULDNT_RESOLVE_HOST, "无法解析域名"}, {CURLE_PEER_FAILED_VERIFICATION, "证书无效"},
        {CURLE_SSL_CONNECT_ERROR, "TLS 握手失败"},   {CURLE_USE_SSL_FAILED, "服务器不支持 STARTTLS"},
        {CURLE_ABORTED_BY_CALLBACK, "已取消"},       {CURLE_RECV_ERROR, "网络错误"},
    };
    for (const auto& [code, reason] : cases) EXPECT_EQ(reason, NetReason(NetFailureOf(code))) << code;
    EXPECT_EQ(NetFailure::None, NetFailureOf(CURLE_OK));
}

TEST(PlatformCurl, OneRuleSaysWhatIsAWebAddressForPagesTheBrowserAndHooks) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com/", true},       {"HTTPS://Example.com/新闻", true}, {"Http://a/b c", true},
        {"ftp://example.com/", false},       {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
        {"example.com/no-scheme", false},    {"", false},                       {"http://", false},
    };
    for (const auto& [url, web] : cases) {
        EXPECT_EQ(web, IsWebUrl(url)) << url;
        std::string problem;
        // A hook takes the same addresses, less those its request line would not carry as
        // written (a blank, a byte beyond ASCII).
        const std::string text = url;
        if (std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
            EXPECT_EQ(web, HookUrlUsable(url, problem)) << url;
        }
    }
}

TEST(PlatformTime, LocalAndUtc) {
    std::tm t{};
    ASSERT_TRUE(UtcTime(1796547903, t));
    EXPECT_EQ(2026 - 1900, t.tm_year);
    EXPECT_EQ(11, t.tm_mon);
    EXPECT_EQ(6, t.tm_mday);
    EXPECT_EQ(9, t.tm_hour);
    ASSERT_TRUE(LocalTime(1796547903, t));
    EXPECT_EQ(2026 - 1900, t.tm_year);
}

TEST(PlatformSockets, HandlesAndTimeoutsInMilliseconds) {
#ifdef _WIN32
    static_assert(sizeof(SocketHandle) == sizeof(void*), "SOCKET is pointer-sized");
#endif
    int major = 0, minor = 0;
    ASSERT_EQ(0, SocketStartup(major, minor));
    EXPECT_EQ(2, major);
    EXPECT_EQ(2, minor);
    // A listener of the platform's own, on a free loopback port.
#ifdef _WIN32
    SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
#else
    int l = socket(AF_INET, SOCK_STREAM, 0);
#endif
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(l, 4));
#ifdef _WIN32
    int len = sizeof a;
#else
    socklen_t len = sizeof a;
#endif
    ASSERT_EQ(0, getsockname(l, reinterpret_cast<sockaddr*>(&a), &len));

    CSmtpClient mail;
    mail.SetTimeouts(1000, 5000);
    SocketHandle s = mail.OpenConnection("127.0.0.1", ntohs(a.sin_port));
    ASSERT_NE(kNoSocket, s) << mail.GetError();
    EXPECT_EQ(5000, SocketReceiveTimeout(s)) << "5 s stays 5 s, not 5 ms";

    // A silent server: one reply line waits out its deadline, then fails.
    CSmtpConnection quiet;
    quiet.Adopt(s, 300);
    char line[64];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SmtpErrors::kRecvFailed, quiet.ReadLine(line, sizeof line));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(3));
    quiet.Close();
    CloseSocket(static_cast<SocketHandle>(l));
    SocketCleanup();
}

#ifndef _WIN32
#define WM_USER 0x0400  // as the Windows headers define it
#endif
#include "base/ThreadMessages.h"

TEST(PlatformMessages, ProgramMessagesLiveBesideTheSystemsWmUser) {
    // With the Windows headers in, a constant named WM_USER would not even compile.
    EXPECT_EQ(WM_USER + 1u, WM_PAGE_UPDATED);
    EXPECT_EQ(WM_USER + 2u, WM_WATCH_ENDED);
    EXPECT_EQ(WM_USER + 3u, WM_MAIL_RESULT);
    EXPECT_EQ(WM_USER + 4u, WM_PAGE_SIZE);
}

TEST(PlatformSecrets, TheMailPasswordIsSealedWhereThePlatformCanAndOldFilesStillRead) {
    ChineseDir dir;
    SetEnv("SENTREL_HOME", dir.Path());
    const std::string ini = dir.File("sentrel.ini");
    {
        CCore core;
        core.Set(keys::kSendPwd, "pw-秘密\\x");
        ASSERT_EQ("", core.SaveProblem());
    }
    const std::string file = Slurp(ini);
#ifdef _WIN32
    EXPECT_EQ(std::string::npos, file.find("pw-秘密")) << file;
    EXPECT_NE(std::string::npos, file.find("sendpwd=dpapi:")) << file;
#else
    EXPECT_NE(std::string::npos, file.find("sendpwd=pw-秘密\\\\x")) << file;
#endif
    CCore again;
    EXPECT_EQ("pw-秘密\\x", again.Get(keys::kSendPwd));

    // A file of an older version holds the password as it is.
    {
        std::string why;
        std::FILE* f = fs::Open(ini, "wb", why);
        ASSERT_TRUE(f) << why;
        std::fputs("sendpwd=plain-old\n", f);
        std::fclose(f);
    }
    CCore old;
    EXPECT_EQ("plain-old", old.Get(keys::kSendPwd));
    EXPECT_EQ("", old.ConfigProblem());
    UnsetEnv("SENTREL_HOME");
}
