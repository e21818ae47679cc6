// What every browser test of this folder needs: playwright-core and a Chromium on PATH (else
// the test is skipped with status 77), and a list of named checks.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

export const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));

export function skip(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(SKIP);
}

export function findChromium() {
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

// Headless Chromium through playwright-core, or a skip.
export async function launchChromium() {
  let chromium;
  try {
    ({ chromium } = createRequire(path.join(here, "package.json"))("playwright-core"));
  } catch {
    skip("playwright-core is not installed in tests/browser (run scripts/install-deps.sh)");
  }
  const executablePath = findChromium();
  if (!executablePath) skip("no chromium on PATH");
  return chromium.launch({ executablePath, args: ["--no-sandbox"] });
}

export class Checks {
  failures = [];
  check(condition, message) {
    if (!condition) this.failures.push(message);
    console.log(`${condition ? "ok  " : "FAIL"} ${message}`);
  }
  // Exit status 1 when a check failed.
  finish() {
    if (this.failures.length) {
      console.log(`${this.failures.length} check(s) failed`);
      process.exit(1);
    }
  }
}
