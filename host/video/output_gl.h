// The OpenGL 3.3 core back end of OutputOps: the frame goes into one texture
// drawn into the letterbox rectangle (or through the active shader preset),
// screenshots of the window as BMP files with a short white flash, the
// title's present hook and the vsync mode. Every GL call goes through the
// loader's pointers (host/video/gl_loader.h). Main thread only.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "host/video/output.h"

// A texture and the size of its storage. Frame, pass outputs and history
// entries of shader presets use the same record.
struct TextureRef {
  uint32_t texture;  // GL texture name
  uint16_t width, height;
};

struct ShaderPreset;  // a loaded shader preset (its own module)

// The title's present hook: may move or resize the rectangle (x and y from
// the bottom-left corner of the drawable) before anything is drawn.
using GlPresentHook = void (*)(uint32_t frame_w, uint32_t frame_h, uint32_t out_w, uint32_t out_h, OutputRect* rect);

struct GlOutputState {
  SDL_Window* window;           // the window given to init
  uint32_t* pixels;             // the buffer begin frame hands out; null at start
  uint64_t capacity;            // pixels the buffer holds
  int32_t frame_width, frame_height;  // of the current begin frame
  uint32_t plain_program;       // draws the frame texture
  uint32_t color_program;       // fills with the uniform "color" (the flash)
  uint32_t plain_vertex_array;  // the quad of the plain program
  uint32_t preset_vertex_array;  // bound while a shader preset draws
  TextureRef frame_texture;     // receives the frame; 0 x 0 before the first upload
  ShaderPreset* preset;         // the active preset, or null
  bool screenshot_requested;    // a screenshot is due at the next end frame
  bool vsync_override_set;
  bool shader_checked;          // the Shader setting has been examined once
  int32_t vsync_override;       // 0 off, 1 on, -1 adaptive
  GlPresentHook present_hook;
  SDL_GLContext context;        // created by init
  char shader_name[1024];       // the Shader setting last examined
  double flash_start = -1.0;    // host_now_seconds of the last saved screenshot; -1 when no flash shows
};

// Sets the context attributes (3.3 core profile) for the context to come
// and copies the six slots below into `current`.
void gl_output_install(OutputOps* current);

// Whether the running SDL video driver can load an OpenGL library (SDL's
// dummy driver cannot, nor can a system without one): loads it and lets it
// go again.
bool gl_video_driver_loads_opengl(void);

// Creates the context, loads OpenGL and builds the programs. A missing
// OpenGL 3.3 ends the program ("You need OpenGL 3.3"); returns true.
bool gl_output_init(SDL_Window* window);
void gl_output_destroy(void);  // nothing: the context and its objects live until the process ends
bool gl_output_drawable_size(int* w, int* h);
void gl_output_begin_frame(int w, int h, uint32_t** pixels, int* pitch);
void gl_output_end_frame(void);
// Draws the last frame again with black at `alpha` (0..255) over the whole
// window and presents it: the dimmed pause. Nothing before the first frame.
void gl_output_present_dimmed(uint8_t alpha);
// The set-vsync slot: ignores its argument; makes the context current again,
// applies the vsync mode (override, else DisableFrameDelay) and re-examines
// the Shader setting.
void gl_output_refresh(int mode);

void gl_set_present_hook(GlPresentHook hook);  // null: none
void gl_set_vsync_override(int mode);         // 0 off, 1 on, -1 adaptive; never cleared
void gl_request_screenshot(void);             // at the next end frame
// Loads, replaces or drops the shader preset when the Shader setting changed.
void gl_reload_shader(void);
// Reads the drawable (width x height) and writes
// "screenshots/screenshot_YYYYMMDD_HHMMSS.bmp" (local time), or the first
// free "_N" variant of that name: an existing file is never overwritten.
void gl_write_screenshot(int width, int height);
// The output rectangle, x and y from the bottom-left corner (glViewport).
void gl_viewport_rect(int frame_w, int frame_h, int out_w, int out_h, uint32_t aspect, bool fill, OutputRect* rect);

// Ends the program with "You need OpenGL 3.3" unless the loader's result
// (gl_load_all) is not 0, the context is 3.3 or newer and every command the
// back end calls was found; names the missing commands in the host log.
void gl_output_require_opengl(int load_result);

const GlOutputState* gl_output_state(void);
// Back to the state at process start (tests): deletes the context, frees
// the pixel buffer and forgets the override and the hook.
void gl_output_reset(void);
