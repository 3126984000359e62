/*
 * Turns the runtime's package_states and shared_resource_paths into state.toml text and reads such
 * text back. The reader walks the file line by line with a StateCursor that each array header
 * resets, so a key attaches to the ids given earlier in the same block. Naming a package, a
 * feature or a resource through the helpers below creates its empty state entry, so a block that
 * has only its ids is still kept. Writing renders the whole text first and then publishes it;
 * reading clears the selection before it opens anything.
 */
#include "mods/mod_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "mods/mod_runtime.h"
#include "mods/toml_subset.h"
#include "platform/dir_publish.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kStateFile[] = "state.toml";
constexpr const char kStateTemp[] = "state.toml.tmp";

// Returns false so callers can write "return fail(...)"; the message is stored only when err is
// not null.
bool fail(std::string* err, std::string message) {
  if (err) *err = std::move(message);
  return false;
}

void append_line(std::string* out, std::string_view key, std::string_view quoted_value) {
  out->append(key);
  out->append(" = ");
  out->append(quoted_value);
  out->push_back('\n');
}

// write may take only part of the text, so the loop resumes at the offset reached: for 100 bytes
// with a first write of 60, the next call sends the last 40. EINTR retries, and an error or a
// write of 0 bytes gives false.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// kNone holds until the first known header, so keys above every header are ignored.
enum StateSection { kNone, kPackage, kFeature, kValues, kResource, kSharedResource };

// The reader's position: the section and the ids its keys depend on. An id
// counts as given only when it is not empty.
struct StateCursor {
  StateSection section = kNone;
  std::string package_id;
  std::string feature_id;
  std::string resource_id;
};

// operator[] creates the package and feature states when they are missing, so this lookup also
// registers the feature; it gives null until both ids are known.
ModFeatureState* cursor_feature(ModRuntime* rt, const StateCursor& c) {
  if (c.package_id.empty() || c.feature_id.empty()) return nullptr;
  return &rt->package_states[c.package_id].features[c.feature_id];
}

void take_package_id(ModRuntime* rt, StateCursor* c, std::string value) {
  c->package_id = std::move(value);
  if (!c->package_id.empty()) rt->package_states.try_emplace(c->package_id);
}

// cursor_feature is called only to create the entry. If "id" comes before "package_id",
// take_package_id later creates only the package, and the feature appears once a key that needs it
// arrives.
void take_feature_id(ModRuntime* rt, StateCursor* c, std::string value) {
  c->feature_id = std::move(value);
  (void)cursor_feature(rt, *c);
}

// A [[resource]] written without its feature belongs to the first feature of
// the installed package that declares a resource of that id.
void take_resource_id(ModRuntime* rt, StateCursor* c, std::string value) {
  c->resource_id = std::move(value);
  if (c->package_id.empty() || c->resource_id.empty()) return;
  // Example: package p has features a and b, and both declare resource "rom"; a [[resource]] with
  // package_id p and id "rom" but no feature_id goes to a. A feature_id given after id replaces
  // the guess only for later keys.
  if (c->feature_id.empty()) {
    if (const ModPackage* p = mod_find_package(rt, c->package_id)) {
      for (const ModFeature& f : p->features) {
        if (!mod_package_find_resource(*p, f.id, c->resource_id)) continue;
        take_feature_id(rt, c, f.id);
        break;
      }
    }
  }
  // try_emplace keeps a path that is already there; a new entry gets "", meaning not chosen.
  if (ModFeatureState* fs = cursor_feature(rt, *c)) fs->resource_paths.try_emplace(c->resource_id);
}

void read_key(ModRuntime* rt, StateCursor* c, const std::string& key, std::string_view value) {
  if (c->section == kNone) return;
  bool flag = false;
  std::string text;
  // Values of the wrong form are skipped whole.
  if (c->section == kFeature && key == "enabled") {
    // "enabled" is a bare boolean, so it is handled before the string parse that every other key
    // needs; enabled_set records that the file decided.
    if (!toml_parse_bool(value, &flag)) return;
    if (ModFeatureState* fs = cursor_feature(rt, *c)) {
      fs->enabled = flag ? 1 : 0;
      fs->enabled_set = 1;
    }
    return;
  }
  // Every remaining key must be a quoted string; a bare value is skipped.
  if (!toml_parse_string(value, &text)) return;
  switch (c->section) {
    case kNone: break;
    // A "version" that comes before "id" in its block is dropped, because no package is known yet.
    case kPackage:
      if (key == "id") take_package_id(rt, c, std::move(text));
      else if (key == "version" && !c->package_id.empty()) rt->package_states[c->package_id].version = std::move(text);
      break;
    case kFeature:
      if (key == "package_id") take_package_id(rt, c, std::move(text));
      else if (key == "id") take_feature_id(rt, c, std::move(text));
      break;
    case kValues:
      // Only what can name an option: the writer puts these keys back bare,
      // so anything else would not read back the same.
      if (!mod_valid_id(key)) break;
      // [feature.values] keeps the cursor's ids, so values go to the feature of the [[feature]]
      // block above them.
      if (ModFeatureState* fs = cursor_feature(rt, *c)) fs->values[key] = std::move(text);
      break;
    case kResource:
      if (key == "package_id") take_package_id(rt, c, std::move(text));
      else if (key == "feature_id") take_feature_id(rt, c, std::move(text));
      else if (key == "id") take_resource_id(rt, c, std::move(text));
      else if (key == "path" && !c->resource_id.empty())
        if (ModFeatureState* fs = cursor_feature(rt, *c)) fs->resource_paths[c->resource_id] = std::move(text);
      break;
    // Only resource_id matters here; a path given before its id is dropped.
    case kSharedResource:
      if (key == "id") c->resource_id = std::move(text);
      else if (key == "path" && !c->resource_id.empty()) rt->shared_resource_paths[c->resource_id] = std::move(text);
      break;
  }
}

}  // namespace

// Shared resources come first, then every package, then the features. The maps iterate in key
// order, so the same selection always gives the same text.
std::string mod_state_text(const ModRuntime* rt) {
  std::string out = "format_version = 1\n";
  for (const auto& [key, path] : rt->shared_resource_paths) {
    out += "\n[[shared_resource]]\n";
    append_line(&out, "id", toml_quote_string(key));
    append_line(&out, "path", toml_quote_string(path));
  }
  for (const auto& [id, state] : rt->package_states) {
    out += "\n[[package]]\n";
    append_line(&out, "id", toml_quote_string(id));
    append_line(&out, "version", toml_quote_string(state.version));
  }
  for (const auto& [package_id, state] : rt->package_states) {
    for (const auto& [feature_id, fs] : state.features) {
      out += "\n[[feature]]\n";
      append_line(&out, "package_id", toml_quote_string(package_id));
      append_line(&out, "id", toml_quote_string(feature_id));
      append_line(&out, "enabled", fs.enabled ? "true" : "false");
      if (!fs.values.empty()) {
        // The values header follows its feature's lines with no ids of its own, so the reader
        // sends the values to that feature; the [[resource]] blocks after it repeat the full ids
        // because their header resets the cursor.
        out += "\n[feature.values]\n";
        for (const auto& [option_id, value] : fs.values) append_line(&out, option_id, toml_quote_string(value));
      }
      for (const auto& [resource_id, path] : fs.resource_paths) {
        // Unchosen resources are left out of the text.
        if (path.empty()) continue;
        out += "\n[[resource]]\n";
        append_line(&out, "package_id", toml_quote_string(package_id));
        append_line(&out, "feature_id", toml_quote_string(feature_id));
        append_line(&out, "id", toml_quote_string(resource_id));
        append_line(&out, "path", toml_quote_string(path));
      }
    }
  }
  return out;
}

bool mod_state_write(const ModRuntime* rt, std::string* err) {
  std::error_code ec;
  fs::create_directories(rt->mods_dir, ec);  // a failure shows at the open below
  const fs::path final_path = rt->mods_dir / kStateFile;
  const fs::path temp_path = rt->mods_dir / kStateTemp;
  const std::string text = mod_state_text(rt);

  // O_TRUNC discards a temporary file left behind by an earlier failed rename.
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(err, "cannot write mod state");
  // fsync runs before the rename, so the final name never points at data the disk does not hold
  // yet.
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  // close runs even when writing failed, and its own error also counts as a failure.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp_path.c_str());
    return fail(err, "cannot finish writing mod state");
  }
  // One rename replaces the old file atomically: at every moment either the
  // old or the new selection is on disk. On failure the temporary file stays.
  if (::rename(temp_path.c_str(), final_path.c_str()) != 0)
    return fail(err, "cannot publish mod state: " + std::system_category().message(errno));
  (void)platform_sync_dir(rt->mods_dir.c_str());  // the rename has happened either way
  return true;
}

// Clears first, so the stream's content replaces the selection and does not merge into it.
void mod_state_read_stream(ModRuntime* rt, std::istream& in) {
  rt->package_states.clear();
  rt->shared_resource_paths.clear();
  StateCursor c;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = toml_trim(toml_strip_comment(raw));
    if (line.empty()) continue;
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      // A fresh cursor keeps the ids of the previous block from leaking into this one.
      c = StateCursor{};
      c.section = line == "[[package]]" ? kPackage : line == "[[feature]]" ? kFeature : kResource;
      continue;
    }
    if (line == "[[shared_resource]]") {
      c.section = kSharedResource;
      c.resource_id.clear();
      continue;
    }
    // The ids stay in place so the values attach to the feature above.
    if (line == "[feature.values]") {
      c.section = kValues;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;  // unknown headers leave the section as it is
    // The split is at the first "=", so a value may contain "=": the line path = "a=b" gives the
    // key path and the value "a=b". Comments were stripped before this, outside quotes only.
    read_key(rt, &c, toml_trim(std::string_view(line).substr(0, eq)), toml_trim(std::string_view(line).substr(eq + 1)));
  }
}

bool mod_state_read(ModRuntime* rt, std::string* err) {
  rt->package_states.clear();
  rt->shared_resource_paths.clear();
  const fs::path path = rt->mods_dir / kStateFile;
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  // not_a_directory arises when a component of the path is a file; like a missing folder, it
  // counts as no state file.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    throw fs::filesystem_error("exists", path, ec);
  if (!exists) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(err, "cannot read mod state");
  mod_state_read_stream(rt, in);
  return true;
}
