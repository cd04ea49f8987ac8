// About tab: version and update. Inside the desktop window the update is
// downloaded and verified by the program, then installed now or at exit;
// in a plain browser the download page is linked instead.

import { callBridge, externalLink, hasBridge } from "./bridge.js";
import { setStatus, withBusy } from "./dom.js";
import { onUpdateInfo, refreshUpdateInfo } from "./update_info.js";

const $ = (id) => document.getElementById(id);
let info = null;
// Set once the update is downloaded: later answers keep its install choice.
let staged = false;
// Set when the program answered that it cannot install this update here
// (not a package for this system): only the download page is offered.
let manualOnly = false;

function downloadPageLink(text) {
  return info && info.download_url ? externalLink(info.download_url, text) : null;
}

function showUpdateChoices() {
  const canStage = hasBridge() && Boolean(info.installer_url) && !manualOnly;
  $("update-actions").hidden = false;
  $("update-download").hidden = !canStage;
  $("update-apply").hidden = !canStage;
  $("update-install").hidden = true;
  $("update-link").replaceChildren(
    canStage ? "" : downloadPageLink("Open the download page") || "",
  );
  $("update-note").hidden = false;
  $("update-note").textContent = canStage
    ? "Fotowell downloads the update and checks it; it installs when you close Fotowell, or right away if you choose."
    : hasBridge()
      ? "This update is installed by hand: download it from the website."
      : "Download the new version from the website and install it.";
}

// Runs one update operation of the bridge; a failure is shown with the
// download page as the way out. Gives whether it worked.
async function runUpdate(operation, waiting, fallbackError) {
  const status = $("about-status");
  setStatus(status, "loading", waiting);
  const answer = await callBridge(operation, info.installer_url, info.installer_sha256 || "");
  if (answer.ok) return true;
  if (answer.manual) {
    manualOnly = true;
    setStatus(status, "info", `Version ${info.latest_version} is available. ${answer.error}`);
    showUpdateChoices();
    return false;
  }
  const link = downloadPageLink("download it from the website");
  setStatus(status, "error", `${answer.error || fallbackError} `, ...(link ? ["You can also ", link, "."] : []));
  return false;
}

async function downloadUpdate() {
  const ok = await runUpdate("download_update", "Downloading and verifying the update…", "The update could not be downloaded.");
  if (!ok) return;
  staged = true;
  setStatus($("about-status"), "success", "The update is downloaded and verified. It installs when you close Fotowell.");
  $("update-download").hidden = true;
  $("update-apply").hidden = true;
  $("update-install").hidden = false;
  $("update-note").textContent = "Install now to close Fotowell, install the update and start the new version.";
}

// Download, verify and install in one go; on success the windows close.
async function applyNow() {
  await runUpdate(
    "apply_update",
    "Downloading and verifying the update; Fotowell then closes to install it…",
    "The update could not be installed.",
  );
}

async function installNow() {
  const status = $("about-status");
  setStatus(status, "loading", "Installing: Fotowell closes and starts again when the update is in place.");
  const answer = await callBridge("install_staged_update");
  if (!answer.ok) setStatus(status, "error", answer.error || "The update could not be installed.");
}

function render(next, error) {
  if (!next) {
    if (info) return;  // a passing failure keeps what was shown
    $("about-version").textContent = "unknown";
    $("about-latest").textContent = "unknown";
    setStatus($("about-status"), "error", `Could not read the version information: ${error.message}`);
    return;
  }
  info = next;
  $("about-version").textContent = info.version;
  $("about-latest").textContent = info.latest_version || info.version;
  if (staged && info.update_available) return;
  if (info.update_available) {
    setStatus($("about-status"), "success", `Version ${info.latest_version} is available.`);
    showUpdateChoices();
  } else if (info.remote_config_pending) {
    setStatus($("about-status"), "loading", "Checking for updates…");
  } else {
    setStatus($("about-status"), "info", "You have the latest version.");
    $("update-actions").hidden = true;
    $("update-note").hidden = true;
  }
  const site = downloadPageLink();
  $("about-site").replaceChildren(...(site ? ["Website: ", site] : []));
}

export function showAboutTab() {
  if (!info) setStatus($("about-status"), "loading", "Checking for updates…");
  refreshUpdateInfo();
}

export function initAboutTab() {
  onUpdateInfo(render);
  $("update-download").addEventListener("click", (e) => withBusy(e.currentTarget, downloadUpdate));
  $("update-install").addEventListener("click", (e) => withBusy(e.currentTarget, installNow));
  $("update-apply").addEventListener("click", (e) => withBusy(e.currentTarget, applyNow));
}

