// The whole path a user takes, nothing answered by the test: the page, the
// built service and its download engine, and the fake outside service.

import assert from "node:assert/strict";
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { ARTIFACTS_DIR, launchBrowser, runApp, startFakeInstagram, startService, waitForText as waitForTextIn } from "./harness.mjs";

const POSTS = 24;
let browser;
let fake;
let service;

before(async () => {
  // Slow media answers leave time to cancel a run half way, also with four
  // transfers in flight.
  fake = await startFakeInstagram({ posts: POSTS, delayMs: 300 });
  service = await startService({ hostMap: fake.hostMap });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await service?.stop();
  await fake?.stop();
});

const withApp = (options, body) => runApp(browser, service, options, body);

const waitForText = (page, selector, text) => waitForTextIn(page, selector, text, 60000);

// Waits for a text in one part ("log", "progress" ...) of the task card of a target.
async function waitForTask(page, target, part, text) {
  try {
    await page.waitForFunction(
      ([t, p, x]) => [...document.querySelectorAll(".task")].some(
        (c) => c.querySelector(".task-target")?.textContent === t && (c.querySelector(`.task-${p}`)?.innerText || "").includes(x),
      ),
      [target, part, text],
      { timeout: 60000 },
    );
  } catch {
    const log = await page.locator(`${card(target)} .task-log`).allInnerTexts();
    assert.fail(`the ${part} of ${target} never showed ${JSON.stringify(text)}; its log: ${log.join("\n")}`);
  }
}

async function startDownload(page, target) {
  await page.click("#tab-download");
  await page.fill("#target", target);
  await page.click("#start-download");
  await waitForText(page, "#download-status", `Download of ${target} started.`);
  await page.click("#tab-tasks");
}

const card = (target) => `.task:has(.task-target:text-is("${target}"))`;

async function waitForStatus(page, target, status) {
  try {
    await page.waitForSelector(`${card(target)} .state[data-status="${status}"]`, { timeout: 60000 });
  } catch {
    const log = await page.locator(`${card(target)} .task-log`).allInnerTexts();
    assert.fail(`${target} never reached ${status}; its log: ${log.join("\n")}`);
  }
}

function downloaded(name) {
  return readdirSync(join(service.downloadDir, name)).filter((f) => /\.(jpg|mp4)$/.test(f)).sort();
}

test("a profile downloads with a growing log, then its pictures show on the Files tab", async () => {
  await withApp({}, async (page) => {
    await startDownload(page, "fake_user");
    await waitForTask(page, "fake_user", "log", "Profile: fake_user | Followers:");
    await waitForStatus(page, "fake_user", "completed");
    await waitForTask(page, "fake_user", "log", "Download completed successfully!");
    await waitForTask(page, "fake_user", "progress", `${POSTS} of ${POSTS} posts`);
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS_DIR, "e2e-tasks-completed.png") });

    const files = downloaded("fake_user");
    assert.ok(files.length >= POSTS, `only ${files.length} media files`);

    await page.click("#tab-files");
    await page.selectOption("#library-folder", "fake_user");
    await waitForText(page, "#library-count", `${POSTS} posts`);
    // A card shows a post's first picture: not a carousel's later slides.
    const picture = files.find((f) => f.endsWith(".jpg") && !/_[2-9]\.jpg$/.test(f));
    const img = page.locator(`.post-card img[src$="${encodeURIComponent(picture)}"]`).first();
    await img.scrollIntoViewIfNeeded();
    await page.waitForFunction((name) => [...document.querySelectorAll(".post-card img")].some(
      (node) => node.src.endsWith(encodeURIComponent(name)) && node.complete && node.naturalWidth > 0), picture);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "e2e-files.png") });
  });
});

test("the parts ticked for a profile show in its task card as they run", async () => {
  await withApp({}, async (page) => {
    const profileParts = 'fieldset[data-targets="profile"]';
    await page.fill("#target", "#cats");
    assert.equal(await page.isHidden(profileParts), true, "a hashtag offers no profile parts");
    await page.fill("#target", "fake_user");
    assert.equal(await page.isVisible(profileParts), true);
    await page.check('[name="tagged"]');
    await page.check('[name="reels"]');
    const saved = page.waitForResponse((r) => r.url().endsWith("/api/settings") && r.request().postData()?.includes('"igtv":true'));
    await page.check('[name="igtv"]');
    await saved;
    const stored = await (await page.request.get(`${service.url}api/settings`)).json();
    assert.equal(stored.download_options.tagged, true);

    await page.click("#start-download");
    await waitForText(page, "#download-status", "Download of fake_user started.");
    const jobs = await (await page.request.get(`${service.url}api/jobs`)).json();
    const task = `.task[data-job-id="${jobs.at(-1).job_id}"]`;
    await page.click("#tab-tasks");
    await page.waitForSelector(`${task} .task-parts li[data-state="current"]`, { timeout: 60000 });
    assert.deepEqual(await page.locator(`${task} .task-parts li`).allInnerTexts(), ["Posts", "Tagged", "Reels", "IGTV"]);
    await page.waitForSelector(`${task} .state[data-status="completed"]`, { timeout: 60000 });
    const states = await page.$$eval(`${task} .task-parts li`, (items) => items.map((li) => li.dataset.state));
    assert.deepEqual(states, ["done", "done", "done", "done"]);
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    await page.locator(task).screenshot({ path: join(ARTIFACTS_DIR, "e2e-task-parts.png") });
    const log = await page.locator(`${task} .task-log`).innerText();
    for (const line of ["Retrieving tagged posts for profile fake_user.", "Retrieving reels videos for profile fake_user.", "Retrieving IGTV videos for profile fake_user."]) {
      assert.ok(log.includes(line), `the log lacks ${line}`);
    }
    assert.ok(readdirSync(join(service.downloadDir, "fake_user", ":tagged")).some((f) => f.endsWith(".jpg")));

    // Later tests download posts only.
    await page.click("#tab-download");
    for (const name of ["tagged", "reels", "igtv"]) await page.uncheck(`[name="${name}"]`);
  });
});

test("a cancelled hashtag download resumes where it stopped and ends complete", async () => {
  await withApp({}, async (page) => {
    await startDownload(page, "#cats");
    const cats = card("#cats");
    await waitForTask(page, "#cats", "log", ".jpg");
    await page.click(`${cats} [data-action="cancel"]`);
    await waitForStatus(page, "#cats", "cancelled");
    await waitForTask(page, "#cats", "log", "Saved resume information to");
    const partial = downloaded("#cats").length;

    await page.click(`${cats} [data-action="resume"]`);
    await waitForTask(page, "#cats", "log", "Resuming from");
    await waitForStatus(page, "#cats", "completed");
    const all = downloaded("#cats");
    assert.ok(all.length > partial, "the resumed run added nothing");
    assert.equal(new Set(all).size, all.length);
    const leftovers = readdirSync(join(service.downloadDir, "#cats")).filter((f) => f.endsWith(".json.xz") || f.endsWith(".temp"));
    assert.deepEqual(leftovers, [], "resume or partial files were left behind");
  });
});

test("a pasted session id connects its account", async () => {
  await withApp({ tab: "session" }, async (page) => {
    await page.fill("#auth-sessionid", "fake-session-id");
    await page.click("#save-session");
    await waitForText(page, "#auth-status", "Connected as fake_user.");
    await waitForText(page, "#session-active", "fake_user");
  });
});
