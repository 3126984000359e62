/*
 * Tests the manifest reader and its standalone validators. Most cases build manifest text in
 * memory, run it through mod_parse_manifest_stream via parse(), and check either the filled
 * ModPackage or the exact error string. Many start from kHead plus a feature name, the smallest
 * text the parser accepts, and append a tail so each error lands on a known line. Other tests call
 * the validators directly: version ordering, version folder names, ids, SHA-256 hex and option
 * values. A scratch-folder fixture at the end covers the file-path entry point and a file that
 * cannot be opened.
 */
#include "mods/mod_manifest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace mod_manifest_test {

namespace {

// Sixty-four lowercase hex digits, the only shape mod_valid_sha256_hex accepts: IdAndShaRules
// shows that uppercase digits, 63 or 65 characters, or a 'g' are all refused.
const std::string kSha(64, 'a');

// Nine lines; parse_with adds a tenth, so its tail starts at line 11.
const std::string kHead =
    "format_version = 1\n"
    "id = \"demo.pack\"\n"
    "version = \"1.0.0\"\n"
    "name = \"Demo\"\n"
    "[[target]]\n"
    "game_id = \"fablewick\"\n"
    "rom_sha256 = \"" + kSha + "\"\n"
    "[[feature]]\n"
    "id = \"main\"\n";

// Holds the return value, error text and package from one parse, so a test can stream err into a
// failure message whatever the verdict.
struct Parsed {
  bool ok;
  std::string err;
  ModPackage pkg;
};

// Reading from an istringstream lets the tests skip the filesystem. err starts empty, and the
// success cases compare against that.
Parsed parse(const std::string& text) {
  Parsed p;
  std::istringstream in(text);
  p.ok = mod_parse_manifest_stream(in, &p.pkg, &p.err);
  return p;
}

// kHead plus a feature name (the one required field it lacks) plus `tail`.
Parsed parse_with(const std::string& tail) { return parse(kHead + "name = \"Main\"\n" + tail); }

// Builds one manifest with every section kind and checks both the written values and the defaults
// the parser fills in: a missing feature group becomes "General", and resource patterns follow
// from the format.
TEST(ModManifest, FullManifestFillsEveryRecord) {
  // A '#' inside quotes stays part of the value, while after a value it starts a comment. The "\n"
  // escape in description becomes a real newline. The empty [[plugin]] section is accepted and
  // attaches to no feature.
  const std::string text = R"(# a comment line
format_version = 1
id = "demo.pack"   # trailing comment
version = "1.2.0+build-7"
name = "Demo # not a comment"
author = "Someone"
description = "Two\nlines"
license = "MIT"
resolver = "declarative"
save_compatibility = "compatible"

[[target]]
game_id = "fablewick"
rom_sha256 = ")" + kSha + R"("

[[feature]]
id = "main"
name = "Main"
group = "Look"
default_enabled = true
experimental = true
presentation_only = true
requires = "other.pack/base, demo.pack/extra"

[[feature]]
id = "extra"
name = "Extra"

[[plugin]]
feature = "main"
id = "shader.hook"

[[plugin]]

[[option]]
feature = "main"
id = "speed"
label = "Speed"
type = "integer"
min = -10
max = 10
step = 5
default = 5

[[option]]
feature = "main"
id = "mode"
label = "Mode"
type = "choice"
default = "b"
[[option.choice]]
value = "a"
label = "A"
[[option.choice]]
value = "b"
label = "B"

[[option]]
feature = "extra"
id = "flag"
label = "Flag"
default = true

[[external_rom]]
feature = "main"
id = "n64rom"
label = "N64 ROM"
format = "n64"
normalized_sha256 = ")" + kSha + R"("
normalized_sha1 = ")" + std::string(40, 'b') + R"("
size = 8388608
required = false
shared_key = "shared.rom"

[[resource]]
feature = "main"
id = "music"
label = "Music"
format = "folder"

[[resource]]
feature = "extra"
id = "music"
label = "Extra music"
sha256 = ")" + kSha + R"("

[[variant]]
feature = "main"
id = "hack"
module = "hack_module"
selector_group = "story"
selector_order = -2
selector_wram = "0x1FFFF=255"
boot_pokes = "0x7E10=1, 0x7E11=0x80"
boot_entry = "0x8000"
source_rom = "n64rom"
)";
  // The text has no syntax error, so ASSERT_TRUE stops here with p.err if the parser rejects it,
  // rather than failing dozens of field checks.
  const Parsed p = parse(text);
  ASSERT_TRUE(p.ok) << p.err;
  const ModPackage& m = p.pkg;
  EXPECT_EQ(m.format_version, 1);
  // engine_owned is 0 and install_folder is empty because the text came from a stream, not from an
  // installed package folder.
  EXPECT_EQ(m.engine_owned, 0);
  EXPECT_EQ(m.id, "demo.pack");
  EXPECT_EQ(m.version, "1.2.0+build-7");
  EXPECT_EQ(m.name, "Demo # not a comment");
  EXPECT_EQ(m.author, "Someone");
  EXPECT_EQ(m.description, "Two\nlines");
  EXPECT_EQ(m.license, "MIT");
  EXPECT_TRUE(m.install_folder.empty());
  ASSERT_EQ(m.targets.size(), 1u);
  EXPECT_EQ(m.targets[0].game_id, "fablewick");

  // The [[plugin]] naming "main" lands in that feature's plugins list. requires is split at commas
  // and the space after each comma is trimmed, giving two entries.
  ASSERT_EQ(m.features.size(), 2u);
  const ModFeature& f = m.features[0];
  EXPECT_EQ(f.group, "Look");
  EXPECT_EQ(f.default_enabled, 1);
  EXPECT_EQ(f.experimental, 1);
  EXPECT_EQ(f.presentation_only, 1);
  EXPECT_EQ(f.plugins, (std::vector<std::string>{"shader.hook"}));
  EXPECT_EQ(f.requirements, (std::vector<std::string>{"other.pack/base", "demo.pack/extra"}));
  EXPECT_EQ(m.features[1].group, "General");
  EXPECT_TRUE(m.features[1].plugins.empty());

  // The integer default is kept as the text "5". Options keep an empty group, unlike features. The
  // third option gives no type, yet its default = true makes it boolean with default "true".
  ASSERT_EQ(m.options.size(), 3u);
  EXPECT_EQ(m.options[0].type, kModOptionInteger);
  EXPECT_EQ(m.options[0].default_value, "5");
  EXPECT_EQ(m.options[0].min, -10);
  EXPECT_EQ(m.options[0].max, 10);
  EXPECT_EQ(m.options[0].step, 5);
  EXPECT_EQ(m.options[0].group, "");
  ASSERT_EQ(m.options[1].choices.size(), 2u);
  EXPECT_EQ(m.options[1].choices[1].value, "b");
  EXPECT_EQ(m.options[1].choices[1].label, "B");
  EXPECT_EQ(m.options[2].type, kModOptionBoolean);
  EXPECT_EQ(m.options[2].default_value, "true");

  // [[external_rom]] and [[resource]] both fill resources, in file order. The rom's format fills
  // patterns and description, a "folder" format leaves both empty, and a resource with no format
  // gets "*" and "Owner resource". required is 1 when the key is omitted and 0 only where required
  // = false.
  ASSERT_EQ(m.resources.size(), 3u);
  const ModResource& rom = m.resources[0];
  EXPECT_EQ(rom.file_patterns, "*.z64,*.v64,*.n64");
  EXPECT_EQ(rom.file_description, "Nintendo 64 ROM");
  EXPECT_EQ(rom.size, 8388608);
  EXPECT_EQ(rom.required, 0);
  EXPECT_EQ(rom.shared_key, "shared.rom");
  EXPECT_EQ(m.resources[1].file_patterns, "");  // a folder keeps empty patterns
  EXPECT_EQ(m.resources[1].file_description, "");
  EXPECT_EQ(m.resources[1].required, 1);
  EXPECT_EQ(m.resources[2].file_patterns, "*");  // same id, other feature: fine
  EXPECT_EQ(m.resources[2].file_description, "Owner resource");

  // display_name and save_namespace fall back to the id "hack". "0x1FFFF=255" splits into offset
  // 0x1FFFF and value 255. Both sides of a boot poke accept hex ("0x7E11=0x80"). No [[patch]] was
  // written, so patches stays empty.
  ASSERT_EQ(m.variants.size(), 1u);
  const ModVariant& v = m.variants[0];
  EXPECT_EQ(v.display_name, "hack");
  EXPECT_EQ(v.save_namespace, "hack");
  EXPECT_EQ(v.selector_order, -2);
  EXPECT_EQ(v.has_selector_wram, 1);
  EXPECT_EQ(v.selector_wram_offset, 0x1FFFFu);
  EXPECT_EQ(v.selector_wram_value, 255);
  ASSERT_EQ(v.boot_pokes.size(), 2u);
  EXPECT_EQ(v.boot_pokes[1].address, 0x7E11u);
  EXPECT_EQ(v.boot_entry, 0x8000u);
  EXPECT_TRUE(m.patches.empty());
}

TEST(ModManifest, FieldErrorsNameTheKeyAndLine) {
  // The cases show that booleans are lowercase only (True fails), and that requires refuses both
  // an empty string and a trailing comma. size = 0, a selector_wram offset of 0x20000, a
  // boot_entry of 0x1000000 and nine boot pokes are all refused, while the full test above accepts
  // 0x1FFFF and two pokes. Section names are trimmed before they are reported, and an unknown one
  // gets its own message.
  const struct {
    const char* tail;
    const char* err;
  } cases[] = {
      // Keys go to the section opened last: a package key after [[feature]] is unknown there.
      {"license = \"x\"", "invalid or unsupported manifest field 'license' on line 11"},
      {"default_enabled = True", "invalid or unsupported manifest field 'default_enabled' on line 11"},
      {"requires = \"\"", "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires = \"a/b,\"", "invalid or unsupported manifest field 'requires' on line 11"},
      {"\n[[resource]]\nsize = 0", "invalid or unsupported manifest field 'size' on line 13"},
      {"[[variant]]\nselector_wram = \"0x20000=1\"", "invalid or unsupported manifest field 'selector_wram' on line 12"},
      {"[[variant]]\nboot_entry = 0x1000000", "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {"[[variant]]\nboot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"",
       "invalid or unsupported manifest field 'boot_pokes' on line 12"},
      {"[[option]]\ntype = \"float\"", "invalid or unsupported manifest field 'type' on line 12"},
      {"[[option]]\ndefault = 1.5", "invalid or unsupported manifest field 'default' on line 12"},
      {"[[target]]\ngame_id = fablewick", "invalid or unsupported manifest field 'game_id' on line 12"},
      {"[[plugin]]\nname = \"x\"", "invalid or unsupported manifest field 'name' on line 12"},
      {"[feature.values]", "invalid manifest line 11"},
      {"just words", "invalid manifest line 11"},
      {"[[]]", "unsupported manifest section [[]]"},
      {"[[ features ]]", "unsupported manifest section [[features]]"},
  };
  // Each case is checked for both the verdict and the exact text, so a change of wording also
  // fails here.
  for (const auto& c : cases) {
    const Parsed p = parse_with(c.tail);
    EXPECT_FALSE(p.ok) << c.tail;
    EXPECT_EQ(p.err, c.err) << c.tail;
  }
  // Top-level keys of their own kind.
  const struct {
    const char* line;
    const char* key;
  } top[] = {
      {"format_version = 2", "format_version"},
      {"version = 1.0.0", "version"},
      {"resolver = \"imperative\"", "resolver"},
      {"save_compatibility = 3", "save_compatibility"},
      {"format_version = \"1\"", "format_version"},
      {"homepage = \"x\"", "homepage"},
  };
  for (const auto& c : top) {
    const Parsed p = parse(std::string(c.line) + "\n" + kHead);
    EXPECT_EQ(p.err, std::string("invalid or unsupported manifest field '") + c.key + "' on line 1") << c.line;
  }
  // A byte-order mark is not white space: the first key carries it.
  EXPECT_EQ(parse("\xEF\xBB\xBF" + kHead).err, "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1");
}

TEST(ModManifest, VersionsOrderByTheirNumbersThenByteWise) {
  // Each row is older than the next.
  const char* const ordered[] = {"0.9", "0.10", "1", "1.0", "1.0.0", "1.0.0-beta", "1.0.0-rc", "1.2",
                                 "1.9.0", "1.10.0", "01.10.1", "1.10.2", "2", "10", "99999999999999999999"};
  // Checking every ordered pair against i < j tests strictness as well: no entry is less than
  // itself, and each pair is ordered one way only.
  for (size_t i = 0; i < std::size(ordered); ++i)
    for (size_t j = 0; j < std::size(ordered); ++j)
      EXPECT_EQ(mod_version_less(ordered[i], ordered[j]), i < j) << ordered[i] << " vs " << ordered[j];
  EXPECT_FALSE(mod_version_less("1.0", "1.0"));
  // With no digits to compare, "a" and "b" fall back to byte order.
  EXPECT_TRUE(mod_version_less("a", "b")) << "no numbers: byte-wise";
}

// A version names a folder under packages/<id>/: only one harmless path
// component gets through, and refusing it is a field error on its line.
TEST(ModManifest, VersionMustBeOneSafeFolderName) {
  // A version may be 1 to 31 characters drawn from letters, digits, '.', '-', '_' and '+'. It must
  // not start with a dot, so "..", "." and ".hidden" are refused. Separators, spaces, a colon and
  // non-ASCII bytes are refused too.
  const struct {
    std::string version;
    bool ok;
  } cases[] = {
      {"1.0.0", true},
      {"2024-01_beta+3", true},
      {std::string(31, '9'), true},
      {std::string(32, '9'), false},
      {"../../x", false},
      {"..", false},
      {".", false},
      {".hidden", false},
      {"a/b", false},
      {"a\\b", false},
      {"1.0 beta", false},
      {"v\xC3\xA9", false},
      {"x:y", false},
      {"", false},  // written but empty: a bad value, not a missing field
  };
  for (const auto& c : cases) {
    std::string text = kHead + "name = \"Main\"\n";
    text.replace(text.find("\"1.0.0\""), 7, toml_quote_string(c.version));
    const Parsed p = parse(text);
    EXPECT_EQ(p.ok, c.ok) << c.version << ": " << p.err;
    if (!c.ok) {
      EXPECT_EQ(p.err, "invalid or unsupported manifest field 'version' on line 3") << c.version;
    }
    // The standalone validator must agree with the parser on every case.
    EXPECT_EQ(mod_valid_version(c.version), c.ok) << c.version;
  }
}

// The table accepts lowercase letters, digits, '.', '-' and '_', from 1 up to 96 characters. It
// refuses uppercase, a leading or trailing dot, spaces and slashes.
TEST(ModManifest, IdAndShaRules) {
  const struct {
    std::string id;
    bool ok;
  } ids[] = {
      {"a", true},       {"pack-1.x_y", true}, {std::string(96, 'a'), true}, {std::string(97, 'a'), false},
      {"", false},       {"Pack", false},      {".pack", false},             {"pack.", false},
      {"pa ck", false},  {"pa/ck", false},
  };
  for (const auto& c : ids) EXPECT_EQ(mod_valid_id(c.id), c.ok) << c.id;
  EXPECT_TRUE(mod_valid_sha256_hex(kSha));
  EXPECT_TRUE(mod_valid_sha256_hex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(mod_valid_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(mod_valid_sha256_hex(std::string(63, 'a')));
  EXPECT_FALSE(mod_valid_sha256_hex(std::string(65, 'a')));
  EXPECT_FALSE(mod_valid_sha256_hex(std::string(63, 'a') + "g"));
}

// These refusals carry no line number. They cover duplicates, cross-references between sections,
// and option defaults checked against their ranges.
TEST(ModManifest, ChecksAtTheEndOfTheFile) {
  // With no type, opt is boolean with default "false". As an integer, min 0, max 10 and step 5
  // allow 0, 5 and 10, so default 3 is refused and the string "10" is accepted. A step of 0 or -5
  // leaves no valid value, and an integer with no range given refuses its default too.
  const std::string opt = "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Speed\"\n";
  const std::string res = "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n";
  // A plain relative file is accepted. "..", a leading '/' or '\', a drive letter and an empty
  // name are all refused.
  const std::string patch = "[[patch]]\nfeature = \"main\"\nid = \"p\"\n";
  // Variant ids must be unique even across features. source_rom may name a plain [[resource]] of
  // the same feature, and a named patch must be declared by that feature.
  const std::string var = "[[variant]]\nfeature = \"main\"\nmodule = \"m\"\n";
  const struct {
    std::string tail;
    const char* err;  // null: accepted
  } cases[] = {
      {"[[feature]]\nid = \"main\"\nname = \"Again\"", "manifest has an invalid or duplicate feature"},
      {"[[feature]]\nid = \"Upper\"\nname = \"U\"", "manifest has an invalid or duplicate feature"},
      {"[[feature]]\nid = \"nameless\"", "manifest has an invalid or duplicate feature"},
      {"[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"", "manifest has an invalid target"},
      {"[[target]]\nrom_sha256 = \"" + kSha + "\"", "manifest has an invalid target"},
      // Options.
      {opt, nullptr},  // boolean, default "false"
      {opt + "type = \"integer\"", "Speed is outside its allowed range"},
      {opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 0", nullptr},
      {opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = \"10\"", nullptr},
      {opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 3", "Speed is outside its allowed range"},
      {opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 0\ndefault = 0", "Speed is outside its allowed range"},
      {opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = -5\ndefault = 0", "Speed is outside its allowed range"},
      {opt + "default = \"yes\"", "Speed must be true or false"},
      {opt + "type = \"choice\"", "Speed has an unknown choice"},
      {opt + "type = \"choice\"\ndefault = \"x\"\n[[option.choice]]\nvalue = \"x\"", "choice option has no valid choices"},
      {opt + "feature = \"nope\"", "manifest has an invalid option"},
      {opt + "label = \"\"", "manifest has an invalid option"},
      {opt + opt, "manifest has an invalid option"},
      {"[[option.choice]]\nvalue = \"x\"", "option.choice appears before option"},
      // Resources.
      {res, nullptr},
      {res + res, "manifest has an invalid resource"},
      {res + "feature = \"other\"", "manifest has an invalid resource"},
      {res + "shared_key = \"Bad\"", "manifest has an invalid shared resource key or sha256"},
      {res + "normalized_sha256 = \"abc\"", "manifest has an invalid shared resource key or sha256"},
      {res + "normalized_sha1 = \"" + std::string(40, 'A') + "\"", "manifest has an invalid resource sha1"},
      {res + "sha256 = \"" + std::string(64, 'g') + "\"", "manifest has an invalid resource sha256"},
      // Plugins must follow the feature they name.
      {"[[plugin]]\nfeature = \"later\"\nid = \"p\"\n[[feature]]\nid = \"later\"\nname = \"L\"",
       "plugin has an invalid feature or id"},
      {"[[plugin]]\nfeature = \"main\"\nid = \"Bad\"", "plugin has an invalid feature or id"},
      {"[[plugin]]\nid = \"p\"", "plugin has an invalid feature or id"},
      // Patches.
      {patch + "file = \"p.bps\"", nullptr},
      {patch + "file = \"../p.bps\"", "manifest has an invalid patch"},
      {patch + "file = \"a..b.bps\"", "manifest has an invalid patch"},
      {patch + "file = \"/p.bps\"", "manifest has an invalid patch"},
      {patch + "file = \"\\\\p.bps\"", "manifest has an invalid patch"},
      {patch + "file = \"C:p.bps\"", "manifest has an invalid patch"},
      {patch + "file = \"\"", "manifest has an invalid patch"},
      {patch + "file = \"p.bps\"\ntarget_sha256 = \"x\"", "manifest has an invalid patch target_sha256"},
      // Variants.
      {var + "id = \"v\"", nullptr},
      {var + "id = \"v\"\n" + var + "id = \"v\"", "manifest has an invalid or duplicate variant"},
      {"[[feature]]\nid = \"b\"\nname = \"B\"\n" + var + "id = \"v\"\n" + var + "feature = \"b\"\nid = \"v\"",
       "manifest has an invalid or duplicate variant"},
      {var + "id = \"v\"\nmodule = \"\"", "manifest has an invalid or duplicate variant"},
      {var + "id = \"v\"\nsource_rom = \"r\"\n" + res, nullptr},  // a plain [[resource]] is a fine source
      {var + "id = \"v\"\nsource_rom = \"none\"",
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {var + "id = \"v\"\npatch = \"p\"\n" + patch + "file = \"p.bps\"", nullptr},
      {var + "id = \"v\"\npatch = \"q\"", "variant 'v' names a patch that is not declared by its feature"},
  };
  // stderr is captured because [[patch]] cases print a deprecation line, and this test checks only
  // results.
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const Parsed p = parse_with(c.tail);
    testing::internal::GetCapturedStderr();
    if (c.err) {
      EXPECT_FALSE(p.ok) << c.tail;
      EXPECT_EQ(p.err, c.err) << c.tail;
    } else {
      EXPECT_TRUE(p.ok) << c.tail << "\n-> " << p.err;
    }
  }
}

// Dropping any one of the four package keys gives the same generic message, as does a manifest
// with no target, one with no feature, or empty text.
TEST(ModManifest, MissingPackageFields) {
  const char* removed[] = {"format_version = 1\n", "id = \"demo.pack\"\n", "version = \"1.0.0\"\n", "name = \"Demo\"\n"};
  for (const char* line : removed) {
    std::string text = kHead + "name = \"Main\"\n";
    // Each removed line occurs once: the package's id and name differ from the feature's, so find
    // hits the package line.
    text.erase(text.find(line), std::string(line).size());
    EXPECT_EQ(parse(text).err, "manifest is missing required package fields") << line;
  }
  EXPECT_EQ(parse("format_version = 1\nid = \"p\"\nversion = \"1\"\nname = \"P\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n").err,
            "manifest is missing required package fields");
  EXPECT_EQ(parse("format_version = 1\nid = \"p\"\nversion = \"1\"\nname = \"P\"\n[[target]]\ngame_id = \"g\"\n").err,
            "manifest is missing required package fields");
  EXPECT_EQ(parse("").err, "manifest is missing required package fields");
}

// Repeating a key replaces the earlier value. For list fields the new list replaces the old one
// rather than extending it: requires ends as {"e/f"} and boot_pokes as one entry.
TEST(ModManifest, LaterKeysWinAndListsAreReplaced) {
  const Parsed p = parse_with(
      "requires = \"a/b, c/d\"\nrequires = \"e/f\"\n[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"m\"\n"
      "boot_pokes = \"1=1,2=2\"\nboot_pokes = \"3=3\"\nmodule = \"n\"");
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(p.pkg.features[0].requirements, (std::vector<std::string>{"e/f"}));
  ASSERT_EQ(p.pkg.variants[0].boot_pokes.size(), 1u);
  EXPECT_EQ(p.pkg.variants[0].module, "n");
}

// The value rule is min + k*step within [min, max], checked across the full int64 range. INT64_MAX
// - INT64_MIN = 2^64 - 1 is divisible by 3, so both ends pass. 0 - INT64_MIN = 2^63, which leaves
// remainder 2 when divided by 3, so 0 is refused.
TEST(ModManifest, OptionValueRuleAcrossTheWholeRange) {
  ModOption o;
  o.label = "Big";
  o.type = kModOptionInteger;
  o.min = INT64_MIN;
  o.max = INT64_MAX;
  o.step = 3;
  std::string err;
  // INT64_MAX - INT64_MIN = 2^64 - 1, a multiple of 3.
  EXPECT_TRUE(mod_check_option_value(o, "9223372036854775807", &err)) << err;
  EXPECT_TRUE(mod_check_option_value(o, "-9223372036854775808", &err)) << err;
  EXPECT_FALSE(mod_check_option_value(o, "0", &err));
  EXPECT_EQ(err, "Big is outside its allowed range");
  // A minimum above the maximum leaves no valid value.
  o.min = 5;
  o.max = 1;
  o.step = 1;
  // A null error pointer is accepted; the verdict is still returned.
  for (const char* v : {"1", "3", "5"}) EXPECT_FALSE(mod_check_option_value(o, v, nullptr)) << v;
  o.label = "";
  EXPECT_FALSE(mod_check_option_value(o, "nope", &err));
  // The message is the label followed by a fixed phrase, so an empty label leaves a leading space.
  // A non-numeric text falls under the same range message.
  EXPECT_EQ(err, " is outside its allowed range");
  o.type = kModOptionChoice;
  o.choices = {{"x", "X"}};
  // Choices match on value, not label, and case-sensitively.
  EXPECT_TRUE(mod_check_option_value(o, "x", nullptr));
  EXPECT_FALSE(mod_check_option_value(o, "X", nullptr));
}

// A [[patch]] is still accepted, and its file keeps its subfolder path. The test checks that
// stderr gets exactly one warning line for it.
TEST(ModManifest, DeprecatedPatchesAreAcceptedWithOneLine) {
  testing::internal::CaptureStderr();
  const Parsed p = parse_with("[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"patches/p.bps\"");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(log,
            "corvelquin: package 'demo.pack': [[patch]] patched-ROM recompilation is deprecated; reimplement "
            "ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n");
  ASSERT_EQ(p.pkg.patches.size(), 1u);
  EXPECT_EQ(p.pkg.patches[0].file, "patches/p.bps");
}

class ModManifestFile : public ScratchFolderTest {};

TEST_F(ModManifestFile, ReadsFilesAndReportsOnesItCannotOpen) {
  // The last line ends with CRLF. The check below shows the '\r' is trimmed off the feature name.
  write_text(path("manifest.toml"), kHead + "name = \"Main\"\r\n");
  ModPackage pkg;
  std::string err;
  EXPECT_TRUE(mod_parse_manifest(path("manifest.toml"), &pkg, &err)) << err;
  EXPECT_EQ(pkg.features[0].name, "Main");  // CRLF endings trim away

  ModPackage none;
  // An unopenable path fails before any parsing, with the path appended to the message.
  EXPECT_FALSE(mod_parse_manifest(path("missing.toml"), &none, &err));
  EXPECT_EQ(err, "cannot open manifest: " + path("missing.toml"));
}

}  // namespace

}  // namespace mod_manifest_test
