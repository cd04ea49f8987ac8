// Download tab: the target box with its preview, the options, the folder and
// the session, and the start of a job.

import { post } from "./api.js";
import { externalLink } from "./bridge.js";
import { describeTarget } from "./classify.js";
import { el, linkifiedMessage, setStatus, withBusy } from "./dom.js";
import { downloadOptions, optionDefaults, saveSettings, settings, settingsEvents } from "./settings.js";

const $ = (id) => document.getElementById(id);

const profileOnly = (option) => Array.isArray(option.targets) && !option.targets.includes("hashtag");

// One fieldset per group, in the table's order. A group of profile options
// only is shown for profile targets; a profile option among others says so.
function buildOptionGroups(container, table) {
  const groups = new Map();
  for (const option of table) {
    if (!groups.has(option.group)) groups.set(option.group, []);
    groups.get(option.group).push(option);
  }
  container.replaceChildren(
    ...[...groups].map(([group, options]) => {
      const onlyProfiles = options.every(profileOnly);
      const boxes = options.map((option) =>
        el("label", { class: "check" }, el("input", { type: "checkbox", name: option.name }), ` ${option.label}`),
      );
      const hints = onlyProfiles
        ? []
        : options.filter(profileOnly).map((option) => el("p", { class: "hint", text: `${option.label} applies to profiles.` }));
      return el("fieldset", { "data-targets": onlyProfiles ? "profile" : null }, el("legend", { text: group }), ...boxes, ...hints);
    }),
  );
}

function optionBoxes(form) {
  return Object.keys(optionDefaults())
    .map((name) => form.elements.namedItem(name))
    .filter(Boolean);
}

function readOptions(form) {
  const options = {};
  for (const box of optionBoxes(form)) options[box.name] = box.checked;
  return options;
}

function showOptions(form) {
  const options = downloadOptions();
  for (const box of optionBoxes(form)) box.checked = options[box.name];
}

function updatePreview() {
  const { kind, text } = describeTarget($("target").value);
  const preview = $("target-preview");
  preview.dataset.kind = kind;
  preview.textContent = text;
  // A hashtag has posts only: the profile's parts are hidden for it.
  for (const group of document.querySelectorAll('#option-groups fieldset[data-targets="profile"]')) {
    group.hidden = kind === "hashtag";
  }
}

// Settings writes are best effort: a failure is shown, the choice stays on screen.
async function remember(update) {
  try {
    await saveSettings(update);
  } catch (error) {
    setStatus($("download-status"), "error", `Could not save your choice: ${error.message}`);
  }
}

async function chooseFolder() {
  const status = $("download-status");
  try {
    const answer = await post("/api/select-folder");
    if (answer && answer.folder) {
      $("download-dir").value = answer.folder;
      await remember({ custom_dir: answer.folder });
      setStatus(status, "info", "");
    } else if (answer && answer.detail) {
      setStatus(status, "info", "No folder was chosen. You can also type the folder's path.");
    }
  } catch (error) {
    setStatus(status, "error", error.message);
  }
}

async function openFolder() {
  try {
    await post("/api/open-folder", { folder: $("download-dir").value.trim() || null });
    setStatus($("download-status"), "info", "");
  } catch (error) {
    setStatus($("download-status"), "error", error.message);
  }
}

async function startDownload(form, onStarted) {
  const status = $("download-status");
  const target = $("target").value.trim();
  if (target === "") {
    setStatus(status, "error", "Type a profile or hashtag first.");
    $("target").focus();
    return;
  }
  const body = {
    target,
    username: $("session-user").value.trim() || null,
    download_dir: $("download-dir").value.trim() || null,
    ...readOptions(form),
  };
  setStatus(status, "loading", "Starting…");
  try {
    const answer = await post("/api/download", body);
    const show = el("button", { type: "button", class: "small", text: "Show in Tasks" });
    show.addEventListener("click", () => onStarted(answer.job_id, true));
    setStatus(status, "success", `Download of ${target} started. `, show);
    onStarted(answer.job_id, false);
  } catch (error) {
    // The service's refusal names the product website: make it a link.
    setStatus(status, "error", "", ...linkifiedMessage(error.message, (url) => externalLink(url)));
    status.scrollIntoView({ block: "nearest" });
  }
}

export function initDownloadTab({ onStarted, optionTable = [] }) {
  const form = $("download-form");
  buildOptionGroups($("option-groups"), optionTable);
  $("target").addEventListener("input", updatePreview);
  updatePreview();

  for (const box of optionBoxes(form)) {
    box.addEventListener("change", () => remember({ download_options: readOptions(form) }));
  }
  $("download-dir").addEventListener("change", (e) => remember({ custom_dir: e.target.value.trim() }));
  $("session-user").addEventListener("change", (e) => remember({ active_username: e.target.value.trim() }));
  $("choose-folder").addEventListener("click", (e) => withBusy(e.currentTarget, chooseFolder));
  $("open-target-folder").addEventListener("click", (e) => withBusy(e.currentTarget, openFolder));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    withBusy($("start-download"), () => startDownload(form, onStarted));
  });

  const showSettings = () => {
    showOptions(form);
    const values = settings();
    if (document.activeElement !== $("download-dir")) $("download-dir").value = values.custom_dir;
    if (document.activeElement !== $("session-user")) $("session-user").value = values.active_username;
  };
  settingsEvents.addEventListener("change", showSettings);
  showSettings();
}
