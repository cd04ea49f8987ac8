#pragma once

// python3 as the reference for byte-exact text behaviour. Values cross between
// the two programs as hex strings so that no quoting or encoding can blur them.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fotowellpro::testing {

inline std::string to_hex(std::string_view bytes) {
    static const char* const DIGITS = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += DIGITS[(unsigned char)c >> 4];
        out += DIGITS[(unsigned char)c & 0x0f];
    }
    return out;
}

inline std::string from_hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// A list as ":hex:hex..." (empty list: empty text), the form the scripts print
// with PY_ITEMS.
inline std::string hex_items(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& value : values)
        out += ":" + to_hex(value);
    return out;
}

inline constexpr const char* PY_ITEMS =
    "def items(xs):\n"
    "    return ''.join(':' + (x if isinstance(x, bytes) else x.encode()).hex() for x in xs)\n";

// A python list literal of bytes values, for handing inputs to a script.
inline std::string python_bytes_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (const std::string& value : values)
        out += "bytes.fromhex('" + to_hex(value) + "'),";
    return out + "]";
}

// Runs the script with python3 and returns its standard output lines. Fails the
// test when python3 exits with an error.
inline std::vector<std::string> run_python(const std::string& script) {
    char path[] = "/tmp/fotowell-oracle-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create the python script file";
        return {};
    }
    ::close(fd);
    std::ofstream(path) << script;
    std::vector<std::string> lines;
    FILE* pipe = ::popen(("python3 " + std::string(path)).c_str(), "r");
    std::string output;
    char buffer[65536];
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    int status = pipe ? ::pclose(pipe) : -1;
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0) << "python3 failed on:\n" << script;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace fotowellpro::testing
