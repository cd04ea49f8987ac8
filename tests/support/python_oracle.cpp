/*
 * Runs python3 through the shell and turns its output into values a test can compare. run_python
 * is the base: it puts script and input in a scratch folder, collects the child's whole output and
 * then checks its exit status. run_python_each adds a length-prefixed framing so one run serves
 * many inputs, and run_python_lines splits the output at newlines. The hex helpers turn bytes into
 * text that passes unchanged through script source and printed output.
 */
#include "support/python_oracle.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fotowell::testing {
namespace {

// Files for the script and its input, removed when the run is over.
class ScratchFiles {
  public:
    ScratchFiles() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fotowell-oracle-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern must be writable and holds the real folder
        // name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder for the python oracle");
        dir_ = pattern;
    }
    ~ScratchFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path write(const char* name, std::string_view content) const {
        std::filesystem::path path = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the shell opens it.
        std::ofstream(path, std::ios::binary).write(content.data(), content.size());
        return path;
    }

  private:
    std::filesystem::path dir_;
};

struct PipeCloser {
    void operator()(std::FILE* pipe) const { ::pclose(pipe); }
};

}  // namespace

std::string run_python(std::string_view script, std::string_view stdin_data,
                       std::string_view env_prefix) {
    // Declared before pipe, so if reading throws, pclose waits for the child before the folder is
    // removed.
    ScratchFiles files;
    std::string command = std::string(env_prefix) + " python3 '" +
                          files.write("oracle.py", script).string() + "' < '" +
                          files.write("input", stdin_data).string() + "'";
    std::FILE* raw = ::popen(command.c_str(), "r");
    if (raw == nullptr)
        throw std::runtime_error("cannot start python3");
    std::unique_ptr<std::FILE, PipeCloser> pipe(raw);
    std::string output;
    std::array<char, 65536> buffer;
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        output.append(buffer.data(), count);
    // release() hands the pipe over so that PipeCloser does not close it a second time; closing it
    // here yields the exit status.
    int status = ::pclose(pipe.release());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("python3 oracle failed: " + command);
    return output;
}

std::vector<std::string> run_python_each(std::string_view function_source,
                                         const std::vector<std::string>& inputs,
                                         std::string_view env_prefix) {
    // Both directions frame each item as an 8-byte little-endian length and
    // the bytes.
    static constexpr std::string_view framing = R"(
import struct, sys
_in, _out = sys.stdin.buffer.read(), []
_pos = 0
while _pos < len(_in):
    (_n,) = struct.unpack_from('<Q', _in, _pos)
    _item = oracle(_in[_pos + 8:_pos + 8 + _n])
    _out.append(struct.pack('<Q', len(_item)) + _item)
    _pos += 8 + _n
sys.stdout.buffer.write(b''.join(_out))
)";
    std::string framed;
    for (const std::string& input : inputs) {
        // Lowest byte first: "abc" becomes 03, seven zero bytes, then the three characters, 11
        // bytes in all. An empty input is still sent, as eight zero bytes.
        for (int shift = 0; shift < 64; shift += 8)
            framed += static_cast<char>((static_cast<std::uint64_t>(input.size()) >> shift) & 0xff);
        framed += input;
    }
    std::string output =
        run_python(std::string(function_source) + "\n" + std::string(framing), framed, env_prefix);
    std::vector<std::string> results;
    std::size_t position = 0;
    while (position + 8 <= output.size()) {
        std::uint64_t size = 0;
        // Starts at the highest byte: 02 01 00... gives (1 << 8) | 2 = 258. The unsigned cast
        // keeps bytes from 0x80 up from sign-extending over the rest.
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | static_cast<unsigned char>(output[position + i]);
        results.push_back(output.substr(position + 8, size));
        position += 8 + size;
    }
    // Results are matched to inputs by position only, so a differing count, such as after extra
    // output from the script, must not pass.
    if (results.size() != inputs.size())
        throw std::runtime_error("python3 oracle answered " + std::to_string(results.size()) +
                                 " items for " + std::to_string(inputs.size()));
    return results;
}

std::vector<std::string> run_python_lines(std::string_view script) {
    std::istringstream stream(run_python(script));
    std::vector<std::string> lines;
    // A final newline adds no empty line: "a\nb\n" gives two lines.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string to_hex(std::string_view bytes) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    // unsigned char keeps both indexes within 0 to 15; 0xaf gives 'a' then 'f'.
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

std::string hex_items(const std::vector<std::string>& values) {
    std::string out;
    // The colon goes before each value, so a list holding one empty string gives ":" and stays
    // distinct from an empty list.
    for (const std::string& value : values)
        out += ":" + to_hex(value);
    return out;
}

std::string python_bytes_list(const std::vector<std::string>& values) {
    std::string out = "[";
    // Python accepts the trailing comma: "a" alone gives [bytes.fromhex('61'),].
    for (const std::string& value : values)
        out += "bytes.fromhex('" + to_hex(value) + "'),";
    return out + "]";
}

}  // namespace fotowell::testing
