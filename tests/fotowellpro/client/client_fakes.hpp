#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fotowellpro/client/context.hpp"
#include "support/fake_service.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;

// A transport that answers every request with one canned response and keeps
// the requests exactly as the client built them.
class RecordingTransport : public HttpTransport {
  public:
    explicit RecordingTransport(std::string body = R"({"status":"ok"})") : body_(std::move(body)) {}
    HttpResponse send(const HttpRequest& request) override {
        sent.push_back(request);
        return HttpResponse(200, "OK", request.url, {{"Content-Type", "application/json"}},
                            std::make_unique<StringBody>(body_));
    }
    std::vector<HttpRequest> sent;

  private:
    class StringBody : public ResponseBody {
      public:
        explicit StringBody(std::string text) : text_(std::move(text)) {}
        std::size_t read(char* buffer, std::size_t size) override {
            std::size_t count = std::min(size, text_.size() - position_);
            text_.copy(buffer, count, position_);
            position_ += count;
            return count;
        }

      private:
        std::string text_;
        std::size_t position_ = 0;
    };
    std::string body_;
};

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

// A TestContext without pauses whose service hosts lead to a fresh fake.
class FakeServiceTest : public ::testing::Test {
  protected:
    static ContextOptions quick_options(std::shared_ptr<HttpTransport> transport) {
        ContextOptions options;
        options.transport = std::move(transport);
        options.sleep = false;
        options.request_timeout = 2;
        return options;
    }

    fotowell::testing::FakeService service;
    fotowell::testing::FakeHostMap hosts{service};
    TestContext test{quick_options(hosts.transport())};
    FotowellProContext& context = test.context;
};

}  // namespace fotowell::testing
