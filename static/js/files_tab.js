// Files tab: what has been downloaded into the default download folder, by
// folder, with previews served by the service.

import { fileUrl, get, post } from "./api.js";
import { el, setStatus, withBusy } from "./dom.js";
import { settings } from "./settings.js";

const $ = (id) => document.getElementById(id);
const PICTURE = /\.(jpe?g|png|gif|webp|bmp|heic)$/i;
const VIDEO = /\.(mp4|m4v|mov|webm)$/i;
// Large folders show their first files; the rest come on request, so opening
// the tab does not load hundreds of previews at once.
const FIRST_FILES = 60;

function extension(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1, dot + 6) : "file";
}

function fileTile(file) {
  const url = fileUrl(file.path);
  let preview;
  if (PICTURE.test(file.name)) {
    preview = el("a", { class: "file-preview", href: url, target: "_blank", rel: "noopener" },
      el("img", { src: url, alt: file.name, loading: "lazy", decoding: "async" }));
  } else if (VIDEO.test(file.name)) {
    preview = el("div", { class: "file-preview" },
      el("video", { src: url, controls: true, preload: "metadata", muted: true, "aria-label": file.name }));
  } else {
    preview = el("a", { class: "file-preview", href: url, target: "_blank", rel: "noopener", "aria-label": `Open ${file.name}` },
      extension(file.name));
  }
  return el("li", { class: "file" }, preview,
    el("div", { class: "file-info" },
      el("span", { class: "file-name", title: file.name, text: file.name }),
      el("span", { class: "file-size", text: file.size })));
}

function folderSection(folder) {
  const children = Array.isArray(folder.children) ? folder.children : [];
  const grid = el("ul", { class: "file-grid" }, children.slice(0, FIRST_FILES).map(fileTile));
  const section = el("section", { class: "folder", "aria-label": folder.name },
    el("h3", {}, folder.name === "Root" ? "Download folder" : folder.name,
      el("span", { class: "count", text: `${children.length} ${children.length === 1 ? "file" : "files"}` })),
    grid);
  if (children.length > FIRST_FILES) {
    const more = el("button", { type: "button", class: "small", text: `Show all ${children.length} files` });
    more.addEventListener("click", () => {
      grid.append(...children.slice(FIRST_FILES).map(fileTile));
      more.remove();
    });
    section.append(el("div", { class: "button-row" }, more));
  }
  return section;
}

export async function loadFiles() {
  const status = $("files-status");
  const folders = $("file-folders");
  $("files-note").hidden = !settings().custom_dir;
  setStatus(status, "loading", "Loading the file list…");
  try {
    const list = await get("/api/files");
    folders.replaceChildren(...list.map(folderSection));
    if (list.length === 0) setStatus(status, "empty", "No downloaded files yet. Files of finished downloads show up here.");
    else setStatus(status, "info", "");
  } catch (error) {
    folders.replaceChildren();
    setStatus(status, "error", `Could not list the files: ${error.message}`);
  }
}

export function initFilesTab() {
  $("refresh-files").addEventListener("click", (e) => withBusy(e.currentTarget, loadFiles));
  $("open-download-folder").addEventListener("click", (e) =>
    withBusy(e.currentTarget, async () => {
      try {
        await post("/api/open-folder", {});
      } catch (error) {
        setStatus($("files-status"), "error", error.message);
      }
    }),
  );
}
