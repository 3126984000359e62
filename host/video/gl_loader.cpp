// The OpenGL loader: table-driven fetching through SDL's GL procedure lookup,
// the context version and the advertised extensions.
#include "host/video/gl_loader.h"

#include <SDL.h>

#include <cstring>

namespace {

// fetch copies the looked-up void* into each pointer slot with memcpy, which only works when the
// two sizes match.
static_assert(sizeof(void*) == sizeof(void (*)(void)), "function pointers are stored through void*");

constexpr size_t kMaxExtensionName = 256;  // a longer name in the GL_EXTENSIONS string ends the walk

struct GlExtension {
  const char* name;
  int (*load)(void);  // group loader, or null when only presence is recorded
};

// An entry's index here is its index in ext_state and in gl_extension_name. The array is sized by
// kGlExtensionCount, so more entries than that fail to compile.
const GlExtension kExtensions[kGlExtensionCount] = {
    {"GL_ARB_compressed_texture_pixel_storage", nullptr},
    {"GL_ARB_conservative_depth", nullptr},
    {"GL_ARB_ES2_compatibility", gl_load_ext_es2_compatibility},
    {"GL_ARB_get_program_binary", gl_load_ext_get_program_binary},
    {"GL_ARB_explicit_uniform_location", nullptr},
    {"GL_ARB_internalformat_query", gl_load_ext_internalformat_query},
    {"GL_ARB_internalformat_query2", gl_load_ext_internalformat_query2},
    {"GL_ARB_map_buffer_alignment", nullptr},
    {"GL_ARB_program_interface_query", gl_load_ext_program_interface_query},
    {"GL_ARB_separate_shader_objects", gl_load_ext_separate_shader_objects},
    {"GL_ARB_shading_language_420pack", nullptr},
    {"GL_ARB_shading_language_packing", nullptr},
    {"GL_ARB_texture_buffer_range", gl_load_ext_texture_buffer_range},
    {"GL_ARB_texture_storage", gl_load_ext_texture_storage},
    {"GL_ARB_texture_view", gl_load_ext_texture_view},
    {"GL_ARB_vertex_attrib_binding", gl_load_ext_vertex_attrib_binding},
    {"GL_ARB_viewport_array", gl_load_ext_viewport_array},
    {"GL_ARB_arrays_of_arrays", nullptr},
    {"GL_ARB_clear_buffer_object", gl_load_ext_clear_buffer_object},
    {"GL_ARB_copy_image", gl_load_ext_copy_image},
    {"GL_ARB_ES3_compatibility", nullptr},
    {"GL_ARB_fragment_layer_viewport", nullptr},
    {"GL_ARB_framebuffer_no_attachments", gl_load_ext_framebuffer_no_attachments},
    {"GL_ARB_invalidate_subdata", gl_load_ext_invalidate_subdata},
    {"GL_ARB_robust_buffer_access_behavior", nullptr},
    {"GL_ARB_stencil_texturing", nullptr},
    {"GL_ARB_texture_query_levels", nullptr},
    {"GL_ARB_texture_storage_multisample", gl_load_ext_texture_storage_multisample},
    {"GL_KHR_debug", gl_load_ext_debug},
    {"GL_ARB_buffer_storage", gl_load_ext_buffer_storage},
    {"GL_ARB_clear_texture", gl_load_ext_clear_texture},
    {"GL_ARB_enhanced_layouts", nullptr},
    {"GL_ARB_multi_bind", gl_load_ext_multi_bind},
    {"GL_ARB_query_buffer_object", nullptr},
    {"GL_ARB_texture_mirror_clamp_to_edge", nullptr},
    {"GL_ARB_texture_stencil8", nullptr},
    {"GL_ARB_vertex_type_10f_11f_11f_rev", nullptr},
    {"GL_ARB_seamless_cubemap_per_texture", nullptr},
    {"GL_ARB_clip_control", gl_load_ext_clip_control},
    {"GL_ARB_conditional_render_inverted", nullptr},
    {"GL_ARB_cull_distance", nullptr},
    {"GL_ARB_derivative_control", nullptr},
    {"GL_ARB_direct_state_access", gl_load_ext_direct_state_access},
    {"GL_ARB_get_texture_sub_image", gl_load_ext_get_texture_sub_image},
    {"GL_ARB_shader_texture_image_samples", nullptr},
    {"GL_ARB_texture_barrier", gl_load_ext_texture_barrier},
    {"GL_KHR_context_flush_control", nullptr},
    {"GL_KHR_robust_buffer_access_behavior", nullptr},
    {"GL_KHR_robustness", gl_load_ext_robustness},
    {"GL_EXT_texture_compression_s3tc", nullptr},
    {"GL_EXT_texture_sRGB", nullptr},
    {"GL_EXT_texture_filter_anisotropic", nullptr},
};

// ext_state holds, per table entry, 0 when not advertised, 1 when the group's commands were all
// found (or it has none), and 1 + k otherwise.
struct GlLoader {
  GlProcLookup lookup;  // null: SDL_GL_GetProcAddress
  int major, minor;     // context version; major 0 until read
  int ext_state[kGlExtensionCount];
};
GlLoader g_gl;

// A test's lookup, when set, replaces SDL's for every fetch.
void* lookup_proc(const char* name) { return g_gl.lookup ? g_gl.lookup(name) : SDL_GL_GetProcAddress(name); }

// Stores one command's address in its pointer; false when it was not found.
bool fetch(const GlProcEntry& e) {
  void* p = lookup_proc(e.name);
  // A miss stores null, so a fetch for a new context clears any pointer left from an earlier one.
  std::memcpy(e.slot, &p, sizeof p);
  return p != nullptr;
}

bool fetch_named(const char* name) {
  // A name absent from kGlAllProcs counts as not found, like a failed lookup.
  for (int i = 0; i < kGlAllProcCount; i++)
    if (std::strcmp(kGlAllProcs[i].name, name) == 0) return fetch(kGlAllProcs[i]);
  return false;
}

void match_extension(const char* name) {
  for (int i = 0; i < kGlExtensionCount; i++) {
    if (std::strcmp(kExtensions[i].name, name) != 0) continue;
    // The header's 1 + k state relies on a group loader returning how many of its commands were
    // missing.
    g_gl.ext_state[i] = kExtensions[i].load ? kExtensions[i].load() + 1 : 1;
    // Only the first matching entry is set; a name listed twice by the driver runs its group
    // loader again.
    return;
  }
}

// Before OpenGL 3: one space-separated string.
void walk_extension_string(const char* list) {
  // A null extension string is walked as an empty one.
  const char* p = list ? list : "";
  while (*p) {
    const char* end = std::strchr(p, ' ');
    if (!end) end = p + std::strlen(p);
    const size_t len = size_t(end - p);
    if (len >= kMaxExtensionName) return;
    // The length was checked against kMaxExtensionName just above, so the name and its NUL always
    // fit.
    char name[kMaxExtensionName];
    std::memcpy(name, p, len);
    name[len] = '\0';
    match_extension(name);
    if (!*end) return;
    p = end + 1;  // a space that ends the string ends the walk here
  }
}

// The decimal number at *p (0 when there is none); p moves past it.
int read_number(const char** p) {
  int n = 0;
  while (**p >= '0' && **p <= '9') {
    // Digits past the cap are still consumed, so the number stops growing instead of overflowing.
    // Example: "4.6.0" reads major 4, then minor 6 from after the first dot.
    if (n < 100000) n = n * 10 + (**p - '0');
    (*p)++;
  }
  return n;
}

}  // namespace

int gl_fetch_procs(const GlProcEntry* entries, int count) {
  int missing = 0;
  for (int i = 0; i < count; i++)
    if (!fetch(entries[i])) missing++;
  return missing;
}

void gl_set_proc_lookup(GlProcLookup lookup) { g_gl.lookup = lookup; }

// The core set is the first kGlCoreProcCount entries of kGlAllProcs.
int gl_load_core(void) { return gl_fetch_procs(kGlAllProcs, kGlCoreProcCount); }

void gl_parse_version(void) {
  // Zeroing first means any failed read leaves version 0.0.
  g_gl.major = g_gl.minor = 0;
  // glGetString can still be null if it has not been fetched yet.
  const GLubyte* s = glGetString ? glGetString(GL_VERSION) : nullptr;
  if (!s) return;
  const char* text = reinterpret_cast<const char*>(s);
  const char* dot = std::strchr(text, '.');
  if (!dot) return;
  const char* p = text;
  g_gl.major = read_number(&p);
  p = dot + 1;
  g_gl.minor = read_number(&p);
}

bool gl_version_at_least(int major, int minor) {
  // A major of 0 means not yet read, so a version that failed to read is retried on every call.
  if (g_gl.major == 0) gl_parse_version();
  return g_gl.major > major || (g_gl.major == major && g_gl.minor >= minor);
}

int gl_version_major(void) { return g_gl.major; }
int gl_version_minor(void) { return g_gl.minor; }

int gl_load_all(void) {
  // States are cleared so that a load for a new context keeps no flags from the last one.
  std::memset(g_gl.ext_state, 0, sizeof g_gl.ext_state);
  // glGetString comes first because both the version and the extension list depend on it.
  if (!fetch_named("glGetString")) return 0;
  // A version already read is kept, so it is only re-read after gl_loader_reset.
  if (g_gl.major == 0) gl_parse_version();
  // From OpenGL 3 the extensions are read one by one through glGetStringi, since core profiles
  // drop GL_EXTENSIONS from glGetString.
  if (g_gl.major < 3) {
    walk_extension_string(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  } else {
    const bool have_integerv = fetch_named("glGetIntegerv");
    const bool have_stringi = fetch_named("glGetStringi");
    if (!have_integerv || !have_stringi) return 0;
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; i++)
      if (const GLubyte* name = glGetStringi(GL_EXTENSIONS, GLuint(i)))
        match_extension(reinterpret_cast<const char*>(name));
  }
  // Adding 1 keeps 0 free to mean that a basic query was missing.
  return gl_load_core() + 1;
}

const char* gl_extension_name(int index) {
  return index >= 0 && index < kGlExtensionCount ? kExtensions[index].name : nullptr;
}

int gl_extension_state(const char* name) {
  for (int i = 0; i < kGlExtensionCount; i++)
    if (std::strcmp(kExtensions[i].name, name) == 0) return g_gl.ext_state[i];
  return -1;
}

void gl_loader_reset(void) {
  // Value-initialisation zeroes the lookup, which falls back to SDL, along with the version and
  // every extension state.
  g_gl = GlLoader{};
  void* none = nullptr;
  // Every pointer in kGlAllProcs is nulled, including the extension commands beyond the core set.
  for (int i = 0; i < kGlAllProcCount; i++) std::memcpy(kGlAllProcs[i].slot, &none, sizeof none);
}
