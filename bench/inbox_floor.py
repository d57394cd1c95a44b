#!/usr/bin/env python3
"""The floor of the window's `inbox` command: one directory read of a
questions folder and a parse of every card's front matter into the fields the
inbox shows, as plainly as Python does it (no sorting, no reply written). It serves inbox_floor_bench: each
line "go" on its standard input runs one read and answers with the time it
took (milliseconds) and the number of open cards found.

    python3 bench/inbox_floor.py FOLDER      # then "go" lines on stdin
"""
import os
import sys
import time

KEYS = ("slug", "question", "status", "kind", "period", "books", "asked_by", "asked_at", "note",
        "suggested_actions", "answer", "review", "copy", "studio", "chores")


def scalar(raw):
    t = raw.strip()
    if len(t) >= 2 and t[0] == '"' and t[-1] == '"':
        return t[1:-1].replace('\\"', '"').replace('\\\\', '\\').replace('\\n', '\n').replace('\\t', '\t')
    return t


def parse(text):
    if text.startswith("\ufeff"):
        text = text[1:]
    if not text.startswith("---"):
        return None
    close = text.find("\n---", 3)
    if close < 0:
        return None
    card = {}
    for line in text[3:close].split("\n"):
        line = line.rstrip("\r")
        colon = line.find(": ")
        if colon <= 0:
            continue
        key = line[:colon]
        if key in KEYS and key not in card:
            card[key] = scalar(line[colon + 2:])
    if not card.get("slug"):
        return None
    return card


def read_folder(folder):
    cards = []
    with os.scandir(folder) as entries:
        for entry in entries:
            if not entry.name.endswith(".md") or len(entry.name) <= 3 or not entry.is_file(follow_symlinks=False):
                continue
            with open(entry.path, encoding="utf-8", errors="replace") as f:
                card = parse(f.read())
            if card is not None and card.get("status") == "open":
                cards.append(card)
    return cards


def main():
    folder = sys.argv[1]
    for line in sys.stdin:
        if line.strip() != "go":
            break
        start = time.perf_counter()
        count = len(read_folder(folder))
        took = (time.perf_counter() - start) * 1000.0
        sys.stdout.write(f"{took:.3f} {count}\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
