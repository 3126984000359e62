// The OpenGL output back end. SDL calls here are limited to the context, the
// swap interval, the drawable size and the buffer swap.
#include "host/video/output_gl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/host_log.h"
#include "base/host_services.h"
#include "host/config/config.h"
#include "host/video/gl_loader.h"
#include "host/video/shader_preset.h"

// Hybrid-graphics laptops: the Windows drivers of NVIDIA (Optimus) and AMD
// (PowerXpress) look for these exports in the executable and then run it on
// the discrete GPU. Nothing reads them elsewhere (Linux picks the GPU
// through DRI_PRIME or __NV_PRIME_RENDER_OFFLOAD), so they cost nothing.
extern "C" {
__attribute__((visibility("default"), used)) uint32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"), used)) int AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

constexpr const char* kNeedGl33 = "You need OpenGL 3.3";
constexpr double kFlashSeconds = 0.15;   // the white flash after a screenshot fades out over this
constexpr int kInfoLogSize = 512;        // bytes of a shader or program info log printed
constexpr int kMaxScreenshotSuffix = 999;  // "_1" ... "_999" for shots within the same second

// The quad: four vertices of position (x, y, z) and texture coordinate
// (u, v), drawn as a triangle strip. Texture row 0 (the frame's top line)
// lands at the top of the rectangle.
constexpr float kQuad[20] = {
    -1, 1,  0, 0, 0,  //
    -1, -1, 0, 0, 1,  //
    1,  1,  0, 1, 0,  //
    1,  -1, 0, 1, 1,  //
};
static_assert(sizeof kQuad == 80, "five floats per vertex, four vertices");
constexpr GLsizei kQuadStride = 5 * sizeof(float);

constexpr const char* kPlainVertexShader =
    "#version 330 core\nlayout(location = 0) in vec3 aPos; layout(location = 1) in vec2 aTexCoord; out vec2 "
    "TexCoord; void main(void) { gl_Position = vec4(aPos, 1.0); TexCoord = vec2(aTexCoord.x, aTexCoord.y); }";
constexpr const char* kTexturedFragmentShader =
    "#version 330 core\nout vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void main(void) { "
    "FragColor = texture(texture1, TexCoord); }";
constexpr const char* kColorFragmentShader =
    "#version 330 core\nout vec4 FragColor; uniform vec4 color; void main(void) { FragColor = color; }";

GlOutputState g_gl_out;

const OutputOps kGlOutputOps = {gl_output_init,        gl_output_destroy,   gl_output_drawable_size,
                                gl_output_begin_frame, gl_output_end_frame, gl_output_refresh};

// SDL2 answers 0 or -1 (SDL 3 a bool).
bool set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void apply_vsync() {
  const int mode = g_gl_out.vsync_override_set ? g_gl_out.vsync_override : g_config.DisableFrameDelay ? 0 : 1;
  // Adaptive vsync (late frames tear instead of waiting) falls back to plain vsync.
  if (!set_swap_interval(mode) && mode < 0) set_swap_interval(1);
}

// The built-in sources are constant: a compile or link failure means the
// driver cannot run GLSL 3.30, and a black window must not pass for success.
// `status` and `info_log` are the shader or the program pair of queries.
void require_built(GLuint object, GLenum pname, PFNGLGETSHADERIVPROC status, PFNGLGETSHADERINFOLOGPROC info_log,
                   const char* what) {
  GLint ok = 0;
  status(object, pname, &ok);
  if (ok) return;
  char log[kInfoLogSize] = {};
  info_log(object, sizeof log, nullptr, log);
  std::printf("%s\n", log);
  host_log("OpenGL: the built-in %s failed", what);
  host_fatal_error(kNeedGl33);
}

GLuint compile_shader(GLenum type, const char* source, const char* what) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  require_built(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, what);
  return shader;
}

GLuint link_program(GLuint vertex, GLuint fragment, const char* what) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  require_built(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, what);
  return program;
}

void build_programs() {
  const GLuint vertex = compile_shader(GL_VERTEX_SHADER, kPlainVertexShader, "vertex shader");
  const GLuint textured = compile_shader(GL_FRAGMENT_SHADER, kTexturedFragmentShader, "textured fragment shader");
  g_gl_out.plain_program = link_program(vertex, textured, "textured program");
  const GLuint color = compile_shader(GL_FRAGMENT_SHADER, kColorFragmentShader, "colour fragment shader");
  g_gl_out.color_program = link_program(vertex, color, "colour program");
}

void build_quad() {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glGenVertexArrays(1, &g_gl_out.plain_vertex_array);
  glBindVertexArray(g_gl_out.plain_vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kQuadStride, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kQuadStride, reinterpret_cast<const void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(1);
}

void upload_frame() {
  TextureRef& t = g_gl_out.frame_texture;
  glBindTexture(GL_TEXTURE_2D, t.texture);
  const int w = g_gl_out.frame_width, h = g_gl_out.frame_height;
  // No buffer (allocation failed) or no frame: the texture keeps what it has.
  if (!g_gl_out.pixels || w < 1 || h < 1) return;
  if (w == t.width && h == t.height) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g_gl_out.pixels);
  } else {
    t.width = uint16_t(w);
    t.height = uint16_t(h);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g_gl_out.pixels);
  }
}

void draw_flash(int drawable_w, int drawable_h) {
  const double t = host_now_seconds() - g_gl_out.flash_start;
  glViewport(0, 0, drawable_w, drawable_h);
  if (t >= kFlashSeconds) {
    g_gl_out.flash_start = -1.0;
    return;
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(g_gl_out.color_program);
  glUniform4f(glGetUniformLocation(g_gl_out.color_program, "color"), 1.0f, 1.0f, 1.0f,
              float((1.0 - t / kFlashSeconds) * 0.5));
  glBindVertexArray(g_gl_out.plain_vertex_array);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// Screenshots

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// 54 bytes: file header and BITMAPINFOHEADER of a bottom-up 32-bit image.
void bmp_header(uint8_t* h, int width, int height, uint32_t pixel_bytes) {
  std::memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, pixel_bytes + 54);  // file size
  put32(h + 10, 54);               // offset of the pixels
  put32(h + 14, 40);               // information header size
  put32(h + 18, uint32_t(width));
  put32(h + 22, uint32_t(height));  // positive: bottom row first
  put16(h + 26, 1);                 // planes
  put16(h + 28, 32);                // bits per pixel
  put32(h + 34, pixel_bytes);
}

// Creates the screenshot file for `when` without replacing one that exists:
// the plain name, then "_1", "_2", ... Null (path holds the name tried) when
// the folder is not writable.
FILE* create_screenshot_file(const std::tm& when, char* path, size_t size) {
  const int y = when.tm_year + 1900, mo = when.tm_mon + 1;
  for (int n = 0; n <= kMaxScreenshotSuffix; n++) {
    if (n == 0)
      std::snprintf(path, size, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", y, mo, when.tm_mday,
                    when.tm_hour, when.tm_min, when.tm_sec);
    else
      std::snprintf(path, size, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d_%d.bmp", y, mo, when.tm_mday,
                    when.tm_hour, when.tm_min, when.tm_sec, n);
    FILE* f = std::fopen(path, "wbxe");  // exclusive: fails with EEXIST when the name is taken
    if (f || errno != EEXIST) return f;
  }
  return nullptr;
}

}  // namespace

void gl_output_install(OutputOps* current) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  *current = kGlOutputOps;
}

bool gl_video_driver_loads_opengl(void) {
  if (SDL_GL_LoadLibrary(nullptr) != 0) return false;
  SDL_GL_UnloadLibrary();
  return true;
}

void gl_output_require_opengl(int load_result) {
  if (!gl_version_at_least(3, 3)) {
    host_log("OpenGL: the context is version %d.%d", gl_version_major(), gl_version_minor());
    host_fatal_error(kNeedGl33);
  }
  if (load_result == 0) {
    host_log("OpenGL: glGetIntegerv or glGetStringi is missing");
    host_fatal_error(kNeedGl33);
  }
  // Every command this back end calls; presets check their own.
  const struct {
    const char* name;
    bool found;
  } used[] = {
#define GL_USED(fn) {#fn, fn != nullptr}
      GL_USED(glAttachShader),        GL_USED(glBindBuffer),       GL_USED(glBindTexture),
      GL_USED(glBindVertexArray),     GL_USED(glBlendFunc),        GL_USED(glBufferData),
      GL_USED(glClear),               GL_USED(glClearColor),       GL_USED(glCompileShader),
      GL_USED(glCreateProgram),       GL_USED(glCreateShader),     GL_USED(glDisable),
      GL_USED(glDrawArrays),          GL_USED(glEnable),           GL_USED(glEnableVertexAttribArray),
      GL_USED(glGenBuffers),          GL_USED(glGenTextures),      GL_USED(glGenVertexArrays),
      GL_USED(glGetProgramInfoLog),   GL_USED(glGetProgramiv),     GL_USED(glGetShaderInfoLog),
      GL_USED(glGetShaderiv),         GL_USED(glGetUniformLocation), GL_USED(glLinkProgram),
      GL_USED(glReadPixels),          GL_USED(glShaderSource),     GL_USED(glTexImage2D),
      GL_USED(glTexParameteri),       GL_USED(glTexSubImage2D),    GL_USED(glUniform4f),
      GL_USED(glUseProgram),          GL_USED(glVertexAttribPointer), GL_USED(glViewport),
#undef GL_USED
  };
  int missing = 0;
  for (const auto& u : used)
    if (!u.found) {
      host_log("OpenGL: missing %s", u.name);
      missing++;
    }
  if (missing) host_fatal_error(kNeedGl33);
}

bool gl_output_init(SDL_Window* window) {
  g_gl_out.window = window;
  g_gl_out.context = SDL_GL_CreateContext(window);
  if (!g_gl_out.context) {
    // No context, no version: the same end as a version below 3.3.
    host_log("OpenGL: no context: %s", SDL_GetError());
    host_fatal_error(kNeedGl33);
  }
  apply_vsync();
  gl_output_require_opengl(gl_load_all());

  GLuint texture = 0;
  glGenTextures(1, &texture);
  g_gl_out.frame_texture = TextureRef{texture, 0, 0};
  build_quad();
  glGenVertexArrays(1, &g_gl_out.preset_vertex_array);
  build_programs();
  gl_reload_shader();
  return true;
}

void gl_output_destroy(void) {}

bool gl_output_drawable_size(int* w, int* h) {
  // SDL 2.26 has no result for this call; a window it rejects leaves 0 x 0.
  *w = *h = 0;
  if (!g_gl_out.window) return false;
  SDL_GetWindowSizeInPixels(g_gl_out.window, w, h);
  return *w > 0 && *h > 0;
}

void gl_output_begin_frame(int w, int h, uint32_t** pixels, int* pitch) {
  g_gl_out.frame_width = w;
  g_gl_out.frame_height = h;
  *pixels = nullptr;
  *pitch = 0;
  if (w < 1 || h < 1) return;
  const uint64_t need = uint64_t(w) * uint64_t(h);
  if (need > g_gl_out.capacity) {
    // The old contents are not kept and the buffer never shrinks.
    std::free(g_gl_out.pixels);
    g_gl_out.pixels = static_cast<uint32_t*>(std::malloc(size_t(need) * 4));
    g_gl_out.capacity = g_gl_out.pixels ? need : 0;
    if (!g_gl_out.pixels) host_log("OpenGL output: no memory for a %dx%d frame", w, h);
  }
  *pixels = g_gl_out.pixels;
  *pitch = g_gl_out.pixels ? w * 4 : 0;
}

namespace {

// Fills the whole drawable with black at `alpha` (0..1) over what is drawn.
void draw_shade(int drawable_w, int drawable_h, float alpha) {
  glViewport(0, 0, drawable_w, drawable_h);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(g_gl_out.color_program);
  glUniform4f(glGetUniformLocation(g_gl_out.color_program, "color"), 0.0f, 0.0f, 0.0f, alpha);
  glBindVertexArray(g_gl_out.plain_vertex_array);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisable(GL_BLEND);
}

// Draws the frame texture into its rectangle on a black drawable: the one
// picture both an end frame and the dimmed pause draw. Returns the drawable size.
void draw_picture(int* drawable_w, int* drawable_h) {
  int dw = 0, dh = 0;
  if (g_gl_out.window) SDL_GetWindowSizeInPixels(g_gl_out.window, &dw, &dh);
  *drawable_w = dw;
  *drawable_h = dh;
  const int fw = g_gl_out.frame_width, fh = g_gl_out.frame_height;
  OutputRect rect;
  gl_viewport_rect(fw, fh, dw, dh, g_config.DisplayAspect, g_config.IgnoreAspectRatio != 0, &rect);
  if (g_gl_out.present_hook) g_gl_out.present_hook(uint32_t(fw), uint32_t(fh), uint32_t(dw), uint32_t(dh), &rect);

  glBindTexture(GL_TEXTURE_2D, g_gl_out.frame_texture.texture);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  bool drawn = false;
  if (g_gl_out.preset) {
    glBindVertexArray(g_gl_out.preset_vertex_array);
    drawn = shader_render(g_gl_out.preset, &g_gl_out.frame_texture, rect.x, rect.y, rect.w, rect.h);
    if (!drawn) {
      // This context cannot draw it (it said why): the plain picture from
      // now on, until the Shader setting changes.
      host_say(stderr, "Shader preset '%s' dropped; drawing without it\n", g_gl_out.shader_name);
      shader_preset_destroy(g_gl_out.preset);
      g_gl_out.preset = nullptr;
    }
  }
  if (!drawn) {
    glViewport(rect.x, rect.y, rect.w, rect.h);
    glUseProgram(g_gl_out.plain_program);
    glBindTexture(GL_TEXTURE_2D, g_gl_out.frame_texture.texture);
    const GLint filter = g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindVertexArray(g_gl_out.plain_vertex_array);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
}

}  // namespace

void gl_output_end_frame(void) {
  if (!g_gl_out.context) return;
  upload_frame();
  int dw = 0, dh = 0;
  draw_picture(&dw, &dh);
  // Read before the flash is drawn: the file never shows it.
  if (g_gl_out.screenshot_requested) {
    g_gl_out.screenshot_requested = false;
    gl_write_screenshot(dw, dh);
  }
  if (g_gl_out.flash_start >= 0) draw_flash(dw, dh);
  SDL_GL_SwapWindow(g_gl_out.window);
}

void gl_output_present_dimmed(uint8_t alpha) {
  // Nothing presented yet: there is no picture to dim.
  if (!g_gl_out.context || g_gl_out.frame_texture.width == 0) return;
  int dw = 0, dh = 0;
  draw_picture(&dw, &dh);
  draw_shade(dw, dh, float(alpha) / 255.0f);
  SDL_GL_SwapWindow(g_gl_out.window);
}

void gl_output_refresh(int mode) {
  if (g_gl_out.context) SDL_GL_MakeCurrent(g_gl_out.window, g_gl_out.context);
  apply_vsync();
  gl_reload_shader();
}

void gl_set_present_hook(GlPresentHook hook) { g_gl_out.present_hook = hook; }

void gl_set_vsync_override(int mode) {
  g_gl_out.vsync_override = mode;
  g_gl_out.vsync_override_set = true;
}

void gl_request_screenshot(void) { g_gl_out.screenshot_requested = true; }

void gl_reload_shader(void) {
  const char* name = g_config.Shader ? g_config.Shader : "";
  if (g_gl_out.shader_checked && std::strcmp(name, g_gl_out.shader_name) == 0) return;
  shader_preset_destroy(g_gl_out.preset);
  g_gl_out.preset = nullptr;
  std::snprintf(g_gl_out.shader_name, sizeof g_gl_out.shader_name, "%s", name);
  g_gl_out.shader_checked = true;
  if (!*name) return;
  // A preset that fails is not tried again until the setting changes.
  g_gl_out.preset = shader_preset_create(g_gl_out.shader_name);
}

void gl_write_screenshot(int width, int height) {
  if (width < 1 || height < 1) return;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
  if (!pixels) {
    host_log("Screenshot: no memory for %dx%d pixels", width, height);
    return;
  }
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);  // bottom row first
  host_mkdir("screenshots");
  std::tm when{};  // all 0 when the local time cannot be had
  const std::time_t now = std::time(nullptr);
  if (!localtime_r(&now, &when)) when = std::tm{};
  char path[256];
  FILE* f = create_screenshot_file(when, path, sizeof path);
  if (!f) {
    host_say(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    std::free(pixels);
    return;
  }
  uint8_t header[54];
  bmp_header(header, width, height, uint32_t(bytes));
  const bool written = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
                       std::fwrite(pixels, 1, bytes, f) == bytes;
  std::free(pixels);
  if (std::fclose(f) != 0 || !written) {
    // A short file (disk full) is removed rather than left looking saved.
    host_say(stderr, "Screenshot: couldn't write '%s'\n", path);
    std::remove(path);
    return;
  }
  host_say(stdout, "Screenshot saved: %s\n", path);
  g_gl_out.flash_start = host_now_seconds();
}

void gl_viewport_rect(int frame_w, int frame_h, int out_w, int out_h, uint32_t aspect, bool fill, OutputRect* rect) {
  // The SDL renderer's letterbox: x = (W - w) / 2 and y = (H - h) / 2, here
  // counted from the bottom edge.
  output_fit_rect(frame_w, frame_h, out_w, out_h, aspect, fill, rect);
}

const GlOutputState* gl_output_state(void) { return &g_gl_out; }

void gl_output_reset(void) {
  shader_preset_destroy(g_gl_out.preset);
  if (g_gl_out.context) SDL_GL_DeleteContext(g_gl_out.context);
  std::free(g_gl_out.pixels);
  g_gl_out = GlOutputState{};
}
