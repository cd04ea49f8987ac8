// Benchmark, not a test: bytes the task list's polls cost while a 5,000-post
// profile downloads from the fake outside service, the Tasks tab open on it.
// A poll is one GET of the job list and the log requests that follow it;
// its bytes are the answers' headers and bodies as the browser received them
// (the service compresses answers for clients that accept it).
// Prints the average and the largest poll, and what one GET of the whole job
// list (with logs, as other clients ask) weighs at the end for comparison.
//
// Usage: node poll_bytes.bench.mjs [seconds, default 120] [posts, default 5000]

import { launchBrowser, openApp, startFakeInstagram, startService } from "./harness.mjs";

const seconds = Number(process.argv[2] || 120);
const posts = Number(process.argv[3] || 5000);

const fake = await startFakeInstagram({ posts });
const service = await startService({ hostMap: fake.hostMap });
const browser = await launchBrowser();
try {
  const { page, context } = await openApp(browser, service, { tab: "tasks" });
  const polls = [];
  page.on("requestfinished", async (request) => {
    const path = new URL(request.url()).pathname;
    if (!path.startsWith("/api/jobs")) return;
    const sizes = await request.sizes();
    const bytes = sizes.responseBodySize + sizes.responseHeadersSize;
    if (path === "/api/jobs") polls.push({ bytes, at: Date.now() });
    else if (polls.length > 0) polls[polls.length - 1].bytes += bytes;
  });
  const started = Date.now();
  await page.evaluate(async () => {
    await fetch("/api/download", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"target":"fake_user"}' });
  });
  await page.click("#refresh-tasks");
  let job;
  while (Date.now() - started < seconds * 1000) {
    await page.waitForTimeout(1000);
    [job] = await (await fetch(`${service.url}api/jobs?logs=0`)).json();
    if (job.status !== "running" && job.status !== "pending") break;
  }
  await page.waitForTimeout(1500);
  const total = polls.reduce((sum, poll) => sum + poll.bytes, 0);
  const largest = Math.max(...polls.map((poll) => poll.bytes));
  const [fullAnswer] = await Promise.all([
    page.waitForResponse((response) => new URL(response.url()).search === "" && new URL(response.url()).pathname === "/api/jobs"),
    page.evaluate(() => fetch("/api/jobs").then((r) => r.text())),
  ]);
  const fullSizes = await fullAnswer.request().sizes();
  const full = { sent: fullSizes.responseBodySize + fullSizes.responseHeadersSize, size: (await fullAnswer.body()).length };
  console.log(`${posts}-post job, ${job.progress.done} posts done, ${job.status}, after ${((Date.now() - started) / 1000).toFixed(0)} s`);
  console.log(`polls: ${polls.length}, bytes per poll: ${(total / polls.length).toFixed(0)} on average, ${largest} at most`);
  console.log(`the whole job list with its log, as every poll used to fetch it: ${full.sent} bytes (${full.size} unpacked)`);
  await context.close();
} finally {
  await browser.close();
  await service.stop();
  await fake.stop();
}
