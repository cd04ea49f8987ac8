// Every tab at the smallest window the program allows and at its opening
// size, in the light and the dark scheme: saved under build/artifacts/ui for
// a person to look at, and checked for what a picture would show as broken.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { ARTIFACTS_DIR, launchBrowser, openApp, startService } from "./harness.mjs";

const SIZES = [
  { width: 760, height: 600 },
  { width: 1200, height: 820 },
];
const TABS = ["download", "tasks", "session", "files", "about"];
let browser;
let service;

before(async () => {
  service = await startService();
  browser = await launchBrowser();
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  // Something to show: a task, and a picture in the download folder.
  for (const target of ["natgeo", "#sunset"]) {
    const response = await fetch(`${service.url}api/download`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ target }),
    });
    assert.equal(response.status, 200, await response.text());
  }
  if (service.downloadDir) {
    mkdirSync(join(service.downloadDir, "natgeo"), { recursive: true });
    writeFileSync(
      join(service.downloadDir, "natgeo", "2024-05-01_10-00-00_UTC.png"),
      Buffer.from(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==",
        "base64",
      ),
    );
  }
});

after(async () => {
  await browser?.close();
  await service?.stop();
});

for (const colorScheme of ["light", "dark"]) {
  for (const viewport of SIZES) {
    test(`${viewport.width}x${viewport.height} ${colorScheme}`, async () => {
      const { page, context, problems } = await openApp(browser, service, { viewport, colorScheme });
      try {
        for (const tab of TABS) {
          await page.click(`#tab-${tab}`);
          await page.waitForFunction(
            (name) => ![...document.querySelectorAll(`#panel-${name} .status-loading`)].some((n) => !n.hidden),
            tab,
            { timeout: 10000 },
          );
          await page.waitForTimeout(150);
          await page.screenshot({ path: join(ARTIFACTS_DIR, `${tab}-${viewport.width}x${viewport.height}-${colorScheme}.png`) });
          const layout = await page.evaluate(() => ({
            overflow: document.documentElement.scrollWidth - window.innerWidth,
            tabsRight: Math.max(...[...document.querySelectorAll('[role="tab"]')].map((t) => t.getBoundingClientRect().right)),
            background: getComputedStyle(document.body).backgroundColor,
          }));
          assert.ok(layout.overflow <= 0, `${tab} scrolls sideways by ${layout.overflow}px`);
          assert.ok(layout.tabsRight <= viewport.width, `${tab}: the tabs do not fit`);
          const dark = colorScheme === "dark";
          const [r, g, b] = layout.background.match(/\d+/g).map(Number);
          assert.equal(r + g + b < 3 * 128, dark, `${tab}: background ${layout.background} in the ${colorScheme} scheme`);
        }
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
}
