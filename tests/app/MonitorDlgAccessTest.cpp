// The window's ways to a page: a row's proxy, headers and session entered in the URL
// dialog, checked as sentrel-watch checks them, and its probes going only through the
// proxy with the headers.
#include <gtest/gtest.h>
#include <wx/testing.h>

#include "ModalHook.h"
#include "MonitorFixture.h"
#include "WindowDriver.h"
#include "app/Menus.h"
#include "app/MonitorDlg.h"
#include "app/UrlDlg.h"
#include "testsupport/TestProxy.h"

using namespace sentrel;
using namespace sentrel::test;
using namespace std::chrono_literals;

namespace {

class WithAccess : public wxExpectDismissableModal<CUrlDlg> {
  public:
    WithAccess(std::string url, std::string proxy) : wxExpectDismissableModal<CUrlDlg>(wxID_OK), m_url(std::move(url)), m_proxy(std::move(proxy)) {}

  protected:
    int OnInvoked(CUrlDlg* url) const override {
        url->Show();
        url->UrlEdit()->ChangeValue(m_url);
        url->ProxyEdit()->ChangeValue(m_proxy);
        struct Refused {
            const char* proxy;
            const char* headers;
            const char* session;
            wxTextCtrl* field;
            const char* says;
        } refused[] = {
            {"ftp://127.0.0.1:1", "", "", url->ProxyEdit(), "代理 ftp://127.0.0.1:1"},
            {"", "X-Row: 1\nBad Name: x", "", url->HeadersEdit(), "请求头 Bad Name"},
            {"", "X-Row: 1", "shop", url->SessionEdit(), "会话只用于"},
        };
        for (const Refused& r : refused) {
            if (*r.proxy) url->ProxyEdit()->ChangeValue(r.proxy);
            url->HeadersEdit()->ChangeValue(wxString::FromUTF8(r.headers));
            url->SessionEdit()->ChangeValue(r.session);
            wxTEST_DIALOG(url->OnOK(), ExpectMessageStarting(r.says));
            EXPECT_NE(wxID_OK, url->GetReturnCode()) << r.says;
            EXPECT_EQ(r.field, wxWindow::FindFocus()) << r.says;
            url->ProxyEdit()->ChangeValue(m_proxy);
        }
        url->SessionEdit()->ChangeValue("");
        url->HeadersEdit()->ChangeValue("X-Row: 1\nAccept-Language: zh-CN");
        url->OnOK();
        return url->GetReturnCode();
    }

  private:
    std::string m_url, m_proxy;
};

}  // namespace

TEST_F(MonitorFixture, ARowsProxyAndHeadersAreEnteredCheckedAndEveryProbeGoesThroughTheProxy) {
    TestHttpServer site([](TestServer::Conn& c, const std::string&, int) {
        c.Write(TestHttpServer::Response("200 OK", "Content-Length: 5\r\n", "hello"));
    });
    TestProxy proxy({TestProxy::Kind::Http, "me", "pw", 0});
    CMonitorDlg* dlg = OpenWith("interval=1\nbalertwav=0\nbalertemail=0\n", {});
    wxTEST_DIALOG(Command(dlg, ID_NEW_URL), WithAccess(site.Url("/a"), proxy.Url("http", "me:pw")));
    ASSERT_EQ(1, dlg->Session().RowCount());
    const PageAccess& access = dlg->Session().Row(0).access;
    EXPECT_EQ(proxy.Url("http", "me:pw"), access.proxy);
    EXPECT_EQ((std::vector<std::string>{"X-Row: 1", "Accept-Language: zh-CN"}), access.headers);
    Press(dlg, IDC_START);
    ASSERT_TRUE(WaitFor([&] { return dlg->Session().Row(0).bHaveSize; }, 10s));
    Press(dlg, IDC_STOP);
    const std::vector<std::string> heads = proxy.Heads();
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(site.RequestCount(), static_cast<int>(heads.size())) << "nothing reached the site but through the proxy";
    EXPECT_NE(std::string::npos, heads.front().find("X-Row: 1\r\n")) << heads.front();
    EXPECT_NE(std::string::npos, heads.front().find("Accept-Language: zh-CN\r\n")) << heads.front();
    EXPECT_EQ(5, dlg->Session().Row(0).nLastSize);
}

TEST_F(MonitorFixture, AProgramProxyThatDoesNotReadIsNamedAtStart) {
    CMonitorDlg* dlg = OpenWith("proxy=gopher://me:secret@127.0.0.1:70\n", {});
    wxTEST_DIALOG(EXPECT_TRUE(dlg->ShowStartupProblems()),
                  ExpectMessageStarting("sentrel.ini 中的 proxy= 无法使用，检查将因此失败：代理 gopher://me:***@127.0.0.1:70"));
}
