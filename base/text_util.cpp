/*
 * Implements the text, path, buffer and file helpers declared in text_util.h. The tokenizers cut a
 * modifiable buffer in place by writing NULs and moving a cursor, and they share the file-private
 * blank and ASCII lower-case helpers. Both whole-file readers read until a read returns nothing,
 * then add a NUL. read_text_file calls host_fatal_error when memory runs out, while read_user_file
 * returns null instead. write_file_replace writes a sibling ".tmp" file, syncs it, renames it over
 * the target and then syncs the folder.
 */
#include "base/text_util.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/host_services.h"
#include "platform/sigsafe_out.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

char* skip_blanks(char* s) {
  while (is_blank(*s)) ++s;
  return s;
}

}  // namespace

// With ',' the cursor "a, b" yields "a" and leaves " b". A NUL delimiter is found by strchr as the
// terminator, and the second test makes it take the rest.
char* str_split_next(char** cursor, char delimiter) {
  if (!*cursor) return nullptr;
  char* field = skip_blanks(*cursor);
  char* end = std::strchr(field, delimiter);
  if (end && delimiter) {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return field;
}

char* str_next_line(char** cursor) {
  if (!*cursor) return nullptr;
  char* line = *cursor;
  char* lf = std::strchr(line, '\n');
  if (lf) {
    *lf = '\0';
    *cursor = lf + 1;
  } else {
    *cursor = nullptr;
  }
  // The first "#" cuts the line even inside quotes, and the trim also drops the CR of a CRLF line.
  if (char* hash = std::strchr(line, '#')) *hash = '\0';
  size_t n = std::strlen(line);
  while (n && (is_blank(line[n - 1]) || line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = '\0';
  return skip_blanks(line);
}

char* str_next_word(char** cursor) {
  // Returned for a null cursor, so callers always get a text, and the cursor stays null.
  static char empty[1];
  if (!*cursor) {
    empty[0] = '\0';
    return empty;
  }
  char* s = skip_blanks(*cursor);
  char* word;
  char* rest;
  if (*s == '"') {
    word = s + 1;
    rest = std::strchr(word, '"');
  } else {
    word = s;
    rest = word + std::strcspn(word, " \t");
  }
  // A word that ends at the terminator, or a quote left open, leaves the cursor on the NUL, so
  // later calls give empty words: `"a b" c` gives "a b", then "c", then "".
  if (rest && *rest) {
    *rest = '\0';
    rest = skip_blanks(rest + 1);
  } else {
    rest = word + std::strlen(word);
  }
  *cursor = rest;
  return word;
}

char* split_key_value(char* line) {
  char* eq = std::strchr(line, '=');
  if (!eq) return nullptr;
  *eq = '\0';
  // For example, "key \t= value" becomes key "key" and value "value".
  for (char* end = eq; end > line && is_blank(end[-1]);) *--end = '\0';
  return skip_blanks(eq + 1);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_bool(const char* text, uint8_t* out) {
  static const struct {
    const char* word;
    uint8_t value;
  } kWords[] = {{"0", 0}, {"1", 1}, {"false", 0}, {"true", 1}, {"no", 0}, {"yes", 1}, {"off", 0}, {"on", 1}};
  for (const auto& w : kWords) {
    if (!str_ieq(text, w.word)) continue;
    if (!out) return w.value != 0;
    *out = w.value;
    return true;
  }
  return false;
}

bool locale_charset_is_utf8(char* name, size_t size) {
  // newlocale with "" reads LC_CTYPE from the environment, and nl_langinfo_l asks only that locale
  // object, so the process's own locale is untouched.
  const locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  const char* codeset = loc ? nl_langinfo_l(CODESET, loc) : nullptr;
  const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  if (name && size) std::snprintf(name, size, "%s", codeset && *codeset ? codeset : "unknown");
  if (loc) freelocale(loc);
  return utf8;
}

bool str_ieq(const char* a, const char* b) {
  // The terminators are compared too, so a shorter text differs at its NUL.
  for (;; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
    if (!*a) return true;
  }
}

const char* str_after_prefix(const char* text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

const char* str_after_prefix_ci(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (!*text || ascii_lower(*text) != ascii_lower(*prefix)) return nullptr;
  }
  return text;
}

// With 10 columns, "hello big world" reaches column 11 at "w" and turns the space after "big" into
// a line feed, giving "hello big\nworld".
void str_wrap_words(char* text, size_t columns) {
  size_t column = 0;           // characters on the current line
  char* space = nullptr;       // the line's last space, where it may break
  size_t column_at_space = 0;  // characters before that space
  for (char* p = text; *p; ++p) {
    if (*p == '\n') {
      column = 0;
      space = nullptr;
      continue;
    }
    if ((uint8_t(*p) & 0xC0) == 0x80) continue;  // a UTF-8 continuation byte
    if (*p == ' ') {
      space = p;
      column_at_space = column;
    }
    if (++column > columns && space) {
      *space = '\n';
      column -= column_at_space + 1;
      // Forgetting the space keeps an overlong word unbroken until another space comes.
      space = nullptr;
    }
  }
}

char* path_replace_name(const char* path, const char* name) {
  size_t keep = 0;
  // keep ends behind the last separator, so "a/b/c.ini" with "x" gives "a/b/x".
  for (size_t i = 0; path[i]; ++i) {
    if (path[i] == '/' || path[i] == '\\') keep = i + 1;
  }
  const size_t name_len = std::strlen(name);
  char* joined = static_cast<char*>(std::malloc(keep + name_len + 1));
  if (!joined) host_fatal_error("memory allocation failed");
  std::memcpy(joined, path, keep);
  std::memcpy(joined + keep, name, name_len + 1);
  return joined;
}

void str_replace_dup(char** slot, const char* text) {
  char* copy = nullptr;
  // The copy is made before the old text is freed, so `text` may point into the slot's own string.
  if (text) {
    copy = strdup(text);
    if (!copy) host_fatal_error("memory allocation failed");
  }
  std::free(*slot);
  *slot = copy;
}

void buf_append(ByteBuffer* buffer, const void* bytes, size_t n) {
  const uint64_t need = buffer->size + n;
  if (need > buffer->capacity) {
    // From capacity 0, a 3-byte append grows to 8; from 8, a need of 20 grows to 8 + 4 + 8 = 20.
    uint64_t grown = buffer->capacity + buffer->capacity / 2 + 8;
    if (grown < need) grown = need;
    void* data = std::realloc(buffer->data, grown);
    if (!data) host_fatal_error("memory allocation failed");
    buffer->data = static_cast<uint8_t*>(data);
    buffer->capacity = grown;
  }
  if (n) std::memcpy(buffer->data + buffer->size, bytes, n);
  buffer->size = need;
}

char* read_text_file(const char* path, uint64_t* size, FileReadStatus* status) {
  FileReadStatus dummy;
  if (!status) status = &dummy;
  FILE* f = std::fopen(path, "rbe");
  if (!f) {
    *status = (errno == ENOENT || errno == ENOTDIR) ? kFileReadMissing : kFileReadFailed;
    return nullptr;
  }
  // Read to the end rather than trusting the size the file system reports:
  // that size can be stale or 0 for files that still hold text.
  size_t capacity = 4096, used = 0;
  char* text = static_cast<char*>(std::malloc(capacity));
  if (!text) host_fatal_error("malloc failed");
  for (;;) {
    // One byte is always kept free for the terminating NUL, so each read asks for capacity - used
    // - 1.
    if (capacity - used < 2) {
      char* grown = static_cast<char*>(std::realloc(text, capacity * 2));
      if (!grown) host_fatal_error("malloc failed");
      text = grown;
      capacity *= 2;
    }
    const size_t got = std::fread(text + used, 1, capacity - used - 1, f);
    used += got;
    // A zero count ends the loop both at end of file and on error, and ferror then tells the two
    // apart.
    if (got == 0) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    std::free(text);
    *status = kFileReadFailed;
    return nullptr;
  }
  text[used] = '\0';
  if (size) *size = used;
  *status = kFileReadOk;
  return text;
}

char* read_user_file(const char* path, uint64_t* size, FileReadStatus* status) {
  FileReadStatus dummy;
  if (!status) status = &dummy;
  *status = kFileReadFailed;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Only a missing name or folder changes the preset Failed status.
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) *status = kFileReadMissing;
    return nullptr;
  }
  struct stat st;
  // The test uses the opened descriptor, so it judges the file actually read. A folder, FIFO or
  // device reports Failed.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // The reported size is a first guess; the file is read to its end.
  size_t capacity = size_t(st.st_size) + 1 < 4096 ? 4096 : size_t(st.st_size) + 1, used = 0;
  // A 10000-byte file starts with 10001 bytes, room for its text and the NUL, and a smaller one
  // still gets 4096.
  char* text = static_cast<char*>(std::malloc(capacity));
  bool ok = text != nullptr;
  while (ok) {
    if (capacity - used < 2) {
      // Doubling is refused past SIZE_MAX / 2, so the capacity cannot wrap.
      char* grown = capacity <= SIZE_MAX / 2 ? static_cast<char*>(std::realloc(text, capacity * 2)) : nullptr;
      if (!grown) {
        ok = false;
        break;
      }
      text = grown;
      capacity *= 2;
    }
    const ssize_t got = read(fd, text + used, capacity - used - 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    used += size_t(got);
  }
  close(fd);
  if (!ok) {
    std::free(text);
    return nullptr;
  }
  text[used] = '\0';
  if (size) *size = used;
  *status = kFileReadOk;
  return text;
}

size_t str_copy_utf8(char* dst, size_t capacity, const char* text, size_t length) {
  if (!capacity) return 0;
  size_t n = length < capacity ? length : capacity - 1;
  // Byte n is the first one left out: when it continues a sequence, the
  // sequence it belongs to (at most 4 bytes) is left out whole. Stray
  // continuation bytes of broken text are cut like any byte.
  if (n < length) {
    // The walk goes back at most three continuation bytes. With "aé" (61 C3 A9) and capacity 3, n
    // is 2, lead stops at C3, and n becomes 1, copying "a".
    size_t lead = n;
    while (lead > 0 && n - lead < 3 && (uint8_t(text[lead]) & 0xC0) == 0x80) --lead;
    if ((uint8_t(text[lead]) & 0xC0) == 0xC0) n = lead;
  }
  if (n) std::memcpy(dst, text, n);
  dst[n] = '\0';
  return n;
}

namespace {

// Flushes the folder entry of a finished rename; best effort.
void sync_parent_folder(const char* path) {
  // Replacing the name with "." names the folder: "dir/config.ini" becomes "dir/.", and a bare
  // name becomes ".".
  char* folder = path_replace_name(path, ".");
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
  std::free(folder);
}

}  // namespace

bool write_file_replace(const char* path, const void* data, size_t size) {
  // A symlinked file (a player's dotfiles) is replaced at its target, so the
  // link survives.
  char resolved[PATH_MAX];
  struct stat st;
  const char* target = path;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && realpath(path, resolved)) target = resolved;

  bool existed = false;
  mode_t mode = 0;
  if (stat(target, &st) == 0) {
    existed = true;
    // A file the player made read-only stays as it is (also for root, who
    // could write it anyway).
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || access(target, W_OK) != 0) return false;
    mode = st.st_mode & 07777;
  }

  const size_t target_len = std::strlen(target);
  char* tmp = static_cast<char*>(std::malloc(target_len + 5));
  if (!tmp) host_fatal_error("memory allocation failed");
  std::memcpy(tmp, target, target_len);
  std::memcpy(tmp + target_len, ".tmp", 5);

  bool ok = false;
  // A new file gets the usual permissions (umask applies); a replaced one keeps its own.
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // The steps run in order and stop at the first failure: write all bytes, restore a replaced
    // file's mode, then flush.
    ok = sigsafe_write_all(fd, data, size) && (!existed || fchmod(fd, mode) == 0) && fsync(fd) == 0;
    // close runs even after a failure, and its own failure also counts.
    ok = (close(fd) == 0) && ok;
    ok = ok && std::rename(tmp, target) == 0;
    // On any failure the ".tmp" file is removed; the target changes only through a successful
    // rename.
    if (!ok) std::remove(tmp);
    if (ok) sync_parent_folder(target);
  }
  std::free(tmp);
  return ok;
}
