#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fotowell::testing {

// Runs json_oracle.py once over a batch of items and returns its answers
// (one or more per item, in order). Items and answers are NUL-separated, so
// they may hold any other byte. Fails the test if Python does not finish.
inline std::vector<std::string> ask_json_oracle(const std::string& mode,
                                                const std::vector<std::string>& items,
                                                const std::filesystem::path& work_dir) {
    const std::filesystem::path input = work_dir / ("oracle-" + mode + ".bin");
    {
        std::ofstream stream(input, std::ios::binary);
        for (const std::string& item : items) {
            stream << item << '\0';
        }
    }
    const std::string script =
        std::string(FOTOWELL_SOURCE_DIR) + "/tests/fotowellpro/oracles/json_oracle.py";
    const std::string command = "python3 '" + script + "' " + mode + " '" + input.string() + "'";

    struct PipeCloser {
        int* status;
        void operator()(FILE* pipe) const { *status = pclose(pipe); }
    };
    int status = -1;
    std::string output;
    {
        std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"), PipeCloser{&status});
        if (!pipe) {
            ADD_FAILURE() << "cannot start " << command;
            return {};
        }
        char buffer[65536];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
            output.append(buffer, count);
        }
    }
    EXPECT_EQ(status, 0) << command;

    std::vector<std::string> answers;
    std::size_t start = 0;
    for (std::size_t nul = output.find('\0'); nul != std::string::npos;
         nul = output.find('\0', start)) {
        answers.push_back(output.substr(start, nul - start));
        start = nul + 1;
    }
    return answers;
}

}  // namespace fotowell::testing
