/*
 * Renames a file to the first free name in a numbered series, letting the kernel decide whether a
 * name is free instead of testing beforehand. A taken name leads to the next number; another
 * error, or 1000 taken names, ends in an exception with the file still in place.
 */
#include "fotowellpro/damaged_file.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace fotowellpro {

namespace {

constexpr int kMostCopies = 1000;

fs::path copy_name(const fs::path& file, int number) {
    fs::path name = file;
    name += number == 1 ? ".damaged" : ".damaged_" + std::to_string(number);
    return name;
}

}  // namespace

fs::path move_damaged_aside(const fs::path& file) {
    for (int number = 1; number <= kMostCopies; ++number) {
        const fs::path aside = copy_name(file, number);
        // Never over a copy that is there, even one made meanwhile.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        // EEXIST alone means a taken name, such as ".damaged", after which ".damaged_2" is tried.
        if (errno != EEXIST)
            throw fs::filesystem_error("Cannot move the damaged file aside", file, aside,
                                       std::error_code(errno, std::generic_category()));
    }
    throw fs::filesystem_error("Cannot move the damaged file aside: too many earlier copies", file,
                               std::make_error_code(std::errc::file_exists));
}

}  // namespace fotowellpro
