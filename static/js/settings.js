// The UI's remembered choices, kept by the service in its settings file.
// One copy lives here so the tabs agree; "change" events tell them about edits.

import { get, post } from "./api.js";

// The service's table of download boxes: name, default, label, group and
// the kinds of target each applies to.
let optionTable = [];

export async function loadOptionTable() {
  const table = await get("/api/download-options");
  optionTable = Array.isArray(table) ? table.filter((o) => o && typeof o.name === "string") : [];
  return optionTable;
}

export function optionDefaults() {
  return Object.fromEntries(optionTable.map((o) => [o.name, o.default === true]));
}

const current = { active_username: "", download_options: {}, custom_dir: "" };
export const settingsEvents = new EventTarget();

export function settings() {
  return current;
}

// Stored options over the defaults; stored keys the UI does not know, and
// values that are not booleans, are left out.
export function downloadOptions() {
  const stored = current.download_options || {};
  const options = optionDefaults();
  for (const key of Object.keys(options)) {
    if (typeof stored[key] === "boolean") options[key] = stored[key];
  }
  return options;
}

function apply(values) {
  if (typeof values.active_username === "string") current.active_username = values.active_username;
  if (values.download_options && typeof values.download_options === "object") {
    current.download_options = values.download_options;
  }
  if (typeof values.custom_dir === "string") current.custom_dir = values.custom_dir;
  settingsEvents.dispatchEvent(new CustomEvent("change", { detail: { ...values } }));
}

export async function loadSettings() {
  apply(await get("/api/settings"));
  return current;
}

// The local copy follows at once, so a save that answers late cannot put an
// older choice back on screen; writes go one after another, so the service
// keeps the last one.
let saving = Promise.resolve();

export async function saveSettings(update) {
  apply(update);
  const sent = saving.then(() => post("/api/settings", update));
  saving = sent.catch(() => {});
  await sent;
}

// The service already stored this value (sign-in, disconnect): only the local
// copy follows.
export function noteSettings(values) {
  apply(values);
}
