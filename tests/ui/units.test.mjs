// The page's pure parts, run in node: the target preview's reading of the
// box, the progress line, the poller's start and stop, session id cleaning.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { classifyTarget } from "../../static/js/classify.js";
import { linkifiedMessage } from "../../static/js/dom.js";
import { cleanSessionId } from "../../static/js/session_tab.js";
import { partsView, progressView } from "../../static/js/task_card.js";
import { TaskPoller } from "../../static/js/task_poller.js";

describe("target preview reads the box as the service does", () => {
  const cases = [
    ["", "unsupported", ""],
    ["   ", "unsupported", ""],
    ["natgeo", "profile", "natgeo"],
    ["@@natgeo", "profile", "natgeo"],
    ["natgeo/tagged?x=1", "profile", "natgeo"],
    ["NatGeo", "profile", "NatGeo"],
    ["  @natgeo  ", "profile", "natgeo"],
    ["#cats", "hashtag", "cats"],
    ["# cats dogs", "hashtag", "cats"],
    ["#", "unsupported", ""],
    ["##cats", "hashtag", "#cats"],
    ["instagram.com/natgeo/", "profile", "natgeo"],
    ["https://www.instagram.com/@natgeo/", "profile", "natgeo"],
    ["https://www.instagram.com/p/CXYZ/", "unsupported", ""],
    ["https://www.instagram.com/reel/CXYZ/", "unsupported", ""],
    ["https://www.instagram.com/reels/CXYZ/", "unsupported", ""],
    ["https://www.instagram.com/tv/CXYZ/", "unsupported", ""],
    ["https://www.instagram.com/stories/natgeo/123/", "unsupported", ""],
    ["https://www.instagram.com/s/aGlnaGxpZ2h0/", "unsupported", ""],
    ["https://www.instagram.com/natgeo/p/abc", "unsupported", ""],
    ["https://www.INSTAGRAM.com/natgeo/P/abc", "unsupported", ""],
    ["https://www.instagram.com/explore/tags/Cats/", "hashtag", "Cats"],
    ["https://www.instagram.com/explore/tags/", "unsupported", ""],
    ["https://www.instagram.com/explore/", "unsupported", ""],
    ["https://www.instagram.com/explore/search/?q=%23cats", "hashtag", "cats"],
    ["https://www.instagram.com/natgeo/?query=cats%20dogs", "hashtag", "cats"],
    ["https://www.instagram.com/?q=cats+dogs", "hashtag", "cats"],
    ["https://www.instagram.com/?q=&query=dogs", "hashtag", "dogs"],
    ["https://www.instagram.com/?q=%23%23", "unsupported", ""],
    ["https://www.instagram.com/explore/tags/caf%C3%A9/", "hashtag", "caf%C3%A9"],
    ["instagram.com", "unsupported", ""],
    ["https://www.instagram.com/", "unsupported", ""],
    ["https://example.org/someone/", "profile", "someone"],
  ];
  for (const [input, kind, value] of cases) {
    test(JSON.stringify(input), () => assert.deepEqual(classifyTarget(input), { kind, value }));
  }
});

test("progress line: counts of a known total, a running count, or nothing", () => {
  const cases = [
    [{ status: "running", progress: { done: 3, total: 12 } }, { value: 3, max: 12, text: "3 of 12 posts" }],
    [{ status: "completed", progress: { done: 15, total: 12 } }, { value: 12, max: 12, text: "12 of 12 posts" }],
    [{ status: "running", progress: { done: 1, total: null } }, { value: null, max: null, text: "1 post so far", bar: true }],
    [{ status: "failed", progress: { done: 7, total: null } }, { value: null, max: null, text: "7 posts", bar: false }],
    [{ status: "failed", progress: { done: 0, total: null } }, null],
    [{ status: "pending", progress: { done: 0, total: 0 } }, { value: null, max: null, text: "0 posts so far", bar: true }],
    [{ status: "running" }, null],
    [{ status: "running", progress: null }, null],
    [{ status: "running", progress: { total: 4 } }, null],
    // A job of several parts names the part its numbers count.
    [{ status: "running", parts: ["posts", "stories"], progress: { done: 1, total: null, part: "stories" } },
      { value: null, max: null, text: "Stories: 1 item so far", bar: true }],
    [{ status: "running", parts: ["posts", "igtv"], progress: { done: 2, total: 5, part: "igtv" } },
      { value: 2, max: 5, text: "IGTV: 2 of 5 posts" }],
    [{ status: "running", parts: ["posts"], progress: { done: 2, total: 5, part: "posts" } },
      { value: 2, max: 5, text: "2 of 5 posts" }],
  ];
  for (const [job, expected] of cases) assert.deepEqual(progressView(job), expected, JSON.stringify(job));
});

test("parts of a task: those before the running one done, the rest waiting", () => {
  const states = (job) => partsView(job).map((p) => `${p.title}:${p.state}`);
  const parts = ["posts", "tagged", "stories"];
  assert.deepEqual(states({ status: "running", parts, progress: { part: "tagged" } }), ["Posts:done", "Tagged:current", "Stories:waiting"]);
  assert.deepEqual(states({ status: "cancelled", parts, progress: { part: "stories" } }), ["Posts:done", "Tagged:done", "Stories:current"]);
  assert.deepEqual(states({ status: "completed", parts, progress: { part: "stories" } }), ["Posts:done", "Tagged:done", "Stories:done"]);
  assert.deepEqual(states({ status: "pending", parts, progress: { part: null } }), ["Posts:waiting", "Tagged:waiting", "Stories:waiting"]);
  assert.deepEqual(partsView({ status: "running", parts: ["posts"], progress: { part: "posts" } }), []);
});

test("a pasted session id loses the cookie name and the blanks around it", () => {
  const cases = [
    ["  123%3Aabc  \n", "123%3Aabc"],
    ["sessionid=123%3Aabc; ds_user_id=123", "123%3Aabc"],
    ["SessionID = 123%3Aabc;", "123%3Aabc"],
    ["123:abc;", "123:abc"],
    ["", ""],
  ];
  for (const [pasted, expected] of cases) assert.equal(cleanSessionId(pasted), expected, pasted);
});

test("the refusal message's address becomes a link, the sentence around it stays text", () => {
  const message = "This app downloads full profiles and hashtags only. Use our website: https://fotowell.app.";
  const parts = linkifiedMessage(message, (url) => ({ url }));
  assert.deepEqual(parts, [
    "This app downloads full profiles and hashtags only. Use our website: ",
    { url: "https://fotowell.app" },
    ".",
  ]);
});

describe("task poller", () => {
  const job = (status) => ({ job_id: status, status });
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // The machine is shared and busy: wait for a state rather than a fixed time.
  const until = async (condition) => {
    for (let waited = 0; !condition(); waited += 5) {
      if (waited > 3000) assert.fail("timed out waiting");
      await wait(5);
    }
  };

  test("polls while a job is pending or running and stops when none is", async () => {
    const answers = [[job("pending")], [job("running")], [job("completed")]];
    let fetches = 0;
    const seen = [];
    const poller = new TaskPoller({
      fetchJobs: async () => answers[Math.min(fetches++, answers.length - 1)],
      onJobs: (jobs) => seen.push(jobs[0].status),
      onError: (error) => assert.fail(error),
      interval: 10,
    });
    await poller.refresh();
    await until(() => seen.length === 3);
    assert.deepEqual(seen, ["pending", "running", "completed"]);
    assert.equal(poller.polling, false);
    await wait(50);
    assert.equal(fetches, 3);

    // A change (a new job, a resume) starts it again.
    answers.push([job("running")], [job("failed")]);
    await poller.refresh();
    await until(() => seen.length === 5);
    assert.deepEqual(seen.slice(3), ["running", "failed"]);
    assert.equal(poller.polling, false);
  });

  test("a stopped job whose log still grows is followed until the log stands still", async () => {
    const stopped = (size) => ({ job_id: "running", status: "cancelled", log_size: size });
    const answers = [[job("running")], [stopped(1)], [stopped(2)], [stopped(3)], [stopped(3)]];
    let fetches = 0;
    const poller = new TaskPoller({
      fetchJobs: async () => answers[Math.min(fetches++, answers.length - 1)],
      onJobs: () => {},
      onError: (error) => assert.fail(error),
      interval: 10,
    });
    await poller.refresh();
    await until(() => !poller.polling);
    await wait(50);
    assert.equal(fetches, 5);
  });

  test("a refresh during a fetch gives one more fetch after it, never two at once", async () => {
    let running = 0;
    let most = 0;
    let fetches = 0;
    const poller = new TaskPoller({
      fetchJobs: async () => {
        fetches += 1;
        most = Math.max(most, ++running);
        await wait(20);
        running -= 1;
        return [];
      },
      onJobs: () => {},
      onError: (error) => assert.fail(error),
      interval: 10,
    });
    const first = poller.refresh();
    poller.refresh();
    poller.refresh();
    await first;
    await until(() => !poller.polling);
    await wait(40);
    assert.equal(fetches, 2);
    assert.equal(most, 1);
    assert.equal(poller.polling, false);
  });

  test("a failed fetch is reported and retried more slowly", async () => {
    let fetches = 0;
    const errors = [];
    const poller = new TaskPoller({
      fetchJobs: async () => {
        fetches += 1;
        if (fetches === 1) throw new Error("down");
        return [];
      },
      onJobs: () => {},
      onError: (error) => errors.push(error.message),
      interval: 10,
    });
    const started = Date.now();
    await poller.refresh();
    assert.deepEqual(errors, ["down"]);
    await until(() => fetches === 2);
    assert.ok(Date.now() - started >= 50, "retried sooner than the slower failure interval");
    await until(() => !poller.polling);
  });
});
