/*
 * Spaces out requests by remembering when earlier ones went out and working out how long the next
 * must wait. wait_before_query asks query_waittime for the delay, sleeps it off and then records
 * the request, so later calls count it. handle_429 runs the same calculation with a flag that also
 * sets a hold, prints the recent counts and sleeps. Both share the recorded times and the two hold
 * times; these are readings of the clock's monotonic(), so current_time must come from that same
 * clock.
 */
#include "fotowellpro/client/rate_controller.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <sstream>
#include <thread>

namespace fotowellpro {

namespace {

// Windows and margins are in seconds. The margin is added once the window has run out: a type at
// its budget whose oldest counted request went out at 1000 may go again at 1000 + 660 + 6 = 1666.
constexpr double kPerTypeWindow = 660.0;
constexpr double kPerTypeMargin = 6.0;
constexpr double kGraphqlWindow = 600.0;
constexpr std::size_t kGraphqlBudget = 275;
constexpr double kIphoneWindow = 1800.0;
constexpr std::size_t kIphoneBudget = 199;
constexpr double kIphoneMargin = 18.0;
// Must be no shorter than the longest window counted below, the report's 60 minutes, or the counts
// would come out too low.
constexpr double kRecordHorizon = 3600.0;
constexpr double kAnnounceBeforeQuery = 15.0;
constexpr double kAnnounceAfter429 = 1.5;
constexpr double kSecondsUpTo = 666.0;
constexpr int kReportWindowsMinutes[] = {10, 11, 20, 22, 30, 60};
constexpr std::size_t kWrapWidth = 70;

const char* const k429Message =
    "Instagram responded with HTTP error \"429 - Too Many Requests\". Please do not run "
    "multiple instances of Arvello in parallel or within short sequence. Also, do not use "
    "any Instagram App while Arvello is running.";

// Any string other than these two counts towards the shared GraphQL budget, so a new kind of
// request that should not count has to be listed here.
bool is_graphql_type(const std::string& query_type) {
    return query_type != "iphone" && query_type != "other";
}

// Halves go to the even neighbour, as the wait lines have always printed.
long long round_half_even(double value) {
    return static_cast<long long>(std::nearbyint(value));
}

// Greedy fill at blanks; a word longer than the width gets a line of its own.
std::string wrap_at_blanks(const std::string& text, std::size_t width) {
    std::istringstream words(text);
    std::string word;
    std::string result;
    std::string line;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            result += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return result + line;
}

std::string pad_left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string two_digits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

double SystemRateClock::monotonic() {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RateClock::TimeOfDay SystemRateClock::local_time_of_day_in(double seconds) {
    auto at = std::chrono::system_clock::now() +
              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                  std::chrono::duration<double>(seconds));
    std::time_t stamp = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&stamp, &local);
    return {local.tm_hour, local.tm_min};
}

void SystemRateClock::sleep(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

RateController::RateController(ContextOutput& context)
    : RateController(context, std::make_shared<SystemRateClock>()) {}

// Minus infinity never wins the maximum in query_waittime, so no hold applies until a 429 sets
// one.
RateController::RateController(ContextOutput& context, std::shared_ptr<RateClock> clock)
    : context_(context),
      clock_(std::move(clock)),
      earliest_next_request_time_(-std::numeric_limits<double>::infinity()),
      iphone_earliest_next_request_time_(-std::numeric_limits<double>::infinity()) {}

RateController::~RateController() = default;

void RateController::sleep(double seconds) {
    clock_->sleep(seconds);
}

int RateController::count_per_sliding_window(const std::string& query_type) {
    return query_type == "other" ? 75 : 200;
}

// Finds the list of a type, or adds an empty one on first use. The reference points into a vector
// that grows with each new type, so it must not be kept across a call that may add one.
std::vector<double>& RateController::timestamps_of(const std::string& query_type) {
    auto found = type_index_.find(query_type);
    if (found != type_index_.end())
        return query_timestamps_[found->second].second;
    type_index_.emplace(query_type, query_timestamps_.size());
    query_timestamps_.emplace_back(query_type, std::vector<double>{});
    return query_timestamps_.back().second;
}

std::vector<double> RateController::reqs_in_sliding_window(const std::string* query_type,
                                                           double current_time,
                                                           double window) const {
    std::vector<double> result;
    double since = current_time - window;
    for (const auto& [type, times] : query_timestamps_) {
        bool wanted = query_type ? type == *query_type : is_graphql_type(type);
        if (!wanted)
            continue;
        // The comparison is strict, so a request made at 1000 no longer counts in a 600-second
        // window at 1600. The result is grouped by type, not sorted by time, which is why callers
        // search it for the minimum.
        for (double time : times)
            if (time > since)
                result.push_back(time);
    }
    return result;
}

// Works out the earliest permitted time under each limit, takes the latest and returns its
// distance from current_time. A limit that does not apply keeps its low starting value, and the
// final max turns a time already past into a wait of 0.
double RateController::query_waittime(const std::string& query_type, double current_time,
                                      bool untracked_queries) {
    std::vector<double>& own = timestamps_of(query_type);
    std::erase_if(own, [&](double time) { return !(time > current_time - kRecordHorizon); });

    auto earliest = [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
    };

    double per_type_limit = 0;
    auto per_type = reqs_in_sliding_window(&query_type, current_time, kPerTypeWindow);
    // A derived budget of 0 with nothing recorded has no earliest request to wait for.
    if (!per_type.empty() &&
        per_type.size() >= static_cast<std::size_t>(count_per_sliding_window(query_type)))
        per_type_limit = earliest(per_type) + kPerTypeWindow + kPerTypeMargin;

    double graphql_limit = 0;
    // The budget is shared: 150 requests of one type and 125 of another reach 275, so both types
    // wait although neither has reached its own 200.
    if (is_graphql_type(query_type)) {
        auto graphql = reqs_in_sliding_window(nullptr, current_time, kGraphqlWindow);
        if (graphql.size() >= kGraphqlBudget)
            graphql_limit = earliest(graphql) + kGraphqlWindow;
    }

    if (untracked_queries) {
        // A 429 means requests we never saw used up the budget. With no request
        // of our own in the window, the failed one is taken to start it now.
        if (query_type == "iphone") {
            // With the oldest iphone request 1700 seconds back, the hold ends in 1800 + 18 - 1700
            // = 118 seconds; with none in the window it lasts the full 1818.
            auto window = reqs_in_sliding_window(&query_type, current_time, kIphoneWindow);
            double start = window.empty() ? current_time : earliest(window);
            iphone_earliest_next_request_time_ = start + kIphoneWindow + kIphoneMargin;
        } else {
            auto window = reqs_in_sliding_window(&query_type, current_time, kPerTypeWindow);
            double start = window.empty() ? current_time : earliest(window);
            earliest_next_request_time_ = start + kPerTypeWindow + kPerTypeMargin;
        }
    }
    // Both holds apply whatever query_type is, so a 429 on iphone also delays the other types.
    double hold_limit = std::max(iphone_earliest_next_request_time_, earliest_next_request_time_);

    double iphone_limit = 0;
    if (query_type == "iphone") {
        auto window = reqs_in_sliding_window(&query_type, current_time, kIphoneWindow);
        if (window.size() >= kIphoneBudget)
            iphone_limit = earliest(window) + kIphoneWindow + kIphoneMargin;
    }

    double latest = std::max({per_type_limit, graphql_limit, hold_limit, iphone_limit});
    return std::max(latest - current_time, 0.0);
}

std::string RateController::wait_amount_text(double seconds) {
    // The limit is inclusive: 666 prints as seconds, while 720 prints as 12 minutes.
    return seconds <= kSecondsUpTo ? std::to_string(round_half_even(seconds)) + " seconds"
                                   : std::to_string(round_half_even(seconds / 60)) + " minutes";
}

std::string RateController::wait_end_text(double seconds) {
    RateClock::TimeOfDay end = clock_->local_time_of_day_in(seconds);
    return two_digits(end.hour) + ":" + two_digits(end.minute);
}

void RateController::wait_before_query(const std::string& query_type) {
    double waittime = query_waittime(query_type, clock_->monotonic());
    if (waittime > kAnnounceBeforeQuery) {
        context_.log("\nToo many queries in the last time. Need to wait " +
                     wait_amount_text(waittime) + ", until " + wait_end_text(waittime) + ".");
    }
    if (waittime > 0)
        sleep(waittime);
    // The clock is read again because the sleep has moved it on, and the record must show when the
    // wait ended. If an overriding sleep throws, nothing is recorded.
    timestamps_of(query_type).push_back(clock_->monotonic());
}

void RateController::handle_429(const std::string& query_type) {
    double now = clock_->monotonic();
    // Has to run before the dump: it adds the failed type if it was not known yet, so the table
    // has a row for it even when its counts are 0.
    double waittime = query_waittime(query_type, now, /*untracked_queries=*/true);
    dump_query_timestamps(now, query_type);
    context_.error(wrap_at_blanks(k429Message, kWrapWidth), /*repeat_at_end=*/false);
    if (waittime > kAnnounceAfter429) {
        context_.error("The request will be retried in " + wait_amount_text(waittime) + ", at " +
                           wait_end_text(waittime) + ".",
                       /*repeat_at_end=*/false);
    }
    if (waittime > 0)
        sleep(waittime);
}

void RateController::dump_query_timestamps(double current_time,
                                           const std::string& failed_query_type) {
    std::string windows;
    for (int minutes : kReportWindowsMinutes)
        windows += (windows.empty() ? "" : "/") + std::to_string(minutes);
    context_.error("Number of requests within last " + windows + " minutes grouped by type:",
                   /*repeat_at_end=*/false);
    for (const auto& [type, times] : query_timestamps_) {
        std::string line = std::string(" ") + (type == failed_query_type ? "*" : " ") + " " +
                           pad_left(type, 32) + ": ";
        bool first = true;
        for (int minutes : kReportWindowsMinutes) {
            // The columns overlap: a request 15 minutes old is missing under 10 and 11 but counted
            // under 20, 22, 30 and 60.
            double since = current_time - minutes * 60.0;
            auto count = std::count_if(times.begin(), times.end(),
                                       [&](double time) { return time > since; });
            line += (first ? "" : " ") + pad_left(std::to_string(count), 4);
            first = false;
        }
        context_.error(line, /*repeat_at_end=*/false);
    }
}

}  // namespace fotowellpro
