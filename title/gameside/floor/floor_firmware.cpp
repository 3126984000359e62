// Coprocessor firmware lookup for the floor game side.
#include "title/gameside/floor/floor_firmware.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/host_log.h"
#include "core/chips/cx4/cx4.h"
#include "core/chips/dsp1/dsp1.h"
#include "runtime/game_side.h"

namespace fs = std::filesystem;

namespace {

// Each folder tries these names in this order, so dsp1b.rom is taken over dsp1.rom when both lie
// in the same folder.
constexpr const char* kDsp1Names[] = {"dsp1b.rom", "dsp1.rom"};
constexpr const char kCx4Name[] = "cx4.rom";

// A switch that is set but empty counts as unset, so callers test only for null.
const char* switch_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// kMissing covers an absent, non-regular, unopenable or short-read file; kWrongSize is kept apart
// so the size can be reported and the search can go on.
enum class FileRead { kOk, kMissing, kWrongSize };

// A regular file of exactly `size` bytes into `out`; its real size in *found.
FileRead read_exact(const std::string& path, size_t size, FloorFirmware* out, uint64_t* found) {
  // The size is checked with stat before the file is opened, so a directory or a wrong-sized file
  // is never read.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::kMissing;
  *found = uint64_t(st.st_size);
  if (*found != size) return FileRead::kWrongSize;
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return FileRead::kMissing;
  // The bytes go into a local vector and reach `out` only on success, so a failed candidate leaves
  // `out` as it was.
  std::vector<uint8_t> bytes(size);
  const bool whole = std::fread(bytes.data(), 1, size, f) == size;
  std::fclose(f);
  if (!whole) return FileRead::kMissing;
  out->bytes = std::move(bytes);
  out->path = path;
  return FileRead::kOk;
}

void say_wrong_size(const std::string& path, uint64_t found, size_t size) {
  host_say(stderr, "[floor] %s holds %llu bytes, not the %zu of its firmware image; it is not used\n", path.c_str(),
           (unsigned long long)found, size);
}

// The folder as an absolute path without a trailing separator.
std::string absolute_folder(const fs::path& folder) {
  std::error_code ec;
  // An empty folder means the current one; if the absolute path cannot be made, the folder's own
  // text is used.
  const fs::path abs = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  std::string text = (ec ? folder : abs.lexically_normal()).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

// The ROM's folder is searched first, then the working folder unless it is the same one. Every
// name is tried in each folder, and the first regular file of exactly `size` bytes wins.
// Wrong-sized files are logged and skipped.
bool floor_find_firmware(const std::vector<const char*>& names, size_t size, FloorFirmware* out, std::string* where) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const std::string work = ec ? std::string(".") : absolute_folder(cwd);
  std::vector<std::string> folders;
  const char* rom = recomp_rom_path();
  std::string beside;
  if (rom && *rom) {
    beside = absolute_folder(fs::path(rom).parent_path());
    folders.push_back(beside);
  }
  // equivalent fails when a path does not exist; with the error set it returns false, so the
  // working folder is still searched.
  if (beside.empty() || !fs::equivalent(beside, work, ec)) folders.push_back(work);

  for (const std::string& folder : folders) {
    for (const char* name : names) {
      const std::string path = (fs::path(folder) / name).string();
      uint64_t found = 0;
      const FileRead r = read_exact(path, size, out, &found);
      if (r == FileRead::kOk) return true;
      if (r == FileRead::kWrongSize) say_wrong_size(path, found, size);
    }
  }
  // The sentence names the working folder alone when there is no ROM path, and names it once when
  // it is also the ROM's folder.
  if (where) {
    if (beside.empty())
      *where = "in the working folder (" + work + ")";
    else if (folders.size() == 1)
      *where = "beside the ROM or in the working folder (" + beside + ")";
    else
      *where = "beside the ROM (" + beside + ") or in the working folder (" + work + ")";
  }
  return false;
}

bool floor_dsp1_setup(bool* lle, FloorFirmware* firmware, std::string* why) {
  // HLE needs no firmware, LLE requires it, and auto (unset or any other value) runs the firmware
  // when one is found and otherwise falls back.
  enum class Path { kAuto, kHle, kLle } path = Path::kAuto;
  if (const char* impl = switch_value(kFloorDsp1ImplSwitch)) {
    if (strcasecmp(impl, "HLE") == 0) {
      path = Path::kHle;
    } else if (strcasecmp(impl, "LLE") == 0) {
      path = Path::kLle;
    } else {
      host_say(stderr, "[floor] %s=%s is neither HLE nor LLE; the DSP-1 runs its firmware when one is found\n",
               kFloorDsp1ImplSwitch, impl);
    }
  }
  *lle = false;
  if (path == Path::kHle) return true;

  bool found = false;
  std::string missing;  // what the low-level path would have needed
  // A file named by the switch replaces the folder search: the folders are not tried as well.
  if (const char* named = switch_value(kFloorDsp1RomSwitch)) {
    uint64_t size = 0;
    const FileRead r = read_exact(named, DSP1_FIRMWARE_BYTES, firmware, &size);
    found = r == FileRead::kOk;
    if (r == FileRead::kMissing)
      missing = std::string(kFloorDsp1RomSwitch) + " names " + named + ", which cannot be read";
    else if (r == FileRead::kWrongSize)
      missing = std::string(kFloorDsp1RomSwitch) + " names " + named + ", which holds " + std::to_string(size) +
                " bytes, not the 8192 of a DSP-1 firmware image";
  } else {
    std::string where;
    found = floor_find_firmware({kDsp1Names[0], kDsp1Names[1]}, DSP1_FIRMWARE_BYTES, firmware, &where);
    if (!found) missing = "the DSP-1 firmware dsp1b.rom or dsp1.rom (8192 bytes) was not found " + where;
  }
  if (found) {
    *lle = true;
    host_say(stderr, "[floor] DSP-1: running the firmware %s\n", firmware->path.c_str());
    return true;
  }
  // Cleared so a high-level result never carries bytes left in `firmware`.
  firmware->bytes.clear();
  if (path == Path::kLle) {
    if (why) *why = std::string(kFloorDsp1ImplSwitch) + "=LLE, but " + missing;
    return false;
  }
  // In auto mode a missing firmware is reported only when the player named a file; a failed
  // default search falls back silently.
  if (switch_value(kFloorDsp1RomSwitch))
    host_say(stderr, "[floor] %s; the DSP-1 computes its commands directly\n", missing.c_str());
  return true;
}

bool floor_cx4_setup(FloorFirmware* data_rom, std::string* why) {
  std::string where;
  // The Cx4 has no fallback: without its data ROM the cartridge cannot run.
  if (floor_find_firmware({kCx4Name}, CX4_DATA_ROM_BYTES, data_rom, &where)) return true;
  if (why) *why = std::string("this cartridge needs the Cx4 data ROM ") + kCx4Name + " (3072 bytes), which was not found " + where;
  return false;
}
