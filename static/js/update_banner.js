// The update offer above every tab: Install runs the whole update (download,
// verify, close and install) in the desktop window, or opens the download
// page elsewhere; Later hides the offer of that version for this session.

import { callBridge, externalLink, hasBridge, openExternal } from "./bridge.js";
import { withBusy } from "./dom.js";
import { onUpdateInfo } from "./update_info.js";

const $ = (id) => document.getElementById(id);
const LATER_KEY = "fotowell.updateLater";
let info = null;

function dismissed(version) {
  try {
    return sessionStorage.getItem(LATER_KEY) === version;
  } catch {
    return false;
  }
}

function show(text, ...extra) {
  $("update-banner-text").replaceChildren(text, ...extra);
}

function render(next) {
  if (!next) return;
  info = next;
  const offered = Boolean(info.update_available) && !dismissed(info.latest_version);
  $("update-banner").hidden = !offered;
  if (offered) show(`Fotowell ${info.latest_version} is available.`);
}

async function install() {
  if (!hasBridge() || !info.installer_url) {
    await openExternal(info.download_url);
    return;
  }
  show("Downloading and verifying the update; Fotowell then closes to install it…");
  const answer = await callBridge("apply_update", info.installer_url, info.installer_sha256 || "");
  if (answer.ok) return;
  if (answer.manual && info.download_url) {
    show(`${answer.error} `, externalLink(info.download_url, "Open the download page"));
    return;
  }
  const link = info.download_url ? externalLink(info.download_url, "download it from the website") : null;
  show(`${answer.error || "The update could not be installed."} `, ...(link ? ["You can also ", link, "."] : []));
}

function later() {
  try {
    sessionStorage.setItem(LATER_KEY, info.latest_version);
  } catch {
    // hidden for this page only
  }
  $("update-banner").hidden = true;
}

export function initUpdateBanner() {
  onUpdateInfo(render);
  $("update-banner-install").addEventListener("click", (e) => withBusy(e.currentTarget, install));
  $("update-banner-later").addEventListener("click", later);
}
