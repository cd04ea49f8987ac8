/*
 * Stamps a file with the current time as its access time and a given instant, rounded to whole
 * microseconds, as its modification time.
 */
#include "fotowellpro/engine/file_times.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fotowellpro {

void set_file_times(const std::string& filename, const DateTime& mtime) {
    const double stamp = to_timestamp(mtime);
    // Rounding down, not toward zero, keeps the fraction from being negative before 1970: -1.25
    // becomes -2 seconds plus 750000000 nanoseconds.
    const double whole = std::floor(stamp);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>(std::llround((stamp - whole) * 1e6)) * 1000;
    // A fraction such as 0.9999997 rounds up to a full second, which utimensat would refuse as
    // nanoseconds, so it is carried.
    if (times[1].tv_nsec >= 1000000000L) {
        times[1].tv_sec += 1;
        times[1].tv_nsec -= 1000000000L;
    }
    if (::utimensat(AT_FDCWD, filename.c_str(), times, 0) != 0)
        throw std::filesystem::filesystem_error("cannot set file times", filename,
                                                std::error_code(errno, std::generic_category()));
}

}  // namespace fotowellpro
