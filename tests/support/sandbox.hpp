#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fotowell::testing {

// A fresh temporary folder per test, removed afterwards.
class Sandbox : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& sandbox_dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

// Every file below root by its path relative to root, with its bytes; none
// when root does not exist.
std::map<std::string, std::string> tree(const std::filesystem::path& root);

}  // namespace fotowell::testing
