#pragma once

#include "fotowellpro/client/context_output.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fotowellpro {

// Where the rate controller reads time and waits. Tests give a fake whose
// sleep advances its clocks, so hours of budgets run in microseconds.
class RateClock {
  public:
    struct TimeOfDay {
        int hour;
        int minute;
    };

    virtual ~RateClock() = default;
    // Seconds of a clock that never goes back.
    virtual double monotonic() = 0;
    // Local wall-clock time of day, the given number of seconds from now.
    virtual TimeOfDay local_time_of_day_in(double seconds) = 0;
    virtual void sleep(double seconds) = 0;
};

// The steady clock, the system's local time and a blocking sleep.
class SystemRateClock : public RateClock {
  public:
    double monotonic() override;
    TimeOfDay local_time_of_day_in(double seconds) override;
    void sleep(double seconds) override;
};

// Spaces the requests of one client context so that Instagram's sliding-window
// budgets hold, and holds everything back after a 429. Not thread-safe: one
// controller serves one context, used by one thread at a time.
class RateController {
  public:
    explicit RateController(ContextOutput& context);
    RateController(ContextOutput& context, std::shared_ptr<RateClock> clock);
    virtual ~RateController();

    RateController(const RateController&) = delete;
    RateController& operator=(const RateController&) = delete;

    // All waiting goes through here, so a derived controller may throw instead.
    virtual void sleep(double seconds);
    virtual int count_per_sliding_window(const std::string& query_type);
    // Seconds to wait before a request of query_type at current_time (>= 0).
    // With untracked_queries, also sets the hold that delays every type.
    virtual double query_waittime(const std::string& query_type, double current_time,
                                  bool untracked_queries = false);
    // Waits as needed, then records the request.
    virtual void wait_before_query(const std::string& query_type);
    // Reports a 429 answer and waits until a retry may go out.
    virtual void handle_429(const std::string& query_type);

  protected:
    // Recorded times of query_type (or of all GraphQL types together when
    // query_type is null) strictly later than current_time - window.
    std::vector<double> reqs_in_sliding_window(const std::string* query_type, double current_time,
                                               double window) const;
    void dump_query_timestamps(double current_time, const std::string& failed_query_type);

    ContextOutput& context_;
    std::shared_ptr<RateClock> clock_;

  private:
    std::vector<double>& timestamps_of(const std::string& query_type);
    // "N seconds" up to 666 s, else "N minutes".
    static std::string wait_amount_text(double seconds);
    // Local time of day, as HH:MM, at which a wait of this length ends.
    std::string wait_end_text(double seconds);

    // Types in the order of their first appearance, with their request times.
    std::vector<std::pair<std::string, std::vector<double>>> query_timestamps_;
    std::unordered_map<std::string, std::size_t> type_index_;
    double earliest_next_request_time_;
    double iphone_earliest_next_request_time_;
};

}  // namespace fotowellpro
