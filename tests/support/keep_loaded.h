// SDL's video start-up and the GL stack it loads (libGL, the Mesa driver,
// LLVM) keep allocations for the life of the process, and SDL unloads the GL
// libraries again when video shuts down. Keeping them loaded lets
// LeakSanitizer name them (tests/lsan.supp lists them) instead of reporting
// allocations of an unknown module in every later leak check, death-test
// children included.
#pragma once
#include <dlfcn.h>
#include <link.h>

#include <set>
#include <string>

// The names of the shared objects loaded now.
inline std::set<std::string> loaded_objects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// Pins every shared object loaded since `before` for the rest of the process.
inline void keep_loaded_since(const std::set<std::string>& before) {
  for (const std::string& name : loaded_objects())
    if (!before.count(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
