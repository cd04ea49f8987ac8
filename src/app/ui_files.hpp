#pragma once

#include <httplib.h>

#include <filesystem>

namespace fotowell::app {

// The web UI: index.html at "/" and the files under "/static/".
class UiFiles {
  public:
    explicit UiFiles(std::filesystem::path static_dir);

    void read_root(const httplib::Request& req, httplib::Response& res) const;
    void serve_static(const httplib::Request& req, httplib::Response& res) const;

  private:
    std::filesystem::path static_dir_;
};

}  // namespace fotowell::app
