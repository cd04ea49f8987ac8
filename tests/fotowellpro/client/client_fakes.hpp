#pragma once

#include <string>
#include <vector>

#include "fotowellpro/client/context.hpp"

namespace fotowellpro::testing {

// Records what the client asks of its rate controller and never waits.
class RecordingRateController : public RateController {
  public:
    explicit RecordingRateController(ContextOutput& context) : RateController(context) {}
    void sleep(double seconds) override { slept.push_back(seconds); }
    void wait_before_query(const std::string& query_type) override { waits.push_back(query_type); }
    void handle_429(const std::string& query_type) override { backoffs.push_back(query_type); }

    std::vector<double> slept;
    std::vector<std::string> waits;
    std::vector<std::string> backoffs;
};

// A context wired for tests: its error lines and log lines are collected, the
// rate controller records instead of waiting.
struct TestContext {
    explicit TestContext(ContextOptions options = {}) : context(with_recorder(std::move(options))) {
        context.set_log_sink([this](const std::string& text, const std::string& end, bool) {
            logged += text + end;
        });
        context.set_error_sink([this](const std::string& message, bool repeat_at_end) {
            errors.push_back(message);
            if (repeat_at_end)
                context.error_log.push_back(message);
        });
    }

    RecordingRateController& rate() {
        return static_cast<RecordingRateController&>(context.rate_controller());
    }

    std::string logged;
    std::vector<std::string> errors;
    FotowellProContext context;

  private:
    static ContextOptions with_recorder(ContextOptions options) {
        options.rate_controller = [](FotowellProContext& owner) {
            return std::make_unique<RecordingRateController>(owner);
        };
        return options;
    }
};

}  // namespace fotowellpro::testing
