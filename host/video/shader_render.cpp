// Drawing a frame through a shader preset: the locations every pass
// program receives, the output sizes, the texture units, the frame history.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/host_log.h"
#include "host/config/config.h"
#include "host/video/gl_loader.h"
#include "host/video/shader_preset.h"

namespace {

// Maps the unit square (0..1, 0..1) onto clip space (-1..1, -1..1); column-major.
constexpr GLfloat kMvpMatrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
// Four vertices of two floats take 32 bytes, so the second coordinate set of the 64-byte buffer
// begins here. Only the final pass reads its texture coordinates from this set; every pass reads
// positions from offset 0.
constexpr uint32_t kFinalTexCoordOffset = 32;  // bytes: the flipped coordinates in vertex_buffer
// Sizes are kept in uint16_t, so 65535 is the most the final pass can report. Its over-size result
// is ignored because nothing is allocated for it.
constexpr int kFinalPassLimit = UINT16_MAX;    // the final pass makes no texture; its size is a uniform

// One axis of an output size: the product in f32, truncated; at least 1.
// False (with *out = limit) when it exceeds `limit`.
bool output_axis(uint8_t type, float scale, bool final_pass, int in, int rect, int limit, uint16_t* out) {
  float size;
  switch (type) {
    case kShaderScaleSource: size = float(in) * scale; break;
    case kShaderScaleViewport: size = float(rect) * scale; break;
    case kShaderScaleAbsolute: size = scale; break;
    // Unset scale: the final pass fills the output rectangle and ignores the factor, while any
    // other pass scales its input; an input 320 wide with factor 2 gives 640.
    default: size = final_pass ? float(rect) : float(in) * scale; break;
  }
  // "scale0 = x" reads as 0 and a NaN or negative factor is no size either:
  // a texture needs at least one pixel.
  if (!(size >= 1.0f)) {
    *out = 1;
    // Clamping up to one pixel still counts as fitting.
    return true;
  }
  // Compared in double so the truncating cast below stays in range. With limit 4096, a size of
  // 4096.9 passes and becomes 4096, while 4097.0 is refused and reports 4096.
  if (double(size) >= double(limit) + 1.0) {
    *out = uint16_t(limit);
    return false;
  }
  *out = uint16_t(size);
  return true;
}

// The next texture unit, or false once the context has none left (reported
// once per preset: the samplers beyond the limit stay unbound).
bool take_unit(ShaderPreset* preset, PassBindState* state, uint32_t* unit) {
  // Units are handed out from 0 for each pass. Every sampler past the limit stays unbound, but the
  // message appears only once per preset.
  if (state->next_unit >= uint32_t(preset->max_texture_units)) {
    if (!preset->units_reported)
      host_say(stderr,
               "Shader preset samples more textures than the %d units this OpenGL has; the rest stay unbound\n",
               preset->max_texture_units);
    // Set on every shortage, so later passes and frames stay silent.
    preset->units_reported = true;
    return false;
  }
  *unit = state->next_unit++;
  return true;
}

// A sampler the program lacks takes no unit. glUniform1i writes to the program in use, so
// shader_render must call glUseProgram before the pass is bound.
void bind_sampler(ShaderPreset* preset, PassBindState* state, int32_t sampler, uint32_t texture) {
  uint32_t unit = 0;
  if (sampler < 0 || !take_unit(preset, state, &unit)) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(sampler, GLint(unit));
}

void enable_coordinates(PassBindState* state, int32_t location, uint32_t offset) {
  // Each enabled location is recorded so shader_render can disable it after the draw. Past 64, a
  // location is neither enabled nor recorded.
  if (location < 0 || state->attribute_count >= uint32_t(kShaderMaxAttributes)) return;
  state->attributes[state->attribute_count++] = location;
  // The offset is a byte position in the array buffer that shader_render binds (the preset's
  // vertex_buffer); stride 0 means tightly packed pairs.
  glVertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(uintptr_t(offset)));
  glEnableVertexAttribArray(GLuint(location));
}

// Storage and framebuffer for an intermediate pass's output, made again
// only when its size changes. False when the GL cannot render into it.
bool prepare_output(ShaderPass* pass, int number, uint16_t w, uint16_t h) {
  // Bound before the size check because the draw that follows needs this framebuffer even when the
  // storage is reused.
  glBindFramebuffer(GL_FRAMEBUFFER, pass->framebuffer);
  // The stored size matches only after a successful setup, so equal sizes mean the storage and
  // attachment are already in place.
  if (pass->output.width == w && pass->output.height == h) return true;
  glBindTexture(GL_TEXTURE_2D, pass->output.texture);
  // sRGB takes precedence when a pass asks for both sRGB and float output.
  if (pass->srgb_framebuffer)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, w, h, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
  else if (pass->float_framebuffer)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass->output.texture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    host_say(stderr, "Shader pass %d: the GL cannot render into its %ux%u output (framebuffer status 0x%04x)\n",
             number, w, h, status);
    pass->output.width = pass->output.height = 0;  // made again if the preset were drawn again
    return false;
  }
  pass->output.width = w;
  pass->output.height = h;
  return true;
}

// The pass input's sampling for this pass.
void set_input_sampling(const ShaderPass* pass, bool final_pass, const TextureRef& input) {
  glBindTexture(GL_TEXTURE_2D, input.texture);
  GLint f = GLint(pass->filter);
  // Unset filter: the final pass follows the LinearFiltering setting, and intermediate passes
  // sample nearest.
  if (!f) f = final_pass && g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  // With mipmaps, the minifying filter becomes trilinear for GL_LINEAR and nearest-mipmap-nearest
  // otherwise. These are settings of the texture object, so each pass sets them again on its own
  // input.
  const GLint min = !pass->mipmap_input ? f : f == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(pass->wrap_mode));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(pass->wrap_mode));
  // A texture without storage has no mipmaps to make.
  if (pass->mipmap_input && input.width) glGenerateMipmap(GL_TEXTURE_2D);
}

}  // namespace

// Builds each name in one 40-byte buffer and looks it up. Prefix "Pass" with number 3 gives
// "Pass3Texture"; prefix "Orig" with -1 gives "OrigTexture". The coordinates are a vertex
// attribute, the rest are uniforms.
void shader_uniform_name(uint32_t program, const char* prefix, int number, ShaderTextureUniforms* out) {
  char name[40];
  const auto lookup = [&](const char* suffix) {
    if (number >= 0)
      std::snprintf(name, sizeof name, "%s%d%s", prefix, number, suffix);
    else
      std::snprintf(name, sizeof name, "%s%s", prefix, suffix);
  };
  lookup("Texture");
  out->sampler = glGetUniformLocation(program, name);
  lookup("InputSize");
  out->input_size = glGetUniformLocation(program, name);
  lookup("TextureSize");
  out->texture_size = glGetUniformLocation(program, name);
  lookup("TexCoord");
  out->tex_coord = glGetAttribLocation(program, name);
}

void shader_bind_uniforms(ShaderPreset* preset) {
  constexpr ShaderTextureUniforms kAbsent = {-1, -1, -1, -1};
  preset->history_depth = 0;
  for (int i = 1; i <= preset->pass_count; ++i) {
    ShaderPass& p = preset->passes[i];
    const GLuint prog = p.program;
    // Made current because glUniformMatrix4fv writes to the program in use; the matrix is set here
    // once and not again while rendering.
    glUseProgram(prog);
    const GLint mvp = glGetUniformLocation(prog, "MVPMatrix");
    if (mvp >= 0) glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvpMatrix);
    shader_uniform_name(prog, "", -1, &p.input);
    p.output_size = glGetUniformLocation(prog, "OutputSize");
    p.frame_count = glGetUniformLocation(prog, "FrameCount");
    p.frame_direction = glGetUniformLocation(prog, "FrameDirection");
    p.lut_tex_coord = glGetAttribLocation(prog, "LUTTexCoord");
    p.vertex_coord = glGetAttribLocation(prog, "VertexCoord");
    shader_uniform_name(prog, "Orig", -1, &p.orig);
    // Entry 0 has no number ("PrevTexture"); entries 1 to 6 are "Prev1" to "Prev6".
    for (int k = 0; k < kShaderMaxHistoryDepth; ++k) shader_uniform_name(prog, "Prev", k ? k : -1, &p.prev[k]);
    for (int k = 0; k < kShaderMaxPasses; ++k) {
      p.pass[k] = kAbsent;
      // Only the passes this preset has are looked up; the rest stay -1.
      if (k < preset->pass_count) shader_uniform_name(prog, "Pass", k, &p.pass[k]);
    }
    for (int k = 0; k <= kShaderMaxPasses; ++k) {
      p.pass_prev[k] = kAbsent;
      // PassPrev numbers reach pass_count, one further than Pass, because in shader_render_pass,
      // PassPrev{i} of pass i is the frame itself.
      if (k <= preset->pass_count) shader_uniform_name(prog, "PassPrev", k, &p.pass_prev[k]);
    }
    int j = 0;
    // Slot j belongs to the j-th lookup texture in declaration order, the same walk
    // shader_render_pass uses to bind them; unused slots are -1.
    for (const ShaderLut* lut = preset->luts; lut && j < kShaderMaxLuts; lut = lut->next)
      p.lut_samplers[j++] = glGetUniformLocation(prog, lut->name);
    for (; j < kShaderMaxLuts; ++j) p.lut_samplers[j] = -1;
    // Indexed by pass number minus one, because passes start at record 1.
    for (ShaderParameter* prm = preset->parameters; prm; prm = prm->next)
      prm->locations[i - 1] = glGetUniformLocation(prog, prm->name);
    // One more than the furthest history entry any pass samples.
    for (int k = 0; k < kShaderMaxHistoryDepth; ++k)
      if (p.prev[k].sampler >= 0 && preset->history_depth < k + 1) preset->history_depth = k + 1;
  }
  glUseProgram(0);
}

bool shader_output_size(const ShaderPass* pass, bool final_pass, int in_w, int in_h, int rect_w, int rect_h, int limit,
                        uint16_t* out_w, uint16_t* out_h) {
  // Both axes are always computed, so both outputs are written even when the first axis does not
  // fit.
  const bool fits_x = output_axis(pass->scale_type_x, pass->scale_x, final_pass, in_w, rect_w, limit, out_w);
  const bool fits_y = output_axis(pass->scale_type_y, pass->scale_y, final_pass, in_h, rect_h, limit, out_h);
  return fits_x && fits_y;
}

void shader_bind_texture(ShaderPreset* preset, PassBindState* state, const ShaderTextureUniforms* set, int width,
                         int height, uint32_t texture) {
  bind_sampler(preset, state, set->sampler, texture);
  // Both size uniforms receive the width and height passed in for this texture.
  if (set->input_size >= 0) glUniform2f(set->input_size, GLfloat(width), GLfloat(height));
  if (set->texture_size >= 0) glUniform2f(set->texture_size, GLfloat(width), GLfloat(height));
  enable_coordinates(state, set->tex_coord, state->tex_coord_offset);
}

void shader_render_pass(ShaderPreset* preset, PassBindState* state, int i) {
  const ShaderPass& p = preset->passes[i];
  const auto bind_set = [&](const ShaderTextureUniforms& set, const TextureRef& t) {
    shader_bind_texture(preset, state, &set, t.width, t.height, t.texture);
  };
  // The input is the previous record's output, which is the frame for pass 1.
  bind_set(p.input, preset->passes[i - 1].output);
  // p.output already holds this frame's size: shader_render sets it just before, through
  // prepare_output or directly for the final pass.
  if (p.output_size >= 0) glUniform2f(p.output_size, GLfloat(p.output.width), GLfloat(p.output.height));
  if (p.frame_count >= 0)
    glUniform1i(p.frame_count,
                GLint(p.frame_count_mod ? preset->frame_count % p.frame_count_mod : preset->frame_count));
  // Always 1: this renderer only steps forward.
  if (p.frame_direction >= 0) glUniform1i(p.frame_direction, 1);
  // LUT coordinates share the input's offset, so on the final pass they also come from the second
  // set.
  enable_coordinates(state, p.lut_tex_coord, state->tex_coord_offset);
  enable_coordinates(state, p.vertex_coord, 0);
  bind_set(p.orig, preset->passes[0].output);
  for (int k = 0; k < preset->history_depth; ++k) {
    // Entry k is the input from k+1 renders ago. With frame_count 10, k 0 reads slot 9 % 8 = 1,
    // where the previous call stored its input. With frame_count 0, the unsigned result 0xFFFFFFFF
    // % 8 is 7, an empty slot that gets the placeholder.
    const TextureRef& h = preset->history[(preset->frame_count - 1 - uint32_t(k)) % kShaderHistorySize];
    if (h.width)
      bind_set(p.prev[k], h);
    else
      bind_sampler(preset, state, p.prev[k].sampler, preset->placeholder);  // not seen yet: black
  }
  int j = 0;
  // j advances with every lookup texture, whether bound or not, to stay in step with lut_samplers.
  for (const ShaderLut* lut = preset->luts; lut && j < kShaderMaxLuts; lut = lut->next, ++j)
    bind_sampler(preset, state, p.lut_samplers[j], lut->texture);
  // Only outputs of passes already drawn in this frame are bound, starting at pass 1.
  for (int k = 1; k < i; ++k) bind_set(p.pass[k], preset->passes[k].output);
  // PassPrev counts back from this pass: for i = 3, PassPrev1 is pass 2, PassPrev2 is pass 1 and
  // PassPrev3 is the frame.
  for (int k = 0; k < i; ++k) bind_set(p.pass_prev[i - k], preset->passes[k].output);
  for (const ShaderParameter* prm = preset->parameters; prm; prm = prm->next)
    if (prm->locations[i - 1] >= 0) glUniform1f(prm->locations[i - 1], prm->value);
  // Leaves unit 0 active for the texture calls that follow.
  glActiveTexture(GL_TEXTURE0);
}

bool shader_render(ShaderPreset* preset, TextureRef* input, int x, int y, int width, int height) {
  // Record 0 stands for this call's frame, so pass 1 and every "Orig" sampler read it.
  preset->passes[0].output = *input;
  GLint previous_framebuffer = 0;
  // Kept to draw the final pass into and to restore afterwards.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_framebuffer);
  // The attribute pointers set for each pass read from this buffer.
  glBindBuffer(GL_ARRAY_BUFFER, preset->vertex_buffer);
  bool drawn = true;
  for (int i = 1; i <= preset->pass_count; ++i) {
    ShaderPass& p = preset->passes[i];
    const TextureRef& in = preset->passes[i - 1].output;
    const bool final_pass = i == preset->pass_count;
    uint16_t w = 0, h = 0;
    const int limit = final_pass ? kFinalPassLimit : preset->max_texture_size;
    // For the final pass the result of fits is not used; its size only feeds "OutputSize".
    const bool fits = shader_output_size(&p, final_pass, in.width, in.height, width, height, limit, &w, &h);
    if (final_pass) {
      p.output.width = w;  // only "OutputSize" reads it
      p.output.height = h;
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_framebuffer));
      glViewport(x, y, width, height);
    } else {
      if (!fits) {
        host_say(stderr, "Shader pass %d: its output would be larger than %d pixels, the most this OpenGL allows\n",
                 i, preset->max_texture_size);
        drawn = false;
        break;
      }
      if (!prepare_output(&p, i, w, h)) {
        drawn = false;
        break;
      }
      // An intermediate pass covers its whole output texture.
      glViewport(0, 0, w, h);
      if (p.srgb_framebuffer) glEnable(GL_FRAMEBUFFER_SRGB);
    }
    // Texture parameters are set before the program is bound, so the draw samples with this pass's
    // filter and wrap.
    set_input_sampling(&p, final_pass, in);
    glUseProgram(p.program);
    // Fresh for each pass: units start at 0 and no attributes are enabled yet.
    PassBindState state{0, final_pass ? kFinalTexCoordOffset : 0, 0, {}};
    shader_render_pass(preset, &state, i);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Disabled so the next pass's program does not read arrays it never asked for.
    for (uint32_t a = 0; a < state.attribute_count; ++a) glDisableVertexAttribArray(GLuint(state.attributes[a]));
    if (p.srgb_framebuffer) glDisable(GL_FRAMEBUFFER_SRGB);
  }
  // Reached on both the finished and the failing path.
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_framebuffer));
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // A failed render leaves history and frame_count as they were.
  if (!drawn) return false;

  // The frame just drawn becomes the newest history entry and the back end
  // uploads the next frame into the oldest one.
  if (preset->history_depth) {
    const uint32_t n = preset->frame_count;
    // With depth 2 and frame_count 10, slot (10 - 2) % 8 = 0 holds the input no pass reads again.
    // The back end gets it back to upload into, and slot 10 % 8 = 2 keeps this frame. Depth is at
    // most 7, so the two slots differ. In the first frames the returned record can be empty.
    TextureRef& oldest = preset->history[(n - uint32_t(preset->history_depth)) % kShaderHistorySize];
    const TextureRef next = oldest;
    // Cleared so no slot keeps a texture that the back end now uploads into.
    oldest = TextureRef{0, 0, 0};
    preset->history[n % kShaderHistorySize] = *input;
    *input = next;
  }
  preset->frame_count++;
  return true;
}
