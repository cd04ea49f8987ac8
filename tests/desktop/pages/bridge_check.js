// Placeholders are filled in by the test that serves this page.
const INSTALLER_URL = "@INSTALLER_URL@";
const INSTALLER_SHA256 = "@INSTALLER_SHA256@";
const REPORT_URL = "@REPORT_URL@";
const FRAME_URL = "@FRAME_URL@";

function show(state, results) {
  document.getElementById("state").textContent = state;
  document.getElementById("results").textContent = JSON.stringify(results, null, 2);
}

async function check() {
  const results = { bridge: typeof window.fotowell };
  try {
    // The channel behind the bridge is out of reach of the page and of frames.
    results.channel_in_page = typeof (window.webkit && window.webkit.messageHandlers &&
                                      window.webkit.messageHandlers.fotowell);
    results.frame = await new Promise((resolve) => {
      window.addEventListener("message", (event) => resolve(event.data), { once: true });
      const frame = document.createElement("iframe");
      frame.src = FRAME_URL;
      document.body.appendChild(frame);
      setTimeout(() => resolve("no answer from the frame"), 5000);
    });
    show("logging in", results);
    results.login = await window.fotowell.login_instagram();
    results.install_before_download = await window.fotowell.install_staged_update();
    results.key_order = Object.keys(results.install_before_download).join(",");
    show("reporting", results);
    results.report = await window.fotowell.open_external(
      REPORT_URL + "?results=" + encodeURIComponent(JSON.stringify(results)));
    show("waiting for the screenshot", results);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    show("installing", results);
    const applied = await window.fotowell.apply_update(INSTALLER_URL, INSTALLER_SHA256);
    if (!applied.ok)
      await window.fotowell.open_external(REPORT_URL + "?apply_failed=" + encodeURIComponent(JSON.stringify(applied)));
  } catch (error) {
    show("failed: " + error, results);
    if (window.fotowell)
      await window.fotowell.open_external(REPORT_URL + "?error=" + encodeURIComponent(String(error)));
  }
}
window.addEventListener("load", check);
