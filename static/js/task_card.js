// One job in the task list: target, status, progress, error, log and the
// actions its status allows. Cards are updated in place so the log keeps its
// scroll position and the buttons keep focus across polls.

import { el } from "./dom.js";
import { ACTIVE_STATUSES } from "./task_poller.js";

const STATUS_TEXT = {
  pending: "Waiting",
  running: "Running",
  completed: "Completed",
  failed: "Failed",
  cancelled: "Stopped",
};

// A log counts as followed when it is scrolled to (or within a few pixels of)
// its end; only then does new text scroll it.
export function isAtBottom(node) {
  return node.scrollHeight - node.scrollTop - node.clientHeight <= 4;
}

export const PART_TITLES = Object.freeze({
  posts: "Posts",
  tagged: "Tagged",
  reels: "Reels",
  igtv: "IGTV",
  highlights: "Highlights",
  stories: "Stories",
});

// Stories and highlights count their items, the other parts posts.
function countWord(part, n) {
  const [one, many] = part === "stories" || part === "highlights" ? ["item", "items"] : ["post", "posts"];
  return `${n} ${n === 1 ? one : many}`;
}

export function progressView(job) {
  const progress = job.progress;
  if (!progress || typeof progress !== "object" || !Number.isFinite(progress.done)) return null;
  const done = Math.max(0, progress.done);
  const part = typeof progress.part === "string" ? progress.part : "posts";
  const count = (n) => countWord(part, n);
  // A job of several parts says which one the numbers are about.
  const named = Array.isArray(job.parts) && job.parts.length > 1 ? `${PART_TITLES[part] || part}: ` : "";
  const active = ACTIVE_STATUSES.has(job.status);
  if (Number.isFinite(progress.total) && progress.total > 0) {
    const total = progress.total;
    return { value: Math.min(done, total), max: total, text: `${named}${Math.min(done, total)} of ${count(total)}` };
  }
  // Unknown total: an indeterminate bar while it runs, the count alone after
  // (none for a job that ended before its first post).
  if (!active && done === 0) return null;
  return { value: null, max: null, text: named + (active ? `${count(done)} so far` : count(done)), bar: active };
}

// The parts a job downloads, each marked "done", "current" or "waiting".
export function partsView(job) {
  const parts = Array.isArray(job.parts) ? job.parts : [];
  if (parts.length < 2) return [];
  const current = parts.indexOf(job.progress && job.progress.part);
  const finished = job.status === "completed";
  return parts.map((part, i) => ({
    part,
    title: PART_TITLES[part] || part,
    state: finished || i < current ? "done" : i === current ? "current" : "waiting",
  }));
}

// A resume queued behind a run that is still finishing its post: the job is
// on its way back, and Cancel is what stops it.
function isResuming(job) {
  return job.resume_queued === true && !ACTIVE_STATUSES.has(job.status);
}

function actionsFor(status) {
  if (ACTIVE_STATUSES.has(status) || status === "resuming") return ["cancel"];
  if (status === "cancelled" || status === "failed") return ["resume", "delete"];
  return ["delete"];
}

const ACTION_TEXT = { cancel: "Cancel", resume: "Resume", delete: "Delete", "clear-logs": "Clear log" };

export class TaskCard {
  constructor(job, onAction) {
    this.id = job.job_id;
    this.onAction = onAction;
    this.target = el("span", { class: "task-target" });
    this.kind = el("span", { class: "task-kind" });
    this.state = el("span", { class: "state" });
    this.bar = el("progress");
    this.progressText = el("span");
    this.progress = el("div", { class: "task-progress" }, this.bar, this.progressText);
    this.parts = el("ol", { class: "task-parts", "aria-label": "Parts" });
    this.error = el("p", { class: "task-error", role: "alert" });
    this.log = el("pre", { class: "task-log", role: "log", tabindex: "0", "aria-label": "Task log" });
    this.actions = el("div", { class: "button-row task-actions" });
    this.node = el(
      "li",
      { class: "task", "data-job-id": this.id },
      el("div", { class: "task-head" }, this.target, this.kind, this.state),
      this.parts,
      this.progress,
      this.error,
      this.log,
      this.actions,
    );
    this.status = null;
    this.hasLog = null;
    // The log arrives by line: complete lines are appended once, the open
    // last line is replaced as it grows.
    this.lines = document.createTextNode("");
    this.openLine = document.createTextNode("");
    this.log.append(this.lines, this.openLine);
    this.logNext = 0;
    this.logSize = 0;
    this.serverLogSize = 0;
    // Whether the log follows new text: true until the user scrolls away from
    // its end, true again once they scroll back to it.
    this.following = true;
    this.log.addEventListener("scroll", () => {
      if (this.log.clientHeight > 0) this.following = isAtBottom(this.log);
    });
    this.update(job);
  }

  update(job) {
    this.target.textContent = job.target;
    this.kind.textContent = job.target_type === "hashtag" ? "Hashtag" : "Profile";
    const status = isResuming(job) ? "resuming" : job.status;
    this.state.dataset.status = status;
    this.state.textContent = isResuming(job) ? "Resuming…" : STATUS_TEXT[job.status] || job.status;
    this.node.setAttribute("aria-label", `${job.target}: ${this.state.textContent}`);

    const parts = partsView(job);
    this.parts.hidden = parts.length === 0;
    this.parts.replaceChildren(
      ...parts.map(({ part, title, state }) =>
        el("li", { "data-part": part, "data-state": state, "aria-current": state === "current" ? "step" : null, text: title }),
      ),
    );

    const view = progressView(job);
    this.progress.hidden = view === null;
    if (view) {
      this.bar.hidden = view.value === null && !view.bar;
      if (view.value === null) {
        this.bar.removeAttribute("value");
        this.bar.removeAttribute("max");
      } else {
        this.bar.max = view.max;
        this.bar.value = view.value;
      }
      this.progressText.textContent = view.text;
    }

    this.error.hidden = !job.error_message;
    this.error.textContent = job.error_message || "";

    this.serverLogSize = Number.isFinite(job.log_size) ? job.log_size : 0;
    if (this.serverLogSize === 0) this.resetLog();
    this.log.hidden = this.serverLogSize === 0;
    this.follow();

    const hasLog = this.serverLogSize > 0;
    if (status !== this.status || hasLog !== this.hasLog) {
      this.status = status;
      this.hasLog = hasLog;
      this.renderActions();
    }
  }

  // Whether the service holds log text this card has not shown yet.
  get logBehind() {
    return this.serverLogSize !== this.logSize;
  }

  resetLog() {
    this.lines.data = "";
    this.openLine.data = "";
    this.logNext = 0;
    this.logSize = 0;
  }

  // Takes an answer of the log route asked from this.logNext on. False when
  // the log was cleared since, so it has to be asked again from line 0.
  applyLog(answer, sizeWhenAsked) {
    if (answer.next < this.logNext) {
      this.resetLog();
      return false;
    }
    if (answer.lines.length > 0) this.lines.appendData(answer.lines.join("\n") + "\n");
    if (this.openLine.data !== answer.partial) this.openLine.data = answer.partial;
    this.logNext = answer.next;
    this.logSize = sizeWhenAsked;
    this.follow();
    return true;
  }

  // A log that is not laid out (a new card, a hidden tab) cannot scroll yet;
  // this is called again once it is.
  follow() {
    if (this.following && this.log.clientHeight > 0) this.log.scrollTop = this.log.scrollHeight;
  }

  renderActions() {
    const names = actionsFor(this.status);
    if (this.hasLog) names.push("clear-logs");
    const focused = this.actions.contains(document.activeElement) ? document.activeElement.dataset.action : null;
    this.actions.replaceChildren(
      ...names.map((name) =>
        el("button", {
          type: "button",
          class: `small${name === "delete" ? " danger" : ""}`,
          "data-action": name,
          text: ACTION_TEXT[name],
          onclick: (event) => this.onAction(this.id, name, event.currentTarget),
        }),
      ),
    );
    // Keep the keyboard user inside the card when the button they used went away.
    if (focused !== null) {
      const next = this.actions.querySelector(`[data-action="${focused}"]`) || this.actions.firstElementChild;
      if (next) next.focus();
    }
  }
}
