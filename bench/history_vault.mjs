// Not a benchmark of its own: makes the vault the idle benchmarks run on
// where a person keeps history, on a HOME of its own: asset notes as a
// life archive holds them (7 photos, 2 voice memos and 1 video of every
// 10; the memos transcribed, so the Transcription screen lists a fifth of
// them), open question cards, and the whole vault committed in git with
// vault sync's commits on, its first run done. Run again with more cards,
// it adds the cards and commits them.
//   node bench/history_vault.mjs HOME [notes] [cards]
// (100,000 notes and 10,000 cards unless given). The benchmarks take the
// HOME as QM_BENCH_HOME and leave it as they found it but for what the
// window and its daemon keep there.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { cardText } from "./questions_page.mjs";

const [home, notesArg, cardsArg] = process.argv.slice(2);
if (!home) {
  console.error("usage: node bench/history_vault.mjs HOME [notes] [cards]");
  process.exit(2);
}
const kNotes = Number(notesArg || 100000), kCards = Number(cardsArg || 10000);
const vault = join(home, "Tallyfern");
const registry = join(vault, "Registry", "me");

// A small fixed generator, so that every vault made holds the same notes.
let seed = 20240301;
const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
const kWords = ["morning", "walk", "beach", "dog", "coffee", "meeting", "project", "garden", "train", "station",
                "market", "birthday", "dinner", "friends", "sunset", "mountain", "river", "bridge", "city", "museum",
                "school", "kids", "invoice", "receipt", "plan", "idea", "call", "mother", "weekend", "holiday",
                "rain", "snow", "bicycle", "book", "music", "concert", "kitchen", "recipe", "bread", "café"];
const kPeople = ["Ann", "Bob", "Chen", "Dana", "Eli", "Fatima", "Gus", "Hana"];
const words = (n) => Array.from({ length: n }, () => kWords[next() % kWords.length]).join(" ");
const hex = (n) => Array.from({ length: n }, () => "0123456789abcdef"[next() % 16]).join("");
const stamp = (secs) => new Date(secs * 1000).toISOString().replace(".000Z", "Z");

function photoNote(i, captured, video) {
  return `---\nstatus: done\nvisual_status: done\n${video ? "audio_status: done\n" : ""}` +
    `source_file: /home/ada/Pictures/IMG_${String(i).padStart(5, "0")}.${video ? "MOV" : "HEIC"}\n` +
    `source_file_xxhash: ${hex(16)}\nmedia_type: ${video ? "video" : "photo"}\n` +
    `captioned_at: ${stamp(captured + 86400)}\ncaption: ${words(25 + (next() % 20))}\ncaption_model: qwen2.5vl:7b\n` +
    `md_created_at: ${stamp(captured + 3600)}\ncaptured_at: ${stamp(captured)}\nidentity: me\n` +
    `people:\n- ${kPeople[next() % 8]}\n- ${kPeople[next() % 8]}\n` +
    `latitude: ${(52 + (next() % 1000) / 1000).toFixed(5)}\nlongitude: ${(4 + (next() % 1000) / 1000).toFixed(5)}\n` +
    `triage_status: done\n---\n\n# IMG_${String(i).padStart(5, "0")}\n`;
}
function voiceNote(i, captured) {
  return `---\nstatus: done\naudio_status: done\nsource_file: /home/ada/Recordings/${String(i).padStart(6, "0")}.m4a\n` +
    `source_file_xxhash: ${hex(16)}\nmedia_type: audio\ntranscribed_at: ${stamp(captured + 600)}\n` +
    `duration_secs: ${20 + (next() % 600)}.0\ntranscription_language: en\nmd_created_at: ${stamp(captured + 60)}\n` +
    `captured_at: ${stamp(captured)}\nvoice_source: app_recorded\ntitle: ${words(4)}\nidentity: me\n` +
    `transcription_accepted: true\ntriage_status: done\n---\n\n# Voice memo ${i}\n\n## Transcription\n\n` +
    `${words(60 + (next() % 120))}\n`;
}

const git = (...args) => {
  const r = spawnSync("git", ["-C", vault, ...args], { encoding: "utf8", env: { ...process.env, LC_ALL: "C" }, maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`git ${args.join(" ")}: ${r.stderr}`);
};

const made = existsSync(join(vault, ".git"));
if (!made) {
  for (const d of [registry, join(vault, "Notes"), join(vault, "Media"), join(vault, ".tallyfern")]) mkdirSync(d, { recursive: true });
  writeFileSync(join(vault, ".tallyfern", "config.json"), JSON.stringify({
    onboarding_complete: true, onboarding_step: 0, selected_assets: [], photos_permission_granted: false,
    full_disk_access_granted: false, agent_harness: "claude", active_identity_id: "me", quillmoor_path: vault,
    vault_sync_commit: true, vault_sync_push: false,
    identities: [{ id: "me", display_name: "Ada", created_at: "2020-01-01T00:00:00Z", is_default: true }],
  }));
  const start = 1577836800;  // 2020-01-01
  for (let i = 0; i < kNotes; ++i) {
    const captured = start + (next() % (4 * 365 * 86400));
    const kind = i % 10;
    const [sub, text] = kind < 7 ? [join("photos", String(2020 + (i % 4))), photoNote(i, captured, false)]
      : kind < 9 ? [join("voice", String(Math.floor(i / 5000)).padStart(3, "0")), voiceNote(i, captured)]
      : ["media", photoNote(i, captured, true)];
    const folder = join(registry, sub);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${String(i).padStart(6, "0")}.md`), text);
  }
}
const questions = join(registry, "questions");
mkdirSync(questions, { recursive: true });
// The cards asked a minute apart, the last one a minute ago.
const now = Date.now();
for (let n = 0; n < kCards; ++n) {
  const path = join(questions, `card-${n}.md`);
  if (!existsSync(path)) writeFileSync(path, cardText(n, new Date(now - (kCards - n) * 60000).toISOString()));
}
if (!made) {
  git("init", "-q", "-b", "main");
  git("config", "user.name", "Ada");
  git("config", "user.email", "ada@example.invalid");
}
git("add", "-A");
git("commit", "-q", "--allow-empty", "-m", made ? `${kCards} cards` : `${kNotes} notes, ${kCards} cards`);
console.log(`${vault}: ${kNotes} notes, ${kCards} cards, in git`);
