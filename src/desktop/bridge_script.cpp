/*
 * Produces the two halves of a call path. The page script numbers each call, keeps its resolve
 * function under that number and sends an event; the relay posts the call and sends the reply back
 * with the same number, so answers may arrive in any order. The relay has to be listening before
 * the first call, since a missed event leaves its promise pending.
 */
#include "desktop/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace fotowell::desktop {

std::string bridge_relay_script() {
    // A rejected post becomes an ordinary result with ok false, so the page's promise resolves in
    // that case too.
    return R"JS((function () {
  "use strict";
  const channel = window.webkit.messageHandlers.fotowell;
  document.addEventListener("fotowell:call", (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    const answer = (text) => document.dispatchEvent(new CustomEvent("fotowell:answer", {
      detail: JSON.stringify({ id: call.id, text: text }),
    }));
    channel.postMessage(JSON.stringify({ operation: call.operation, args: call.args }))
      .then(answer, (error) => answer(JSON.stringify({ ok: false, error: String(error) })));
  });
})();
)JS";
}

std::string bridge_page_script(const std::vector<std::string>& operations) {
    // The names are inserted as a JSON array, which is also a valid JavaScript literal, quoting
    // included.
    return R"JS((function () {
  "use strict";
  let last = 0;
  const waiting = new Map();
  document.addEventListener("fotowell:answer", (event) => {
    const answer = JSON.parse(event.detail);
    const resolve = waiting.get(answer.id);
    if (!resolve) return;
    waiting.delete(answer.id);
    resolve(JSON.parse(answer.text));
  });
  const api = {};
  for (const operation of )JS" +
           nlohmann::json(operations).dump() + R"JS() {
    api[operation] = (...args) => new Promise((resolve) => {
      const id = ++last;
      waiting.set(id, resolve);
      document.dispatchEvent(new CustomEvent("fotowell:call", {
        detail: JSON.stringify({ id: id, operation: operation, args: args }),
      }));
    });
  }
  Object.defineProperty(window, "fotowell", { value: Object.freeze(api), enumerable: true });
})();
)JS";
}

}  // namespace fotowell::desktop
