// The page in a real browser against the built service. Where a test needs a
// state the service cannot be put in on demand (a job half done, an update on
// offer, Instagram accepting a session), it answers that one route itself.

import assert from "node:assert/strict";
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { ARTIFACTS_DIR, fakeBridge, launchBrowser, runApp, startService, stubApi, stubJobs, waitForText } from "./harness.mjs";

const UNSUPPORTED_START = "This app downloads full profiles and hashtags only.";
let browser;
let service;

before(async () => {
  service = await startService();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await service?.stop();
});


async function eventually(condition, what) {
  for (const started = Date.now(); !(await condition()); ) {
    if (Date.now() - started > 10000) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const withApp = (options, body) => runApp(browser, service, options, body);

test("every tab opens by click and by arrow keys, one panel at a time", async () => {
  await withApp({}, async (page) => {
    const names = ["download", "tasks", "session", "files", "about"];
    const shown = async () => {
      const state = await page.evaluate((all) => all.map((n) => [
        document.getElementById(`tab-${n}`).getAttribute("aria-selected"),
        !document.getElementById(`panel-${n}`).hidden,
      ]), names);
      return names.filter((_, i) => state[i][0] === "true" && state[i][1]);
    };
    assert.deepEqual(await shown(), ["download"]);
    await page.focus("#tab-download");
    for (const name of [...names.slice(1), "download"]) {
      await page.keyboard.press("ArrowRight");
      assert.deepEqual(await shown(), [name]);
      assert.equal(await page.evaluate(() => document.activeElement.id), `tab-${name}`);
    }
    await page.keyboard.press("End");
    assert.deepEqual(await shown(), ["about"]);
    await page.click("#tab-files");
    assert.deepEqual(await shown(), ["files"]);
    // The tab survives a reload through the address.
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.deepEqual(await shown(), ["files"]);
  });
});

test("download choices are kept by the service and come back after a reload", async () => {
  await withApp({}, async (page) => {
    await page.uncheck('[name="download_videos"]');
    await page.check('[name="download_comments"]');
    await page.check('[name="post_subfolders"]');
    await page.fill("#download-dir", "/tmp/fotowell-ui-choice");
    await page.press("#download-dir", "Tab");
    await page.fill("#session-user", "alice");
    const saved = page.waitForResponse((r) => r.url().endsWith("/api/settings") && r.request().postData()?.includes("alice"));
    await page.press("#session-user", "Tab");
    await saved;

    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    const form = await page.evaluate(() => {
      const f = document.getElementById("download-form");
      const boxes = Object.fromEntries([...f.querySelectorAll("input[type=checkbox]")].map((b) => [b.name, b.checked]));
      return { boxes, dir: f.download_dir.value, user: f.username.value };
    });
    assert.deepEqual(form, {
      boxes: {
        posts: true,
        stories: false,
        highlights: false,
        reels: false,
        tagged: false,
        igtv: false,
        only_new: false,
        download_pictures: true,
        download_videos: false,
        download_video_thumbnails: true,
        download_pictures_txt: true,
        download_videos_txt: true,
        download_geotags: false,
        download_comments: true,
        save_metadata: false,
        post_subfolders: true,
        only_profile_pic: false,
      },
      dir: "/tmp/fotowell-ui-choice",
      user: "alice",
    });
    const stored = await (await page.request.get(`${service.url}api/settings`)).json();
    assert.equal(stored.custom_dir, "/tmp/fotowell-ui-choice");
    assert.equal(stored.active_username, "alice");
    assert.equal(stored.download_options.download_videos, false);
  });
});

describe("download target", () => {
  test("the preview says how the box is read", async () => {
    await withApp({}, async (page) => {
      const cases = [
        ["@natgeo", "profile", "natgeo"],
        ["#Cats", "hashtag", "#Cats"],
        ["https://www.instagram.com/explore/tags/sunset/", "hashtag", "#sunset"],
        ["https://www.instagram.com/reel/CXYZ/", "unsupported", "Single posts"],
        ["", "empty", "Type a user name"],
      ];
      for (const [input, kind, text] of cases) {
        await page.fill("#target", input);
        assert.equal(await page.getAttribute("#target-preview", "data-kind"), kind, input);
        assert.ok((await page.innerText("#target-preview")).includes(text), input);
      }
    });
  });

  test("a single post is refused with the service's message and a link opened through the bridge", async () => {
    await withApp({ bridge: fakeBridge() }, async (page) => {
      await page.fill("#target", "https://www.instagram.com/p/CXYZ123/");
      await page.click("#start-download");
      await waitForText(page, "#download-status", UNSUPPORTED_START);
      assert.equal(await page.getAttribute("#download-status", "role"), "alert");
      const link = page.locator("#download-status a");
      const href = await link.getAttribute("href");
      assert.match(href, /^https:\/\//);
      assert.ok((await page.innerText("#download-status")).endsWith(href), "the link is the message's address");
      await link.click();
      assert.deepEqual(await page.evaluate(() => window.bridgeCalls), [["open_external", href]]);
      const jobs = await (await page.request.get(`${service.url}api/jobs`)).json();
      assert.equal(jobs.length, 0, "a refused target made a job");
    });
  });

  test("the folder comes from the system's picker or the box, and opens in the file manager", async () => {
    await withApp({}, async (page) => {
      let picked = { status: "success", folder: "/home/someone/Pictures/Insta" };
      await stubApi(page, "POST", "/api/select-folder", () => picked);
      const opened = await stubApi(page, "POST", "/api/open-folder", { status: "success", message: "Opened x" });
      const saved = page.waitForRequest((r) => r.url().endsWith("/api/settings") && r.method() === "POST");
      await page.click("#choose-folder");
      assert.deepEqual(JSON.parse((await saved).postData()), { custom_dir: "/home/someone/Pictures/Insta" });
      assert.equal(await page.inputValue("#download-dir"), "/home/someone/Pictures/Insta");

      picked = { status: "success", folder: "", detail: "Selection cancelled" };
      await page.click("#choose-folder");
      await waitForText(page, "#download-status", "No folder was chosen.");
      assert.equal(await page.inputValue("#download-dir"), "/home/someone/Pictures/Insta");

      await page.click("#open-target-folder");
      await page.fill("#download-dir", "  ");
      await page.click("#open-target-folder");
      await eventually(() => opened.length === 2, "two open-folder requests");
      assert.deepEqual(opened, [{ folder: "/home/someone/Pictures/Insta" }, { folder: null }]);
    });
  });

  test("an empty box asks for a target without sending anything", async () => {
    await withApp({}, async (page) => {
      const sent = await stubApi(page, "POST", "/api/download", { job_id: "x", status: "pending" });
      await page.fill("#target", "   ");
      await page.click("#start-download");
      await waitForText(page, "#download-status", "Type a profile or hashtag first.");
      assert.equal(sent.length, 0);
    });
  });

  test("a started download sends the options and shows up in the task list", async () => {
    await withApp({}, async (page) => {
      await page.fill("#target", "@natgeo");
      await page.check('[name="only_profile_pic"]');
      await page.fill("#download-dir", "");
      const sent = page.waitForRequest((r) => r.url().endsWith("/api/download"));
      await page.click("#start-download");
      const body = JSON.parse((await sent).postData());
      assert.equal(body.target, "@natgeo");
      assert.equal(body.only_profile_pic, true);
      assert.equal(body.download_dir, null);
      await waitForText(page, "#download-status", "Download of @natgeo started.");
      await page.click("#download-status button");
      assert.equal(await page.getAttribute("#tab-tasks", "aria-selected"), "true");
      await waitForText(page, "#task-list .task-target", "natgeo");
      const status = await page.getAttribute("#task-list .task .state", "data-status");
      assert.ok(["pending", "running", "completed", "failed", "cancelled"].includes(status), status);
    });
  });
});

test("a save that answers late neither undoes a later choice nor overtakes it", async () => {
  await withApp({}, async (page) => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const answered = [];
    const saves = await stubApi(page, "POST", "/api/settings", async (body, n) => {
      if (n === 1) await held;
      answered.push(n);
      return { status: "success" };
    });
    // Earlier tests may have stored either box ticked: each click turns it over.
    const [comments, subfolders] = ['[name="download_comments"]', '[name="post_subfolders"]'];
    const was = [await page.isChecked(comments), await page.isChecked(subfolders)];
    await page.click(comments);
    await page.click(subfolders);
    release();
    await eventually(() => answered.length === 2, "both saves answered");
    await page.waitForTimeout(100);
    assert.deepEqual([await page.isChecked(comments), await page.isChecked(subfolders)], [!was[0], !was[1]]);
    assert.deepEqual(answered, [1, 2]);
    assert.deepEqual(saves.map((b) => [b.download_options.download_comments, b.download_options.post_subfolders]), [
      [!was[0], was[1]],
      [!was[0], !was[1]],
    ]);
  });
});

describe("tasks", () => {
  const job = (over) => ({
    job_id: "7a1c6f2e-0000-4000-8000-000000000001",
    target: "natgeo",
    target_type: "profile",
    status: "running",
    logs: "Initializing download engine...\n",
    error_message: null,
    ...over,
  });

  test("polls about once a second while a job runs and stops when none does", async () => {
    await withApp({ tab: "tasks" }, async (page) => {
      const script = [
        [job({ progress: { done: 1, total: 4 } })],
        [job({ progress: { done: 2, total: 4 } })],
        [job({ status: "completed", progress: { done: 4, total: 4 } })],
      ];
      // The job stays at 2 of 4 until the bar has been read, however slow the machine.
      let held = true;
      const polls = await stubJobs(page, (body, n) => script[Math.min(n, held ? 2 : script.length) - 1]);
      await page.click("#refresh-tasks");
      await waitForText(page, ".task-progress", "2 of 4 posts");
      assert.deepEqual(await page.evaluate(() => {
        const bar = document.querySelector(".task-progress progress");
        return [bar.value, bar.max];
      }), [2, 4]);
      held = false;
      await waitForText(page, ".task .state", "Completed");
      const started = Date.now();
      const count = polls.length;
      await page.waitForTimeout(2500);
      assert.equal(polls.length, count, "kept polling with nothing running");
      assert.ok(Date.now() - started >= 2500);
      assert.equal(await page.isHidden("#tasks-badge"), true);
    });
  });

  test("each status offers its own actions, and an action sends its request", async () => {
    await withApp({ tab: "tasks" }, async (page) => {
      const jobs = [
        job({ job_id: "a", target: "running_one", status: "running" }),
        job({ job_id: "b", target: "failed_one", status: "failed", error_message: "Could not reach Instagram." }),
        job({ job_id: "c", target: "done_one", status: "completed", logs: "" }),
        job({ job_id: "d", target: "resuming_one", status: "cancelled", resume_queued: true }),
      ];
      await stubJobs(page, () => jobs);
      const cancels = await stubApi(page, "POST", "/api/jobs/a/cancel", { status: "success" });
      const resumes = await stubApi(page, "POST", "/api/jobs/b/resume", { status: "success" });
      const deletes = await stubApi(page, "DELETE", "/api/jobs/c", { status: "success" });
      await page.click("#refresh-tasks");
      await waitForText(page, ".task-target", "done_one");
      const actions = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll(".task")].map((card) => [
        card.querySelector(".task-target").textContent,
        [...card.querySelectorAll("[data-action]")].map((b) => b.dataset.action),
      ])));
      assert.deepEqual(actions, {
        running_one: ["cancel", "clear-logs"],
        failed_one: ["resume", "delete", "clear-logs"],
        done_one: ["delete"],
        resuming_one: ["cancel", "clear-logs"],
      });
      assert.equal(await page.innerText('[data-job-id="d"] .state'), "Resuming…");
      assert.equal(await page.innerText('[data-job-id="b"] .task-error'), "Could not reach Instagram.");
      // Newest first.
      assert.deepEqual(await page.locator(".task-target").allInnerTexts(), ["resuming_one", "done_one", "failed_one", "running_one"]);
      await page.click('[data-job-id="a"] [data-action="cancel"]');
      await page.click('[data-job-id="b"] [data-action="resume"]');
      await page.click('[data-job-id="c"] [data-action="delete"]');
      await eventually(() => cancels.length + resumes.length + deletes.length === 3, "the three requests");
      assert.deepEqual([cancels.length, resumes.length, deletes.length], [1, 1, 1]);
    });
  });

  test("a refused action shows the service's reason", async () => {
    await withApp({ tab: "tasks" }, async (page) => {
      await stubJobs(page, [job({ job_id: "c", status: "completed" })]);
      await stubApi(page, "DELETE", "/api/jobs/c", { status: 400, body: { detail: "Cannot delete an active task. Please cancel it first." } });
      await page.click("#refresh-tasks");
      await page.click('[data-job-id="c"] [data-action="delete"]');
      await waitForText(page, "#tasks-status", "Cannot delete an active task. Please cancel it first.");
    });
  });

  test("the log follows new lines at its end, and stays put when scrolled up", async () => {
    await withApp({ tab: "tasks" }, async (page) => {
      let lines = 60;
      const logOf = (n) => Array.from({ length: n }, (_, i) => `line ${i + 1}\n`).join("");
      await stubJobs(page, () => [job({ logs: logOf(lines) })]);
      await page.click("#refresh-tasks");
      await waitForText(page, ".task-log", "line 60");
      const gap = () => page.$eval(".task-log", (n) => n.scrollHeight - n.scrollTop - n.clientHeight);
      lines = 80;
      await waitForText(page, ".task-log", "line 80");
      assert.ok((await gap()) <= 4, "did not follow the end");

      await page.$eval(".task-log", (n) => { n.scrollTop = 10; });
      lines = 120;
      await waitForText(page, ".task-log", "line 120");
      assert.equal(await page.$eval(".task-log", (n) => n.scrollTop), 10, "jumped while the user read");
    });
  });

  test("empty list and unreachable service each say so", async () => {
    await withApp({ tab: "tasks" }, async (page) => {
      await stubJobs(page, []);
      await page.click("#refresh-tasks");
      await waitForText(page, "#tasks-status", "No tasks yet.");
      await page.unroute((url) => url.pathname === "/api/jobs");
      await page.route((url) => url.pathname === "/api/jobs", (route) => route.abort());
      await page.click("#refresh-tasks");
      await waitForText(page, "#tasks-status", "Could not reach the Fotowell service.");
    });
  });
});

describe("session", () => {
  test("a pasted session id is sent cleaned, never shown, and connects the account", async () => {
    await withApp({ tab: "session" }, async (page) => {
      const auths = await stubApi(page, "POST", "/api/auth", {
        status: "success", username: "verified_user", message: "Successfully authenticated and saved session file.",
      });
      await stubApi(page, "GET", "/api/session-status/verified_user", { authenticated: true, username: "verified_user" });
      await page.fill("#auth-sessionid", "  sessionid=4512%3ASeCrEtVaLuE; ds_user_id=4512 ");
      await page.click("#save-session");
      await waitForText(page, "#auth-status", "Connected as verified_user.");
      assert.deepEqual(auths, [{ username: null, sessionid: "4512%3ASeCrEtVaLuE" }]);
      assert.equal(await page.inputValue("#auth-sessionid"), "");
      await waitForText(page, "#session-active", "Connected as verified_user.");
      assert.equal(await page.isVisible("#disconnect"), true);
      const html = await page.content();
      assert.ok(!html.includes("SeCrEtVaLuE"), "the session id appears on the page");
      assert.equal(await page.getAttribute("#auth-sessionid", "type"), "password");
    });
  });

  test("a rejected session shows the service's message", async () => {
    await withApp({ tab: "session" }, async (page) => {
      const message = "Instagram rejected the provided Session ID. Ensure you are logged in on your browser and the Session ID is copied correctly.";
      await stubApi(page, "POST", "/api/auth", { status: 400, body: { detail: message } });
      await page.fill("#auth-username", " someone ");
      await page.fill("#auth-sessionid", "bad");
      await page.click("#save-session");
      await waitForText(page, "#auth-status", message);
    });
  });

  test("logging in through the window sends the session it found", async () => {
    const cases = [
      [{ sessionid: "FROMWINDOW" }, "Connected as w_user.", ["FROMWINDOW"]],
      [{ ok: true, sessionid: "FROMWINDOW" }, "Connected as w_user.", ["FROMWINDOW"]],
      [{ sessionid: "" }, "No session was found", []],
      [{ ok: false, error: "The window could not open." }, "The window could not open.", []],
    ];
    for (const [answer, shown, sent] of cases) {
      await withApp({ tab: "session", bridge: fakeBridge({ login_instagram: answer }) }, async (page) => {
        const auths = await stubApi(page, "POST", "/api/auth", { status: "success", username: "w_user", message: "" });
        assert.equal(await page.isVisible("#login-window"), true);
        await page.click("#login-window");
        await waitForText(page, "#auth-status", shown);
        assert.deepEqual(auths.map((a) => a.sessionid), sent, JSON.stringify(answer));
      });
    }
  });

  test("without the desktop window the login button is replaced by a note", async () => {
    await withApp({ tab: "session" }, async (page) => {
      assert.equal(await page.isVisible("#login-window"), false);
      await waitForText(page, "#panel-session", "works in the Fotowell desktop app");
    });
  });

  test("the active account shows its state and can be disconnected", async () => {
    await withApp({ tab: "download" }, async (page) => {
      await stubApi(page, "GET", "/api/settings", { active_username: "alice", download_options: {}, custom_dir: "" });
      await stubApi(page, "GET", "/api/session-status/alice", { authenticated: false, message: "Session exists but is expired/invalid." });
      const disconnects = await stubApi(page, "POST", "/api/disconnect", { status: "success", message: "Session removed from this device." });
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      await page.click("#tab-session");
      await waitForText(page, "#session-active", "alice: Session exists but is expired/invalid.");
      await page.click("#disconnect");
      await waitForText(page, "#session-active", "No account is connected.");
      assert.deepEqual(disconnects, [{ username: "alice" }]);
      assert.equal(await page.isVisible("#disconnect"), false);
      assert.equal(await page.inputValue("#session-user"), "");
    });
  });
});

describe("library", () => {
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==",
    "base64",
  );
  // Files of a post at a given day of January 2024 (their time is the post's).
  function writePost(folder, name, day, content) {
    mkdirSync(folder, { recursive: true });
    const path = join(folder, name);
    writeFileSync(path, content);
    const when = new Date(Date.UTC(2024, 0, day, 12));
    utimesSync(path, when, when);
  }
  function writeProfile(name) {
    const folder = join(service.downloadDir, name);
    writePost(folder, "2024-01-01_12-00-00_UTC.jpg", 1, png);
    writePost(folder, "2024-01-01_12-00-00_UTC.txt", 1, "A quiet morning with the cat\n");
    writePost(folder, "2024-01-02_12-00-00_UTC.mp4", 2, "not really a video");
    writePost(folder, "2024-01-02_12-00-00_UTC.jpg", 2, png);
    writePost(folder, "2024-01-02_12-00-00_UTC.txt", 2, "Waves at noon\n");
    for (const slide of [1, 2, 3]) writePost(folder, `2024-01-03_12-00-00_UTC_${slide}.jpg`, 3, png);
    writePost(folder, "2024-01-03_12-00-00_UTC.txt", 3, "Three cats in a row\nand a second line\n");
    writePost(folder, "2024-01-03_12-00-00_UTC_location.txt", 3, "Oslo\nhttps://maps.example.org/?q=59.9,10.7\n");
    return folder;
  }
  const cards = (page) => page.evaluate(() => [...document.querySelectorAll(".post-card")].map((card) => ({
    key: card.dataset.key,
    badge: card.querySelector(".post-badge")?.textContent || "",
    caption: card.querySelector(".post-caption").textContent,
  })));

  test("one card per post with its badge and caption; the viewer steps and closes by keyboard", async (t) => {
    if (service.fake) return t.skip("needs the real service's download folder");
    writeProfile("library_user");
    await withApp({ tab: "download" }, async (page) => {
      const videoRequests = [];
      page.on("request", (request) => {
        if (request.url().includes(".mp4")) videoRequests.push(request.url());
      });
      await page.click("#tab-files");
      await page.selectOption("#library-folder", "library_user");
      await waitForText(page, "#library-count", "3 posts");
      assert.deepEqual(await cards(page), [
        { key: "2024-01-03_12-00-00_UTC", badge: "3 slides", caption: "Three cats in a row\nand a second line" },
        { key: "2024-01-02_12-00-00_UTC", badge: "Video", caption: "Waves at noon" },
        { key: "2024-01-01_12-00-00_UTC", badge: "", caption: "A quiet morning with the cat" },
      ]);
      assert.equal(await page.getAttribute('.post-card[data-kind="video"] img', "src"),
        "/api/download-file?path=library_user%2F2024-01-02_12-00-00_UTC.jpg");

      await page.click('.post-card[data-kind="carousel"] .post-open');
      await waitForText(page, "#viewer-position", "Slide 1 of 3");
      await waitForText(page, "#viewer-location", "Oslo");
      assert.equal(await page.getAttribute("#viewer-location a", "href"), "https://maps.example.org/?q=59.9,10.7");
      await page.keyboard.press("ArrowRight");
      await waitForText(page, "#viewer-position", "Slide 2 of 3");
      assert.equal(await page.getAttribute("#viewer-media img", "src"),
        "/api/download-file?path=library_user%2F2024-01-03_12-00-00_UTC_2.jpg");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowLeft");
      await waitForText(page, "#viewer-position", "Slide 2 of 3");
      await page.keyboard.press("ArrowRight");
      assert.deepEqual(videoRequests, [], "a video loaded before it was opened");
      await page.keyboard.press("ArrowRight");
      await waitForText(page, "#viewer-caption", "Waves at noon");
      assert.equal(await page.getAttribute("#viewer-media video", "src"),
        "/api/download-file?path=library_user%2F2024-01-02_12-00-00_UTC.mp4");
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.getElementById("post-viewer").open);
      // The viewer empties itself once the dialog has closed.
      await page.waitForFunction(() => document.querySelectorAll("#viewer-media *").length === 0, null, { timeout: 5000 });

      await page.fill("#library-filter", "CAT");
      await waitForText(page, "#library-count", "2 posts match");
      assert.deepEqual((await cards(page)).map((c) => c.key), ["2024-01-03_12-00-00_UTC", "2024-01-01_12-00-00_UTC"]);
      await page.fill("#library-filter", "dog");
      await waitForText(page, "#files-status", "No post's caption holds this text.");
    });
  });

  test("a folder of 1,000 posts loads in pages as it scrolls, never more than 200 cards at once", async (t) => {
    if (service.fake) return t.skip("needs the real service's download folder");
    const folder = join(service.downloadDir, "big_user");
    for (let i = 0; i < 1000; i++) writePost(folder, `post_${String(i).padStart(4, "0")}.jpg`, 1 + i / 100, png);
    await withApp({ tab: "files", viewport: { width: 760, height: 600 } }, async (page) => {
      await page.selectOption("#library-folder", "big_user");
      await waitForText(page, "#library-count", "1000 posts");
      const seen = new Set();
      let most = 0;
      for (let round = 0; round < 60 && !seen.has("post_0000"); round++) {
        const keys = await page.evaluate(() => [...document.querySelectorAll(".post-card")].map((c) => c.dataset.key));
        keys.forEach((key) => seen.add(key));
        most = Math.max(most, keys.length);
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        await page.waitForTimeout(150);
      }
      assert.ok(seen.has("post_0000"), `scrolling never reached the oldest post (saw ${seen.size})`);
      assert.equal(seen.size, 1000);
      assert.ok(most <= 200, `${most} cards at once`);
      // Back to the top: the newest post comes again.
      for (let round = 0; round < 60; round++) {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.waitForTimeout(150);
        if (await page.$('.post-card[data-key="post_0999"]')) break;
      }
      assert.ok(await page.$('.post-card[data-key="post_0999"]'), "scrolling up never brought the newest post back");
      // A reader who is back at the bottom before the next frame each time a
      // page arrives: the edge never seems to leave, yet paging goes on.
      await page.evaluate(() => {
        window.mostCards = 0;
        new MutationObserver(() => {
          window.mostCards = Math.max(window.mostCards, document.querySelectorAll(".post-card").length);
          window.scrollTo(0, document.documentElement.scrollHeight);
        }).observe(document.getElementById("library-grid"), { childList: true });
        window.scrollTo(0, document.documentElement.scrollHeight);
      });
      await page.waitForSelector('.post-card[data-key="post_0000"]', { timeout: 20000 });
      assert.ok((await page.evaluate(() => window.mostCards)) <= 200);
    });
  });

  test("the library and the viewer at the smallest and the opening window size", async (t) => {
    if (service.fake) return t.skip("needs the real service's download folder");
    writeProfile("shots_user");
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    for (const viewport of [{ width: 760, height: 600 }, { width: 1200, height: 820 }]) {
      await withApp({ tab: "files", viewport }, async (page) => {
        await page.selectOption("#library-folder", "shots_user");
        await waitForText(page, "#library-count", "3 posts");
        await page.waitForFunction(() => [...document.querySelectorAll(".post-card img")].every((i) => i.complete && i.naturalWidth > 0));
        const size = `${viewport.width}x${viewport.height}`;
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `the library scrolls sideways by ${overflow}px`);
        await page.screenshot({ path: join(ARTIFACTS_DIR, `library-${size}.png`) });
        await page.click('.post-card[data-kind="carousel"] .post-open');
        await waitForText(page, "#viewer-location", "Oslo");
        const box = await page.locator("#post-viewer").boundingBox();
        assert.ok(box.y >= 0 && box.y + box.height <= viewport.height, `the viewer does not fit: ${JSON.stringify(box)}`);
        await page.screenshot({ path: join(ARTIFACTS_DIR, `viewer-${size}.png`) });
      });
    }
  });

  test("no posts and a failed listing each say so", async () => {
    await withApp({ tab: "download" }, async (page) => {
      let answer = [];
      await stubApi(page, "GET", "/api/library/folders", () => answer);
      await page.click("#tab-files");
      await waitForText(page, "#files-status", "No downloaded posts yet.");
      answer = { status: 500, body: { detail: "[Errno 2] No such file" } };
      await page.click("#refresh-files");
      await waitForText(page, "#files-status", "Could not list the library: [Errno 2] No such file");
    });
  });
});

describe("about and updates", () => {
  const offer = {
    version: "1.2.16", latest_version: "1.3.0", update_available: true, download_url: "https://example.org/get",
    platform: "windows", installer_url: "https://example.org/FotowellSetup.exe", installer_sha256: "AB12",
  };

  test("in the desktop window an update is downloaded, verified, then installed on request", async () => {
    await withApp({ tab: "download", bridge: fakeBridge() }, async (page) => {
      await stubApi(page, "GET", "/api/app-info", offer);
      await page.click("#tab-about");
      await waitForText(page, "#about-status", "Version 1.3.0 is available.");
      assert.equal(await page.innerText("#about-version"), "1.2.16");
      await page.click("#update-download");
      await waitForText(page, "#about-status", "downloaded and verified");
      await page.click("#update-install");
      assert.deepEqual(await page.evaluate(() => window.bridgeCalls), [
        ["download_update", offer.installer_url, "AB12"],
        ["install_staged_update"],
      ]);
    });
  });

  test("a failed verification is shown with the download page as a way out", async () => {
    const bridge = fakeBridge({ download_update: { ok: false, error: "Update failed verification and was discarded." } });
    await withApp({ tab: "download", bridge }, async (page) => {
      await stubApi(page, "GET", "/api/app-info", offer);
      await page.click("#tab-about");
      await page.click("#update-download");
      await waitForText(page, "#about-status", "Update failed verification and was discarded.");
      assert.equal(await page.getAttribute("#about-status a", "href"), offer.download_url);
      assert.equal(await page.isVisible("#update-install"), false);
    });
  });

  test("install now in one step calls apply_update", async () => {
    await withApp({ tab: "download", bridge: fakeBridge() }, async (page) => {
      await stubApi(page, "GET", "/api/app-info", offer);
      await page.click("#tab-about");
      await page.click("#update-apply");
      await page.waitForFunction(() => window.bridgeCalls.length === 1);
      assert.deepEqual(await page.evaluate(() => window.bridgeCalls), [["apply_update", offer.installer_url, "AB12"]]);
    });
  });

  test("in a plain browser the download page is linked instead", async () => {
    await withApp({ tab: "download" }, async (page) => {
      await stubApi(page, "GET", "/api/app-info", offer);
      await page.click("#tab-about");
      await waitForText(page, "#about-status", "Version 1.3.0 is available.");
      assert.equal(await page.isVisible("#update-download"), false);
      assert.equal(await page.getAttribute("#update-link a", "href"), offer.download_url);
    });
  });

  // The service answers without the offer while it still fetches its remote
  // configuration; the page asks again and then offers the update everywhere.
  const offerAfterFetch = (page) =>
    stubApi(page, "GET", "/api/app-info", (body, n) =>
      n === 1 ? { ...offer, latest_version: "1.2.16", update_available: false, remote_config_pending: true } : offer);
  const TABS = ["download", "tasks", "session", "files", "about"];

  test("an offer that arrives after the page opened shows on every tab until Later", async () => {
    await withApp({ tab: "about", bridge: fakeBridge(), beforeLoad: offerAfterFetch }, async (page) => {
      await waitForText(page, "#about-status", "Version 1.3.0 is available.");
      await waitForText(page, "#update-banner", "Fotowell 1.3.0 is available.");
      for (const tab of TABS) {
        await page.click(`#tab-${tab}`);
        assert.equal(await page.isVisible("#update-banner"), true, `banner on ${tab}`);
      }
      await page.click("#update-banner-later");
      // Later holds on every tab and over a reload, and leaves About's offer.
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      for (const tab of TABS) {
        await page.click(`#tab-${tab}`);
        assert.equal(await page.isVisible("#update-banner"), false, `banner on ${tab}`);
      }
      await waitForText(page, "#about-status", "Version 1.3.0 is available.");
      assert.deepEqual(await page.evaluate(() => window.bridgeCalls), []);
    });
  });

  test("Install on the banner updates in the desktop window and opens the download page elsewhere", async () => {
    const cases = [
      { bridge: fakeBridge(), calls: [["apply_update", offer.installer_url, "AB12"]], opened: [] },
      { bridge: undefined, calls: undefined, opened: [offer.download_url] },
    ];
    for (const c of cases) {
      await withApp({ tab: "files", bridge: c.bridge, beforeLoad: offerAfterFetch }, async (page) => {
        await page.evaluate(() => {
          window.opened = [];
          window.open = (url) => (window.opened.push(url), {});
        });
        await waitForText(page, "#update-banner", "Fotowell 1.3.0 is available.");
        await page.click("#update-banner-install");
        await page.waitForFunction(() => (window.bridgeCalls || window.opened).length > 0);
        assert.deepEqual(await page.evaluate(() => window.bridgeCalls), c.calls);
        assert.deepEqual(await page.evaluate(() => window.opened), c.opened);
      });
    }
  });

  test("an update the program cannot install on this system leaves the download page", async () => {
    const refusal = {
      ok: false, manual: true, error: "This update is not a package for this system: download it from the website.",
    };
    const bridge = fakeBridge({ download_update: refusal, apply_update: refusal });
    await withApp({ tab: "download", bridge, beforeLoad: offerAfterFetch }, async (page) => {
      await waitForText(page, "#update-banner", "Fotowell 1.3.0 is available.");
      await page.click("#update-banner-install");
      await waitForText(page, "#update-banner", "not a package for this system");
      assert.equal(await page.getAttribute("#update-banner a", "href"), offer.download_url);
      assert.equal(await page.innerText("#update-banner a"), "Open the download page");

      await page.click("#tab-about");
      await page.click("#update-download");
      await waitForText(page, "#about-status", "Version 1.3.0 is available. This update is not a package");
      assert.equal(await page.isVisible("#update-download"), false);
      assert.equal(await page.isVisible("#update-apply"), false);
      assert.equal(await page.getAttribute("#update-link a", "href"), offer.download_url);
      // A later answer of the service keeps the download page as the way.
      await page.click("#tab-files");
      await page.click("#tab-about");
      await waitForText(page, "#about-status", "Version 1.3.0 is available.");
      assert.equal(await page.isVisible("#update-download"), false);
    });
  });

  test("no update on offer says the version is current", async () => {
    await withApp({ tab: "download", bridge: fakeBridge() }, async (page) => {
      await stubApi(page, "GET", "/api/app-info", { ...offer, latest_version: "1.2.16", update_available: false });
      await page.click("#tab-about");
      await waitForText(page, "#about-status", "You have the latest version.");
      assert.equal(await page.isVisible("#update-actions"), false);
    });
  });
});
