/* The floors of the window's `inbox` command, in plain C, as a process of
 * their own (no allocator or library of the window's in it):
 *
 *   stamp  one directory read and, for each regular file named "*.md", a
 *          stat, an open, a read of its bytes and their SHA-256: the least a
 *          reading must do that keeps each card's stamp and tells a changed
 *          card by its bytes;
 *   parse  the same files opened, read and their front matter parsed into
 *          the fields the inbox shows (each key's first value, unquoted,
 *          copied out), the open question cards counted.
 *
 * Each line "stamp" or "parse" on its standard input runs one pass and is
 * answered "<wall ms> <cpu ms> <files or open cards>"; "evict" puts the
 * folder's cards out of the page cache, each written back first (fsync)
 * and then let go (POSIX_FADV_DONTNEED), answered "evicted <files>": only
 * these files, so that others working on the same machine keep theirs.
 *
 *   inbox_floor_c FOLDER      # then one word a line on stdin
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double ms_of(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int is_card_name(const char* name) {
  const size_t n = strlen(name);
  return n > 3 && memcmp(name + n - 3, ".md", 3) == 0;
}

/* The bytes of `name` under `dir`, read whole into `*buf` (grown as
 * needed); their count, or -1. */
static long read_whole(int dir, const char* name, long size, char** buf, size_t* room) {
  const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if ((size_t)size + 2 > *room) {
    *room = (size_t)size + 2;
    *buf = realloc(*buf, *room);
  }
  long done = 0;
  for (;;) {
    if ((size_t)done + 1 >= *room) {
      *room *= 2;
      *buf = realloc(*buf, *room);
    }
    const ssize_t got = read(fd, *buf + done, *room - 1 - (size_t)done);
    if (got <= 0) break;
    done += got;
  }
  close(fd);
  (*buf)[done] = '\0';
  return done;
}

static const char* const kKeys[] = {"slug",   "question", "status", "kind",   "period",  "books",
                                    "asked_by", "asked_at", "note",   "suggested_actions", "answer", "review",
                                    "copy",   "studio",   "entity_type"};
enum { kKeyCount = sizeof kKeys / sizeof kKeys[0], kSlug = 0, kStatus = 2, kType = 14 };

/* Whether the text is an open question card, its fields copied out as a
 * parse that keeps them must. */
static int open_card(const char* text) {
  if (strncmp(text, "---", 3) != 0) return 0;
  const char* end = strstr(text + 3, "\n---");
  if (end == NULL) return 0;
  char* values[kKeyCount] = {0};
  for (const char* line = text + 3; line < end;) {
    const char* eol = memchr(line, '\n', (size_t)(end - line));
    if (eol == NULL) eol = end;
    const char* colon = memchr(line, ':', (size_t)(eol - line));
    if (colon != NULL && colon > line && colon + 1 < eol && colon[1] == ' ') {
      const size_t key = (size_t)(colon - line);
      for (int k = 0; k < kKeyCount; ++k) {
        if (values[k] != NULL || strlen(kKeys[k]) != key || memcmp(line, kKeys[k], key) != 0) continue;
        const char* v = colon + 2;
        const char* v_end = eol;
        while (v < v_end && (*v == ' ' || *v == '\t')) ++v;
        while (v_end > v && (v_end[-1] == ' ' || v_end[-1] == '\r' || v_end[-1] == '\t')) --v_end;
        if (v_end - v >= 2 && *v == '"' && v_end[-1] == '"') ++v, --v_end;
        values[k] = strndup(v, (size_t)(v_end - v));
        break;
      }
    }
    line = eol + 1;
  }
  const int open = values[kSlug] && values[kSlug][0] && values[kStatus] && strcmp(values[kStatus], "open") == 0 &&
                   values[kType] && strcmp(values[kType], "question") == 0;
  for (int k = 0; k < kKeyCount; ++k) free(values[k]);
  return open;
}

/* The folder's cards put out of the page cache; how many, or -1. */
static long evict(const char* folder) {
  DIR* d = opendir(folder);
  if (d == NULL) return -1;
  long evicted = 0;
  for (const struct dirent* e; (e = readdir(d)) != NULL;) {
    if (e->d_type != DT_REG || !is_card_name(e->d_name)) continue;
    const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    if (fsync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) ++evicted;
    close(fd);
  }
  closedir(d);
  return evicted;
}

static long pass(const char* folder, int stamp) {
  DIR* d = opendir(folder);
  if (d == NULL) return -1;
  const int dir = dirfd(d);
  static char* buf = NULL;
  static size_t room = 0;
  long found = 0;
  for (const struct dirent* e; (e = readdir(d)) != NULL;) {
    if (e->d_type != DT_REG || !is_card_name(e->d_name)) continue;
    long size = 4096;
    if (stamp) {
      struct stat st;
      if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      size = (long)st.st_size;
    }
    const long got = read_whole(dir, e->d_name, size, &buf, &room);
    if (got < 0) continue;
    if (stamp) {
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256((const unsigned char*)buf, (size_t)got, digest);
      ++found;
    } else {
      found += open_card(buf);
    }
  }
  closedir(d);
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: inbox_floor_c FOLDER\n");
    return 2;
  }
  char word[32];
  while (fgets(word, sizeof word, stdin) != NULL) {
    if (strcmp(word, "evict\n") == 0) {
      printf("evicted %ld\n", evict(argv[1]));
    } else if (strcmp(word, "stamp\n") == 0 || strcmp(word, "parse\n") == 0) {
      const double wall = ms_of(CLOCK_MONOTONIC), cpu = ms_of(CLOCK_PROCESS_CPUTIME_ID);
      const long found = pass(argv[1], word[0] == 's');
      printf("%.3f %.3f %ld\n", ms_of(CLOCK_MONOTONIC) - wall, ms_of(CLOCK_PROCESS_CPUTIME_ID) - cpu, found);
    } else {
      break;
    }
    fflush(stdout);
  }
  return 0;
}
