/*
 * Cuts a growing job log into complete lines and an unfinished tail, so that a reader can pass the
 * returned `next` as the following `from` and get only what it has not read.
 */
#include "app/log_lines.hpp"

#include <algorithm>

namespace fotowell::app {

std::size_t count_log_lines(std::string_view log) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

LogSlice slice_log_lines(std::string_view log, std::size_t from) {
    LogSlice slice;
    std::size_t line = 0;
    std::size_t start = 0;
    while (line < from) {
        const std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        ++line;
    }
    if (line < from) {  // fewer lines than `from`: the log was cleared or cut
        slice.next = line;
        return slice;
    }
    // With `from` 1 and the log "a\nb\nc", `start` is 2 here: `lines` gets "b", `next` becomes 2
    // and `partial` is "c".
    for (std::size_t end; (end = log.find('\n', start)) != std::string_view::npos; start = end + 1)
        slice.lines.emplace_back(log.substr(start, end - start));
    slice.next = from + slice.lines.size();
    slice.partial = std::string(log.substr(start));
    return slice;
}

}  // namespace fotowell::app
