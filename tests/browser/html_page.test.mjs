// The generated HTML page in real headless Chromium: no console errors, the filter narrows the
// rows, a heading click sorts, every audio element points at an existing file, text that looks
// like markup stays text, the language switch works, and nothing is fetched from outside.
//
// Usage: node html_page.test.mjs <build_music_library>
// Exit status 0 passed, 1 failed, 77 skipped (no Chromium or no playwright-core installed).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Checks, launchChromium } from "./browser_support.mjs";

const generator = process.argv[2] ? path.resolve(process.argv[2]) : "";
const browser = await launchChromium();
if (!generator || !fs.existsSync(generator)) {
  console.error(`generator not found: ${generator}`);
  await browser.close();
  process.exit(1);
}

const checks = new Checks();
const check = (condition, message) => checks.check(condition, message);

// A working folder with real audio and records that probe the page.
const root = fs.mkdtempSync(path.join(os.tmpdir(), "sonvale-page-"));
const tracks = path.join(root, "assets", "music_cache", "tracks");
fs.mkdirSync(tracks, { recursive: true });
function audio(name, source) {
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, path.join(tracks, name)]);
}
audio("tone.flac", "sine=frequency=440:duration=12");
audio("Grüße aus Köln #1.ogg", "sine=frequency=660:duration=30");
audio("noise.flac", "anoisesrc=color=white:amplitude=0.2:duration=20");
fs.copyFileSync(path.join(tracks, "tone.flac"), path.join(root, "outside folder tone.flac"));
const SCRIPT_TITLE = "<script>window.__pwned = 1</script><img src=x onerror=\"window.__pwned=2\">";
const records = [
  { track_id: "r1", title: SCRIPT_TITLE, creator: "Mallory", license: "CC0 1.0",
    license_url: "https://creativecommons.org/publicdomain/zero/1.0/", page_url: "javascript:window.__pwned=3",
    local_path: "assets/music_cache/tracks/tone.flac" },
  { track_id: "r2", title: "Kölner Grüße", creator: "Ann", license: "CC BY 4.0",
    license_url: "https://creativecommons.org/licenses/by/4.0/", page_url: "https://example.org/r2",
    local_path: "assets/music_cache/tracks/Grüße aus Köln #1.ogg", curation_status: "favorite" },
  { track_id: "r3", title: "White Noise Bed", creator: "Bob", license: "", keywords: ["noise"],
    local_path: "assets/music_cache/tracks/noise.flac" },
  { track_id: "r4", title: "Outside the cache", creator: "Cy", license: "GPL", local_path: "outside folder tone.flac" },
  { track_id: "r5", title: "No file", creator: "Dee", license: "CC BY-SA 3.0", duration: 5, quality_score: 12 },
];
fs.writeFileSync(path.join(root, "assets", "music_cache", "music_library.json"),
                 JSON.stringify({ records, tracks: records.length }, null, 2));
execFileSync(generator, ["--reuse-json"], { cwd: root, stdio: "inherit" });
const page_path = path.join(root, "assets", "music_cache", "music_library.html");

try {
  const page = await browser.newPage({ locale: "de-DE" });
  const errors = [];
  const outside = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("request", (r) => { if (!/^(file|data):/.test(r.url())) outside.push(r.url()); });
  await page.goto(pathToFileURL(page_path).href);
  await page.waitForFunction(() => document.getElementById("shown").textContent.length > 0);

  const rowCount = () => page.$$eval("#rows tr.track", (rows) => rows.length);
  check((await rowCount()) === records.length, "every record has a row");
  check((await page.textContent("#shown")) === "5 von 5 Titeln sichtbar", "German counts by default for a German browser");

  const cells = await page.$$eval("#rows td", (tds) => tds.map((td) => td.textContent));
  check(cells.includes(SCRIPT_TITLE), "a title holding markup shows as text");
  check((await page.evaluate(() => window.__pwned)) === undefined, "no injected script ran");
  check((await page.$$eval("a[href^='javascript']", (a) => a.length)) === 0, "no javascript: link");

  await page.fill("#filter", "noise");
  check((await rowCount()) === 1, "the filter narrows the rows to the noise track");
  check((await page.textContent("#shown")) === "1 von 5 Titeln sichtbar", "the count follows the filter");
  await page.fill("#filter", "köln grüße");
  check((await rowCount()) === 1, "filter words match in any order and case");
  await page.fill("#filter", "");
  check((await rowCount()) === 5, "clearing the filter shows every row");

  const durations = () => page.$$eval("#rows tr.track", (rows) => rows.map((r) => parseFloat(r.cells[7].dataset.sort)));
  await page.click("thead th:nth-child(8) button");
  const ascending = await durations();
  check(ascending.every((d, i) => i === 0 || ascending[i - 1] <= d), `a heading click sorts ascending (${ascending})`);
  await page.click("thead th:nth-child(8) button");
  const descending = await durations();
  check(descending.every((d, i) => i === 0 || descending[i - 1] >= d), `a second click sorts descending (${descending})`);
  await page.click("thead th:nth-child(2) button");
  const titles = await page.$$eval("#rows tr.track", (rows) => rows.map((r) => r.cells[1].textContent.toLowerCase()));
  check(titles.every((t, i) => i === 0 || titles[i - 1] <= t), "text columns sort too");

  const audios = await page.$$eval("audio", (list) => list.map((a) => ({ src: a.src, preload: a.getAttribute("preload") })));
  check(audios.length === 4, `one player per local file (${audios.length})`);
  for (const a of audios) {
    check(a.preload === "none", `player does not preload: ${a.src}`);
    check(a.src.startsWith("file:") && fs.existsSync(fileURLToPath(a.src)), `player points at an existing file: ${a.src}`);
  }
  // The page's content policy lets its own players load local files (on demand only).
  const loaded = await page.evaluate(() => new Promise((resolve) => {
    const a = document.querySelector("audio");
    a.addEventListener("loadedmetadata", () => resolve(a.duration));
    a.addEventListener("error", () => resolve(-1));
    a.preload = "metadata";
    a.load();
    setTimeout(() => resolve(-2), 10000);
  }));
  check(loaded > 1, `a player loads its track when asked (duration ${loaded})`);
  const raw = fs.readFileSync(page_path, "utf8");
  check(!/src="(file:|\/)/.test(raw), "audio links are relative");

  await page.click("#language");
  check((await page.textContent("thead th:nth-child(2) button")) === "Title", "the language switch shows English headings");
  check((await page.textContent("thead th:nth-child(7) button")) === "Base score",
        "the generator's score is headed as the base score, not as the window's profile score");
  check((await page.textContent("#shown")) === "5 of 5 tracks shown", "and English counts");
  check((await page.evaluate(() => document.documentElement.lang)) === "en", "and sets the page language");
  await page.click("#language");
  check((await page.textContent("thead th:nth-child(2) button")) === "Titel", "and back to German");
  check((await page.textContent("thead th:nth-child(7) button")) === "Basiswert", "also in German");

  const english = await browser.newPage({ locale: "en-US" });
  await english.goto(pathToFileURL(page_path).href + "?lang=en");
  check((await english.textContent("thead th:nth-child(4) button")) === "Genre", "?lang=en opens in English");

  // A large catalog: only the rows near the visible part exist, scrolling brings the others.
  const big = fs.mkdtempSync(path.join(os.tmpdir(), "sonvale-big-page-"));
  const bigRecords = Array.from({ length: 20000 }, (_, i) => ({
    track_id: `b${i}`, title: `Track ${i}`, creator: "Many", license: "CC0 1.0", duration: 30 + (i % 600), quality_score: i % 100 }));
  fs.mkdirSync(path.join(big, "assets", "music_cache"), { recursive: true });
  fs.writeFileSync(path.join(big, "assets", "music_cache", "music_library.json"), JSON.stringify({ records: bigRecords }));
  execFileSync(generator, ["--reuse-json"], { cwd: big, stdio: "inherit" });
  const large = await browser.newPage({ locale: "en-US" });
  large.on("pageerror", (e) => errors.push(String(e)));
  const started = Date.now();
  await large.goto(pathToFileURL(path.join(big, "assets", "music_cache", "music_library.html")).href);
  await large.waitForFunction(() => document.getElementById("shown").textContent.length > 0);
  const opened = Date.now() - started;
  check(opened < 15000, `20000 tracks open in ${opened} ms`);
  check((await large.textContent("#shown")) === "20000 of 20000 tracks shown", "all of them are counted");
  const present = await large.$$eval("#rows tr.track", (rows) => rows.length);
  check(present > 10 && present < 300, `only a window of rows is built (${present})`);
  await large.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await large.waitForFunction(() => Array.from(document.querySelectorAll("#rows tr.track td:nth-child(2)")).some((td) => td.textContent === "Track 19999"));
  check(true, "scrolling to the end shows the last track");
  await large.fill("#filter", "track 12345");
  check((await large.$$eval("#rows tr.track", (rows) => rows.length)) === 1, "the filter searches every track, not only the built rows");
  fs.rmSync(big, { recursive: true, force: true });

  check(errors.length === 0, `no console errors ${JSON.stringify(errors)}`);
  check(outside.length === 0, `no requests leave the computer ${JSON.stringify(outside)}`);
} finally {
  await browser.close();
  fs.rmSync(root, { recursive: true, force: true });
}

checks.finish();
console.log("all checks passed");
