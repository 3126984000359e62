// Shader presets drawn by the OpenGL back end in a real window (CI runs these
// under Xvfb with Mesa's llvmpipe): the back end's screenshots must show the
// picture each preset computes, and presets this context cannot draw must
// leave the plain picture.
#include <stb/stb_image_write.h>

#include <functional>

#include "host/video/shader_preset.h"
#include "tests/host/video/gl_rig.h"
#include "tests/support/scratch_folder.h"

namespace shader_preset_gui_test {

namespace {

using gl_rig::pixel_colour;
using gl_rig::pixel_frame;
using gl_rig::Shot;

struct File {
  const char* name;
  std::string text;
};

// The vertex stage every test pass shares, through an include.
constexpr const char kVertexInclude[] =
    "#if defined(VERTEX)\n"
    "in vec2 VertexCoord;\n"
    "in vec2 TexCoord;\n"
    "out vec2 uv;\n"
    "uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n"
    "#endif\n";

// A pass file: the shared vertex stage and this fragment stage.
std::string pass(const std::string& fragment) {
  return "#version 330\n#include \"vertex.inc\"\n#if defined(FRAGMENT)\nin vec2 uv;\nout vec4 FragColor;\n"
         "uniform sampler2D Texture;\n" +
         fragment + "\n#endif\n";
}
const std::string kCopy = pass("void main() { FragColor = texture(Texture, uv); }");

std::vector<uint32_t> solid_frame(uint32_t colour) { return std::vector<uint32_t>(256 * 224, colour); }

class ShaderPresetGui : public gl_rig::GlWindowTest {
 protected:
  void write(const std::vector<File>& files) {
    write_text("vertex.inc", kVertexInclude);
    for (const File& f : files) write_text(f.name, f.text);
  }
  // A 512 x 448 window (twice the frame: the picture fills it) using `preset`.
  void open_with(const char* preset) {
    g_config.Shader = preset;
    testing::internal::CaptureStderr();
    open(512, 448);
    said_ = testing::internal::GetCapturedStderr();
  }
  Shot shot(const std::vector<uint32_t>& frame) {
    testing::internal::CaptureStderr();
    Shot s = present_with_shot(frame, 256, 224, 512, 448);
    said_ += testing::internal::GetCapturedStderr();
    return s;
  }
  // Pixels of the shot that differ from want(x, y) by more than `tolerance`
  // in a channel; the first few are reported.
  int count_wrong(const Shot& s, const std::function<uint32_t(int, int)>& want, int tolerance = 0) {
    int wrong = 0;
    for (int y = 0; y < s.h; y++)
      for (int x = 0; x < s.w; x++) {
        const uint32_t got = s.at(x, y), exp = want(x, y);
        bool off = false;
        for (int sh = 0; sh < 24; sh += 8) off |= std::abs(int(got >> sh & 0xFF) - int(exp >> sh & 0xFF)) > tolerance;
        if (off && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " for " << exp;
      }
    return wrong;
  }
  // The frame drawn without a preset: each frame pixel as a 2 x 2 block.
  static uint32_t plain(int x, int y) { return pixel_colour(x / 2, y / 2); }

  std::string said_;
};

TEST_F(ShaderPresetGui, TwoPassPresetDrawsTheComputedPicture) {
  write({
      {"two.glslp", "shaders = 2\nshader0 = invert.glsl\nscale_type0 = source\nscale0 = 2\nshader1 = swizzle.glsl\n"},
      // Inverts; anything but the expected sizes shows magenta.
      {"invert.glsl", pass("uniform vec2 InputSize, TextureSize, OutputSize, OrigInputSize;\n"
                           "void main() {\n"
                           "  vec4 c = texture(Texture, uv);\n"
                           "  bool sizes = InputSize == vec2(256.0, 224.0) && TextureSize == vec2(256.0, 224.0) &&\n"
                           "               OutputSize == vec2(512.0, 448.0) && OrigInputSize == vec2(256.0, 224.0);\n"
                           "  FragColor = sizes ? vec4(1.0 - c.rgb, 1.0) : vec4(1.0, 0.0, 1.0, 1.0);\n"
                           "}")},
      // Swizzles, after checking that Pass1 is its input and PassPrev2 the frame.
      {"swizzle.glsl",
       pass(
           "uniform vec2 InputSize, OutputSize;\n"
           "uniform sampler2D Pass1Texture, PassPrev2Texture;\n"
           "void main() {\n"
           "  vec4 c = texture(Texture, uv);\n"
           "  vec4 frame = texture(PassPrev2Texture, uv);\n"
           "  bool ok = InputSize == vec2(512.0, 448.0) && OutputSize == vec2(512.0, 448.0) &&\n"
           "            texture(Pass1Texture, uv) == c && all(lessThan(abs(frame.rgb - (1.0 - c.rgb)), vec3(0.002)));\n"
           "  FragColor = ok ? vec4(c.gbr, 1.0) : vec4(1.0, 0.0, 1.0, 1.0);\n"
           "}")},
  });
  open_with("two.glslp");
  ASSERT_NE(gl_output_state()->preset, nullptr) << said_;
  EXPECT_EQ(said_, "");
  const std::vector<uint32_t> frame = pixel_frame(256, 224);
  const Shot s = shot(frame);
  ASSERT_EQ(s.w, 512);
  const auto expected = [](int x, int y) {
    const uint32_t inv = pixel_colour(x / 2, y / 2) ^ 0xFFFFFF;
    return (inv >> 8 & 0xFF) << 16 | (inv & 0xFF) << 8 | (inv >> 16 & 0xFF);  // r, g, b = g, b, r
  };
  EXPECT_EQ(count_wrong(s, expected), 0);
  EXPECT_EQ(gl_output_state()->preset->passes[1].output.width, 512);
  EXPECT_EQ(gl_output_state()->preset->passes[1].output.height, 448);

  // The setting emptied: the next refresh drops the preset.
  g_config.Shader = nullptr;
  g_output_ops.set_vsync(0);
  EXPECT_EQ(gl_output_state()->preset, nullptr);
  EXPECT_EQ(count_wrong(shot(frame), plain), 0);
}

TEST_F(ShaderPresetGui, FormatsAndMipmapsRenderLikeTheirInput) {
  write({
      {"formats.glslp",
       "shaders = 3\nshader0 = copy.glsl\nscale_type0 = source\nscale0 = 2\nfloat_framebuffer0 = true\n"
       "shader1 = srgb.glsl\nsrgb_framebuffer1 = true\nmipmap_input1 = true\nshader2 = copy.glsl\n"
       "mipmap_input2 = true\n"},
      {"copy.glsl", kCopy},
      // Writes through GL_FRAMEBUFFER_SRGB into sRGB storage; the next pass
      // reads it back decoded, so the picture comes out unchanged.
      {"srgb.glsl", kCopy},
  });
  open_with("formats.glslp");
  ASSERT_NE(gl_output_state()->preset, nullptr) << said_;
  const Shot s = shot(pixel_frame(256, 224));
  EXPECT_EQ(count_wrong(s, plain, 1), 0);  // sRGB storage rounds bright values by one step
  EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
}

TEST_F(ShaderPresetGui, HistoryFrameCountAndParametersTable) {
  // Four frames of four colours; the table gives each frame's centre pixel.
  const uint32_t kFrames[4] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  const struct {
    const char* what;
    std::vector<File> files;  // "p.glslp" among them
    int history_depth;
    uint32_t want[4];
  } cases[] = {
      {"PrevTexture is the frame before; black before there was one",
       {{"p.glslp", "shaders = 1\nshader0 = prev.glsl\n"},
        {"prev.glsl", pass("uniform sampler2D PrevTexture;\nvoid main() { FragColor = texture(PrevTexture, uv); }")}},
       1,
       {0x000000, 0x102030, 0x405060, 0x708090}},
      {"Prev1Texture in the first pass and PrevTexture in the second keep two frames",
       {{"p.glslp", "shaders = 2\nshader0 = prev1.glsl\nshader1 = keep.glsl\n"},
        {"prev1.glsl", pass("uniform sampler2D Prev1Texture;\nvoid main() { FragColor = texture(Prev1Texture, uv); }")},
        {"keep.glsl",
         pass("uniform sampler2D PrevTexture;\nuniform int FrameCount;\n"
              "void main() { FragColor = FrameCount < 0 ? texture(PrevTexture, uv) : texture(Texture, uv); }")}},
       2,
       {0x000000, 0x000000, 0x102030, 0x405060}},
      {"FrameCount modulo 2, FrameDirection 1",
       {{"p.glslp", "shaders = 1\nshader0 = count.glsl\nframe_count_mod0 = 2\n"},
        {"count.glsl",
         pass(
             "uniform int FrameCount, FrameDirection;\n"
             "void main() { FragColor = vec4(float(FrameCount) / 255.0, float(FrameDirection) / 255.0, 0.0, 1.0); }")}},
       0,
       {0x000100, 0x010100, 0x000100, 0x010100}},
      {"FrameCount without a modulo",
       {{"p.glslp", "shaders = 1\nshader0 = count.glsl\n"},
        {"count.glsl",
         pass("uniform int FrameCount;\nvoid main() { FragColor = vec4(float(FrameCount) / 255.0, 0.0, 0.0, 1.0); }")}},
       0,
       {0x000000, 0x010000, 0x020000, 0x030000}},
      {"a parameter's preset value reaches the pass",
       {{"p.glslp", "shaders = 1\nshader0 = level.glsl\nparameters = level\nlevel = 0.25\n"},
        {"level.glsl", pass("#pragma parameter level \"Level\" 0.5 0.0 1.0\nuniform float level;\n"
                            "void main() { FragColor = vec4(0.0, 0.0, level, 1.0); }")}},
       0,
       {0x000040, 0x000040, 0x000040, 0x000040}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.files);
    open_with("p.glslp");
    ASSERT_NE(gl_output_state()->preset, nullptr) << said_;
    EXPECT_EQ(gl_output_state()->preset->history_depth, c.history_depth);
    for (int f = 0; f < 4; f++) {
      const Shot s = shot(solid_frame(kFrames[f]));
      ASSERT_EQ(s.w, 512);
      EXPECT_EQ(s.at(256, 224), c.want[f]) << std::hex << "frame " << f;
      EXPECT_EQ(s.at(0, 0), s.at(511, 447)) << "frame " << f;
    }
  }
}

// Lookup images of 1 to 4 channels all decode (a core context has no
// GL_LUMINANCE), and the wrap names hold beyond the image's edge.
TEST_F(ShaderPresetGui, LookupTexturesTable) {
  const uint8_t grey_alpha[4] = {0x40, 0xFF, 0xC0, 0xFF};  // 2 x 1: dark left, light right
  ASSERT_TRUE(stbi_write_png("ga.png", 2, 1, 2, grey_alpha, 4));
  const uint8_t grey[1] = {0x80};
  ASSERT_TRUE(stbi_write_png("grey.png", 1, 1, 1, grey, 1));
  const uint8_t rgb[3] = {0x11, 0x22, 0x33};
  ASSERT_TRUE(stbi_write_png("rgb.png", 1, 1, 3, rgb, 3));
  write_text("broken.png", "not an image");
  const struct {
    const char* keys;  // after "textures = lut"
    uint32_t want;     // sampled at u = 1.25
    const char* said;
  } cases[] = {
      {"lut = ga.png\nlut_wrap_mode = clamp\n", 0xC0C0C0, ""},
      {"lut = ga.png\nlut_wrap_mode = clamp_to_edge\n", 0xC0C0C0, ""},
      {"lut = ga.png\nlut_wrap_mode = repeat\n", 0x404040, ""},
      {"lut = ga.png\n", 0x000000, ""},  // clamp to the (transparent black) border
      {"lut = grey.png\nlut_wrap_mode = clamp\nlut_linear = true\nlut_mipmap = true\n", 0x808080, ""},
      {"lut = rgb.png\nlut_wrap_mode = repeat\n", 0x112233, ""},
      {"lut = missing.png\nlut_wrap_mode = repeat\n", 0x000000, "Unable to read PNG 'missing.png'\n"},
      {"lut = broken.png\nlut_wrap_mode = repeat\nlut_mipmap = true\n", 0x000000, "Unable to read PNG 'broken.png'\n"},
      {"lut_wrap_mode = repeat\n", 0x000000, ""},  // declared without an image
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    write({{"p.glslp", std::string("shaders = 1\nshader0 = lut.glsl\ntextures = lut\n") + c.keys},
           {"lut.glsl", pass("uniform sampler2D lut;\n"
                             "void main() { FragColor = vec4(texture(lut, vec2(1.25, 0.5)).rgb, 1.0); }")}});
    open_with("p.glslp");
    ASSERT_NE(gl_output_state()->preset, nullptr) << said_;
    EXPECT_EQ(said_, c.said);
    const Shot s = shot(pixel_frame(256, 224));
    ASSERT_EQ(s.w, 512);
    EXPECT_EQ(s.at(256, 224), c.want) << std::hex << s.at(256, 224);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// --- What this context cannot draw ------------------------------------------

PFNGLGETINTEGERVPROC g_real_get_integerv;
void APIENTRY two_units_get_integerv(GLenum pname, GLint* data) {
  g_real_get_integerv(pname, data);
  if (pname == GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS) *data = 2;
}
void* two_units_lookup(const char* name) {
  if (!std::strcmp(name, "glGetIntegerv")) {
    g_real_get_integerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(SDL_GL_GetProcAddress(name));
    return reinterpret_cast<void*>(two_units_get_integerv);
  }
  return SDL_GL_GetProcAddress(name);
}

GLenum APIENTRY unsupported_framebuffer(GLenum) { return GL_FRAMEBUFFER_UNSUPPORTED; }
void* incomplete_lookup(const char* name) {
  if (!std::strcmp(name, "glCheckFramebufferStatus")) return reinterpret_cast<void*>(unsupported_framebuffer);
  return SDL_GL_GetProcAddress(name);
}

TEST_F(ShaderPresetGui, PresetsThisContextCannotDrawLeaveThePlainPicture) {
  const std::string two_copies = "shaders = 2\nshader0 = copy.glsl\nshader1 = copy.glsl\n";
  const struct {
    const char* what;
    std::string preset;
    GlProcLookup lookup;
    bool loads;        // a preset exists after start-up
    bool kept;         // and still after two frames
    const char* said;  // part of what was printed
    std::function<uint32_t(int, int)> want;
  } cases[] = {
      {"an output larger than the GL's largest texture", two_copies + "scale_type0 = absolute\nscale0 = 100000\n",
       nullptr, true, false, "Shader pass 1: its output would be larger than", plain},
      {"a scale that reads as 0 is a one-pixel output", two_copies + "scale0 = x\n", nullptr, true, true, "",
       [](int, int) { return pixel_colour(128, 112); }},
      {"an incomplete framebuffer", two_copies, incomplete_lookup, true, false,
       "Shader pass 1: the GL cannot render into its 256x224 output (framebuffer status 0x8cdd)", plain},
      {"more samplers than texture units: reported once, drawn", "shaders = 1\nshader0 = three.glsl\ntextures = lut\n",
       two_units_lookup, true, true, "more textures than the 2 units", nullptr},
      {"a pass for GLSL 1.20: Mesa still accepts it in a core context", "shaders = 1\nshader0 = old.glsl\n", nullptr,
       true, true, "", plain},
      {"a pass that does not compile", "shaders = 1\nshader0 = typo.glsl\n", nullptr, false, false,
       "Error compiling fragment shader in file 'typo.glsl'", plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write({{"p.glslp", c.preset},
           {"copy.glsl", kCopy},
           // FrameCount is never negative, but the compiler cannot know: all three samplers stay.
           {"three.glsl",
            pass("uniform sampler2D OrigTexture, lut;\nuniform int FrameCount;\n"
                 "void main() { float never = float(FrameCount < 0);\n"
                 "  FragColor = texture(Texture, uv) + (texture(OrigTexture, uv) + texture(lut, uv)) * never; }")},
           {"old.glsl",
            "#version 120\n#if defined(VERTEX)\nattribute vec2 VertexCoord; attribute vec2 TexCoord; varying vec2 uv; "
            "uniform mat4 MVPMatrix;\n"
            "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n#else\nvarying "
            "vec2 uv; uniform sampler2D Texture;\n"
            "void main() { gl_FragColor = texture2D(Texture, uv); }\n#endif\n"},
           {"typo.glsl", pass("void main() { FragColor = texture(Texture, uv) }")}});
    gl_set_proc_lookup(c.lookup);
    open_with("p.glslp");
    EXPECT_EQ(gl_output_state()->preset != nullptr, c.loads) << said_;
    const std::vector<uint32_t> frame = pixel_frame(256, 224);
    shot(frame);
    const Shot s = shot(frame);
    ASSERT_EQ(s.w, 512);
    EXPECT_EQ(gl_output_state()->preset != nullptr, c.kept) << said_;
    EXPECT_NE(said_.find(c.said), std::string::npos) << said_;
    if (c.loads && !c.kept) {
      EXPECT_NE(said_.find("Shader preset 'p.glslp' dropped; drawing without it\n"), std::string::npos);
    }
    size_t reports = 0;
    for (size_t at = said_.find(c.said); *c.said && at != std::string::npos; at = said_.find(c.said, at + 1)) ++reports;
    EXPECT_LE(reports, 1u) << said_;
    if (c.want) {
      EXPECT_EQ(count_wrong(s, c.want), 0);
    }
    // A dropped preset is not tried again until the setting changes.
    g_output_ops.set_vsync(0);
    EXPECT_EQ(gl_output_state()->preset != nullptr, c.kept);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    gl_set_proc_lookup(nullptr);
  }
}

}  // namespace

}  // namespace shader_preset_gui_test
