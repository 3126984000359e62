// Shader preset files without a GL context: the ".glslp" reader, pass-source
// assembly (includes, parameters), what is refused and how it is reported,
// and the output sizes of passes.
#include "host/video/shader_preset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/host_services.h"
#include "host/video/gl_loader.h"
#include "tests/support/scratch_folder.h"

namespace shader_preset_test {

namespace {

struct PresetDeleter {
  void operator()(ShaderPreset* p) const { shader_preset_destroy(p); }
};
using PresetPtr = std::unique_ptr<ShaderPreset, PresetDeleter>;

struct File {
  const char* name;
  const char* text;
};

class ShaderPresetFiles : public ScratchFolderTest {
 protected:
  void write(const std::vector<File>& files) {
    for (const File& f : files) {
      const std::filesystem::path p(f.name);
      if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
      write_text(f.name, f.text);
    }
  }
  // Parses `text` as "p.glslp" (nothing else is read); what it printed goes to said_.
  PresetPtr parse(const std::string& text, bool* ok) {
    PresetPtr p(static_cast<ShaderPreset*>(std::calloc(1, sizeof(ShaderPreset))));
    std::string copy = text;
    testing::internal::CaptureStderr();
    *ok = shader_parse_glslp_text(p.get(), "p.glslp", copy.data());
    said_ = testing::internal::GetCapturedStderr();
    return p;
  }
  PresetPtr read(const char* path) {
    testing::internal::CaptureStderr();
    PresetPtr p(shader_preset_read(path));
    said_ = testing::internal::GetCapturedStderr();
    return p;
  }
  std::string source(const char* path, ShaderPreset* preset = nullptr) {
    PresetPtr own(static_cast<ShaderPreset*>(std::calloc(1, sizeof(ShaderPreset))));
    ByteBuffer out{};
    testing::internal::CaptureStderr();
    shader_read_source(preset ? preset : own.get(), path, &out);
    said_ = testing::internal::GetCapturedStderr();
    std::string text(reinterpret_cast<const char*>(out.data), size_t(out.size));
    std::free(out.data);
    return text;
  }

  std::string said_;
};

const ShaderParameter* parameter(const ShaderPreset* p, const char* name) {
  for (const ShaderParameter* q = p->parameters; q; q = q->next)
    if (!std::strcmp(q->name, name)) return q;
  return nullptr;
}

std::vector<const ShaderLut*> luts(const ShaderPreset* p) {
  std::vector<const ShaderLut*> out;
  for (const ShaderLut* l = p->luts; l; l = l->next) out.push_back(l);
  return out;
}

TEST_F(ShaderPresetFiles, PresetKeysTable) {
  const struct {
    const char* what;
    const char* text;
    bool ok;
    std::vector<std::string> said;  // each must appear, in order; empty: nothing said
    std::function<void(const ShaderPreset*)> check;
  } cases[] = {
      {"every pass key lands on its pass",
       "shaders = 2\n"
       "shader0 = a.glsl\nshader1 = \"sub/b.glsl\"\n"
       "filter_linear0 = TRUE\nfilter_linear1 = maybe\n"
       "scale_type0 = Source\nscale0 = 2\nscale_y0 = 3\n"
       "scale_type_x1 = viewport\nscale_type_y1 = absolute\nscale_x1 = 0.5\nscale_y1 = 240\n"
       "wrap_mode0 = REPEAT\nwrap_mode1 = clamp\nmipmap_input0 = yes\nframe_count_mod1 = 2\n"
       "float_framebuffer0 = on\nsrgb_framebuffer1 = 1\nalias0 = first\n",
       true,
       {},
       [](const ShaderPreset* p) {
         ASSERT_EQ(p->pass_count, 2);
         const ShaderPass &a = p->passes[1], &b = p->passes[2];
         EXPECT_STREQ(a.source_path, "a.glsl");
         EXPECT_STREQ(b.source_path, "sub/b.glsl");
         EXPECT_EQ(a.filter, uint32_t(GL_LINEAR));
         EXPECT_EQ(b.filter, uint32_t(GL_NEAREST));  // an unknown boolean is false, not unset
         EXPECT_EQ(a.scale_type_x, kShaderScaleSource);
         EXPECT_EQ(a.scale_type_y, kShaderScaleSource);
         EXPECT_EQ(a.scale_x, 2.0f);
         EXPECT_EQ(a.scale_y, 3.0f);
         EXPECT_EQ(b.scale_type_x, kShaderScaleViewport);
         EXPECT_EQ(b.scale_type_y, kShaderScaleAbsolute);
         EXPECT_EQ(b.scale_x, 0.5f);
         EXPECT_EQ(b.scale_y, 240.0f);
         EXPECT_EQ(a.wrap_mode, uint32_t(GL_REPEAT));
         EXPECT_EQ(b.wrap_mode, uint32_t(GL_CLAMP_TO_EDGE));  // "clamp": a core context has no GL_CLAMP
         EXPECT_TRUE(a.mipmap_input);
         EXPECT_FALSE(b.mipmap_input);
         EXPECT_EQ(b.frame_count_mod, 2u);
         EXPECT_TRUE(a.float_framebuffer);
         EXPECT_TRUE(b.srgb_framebuffer);
       }},
      {"defaults of a pass nobody configured",
       "shaders = 1\n",
       true,
       {},
       [](const ShaderPreset* p) {
         const ShaderPass& a = p->passes[1];
         EXPECT_EQ(a.source_path, nullptr);
         EXPECT_EQ(a.scale_type_x, kShaderScaleUnset);
         EXPECT_EQ(a.scale_x, 1.0f);
         EXPECT_EQ(a.scale_y, 1.0f);
         EXPECT_EQ(a.wrap_mode, uint32_t(GL_CLAMP_TO_BORDER));
         EXPECT_EQ(a.filter, 0u);
         EXPECT_EQ(a.frame_count_mod, 0u);
       }},
      {"bad pass indices are unknown keys",
       "shaders = 2\nscale_type2 = source\nscale99999999999999999999 = 2\nscale-1 = 2\nscale = 2\n"
       "scale1x = 2\nscale_type_ = source\nshaders = 3\n",
       true,
       {"p.glslp:2: Unknown key 'scale_type2'", "p.glslp:3: Unknown key 'scale99999999999999999999'",
        "p.glslp:4: Unknown key 'scale-1'", "p.glslp:5: Unknown key 'scale'", "p.glslp:6: Unknown key 'scale1x'",
        "p.glslp:7: Unknown key 'scale_type_'", "p.glslp:8: Unknown key 'shaders'"},
       [](const ShaderPreset* p) {
         EXPECT_EQ(p->pass_count, 2);
         for (int i = 1; i <= 2; ++i) {
           EXPECT_EQ(p->passes[i].scale_x, 1.0f);
           EXPECT_EQ(p->passes[i].scale_type_x, kShaderScaleUnset);
         }
       }},
      {"numbers are read as far as they go",
       "shaders = 3\nscale0 = 2.5x\nscale1 = x\nscale2 = +1.5\nframe_count_mod0 = 7frames\n"
       "frame_count_mod1 = -3\nframe_count_mod2 = 99999999999999999999\n",
       true,
       {},
       [](const ShaderPreset* p) {
         EXPECT_EQ(p->passes[1].scale_x, 2.5f);
         EXPECT_EQ(p->passes[2].scale_x, 0.0f);  // no number: 0 (drawn as a 1-pixel output)
         EXPECT_EQ(p->passes[3].scale_x, 1.5f);
         EXPECT_EQ(p->passes[1].frame_count_mod, 7u);
         EXPECT_EQ(p->passes[2].frame_count_mod, 0u);  // negative: no modulo rather than a wrapped one
         EXPECT_EQ(p->passes[3].frame_count_mod, 0u);
       }},
      {"lookup textures",
       "shaders = 1\nlut = before.png\ntextures = \"a; b ;;c;d;e;f;g;h;i;j;k\"\ntextures = z\n"
       "a = img/a.png\na_linear = true\nb_mipmap = yes\nb_wrap_mode = repeat\nc_wrap_mode = CLAMP\n"
       "k = k.png\nb_other = 1\n",
       true,
       {"p.glslp:2: Unknown key 'lut'", "p.glslp:4: Unknown key 'textures'", "p.glslp:10: Unknown key 'k'",
        "p.glslp:11: Unknown key 'b_other'"},
       [](const ShaderPreset* p) {
         const auto l = luts(p);
         ASSERT_EQ(l.size(), 10u);  // "k" is the eleventh
         EXPECT_STREQ(l[0]->name, "a");
         EXPECT_STREQ(l[1]->name, "b");
         EXPECT_STREQ(l[9]->name, "j");
         EXPECT_STREQ(l[0]->path, "img/a.png");
         EXPECT_EQ(l[0]->filter, uint32_t(GL_LINEAR));
         EXPECT_EQ(l[1]->path, nullptr);  // declared without an image
         EXPECT_TRUE(l[1]->mipmap);
         EXPECT_EQ(l[1]->wrap_mode, uint32_t(GL_REPEAT));
         EXPECT_EQ(l[1]->filter, uint32_t(GL_NEAREST));
         EXPECT_EQ(l[2]->wrap_mode, uint32_t(GL_CLAMP_TO_EDGE));
         EXPECT_EQ(l[3]->wrap_mode, uint32_t(GL_CLAMP_TO_BORDER));
       }},
      {"parameters",
       "shaders = 1\ngamma = 1\nparameters = gamma; warp ;gamma\ngamma = 2.2\nwarp = 1e-1\n",
       true,
       {"p.glslp:2: Unknown key 'gamma'"},
       [](const ShaderPreset* p) {
         ASSERT_NE(parameter(p, "gamma"), nullptr);
         EXPECT_EQ(parameter(p, "gamma")->value, 2.2f);
         EXPECT_TRUE(parameter(p, "gamma")->has_preset_value);
         EXPECT_EQ(parameter(p, "warp")->value, 0.1f);
         EXPECT_EQ(parameter(p, "gamma")->next, parameter(p, "warp"));  // declared once, in order
         EXPECT_EQ(parameter(p, "warp")->next, nullptr);
       }},
      {"comments, blank lines and lines without a value",
       "# made by hand\r\n\r\nshaders = 1 # one pass\r\nnonsense\r\n  shader0  =  \"a#b.glsl\"\r\n",
       true,
       {"p.glslp:4: Expecting key=value"},
       [](const ShaderPreset* p) { EXPECT_STREQ(p->passes[1].source_path, "a"); }},
      {"the first key must be shaders",
       "\nshader0 = a.glsl\nshaders = 1\n",
       false,
       {"p.glslp:2: Expecting 'shaders'"},
       nullptr},
      {"no pass count", "# nothing\n", false, {}, nullptr},
      {"pass count 0", "shaders = 0\n", false, {}, nullptr},
      {"pass count 21", "shaders = 21\nshader0 = a.glsl\n", false, {}, nullptr},
      {"pass count negative", "shaders = -1\n", false, {}, nullptr},
      {"pass count beyond 64 bits", "shaders = 99999999999999999999999\n", false, {}, nullptr},
      {"pass count not a number", "shaders = two\n", false, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = false;
    const PresetPtr p = parse(c.text, &ok);
    EXPECT_EQ(ok, c.ok);
    size_t at = 0;
    for (const std::string& s : c.said) {
      const size_t found = said_.find(s, at);
      EXPECT_NE(found, std::string::npos) << "missing: " << s << "\nin:\n" << said_;
      if (found != std::string::npos) at = found + s.size();
    }
    if (c.said.empty()) {
      EXPECT_EQ(said_, "");
    }
    if (c.check) c.check(p.get());
  }
}

// Every number goes through the C locale: a decimal-comma locale must not
// read 2.2 as 2.
TEST_F(ShaderPresetFiles, NumbersIgnoreTheLocale) {
  const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* used = nullptr;
  for (const char* l : comma_locales)
    if (std::setlocale(LC_NUMERIC, l)) {
      used = l;
      break;
    }
  // Most build machines install only C.UTF-8: compile a German one here.
  std::filesystem::create_directory("locales");
  if (!used && std::system("localedef -i de_DE -f ISO-8859-1 locales/de_DE >/dev/null 2>&1") == 0) {
    setenv("LOCPATH", (dir_ + "/locales").c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "de_DE")) used = "de_DE (compiled)";
  }
  if (!used) {
    unsetenv("LOCPATH");
    GTEST_SKIP() << "no decimal-comma locale";
  }
  ASSERT_EQ(std::strtod("2.5", nullptr), 2.0) << "the locale reads a decimal comma";
  bool ok = false;
  const PresetPtr p = parse("shaders = 1\nscale0 = 2.5\nparameters = g\ng = 2.2\n", &ok);
  std::setlocale(LC_NUMERIC, before.c_str());
  unsetenv("LOCPATH");
  ASSERT_TRUE(ok);
  EXPECT_EQ(p->passes[1].scale_x, 2.5f) << used;
  EXPECT_EQ(parameter(p.get(), "g")->value, 2.2f) << used;
}

TEST_F(ShaderPresetFiles, WrapNames) {
  const struct {
    const char* text;
    uint32_t mode;
  } cases[] = {
      {"repeat", GL_REPEAT},
      {"Repeat", GL_REPEAT},
      {"clamp_to_edge", GL_CLAMP_TO_EDGE},
      {"clamp", GL_CLAMP_TO_EDGE},
      {"clamp_to_border", GL_CLAMP_TO_BORDER},
      {"mirrored_repeat", GL_CLAMP_TO_BORDER},
      {"", GL_CLAMP_TO_BORDER},
  };
  for (const auto& c : cases) EXPECT_EQ(shader_parse_wrap_mode(c.text), c.mode) << c.text;
}

TEST_F(ShaderPresetFiles, WholePresetsTable) {
  write({
      {"pass.glsl", "void main() {}\n"},
      {"presets/two.glslp", "shaders = 2\nshader0 = ../pass.glsl\nshader1 = inner/b.glsl\n"},
      {"presets/inner/b.glsl", "// b\n"},
      {"upper.GLSL", "shaders = 1\nshader0 = pass.glsl\n"},
      {"list.txt", "shaders = 1\nshader0 = pass.glsl\n"},
      {"half.glslp", "shaders = 2\nshader0 = pass.glsl\n"},
      {"nosource.glslp", "shaders = 1\nshader0 = missing.glsl\n"},
      {"presets/blank.glslp", "shaders = 1\nshader0 =\n"},  // names the preset's folder
      {"empty.glsl", ""},
      {"range.glslp", "shaders = 21\n"},
      {"absolute.glslp", ""},  // written below with an absolute name
  });
  const std::string abs_pass = std::filesystem::absolute("pass.glsl").string();
  write_text("absolute.glslp", "shaders = 1\nshader0 = " + abs_pass + "\n");
  std::filesystem::create_directory("folder.glslp");
  ASSERT_EQ(mkfifo("fifo.glslp", 0600), 0);  // would block a plain open for reading

  const struct {
    const char* path;
    std::vector<std::string> sources;  // of the passes; empty: refused
    const char* said;                  // part of what was printed ("" when nothing)
  } cases[] = {
      {"pass.glsl", {"pass.glsl"}, ""},
      {"presets/two.glslp", {"presets/../pass.glsl", "presets/inner/b.glsl"}, ""},
      {"upper.GLSL", {"pass.glsl"}, ""},  // only ".glsl" is a single pass
      {"list.txt", {"pass.glsl"}, ""},
      {"absolute.glslp", {abs_pass}, ""},
      {"half.glslp", {}, "shader1 attribute missing\n"},
      {"nosource.glslp", {}, "Unable to read file 'missing.glsl'\nCouldn't read shader in file 'missing.glsl'\n"},
      {"empty.glsl", {}, "Couldn't read shader in file 'empty.glsl'\n"},
      {"presets/blank.glslp", {}, "Unable to read file 'presets/'\nCouldn't read shader in file 'presets/'\n"},
      {"range.glslp", {}, "Unable to read file 'range.glslp'\n"},
      {"missing.glslp", {}, "Unable to read file 'missing.glslp'\n"},
      {"folder.glslp", {}, "Unable to read file 'folder.glslp'\n"},
      {"fifo.glslp", {}, "Unable to read file 'fifo.glslp'\n"},
      {"", {}, "Unable to read file ''\n"},
      {"folder.glslp/", {}, "Unable to read file 'folder.glslp/'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const PresetPtr p = read(c.path);
    if (c.sources.empty()) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(said_, c.said);
      continue;
    }
    ASSERT_NE(p, nullptr) << said_;
    EXPECT_EQ(said_, c.said);
    ASSERT_EQ(p->pass_count, int(c.sources.size()));
    for (int i = 1; i <= p->pass_count; ++i) {
      EXPECT_EQ(p->passes[i].source_path, c.sources[i - 1]);
      EXPECT_GT(p->passes[i].source.size, 0u);
    }
  }
}

// A preset named under "assets/shaders/" is looked for beside the executable
// first, else where it says.
TEST_F(ShaderPresetFiles, AssetsAreFoundBesideTheExecutable) {
  char* base = host_base_path();
  ASSERT_NE(base, nullptr);
  const std::string name = "assets/shaders/fw_test_" + std::to_string(getpid()) + ".glsl";
  const std::string beside = std::string(base) + name;
  std::free(base);
  char* resolved = shader_resolve_path(name.c_str());
  EXPECT_EQ(std::string(resolved), name);  // nothing beside the executable yet
  std::free(resolved);

  std::filesystem::create_directories(std::filesystem::path(beside).parent_path());
  write_text(beside, "void main() {}\n");
  resolved = shader_resolve_path(name.c_str());
  EXPECT_EQ(std::string(resolved), beside);
  std::free(resolved);
  std::filesystem::remove(beside);

  resolved = shader_resolve_path("other/assets/shaders/x.glsl");
  EXPECT_STREQ(resolved, "other/assets/shaders/x.glsl");
  std::free(resolved);
}

TEST_F(ShaderPresetFiles, SourcesExpandIncludesRelativeToTheirFile) {
  write({
      {"s/main.glsl", "  #version 330\n\t#include \"lib/one.inc\"\nmain line\n#include missing.inc\nlast"},
      {"s/lib/one.inc", "one\n#include two.inc\n"},
      {"s/lib/two.inc", "   two\n"},
  });
  EXPECT_EQ(source("s/main.glsl"), "#version 330\none\ntwo\nmain line\nlast\n");
  EXPECT_EQ(said_, "Unable to read file 's/missing.inc'\n");
}

TEST_F(ShaderPresetFiles, BadIncludesAreLeftOutNeverFatal) {
  write({
      {"self.glsl", "top\n#include self.glsl\n"},
      {"ping.glsl", "ping\n#include pong.glsl\n"},
      {"pong.glsl", "pong\n#include ping.glsl\n"},
      // Each level includes itself three times: 3^16 reads without a budget.
      {"fan.glsl", "f\n#include fan.glsl\n#include fan.glsl\n#include fan.glsl\n"},
      {"d/empty.glsl", "a\n#include\nb\n#include \"\"\nc\n"},
      {"folder.glsl", "a\n#include sub\nb\n"},
  });
  std::filesystem::create_directory("sub");
  const auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };

  std::string s = source("self.glsl");
  EXPECT_EQ(count(s, "top"), size_t(kShaderMaxIncludeDepth + 1));
  EXPECT_NE(said_.find("Include 'self.glsl' in 'self.glsl' is nested more than 16 deep"), std::string::npos) << said_;

  s = source("ping.glsl");
  EXPECT_EQ(count(s, "ping") + count(s, "pong"), size_t(kShaderMaxIncludeDepth + 1));
  EXPECT_NE(said_.find("nested more than 16 deep"), std::string::npos) << said_;

  s = source("fan.glsl");
  EXPECT_EQ(count(s, "f\n"), 257u);  // the file and 256 includes
  EXPECT_NE(said_.find("Include 'fan.glsl' in 'fan.glsl' is one too many (at most 256 per pass)"), std::string::npos);

  // An empty name is the including file's folder, which is no file.
  EXPECT_EQ(source("d/empty.glsl"), "a\nb\nc\n");
  EXPECT_EQ(said_, "Unable to read file 'd/'\nUnable to read file 'd/'\n");

  EXPECT_EQ(source("folder.glsl"), "a\nb\n");
  EXPECT_EQ(said_, "Unable to read file 'sub'\n");
}

TEST_F(ShaderPresetFiles, ParametersTable) {
  const struct {
    const char* what;
    const char* preset;  // after "shaders = 1\nshader0 = p.glsl\n"
    const char* pragma;  // the pass's declaration
    float value, minimum, maximum;
  } cases[] = {
      {"the preset's value wins over the default", "parameters = gamma\ngamma = 2.2\n",
       "#pragma parameter gamma \"Gamma of the display\" 2.4 1.0 3.0\n", 2.2f, 1.0f, 3.0f},
      {"the default without a preset value", "", "#pragma parameter gamma \"Gamma\" 2.4 1.0 3.0\n", 2.4f, 1.0f, 3.0f},
      {"clamped to the maximum", "parameters = gamma\ngamma = 5\n", "#pragma parameter gamma \"G\" 2.4 1.0 3.0 0.1\n",
       3.0f, 1.0f, 3.0f},
      {"clamped to the minimum", "parameters = gamma\ngamma = -5\n", "#pragma parameter gamma G 2.4 1.0 3.0\n", 1.0f,
       1.0f, 3.0f},
      {"a NaN becomes the minimum", "parameters = gamma\ngamma = nan\n", "#pragma parameter gamma G 2.4 1.0 3.0\n",
       1.0f, 1.0f, 3.0f},
      {"no declaration in the pass: clamped into [0, 0]", "parameters = gamma\ngamma = 2.2\n", "", 0.0f, 0.0f, 0.0f},
      {"missing words count as 0", "", "#pragma parameter gamma \"unfinished\n", 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text("p.glslp", std::string("shaders = 1\nshader0 = p.glsl\n") + c.preset);
    write_text("p.glsl", std::string("first\n") + c.pragma + "last\n");
    const PresetPtr p = read("p.glslp");
    ASSERT_NE(p, nullptr) << said_;
    EXPECT_EQ(said_, "");
    // The declaration is taken out of the source.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->passes[1].source.data), p->passes[1].source.size),
              "first\nlast\n");
    const ShaderParameter* g = parameter(p.get(), "gamma");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->value, c.value);
    EXPECT_EQ(g->minimum, c.minimum);
    EXPECT_EQ(g->maximum, c.maximum);
  }
  // A declaration without a name declares nothing.
  write_text("p.glsl", "#pragma parameter\n#pragma parameter   \nx\n");
  const PresetPtr p = read("p.glslp");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(parameter(p.get(), ""), nullptr);
}

TEST(ShaderOutputSize, Table) {
  const float nan = std::nanf("");
  const struct {
    const char* what;
    uint8_t type_x, type_y;
    float scale_x, scale_y;
    bool final_pass;
    int in_w, in_h, rect_w, rect_h, limit;
    bool fits;
    uint16_t w, h;
  } cases[] = {
      {"unset, final: the rectangle", kShaderScaleUnset, kShaderScaleUnset, 3, 3, true, 256, 224, 960, 720, 16384, true,
       960, 720},
      {"unset, intermediate: like source", kShaderScaleUnset, kShaderScaleUnset, 2, 2, false, 256, 224, 960, 720, 16384,
       true, 512, 448},
      {"source x2", kShaderScaleSource, kShaderScaleSource, 2, 2, false, 256, 224, 960, 720, 16384, true, 512, 448},
      {"viewport x0.5", kShaderScaleViewport, kShaderScaleViewport, 0.5f, 0.5f, true, 256, 224, 1280, 720, 16384, true,
       640, 360},
      {"absolute 320 by 240", kShaderScaleAbsolute, kShaderScaleAbsolute, 320, 240, false, 512, 448, 960, 720, 16384,
       true, 320, 240},
      {"mixed axes, truncated", kShaderScaleSource, kShaderScaleViewport, 1.5f, 0.333f, false, 255, 224, 960, 721,
       16384, true, 382, 240},
      {"a factor of 0 is one pixel", kShaderScaleSource, kShaderScaleAbsolute, 0, 0, false, 256, 224, 960, 720, 16384,
       true, 1, 1},
      {"below one pixel", kShaderScaleSource, kShaderScaleSource, 0.001f, -2, false, 256, 224, 960, 720, 16384, true, 1,
       1},
      {"NaN is one pixel", kShaderScaleSource, kShaderScaleViewport, nan, nan, false, 256, 224, 960, 720, 16384, true,
       1, 1},
      {"no input yet", kShaderScaleSource, kShaderScaleSource, 4, 4, false, 0, 0, 960, 720, 16384, true, 1, 1},
      {"exactly the limit", kShaderScaleAbsolute, kShaderScaleAbsolute, 16384, 16384.9f, false, 0, 0, 0, 0, 16384, true,
       16384, 16384},
      {"beyond the limit", kShaderScaleAbsolute, kShaderScaleAbsolute, 16385, 10, false, 0, 0, 0, 0, 16384, false,
       16384, 10},
      {"far beyond, as u16 it would wrap", kShaderScaleSource, kShaderScaleSource, 300, 1, false, 256, 224, 0, 0, 16384,
       false, 16384, 224},
      {"infinite", kShaderScaleAbsolute, kShaderScaleAbsolute, 1, INFINITY, false, 0, 0, 0, 0, 16384, false, 1, 16384},
      {"a rectangle of nothing", kShaderScaleUnset, kShaderScaleUnset, 1, 1, true, 256, 224, 0, -5, 65535, true, 1, 1},
  };
  for (const auto& c : cases) {
    ShaderPass p{};
    p.scale_type_x = c.type_x;
    p.scale_type_y = c.type_y;
    p.scale_x = c.scale_x;
    p.scale_y = c.scale_y;
    uint16_t w = 0, h = 0;
    EXPECT_EQ(shader_output_size(&p, c.final_pass, c.in_w, c.in_h, c.rect_w, c.rect_h, c.limit, &w, &h), c.fits)
        << c.what;
    EXPECT_EQ(w, c.w) << c.what;
    EXPECT_EQ(h, c.h) << c.what;
  }
}

}  // namespace

}  // namespace shader_preset_test
