/*
 * Drives RateController on a simulated clock to check when a request must wait, for how long, and
 * what the user is told. wait_before_query asks query_waittime for the delay, sleeps through the
 * clock and records the request; handle_429 prints a per-type count of recent requests, sleeps and
 * holds back the other types too. The fixture catches log and error output in vectors, so the
 * exact wording is part of what is tested. Subclasses replace the wait, the sleep or the budget to
 * test one step by itself and to show that these overrides take effect.
 */
#include "fotowellpro/client/rate_controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace fotowellpro {
namespace {

// Monotonic time starts at 0; the wall clock shows start_of_day seconds after
// midnight at that moment. Sleeping moves both.
class FakeClock : public RateClock {
  public:
    explicit FakeClock(double start_of_day = 13 * 3600.0) : start_of_day_(start_of_day) {}
    double monotonic() override { return now; }
    TimeOfDay local_time_of_day_in(double seconds) override {
        // Rounds down to whole seconds and wraps at 86400, so a moment past midnight starts again
        // at 00:00. Seconds within the minute are cut off, not rounded.
        auto of_day = static_cast<long long>(std::floor(start_of_day_ + now + seconds)) % 86400;
        return {static_cast<int>(of_day / 3600), static_cast<int>(of_day % 3600 / 60)};
    }
    // Returns at once and keeps the exact duration, so tests can check each wait in order.
    void sleep(double seconds) override {
        slept.push_back(seconds);
        now += seconds;
    }

    // Tests assign this directly to jump in time without leaving an entry in slept.
    double now = 0;
    std::vector<double> slept;

  private:
    double start_of_day_;
};

class RateControllerTest : public ::testing::Test {
  protected:
    // The sinks capture this and fill the vectors below, so output_ must not outlive the fixture.
    // No error in these tests may ask to be repeated at the end.
    RateControllerTest() : output_(/*quiet=*/true) {
        output_.set_log_sink([this](const std::string& text, const std::string& end, bool) {
            logged.push_back(text + end);
        });
        output_.set_error_sink([this](const std::string& message, bool repeat_at_end) {
            EXPECT_FALSE(repeat_at_end) << message;
            errors.push_back(message);
        });
    }

    // Records `count` requests of `type`, one every `step` seconds from `start`.
    void record(RateController& controller, const std::string& type, int count, double start,
                double step) {
        // The clock is set before each call, so a wait inside one call does not shift the next
        // request's time. Callers keep within the budget to get the times they ask for, and the
        // clock ends at the last request.
        for (int i = 0; i < count; ++i) {
            clock->now = start + i * step;
            controller.wait_before_query(type);
        }
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ContextOutput output_;
    std::vector<std::string> logged;
    std::vector<std::string> errors;
};

TEST_F(RateControllerTest, WorkedTimelineOfOtherRequestsAndA429) {
    RateController controller(output_, clock);
    // Requests at 0, 2, ..., 148 fill the budget of 75 without a wait. The next one, at 150, must
    // wait until 666 seconds after the earliest: 0 + 666 - 150 = 516.
    record(controller, "other", 75, 0, 2);
    EXPECT_TRUE(clock->slept.empty());
    EXPECT_TRUE(logged.empty());

    // 13:00:00 at time 0; the wait ends at 666 s, 13:11:06.
    clock->now = 150;
    controller.wait_before_query("other");
    EXPECT_EQ(clock->slept, std::vector<double>{516});
    EXPECT_EQ(logged, std::vector<std::string>{
                          "\nToo many queries in the last time. Need to wait 516 seconds, "
                          "until 13:11.\n"});

    // At 667 the requests up to time 7 are out of the 660-second window, leaving 71 old ones and
    // the one recorded at 666, below the budget.
    EXPECT_EQ(controller.query_waittime("other", 667), 0);

    clock->now = 700;
    controller.wait_before_query("H");
    // H has a single request, made at 700, so the hold lasts until 700 + 666 = 1366, which is
    // 13:22:46. For the 10-minute column only times after 100 count: 24 requests from 102 to 148
    // plus the one at 666 make 25.
    controller.handle_429("H");
    EXPECT_EQ(clock->slept.back(), 666);
    EXPECT_EQ(clock->now, 1366);
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  "Number of requests within last 10/11/20/22/30/60 minutes grouped by type:",
                  "                              other:   25   55   76   76   76   76",
                  " *                                H:    1    1    1    1    1    1",
                  "Instagram responded with HTTP error \"429 - Too Many Requests\". Please\n"
                  "do not run multiple instances of Arvello in parallel or within short\n"
                  "sequence. Also, do not use any Instagram App while Arvello is running.",
                  "The request will be retried in 666 seconds, at 13:22.",
              }));
    EXPECT_EQ(logged.size(), 1u) << "nothing more is announced after the 429";

    EXPECT_EQ(controller.query_waittime("H", clock->now), 0);
    EXPECT_EQ(controller.query_waittime("other", clock->now), 0);
}

TEST_F(RateControllerTest, PerTypeBudgetsAndTheirWindowEdges) {
    RateController controller(output_, clock);
    record(controller, "other", 74, 100, 1);
    EXPECT_EQ(controller.query_waittime("other", 200), 0) << "75th other request";
    record(controller, "other", 1, 200, 1);
    // The wait is measured from the earliest request in the window, at 100, not from the latest
    // one.
    EXPECT_EQ(controller.query_waittime("other", 201), 100 + 666 - 201) << "76th";
    // The earliest is exactly one window old at 760: it no longer counts.
    EXPECT_EQ(controller.query_waittime("other", 759.5), 6.5);
    // A request stops counting after 660 seconds, but a wait runs to 666 seconds after it. The
    // result therefore drops from 6.5 at 759.5 straight to 0 at 760.
    EXPECT_EQ(controller.query_waittime("other", 760), 0);

    record(controller, "doc_1", 199, 1000, 1);
    EXPECT_EQ(controller.query_waittime("doc_1", 1199), 0);
    record(controller, "doc_1", 1, 1199, 1);
    // A hash may have 200 requests in the window; the 201st waits for the earliest, made at 1000,
    // giving 466 seconds.
    EXPECT_EQ(controller.query_waittime("doc_1", 1200), 1000 + 666 - 1200);
    EXPECT_EQ(controller.query_waittime("doc_2", 1200), 0) << "budgets are per hash";
    EXPECT_EQ(controller.query_waittime("iphone", 1200), 0);
}

TEST_F(RateControllerTest, AccumulatedGraphqlBudgetSparesOtherRequests) {
    RateController controller(output_, clock);
    // 275 requests over three hashes, none of them over its own budget.
    record(controller, "hash_a", 100, 0, 1);
    record(controller, "hash_b", 100, 100, 1);
    record(controller, "hash_c", 74, 200, 1);
    EXPECT_EQ(controller.query_waittime("hash_d", 300), 0) << "274 in the window";
    record(controller, "hash_c", 1, 274, 1);
    // The shared limit is 275 requests over all hashes in 600 seconds. The wait ends exactly when
    // the earliest, at 0, leaves that window, and it applies even to hash_d, which has no requests
    // of its own.
    EXPECT_EQ(controller.query_waittime("hash_d", 300), 600 - 300);
    EXPECT_EQ(controller.query_waittime("hash_a", 300), 600 - 300);
    EXPECT_EQ(controller.query_waittime("other", 300), 0);
    EXPECT_EQ(controller.query_waittime("iphone", 300), 0);
    EXPECT_EQ(controller.query_waittime("hash_d", 600), 0) << "the earliest left the window";
}

TEST_F(RateControllerTest, IphoneBudgetWaitsAt199) {
    RateController controller(output_, clock);
    record(controller, "iphone", 198, 0, 5);
    EXPECT_EQ(controller.query_waittime("iphone", 1000), 0);
    record(controller, "iphone", 1, 1000, 1);
    // With 199 requests recorded, the wait runs to 1818 seconds after the earliest, at 0, so 817
    // seconds remain at 1001.
    EXPECT_EQ(controller.query_waittime("iphone", 1001), 1818 - 1001);
    EXPECT_EQ(controller.query_waittime("other", 1001), 0);
}

TEST_F(RateControllerTest, OldRecordsAreDroppedPerQueriedType) {
    RateController controller(output_, clock);
    record(controller, "doc", 3, 0, 1);
    // Querying "other" long after must not prune the "doc" records: the report
    // still counts all three in its 60-minute window.
    controller.query_waittime("other", 3000);
    clock->now = 3000;
    controller.handle_429("other");
    EXPECT_EQ(errors[1], "                                doc:    0    0    0    0    0    3");

    // At 3601 the request made at 0 is over an hour old and the one at 1 is exactly an hour old,
    // so neither counts; only the one at 2 is left.
    controller.query_waittime("doc", 3601);
    errors.clear();
    // The first handle_429 slept until 3666, so the clock is set back to place the second report
    // at 3601.
    clock->now = 3601;
    controller.handle_429("doc");
    EXPECT_EQ(errors[1], " *                              doc:    0    0    0    0    0    1");
}

TEST_F(RateControllerTest, HoldAfter429DelaysEveryType) {
    RateController controller(output_, clock);
    record(controller, "other", 2, 100, 50);
    clock->now = 160;
    controller.handle_429("other");
    // The hold runs from the earliest "other" request of the window: 100 + 666.
    EXPECT_EQ(clock->now, 766);
    // The time is a parameter, so a moment inside the hold can be queried although the clock
    // already stands at its end: 766 - 700 = 66.
    EXPECT_EQ(controller.query_waittime("hash", 700), 66);
    EXPECT_EQ(controller.query_waittime("iphone", 700), 66);
    EXPECT_EQ(controller.query_waittime("hash", 766), 0);

    record(controller, "iphone", 1, 1000, 1);
    clock->now = 2000;
    controller.handle_429("iphone");
    EXPECT_EQ(clock->now, 1000 + 1818);
    // The new hold follows the longer iphone wait and ends at 2818, so "other" still has 318
    // seconds to go at 2500.
    EXPECT_EQ(controller.query_waittime("other", 2500), 318);
}

TEST_F(RateControllerTest, A429WithoutOwnRequestsInTheWindowHoldsAWholeWindow) {
    RateController controller(output_, clock);
    clock->now = 50;
    // There is no earlier request to measure from, so the wait is the full 666 seconds from now.
    // The type is still listed in the report, with zeros.
    controller.handle_429("other");
    EXPECT_EQ(clock->slept, std::vector<double>{666});
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[1], " *                            other:    0    0    0    0    0    0");
}

// Fixes the wait so that the announcement alone is under test.
class FixedWaitController : public RateController {
  public:
    using RateController::RateController;
    // Ignores the type, the time and the flag, so wait_before_query and handle_429 get the same
    // wait whatever was recorded.
    double query_waittime(const std::string&, double, bool) override { return wait; }
    double wait = 0;
};

TEST_F(RateControllerTest, WaitAnnouncementWording) {
    struct Case {
        double wait;
        const char* line;  // empty: not announced
    };
    // A wait is announced only above 15 seconds. Seconds round half to even, so 516.5 becomes 516
    // and 517.5 becomes 518. 666 is still given in seconds, while 667 becomes 11 minutes. The end
    // time is cut to the minute: 1000 seconds is 16:40, so the text says 17 minutes but 13:16.
    const Case cases[] = {
        {15, ""},
        {15.2, "Need to wait 15 seconds, until 13:00."},
        {516.5, "Need to wait 516 seconds, until 13:08."},
        {517.5, "Need to wait 518 seconds, until 13:08."},
        {666, "Need to wait 666 seconds, until 13:11."},
        {667, "Need to wait 11 minutes, until 13:11."},
        {1000, "Need to wait 17 minutes, until 13:16."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        clock->now = 0;
        clock->slept.clear();
        logged.clear();
        FixedWaitController controller(output_, clock);
        controller.wait = c.wait;
        controller.wait_before_query("other");
        // The sleep uses the exact wait, not the rounded figure, and happens even when nothing was
        // announced.
        EXPECT_EQ(clock->slept, std::vector<double>{c.wait});
        if (*c.line)
            EXPECT_EQ(logged,
                      std::vector<std::string>{
                          std::string("\nToo many queries in the last time. ") + c.line + "\n"});
        else
            EXPECT_TRUE(logged.empty());
    }
}

TEST_F(RateControllerTest, TimeOfDayIsTwoDigitTwentyFourHour) {
    struct Case {
        double start_of_day;
        const char* line;
    };
    // Each start is chosen so that adding the 700-second wait lands on the wanted time. 23:59:00
    // plus 11:40 is 00:10:40, which checks the wrap past midnight, and 700 / 60 = 11.67 rounds to
    // 12 minutes.
    const Case cases[] = {
        {14 * 3600 + 5 * 60 + 30 - 700.0, "The request will be retried in 12 minutes, at 14:05."},
        {9 * 3600 + 7 * 60 - 700.0, "The request will be retried in 12 minutes, at 09:07."},
        {23 * 3600 + 59 * 60.0, "The request will be retried in 12 minutes, at 00:10."},
    };
    for (const Case& c : cases) {
        auto fake = std::make_shared<FakeClock>(c.start_of_day);
        FixedWaitController controller(output_, fake);
        controller.wait = 700;
        errors.clear();
        controller.handle_429("other");
        // The retry line comes last, after the request counts and the warning.
        EXPECT_EQ(errors.back(), c.line);
    }
}

TEST_F(RateControllerTest, AZeroWaitDoesNotSleepAndShortRetriesAreNotAnnounced) {
    FixedWaitController controller(output_, clock);
    controller.wait = 0;
    controller.wait_before_query("other");
    controller.handle_429("other");
    controller.wait = 1.5;
    controller.handle_429("other");
    // Neither zero wait reached the clock; the only entry comes from the 1.5-second retry, which
    // is slept without an announcement.
    EXPECT_EQ(clock->slept, std::vector<double>{1.5});
    for (const std::string& line : errors)
        EXPECT_EQ(line.find("will be retried"), std::string::npos) << line;
}

// A derived controller may refuse to wait; the refusal reaches the caller and
// the request is not recorded.
TEST_F(RateControllerTest, ReplacedSleepMayThrow) {
    struct Refusing : RateController {
        using RateController::RateController;
        void sleep(double) override { throw std::runtime_error("no waiting"); }
    };
    Refusing controller(output_, clock);
    // These 75 requests fit the budget, so the throwing sleep is first reached by the next one.
    record(controller, "other", 75, 0, 1);
    clock->now = 100;
    EXPECT_THROW(controller.wait_before_query("other"), std::runtime_error);
    // The earliest request is at 0, so 666 - 100 = 566 seconds remain.
    EXPECT_EQ(controller.query_waittime("other", 100), 566) << "still 75 recorded";
}

TEST_F(RateControllerTest, ReplacedBudgetApplies) {
    struct Strict : RateController {
        using RateController::RateController;
        int count_per_sliding_window(const std::string&) override { return 0; }
    };
    Strict controller(output_, clock);
    // Even with a budget of zero, an empty window means no wait, because there is no earliest
    // request to measure from. After one request at 10, the wait at 20 is 656 seconds.
    EXPECT_EQ(controller.query_waittime("other", 10), 0);
    record(controller, "other", 1, 10, 1);
    EXPECT_EQ(controller.query_waittime("other", 20), 666 + 10 - 20);
}

}  // namespace
}  // namespace fotowellpro
