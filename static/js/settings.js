// The UI's remembered choices, kept by the service in its settings file.
// One copy lives here so the tabs agree; "change" events tell them about edits.

import { get, post } from "./api.js";

export const DEFAULT_OPTIONS = Object.freeze({
  download_pictures: true,
  download_videos: true,
  download_pictures_txt: true,
  download_videos_txt: true,
  download_video_thumbnails: true,
  download_geotags: false,
  download_comments: false,
  save_metadata: false,
  post_subfolders: false,
  only_profile_pic: false,
});

const current = { active_username: "", download_options: {}, custom_dir: "" };
export const settingsEvents = new EventTarget();

export function settings() {
  return current;
}

// Stored options over the defaults; stored keys the UI does not know, and
// values that are not booleans, are left out.
export function downloadOptions() {
  const stored = current.download_options || {};
  const options = { ...DEFAULT_OPTIONS };
  for (const key of Object.keys(DEFAULT_OPTIONS)) {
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

export async function saveSettings(update) {
  await post("/api/settings", update);
  apply(update);
}

// The service already stored this value (sign-in, disconnect): only the local
// copy follows.
export function noteSettings(values) {
  apply(values);
}
