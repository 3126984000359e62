// Frame time of the OpenGL back end with a three-pass shader preset at 4x
// scale (a 256 x 224 frame into a 1024 x 896 window), beside the plain
// picture. Needs a display (CI: Xvfb with Mesa's llvmpipe, so the figures
// are CPU rendering, useful only to catch regressions); without one the
// benchmarks report an error and are skipped.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/video/output.h"
#include "host/video/gl_loader.h"
#include "host/video/output_gl.h"

namespace {

constexpr int kFrameW = 256, kFrameH = 224, kScale = 4;

// Pass 1: scanlines at 4x; pass 2: a five-tap horizontal blur; pass 3: a
// gamma curve from a parameter into the window.
constexpr const char kVertex[] =
    "#if defined(VERTEX)\n"
    "in vec2 VertexCoord; in vec2 TexCoord; out vec2 uv; uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n"
    "#endif\n";
constexpr const char kScanlines[] =
    "#version 330\n#include \"vertex.inc\"\n#if defined(FRAGMENT)\n"
    "in vec2 uv; out vec4 FragColor; uniform sampler2D Texture; uniform vec2 InputSize;\n"
    "void main() { vec3 c = texture(Texture, uv).rgb; float row = fract(uv.y * InputSize.y);\n"
    "  FragColor = vec4(c * mix(0.6, 1.0, smoothstep(0.0, 0.5, abs(row - 0.5) * 2.0)), 1.0); }\n#endif\n";
constexpr const char kBlur[] =
    "#version 330\n#include \"vertex.inc\"\n#if defined(FRAGMENT)\n"
    "in vec2 uv; out vec4 FragColor; uniform sampler2D Texture; uniform vec2 TextureSize;\n"
    "void main() { vec2 d = vec2(1.0 / TextureSize.x, 0.0);\n"
    "  FragColor = 0.4 * texture(Texture, uv) + 0.2 * (texture(Texture, uv - d) + texture(Texture, uv + d))\n"
    "            + 0.1 * (texture(Texture, uv - 2.0 * d) + texture(Texture, uv + 2.0 * d)); }\n#endif\n";
constexpr const char kGamma[] =
    "#version 330\n#include \"vertex.inc\"\n#if defined(FRAGMENT)\n"
    "#pragma parameter gamma \"Gamma\" 2.2 1.0 3.0\n"
    "in vec2 uv; out vec4 FragColor; uniform sampler2D Texture; uniform float gamma;\n"
    "void main() { FragColor = vec4(pow(texture(Texture, uv).rgb, vec3(1.0 / gamma)), 1.0); }\n#endif\n";
constexpr const char kPreset[] =
    "shaders = 3\n"
    "shader0 = scanlines.glsl\nscale_type0 = source\nscale0 = 4\n"
    "shader1 = blur.glsl\nscale_type1 = source\nscale1 = 1\nfilter_linear1 = true\n"
    "shader2 = gamma.glsl\n";

void write_file(const std::string& path, const char* text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

// One window and context for the whole program, the preset files in a
// scratch folder.
struct Display {
  SDL_Window* window = nullptr;
  std::string dir, preset, error;
  Display() {
    char tmpl[] = "/tmp/fw_bench_shader_XXXXXX";
    if (!mkdtemp(tmpl)) {
      error = "no scratch folder";
      return;
    }
    dir = tmpl;
    write_file(dir + "/vertex.inc", kVertex);
    write_file(dir + "/scanlines.glsl", kScanlines);
    write_file(dir + "/blur.glsl", kBlur);
    write_file(dir + "/gamma.glsl", kGamma);
    preset = dir + "/crt.glslp";
    write_file(preset, kPreset);
    setenv("CORVELQUIN_NO_MESSAGEBOX", "1", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("no display: ") + SDL_GetError();
      return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) {
      error = "no window system";
      return;
    }
    gl_set_vsync_override(0);  // measure drawing, not the display's refresh
    gl_output_install(&g_output_ops);
    window = SDL_CreateWindow("bench", 0, 0, kFrameW * kScale, kFrameH * kScale, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    // Probe for a 3.3 core context first: init would end the program without one.
    SDL_GLContext probe = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!probe) {
      error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
      return;
    }
    SDL_GL_DeleteContext(probe);
    config_reset_state();
    g_config.DisplayAspect = 1;  // square pixels: the 4x picture fills the window
    g_output_ops.init(window);
  }
  ~Display() {
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
};

Display& display() {
  static Display d;
  return d;
}

void present_frames(benchmark::State& state, const char* shader) {
  Display& d = display();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  g_config.Shader = shader;
  g_output_ops.set_vsync(0);  // loads or drops the preset
  if (shader && !gl_output_state()->preset) {
    state.SkipWithError("the preset did not load");
    return;
  }
  std::vector<uint32_t> frame(size_t(kFrameW) * kFrameH);
  uint32_t seed = 1;
  for (auto& p : frame) p = (seed = seed * 1664525u + 1013904223u) >> 8;
  for (auto _ : state) {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    g_output_ops.begin_frame(kFrameW, kFrameH, &pixels, &pitch);
    std::memcpy(pixels, frame.data(), frame.size() * 4);
    g_output_ops.end_frame();
    glFinish();  // llvmpipe renders on its own threads: wait for the frame
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PresentPlain(benchmark::State& state) { present_frames(state, nullptr); }
BENCHMARK(BM_PresentPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresentThreePassPreset4x(benchmark::State& state) { present_frames(state, display().preset.c_str()); }
BENCHMARK(BM_PresentThreePassPreset4x)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
