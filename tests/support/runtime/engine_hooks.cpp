// Linked into every test program of the runtime and the layers above it: the
// console, runtime and host hooks are in place before the first test runs, as
// the desktop main and the headless runner install them at start-up.
#include "host/app/runtime_hooks.h"
#include "runtime/console_link.h"

namespace engine_hooks {

namespace {

const bool g_hooks_installed = [] {
  recomp_install_console_hooks();
  host_install_runtime_hooks();
  return true;
}();

}  // namespace

}  // namespace engine_hooks
