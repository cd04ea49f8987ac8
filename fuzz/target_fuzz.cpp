// Feeds arbitrary text typed into the target box to the classification. It
// never throws, and what it reads is a profile, a hashtag with a name, or
// unsupported with none. An empty profile name is left for the service to
// refuse.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/target_classification.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using fotowell::app::TargetKind;
    const auto found = fotowell::app::classify_target(text);
    switch (found.kind) {
        case TargetKind::unsupported:
            if (!found.value.empty())
                fuzz::fail("an unsupported target carries a name");
            break;
        case TargetKind::hashtag:
            if (found.value.empty())
                fuzz::fail("a hashtag without a name");
            break;
        case TargetKind::profile:
            break;
        default:
            fuzz::fail("a target of no known kind");
    }
    return 0;
}
