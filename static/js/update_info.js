// The program's version and update offer. Asked at start and whenever About
// opens; while the service is still fetching its remote configuration the
// answer cannot yet hold the offer, so it is asked again until that is done.

import { get } from "./api.js";

const RECHECK_MS = 2000;
const listeners = [];
let recheck = null;

// listener(info) on every answer, listener(null, error) on a failure.
export function onUpdateInfo(listener) {
  listeners.push(listener);
}

export async function refreshUpdateInfo() {
  clearTimeout(recheck);
  let info;
  try {
    info = await get("/api/app-info");
  } catch (error) {
    for (const listener of listeners) listener(null, error);
    return;
  }
  for (const listener of listeners) listener(info);
  if (info.remote_config_pending) recheck = setTimeout(refreshUpdateInfo, RECHECK_MS);
}
