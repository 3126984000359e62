// Fuzzes the shader preset reader and the pass-source assembler. The input
// is preset text, a NUL byte, then a pass source; the source is written to
// "fuzz.glsl" in a scratch folder that also holds "loop.inc" (which includes
// fuzz.glsl back), so includes of either name make cycles. Every pass the
// preset declares is then sized by the output-size rule.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/video/shader_preset.h"

namespace {

std::string g_dir;

void write_file(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fw_fuzz_shader_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_dir = dir;
  const char loop[] = "loop\n#include \"fuzz.glsl\"\n";
  write_file(g_dir + "/loop.inc", loop, sizeof loop - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(text, '\0', size);
  const size_t preset_size = nul ? size_t(static_cast<const char*>(nul) - text) : size;
  const size_t source_at = nul ? preset_size + 1 : size;

  auto* preset = static_cast<ShaderPreset*>(std::calloc(1, sizeof(ShaderPreset)));
  char* preset_text = static_cast<char*>(std::malloc(preset_size + 1));
  std::memcpy(preset_text, text, preset_size);
  preset_text[preset_size] = '\0';
  const std::string preset_path = g_dir + "/fuzz.glslp";
  (void)shader_parse_glslp_text(preset, preset_path.c_str(), preset_text);
  std::free(preset_text);

  const std::string source_path = g_dir + "/fuzz.glsl";
  write_file(source_path, text + source_at, size - source_at);
  ByteBuffer out{};
  shader_read_source(preset, source_path.c_str(), &out);
  std::free(out.data);

  for (int i = 1; i <= preset->pass_count; ++i) {
    uint16_t w = 0, h = 0;
    const ShaderPass& prev = preset->passes[i - 1];
    (void)shader_output_size(&preset->passes[i], i == preset->pass_count, prev.output.width, prev.output.height, 1920,
                             1080, 16384, &w, &h);
    if (w < 1 || h < 1) std::abort();
    preset->passes[i].output = TextureRef{0, w, h};
  }
  shader_preset_destroy(preset);
  return 0;
}
