/*
 * Works out whose saves a ROM's bytes are and where they go. save_rom_identity hashes the image
 * after any copier header and takes a title from the header, else the file name; save_folder_name
 * turns that into a folder under the saves folder; saves_select_for_rom installs identity and
 * folder in the savestate code. Only the dump matching the title's expected SHA-256 keeps the
 * saves folder itself.
 */
#include "host/saves/save_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/checksums.h"
#include "base/host_log.h"
#include "base/rom_identity.h"

namespace {

bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The file name without its folder and its last extension.
void file_stem(const char* path, char* out, size_t size) {
  const char* name = path ? std::strrchr(path, '/') : nullptr;
  name = name ? name + 1 : path ? path : "";
  const char* dot = std::strrchr(name, '.');
  // A leading dot is no extension, so ".hidden" stays whole; "dir/game.v1.sfc" gives "game.v1".
  const size_t len = dot && dot != name ? size_t(dot - name) : std::strlen(name);
  std::snprintf(out, size, "%.*s", int(len), name);
}

// Battery saves or states lying in the saves folder itself, as saves were
// kept before each ROM had a folder (the restart's resume state aside).
bool older_saves_in(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = readdir(dir)) {
    const size_t n = std::strlen(e->d_name);
    // n > 4 needs a name longer than the extension, so a file named just ".srm" is not counted.
    const bool save = n > 4 && (std::strcmp(e->d_name + n - 4, ".srm") == 0 || std::strcmp(e->d_name + n - 4, ".sav") == 0);
    if (save && std::strcmp(e->d_name, "resume.sav") != 0) found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace

void save_rom_identity(const uint8_t* file, size_t size, const char* path, SaveRomIdentity* id) {
  *id = SaveRomIdentity{};
  const size_t skip = file ? romid_copier_header_bytes(size) : 0;
  const uint8_t* image = file ? file + skip : nullptr;
  const size_t image_size = file ? size - skip : 0;
  id->crc32 = crc32(image, image_size);
  sha256_digest(image, image_size, id->sha256);
  char title[SAVESTATE_ROM_TITLE_MAX + 1];  // a longer name is cut
  if (!romid_header_title(image, image_size, title, sizeof title)) file_stem(path, title, sizeof title);
  std::memcpy(id->title, title, sizeof title);
}

void save_folder_name(const SaveRomIdentity* id, char* out, size_t size) {
  char clean[SAVE_FOLDER_TITLE_MAX + 1];
  size_t n = 0;
  bool gap = false;
  for (const char* p = id->title; *p && n < SAVE_FOLDER_TITLE_MAX; ++p) {
    if (!is_name_char(*p)) {
      // A gap counts only after a kept character, and "_" is written only before the next kept
      // one, so separators at either end leave no "_".
      gap = n > 0;
      continue;
    }
    if (gap) {
      // Room for "_" plus one more character keeps the name from ending in "_": with 23 kept, a
      // further gap ends the name at 23.
      if (n + 2 > SAVE_FOLDER_TITLE_MAX) break;
      clean[n++] = '_';
    }
    gap = false;
    clean[n++] = *p;
  }
  clean[n] = '\0';
  // For example, title "Super Game 2!" with CRC-32 0x1A2B3C4D gives
  // "<saves>/Super_Game_2-1A2B3C4D".
  std::snprintf(out, size, "%s/%s-%08X", kSavesFolder, n ? clean : "rom", unsigned(id->crc32));
}

void save_folder_for_rom(const uint8_t* file, size_t size, const char* path, const uint8_t* title_sha256,
                         SaveRomIdentity* id, char* out, size_t out_size) {
  save_rom_identity(file, size, path, id);
  if (title_sha256 && std::memcmp(title_sha256, id->sha256, sizeof id->sha256) == 0)
    std::snprintf(out, out_size, "%s", kSavesFolder);
  else
    save_folder_name(id, out, out_size);
}

void saves_select_for_rom(const uint8_t* file, size_t size, const char* path, const uint8_t* title_sha256) {
  SaveRomIdentity id;
  char folder[SAVESTATE_PATH_MAX];
  save_folder_for_rom(file, size, path, title_sha256, &id, folder, sizeof folder);
  savestate_set_rom_identity(&id);
  struct stat st;
  // The notice fires only while this ROM's folder does not exist yet and older saves lie in the
  // saves folder itself.
  if (std::strcmp(folder, kSavesFolder) != 0 && stat(folder, &st) != 0 && older_saves_in(kSavesFolder))
    host_say(stderr,
             "saves: this ROM's saves go to %s from now on; the saves already in %s stay there (copy them in "
             "if they are this ROM's)\n",
             folder, kSavesFolder);
  savestate_set_folder(folder);
  host_log("saves: %s", savestate_folder());
}
