// OpenGL entry-point loader. Every OpenGL call of the host goes through the
// pointers declared in host/video/gl_names.h (generated), which gl_load_all
// fills once the output context exists and is current.
//
// A found pointer does not mean the driver supports the command: on GLX
// (Mesa, glvnd) the lookup hands back dispatch stubs even for unknown names.
// Decide on the context version and the advertised extensions; the failure
// counts mean something only where the lookup can really miss (EGL, or a
// test's lookup).
#pragma once
#include <cstdint>

#include "host/video/gl_names.h"

// How a command's address is found. Null restores SDL_GL_GetProcAddress.
using GlProcLookup = void* (*)(const char* name);
void gl_set_proc_lookup(GlProcLookup lookup);

// Fills the pointers and the extension table for the current context: 0 when
// the basic queries are missing (glGetString; from version 3 on also
// glGetIntegerv and glGetStringi), otherwise the number of core commands not
// found plus 1.
int gl_load_all(void);
// The core set, OpenGL 1.0-3.1 with the compatibility commands (647 names);
// returns how many were not found.
int gl_load_core(void);
// Reads the context version from glGetString(GL_VERSION): the number before
// the first "." and the one after it; 0.0 without a "." or a string.
void gl_parse_version(void);
// True when the context version is at least major.minor (read first when
// not yet known).
bool gl_version_at_least(int major, int minor);
int gl_version_major(void);
int gl_version_minor(void);

// The extensions the loader looks for, in matching order.
constexpr int kGlExtensionCount = 52;
const char* gl_extension_name(int index);  // null out of range
// 0 not advertised; 1 advertised with every command of its group found (or no
// group); 1 + k with k commands of its group missing. -1 for an unknown name.
int gl_extension_state(const char* name);

// Back to the state at process start (tests): lookup, version, extension
// states and every pointer cleared.
void gl_loader_reset(void);
