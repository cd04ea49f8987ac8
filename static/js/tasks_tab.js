// Tasks tab: every job of the service, kept current by the poller.

import { del, get, post } from "./api.js";
import { setStatus, withBusy } from "./dom.js";
import { TaskCard } from "./task_card.js";
import { ACTIVE_STATUSES, TaskPoller } from "./task_poller.js";

const $ = (id) => document.getElementById(id);
const cards = new Map();
let loadedOnce = false;
let poller = null;
// What the status line shows now: "load" (loading or a failed poll, cleared by
// the next good poll), "empty", "action" (kept until the next action), or "".
let statusKind = "";

function showStatus(kind, style, text) {
  statusKind = text ? kind : "";
  setStatus($("tasks-status"), style, text);
}

const ACTION_REQUESTS = {
  cancel: (id) => post(`/api/jobs/${encodeURIComponent(id)}/cancel`),
  resume: (id) => post(`/api/jobs/${encodeURIComponent(id)}/resume`),
  delete: (id) => del(`/api/jobs/${encodeURIComponent(id)}`),
  "clear-logs": (id) => post(`/api/jobs/${encodeURIComponent(id)}/clear-logs`),
};

function updateBadge(jobs) {
  const badge = $("tasks-badge");
  const active = jobs.filter((job) => ACTIVE_STATUSES.has(job.status)).length;
  badge.hidden = active === 0;
  badge.textContent = String(active);
  badge.setAttribute("aria-label", `${active} running`);
}

// A card counts as visible while its tab is shown and some of it is on screen;
// only visible cards fetch their logs.
function isVisible(card) {
  if ($("panel-tasks").hidden) return false;
  const box = card.node.getBoundingClientRect();
  return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
}

async function fetchLog(card) {
  const size = card.serverLogSize;
  for (let attempt = 0; attempt < 2; attempt++) {
    const answer = await get(`/api/jobs/${encodeURIComponent(card.id)}/log?from=${card.logNext}`);
    if (card.applyLog(answer, size)) return;
  }
}

// New lines of the visible jobs whose logs grew since their last fetch.
function fetchVisibleLogs() {
  return Promise.all([...cards.values()].filter((card) => card.logBehind && isVisible(card)).map(fetchLog));
}

// A card scrolled into view with lines it has not fetched gets them now.
const visibility = typeof IntersectionObserver === "function"
  ? new IntersectionObserver((entries) => {
    if (entries.some((entry) => entry.isIntersecting && [...cards.values()].some((c) => c.node === entry.target && c.logBehind))) {
      poller.refresh();
    }
  })
  : null;

async function render(jobs) {
  loadedOnce = true;
  const list = $("task-list");
  if (statusKind === "load") showStatus("", "info", "");
  // Newest first: the job just started is the one the user looks for.
  const ordered = [...jobs].reverse();
  const seen = new Set(ordered.map((job) => job.job_id));
  for (const [id, card] of cards) {
    if (!seen.has(id)) {
      visibility?.unobserve(card.node);
      card.node.remove();
      cards.delete(id);
    }
  }
  ordered.forEach((job, index) => {
    let card = cards.get(job.job_id);
    if (card) card.update(job);
    else {
      card = new TaskCard(job, runAction);
      cards.set(job.job_id, card);
      visibility?.observe(card.node);
    }
    // Move only what is out of place: moving a node resets its log's scrolling.
    if (list.children[index] !== card.node) list.insertBefore(card.node, list.children[index] || null);
    card.follow();
  });
  if (jobs.length === 0 && statusKind !== "action") {
    showStatus("empty", "empty", "No tasks yet. Start a download on the Download tab and it shows up here.");
  } else if (jobs.length > 0 && statusKind === "empty") {
    showStatus("", "info", "");
  }
  updateBadge(jobs);
  await fetchVisibleLogs();
}

function showError(error) {
  const prefix = loadedOnce ? "The task list is not up to date: " : "Could not load the tasks: ";
  showStatus("load", "error", prefix + error.message);
}

async function runAction(id, action, button) {
  await withBusy(button, async () => {
    if (statusKind === "action") showStatus("", "info", "");
    try {
      await ACTION_REQUESTS[action](id);
    } catch (error) {
      showStatus("action", "error", error.message);
    }
  });
  await poller.refresh();
}

// Logs laid out again after the tab was hidden catch up with their end.
export function followLogs() {
  for (const card of cards.values()) card.follow();
}

export function refreshTasks() {
  return poller.refresh();
}

export function initTasksTab() {
  poller = new TaskPoller({ fetchJobs: () => get("/api/jobs?logs=0"), onJobs: render, onError: showError });
  showStatus("load", "loading", "Loading tasks…");
  $("refresh-tasks").addEventListener("click", (e) => withBusy(e.currentTarget, () => poller.refresh()));
  $("clear-history").addEventListener("click", (e) =>
    withBusy(e.currentTarget, async () => {
      if (statusKind === "action") showStatus("", "info", "");
      try {
        await post("/api/jobs/clear");
      } catch (error) {
        showStatus("action", "error", error.message);
      }
      await poller.refresh();
    }),
  );
  return poller;
}

export function focusTask(jobId) {
  const card = cards.get(jobId);
  if (card) card.node.scrollIntoView({ block: "nearest" });
}
