/*
 * Reads a package manifest, a small subset of TOML, into a ModPackage and then checks the whole
 * package before accepting it. mod_parse_manifest opens the file and hands it to
 * mod_parse_manifest_stream, which reads it one line at a time. Each [[name]] header appends a
 * fresh record to the matching vector and switches the current Section. Each key = value line then
 * goes to that section's setter, which writes into the last record appended; plugin keys are held
 * aside until the section closes. check_package then checks cross-references, uniqueness and
 * hashes, and fills default fields. The same file holds the id and version rules, the version
 * ordering and the option-value check that check_package relies on.
 */
#include "mods/mod_manifest.h"

#include <cstdio>
#include <fstream>

#include "base/host_log.h"

namespace {

// Which record the next key = value line writes to. kTop covers the lines before the first header;
// after that, each header sets the section until the next one.
enum Section { kTop, kTarget, kFeature, kOption, kChoice, kPlugin, kResource, kVariant, kPatch };

// The plugin of an open [[plugin]] section, attached to its feature at the
// next header or at the end of the file.
struct PendingPlugin {
  // The id of the feature the plugin joins, matched against ModFeature::id when the plugin is
  // attached.
  std::string feature;
  // The plugin's own id, held to mod_valid_id only when a feature with the named id is found.
  std::string id;
};

// Pairs a manifest key with a pointer to a string member of Rec, so a single table lookup serves
// every plain string key of a section.
template <typename Rec>
struct StringKey {
  const char* key;
  std::string Rec::*field;
};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Needs the exact length and only 0-9 and a-f, so upper-case hex fails; it serves both the
// 64-digit SHA-256 rule and the 40-digit SHA-1 rule.
bool all_lower_hex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!is_lower_hex(c)) return false;
  return true;
}

// Stores a quoted value into a field; the field keeps its value on failure.
bool mod_manifest_set_string(std::string_view value, std::string* field) {
  std::string s;
  if (!toml_parse_string(value, &s)) return false;
  *field = std::move(s);
  return true;
}

// Looks `key` up among the record's plain string keys. -1 when it is not one
// of them, else whether the value was stored.
template <typename Rec, size_t N>
int set_listed_string(const StringKey<Rec> (&keys)[N], Rec* rec, std::string_view key, std::string_view value) {
  // Keys are compared exactly. A repeated key in one section overwrites the earlier value, so the
  // last one wins.
  for (const StringKey<Rec>& k : keys)
    if (key == k.key) return mod_manifest_set_string(value, &(rec->*k.field)) ? 1 : 0;
  return -1;
}

// Stores 0 or 1 in the byte field; on a parse failure the field is left as it was.
bool set_bool(std::string_view value, uint8_t* field) {
  bool b;
  if (!toml_parse_bool(value, &b)) return false;
  *field = b ? 1 : 0;
  return true;
}

// Any key not handled here returns false, so an unknown top-level key fails the whole parse.
bool set_top_key(ModPackage* p, std::string_view key, std::string_view value) {
  static const StringKey<ModPackage> strings[] = {
      {"id", &ModPackage::id},           {"name", &ModPackage::name},       {"author", &ModPackage::author},
      {"description", &ModPackage::description}, {"license", &ModPackage::license},
  };
  // r is -1 when the key is not a plain string key. Otherwise it is 1 when the value was stored
  // and 0 when the quoted value did not parse.
  if (int r = set_listed_string(strings, p, key, value); r >= 0) return r == 1;
  std::string s;
  if (key == "format_version") {
    int64_t v;
    // Only format version 1 is accepted; a file that says 2 is refused on this line.
    if (!toml_parse_i64(value, &v) || v != 1) return false;
    p->format_version = 1;
    return true;
  }
  if (key == "version") {
    // The version becomes a folder name under packages/<id>/; an empty one
    // names none and is refused like any other bad value.
    if (!toml_parse_string(value, &s) || !mod_valid_version(s)) return false;
    p->version = std::move(s);
    return true;
  }
  // resolver and save_compatibility are checked and then dropped: resolver must be the string
  // "declarative", and save_compatibility only needs to be a valid string.
  if (key == "resolver") return toml_parse_string(value, &s) && s == "declarative";
  if (key == "save_compatibility") return toml_parse_string(value, &s);
  return false;
}

bool set_target_key(ModTarget* t, std::string_view key, std::string_view value) {
  static const StringKey<ModTarget> strings[] = {{"game_id", &ModTarget::game_id}, {"rom_sha256", &ModTarget::rom_sha256}};
  // Comparing with 1 makes both an unknown key (-1) and a bad value (0) fail.
  return set_listed_string(strings, t, key, value) == 1;
}

bool set_feature_key(ModFeature* f, std::string_view key, std::string_view value) {
  static const StringKey<ModFeature> strings[] = {
      {"id", &ModFeature::id},
      {"name", &ModFeature::name},
      {"description", &ModFeature::description},
      {"group", &ModFeature::group},
  };
  if (int r = set_listed_string(strings, f, key, value); r >= 0) return r == 1;
  if (key == "default_enabled") return set_bool(value, &f->default_enabled);
  if (key == "presentation_only") return set_bool(value, &f->presentation_only);
  if (key == "experimental") return set_bool(value, &f->experimental);
  // The quoted text is split into feature references, and the new list replaces any list an
  // earlier requires line gave.
  if (key == "requires") {
    std::string s;
    std::vector<std::string> refs;
    if (!toml_parse_string(value, &s) || !toml_parse_feature_refs(s, &refs)) return false;
    f->requirements = std::move(refs);
    return true;
  }
  return false;
}

bool set_option_key(ModOption* o, std::string_view key, std::string_view value) {
  static const StringKey<ModOption> strings[] = {
      {"feature", &ModOption::feature},         {"id", &ModOption::id},       {"label", &ModOption::label},
      {"description", &ModOption::description}, {"group", &ModOption::group},
  };
  if (int r = set_listed_string(strings, o, key, value); r >= 0) return r == 1;
  std::string s;
  if (key == "type") {
    if (!toml_parse_string(value, &s)) return false;
    if (s == "boolean") o->type = kModOptionBoolean;
    else if (s == "choice") o->type = kModOptionChoice;
    else if (s == "integer") o->type = kModOptionInteger;
    else return false;
    return true;
  }
  if (key == "default") {
    // A string, else a bare boolean, else a bare integer; kept as text.
    bool b;
    int64_t v;
    // Tried in the order string, boolean, integer, so a quoted "5" and a bare 5 both end up as the
    // text 5, and a bare true ends up as "true".
    if (toml_parse_string(value, &s)) o->default_value = std::move(s);
    else if (toml_parse_bool(value, &b)) o->default_value = b ? "true" : "false";
    else if (toml_parse_i64(value, &v)) o->default_value = std::to_string(v);
    else return false;
    return true;
  }
  // min, max and step share one integer parse, and any other key gives nullptr and fails. No order
  // between min and max is checked here, but if min > max no value can pass
  // mod_check_option_value, so the default check in check_package then refuses the option.
  int64_t* number = key == "min" ? &o->min : key == "max" ? &o->max : key == "step" ? &o->step : nullptr;
  return number && toml_parse_i64(value, number);
}

bool set_choice_key(ModChoice* c, std::string_view key, std::string_view value) {
  static const StringKey<ModChoice> strings[] = {{"value", &ModChoice::value}, {"label", &ModChoice::label}};
  return set_listed_string(strings, c, key, value) == 1;
}

bool set_plugin_key(PendingPlugin* p, std::string_view key, std::string_view value) {
  static const StringKey<PendingPlugin> strings[] = {{"feature", &PendingPlugin::feature}, {"id", &PendingPlugin::id}};
  return set_listed_string(strings, p, key, value) == 1;
}

bool set_resource_key(ModResource* r, std::string_view key, std::string_view value) {
  static const StringKey<ModResource> strings[] = {
      {"feature", &ModResource::feature},
      {"id", &ModResource::id},
      {"label", &ModResource::label},
      {"description", &ModResource::description},
      {"format", &ModResource::format},
      {"identity", &ModResource::identity},
      {"normalized_sha1", &ModResource::normalized_sha1},
      {"sha256", &ModResource::sha256},
      {"normalized_sha256", &ModResource::normalized_sha256},
      {"shared_key", &ModResource::shared_key},
      {"file_patterns", &ModResource::file_patterns},
      {"file_description", &ModResource::file_description},
  };
  if (int res = set_listed_string(strings, r, key, value); res >= 0) return res == 1;
  if (key == "size") {
    int64_t v;
    // A size must be positive; a 0 or a negative value refuses the line.
    if (!toml_parse_i64(value, &v) || v <= 0) return false;
    r->size = v;
    return true;
  }
  if (key == "required") return set_bool(value, &r->required);
  return false;
}

bool set_variant_key(ModVariant* v, std::string_view key, std::string_view value) {
  static const StringKey<ModVariant> strings[] = {
      {"feature", &ModVariant::feature},
      {"id", &ModVariant::id},
      {"display_name", &ModVariant::display_name},
      {"module", &ModVariant::module},
      {"save_namespace", &ModVariant::save_namespace},
      {"selector_group", &ModVariant::selector_group},
      {"source_rom", &ModVariant::source_rom},
      {"patch", &ModVariant::patch},
  };
  if (int r = set_listed_string(strings, v, key, value); r >= 0) return r == 1;
  std::string s;
  if (key == "selector_order") return toml_parse_i64(value, &v->selector_order);
  if (key == "selector_wram") {
    // The quoted text gives both an offset and a byte. has_selector_wram records that the key was
    // present at all, apart from whatever numbers it held.
    if (!toml_parse_string(value, &s) || !toml_parse_offset_byte(s, &v->selector_wram_offset, &v->selector_wram_value))
      return false;
    v->has_selector_wram = 1;
    return true;
  }
  if (key == "boot_pokes") {
    std::vector<ModBootPoke> pokes;
    if (!toml_parse_string(value, &s) || !toml_parse_poke_list(s, &pokes)) return false;
    v->boot_pokes = std::move(pokes);
    return true;
  }
  if (key == "boot_entry") {
    uint32_t entry;
    // The entry must fit in 24 bits: 0xFFFFFF passes and 0x1000000 fails.
    if (!toml_parse_u32(value, &entry) || entry >= 0x1000000) return false;
    v->boot_entry = entry;
    return true;
  }
  return false;
}

bool set_patch_key(ModPatch* p, std::string_view key, std::string_view value) {
  static const StringKey<ModPatch> strings[] = {
      {"feature", &ModPatch::feature},
      {"id", &ModPatch::id},
      {"file", &ModPatch::file},
      {"target_sha256", &ModPatch::target_sha256},
  };
  return set_listed_string(strings, p, key, value) == 1;
}

// Linear search that returns the first feature with the id. check_package later makes sure feature
// ids are unique.
const ModFeature* find_feature(const ModPackage& p, std::string_view id) {
  for (const ModFeature& f : p.features)
    if (f.id == id) return &f;
  return nullptr;
}

// Hands the pending plugin to the first feature of its id, which must be
// declared before the [[plugin]] section. A section with neither key adds
// nothing.
bool mod_manifest_attach_plugin(ModPackage* p, PendingPlugin* pending) {
  if (pending->feature.empty() && pending->id.empty()) return true;
  // Only features parsed so far are searched, so a plugin that names a later feature fails.
  // Clearing pending after a successful attach means the attach at the next header or at end of
  // file adds nothing twice.
  for (ModFeature& f : p->features) {
    if (f.id != pending->feature) continue;
    if (!mod_valid_id(pending->id)) return false;
    f.plugins.push_back(pending->id);
    *pending = PendingPlugin{};
    return true;
  }
  return false;
}

// Always returns false, so callers can write return fail(...); err may be null.
bool fail(std::string* err, std::string message) {
  if (err) *err = std::move(message);
  return false;
}

// The checks that need the whole file, in order; the first failure wins.
bool check_package(ModPackage* p, std::string* err) {
  // An absent key leaves its field empty or unset, so a missing format_version, id, version or
  // name fails here. The same happens when a file has no [[target]] or no [[feature]].
  if (p->format_version != 1 || !mod_valid_id(p->id) || p->version.empty() || p->name.empty() ||
      p->targets.empty() || p->features.empty())
    return fail(err, "manifest is missing required package fields");

  for (const ModTarget& t : p->targets)
    if (t.game_id.empty() || !mod_valid_sha256_hex(t.rom_sha256)) return fail(err, "manifest has an invalid target");

  for (size_t i = 0; i < p->features.size(); ++i) {
    const ModFeature& f = p->features[i];
    bool ok = mod_valid_id(f.id) && !f.name.empty();
    // Each feature is compared only with the ones before it, so it is the second of two equal ids
    // that gets refused.
    for (size_t j = 0; ok && j < i; ++j) ok = p->features[j].id != f.id;
    if (!ok) return fail(err, "manifest has an invalid or duplicate feature");
  }

  for (size_t i = 0; i < p->options.size(); ++i) {
    const ModOption& o = p->options[i];
    // Options are keyed by the pair (feature, id), so two features may each have an option with
    // the same id.
    bool ok = find_feature(*p, o.feature) && mod_valid_id(o.id) && !o.label.empty();
    for (size_t j = 0; ok && j < i; ++j) ok = !(p->options[j].feature == o.feature && p->options[j].id == o.id);
    if (!ok) return fail(err, "manifest has an invalid option");
    // The default must itself be a legal value. For boolean and choice options this means an
    // option with no default key always fails, because an empty text is neither true nor false and
    // choices with empty values are refused just below.
    if (!mod_check_option_value(o, o.default_value, err)) return false;
    if (o.type == kModOptionChoice) {
      ok = !o.choices.empty();
      for (const ModChoice& c : o.choices) ok = ok && !c.value.empty() && !c.label.empty();
      if (!ok) return fail(err, "choice option has no valid choices");
    }
  }

  for (size_t i = 0; i < p->resources.size(); ++i) {
    ModResource& r = p->resources[i];
    // The shared key and normalized hash are checked before feature and id, so their message wins
    // when both are wrong.
    if ((!r.shared_key.empty() && !mod_valid_id(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !mod_valid_sha256_hex(r.normalized_sha256)))
      return fail(err, "manifest has an invalid shared resource key or sha256");
    bool ok = find_feature(*p, r.feature) && mod_valid_id(r.id) && !r.label.empty();
    for (size_t j = 0; ok && j < i; ++j) ok = !(p->resources[j].feature == r.feature && p->resources[j].id == r.id);
    if (!ok) return fail(err, "manifest has an invalid resource");
    if (!r.normalized_sha1.empty() && !all_lower_hex(r.normalized_sha1, 40))
      return fail(err, "manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !mod_valid_sha256_hex(r.sha256)) return fail(err, "manifest has an invalid resource sha256");
    // n64 resources get their ROM defaults first, so the generic defaults below find these fields
    // already filled. For example, format "n64" gives "*.z64,*.v64,*.n64", while an empty format
    // gives "*" and "Owner resource". Resources with format directory or folder get no defaults at
    // all.
    if (r.format == "n64") {
      if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
      if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
    }
    if (r.format != "directory" && r.format != "folder") {
      if (r.file_patterns.empty()) r.file_patterns = "*";
      if (r.file_description.empty()) r.file_description = "Owner resource";
    }
  }

  for (size_t i = 0; i < p->patches.size(); ++i) {
    const ModPatch& pt = p->patches[i];
    // The patch file must be a relative path inside the package: no "..", no leading slash or
    // backslash, and no colon. The empty test comes first, so pt.file[0] is only read when the
    // name has a character.
    bool ok = !pt.file.empty() && pt.file.find("..") == std::string::npos && pt.file[0] != '/' && pt.file[0] != '\\' &&
              pt.file.find(':') == std::string::npos && find_feature(*p, pt.feature) && mod_valid_id(pt.id);
    for (size_t j = 0; ok && j < i; ++j) ok = !(p->patches[j].feature == pt.feature && p->patches[j].id == pt.id);
    if (!ok) return fail(err, "manifest has an invalid patch");
    if (!pt.target_sha256.empty() && !mod_valid_sha256_hex(pt.target_sha256))
      return fail(err, "manifest has an invalid patch target_sha256");
  }

  for (size_t i = 0; i < p->variants.size(); ++i) {
    ModVariant& v = p->variants[i];
    bool ok = find_feature(*p, v.feature) && mod_valid_id(v.id) && !v.module.empty();
    // Variant ids must be unique across the whole package, unlike options, resources and patches,
    // which are unique only within one feature.
    for (size_t j = 0; ok && j < i; ++j) ok = p->variants[j].id != v.id;
    if (!ok) return fail(err, "manifest has an invalid or duplicate variant");
    // Display name and save namespace fall back to the variant id when not given.
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    if (!v.source_rom.empty()) {
      bool found = false;
      // Any resource of the same feature matches, whether it came from a [[resource]] or an
      // [[external_rom]] header.
      for (const ModResource& r : p->resources) found = found || (r.feature == v.feature && r.id == v.source_rom);
      if (!found) return fail(err, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    }
    if (!v.patch.empty()) {
      bool found = false;
      for (const ModPatch& pt : p->patches) found = found || (pt.feature == v.feature && pt.id == v.patch);
      if (!found) return fail(err, "variant '" + v.id + "' names a patch that is not declared by its feature");
    }
  }

  // The warning is printed only once every check has passed, and the manifest is still accepted.
  if (!p->patches.empty())
    host_say(stderr,
             "corvelquin: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
             "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
             p->id.c_str());
  return true;
}

}  // namespace

// An id is 1 to 96 characters of a-z, 0-9, '-', '.' and '_', and must not start or end with a dot.
// For example "a.b-c" passes, while ".a" and "A" fail.
bool mod_valid_id(std::string_view text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

bool mod_valid_sha256_hex(std::string_view text) { return all_lower_hex(text, 64); }

// A version is 1 to 31 characters that may also use upper case and '+', and it may end with a dot
// but not start with one. Since the version names a folder, this also rules out "." and "..".
bool mod_valid_version(std::string_view text) {
  if (text.empty() || text.size() > 31 || text.front() == '.') return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '+' || c == '-'))
      return false;
  return true;
}

namespace {

// The next run of digits at or after `at`, leading zeros dropped; false
// when none is left.
bool next_number(std::string_view text, size_t* at, std::string_view* number) {
  // Skips every non-digit, so separators such as '.', '-' or letters all split numbers. For
  // example, in "v1.010" the first call gives "1" and the next gives "10".
  size_t i = *at;
  while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
  if (i == text.size()) return false;
  size_t end = i;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  size_t first = i;
  while (first + 1 < end && text[first] == '0') ++first;
  *number = text.substr(first, end - first);
  *at = end;
  return true;
}

}  // namespace

// Numbers are compared as digit strings, never as integers, so very long runs cannot overflow. A
// shorter run is smaller, and runs of equal length compare as text. For example "1.9" < "1.10"
// because "9" is shorter than "10", and "1.2" < "1.2.1" because it runs out of numbers first. When
// every number matches, the plain text decides, so "1.0" < "1.0-beta".
bool mod_version_less(std::string_view a, std::string_view b) {
  size_t ia = 0, ib = 0;
  for (;;) {
    std::string_view na, nb;
    const bool more_a = next_number(a, &ia, &na), more_b = next_number(b, &ib, &nb);
    if (!more_a || !more_b) {
      if (more_a != more_b) return more_b;  // the shorter list of numbers first
      break;
    }
    if (na.size() != nb.size()) return na.size() < nb.size();
    if (na != nb) return na < nb;
  }
  return a < b;
}

bool mod_check_option_value(const ModOption& option, std::string_view value, std::string* err) {
  switch (option.type) {
    case kModOptionBoolean:
      // Only the exact lower-case words are accepted; "True" and "1" fail.
      if (value == "true" || value == "false") return true;
      return fail(err, option.label + " must be true or false");
    case kModOptionChoice:
      // Matches a choice's value, not its label.
      for (const ModChoice& c : option.choices)
        if (c.value == value) return true;
      return fail(err, option.label + " has an unknown choice");
    default: {
      // The value must be inside [min, max] and reachable from min in whole steps, and step must
      // be positive. For example, with min -5, max 5 and step 5, the value 0 gives (0 - -5) % 5 =
      // 0 and passes, while 1 fails.
      int64_t v;
      // min <= v, so v - min fits in 64 unsigned bits even across the whole range.
      if (toml_parse_i64(value, &v) && v >= option.min && v <= option.max && option.step > 0 &&
          (uint64_t(v) - uint64_t(option.min)) % uint64_t(option.step) == 0)
        return true;
      return fail(err, option.label + " is outside its allowed range");
    }
  }
}

bool mod_parse_manifest_stream(std::istream& in, ModPackage* p, std::string* err) {
  Section section = kTop;
  PendingPlugin pending;
  std::string raw;
  // line_no counts blank and comment lines too, so error messages give the file's real line.
  for (int line_no = 1; std::getline(in, raw); ++line_no) {
    const std::string line = toml_trim(toml_strip_comment(raw));
    if (line.empty()) continue;

    // A header needs at least "[[" and "]]". "[[]]" gives an empty name, which is unsupported. A
    // single-bracket [table] line has no '=' and fails below as an invalid line.
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
      // The pending plugin belongs to the section being closed, so it is attached before the new
      // header changes the section.
      if (section == kPlugin && !mod_manifest_attach_plugin(p, &pending))
        return fail(err, "plugin has an invalid feature or id");
      const std::string name = toml_trim(std::string_view(line).substr(2, line.size() - 4));
      if (name == "target") {
        p->targets.emplace_back();
        section = kTarget;
      } else if (name == "feature") {
        p->features.emplace_back();
        section = kFeature;
      } else if (name == "option") {
        p->options.emplace_back();
        section = kOption;
      } else if (name == "option.choice") {
        if (p->options.empty()) return fail(err, "option.choice appears before option");
        p->options.back().choices.emplace_back();
        section = kChoice;
      } else if (name == "plugin") {
        // A plugin appends nothing; its keys go to pending until the section closes.
        section = kPlugin;
      } else if (name == "resource" || name == "external_rom") {
        p->resources.emplace_back();
        section = kResource;
      } else if (name == "variant") {
        p->variants.emplace_back();
        section = kVariant;
      } else if (name == "patch") {
        p->patches.emplace_back();
        section = kPatch;
      } else {
        return fail(err, "unsupported manifest section [[" + name + "]]");
      }
      continue;
    }

    // The line is split at the first '=', so a value may contain further '=' signs.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return fail(err, "invalid manifest line " + std::to_string(line_no));
    const std::string key = toml_trim(std::string_view(line).substr(0, eq));
    const std::string value = toml_trim(std::string_view(line).substr(eq + 1));
    bool ok = false;
    // Each case writes to back() of the vector that the section's header appended, so that vector
    // is never empty here.
    switch (section) {
      case kTop: ok = set_top_key(p, key, value); break;
      case kTarget: ok = set_target_key(&p->targets.back(), key, value); break;
      case kFeature: ok = set_feature_key(&p->features.back(), key, value); break;
      case kOption: ok = set_option_key(&p->options.back(), key, value); break;
      case kChoice: ok = set_choice_key(&p->options.back().choices.back(), key, value); break;
      case kPlugin: ok = set_plugin_key(&pending, key, value); break;
      case kResource: ok = set_resource_key(&p->resources.back(), key, value); break;
      case kVariant: ok = set_variant_key(&p->variants.back(), key, value); break;
      case kPatch: ok = set_patch_key(&p->patches.back(), key, value); break;
    }
    if (!ok)
      return fail(err, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_no));
  }
  // Attaches a plugin section that runs to the end of the file; after a header has already
  // attached it, pending is empty and this adds nothing.
  if (!mod_manifest_attach_plugin(p, &pending)) return fail(err, "plugin has an invalid feature or id");
  return check_package(p, err);
}

bool mod_parse_manifest(const std::filesystem::path& path, ModPackage* package, std::string* err) {
  // Opened in binary mode; an open failure names the path in the message.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(err, "cannot open manifest: " + path.string());
  return mod_parse_manifest_stream(in, package, err);
}
