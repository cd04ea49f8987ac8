#pragma once

#include <functional>
#include <optional>
#include <string>

#include "fotowellpro/client/context.hpp"

namespace fotowellpro {

// A post or story-item filter's answer about one item. A filter that fails
// with an engine error, a missing key or a value of the wrong kind must not
// end the walk: the failure is reported (and stored) as "{item} skipped.
// Filter evaluation failed: {message}" and the answer is absent. Other errors,
// cancels among them, pass up.
std::optional<bool> ask_filter(FotowellProContext& context, const std::string& item_text,
                               const std::function<bool()>& question);

}  // namespace fotowellpro
