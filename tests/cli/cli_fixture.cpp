/*
 * Runs the fake service and the command-line program as child processes and hands their status and
 * output to the tests. FakeProgram takes the host map from the fake's start-up lines; a test
 * copies it into host_map, and environment() passes it to the next program started. start()
 * launches the program with its output going to two sandbox files, and run() waits for the end and
 * reads them back. Every run in a test names the same two files, so output has to be read before
 * the next start.
 */
#include "cli_fixture.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fake_instagram/fake_catalog.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so output_so_far() can be polled before
// the program has written anything.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

FakeProgram::FakeProgram(const std::vector<std::string>& arguments) {
    process_ = std::make_unique<fake_instagram::ChildProcess>(
        fake_instagram::built_program("fake-instagram"), arguments,
        std::map<std::string, std::string>{});
    const auto port_line = process_->read_line(10s);
    const auto map_line = process_->read_line(1s);
    // The first line only has to arrive; the second must carry the map. Throwing here keeps a test
    // from going on with an empty host_map, which would send its requests to the closed port.
    if (!port_line || !map_line || !map_line->starts_with("HOST_MAP "))
        throw std::runtime_error("fake-instagram did not start");
    // 9 is the length of "HOST_MAP " with its space, so "HOST_MAP a=b" leaves "a=b".
    host_map_ = map_line->substr(9);
}

std::map<std::string, std::string> CliTest::environment() const {
    return {
        {"HOME", (sandbox_dir() / "home").string()},
        {"XDG_CONFIG_HOME", (sandbox_dir() / "home/.config").string()},
        // Without a fake, a request goes to a closed port and fails at once.
        {"FOTOWELL_HOST_MAP",
         host_map.empty()
             ? "www.instagram.com=http://127.0.0.1:9;i.instagram.com=http://127.0.0.1:9"
             : host_map},
        {"FOTOWELL_DISABLE_PAUSE", "1"},
        {"FOTOWELL_REMOTE_CONFIG_URL", ""},
    };
}

std::unique_ptr<fake_instagram::ChildProcess> CliTest::start(
    const std::vector<std::string>& arguments, const std::string& input, bool without_terminal) {
    ++runs_;
    fs::path program = fake_instagram::built_program("fotowellpro");
    std::vector<std::string> words = arguments;
    if (without_terminal) {
        // A session of its own has no terminal to ask: the questions go to
        // standard input, as in a scheduled job.
        words.insert(words.begin(), {"--wait", program.string()});
        program = "/usr/bin/setsid";
    }
    auto process = std::make_unique<fake_instagram::ChildProcess>(
        program, words, environment(), sandbox_dir() / "out.txt", sandbox_dir() / "err.txt");
    process->write_input(input);
    // Closing the input, even an empty one, lets a program that asks once more than it has answers
    // for meet the end of input instead of waiting.
    process->close_input();
    return process;
}

CliResult CliTest::run(const std::vector<std::string>& arguments, const std::string& input,
                       bool without_terminal) {
    auto process = start(arguments, input, without_terminal);
    CliResult result;
    // A program still running after 120 seconds gives -1, which no expected status equals.
    result.status = process->wait_for_exit(120s).value_or(-1);
    result.out = read_file(sandbox_dir() / "out.txt");
    result.err = read_file(sandbox_dir() / "err.txt");
    return result;
}

std::string CliTest::output_so_far() const {
    return read_file(sandbox_dir() / "out.txt");
}

void CliTest::store_session() const {
    fotowellpro::FotowellProSettings quiet;
    quiet.quiet = true;
    fotowellpro::FotowellPro engine(quiet);
    // The engine itself writes the file from the cookies it was given, so no password is needed
    // here.
    engine.load_session(
        fake_instagram::FAKE_USERNAME,
        {{"sessionid", fake_instagram::FAKE_SESSION_ID}, {"csrftoken", "fake-csrftoken"}});
    engine.save_session_to_file(config_dir() / "session-fake_user");
}

std::vector<std::string> names_in(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : tree(root))
        names.push_back(name);
    return names;
}

// An empty part is found in any text, so table rows that expect "" check nothing here.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace fotowell::testing
