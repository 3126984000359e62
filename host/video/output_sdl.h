// The SDL 2D renderer back end (a streaming texture scaled into a letterbox
// rectangle) and the window-facing calls of the output code. The only file of
// the output code that calls SDL.
#pragma once
#include <SDL.h>

#include "host/video/output.h"

// Copies the SDL renderer back end's six slots into the current table.
void sdl_output_install(OutputOps* current);

bool sdl_output_init(SDL_Window* window);
void sdl_output_destroy(void);
bool sdl_output_drawable_size(int* w, int* h);
void sdl_output_begin_frame(int w, int h, uint32_t** pixels, int* pitch);
void sdl_output_end_frame(void);
void sdl_output_set_vsync(int mode);

// The renderer in use (null before init), for read-backs in tests and tools.
SDL_Renderer* sdl_output_renderer(void);
// The destination rectangle of the last begin frame.
OutputRect sdl_output_rect(void);

// SDL_SetWindowHitTest callback: edges resize, Ctrl drags the whole window.
SDL_HitTestResult host_window_hit_test(SDL_Window* window, const SDL_Point* point, void* data);
