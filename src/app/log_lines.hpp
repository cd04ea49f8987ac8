#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fotowell::app {

// A job log read from a line on: the complete lines (without their line
// feeds), the number of the line after them, and the unfinished last line,
// which a post's progress output keeps open while the post downloads.
struct LogSlice {
    std::vector<std::string> lines;
    std::size_t next = 0;
    std::string partial;
};

// A `from` beyond the end (the log was cleared since) gives no lines and a
// `next` below `from`, which tells a reader to start again at 0.
LogSlice slice_log_lines(std::string_view log, std::size_t from);

// Complete lines in `log`.
std::size_t count_log_lines(std::string_view log);

}  // namespace fotowell::app
