// Shader presets: a chain of up to 20 GLSL passes that post-processes every
// presented frame on the OpenGL back end. A preset comes from a ".glslp"
// file (key = value lines naming the passes, their scales, lookup textures
// and parameters) or from a single ".glsl" file (one pass with defaults).
//
// Loading is split in two: shader_preset_read reads and checks every file
// (no GL needed, so the parsers run in tests and fuzzing without a context),
// shader_preset_create then builds the programs, framebuffers and textures.
// Rendering (shader_render) draws one frame through the passes.
//
// Every file here is user content: anything unreadable, malformed or too
// large is reported on standard error and the preset is refused or the item
// skipped; nothing a preset says ends the program. Main thread only, with
// the back end's OpenGL context current for everything that touches GL.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/text_util.h"
#include "host/video/output_gl.h"

constexpr int kShaderMaxPasses = 20;
constexpr int kShaderMaxLuts = 10;
constexpr int kShaderHistorySize = 8;       // ring of earlier input frames
constexpr int kShaderMaxHistoryDepth = 7;   // "Prev" and "Prev1" .. "Prev6"
constexpr int kShaderMaxIncludeDepth = 16;  // nested "#include" levels below a pass file

// Scale types of a pass's output size, per axis.
enum : uint8_t {
  kShaderScaleUnset = 0,     // final pass: the output rectangle; others: like source
  kShaderScaleSource = 1,    // the pass input's size times the factor
  kShaderScaleViewport = 2,  // the output rectangle's size times the factor
  kShaderScaleAbsolute = 3,  // the factor itself, in pixels
};

// Locations of one texture a pass can sample; -1 where the program lacks the
// name. Names: prefix, optional number, then "Texture", "InputSize",
// "TextureSize", "TexCoord" (e.g. "Prev1Texture", "OrigTexCoord").
struct ShaderTextureUniforms {
  int32_t sampler;       // sampler2D "...Texture"
  int32_t input_size;    // vec2 "...InputSize"
  int32_t texture_size;  // vec2 "...TextureSize"
  int32_t tex_coord;     // vec2 attribute "...TexCoord"
};

struct ShaderPass {
  char* source_path;                   // the pass file as opened (joined to the preset's folder)
  uint8_t scale_type_x, scale_type_y;  // kShaderScale*
  bool float_framebuffer;              // RGBA32F output
  bool srgb_framebuffer;               // SRGB8_ALPHA8 output, drawn with GL_FRAMEBUFFER_SRGB
  bool mipmap_input;                   // mipmaps of the input, trilinear or nearest-mipmap sampling
  float scale_x, scale_y;
  uint32_t wrap_mode;        // GL wrap mode of the input
  uint32_t frame_count_mod;  // FrameCount modulo this; 0 for none
  uint32_t program;          // GL program
  uint32_t framebuffer;      // GL framebuffer the output is attached to
  uint32_t filter;           // 0 unset, GL_NEAREST, GL_LINEAR
  TextureRef output;         // record 0: the frame; others: this pass's output

  // Locations, looked up once at load.
  ShaderTextureUniforms input;                            // the pass input: "Texture", "InputSize", ...
  int32_t output_size;                                    // vec2 "OutputSize"
  int32_t frame_count;                                    // int "FrameCount"
  int32_t frame_direction;                                // int "FrameDirection"
  int32_t lut_tex_coord;                                  // vec2 attribute "LUTTexCoord"
  int32_t vertex_coord;                                   // vec2 attribute "VertexCoord"
  ShaderTextureUniforms orig;                             // "Orig": the frame
  ShaderTextureUniforms prev[kShaderMaxHistoryDepth];     // "Prev", "Prev1" .. "Prev6"
  ShaderTextureUniforms pass[kShaderMaxPasses];           // "Pass0" .. "Pass19"
  ShaderTextureUniforms pass_prev[kShaderMaxPasses + 1];  // "PassPrev0" .. "PassPrev20"
  int32_t lut_samplers[kShaderMaxLuts];                   // each lookup texture's name, in declaration order

  ByteBuffer source;  // the assembled source, from reading until the program is built
};

struct ShaderLut {  // a lookup texture
  ShaderLut* next;
  char* name;
  char* path;        // the image (joined to the preset's folder); null until given
  uint32_t filter;   // GL_NEAREST or GL_LINEAR
  uint32_t texture;  // GL texture; without storage when the image did not load
  uint32_t wrap_mode;
  bool mipmap;
};

struct ShaderParameter {
  ShaderParameter* next;
  char* name;
  bool has_preset_value;  // the preset set `value`; a pass's default does not replace it
  float value, minimum, maximum;
  int32_t locations[kShaderMaxPasses];  // uniform float in each pass's program, -1 when absent
};

struct ShaderPreset {
  int32_t pass_count;           // 1 .. 20
  ShaderPass* passes;           // pass_count + 1 records; record 0 stands for the frame
  ShaderParameter* parameters;  // in order of first mention
  ShaderLut* luts;              // in declaration order, at most 10
  uint32_t vertex_buffer;       // the 64-byte quad
  uint32_t frame_count;         // frames rendered so far
  int32_t history_depth;        // earlier input frames kept, 0 .. 7
  TextureRef history[kShaderHistorySize];

  // Limits of the context, read when the preset is built.
  int32_t max_texture_size;   // GL_MAX_TEXTURE_SIZE: the largest pass output
  int32_t max_texture_units;  // GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS
  bool units_reported;        // the unit shortage was reported once
  uint32_t placeholder;       // 1 x 1 black texture for samplers with nothing to show
};

// Per pass while it is drawn: texture units and vertex attributes handed out.
constexpr int kShaderMaxAttributes = 64;  // above every program's GL_MAX_VERTEX_ATTRIBS in practice
struct PassBindState {
  uint32_t next_unit;
  uint32_t tex_coord_offset;  // bytes into vertex_buffer: 32 on the final pass (flipped), else 0
  uint32_t attribute_count;
  int32_t attributes[kShaderMaxAttributes];  // enabled attribute locations
};

// ---------------------------------------------------------------------------
// Loading (no GL)

// Reads the preset at `path` (".glsl" as a single pass, anything else as a
// preset file), then every pass source. A path beginning with
// "assets/shaders/" is looked for beside the executable first. Null after
// printing why.
ShaderPreset* shader_preset_read(const char* path);
// The path to open: "assets/shaders/..." beside the executable when a file
// is there, else the path as given. A new text (std::free it).
char* shader_resolve_path(const char* path);

// Reads a preset file into the passes, lookup textures and parameters; true
// when the pass count was set. An unreadable file is false without a word.
bool shader_parse_glslp(ShaderPreset* preset, const char* path);
// The same over preset text in a modifiable buffer; `path` names it in
// messages and anchors relative names.
bool shader_parse_glslp_text(ShaderPreset* preset, const char* path, char* text);
// Appends the assembled source of one pass file (includes expanded,
// "#pragma parameter" lines taken out) to `out`. An unreadable file prints
// "Unable to read file" and adds nothing.
void shader_read_source(ShaderPreset* preset, const char* path, ByteBuffer* out);
// The same over text already read; `path` anchors its includes.
void shader_assemble_source(ShaderPreset* preset, const char* path, const char* text, size_t size, ByteBuffer* out);
// The parameter of that name, appended (zeroed, no uniform locations) when new.
ShaderParameter* shader_find_parameter(ShaderPreset* preset, const char* name);
// Sets pass_count and allocates the records with their defaults; false for
// a count outside 1 .. 20 or no memory.
bool shader_alloc_passes(ShaderPreset* preset, int count);
// "repeat", "clamp_to_edge" and "clamp" (both edge clamps: a core context
// has no GL_CLAMP), anything else GL_CLAMP_TO_BORDER; any case.
uint32_t shader_parse_wrap_mode(const char* text);

// ---------------------------------------------------------------------------
// Building and freeing (GL)

// A ready preset for `path`, or null after printing why. The context must be current.
ShaderPreset* shader_preset_create(const char* path);
// Frees the preset and deletes its GL objects (names never made are 0). Null is fine.
void shader_preset_destroy(ShaderPreset* preset);
// Compiles one stage of the pass's source and attaches it to the program:
// the source's own "#version" line (or "#version 330") first, then the
// stage's defines, then the rest. Prints the log of an error or warning.
bool shader_compile_stage(ShaderPass* pass, uint32_t stage, const char* source, size_t length);

// ---------------------------------------------------------------------------
// Rendering (GL)

// Looks up every location of every pass, sets "MVPMatrix" and computes
// history_depth. Run once while building.
void shader_bind_uniforms(ShaderPreset* preset);
// The four locations of one set: prefix, number (negative for none), suffixes.
void shader_uniform_name(uint32_t program, const char* prefix, int number, ShaderTextureUniforms* out);

// Output size of `pass` for an input of in_w x in_h, drawn into a rectangle
// of rect_w x rect_h; each axis at least 1. False when an axis exceeds
// `limit` (the size cannot be made).
bool shader_output_size(const ShaderPass* pass, bool final_pass, int in_w, int in_h, int rect_w, int rect_h, int limit,
                        uint16_t* out_w, uint16_t* out_h);

// Draws the frame in `input` through every pass into the rectangle (x, y from
// the bottom-left) of the framebuffer bound now; the preset's vertex array is
// bound. With history the back end gets another texture back in `input`.
// False when the preset cannot draw on this context (an output larger than
// the GL allows, an incomplete framebuffer): the caller drops it and draws
// the plain picture. The GL state is restored either way.
bool shader_render(ShaderPreset* preset, TextureRef* input, int x, int y, int width, int height);
// Binds every texture, uniform and attribute of pass i.
void shader_render_pass(ShaderPreset* preset, PassBindState* state, int i);
// Binds one set: the texture on the next free unit, both sizes, the coordinates.
void shader_bind_texture(ShaderPreset* preset, PassBindState* state, const ShaderTextureUniforms* set, int width,
                         int height, uint32_t texture);
