#include "cli/command_filters.hpp"

namespace fotowell::cli {

CommandFilters compile_filters(const CommandOptions&) {
    return {};
}

}  // namespace fotowell::cli
