// Shared set-up of the browser tests: the system's Chromium through
// playwright-core, and the service under test on a free loopback port with a
// home folder of its own.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const SOURCE_DIR = fileURLToPath(new URL("../../", import.meta.url));
export const BUILD_DIR = process.env.FOTOWELL_BUILD_DIR || join(SOURCE_DIR, "build");
export const SERVICE_BINARY = join(BUILD_DIR, "bin", "fotowell-service");
export const ARTIFACTS_DIR = join(BUILD_DIR, "artifacts", "ui");
const CHROMIUM = process.env.FOTOWELL_CHROMIUM || "/usr/bin/chromium";

// Each launch runs on a fresh, temporary profile folder that playwright-core
// makes and passes as --user-data-dir itself (it refuses one given in args).
export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitUntilServing(url, child, output) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the service exited with ${child.exitCode}:\n${output()}`);
    try {
      const response = await fetch(url);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`the service did not answer at ${url} within 20 s:\n${output()}`);
}

// The built service, started as a user would: its own port, home and
// configuration folder, no remote configuration server (the fetch fails fast
// and the built-in values apply). Unreachable hosts keep tests off the network.
// `hostMap` sends the outside service's hosts somewhere else (the fake).
export async function startService({ hostMap } = {}) {
  if (process.env.FOTOWELL_UI_SERVICE === "fake") return startFakeService();
  if (!existsSync(SERVICE_BINARY)) {
    throw new Error(`${SERVICE_BINARY} is missing: build the service first`);
  }
  const home = mkdtempSync(join(tmpdir(), "fotowell-ui-home-"));
  mkdirSync(join(home, "Documents"));
  const port = await freePort();
  const unreachable = "http://127.0.0.1:9";
  const child = spawn(SERVICE_BINARY, [], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      FOTOWELL_PORT: String(port),
      FOTOWELL_DISABLE_PAUSE: "1",
      FOTOWELL_REMOTE_CONFIG_URL: `${unreachable}/config.json`,
      FOTOWELL_HOST_MAP: hostMap || `www.instagram.com=${unreachable};i.instagram.com=${unreachable}`,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout.on("data", (chunk) => (log += chunk));
  child.stderr.on("data", (chunk) => (log += chunk));
  const url = `http://127.0.0.1:${port}/`;
  try {
    await waitUntilServing(url, child, () => log);
  } catch (error) {
    child.kill();
    throw error;
  }
  return {
    url,
    home,
    downloadDir: join(home, "Documents", "Fotowell"),
    log: () => log,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// For working on the page without a built service; the tests proper run on
// the real one.
async function startFakeService() {
  const { createFakeService } = await import("./fake_service.mjs");
  const server = createFakeService();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    fake: true,
    log: () => "",
    stop: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// A page on the service that is ready to use; `bridge` is the source of a
// window.fotowell stand-in installed before the page's scripts run, and
// `beforeLoad(page)` runs before the page is first loaded (routes the page
// asks at start).
export async function openApp(browser, service, { viewport = { width: 1200, height: 820 }, colorScheme = "light", bridge, tab = "", beforeLoad } = {}) {
  const context = await browser.newContext({ viewport, colorScheme });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  if (bridge) await page.addInitScript(bridge);
  if (beforeLoad) await beforeLoad(page);
  await page.goto(service.url + (tab ? `#${tab}` : ""));
  await page.waitForSelector("body[data-ready=true]");
  return { page, context, problems };
}

// Runs body on a fresh page and fails when the page raised errors meanwhile.
export async function runApp(browser, service, options, body) {
  const app = await openApp(browser, service, options);
  try {
    await body(app.page);
    assert.deepEqual(app.problems, [], "the page raised errors");
  } finally {
    await app.context.close();
  }
}

// Waits until an element matching selector shows text; on failure says what it shows.
export async function waitForText(page, selector, text, timeout = 10000) {
  try {
    await page.waitForFunction(
      ([s, t]) => [...document.querySelectorAll(s)].some((n) => n.innerText.includes(t)),
      [selector, text],
      { timeout },
    );
  } catch {
    const seen = await page.locator(selector).allInnerTexts();
    assert.fail(`${selector} never showed ${JSON.stringify(text)}; it shows ${JSON.stringify(seen)}`);
  }
}

// A stand-in for the desktop bridge: records each call in window.bridgeCalls
// and answers from `answers` (operation -> result object), {"ok": true} else.
export function fakeBridge(answers = {}) {
  return {
    content: `(() => {
      const answers = ${JSON.stringify(answers)};
      window.bridgeCalls = [];
      const api = {};
      for (const name of ["open_external", "login_instagram", "download_update", "install_staged_update", "apply_update"]) {
        api[name] = (...args) => {
          window.bridgeCalls.push([name, ...args]);
          return Promise.resolve(answers[name] || { ok: true });
        };
      }
      window.fotowell = api;
    })();`,
  };
}

// Answers one API route from the test instead of the service, and records the
// requests it answered. `answer` is a result object, or a function of the
// request's JSON body giving { status, body } or a result object.
export async function stubApi(page, method, path, answer) {
  const requests = [];
  await page.route(
    (url) => url.pathname === path,
    async (route) => {
      const request = route.request();
      if (request.method() !== method) return route.fallback();
      const body = request.postData() ? JSON.parse(request.postData()) : undefined;
      requests.push(body);
      let result = typeof answer === "function" ? await answer(body, requests.length) : answer;
      if (!result || typeof result !== "object" || !("status" in result && "body" in result)) {
        result = { status: 200, body: result };
      }
      await route.fulfill({ status: result.status, contentType: "application/json", body: JSON.stringify(result.body) });
    },
  );
  return requests;
}

// The built fake of the outside service (build/bin/fake-instagram): a profile
// "fake_user" and a hashtag "cats" with `posts` posts each, and the session id
// "fake-session-id". Its first two output lines give its port and the host map
// for the service under test. It ends when we close its standard input.
export async function startFakeInstagram({ posts = 12, delayMs = 0 } = {}) {
  const binary = join(BUILD_DIR, "bin", "fake-instagram");
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the tests first`);
  const child = spawn(binary, ["--posts", String(posts), "--delay-ms", String(delayMs)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let output = "";
  const hostMap = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`fake-instagram did not start: ${output}`)), 10000);
    child.once("exit", (code) => reject(new Error(`fake-instagram exited with ${code}: ${output}`)));
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const found = /^HOST_MAP (.+)$/m.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1].trim());
      }
    });
  });
  return {
    hostMap,
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end();
      await exited;
    },
  };
}

// Answers the task list from the test as the service would: GET "/api/jobs"
// with summaries of `answer`'s jobs (each with its whole log in `logs`), and
// their logs by line through "/api/jobs/{id}/log". Records the list requests.
export async function stubJobs(page, answer) {
  let latest = [];
  const polls = await stubApi(page, "GET", "/api/jobs", async (body, n) => {
    latest = typeof answer === "function" ? await answer(body, n) : answer;
    return latest.map(({ logs, ...job }) => ({ ...job, log_size: Buffer.byteLength(logs || "") }));
  });
  await page.route(
    (url) => /^\/api\/jobs\/[^/]+\/log$/.test(url.pathname),
    async (route) => {
      const url = new URL(route.request().url());
      const id = decodeURIComponent(url.pathname.split("/")[3]);
      const job = latest.find((j) => j.job_id === id);
      if (!job) return route.fulfill({ status: 404, contentType: "application/json", body: '{"detail":"Job not found"}' });
      const from = Number(url.searchParams.get("from") || 0);
      const all = (job.logs || "").split("\n");
      const partial = all.pop();
      const body = from > all.length
        ? { job_id: id, status: job.status, from, next: all.length, lines: [], partial: "" }
        : { job_id: id, status: job.status, from, next: all.length, lines: all.slice(from), partial };
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    },
  );
  return polls;
}
