// The map palette in headless Chromium: for every edition, a page that is
// dark by the system's preference and one dark by data-theme="dark" draw
// every role in the same colour, data-theme="light" keeps the light roles
// under a dark preference, and the dark roles are not the light ones.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { check, fail, findChromium } from "./harness.mjs";

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../page/map-palette.css"), "utf8");
const roles = [...new Set([...css.matchAll(/^\s*(--map-[a-z-]+):/gm)].map((m) => m[1]))].filter(
  (r) => !r.startsWith("--map-dark-") && !["--map-sans", "--map-mono", "--map-serif"].includes(r));
check(roles.length === 22, "the palette names its 22 roles");

const executablePath = findChromium();
if (!executablePath) fail("no Chromium on PATH");
// The browser keeps its profile and crash reports under a HOME of its own,
// never the person's; in /tmp and as its TMPDIR too, whatever TMPDIR is:
// Chromium makes its singleton socket there, within a socket's 107 bytes.
const home = mkdtempSync("/tmp/qm-palette-");
const browser = await chromium.launch({ executablePath, args: ["--no-sandbox"],
                                        env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"),
                                               XDG_CACHE_HOME: join(home, ".cache"), TMPDIR: home } });
try {
  const drawn = {};
  for (const scheme of ["light", "dark"]) {
    const context = await browser.newContext({ colorScheme: scheme });
    const page = await context.newPage();
    for (const brand of ["lurewell", "tallyfern", "quillmoor"]) {
      for (const theme of ["", "light", "dark"]) {
        const attr = theme ? ` data-theme="${theme}"` : "";
        await page.setContent(`<html data-brand="${brand}"${attr}><head><style>${css}</style></head></html>`);
        drawn[`${scheme} ${brand} ${theme}`] = await page.evaluate((names) => {
          const style = getComputedStyle(document.documentElement);
          return names.map((n) => n + "=" + style.getPropertyValue(n).trim()).join(" ");
        }, roles);
      }
    }
    await context.close();
  }
  for (const brand of ["lurewell", "tallyfern", "quillmoor"]) {
    const light = drawn[`light ${brand} `];
    const dark = drawn[`dark ${brand} `];
    check(!light.includes("= ") && !dark.includes("= ") && !dark.endsWith("="), `${brand}: every role has a colour`);
    check(dark !== light, `${brand}: the dark roles are not the light ones`);
    check(drawn[`light ${brand} dark`] === dark && drawn[`dark ${brand} dark`] === dark,
          `${brand}: data-theme="dark" draws as the system's dark preference`);
    check(drawn[`dark ${brand} light`] === light && drawn[`light ${brand} light`] === light,
          `${brand}: data-theme="light" keeps the light roles under a dark preference`);
  }
} finally {
  await browser.close();
  rmSync(home, { recursive: true, force: true });
}
