// The OpenGL loader against a fake procedure lookup: version parsing, both
// ways of reading the extension list, and the failure counts (which only a
// lookup that can really miss shows; GLX hands out stubs for any name).
#include "host/video/gl_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace gl_loader_test {

namespace {

struct FakeGl {
  const char* version = "3.3 (Core Profile) Mesa 22.3.6";
  const char* extension_string = "";      // GL_EXTENSIONS before 3.0
  std::vector<std::string> extensions;    // glGetStringi after 3.0
  std::set<std::string> missing;          // names the lookup does not find
  std::map<std::string, int> lookups;     // times each name was asked for
};
FakeGl* g_fake;

const GLubyte* APIENTRY fake_get_string(GLenum name) {
  const char* s = name == GL_VERSION ? g_fake->version : name == GL_EXTENSIONS ? g_fake->extension_string : nullptr;
  return reinterpret_cast<const GLubyte*>(s);
}

void APIENTRY fake_get_integerv(GLenum pname, GLint* data) {
  if (pname == GL_NUM_EXTENSIONS) *data = GLint(g_fake->extensions.size());
}

const GLubyte* APIENTRY fake_get_stringi(GLenum name, GLuint i) {
  if (name != GL_EXTENSIONS || i >= g_fake->extensions.size()) return nullptr;
  return reinterpret_cast<const GLubyte*>(g_fake->extensions[i].c_str());
}

void APIENTRY fake_other() {}

void* fake_lookup(const char* name) {
  g_fake->lookups[name]++;
  if (g_fake->missing.count(name)) return nullptr;
  if (!std::strcmp(name, "glGetString")) return reinterpret_cast<void*>(fake_get_string);
  if (!std::strcmp(name, "glGetIntegerv")) return reinterpret_cast<void*>(fake_get_integerv);
  if (!std::strcmp(name, "glGetStringi")) return reinterpret_cast<void*>(fake_get_stringi);
  return reinterpret_cast<void*>(fake_other);
}

class GlLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_loader_reset();
    g_fake = &fake;
    gl_set_proc_lookup(fake_lookup);
  }
  void TearDown() override {
    gl_loader_reset();
    g_fake = nullptr;
  }
  // Every extension state other than the named ones is 0.
  static void expect_only(const std::map<std::string, int>& states) {
    for (int i = 0; i < kGlExtensionCount; i++) {
      const char* name = gl_extension_name(i);
      const auto it = states.find(name);
      EXPECT_EQ(gl_extension_state(name), it == states.end() ? 0 : it->second) << name;
    }
  }
  FakeGl fake;
};

TEST_F(GlLoader, VersionIsTheNumbersAroundTheFirstDot) {
  const struct {
    const char* text;
    int major, minor;
  } cases[] = {
      {"4.6.0 NVIDIA 535.54.03", 4, 6},
      {"3.3", 3, 3},
      {"4.5 (Core Profile) Mesa 22.3.6", 4, 5},
      {"2.1 Mesa 10.1", 2, 1},
      {"4", 0, 0},  // no dot
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    gl_loader_reset();
    gl_set_proc_lookup(fake_lookup);
    fake.version = c.text;
    ASSERT_GT(gl_load_all(), 0);
    EXPECT_EQ(gl_version_major(), c.major) << (c.text ? c.text : "(null)");
    EXPECT_EQ(gl_version_minor(), c.minor) << (c.text ? c.text : "(null)");
  }
}

TEST_F(GlLoader, VersionAtLeast) {
  const struct {
    const char* version;
    bool at_least_3_3;
  } cases[] = {{"3.3", true}, {"4.0", true}, {"4.6", true}, {"3.2", false}, {"2.1", false}, {"garbage", false}};
  for (const auto& c : cases) {
    gl_loader_reset();
    gl_set_proc_lookup(fake_lookup);
    fake.version = c.version;
    gl_load_all();
    EXPECT_EQ(gl_version_at_least(3, 3), c.at_least_3_3) << c.version;
  }
  // Read on demand when nothing loaded it yet.
  gl_loader_reset();
  gl_set_proc_lookup(fake_lookup);
  EXPECT_FALSE(gl_version_at_least(1, 0));  // no glGetString pointer: 0.0
}

TEST_F(GlLoader, CoreContextListsExtensionsThroughGetStringi) {
  fake.extensions = {"GL_KHR_debug", "GL_ARB_clip_control", "GL_ARB_not_in_the_table"};
  EXPECT_EQ(gl_load_all(), 1);  // every core command found
  expect_only({{"GL_KHR_debug", 1}, {"GL_ARB_clip_control", 1}});
  EXPECT_NE(glDebugMessageCallback, nullptr);
  EXPECT_NE(glClipControl, nullptr);
  EXPECT_EQ(glCopyImageSubData, nullptr);  // its extension is not listed
  EXPECT_NE(glViewport, nullptr);
}

TEST_F(GlLoader, OldContextWalksTheSpaceSeparatedString) {
  fake.version = "2.1 Mesa";
  fake.extension_string = "GL_ARB_copy_image GL_EXT_texture_sRGB ";
  fake.extensions = {"GL_KHR_debug"};  // what glGetStringi would say: not asked before 3.0
  EXPECT_EQ(gl_load_all(), 1);
  expect_only({{"GL_ARB_copy_image", 1}, {"GL_EXT_texture_sRGB", 1}});
  EXPECT_EQ(fake.lookups["glCopyImageSubData"], 1);
}

TEST_F(GlLoader, ANameOf256CharactersEndsTheWalk) {
  const struct {
    size_t length;
    int copy_image_state;
  } cases[] = {{255, 1}, {256, 0}};
  for (const auto& c : cases) {
    gl_loader_reset();
    gl_set_proc_lookup(fake_lookup);
    const std::string list = "GL_KHR_debug " + std::string(c.length, 'x') + " GL_ARB_copy_image";
    fake.version = "2.1";
    fake.extension_string = list.c_str();
    gl_load_all();
    EXPECT_EQ(gl_extension_state("GL_KHR_debug"), 1) << c.length;
    EXPECT_EQ(gl_extension_state("GL_ARB_copy_image"), c.copy_image_state) << c.length;
  }
}

TEST_F(GlLoader, MissingCommandsAreCountedAndLeftEmpty) {
  // A core context that lacks compatibility commands still loads.
  fake.missing = {"glAccum", "glBegin", "glRectf", "glPushDebugGroup", "glObjectLabel"};
  fake.extensions = {"GL_KHR_debug", "GL_ARB_ES2_compatibility"};
  EXPECT_EQ(gl_load_all(), 4);  // three core misses + 1
  EXPECT_EQ(glAccum, nullptr);
  EXPECT_NE(glEnd, nullptr);
  EXPECT_EQ(gl_extension_state("GL_KHR_debug"), 3);  // two of its group missing
  EXPECT_EQ(gl_extension_state("GL_ARB_ES2_compatibility"), 1);
  EXPECT_NE(glDebugMessageInsert, nullptr);  // a loader fetches all its names after a miss
}

TEST_F(GlLoader, AnExtensionListedTwiceRunsItsGroupAgain) {
  fake.extensions = {"GL_ARB_clip_control", "GL_ARB_clip_control"};
  fake.missing = {"glClipControl"};
  gl_load_all();
  EXPECT_EQ(fake.lookups["glClipControl"], 2);
  EXPECT_EQ(gl_extension_state("GL_ARB_clip_control"), 2);
}

TEST_F(GlLoader, MissingBasicQueriesReturnZero) {
  const struct {
    const char* version;
    const char* missing;
    int major;  // the version known afterwards
  } cases[] = {
      {"4.5", "glGetString", 0},
      {"4.5", "glGetStringi", 4},
      {"3.3", "glGetIntegerv", 3},
      {"2.1", "glGetStringi", -1},  // not needed before 3.0: loads
  };
  for (const auto& c : cases) {
    gl_loader_reset();
    gl_set_proc_lookup(fake_lookup);
    fake.version = c.version;
    fake.missing = {c.missing};
    fake.extensions = {"GL_KHR_debug"};
    const int result = gl_load_all();
    if (c.major < 0) {
      EXPECT_EQ(result, 2) << c.missing;  // glGetStringi is a 3.0 core command
      continue;
    }
    EXPECT_EQ(result, 0) << c.version << " without " << c.missing;
    EXPECT_EQ(gl_version_major(), c.major) << c.missing;
    EXPECT_EQ(glViewport, nullptr) << "no core command is loaded without " << c.missing;
  }
}

TEST_F(GlLoader, StatesAreClearedByEveryLoad) {
  fake.extensions = {"GL_KHR_debug"};
  gl_load_all();
  ASSERT_EQ(gl_extension_state("GL_KHR_debug"), 1);
  fake.extensions.clear();
  gl_load_all();
  EXPECT_EQ(gl_extension_state("GL_KHR_debug"), 0);
  EXPECT_EQ(gl_extension_state("GL_not_a_row"), -1);
}

// The generated tables hold what the GL registry lists for OpenGL 1.0-3.1.
TEST_F(GlLoader, CoreTableFollowsTheRegistry) {
  const int expected[kGlCoreVersionCount] = {306, 30, 4, 46, 47, 19, 93, 6, 84, 12};
  int at = 0;
  std::set<std::string> seen;
  for (int v = 0; v < kGlCoreVersionCount; v++) {
    EXPECT_EQ(kGlCoreVersions[v].count, expected[v]) << kGlCoreVersions[v].version;
    for (int i = at; i < at + kGlCoreVersions[v].count; i++) {
      if (i > at) {
        EXPECT_LT(std::strcmp(kGlAllProcs[i - 1].name, kGlAllProcs[i].name), 0) << kGlAllProcs[i].name;
      }
    }
    at += kGlCoreVersions[v].count;
  }
  EXPECT_EQ(at, kGlCoreProcCount);
  EXPECT_EQ(kGlCoreProcCount, 647);
  EXPECT_STREQ(kGlAllProcs[0].name, "glAccum");
  EXPECT_STREQ(kGlAllProcs[305].name, "glViewport");
  for (int i = 0; i < kGlAllProcCount; i++) EXPECT_TRUE(seen.insert(kGlAllProcs[i].name).second) << kGlAllProcs[i].name;
  // Fetching the core set asks for exactly its names.
  EXPECT_EQ(gl_load_core(), 0);
  EXPECT_EQ(fake.lookups.size(), size_t(kGlCoreProcCount));
  EXPECT_EQ(fake.lookups.count("glGetStringi"), 1u);
  EXPECT_EQ(fake.lookups.count("glGetPointerv"), 1u);  // 1.1, shared with GL_KHR_debug
}

}  // namespace

}  // namespace gl_loader_test
