#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fotowellpro {

// The two output operations of a client context. Every message of the client
// and the engine goes through them; a download job replaces both so that all
// output lands in its log.
class ContextOutput {
  public:
    // Writes text then end; the default writes to standard output unless quiet.
    using LogSink =
        std::function<void(const std::string& text, const std::string& end, bool flush)>;
    // The default writes the message and a line end to standard error and, when
    // repeat_at_end, keeps it for the summary at close.
    using ErrorSink = std::function<void(const std::string& message, bool repeat_at_end)>;

    explicit ContextOutput(bool quiet = false);
    virtual ~ContextOutput() = default;

    void log(const std::string& text, const std::string& end = "\n", bool flush = false);
    void error(const std::string& message, bool repeat_at_end = true);

    void set_log_sink(LogSink sink);
    void set_error_sink(ErrorSink sink);

    bool has_stored_errors() const { return !error_log.empty(); }
    // Writes the stored errors to standard error unless quiet.
    void report_stored_errors();

    bool quiet;
    std::vector<std::string> error_log;

  private:
    LogSink log_sink_;
    ErrorSink error_sink_;
};

}  // namespace fotowellpro
