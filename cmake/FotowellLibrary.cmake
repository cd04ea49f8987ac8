# One static library per layer, made of every .cpp below its folder except the
# thin program mains (*_main.cpp).
function(fotowell_layer_library name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    fotowell_precompile(${name})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  set(${name}_SCOPE ${scope} PARENT_SCOPE)
endfunction()

# Nearly every file parses these, the JSON library above all: parsed once per
# target, they take about half of a cold build away. Only for targets of many
# files, as the header itself costs as much as a few of them. More headers
# (the test framework's) may follow the target.
function(fotowell_precompile target)
  target_precompile_headers(${target} PRIVATE <algorithm> <chrono> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <stdexcept> <string> <string_view> <vector>
    <nlohmann/json.hpp> ${ARGN})
endfunction()
