// Shader preset files: the ".glslp" reader, pass-source assembly (includes,
// "#pragma parameter"), and building and freeing the GL objects of a preset.
#include "host/video/shader_preset.h"

#include <fcntl.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "host/video/gl_loader.h"

namespace {

constexpr const char kAssetsPrefix[] = "assets/shaders/";
// Includes expanded for one pass file in all. With the depth cap alone a
// file that includes itself twice would be read 2^16 times.
constexpr int kMaxIncludesPerPass = 256;
constexpr int kInfoLogSize = 256;  // bytes of a compile or link log printed

// Numbers are read in the C locale whatever the process's locale is: a
// decimal-comma locale must not turn "2.2" into 2.
const char* skip_plus(const char* s) { return (s[0] == '+' && s[1] != '-' && s[1] != '+') ? s + 1 : s; }

// The decimal number at the start of the text; 0 when there is none or it
// is out of a float's range.
float parse_float(const char* text) {
  // std::from_chars does not accept a leading '+', so one is dropped first; a second sign after it
  // ("++1" or "+-1") is left in place and the parse fails. For example, "+2.5" becomes "2.5".
  const char* s = skip_plus(text);
  float v = 0.0f;
  // Parsing stops at the first character that cannot continue the number, so "2.2 ; note" reads
  // 2.2. The general format accepts both fixed and exponent forms. Text that is no number, or a
  // value beyond a float's range, ends in an error code and so in 0.
  const auto r = std::from_chars(s, s + std::strlen(s), v, std::chars_format::general);
  return r.ec == std::errc() ? v : 0.0f;
}

// The integer at the start of the text (0 when there is none); false when
// it does not fit.
bool parse_int(const char* text, int64_t* out) {
  const char* s = skip_plus(text);
  int64_t v = 0;
  const auto r = std::from_chars(s, s + std::strlen(s), v);
  // Only overflow is reported as failure. Text without a number still succeeds, with 0, so "abc"
  // gives true and 0, while "99999999999999999999" gives false.
  if (r.ec == std::errc::result_out_of_range) return false;
  *out = r.ec == std::errc() ? v : 0;
  return true;
}

// A pass index: digits only, at least one, below `count`. Bounded: a run of
// digits too long for an int is simply a bad index.
bool parse_pass_index(const char* digits, int count, int* index) {
  // A key that is exactly the prefix, such as "shader" with nothing after it, has no index and is
  // rejected.
  if (!*digits) return false;
  for (const char* d = digits; *d; ++d)
    if (*d < '0' || *d > '9') return false;
  int v = 0;
  const auto r = std::from_chars(digits, digits + std::strlen(digits), v);
  // Only digits reach here, so v is never negative. An overflowing run such as "99999999999" fails
  // through r.ec, and v >= count rejects, for example, "2" when there are two passes.
  if (r.ec != std::errc() || v >= count) return false;
  *index = v;
  return true;
}

// `name` relative to the folder of `base`; an absolute name stands as it is.
char* join_relative(const char* base, const char* name) {
  // The copy is always a fresh allocation that the caller frees, as is the path_replace_name
  // result.
  if (name[0] == '/') {
    char* copy = nullptr;
    str_replace_dup(&copy, name);
    return copy;
  }
  return path_replace_name(base, name);
}

bool ends_with(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// The next name of a ";" list with blanks on both sides removed; null at the end.
char* next_list_name(char** cursor) {
  char* name = str_split_next(cursor, ';');
  if (!name) return nullptr;
  // Trailing spaces and tabs are cut in place from the end. A name made only of blanks ends up
  // empty, and every caller skips empty names.
  size_t n = std::strlen(name);
  while (n && (name[n - 1] == ' ' || name[n - 1] == '\t')) name[--n] = '\0';
  return name;
}

// ---------------------------------------------------------------------------
// Preset keys

enum PassKey {
  // Each value is an index into kPassKeyNames, so the two lists must stay in the same order.
  kKeyFilterLinear,
  kKeyScaleType,
  kKeyScaleTypeX,
  kKeyScaleTypeY,
  kKeyScale,
  kKeyScaleX,
  kKeyScaleY,
  kKeyShader,
  kKeyWrapMode,
  kKeyMipmapInput,
  kKeyFrameCountMod,
  kKeyFloatFramebuffer,
  kKeySrgbFramebuffer,
  kKeyAlias,
  // Sizes kPassKeyNames and bounds the loop in try_pass_key; it is never stored as a key.
  kPassKeyCount,
};
// Tried in this order: a key whose prefix matches but whose index is bad
// ("scale_type_x1" against "scale_type") goes on to the next prefix.
constexpr const char* kPassKeyNames[kPassKeyCount] = {
    "filter_linear",   "scale_type",        "scale_type_x",     "scale_type_y", "scale",
    "scale_x",         "scale_y",           "shader",           "wrap_mode",    "mipmap_input",
    "frame_count_mod", "float_framebuffer", "srgb_framebuffer", "alias",
};

uint8_t parse_scale_type(const char* text) {
  // Matching is by str_ieq, so "Viewport" is also accepted. Any other word leaves the axis unset.
  if (str_ieq(text, "source")) return kShaderScaleSource;
  if (str_ieq(text, "viewport")) return kShaderScaleViewport;
  if (str_ieq(text, "absolute")) return kShaderScaleAbsolute;
  return kShaderScaleUnset;
}

void set_pass_key(ShaderPass* pass, PassKey key, const char* preset_path, const char* value) {
  switch (key) {
    case kKeyFilterLinear: pass->filter = parse_bool(value, nullptr) ? GL_LINEAR : GL_NEAREST; break;
    // Keys are applied in file order, so "scale_type0" followed by "scale_type_x0" gives the x
    // axis the second value.
    case kKeyScaleType: pass->scale_type_x = pass->scale_type_y = parse_scale_type(value); break;
    case kKeyScaleTypeX: pass->scale_type_x = parse_scale_type(value); break;
    case kKeyScaleTypeY: pass->scale_type_y = parse_scale_type(value); break;
    // Unreadable text sets both factors to 0, not to the default of 1.
    case kKeyScale: pass->scale_x = pass->scale_y = parse_float(value); break;
    case kKeyScaleX: pass->scale_x = parse_float(value); break;
    case kKeyScaleY: pass->scale_y = parse_float(value); break;
    case kKeyShader:
      // Freeing the earlier path lets a repeated "shaderN" line replace it without a leak.
      std::free(pass->source_path);
      pass->source_path = join_relative(preset_path, value);
      break;
    case kKeyWrapMode: pass->wrap_mode = shader_parse_wrap_mode(value); break;
    case kKeyMipmapInput: pass->mipmap_input = parse_bool(value, nullptr); break;
    case kKeyFrameCountMod: {
      // Negative or beyond 32 bits: no modulo rather than a wrapped one.
      int64_t v = 0;
      // For example, "-1" and "4294967296" both give 0, and "abc" also gives 0 because parse_int
      // reports 0 with success.
      pass->frame_count_mod = parse_int(value, &v) && v >= 0 && v <= int64_t(UINT32_MAX) ? uint32_t(v) : 0;
      break;
    }
    case kKeyFloatFramebuffer: pass->float_framebuffer = parse_bool(value, nullptr); break;
    case kKeySrgbFramebuffer: pass->srgb_framebuffer = parse_bool(value, nullptr); break;
    case kKeyAlias: break;  // accepted, not used
    // Unreachable from try_pass_key, whose loop stops below kPassKeyCount; it keeps the switch
    // covering every enumerator.
    case kPassKeyCount: break;
  }
}

// For "scale_x0", the prefix "scale" leaves "_x0", which is not an index, so the loop goes on
// until "scale_x" leaves "0". For "shader10" with 3 passes, "10" is out of range and no later
// prefix matches, so the result is false.
bool try_pass_key(ShaderPreset* preset, const char* path, const char* key, const char* value) {
  for (int k = 0; k < kPassKeyCount; ++k) {
    const char* digits = str_after_prefix(key, kPassKeyNames[k]);
    int index = 0;
    if (!digits || !parse_pass_index(digits, preset->pass_count, &index)) continue;
    // The file's indices start at 0 and pass records start at 1. With two passes, "scale1=2" sets
    // passes[2].scale_x and passes[2].scale_y to 2.
    set_pass_key(&preset->passes[index + 1], PassKey(k), path, value);
    return true;
  }
  return false;
}

ShaderLut* append_lut(ShaderPreset* preset, const char* name) {
  // calloc leaves path null, texture 0 and mipmap false until keys set them.
  auto* lut = static_cast<ShaderLut*>(std::calloc(1, sizeof(ShaderLut)));
  if (!lut) host_fatal_error("memory allocation failed");
  str_replace_dup(&lut->name, name);
  lut->filter = GL_NEAREST;
  lut->wrap_mode = GL_CLAMP_TO_BORDER;
  // New textures go on the tail, so the list keeps the order of the "textures" line.
  ShaderLut** tail = &preset->luts;
  while (*tail) tail = &(*tail)->next;
  *tail = lut;
  return lut;
}

void declare_textures(ShaderPreset* preset, char* list) {
  int count = 0;
  while (char* name = next_list_name(&list)) {
    if (!*name) continue;
    // Names past kShaderMaxLuts are dropped without a message; empty names do not count toward the
    // cap.
    if (count == kShaderMaxLuts) break;
    append_lut(preset, name);
    ++count;
  }
}

bool try_lut_key(ShaderPreset* preset, const char* path, const char* key, const char* value) {
  for (ShaderLut* lut = preset->luts; lut; lut = lut->next) {
    // A texture's keys are its name followed by "", "_wrap_mode", "_mipmap" or "_linear".
    const char* rest = str_after_prefix(key, lut->name);
    if (!rest) continue;
    if (!*rest) {
      std::free(lut->path);
      lut->path = join_relative(path, value);
    } else if (!std::strcmp(rest, "_wrap_mode")) {
      lut->wrap_mode = shader_parse_wrap_mode(value);
    } else if (!std::strcmp(rest, "_mipmap")) {
      lut->mipmap = parse_bool(value, nullptr);
    } else if (!std::strcmp(rest, "_linear")) {
      lut->filter = parse_bool(value, nullptr) ? GL_LINEAR : GL_NEAREST;
    } else {
      // Another texture's name may extend this one (for example "mask" and "mask_big" for the key
      // "mask_big_linear"), so an unknown rest tries the next texture instead of failing.
      continue;
    }
    return true;
  }
  return false;
}

// Stores one key after the "shaders" line; false for an unrecognised key.
bool store_key(ShaderPreset* preset, const char* path, const char* key, char* value) {
  if (try_pass_key(preset, path, key, value)) return true;
  // Only the first "textures" line declares textures. Once any exist, a second one falls through
  // to the lookups below and is usually reported as unknown.
  if (!preset->luts && !std::strcmp(key, "textures")) {
    declare_textures(preset, value);
    return true;
  }
  if (!std::strcmp(key, "parameters")) {
    // Each listed name gets a record now, in list order. A value line for a parameter is only
    // recognised after this line has named it.
    while (char* name = next_list_name(&value))
      if (*name) shader_find_parameter(preset, name);
    return true;
  }
  if (try_lut_key(preset, path, key, value)) return true;
  // Pass and texture keys are tried first, so a parameter whose name is also such a key never gets
  // its value from the preset.
  for (ShaderParameter* p = preset->parameters; p; p = p->next) {
    if (std::strcmp(p->name, key) != 0) continue;
    p->value = parse_float(value);
    p->has_preset_value = true;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Pass sources

struct SourceReader {
  ShaderPreset* preset;
  // Collects the assembled text of the whole pass, includes expanded in place.
  ByteBuffer* out;
  int includes;  // expanded so far for this pass file
};

// Declared ahead because assemble and read_source_file call each other, one level per include.
void read_source_file(SourceReader* r, const char* path, int depth);

// "#pragma parameter NAME "description" DEFAULT MINIMUM MAXIMUM [...]"
void declare_parameter(ShaderPreset* preset, char* words) {
  char* name = str_next_word(&words);
  if (!*name) return;
  // Finds or creates the record, so a name declared in several passes shares one value. The last
  // declaration read sets its range.
  ShaderParameter* p = shader_find_parameter(preset, name);
  str_next_word(&words);  // the description
  // A number that does not parse reads as 0.
  const float initial = parse_float(str_next_word(&words));
  const float minimum = parse_float(str_next_word(&words));
  const float maximum = parse_float(str_next_word(&words));
  // A value given in the preset wins over the shader's default, but the minimum and maximum always
  // come from the shader.
  if (!p->has_preset_value) p->value = initial;
  p->minimum = minimum;
  p->maximum = maximum;
}

// Works line by line. Leading blanks are stripped from every line, including copied ones.
// Directive lines are consumed and never reach the output; every other line is copied with a '\n'
// appended, even a last line that had none.
void assemble(SourceReader* r, const char* path, const char* text, size_t size, int depth) {
  static constexpr char kInclude[] = "#include";
  static constexpr char kPragma[] = "#pragma parameter";
  // sizeof counts the terminating NUL, which must not take part in the comparison.
  constexpr size_t kIncludeLen = sizeof kInclude - 1, kPragmaLen = sizeof kPragma - 1;
  const char* end = text + size;
  for (const char* s = text; s < end;) {
    const char* lf = static_cast<const char*>(std::memchr(s, '\n', size_t(end - s)));
    const char* line_end = lf ? lf : end;
    while (s < line_end && (*s == ' ' || *s == '\t')) ++s;
    const size_t n = size_t(line_end - s);
    // Only the prefix is compared, so any text directly after "#include" is taken as the
    // directive's arguments.
    const bool include = n >= kIncludeLen && !std::memcmp(s, kInclude, kIncludeLen);
    const bool pragma = n >= kPragmaLen && !std::memcmp(s, kPragma, kPragmaLen);
    if (include || pragma) {
      // The words behind the directive, NUL-terminated for the word reader.
      const size_t skip = include ? kIncludeLen : kPragmaLen;
      char* words = static_cast<char*>(std::malloc(n - skip + 1));
      if (!words) host_fatal_error("memory allocation failed");
      std::memcpy(words, s + skip, n - skip);
      words[n - skip] = '\0';
      if (pragma) {
        declare_parameter(r->preset, words);
      } else {
        char* cursor = words;
        // The name is resolved against the including file's folder, so a nested include resolves
        // from the folder of the file it sits in.
        char* name = join_relative(path, str_next_word(&cursor));
        // The depth cap is checked before the count, so a cycle stops at kShaderMaxIncludeDepth
        // without using up the pass's whole budget.
        if (depth >= kShaderMaxIncludeDepth) {
          host_say(stderr, "Include '%s' in '%s' is nested more than %d deep (an include cycle?); left out\n", name,
                   path, kShaderMaxIncludeDepth);
        } else if (r->includes >= kMaxIncludesPerPass) {
          host_say(stderr, "Include '%s' in '%s' is one too many (at most %d per pass); left out\n", name, path,
                   kMaxIncludesPerPass);
        } else {
          // The count lives in the reader, which is shared by every nested level of one pass. With
          // 300 includes, the first 256 are expanded and the rest are warned about and left out.
          r->includes++;
          read_source_file(r, name, depth + 1);
        }
        std::free(name);
      }
      std::free(words);
    } else {
      buf_append(r->out, s, n);
      buf_append(r->out, "\n", 1);
    }
    // A file without a final newline ends here at the last line.
    s = lf ? lf + 1 : end;
  }
}

void read_source_file(SourceReader* r, const char* path, int depth) {
  uint64_t size = 0;
  // An include that cannot be read adds nothing; its caller goes on with the next line.
  char* text = read_user_file(path, &size, nullptr);
  if (!text) {
    host_say(stderr, "Unable to read file '%s'\n", path);
    return;
  }
  assemble(r, path, text, size_t(size), depth);
  std::free(text);
}

// A regular file that opens for reading is there (a FIFO does not block the test).
bool regular_file_opens(const char* path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_CLOEXEC keeps the
  // descriptor out of child processes.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
}

// ---------------------------------------------------------------------------
// GL objects

// Every command building and drawing a preset calls. The back end checks
// its own at start-up; a context that lacks one of these gets no preset.
bool preset_commands_present() {
  // The GL_USED macro records each entry point's name with whether its pointer is loaded.
  const struct {
    const char* name;
    bool found;
  } used[] = {
#define GL_USED(fn) {#fn, fn != nullptr}
      GL_USED(glActiveTexture),
      GL_USED(glAttachShader),
      GL_USED(glBindBuffer),
      GL_USED(glBindFramebuffer),
      GL_USED(glBindTexture),
      GL_USED(glBufferData),
      GL_USED(glCheckFramebufferStatus),
      GL_USED(glCompileShader),
      GL_USED(glCreateProgram),
      GL_USED(glCreateShader),
      GL_USED(glDeleteBuffers),
      GL_USED(glDeleteFramebuffers),
      GL_USED(glDeleteProgram),
      GL_USED(glDeleteShader),
      GL_USED(glDeleteTextures),
      GL_USED(glDisable),
      GL_USED(glDisableVertexAttribArray),
      GL_USED(glDrawArrays),
      GL_USED(glEnable),
      GL_USED(glEnableVertexAttribArray),
      GL_USED(glFramebufferTexture2D),
      GL_USED(glGenBuffers),
      GL_USED(glGenFramebuffers),
      GL_USED(glGenTextures),
      GL_USED(glGenerateMipmap),
      GL_USED(glGetAttribLocation),
      GL_USED(glGetIntegerv),
      GL_USED(glGetProgramInfoLog),
      GL_USED(glGetProgramiv),
      GL_USED(glGetShaderInfoLog),
      GL_USED(glGetShaderiv),
      GL_USED(glGetUniformLocation),
      GL_USED(glLinkProgram),
      GL_USED(glPixelStorei),
      GL_USED(glShaderSource),
      GL_USED(glTexImage2D),
      GL_USED(glTexParameteri),
      GL_USED(glUniform1f),
      GL_USED(glUniform1i),
      GL_USED(glUniform2f),
      GL_USED(glUniformMatrix4fv),
      GL_USED(glUseProgram),
      GL_USED(glVertexAttribPointer),
      GL_USED(glViewport),
#undef GL_USED
  };
  // The loop goes on past the first gap, so every missing command is printed.
  bool all = true;
  for (const auto& u : used)
    if (!u.found) {
      host_say(stderr, "Shader presets need %s, which this OpenGL lacks\n", u.name);
      all = false;
    }
  return all;
}

// A context limit, or the least OpenGL 3.3 guarantees when the query answers nothing.
int32_t gl_limit(GLenum name, int32_t guaranteed) {
  GLint v = 0;
  // When the query fails, v keeps its 0, and the check below returns the guaranteed value instead.
  glGetIntegerv(name, &v);
  return v > 0 ? v : guaranteed;
}

bool link_pass(ShaderPass* pass) {
  glLinkProgram(pass->program);
  GLint ok = GL_FALSE;
  glGetProgramiv(pass->program, GL_LINK_STATUS, &ok);
  // Zeroing the log means an empty log leaves log[0] at 0. Longer logs are cut to fit
  // kInfoLogSize.
  char log[kInfoLogSize] = {};
  glGetProgramInfoLog(pass->program, sizeof log, nullptr, log);
  // A successful link that still left a log is printed under "While"; a failed one is printed
  // under "Error".
  if (!ok || log[0])
    host_say(stderr, "%s linking shader in file '%s':\n%s\n", ok ? "While" : "Error", pass->source_path, log);
  return ok == GL_TRUE;
}

// Both stages compile from the same assembled text, told apart by the defines that
// shader_compile_stage puts in front. On failure, the program is kept for shader_preset_destroy to
// delete.
bool build_pass(ShaderPass* pass) {
  pass->program = glCreateProgram();
  const char* src = reinterpret_cast<const char*>(pass->source.data);
  const size_t size = size_t(pass->source.size);
  if (!shader_compile_stage(pass, GL_VERTEX_SHADER, src, size) ||
      !shader_compile_stage(pass, GL_FRAGMENT_SHADER, src, size) || !link_pass(pass))
    return false;
  // After linking, the text is no longer needed, so its memory is released and the buffer is left
  // empty.
  free_and_null(&pass->source.data);
  pass->source.size = pass->source.capacity = 0;
  glGenFramebuffers(1, &pass->framebuffer);
  glGenTextures(1, &pass->output.texture);
  return true;
}

// Acts on whichever texture is bound to GL_TEXTURE_2D, so the caller binds first.
void set_sampling(uint32_t wrap, uint32_t filter, bool mipmap) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
  // Without mipmaps, the minifying filter equals the magnifying one. With mipmaps, GL_LINEAR
  // becomes GL_LINEAR_MIPMAP_LINEAR and any other filter becomes GL_NEAREST_MIPMAP_NEAREST.
  const GLint min = !mipmap ? GLint(filter) : filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
}

// Decodes the image into the bound texture; false (texture left without
// storage) after printing why.
bool load_lut_image(const ShaderPreset* preset, const ShaderLut* lut) {
  uint64_t size = 0;
  char* bytes = read_user_file(lut->path, &size, nullptr);
  int w = 0, h = 0, channels = 0;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes);
  // The size check comes first because stb_image takes an int length. Only the header is probed
  // here, so an oversized image is refused before a full decode.
  if (!bytes || size > uint64_t(INT_MAX) || !stbi_info_from_memory(data, int(size), &w, &h, &channels)) {
    host_say(stderr, "Unable to read PNG '%s'\n", lut->path);
    std::free(bytes);
    return false;
  }
  // For example, a 4096x16 image is refused when the limit is 2048.
  if (w > preset->max_texture_size || h > preset->max_texture_size) {
    host_say(stderr, "Lookup texture '%s' is %dx%d, larger than this OpenGL's %d\n", lut->path, w, h,
             preset->max_texture_size);
    std::free(bytes);
    return false;
  }
  // Always four channels: a core context has no GL_LUMINANCE for grey images.
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
  std::free(bytes);
  if (!pixels) {
    host_say(stderr, "Unable to read PNG '%s'\n", lut->path);
    return false;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of RGBA are always whole words
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  stbi_image_free(pixels);
  return true;
}

void build_luts(ShaderPreset* preset) {
  for (ShaderLut* lut = preset->luts; lut; lut = lut->next) {
    // A texture is made and bound even without a path, so every declared name has a texture
    // object, whether or not it has an image.
    glGenTextures(1, &lut->texture);
    glBindTexture(GL_TEXTURE_2D, lut->texture);
    set_sampling(lut->wrap_mode, lut->filter, lut->mipmap);
    // Mipmaps of a texture without storage would only raise a GL error.
    if (lut->path && load_lut_image(preset, lut) && lut->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
  }
  // Unbinding leaves no lookup texture bound for later texture calls.
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The quad: positions (and texture coordinates of intermediate passes) at
// byte 0, the final pass's flipped texture coordinates at byte 32.
constexpr float kQuadData[16] = {0, 0, 1, 0, 0, 1, 1, 1,  //
                                 0, 1, 1, 1, 0, 0, 1, 0};
// The vertex buffer is filled from sizeof kQuadData, so the byte layout the draw code relies on is
// pinned here.
static_assert(sizeof kQuadData == 64, "two sets of four vec2");

// Frees only memory. GL objects must already be deleted, as shader_preset_destroy does before
// calling this.
void free_pass_records(ShaderPreset* preset) {
  if (!preset->passes) return;
  // Runs to pass_count inclusive because the array holds pass_count + 1 records.
  for (int i = 0; i <= preset->pass_count; ++i) {
    std::free(preset->passes[i].source_path);
    std::free(preset->passes[i].source.data);
  }
  free_and_null(&preset->passes);
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t shader_parse_wrap_mode(const char* text) {
  // Comparison ignores case; any word not listed gives GL_CLAMP_TO_BORDER.
  if (str_ieq(text, "repeat")) return GL_REPEAT;
  // GL_CLAMP (0x2900) is gone from core contexts; its edge behaviour is the
  // closest that remains.
  if (str_ieq(text, "clamp_to_edge") || str_ieq(text, "clamp")) return GL_CLAMP_TO_EDGE;
  return GL_CLAMP_TO_BORDER;
}

bool shader_alloc_passes(ShaderPreset* preset, int count) {
  // An out-of-range count returns false before anything is freed, so the existing records stay as
  // they were.
  if (count < 1 || count > kShaderMaxPasses) return false;
  free_pass_records(preset);
  // pass_count is zeroed before allocating, so a failed calloc leaves an empty preset that destroy
  // can handle.
  preset->pass_count = 0;
  // Record 0 is allocated and initialised too, so pass N of the file sits at index N + 1.
  preset->passes = static_cast<ShaderPass*>(std::calloc(size_t(count) + 1, sizeof(ShaderPass)));
  if (!preset->passes) return false;
  preset->pass_count = count;
  for (int i = 0; i <= count; ++i) {
    ShaderPass& p = preset->passes[i];
    p.scale_x = p.scale_y = 1.0f;
    p.wrap_mode = GL_CLAMP_TO_BORDER;
  }
  return true;
}

// Returns the existing record when the name is already listed, so repeated declarations never make
// duplicates.
ShaderParameter* shader_find_parameter(ShaderPreset* preset, const char* name) {
  ShaderParameter** tail = &preset->parameters;
  for (; *tail; tail = &(*tail)->next)
    if (!std::strcmp((*tail)->name, name)) return *tail;
  auto* p = static_cast<ShaderParameter*>(std::calloc(1, sizeof(ShaderParameter)));
  if (!p) host_fatal_error("memory allocation failed");
  str_replace_dup(&p->name, name);
  // -1 is the location that glGetUniformLocation gives for a missing uniform, and glUniform calls
  // ignore it.
  for (int32_t& loc : p->locations) loc = -1;
  *tail = p;
  return p;
}

// Edits text in place: lines are split at '=', and quoted values are cut. Until the "shaders" line
// is read, pass_count stays 0, which is how the first key is recognised.
bool shader_parse_glslp_text(ShaderPreset* preset, const char* path, char* text) {
  char* cursor = text;
  int line_number = 0;
  while (char* line = str_next_line(&cursor)) {
    ++line_number;
    if (!*line) continue;
    char* value = split_key_value(line);
    if (!value) {
      host_say(stderr, "%s:%d: Expecting key=value\n", path, line_number);
      continue;
    }
    if (*value == '"') {
      ++value;
      // Only the opening quote is required; without a closing one, the rest of the line is kept.
      if (char* close = std::strchr(value, '"')) *close = '\0';
    }
    if (preset->pass_count == 0) {
      if (std::strcmp(line, "shaders") != 0) {
        host_say(stderr, "%s:%d: Expecting 'shaders'\n", path, line_number);
        return false;
      }
      int64_t count = 0;
      // A bad count returns false without a message of its own; shader_preset_read prints one for
      // the file.
      if (!parse_int(value, &count) || count < 1 || count > kShaderMaxPasses) return false;
      if (!shader_alloc_passes(preset, int(count))) return false;
      continue;
    }
    if (!store_key(preset, path, line, value))
      host_say(stderr, "%s:%d: Unknown key '%s'\n", path, line_number, line);
  }
  // A file of blank or malformed lines never reaches "shaders" and gives false.
  return preset->pass_count > 0;
}

bool shader_parse_glslp(ShaderPreset* preset, const char* path) {
  char* text = read_user_file(path, nullptr, nullptr);
  if (!text) return false;
  const bool ok = shader_parse_glslp_text(preset, path, text);
  std::free(text);
  return ok;
}

void shader_assemble_source(ShaderPreset* preset, const char* path, const char* text, size_t size, ByteBuffer* out) {
  // Each call starts a fresh include count, so every pass gets its own budget of
  // kMaxIncludesPerPass.
  SourceReader r{preset, out, 0};
  assemble(&r, path, text, size, 0);
}

void shader_read_source(ShaderPreset* preset, const char* path, ByteBuffer* out) {
  SourceReader r{preset, out, 0};
  read_source_file(&r, path, 0);
}

// A path under kAssetsPrefix is first looked for beside host_base_path(). When no regular file
// opens there, the path is used as given. The result is always a new string that the caller frees.
char* shader_resolve_path(const char* path) {
  char* resolved = nullptr;
  if (str_after_prefix(path, kAssetsPrefix)) {
    if (char* base = host_base_path()) {
      char* beside = path_replace_name(base, path);  // base ends in "/"
      std::free(base);
      if (regular_file_opens(beside)) return beside;
      std::free(beside);
    }
  }
  str_replace_dup(&resolved, path);
  return resolved;
}

// Only reads files and builds records; no GL call is made here, so a preset can be read without a
// context.
ShaderPreset* shader_preset_read(const char* path) {
  char* resolved = shader_resolve_path(path);
  auto* preset = static_cast<ShaderPreset*>(std::calloc(1, sizeof(ShaderPreset)));
  bool ok = preset != nullptr;
  // ".glslp" does not end in ".glsl", so this suffix sends a bare shader to a single pass and
  // anything else to the preset reader.
  if (ok && ends_with(resolved, ".glsl")) {
    ok = shader_alloc_passes(preset, 1);
    if (ok) str_replace_dup(&preset->passes[1].source_path, resolved);
  } else if (ok && !shader_parse_glslp(preset, resolved)) {
    host_say(stderr, "Unable to read file '%s'\n", resolved);
    ok = false;
  }
  for (int i = 1; ok && i <= preset->pass_count; ++i) {
    ShaderPass& pass = preset->passes[i];
    if (!pass.source_path) {
      // Printed with i - 1, so the number matches the "shaderN" key in the file.
      host_say(stderr, "shader%d attribute missing\n", i - 1);
      ok = false;
      break;
    }
    // Reading the source also declares the pass's parameters. An unreadable file, or one made only
    // of directives, leaves the size at 0.
    shader_read_source(preset, pass.source_path, &pass.source);
    if (pass.source.size == 0) {
      host_say(stderr, "Couldn't read shader in file '%s'\n", pass.source_path);
      // No break here, so every empty pass is reported before the preset is refused.
      ok = false;
    }
  }
  std::free(resolved);
  if (!ok) {
    shader_preset_destroy(preset);
    return nullptr;
  }
  // A value below the minimum (NaN included) becomes the minimum.
  for (ShaderParameter* p = preset->parameters; p; p = p->next) {
    // For example, with a minimum of 0 and a maximum of 1, 1.5 becomes 1. If the minimum exceeds
    // the maximum, the value ends at the maximum.
    if (!(p->value >= p->minimum)) p->value = p->minimum;
    if (p->value > p->maximum) p->value = p->maximum;
  }
  return preset;
}

bool shader_compile_stage(ShaderPass* pass, uint32_t stage, const char* source, size_t length) {
  // The source's own version line must stay first, ahead of the defines.
  const char* version = "#version 330\n";
  size_t version_len = std::strlen(version);
  // Only a source that starts exactly with "#version" keeps its own line; one after a blank or a
  // comment is not found, and "#version 330" is put in front.
  if (length >= 8 && !std::memcmp(source, "#version", 8)) {
    const char* lf = static_cast<const char*>(std::memchr(source, '\n', length));
    version = source;
    // The version line keeps its '\n'. A source with no newline at all is taken as only the
    // version line, leaving length 0.
    version_len = lf ? size_t(lf - source) + 1 : length;
    source += version_len;
    length -= version_len;
  }
  const char* defines = stage == GL_VERTEX_SHADER ? "#define VERTEX\n#define PARAMETER_UNIFORM\n"
                                                  : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  const char* stage_name = stage == GL_VERTEX_SHADER ? "vertex" : "fragment";
  // Keeps the length within the GLint range it is converted to below.
  if (length > size_t(INT_MAX) - 256) {
    host_say(stderr, "Error compiling %s shader in file '%s':\nsource too large\n", stage_name, pass->source_path);
    return false;
  }
  // GL joins the three strings in order. Explicit lengths mean the source needs no terminating
  // NUL.
  const GLchar* strings[3] = {version, defines, source};
  const GLint lengths[3] = {GLint(version_len), GLint(std::strlen(defines)), GLint(length)};
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 3, strings, lengths);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[kInfoLogSize] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  if (!ok || log[0])
    host_say(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error", stage_name,
             pass->source_path, log);
  if (ok) glAttachShader(pass->program, shader);
  // After attaching, GL only marks the shader for deletion, and it is freed with the program; an
  // unattached shader is freed now.
  glDeleteShader(shader);
  return ok == GL_TRUE;
}

// Needs a current GL context. Steps run in order: files, commands, limits, programs, lookup
// textures, uniforms, history, quad, placeholder. Any failure before the lookup textures destroys
// the partly built preset.
ShaderPreset* shader_preset_create(const char* path) {
  ShaderPreset* preset = shader_preset_read(path);
  if (!preset) return nullptr;
  if (!preset_commands_present()) {
    shader_preset_destroy(preset);
    return nullptr;
  }
  preset->max_texture_size = gl_limit(GL_MAX_TEXTURE_SIZE, 1024);
  preset->max_texture_units = gl_limit(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 48);
  for (int i = 1; i <= preset->pass_count; ++i) {
    if (!build_pass(&preset->passes[i])) {
      shader_preset_destroy(preset);
      return nullptr;
    }
  }
  build_luts(preset);
  // Runs after every pass has linked and every lookup texture exists, because it queries the
  // linked programs.
  shader_bind_uniforms(preset);
  for (int k = 0; k < preset->history_depth; ++k) {
    // The history ring is filled from its end. With kShaderHistorySize 8 and history_depth 2,
    // entries 7 and 6 get textures.
    TextureRef& entry = preset->history[kShaderHistorySize - 1 - k];
    glGenTextures(1, &entry.texture);
  }
  glGenBuffers(1, &preset->vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, preset->vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuadData, kQuadData, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Samplers with nothing to show yet (an empty history entry) read black.
  static const uint8_t kBlack[4] = {0, 0, 0, 255};
  glGenTextures(1, &preset->placeholder);
  glBindTexture(GL_TEXTURE_2D, preset->placeholder);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kBlack);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return preset;
}

void shader_preset_destroy(ShaderPreset* preset) {
  // Takes null as well as a preset that failed at any step of shader_preset_read or
  // shader_preset_create.
  if (!preset) return;
  // GL names are 0 for objects never made, which every delete ignores; a
  // preset refused before it touched GL deletes nothing.
  const bool gl = glDeleteTextures != nullptr;
  // Pass GL objects are deleted before free_pass_records releases the records that hold their
  // names.
  for (int i = 1; preset->passes && i <= preset->pass_count; ++i) {
    ShaderPass& p = preset->passes[i];
    if (gl && p.program) glDeleteProgram(p.program);
    if (gl && p.output.texture) glDeleteTextures(1, &p.output.texture);
    if (gl && p.framebuffer) glDeleteFramebuffers(1, &p.framebuffer);
  }
  free_pass_records(preset);
  // Unlinks each texture before freeing it, so the list head is valid at every step.
  while (ShaderLut* lut = preset->luts) {
    preset->luts = lut->next;
    if (gl && lut->texture) glDeleteTextures(1, &lut->texture);
    std::free(lut->name);
    std::free(lut->path);
    std::free(lut);
  }
  while (ShaderParameter* p = preset->parameters) {
    preset->parameters = p->next;
    std::free(p->name);
    std::free(p);
  }
  // The frame texture the back end holds now is not in the ring.
  for (TextureRef& h : preset->history)
    if (gl && h.texture) glDeleteTextures(1, &h.texture);
  if (gl && preset->vertex_buffer) glDeleteBuffers(1, &preset->vertex_buffer);
  if (gl && preset->placeholder) glDeleteTextures(1, &preset->placeholder);
  // Fields are not zeroed, so the pointer must not be used after this.
  std::free(preset);
}
