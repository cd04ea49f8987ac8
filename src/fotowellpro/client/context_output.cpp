/*
 * Routes messages either to a replaceable sink or to the standard streams, and keeps errors for a
 * summary at the end. A sink takes over completely, so quiet and error_log play no part in what it
 * receives.
 */
#include "fotowellpro/client/context_output.hpp"

#include <iostream>
#include <utility>

namespace fotowellpro {

ContextOutput::ContextOutput(bool quiet_output) : quiet(quiet_output) {}

void ContextOutput::log(const std::string& text, const std::string& end, bool flush) {
    if (log_sink_) {
        log_sink_(text, end, flush);
        return;
    }
    if (quiet)
        return;
    std::cout << text << end;
    if (flush)
        std::cout.flush();
}

void ContextOutput::error(const std::string& message, bool repeat_at_end) {
    if (error_sink_) {
        error_sink_(message, repeat_at_end);
        return;
    }
    // Written even when quiet, which silences only log and the closing summary.
    std::cerr << message << '\n';
    if (repeat_at_end)
        error_log.push_back(message);
}

void ContextOutput::set_log_sink(LogSink sink) {
    log_sink_ = std::move(sink);
}

void ContextOutput::set_error_sink(ErrorSink sink) {
    error_sink_ = std::move(sink);
}

void ContextOutput::report_stored_errors() {
    // The log is not emptied here, so a second call repeats the same messages.
    if (error_log.empty() || quiet)
        return;
    std::cerr << "\nErrors or warnings occurred:\n";
    for (const auto& message : error_log)
        std::cerr << message << '\n';
}

}  // namespace fotowellpro
