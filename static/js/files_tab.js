// Files tab: the library of downloaded posts, one card per post, newest
// first. A folder's posts come from the service a page at a time; the grid
// holds at most two pages, dropping the far one as the user scrolls on.

import { fileUrl, get, post } from "./api.js";
import { el, setStatus, withBusy } from "./dom.js";
import { PostViewer } from "./post_viewer.js";
import { settings } from "./settings.js";

const $ = (id) => document.getElementById(id);
export const PAGE_SIZE = 100;
const MAX_PAGES = 2;

const state = {
  folder: "",
  path: "",
  query: "",
  total: 0,
  pages: [], // { offset, posts, nodes } in order
  loading: false,
  generation: 0, // bumps when the folder or filter changes: late answers are dropped
};
let viewer = null;

export function postDate(post) {
  return new Date(post.date * 1000).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

export function badgeText(post) {
  if (post.kind === "carousel") return `${post.slides.length} slides`;
  if (post.kind === "video") return "Video";
  return "";
}

// The card's image: the first picture, which for a video is its thumbnail.
function coverOf(post) {
  const slide = post.slides.find((s) => s.picture);
  return slide ? slide.picture : null;
}

function postCard(item, offset) {
  const cover = coverOf(item);
  const badge = badgeText(item);
  const thumb = el("span", { class: "post-thumb" },
    cover
      ? el("img", { src: fileUrl(cover), alt: "", loading: "lazy", decoding: "async" })
      : el("span", { class: "post-placeholder", text: item.kind === "text" ? "Aa" : "▶" }),
    badge ? el("span", { class: "post-badge", "data-kind": item.kind, text: badge }) : null);
  const date = postDate(item);
  const open = el("button", { type: "button", class: "post-open", "aria-label": `Open the post of ${date}` }, thumb);
  // Counted from the first card in the grid when clicked: pages come and go.
  open.addEventListener("click", () => viewer.open(offset - firstOffset()));
  return el("li", { class: "post-card", "data-key": item.key, "data-kind": item.kind },
    open,
    el("div", { class: "post-info" },
      el("time", { datetime: new Date(item.date * 1000).toISOString(), text: date }),
      el("p", { class: "post-caption", text: item.caption })));
}

function loadedPosts() {
  return state.pages.flatMap((page) => page.posts);
}

function firstOffset() {
  return state.pages.length > 0 ? state.pages[0].offset : 0;
}

function showCount() {
  const noun = state.total === 1 ? "post" : "posts";
  $("library-count").textContent = state.query ? `${state.total} ${noun} match` : `${state.total} ${noun}`;
}

function renderPage(page, atEnd) {
  page.nodes = page.posts.map((item, i) => postCard(item, page.offset + i));
  const grid = $("library-grid");
  if (atEnd) grid.append(...page.nodes);
  else grid.prepend(...page.nodes);
}

async function fetchPage(offset) {
  const query = new URLSearchParams({ folder: state.folder, offset: String(offset), limit: String(PAGE_SIZE) });
  if (state.query) query.set("q", state.query);
  return get(`/api/library/posts?${query}`);
}

// Keeps what the user looks at in place while cards above it come or go.
function keepingScroll(anchor, change) {
  const before = anchor.getBoundingClientRect().top;
  change();
  window.scrollBy(0, anchor.getBoundingClientRect().top - before);
}

async function loadNext() {
  if (!state.folder) return;
  const last = state.pages[state.pages.length - 1];
  const offset = last ? last.offset + last.posts.length : 0;
  if (state.loading || (last && offset >= state.total)) return;
  state.loading = true;
  const generation = state.generation;
  try {
    const answer = await fetchPage(offset);
    if (generation !== state.generation) return;
    state.total = answer.total;
    state.path = answer.path;
    if (answer.posts.length === 0) return;
    const page = { offset, posts: answer.posts, nodes: [] };
    state.pages.push(page);
    renderPage(page, true);
    if (state.pages.length > MAX_PAGES) {
      keepingScroll(state.pages[1].nodes[0], () => state.pages.shift().nodes.forEach((node) => node.remove()));
    }
    showCount();
  } finally {
    state.loading = false;
  }
}

async function loadPrevious() {
  const first = state.pages[0];
  if (state.loading || !first || first.offset === 0) return;
  state.loading = true;
  const generation = state.generation;
  try {
    const offset = Math.max(0, first.offset - PAGE_SIZE);
    const answer = await fetchPage(offset);
    if (generation !== state.generation) return;
    const page = { offset, posts: answer.posts.slice(0, first.offset - offset), nodes: [] };
    keepingScroll(first.nodes[0], () => {
      state.pages.unshift(page);
      renderPage(page, false);
      if (state.pages.length > MAX_PAGES) state.pages.pop().nodes.forEach((node) => node.remove());
    });
  } finally {
    state.loading = false;
  }
}

async function showFolder() {
  state.generation += 1;
  state.pages = [];
  state.total = 0;
  state.loading = false;
  $("library-grid").replaceChildren();
  $("library-count").textContent = "";
  if (!state.folder) return;
  try {
    await loadNext();
    if (state.total === 0) {
      setStatus($("files-status"), "empty", state.query ? "No post's caption holds this text." : "This folder holds no posts.");
    } else setStatus($("files-status"), "info", "");
  } catch (error) {
    setStatus($("files-status"), "error", `Could not load the posts: ${error.message}`);
  }
}

function folderLabel(folder) {
  const name = folder.name === "Root" ? "Download folder" : folder.name;
  return `${name} (${folder.posts})`;
}

export async function loadFiles() {
  const status = $("files-status");
  const select = $("library-folder");
  $("files-note").hidden = !settings().custom_dir;
  setStatus(status, "loading", "Loading the library…");
  try {
    const folders = await get("/api/library/folders");
    const previous = state.folder;
    select.replaceChildren(...folders.map((f) => el("option", { value: f.name, text: folderLabel(f) })));
    select.disabled = folders.length === 0;
    if (folders.length === 0) {
      state.folder = "";
      await showFolder();
      setStatus(status, "empty", "No downloaded posts yet. Posts of finished downloads show up here.");
      return;
    }
    state.folder = folders.some((f) => f.name === previous) ? previous : folders[0].name;
    select.value = state.folder;
    await showFolder();
  } catch (error) {
    setStatus(status, "error", `Could not list the library: ${error.message}`);
  }
}

const NEAR = 600;

function nearView(node) {
  const box = node.getBoundingClientRect();
  return box.bottom > -NEAR && box.top < window.innerHeight + NEAR;
}

let edgeObserver = null;

// Loads at an edge for as long as that edge stays near the view: the
// observer only speaks when it comes or goes.
async function loadAtEdge(edge) {
  const load = edge.id === "library-after" ? loadNext : loadPrevious;
  let loaded = false;
  try {
    for (let pages = 0; pages < 5; pages++) {
      // A load at the other edge may be under way; the observer will not speak
      // again for this edge, so wait for it rather than give up.
      while (state.loading) await new Promise((resolve) => setTimeout(resolve, 50));
      if ($("panel-files").hidden || !nearView(edge)) break;
      const before = state.pages.map((p) => p.offset).join();
      await load();
      if (state.pages.map((p) => p.offset).join() === before) break;
      loaded = true;
    }
  } catch (error) {
    setStatus($("files-status"), "error", `Could not load the posts: ${error.message}`);
  }
  // A load moves both edges, and a scroll before the next frame can bring one
  // back without the observer ever seeing it leave; observing afresh makes it
  // report where both edges are now.
  if (loaded) watchEdges();
}

function watchEdges() {
  edgeObserver?.disconnect();
  edgeObserver = new IntersectionObserver((entries) => {
    for (const entry of entries) if (entry.isIntersecting) loadAtEdge(entry.target);
  }, { rootMargin: `${NEAR}px 0px` });
  edgeObserver.observe($("library-before"));
  edgeObserver.observe($("library-after"));
}

export function initFilesTab() {
  viewer = new PostViewer({
    posts: loadedPosts,
    folderPath: () => state.path,
    onError: (message) => setStatus($("files-status"), "error", message),
  });
  $("refresh-files").addEventListener("click", (e) => withBusy(e.currentTarget, loadFiles));
  $("library-folder").addEventListener("change", (e) => {
    state.folder = e.currentTarget.value;
    showFolder();
  });
  let typing = null;
  $("library-filter").addEventListener("input", (e) => {
    clearTimeout(typing);
    const text = e.currentTarget.value.trim();
    typing = setTimeout(() => {
      if (text === state.query) return;
      state.query = text;
      showFolder();
    }, 250);
  });
  $("open-download-folder").addEventListener("click", (e) =>
    withBusy(e.currentTarget, async () => {
      try {
        await post("/api/open-folder", {});
      } catch (error) {
        setStatus($("files-status"), "error", error.message);
      }
    }),
  );
  watchEdges();
}
