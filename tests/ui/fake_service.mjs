// A stand-in for the local service, for working on the page before the real
// service is built: the same routes, answers shaped like the real ones, jobs
// that make progress on a timer. Not used by the tests.
//
//   node tests/ui/fake_service.mjs [port]      (default: any free port)

import { createServer } from "node:http";
import { randomUUID } from "node:crypto";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { classifyTarget } from "../../static/js/classify.js";

const STATIC_DIR = fileURLToPath(new URL("../../static/", import.meta.url));
const UNSUPPORTED =
  "This app downloads full profiles and hashtags only. To download a single post, reel, story, highlight or IGTV video, use our website: https://fotowell.app";
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml" };
// A 2x2 PNG, for previews.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==",
  "base64",
);

export function createFakeService() {
  const settings = { active_username: "", download_options: {}, custom_dir: "" };
  const sessions = new Set();
  const jobs = new Map();
  const files = [
    { name: "#cats", type: "folder", children: [{ name: "2024-01-01_12-00-00_UTC.jpg", type: "file", path: "#cats/2024-01-01_12-00-00_UTC.jpg", size: "212.40 KB" }] },
    { name: "natgeo", type: "folder", children: [
      { name: "2024-02-03_08-15-00_UTC.jpg", type: "file", path: "natgeo/2024-02-03_08-15-00_UTC.jpg", size: "1.20 MB" },
      { name: "2024-02-03_08-15-00_UTC.txt", type: "file", path: "natgeo/2024-02-03_08-15-00_UTC.txt", size: "0.41 KB" },
    ] },
  ];

  const jobObject = (job) => ({
    job_id: job.job_id, target: job.target, target_type: job.target_type, status: job.status,
    logs: job.logs.join(""), error_message: job.error_message, progress: { ...job.progress },
  });

  function run(job) {
    job.status = "running";
    job.logs.push(`Initializing download engine for job ${job.job_id}...\n`);
    const tick = setInterval(() => {
      if (job.status !== "running") return clearInterval(tick);
      job.progress.done += 1;
      job.logs.push(`[${job.progress.done}/${job.progress.total}] ${job.target}/post_${job.progress.done}.jpg\n`);
      if (job.progress.done >= job.progress.total) {
        clearInterval(tick);
        job.status = "completed";
        job.logs.push("\nDownload completed successfully!\n");
      }
    }, 400);
  }

  const routes = [
    ["GET", /^\/api\/settings$/, () => settings],
    // A few of the service's boxes, enough to work on the page.
    ["GET", /^\/api\/download-options$/, () => [
      { name: "posts", default: true, label: "Posts", group: "What to download", targets: ["profile"] },
      { name: "stories", default: false, label: "Stories (needs a session)", group: "What to download", targets: ["profile"] },
      { name: "download_videos", default: true, label: "Videos", group: "Media", targets: ["profile", "hashtag"] },
      { name: "only_profile_pic", default: false, label: "Profile picture only", group: "Layout", targets: ["profile"] },
    ]],
    ["POST", /^\/api\/settings$/, (m, body) => {
      for (const key of ["active_username", "download_options", "custom_dir"]) if (body[key] != null) settings[key] = body[key];
      return { status: "success" };
    }],
    ["GET", /^\/api\/app-info$/, () => ({ version: "1.2.16", latest_version: "1.3.0", update_available: true,
      download_url: "https://fotowell.app", platform: "windows", installer_url: "https://fotowell.app/FotowellSetup.exe", installer_sha256: "ab".repeat(32) })],
    ["POST", /^\/api\/download$/, (m, body) => {
      const { kind, value } = classifyTarget(body.target);
      if (kind === "unsupported") throw [400, UNSUPPORTED];
      const job = { job_id: randomUUID(), target: (kind === "hashtag" ? "#" : "") + value || body.target, target_type: kind,
        status: "pending", logs: [], error_message: null, progress: { done: 0, total: 12 } };
      jobs.set(job.job_id, job);
      setTimeout(() => run(job), 200);
      return { job_id: job.job_id, status: "pending" };
    }],
    ["GET", /^\/api\/jobs$/, (m, body, url) => [...jobs.values()].map((job) => {
      if (url.searchParams.get("logs") !== "0") return jobObject(job);
      const { logs, ...summary } = jobObject(job);
      return { ...summary, log_size: Buffer.byteLength(logs) };
    })],
    ["GET", /^\/api\/jobs\/([^/]+)\/log$/, (m, body, url) => {
      const job = findJob(m[1]);
      const from = Number(url.searchParams.get("from") || 0);
      const all = job.logs.join("").split("\n");
      const partial = all.pop();
      if (from > all.length) return { job_id: m[1], status: job.status, from, next: all.length, lines: [], partial: "" };
      return { job_id: m[1], status: job.status, from, next: all.length, lines: all.slice(from), partial };
    }],
    ["POST", /^\/api\/jobs\/clear$/, () => {
      for (const [id, job] of jobs) if (!["running", "pending"].includes(job.status)) jobs.delete(id);
      return { status: "success", message: "Cleared completed task history." };
    }],
    ["POST", /^\/api\/jobs\/([^/]+)\/cancel$/, (m) => {
      const job = findJob(m[1]);
      job.status = "cancelled";
      job.logs.push("\nCancellation requested...\n");
      return { status: "success" };
    }],
    ["POST", /^\/api\/jobs\/([^/]+)\/resume$/, (m) => {
      const job = findJob(m[1]);
      if (!["cancelled", "failed"].includes(job.status)) throw [400, "Only stopped or failed tasks can be resumed."];
      job.status = "pending";
      job.logs.push("\n--- Resuming task ---\n");
      setTimeout(() => run(job), 200);
      return { status: "success" };
    }],
    ["POST", /^\/api\/jobs\/([^/]+)\/clear-logs$/, (m) => {
      findJob(m[1]).logs = [];
      return { status: "success", message: `Logs for task ${m[1]} cleared.` };
    }],
    ["DELETE", /^\/api\/jobs\/([^/]+)$/, (m) => {
      const job = findJob(m[1]);
      if (["running", "pending"].includes(job.status)) throw [400, "Cannot delete an active task. Please cancel it first."];
      jobs.delete(m[1]);
      return { status: "success", message: `Task ${m[1]} deleted.` };
    }],
    ["GET", /^\/api\/jobs\/([^/]+)$/, (m) => jobObject(findJob(m[1]))],
    ["POST", /^\/api\/auth$/, (m, body) => {
      if (!String(body.sessionid).startsWith("good")) {
        throw [400, "Instagram rejected the provided Session ID. Ensure you are logged in on your browser and the Session ID is copied correctly."];
      }
      const name = "fake_user";
      sessions.add((body.username || "").trim() || name);
      settings.active_username = name;
      return { status: "success", username: name, message: "Successfully authenticated and saved session file." };
    }],
    ["GET", /^\/api\/session-status\/(.+)$/, (m) => (sessions.has(decodeURIComponent(m[1]))
      ? { authenticated: true, username: decodeURIComponent(m[1]) } : { authenticated: false, message: "No session file found." })],
    ["POST", /^\/api\/disconnect$/, (m, body) => {
      const name = (body.username || "").trim();
      if (!name) return { status: "success" };
      sessions.delete(name);
      settings.active_username = "";
      return { status: "success", message: "Session removed from this device." };
    }],
    ["GET", /^\/api\/files$/, () => files],
    ["GET", /^\/api\/download-file$/, () => PNG],
    ["POST", /^\/api\/open-folder$/, () => ({ status: "success", message: "Opened /home/user/Documents/Fotowell" })],
    ["POST", /^\/api\/select-folder$/, () => ({ status: "success", folder: "", detail: "Selection cancelled" })],
  ];

  function findJob(id) {
    const job = jobs.get(id);
    if (!job) throw [404, "Job not found"];
    return job;
  }

  async function serveStatic(path, res) {
    const relative = path === "/" ? "index.html" : normalize(path.slice("/static/".length));
    res.setHeader("Cache-Control", "no-store, no-cache, must-revalidate, max-age=0");
    if (relative.startsWith("..")) return send(res, 404, { detail: "Not Found" });
    try {
      const body = await readFile(join(STATIC_DIR, relative));
      res.writeHead(200, { "Content-Type": TYPES[extname(relative)] || "application/octet-stream" }).end(body);
    } catch {
      send(res, 404, { detail: "Not Found" });
    }
  }

  function send(res, status, body) {
    if (Buffer.isBuffer(body)) return res.writeHead(status, { "Content-Type": "image/png" }).end(body);
    res.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(body));
  }

  return createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname === "/" || url.pathname.startsWith("/static/")) return serveStatic(url.pathname, res);
    let raw = "";
    for await (const chunk of req) raw += chunk;
    for (const [method, pattern, handler] of routes) {
      const match = pattern.exec(url.pathname);
      if (!match || method !== req.method) continue;
      try {
        return send(res, 200, handler(match, raw ? JSON.parse(raw) : {}, url));
      } catch (error) {
        if (Array.isArray(error)) return send(res, error[0], { detail: error[1] });
        return send(res, 500, { detail: String(error) });
      }
    }
    send(res, 404, { detail: "Not Found" });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = createFakeService();
  server.listen(Number(process.argv[2] || 0), "127.0.0.1", () => {
    console.log(`Fake service on http://127.0.0.1:${server.address().port}/`);
  });
}
