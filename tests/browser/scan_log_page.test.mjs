// The exported scan-log page in real headless Chromium: heading clicks sort the rows (numbers
// inside texts as numbers, the second click reverses), escaped text stays text, no errors.
//
// Usage: node scan_log_page.test.mjs <page.html>
// Exit status 0 passed, 1 failed, 77 skipped (no Chromium or no playwright-core installed).
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { Checks, launchChromium } from "./browser_support.mjs";

const page_file = process.argv[2] ? path.resolve(process.argv[2]) : "";
const browser = await launchChromium();
if (!page_file || !fs.existsSync(page_file)) {
  console.error(`page not found: ${page_file}`);
  await browser.close();
  process.exit(1);
}

const checks = new Checks();
const check = checks.check.bind(checks);
try {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(pathToFileURL(page_file).href);
  const column = (i) => page.$$eval("tbody tr", (rows, i) => rows.map((r) => r.cells[i].textContent), i);
  const heading = (name) => page.locator("th", { hasText: new RegExp(`^${name}$`) });

  check((await column(0)).length === 3, "three rows");
  await heading("found").click();
  check(JSON.stringify(await column(7)) === JSON.stringify(["9", "10", "100"]), "found sorts ascending as numbers");
  await heading("found").click();
  check(JSON.stringify(await column(7)) === JSON.stringify(["100", "10", "9"]), "a second click sorts descending");
  await heading("time").click();
  check(JSON.stringify(await column(0)) === JSON.stringify(
    ["2026-01-01 00:00:00", "2026-01-02 00:00:00", "2026-01-03 00:00:00"]), "time sorts ascending");
  check((await column(2)).includes("/a<&>"), "escaped text shows as text");
  check(await page.locator("td b, td script, td img").count() === 0, "no markup inside cells");
  check(errors.length === 0, `no page errors (${errors.join("; ")})`);
} finally {
  await browser.close();
}
checks.finish();
