// The alert policy: what the run's events lead to, with a clock the test moves on.
#include <gtest/gtest.h>

#include "alerts/AlertPolicy.h"
#include "base/ThreadMessages.h"
#include "testsupport/TestClock.h"

using namespace sentrel;
using namespace sentrel::test;
using namespace std::chrono_literals;

namespace {

// Records what the policy asks of a program.
struct Program : AlertSignal, Notifier, Mailer, Reporter, ListKeeper {
    std::string log;  // in order: S+ S- (signal), N(title) M(kind) R(kind) W (save)
    std::string told;  // every text told, one after the other
    bool bReportFails = false;
    void MarksPending(bool pending) override { log += pending ? "S+ " : "S- "; }
    void Show(const DesktopNotice& n) override {
        log += "N(" + n.title + ") ";
        told += n.title + n.body;
    }
    void Send(const AlertMail& m) override {
        log += "M" + std::to_string(KindIndex(m.kind)) + " ";
        told += m.url + m.changes;
    }
    bool Report(const AlertReport& r) override {
        told += r.url;
        log += "R" + std::to_string(KindIndex(r.kind)) + "(" + std::to_string(r.nOldSize) + ">" +
               std::to_string(r.nNewSize) + ") ";
        return !bReportFails;
    }
    void Save() override { log += "W "; }
};

// A run of the given rows whose watchers the test plays.
struct PlayedRun {
    TestClock clock;
    WatchSession session;
    Settings settings;
    Program program;
    std::vector<int> watches;
    std::vector<std::shared_ptr<TextJudge>> judges;

    void Start(AlertPolicy& policy) {
        session.SetClock(clock);
        session.SetWatcherStarter([this](WatchEntry e) {
            watches.push_back(e.nItem);
            judges.push_back(e.pJudge);
            return true;
        });
        policy.SetSignal(&program);
        policy.SetNotifier(&program);
        policy.SetMailer(&program);
        policy.SetListKeeper(&program);
        ASSERT_TRUE(session.Start(policy.RunOptions()));
    }
    // As a watcher posts it: a text row's text judged where it was read.
    void Result(int row, ProbeResult r, bool first) {
        if (const auto& judge = judges[static_cast<std::size_t>(row)]) judge->Judge(r, {});
        session.Deliver(
            {first ? WM_PAGE_SIZE : WM_PROBE_RESULT, watches[static_cast<std::size_t>(row)], r});
    }
};

}  // namespace

TEST(AlertPolicy, EachEventLeadsToWhatTheSettingsAskForAndNotificationsComeTogether) {
    struct Case {
        const char* name;
        bool wav, notify, mail, mailFail;
        const char* log;
    } cases[] = {
        {"everything on", true, true, true, true,
         "S+ M0 S+ M0 N(有更新！) W M1 M2 N(访问失败) N(已恢复) "},
        {"sound and mail off", false, true, false, false, "N(有更新！) W N(访问失败) N(已恢复) "},
        {"mail without failure mails", false, false, true, false, "M0 M0 W "},
    };
    for (const Case& c : cases) {
        PlayedRun run;
        run.settings.m_bAlertWav = c.wav;
        run.settings.m_bNotify = c.notify;
        run.settings.m_bAlertEmail = c.mail;
        run.settings.m_bMailOnFailure = c.mailFail;
        run.settings.m_nFailAfter = 1;
        run.session.AddRow("http://a/", "", 100);
        run.session.AddRow("http://b/", "", 100);
        AlertPolicy policy(run.session, run.settings, {}, run.clock);
        run.Start(policy);
        run.Result(0, ProbeResult::Size(200), true);  // changed while nobody watched
        run.Result(1, ProbeResult::Size(100), true);
        run.Result(0, ProbeResult::Size(300), false);  // a change of a marked row: mails again
        run.clock.Advance(1999ms);
        policy.Poll();
        run.clock.Advance(1ms);  // two seconds after the first mark: its notification and the save
        policy.Poll();
        run.Result(1, ProbeResult::Failed(NetFailure::Refused), false);
        run.Result(1, ProbeResult::Size(100), false);
        run.clock.Advance(2s);
        policy.Poll();
        EXPECT_EQ(c.log, run.program.log) << c.name;
    }
}

TEST(AlertPolicy, WhatIsToldNeverHoldsAPagesPassword) {
    PlayedRun run;
    run.settings.m_bAlertEmail = run.settings.m_bMailOnFailure = true;
    run.settings.m_nFailAfter = 1;
    run.session.AddRow("https://alice:s3cret@a.example/p", "", 100);
    AlertPolicy policy(run.session, run.settings, {}, run.clock);
    policy.SetReporter(&run.program);
    run.Start(policy);
    run.Result(0, ProbeResult::Size(200), true);
    run.Result(0, ProbeResult::Failed(NetFailure::Refused), false);
    run.clock.Advance(3s);
    policy.Poll();
    EXPECT_NE(std::string::npos, run.program.told.find("https://alice:***@a.example/p")) << run.program.told;
    EXPECT_EQ(std::string::npos, run.program.told.find("s3cret")) << run.program.told;
}

TEST(AlertPolicy, AQuietChangeReachesOnlyTheOutputAndAToldOneNamesItsCondition) {
    // The last text of each page, in memory; the number change:P% measures from.
    struct Texts : TextKeeper {
        std::string last;
        bool KeepVersion(const std::string&, const std::string& text, std::time_t, const Decide& decide) override {
            VersionNote note;
            if (!decide({!last.empty(), last, false, 0}, note)) return false;
            last = text;
            return true;
        }
    } texts;
    auto text = [](const std::string& t) {
        ProbeResult r = ProbeResult::Text(static_cast<int>(t.size()), std::hash<std::string>()(t) | 1);
        r.text = std::make_shared<std::string>(t);
        return r;
    };
    PlayedRun run;
    run.settings.m_bAlertWav = run.settings.m_bNotify = run.settings.m_bAlertEmail = true;
    CompareOptions compare;
    compare.mode = CompareOptions::kText;
    run.session.SetAlertIf(run.session.AddRow("http://shop/", "", 0, {}, {}, compare), "below:100");
    run.session.SetTextKeeper(&texts);
    AlertPolicy policy(run.session, run.settings, {}, run.clock);
    policy.SetReporter(&run.program);
    run.Start(policy);
    run.Result(0, text("Price 120\n"), true);
    run.Result(0, text("Price 110\n"), false);  // quiet: the output alone
    run.clock.Advance(3s);
    policy.Poll();
    EXPECT_EQ("R3(0>10) W ", run.program.log) << "no sound, notification or mail; its text is stored";
    run.Result(0, text("Price 99\n"), false);
    run.clock.Advance(3s);
    policy.Poll();
    EXPECT_EQ("R3(0>10) W S+ R0(0>9) M0 N(有更新！) ", run.program.log);
    // The mail and the notification name the condition.
    EXPECT_EQ(2, [&] {
        int n = 0;
        for (std::size_t at = 0; (at = run.program.told.find("条件：below:100", at)) != std::string::npos; ++at) ++n;
        return n;
    }());
}

TEST(AlertPolicy, TheProgramsDifferOnlyByTheirOptions) {
    // sentrel-watch: one pass, each change told once and kept; the window refuses what
    // sentrel-watch clamps, and watches at most 50 rows.
    PlayedRun run;
    run.settings.m_bAlertWav = false;
    run.settings.m_bAlertEmail = true;
    run.settings.m_bMailOnFailure = true;
    run.session.AddRow("http://a/", "", 100);
    run.session.AddRow("http://b/", "", 100);
    AlertPolicy::Options watch;
    watch.bOnePass = watch.bKeepReportedSize = watch.bClampInterval = true;
    AlertPolicy policy(run.session, run.settings, watch, run.clock);
    policy.SetReporter(&run.program);
    run.Start(policy);
    run.Result(0, ProbeResult::Size(200), true);
    EXPECT_EQ(200, run.session.Row(0).nStoredSize) << "told once: kept";
    run.Result(1, ProbeResult::Failed(NetFailure::Refused), true);
    EXPECT_EQ("R0(100>200) M0 R1(-1>-1) ", run.program.log) << "one pass: no failure mail";
    EXPECT_EQ(1, policy.RunOptions().nFailAfter);

    // A change that could not be told is neither mailed nor kept: the next run tells it.
    run.program.log.clear();
    run.program.bReportFails = true;
    run.Result(0, ProbeResult::Size(400), false);
    EXPECT_EQ("R0(200>400) ", run.program.log);
    EXPECT_EQ(200, run.session.Row(0).nStoredSize);

    run.settings.m_nInterval = 0;
    EXPECT_EQ(AlertPolicy::kNone, policy.CanStart());
    EXPECT_EQ(1, policy.RunOptions().nInterval) << "clamped";
    AlertPolicy::Options windowRules;
    windowRules.nRowLimit = 1;
    AlertPolicy window(run.session, run.settings, windowRules, run.clock);
    EXPECT_EQ(AlertPolicy::kTooManyRows, window.CanStart());
    run.session.RemoveRow(run.session.Row(1).id);
    EXPECT_EQ(AlertPolicy::kBadInterval, window.CanStart());
    EXPECT_EQ("监控间隔不能小于1秒！", AlertPolicy::RefusalText(AlertPolicy::kBadInterval));
    run.session.Clear();
    EXPECT_EQ(AlertPolicy::kNoRows, window.CanStart());
}

TEST(AlertPolicy, FailingSinceTellsTheTimeAndTheDateOnlyWhenNotToday) {
    PlayedRun run;
    run.settings.m_nFailAfter = 1;
    run.session.AddRow("http://a/", "", 100);
    AlertPolicy policy(run.session, run.settings, {}, run.clock);
    run.Start(policy);
    EXPECT_EQ("", policy.FailingSince(run.session.Row(0)));
    run.Result(0, ProbeResult::Failed(NetFailure::Timeout), true);
    EXPECT_NE(std::string::npos, policy.FailingSince(run.session.Row(0)).find(" 起访问失败"));
    const std::string today = policy.FailingSince(run.session.Row(0));
    run.clock.Advance(std::chrono::hours(48));
    EXPECT_NE(today, policy.FailingSince(run.session.Row(0))) << "another day: with its date";
}
