// The desktop program's bridge, present only inside its own window.
//
// Assumptions about the bridge (it is provided by the desktop shell):
// - It is the global object window.fotowell, defined before any page script
//   runs; in a plain browser it is absent and every feature here says so.
// - Each operation is window.fotowell.<name>(...text arguments) and returns a
//   Promise of a plain object. Failures resolve to {"ok": false, "error": text};
//   a rejected Promise only means the bridge itself could not be reached, and
//   is turned into the same failure form here.
// - open_external(url) -> {"ok": true}
// - login_instagram() -> {"sessionid": value}, "" when the user closed the
//   window or gave up; {"ok": true, "sessionid": ...} is read the same way.
// - download_update(installer_url, sha256) -> {"ok": true, "staged": true}
// - install_staged_update() -> {"ok": true}; it closes the windows, so the
//   page may never see the answer.
// - apply_update(installer_url, sha256) -> {"ok": true}

export function hasBridge() {
  return typeof window.fotowell === "object" && window.fotowell !== null;
}

export async function callBridge(operation, ...args) {
  if (!hasBridge() || typeof window.fotowell[operation] !== "function") {
    return { ok: false, error: "This is only available in the Fotowell desktop window." };
  }
  try {
    const result = await window.fotowell[operation](...args);
    if (result && typeof result === "object") return result;
    return { ok: false, error: "The desktop program gave no answer." };
  } catch (error) {
    return { ok: false, error: String((error && error.message) || error) };
  }
}

// Links leave the app through the system browser when the bridge is there;
// a plain browser opens them in a new tab.
export async function openExternal(url) {
  if (hasBridge()) return callBridge("open_external", url);
  const opened = window.open(url, "_blank", "noopener");
  return opened === null ? { ok: true, blocked: true } : { ok: true };
}

export function externalLink(url, text) {
  const a = document.createElement("a");
  a.href = url;
  a.textContent = text || url;
  a.target = "_blank";
  a.rel = "noopener noreferrer";
  a.addEventListener("click", (event) => {
    if (!hasBridge()) return;
    event.preventDefault();
    openExternal(url);
  });
  return a;
}

// Marks every element that needs the bridge: [data-needs-bridge] elements
// hide outside the desktop window, [data-without-bridge] ones show only there.
export function applyBridgePresence(root = document) {
  const present = hasBridge();
  for (const el of root.querySelectorAll("[data-needs-bridge]")) el.hidden = !present;
  for (const el of root.querySelectorAll("[data-without-bridge]")) el.hidden = present;
}
