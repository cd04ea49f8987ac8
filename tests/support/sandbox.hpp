#pragma once

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace fotowell::testing
