#pragma once

// Runs build/bin/fotowellpro as a subprocess against the fake outside
// service, in a sandbox with its own home and configuration folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_instagram/child_process.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A fake-instagram program of its own, ended with the object.
class FakeProgram {
  public:
    explicit FakeProgram(const std::vector<std::string>& arguments);
    const std::string& host_map() const { return host_map_; }

  private:
    std::unique_ptr<fake_instagram::ChildProcess> process_;
    std::string host_map_;
};

class CliTest : public fotowell::testing::Sandbox {
  protected:
    std::filesystem::path downloads() const { return sandbox_dir() / "dl"; }
    std::filesystem::path config_dir() const { return sandbox_dir() / "home/.config/fotowellpro"; }
    // --dirname-pattern below downloads(), so runs write into the sandbox.
    std::vector<std::string> into(const std::filesystem::path& folder) const {
        return {"--dirname-pattern", (folder / "{target}").string()};
    }

    // The environment of every run: the fake's host map (when a fake runs),
    // no pauses, no remote configuration, the sandbox's home.
    std::map<std::string, std::string> environment() const;

    // Starts the program; its output goes to files in the sandbox.
    std::unique_ptr<fake_instagram::ChildProcess> start(const std::vector<std::string>& arguments,
                                                        const std::string& input = "",
                                                        bool without_terminal = false);
    // Runs the program to its end.
    CliResult run(const std::vector<std::string>& arguments, const std::string& input = "",
                  bool without_terminal = false);
    std::string output_so_far() const;

    // The session file of the fake's user, as the desktop program stores it
    // from the session id.
    void store_session() const;

    std::string host_map;

  private:
    int runs_ = 0;
};

std::vector<std::string> names_in(const std::filesystem::path& root);
bool contains(const std::string& text, const std::string& part);

}  // namespace fotowell::testing
