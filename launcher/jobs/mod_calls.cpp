/*
 * Wraps the launcher's calls into the mod provider table so that a missing provider or slot, a
 * null text argument or an exception becomes a plain answer. Failure texts reach caller buffers
 * through hux_mods_failure_text and copy_cut, which cut at a UTF-8 boundary. The import puts
 * ProgressRelay between the provider's progress callback and the launcher's job callback. The
 * feature queries share one rule, hux_mods_feature_active, for what counts under restricted mode.
 * Each of them fetches records by index from 0 up to the provider's count.
 */
#include "launcher/jobs/mod_calls.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/text_util.h"

namespace {

// The launcher's progress callback behind the provider's: the provider's asks
// whether to go on, and a setup job is never stopped from here.
struct ProgressRelay {
  HuxProgressFn progress;
  void* job;
};

// Answers 1 whatever happens, so the provider always carries on. A null text reaches the
// launcher's callback as "", and with no launcher callback the report is dropped.
int relay_progress(void* user, float fraction, const char* text) {
  const ProgressRelay* relay = static_cast<const ProgressRelay*>(user);
  if (relay->progress) relay->progress(relay->job, fraction, text ? text : "");
  return 1;
}

// Writes nothing for a null buffer or zero size, so callers may pass an absent error field.
void clear(char* text, size_t size) {
  if (text && size) text[0] = '\0';
}

// `text` must not be null, because strlen reads it. Every caller here passes a literal, a checked
// provider text or what().
void copy_cut(char* out, size_t size, const char* text) {
  if (out && size) str_copy_utf8(out, size, text, std::strlen(text));
}

}  // namespace

void hux_mods_failure_text(const char* (*error_fn)(void*), void* context, char* out, size_t size) {
  const char* text = error_fn ? error_fn(context) : nullptr;
  copy_cut(out, size, text && *text ? text : kModFailedText);
}

bool hux_mods_commit(const ModLauncherProvider* provider, const char* rom_path, char* error, size_t error_size) {
  clear(error, error_size);
  if (!provider || !provider->provider_commit) return true;
  try {
    // A null rom_path is passed as "", so the provider never receives null.
    if (provider->provider_commit(provider->context, rom_path ? rom_path : "")) return true;
    hux_mods_failure_text(provider->provider_error, provider->context, error, error_size);
  } catch (const std::exception& e) {
    // An exception whose what() is empty falls back to kModFailedText, the same as an empty
    // provider error.
    copy_cut(error, error_size, *e.what() ? e.what() : kModFailedText);
  } catch (...) {
    copy_cut(error, error_size, "The mod operation raised an exception.");
  }
  return false;
}

bool hux_mods_import_available(const ModLauncherProvider* provider) {
  return provider && provider->import_content;
}

int hux_mods_import_content(const ModLauncherProvider* provider, const char* id_a, const char* id_b, const char* id_c,
                            const char* resource_path, const char* input, HuxProgressFn progress, void* job,
                            char* error, size_t error_size) {
  clear(error, error_size);
  if (!hux_mods_import_available(provider)) {
    if (error && error_size) std::snprintf(error, error_size, "This mod system cannot import content.");
    return 0;
  }
  ProgressRelay relay{progress, job};
  // The provider slot takes an int capacity, so a buffer larger than INT_MAX is offered as INT_MAX
  // instead of being narrowed.
  const int capacity = error_size > size_t(INT_MAX) ? INT_MAX : int(error_size);
  const int ok = provider->import_content(provider->context, id_a ? id_a : "", id_b ? id_b : "", id_c ? id_c : "",
                                          resource_path ? resource_path : "", input ? input : "", relay_progress,
                                          &relay, error, capacity);
  // Terminates the last byte whatever the provider wrote, so `error` is a C string even when the
  // provider filled it without a NUL.
  if (error && error_size) error[error_size - 1] = '\0';
  return ok != 0;
}

bool hux_mods_vsync_off_feature(const ModLauncherProvider* provider, char* out, size_t size) {
  clear(out, size);
  if (!provider || !provider->provider_feature_count || !provider->provider_feature_get) return false;
  const int count = provider->provider_feature_count(provider->context);
  for (int i = 0; i < count; i++) {
    ModFeatureInfo info{};
    if (!provider->provider_feature_get(provider->context, i, &info)) continue;
    if (!info.enabled || !info.forces_vsync_off) continue;
    // Terminates both fields at their last byte before printing, so a record filled to the end
    // still prints within bounds. An empty name falls back to feature_id, and the first matching
    // record wins.
    info.name[sizeof info.name - 1] = info.feature_id[sizeof info.feature_id - 1] = '\0';
    if (out && size) std::snprintf(out, size, "%s", info.name[0] ? info.name : info.feature_id);
    return true;
  }
  return false;
}

bool hux_mods_feature_locked(const ModLauncherProvider* provider, const ModFeatureInfo* feature) {
  return provider && feature && provider->restricted_mode && feature->gated;
}

bool hux_mods_feature_active(const ModLauncherProvider* provider, const ModFeatureInfo* feature) {
  if (!feature) return false;
  if (!feature->gated) return true;
  return (!provider || !provider->restricted_mode) && feature->enabled;
}

int hux_mods_count_active(const ModLauncherProvider* provider) {
  if (!provider || !provider->provider_feature_count || !provider->provider_feature_get) return 0;
  const int count = provider->provider_feature_count(provider->context);
  int active = 0;
  for (int i = 0; i < count; i++) {
    ModFeatureInfo info{};
    // A record the provider fails to fetch is not counted.
    if (provider->provider_feature_get(provider->context, i, &info) && hux_mods_feature_active(provider, &info))
      ++active;
  }
  return active;
}

bool hux_mods_has_feature_slots(const ModLauncherProvider* p) {
  return p && p->provider_feature_count && p->provider_feature_get && p->provider_feature_option_get &&
         p->provider_feature_enable && p->provider_feature_set_option;
}

bool hux_mods_feature_allowed(const ModLauncherProvider* provider, const char* package_id) {
  if (!package_id || !provider || !provider->restricted_mode || !provider->provider_feature_count ||
      !provider->provider_feature_get)
    return true;
  const int count = provider->provider_feature_count(provider->context);
  bool any = false;
  for (int i = 0; i < count; i++) {
    ModFeatureInfo info{};
    if (!provider->provider_feature_get(provider->context, i, &info)) continue;
    // Terminated so that strcmp stays inside the field.
    info.package_id[sizeof info.package_id - 1] = '\0';
    if (std::strcmp(info.package_id, package_id) != 0) continue;
    // One ungated feature is enough to show the package. `any` only records that a gated one
    // matched, so a package with no listed features stays shown. Example: {gated, gated} is
    // hidden, while {gated, ungated} is shown.
    if (!info.gated) return true;
    any = true;
  }
  return !any;
}
