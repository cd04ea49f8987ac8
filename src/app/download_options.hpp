#pragma once

// Every check box of a download request, declared once: request parsing, the
// engine settings a job is built with, and the UI's boxes
// (GET /api/download-options) all read this table.

#include <vector>

#include "app/http_json.hpp"
#include "fotowellpro/engine/engine_settings.hpp"

namespace fotowell::app {

struct DownloadRequest;

enum class OptionTargets { all, profile };

struct DownloadOption {
    const char* name;  // the request's JSON field
    bool default_value;
    const char* label;
    const char* group;  // the UI's group of boxes
    OptionTargets targets;
    bool DownloadRequest::*field;
    // Null for options the runner reads itself.
    bool fotowellpro::FotowellProSettings::*setting;
};

const std::vector<DownloadOption>& download_options();

// A whole-number setting of a download request, with the values it accepts.
// Not one of the UI's boxes.
struct DownloadNumberOption {
    const char* name;  // the request's JSON field
    int default_value;
    int min;
    int max;
    int DownloadRequest::*field;
    int fotowellpro::FotowellProSettings::*setting;
};

const std::vector<DownloadNumberOption>& download_number_options();

// Each option's default into the request.
void apply_option_defaults(DownloadRequest& request);
// Each option that is an engine setting, from the request.
void apply_engine_options(const DownloadRequest& request,
                          fotowellpro::FotowellProSettings& settings);

// The table as the UI reads it: [{"name", "default", "label", "group",
// "targets": ["profile", "hashtag"] or ["profile"]}] in display order.
Json download_options_json();

}  // namespace fotowell::app
