#include "desktop/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace fotowell::desktop {

std::string bridge_script(const std::vector<std::string>& operations) {
    return R"JS((function () {
  "use strict";
  if (!window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.)JS" +
           std::string(BRIDGE_CHANNEL) + R"JS() return;
  const channel = window.webkit.messageHandlers.)JS" +
           std::string(BRIDGE_CHANNEL) + R"JS(;
  const api = {};
  for (const operation of )JS" +
           nlohmann::json(operations).dump() + R"JS() {
    api[operation] = (...args) =>
      channel.postMessage(JSON.stringify({ operation: operation, args: args }))
        .then((text) => JSON.parse(text));
  }
  Object.defineProperty(window, "fotowell", { value: Object.freeze(api), enumerable: true });
})();
)JS";
}

}  // namespace fotowell::desktop
