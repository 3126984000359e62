/*
 * Builds the launcher model in hux_model_init from the host's LauncherConfig, the loaded settings
 * and the current ROM path, in a fixed order. The model is zeroed, the config copied, the settings
 * copied, clamped against what the config offers and given netplay defaults. Then the profile is
 * looked up, and seats, content, password, memory cards and BIOS are probed. Navigation is reset,
 * the setup flag is decided and the toolchain checked. The order matters: later steps read fields
 * earlier ones set, such as the settings before the shortcut defaults and the profile before
 * controller types and pak probing. The toolchain update check runs on a detached thread; init
 * waits briefly, and otherwise hux_model_poll_toolchain_check picks up the answer on later calls
 * by ticket.
 */
#include "launcher/model/launcher_model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/host_log.h"
#include "base/text_util.h"
#include "launcher/consoles/bios.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/content/content_selection.h"
#include "launcher/consoles/memcard.h"
#include "launcher/consoles/password_save.h"
#include "launcher/content/selection_files.h"
#include "launcher/consoles/transfer_pak.h"
#include "launcher/text_copy.h"

namespace {

// Size of the buffer that receives a remembered content selection in select_content.
constexpr int kSelectionPathSize = 1024;
// How long hux_model_init waits for the toolchain update check before it
// leaves the answer to hux_model_poll_toolchain_check: a local answer comes
// in time, a network one does not hold up the first frame.
constexpr int kToolchainCheckWaitMs = 250;
// Read at each check and changed through hux_model_set_toolchain_check_wait_ms; it is atomic so
// either side may run on any thread.
std::atomic<int> g_toolchain_check_wait_ms{kToolchainCheckWaitMs};

// Indexed by action 0–11; hux_model_default_key_label gives "(unbound)" for any other action.
const char* const kSnesKeyLabels[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
constexpr const char kUnbound[] = "(unbound)";

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
  // snprintf with "%s" cuts the text to N - 1 bytes and always terminates it. A null source gives
  // "".
  std::snprintf(dst, N, "%s", src ? src : "");
}

bool has_text(const char* s) { return s && *s; }

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

float clamp_float(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

int bool01(int v) { return v != 0; }

template <size_t N>
bool one_of(int v, const int (&allowed)[N]) {
  for (int a : allowed)
    if (v == a) return true;
  return false;
}

bool in_values(int v, const int32_t* values, int count) {
  for (int i = 0; i < count; i++)
    if (values[i] == v) return true;
  return false;
}

// ---- Toolchain update check in the background --------------------------------------------
//
// The check may reach the network, so it runs on a thread of its own. Each
// check has its own record, shared by the thread and the registry; a model
// remembers its check by ticket, and a newer check replaces an older one.
// The registry is never freed, so a thread still inside the hook when the
// process ends touches nothing that is gone.

struct ToolchainCheck {
  // Guards done, answer and both version strings. The thread fills them once, then sets done and
  // notifies.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  int answer = 0;
  char installed[kModelVersionSize] = {};
  char latest[kModelVersionSize] = {};
};

struct CheckRegistry {
  std::mutex lock;
  uint32_t ticket = 0;
  std::shared_ptr<ToolchainCheck> current;
};

CheckRegistry& registry(void) {
  static CheckRegistry* r = new CheckRegistry;
  return *r;
}

// Starts a check; 0 when no thread could be started.
uint32_t start_check(HuxToolchainCheckFn fn, std::shared_ptr<ToolchainCheck>* out) {
  auto check = std::make_shared<ToolchainCheck>();
  try {
    // The lambda holds its own reference to the record, so the record lives on after the registry
    // replaces it. The hook writes into local buffers, so it runs without the lock held.
    std::thread([fn, check] {
      char installed[kModelVersionSize] = {}, latest[kModelVersionSize] = {};
      const int answer = fn(installed, sizeof installed, latest, sizeof latest);
      std::lock_guard<std::mutex> hold(check->lock);
      check->answer = answer;
      std::memcpy(check->installed, installed, sizeof installed);
      std::memcpy(check->latest, latest, sizeof latest);
      // The last byte is forced to NUL in case the hook filled a buffer without terminating it.
      check->installed[kModelVersionSize - 1] = check->latest[kModelVersionSize - 1] = '\0';
      check->done = true;
      check->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return 0;
  }
  CheckRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.current = check;
  *out = check;
  // Ticket numbers skip 0 on wrap-around, because 0 means "no check" to check_for_ticket and to
  // the model.
  if (++r.ticket == 0) ++r.ticket;
  return r.ticket;
}

// The check of a ticket, null when a newer one replaced it.
std::shared_ptr<ToolchainCheck> check_for_ticket(uint32_t ticket) {
  CheckRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // Only the newest ticket resolves. Any older ticket gets null, so a superseded check's answer is
  // dropped.
  return ticket && ticket == r.ticket ? r.current : nullptr;
}

void apply_update_answer(LauncherModel* m, const ToolchainCheck& c) {
  // With an update (a non-zero answer), both versions are taken as given, even if empty. Without
  // one, only non-empty strings replace what the model already holds.
  if (c.answer) {
    m->toolchain_update_available = 1;
    copy_text(m->toolchain_installed_version, c.installed);
    copy_text(m->toolchain_latest_version, c.latest);
    return;
  }
  if (c.installed[0]) copy_text(m->toolchain_installed_version, c.installed);
  if (c.latest[0]) copy_text(m->toolchain_latest_version, c.latest);
}

int toolchain_step_done(const LauncherModel* m) {
  // The step stays open during setup until the toolchain is usable, and while an offered update
  // has not been kept.
  if (m->setup_active && !m->toolchain_ok) return 0;
  if (m->toolchain_update_available && !m->toolchain_kept) return 0;
  return 1;
}

void check_toolchain(LauncherModel* m, const LauncherConfig* config) {
  // An unmanaged toolchain counts as done and usable without calling any hook.
  if (!m->toolchain_managed) {
    m->toolchain_step_done = 1;
    m->toolchain_ok = 1;
    return;
  }
  const bool usable = m->toolchain_usable_fn && m->toolchain_usable_fn() != 0;
  if (!usable) {
    m->toolchain_ok = 0;
    m->toolchain_update_available = 0;
    m->toolchain_installed_version[0] = m->toolchain_latest_version[0] = '\0';
    if (config && config->toolchain_missing_text_fn) {
      const char* why = config->toolchain_missing_text_fn();
      // A problem, so in the warning colour, after a notice of how the last
      // rebuild ended when there is one.
      if (has_text(why)) {
        // Example: job_error "Rebuild failed" and why "No compiler found" give "Rebuild failed\nNo
        // compiler found".
        const std::string shown = m->job_error[0] ? std::string(m->job_error) + "\n" + why : std::string(why);
        copy_text(m->job_error, shown.c_str());
      }
    }
  } else {
    m->toolchain_ok = 1;
    std::shared_ptr<ToolchainCheck> check;
    if (m->toolchain_check_update_fn &&
        (m->toolchain_check_ticket = start_check(m->toolchain_check_update_fn, &check))) {
      std::unique_lock<std::mutex> hold(check->lock);
      const auto wait = std::chrono::milliseconds(g_toolchain_check_wait_ms.load());
      // The predicate form returns true as soon as done is set within the wait. The ticket is then
      // cleared, and pending stays 0, so the poll has nothing to do.
      if (check->finished.wait_for(hold, wait, [&] { return check->done; })) {
        apply_update_answer(m, *check);
        m->toolchain_check_ticket = 0;
      } else {
        // On timeout, the ticket and a checking status stay on the model until
        // hux_model_poll_toolchain_check finds the answer.
        m->toolchain_check_pending = 1;
        copy_text(m->job_status, kToolchainCheckingText);
      }
    }
  }
  m->toolchain_step_done = toolchain_step_done(m);
}

// ---- Code page ---------------------------------------------------------------------------

void warn_once_about_charset(void) {
  static bool checked = false;
  // Checked once per process, on the first hux_model_init.
  if (checked) return;
  checked = true;
  char charset[64];
  if (!locale_charset_is_utf8(charset, sizeof charset))
    host_say(stderr, "[launcher] character set is %s, not UTF-8; paths with non-ASCII characters may not open\n",
             charset);
}

// ---- Steps of hux_model_init -------------------------------------------------------------

// The list of a pointer and count, kept only when both are set.
template <typename T>
void take_list(T* dst_list, int32_t* dst_count, T src_list, int32_t src_count) {
  // Otherwise the destination keeps its current value, which is zero or null right after init's
  // memset.
  if (src_list && src_count > 0) {
    *dst_list = src_list;
    *dst_count = src_count;
  }
}

void copy_config(LauncherModel* m, const LauncherConfig* c) {
  m->title = has_text(c->title) ? c->title : "Unknown Game";
  m->region_label = c->region_label ? c->region_label : "";
  m->console_name = c->console_name;
  m->media_noun = has_text(c->media_noun) ? c->media_noun : "ROM";
  m->msu1_note = c->msu1_note;
  m->rom_cfg_name = c->rom_cfg_name;
  // 0 means unset and becomes 2; anything else is clamped to 1–8. Example: 12 becomes 8 and -3
  // becomes 1.
  m->max_players = c->max_players == 0 ? 2 : clamp_int(c->max_players, 1, 8);
  m->credits_text = c->credits_text;
  m->boxart_path = c->boxart_path;
  m->identity_note = c->identity_note;

  m->expected_crc32 = c->expected_crc32;
  m->has_expected_crc32 = c->has_expected_crc32;
  m->expected_sha256 = c->expected_sha256;
  // A count without its list is dropped, so later loops never read through a null pointer.
  m->expected_sha256_count = c->expected_sha256 ? c->expected_sha256_count : 0;
  m->expected_sha1_hex = c->expected_sha1_hex;
  m->expected_sha1_count = c->expected_sha1_hex ? c->expected_sha1_count : 0;
  take_list(&m->catalog, &m->catalog_count, c->catalog, c->catalog_count);
  m->identify_hint = c->identify_hint;
  m->identify_unknown_fn = c->identify_unknown_fn;
  m->identify_unknown_ctx = c->identify_unknown_ctx;

  m->msu1_offered = bool01(c->msu1_offered);
  m->rom_check_fn = c->rom_check_fn;
  m->rom_check_ctx = c->rom_check_ctx;
  // With the game's check the row shows the chosen ROM's own save, once known.
  m->battery_save_path = c->rom_check_fn ? m->content_save_path : c->battery_save_path;
  // A fixed battery save counts only when there is no ROM check; with a ROM check,
  // has_battery_save stays 0 here.
  m->has_battery_save = !c->rom_check_fn && has_text(c->battery_save_path);
  m->solar_sensor_offered = bool01(c->solar_sensor_offered);
  m->over_paused_game = bool01(c->over_paused_game);
  m->ingame_launcher = bool01(c->ingame_launcher);
  m->integer_scaling_offered = bool01(c->integer_scaling_offered);
  m->hd_textures_offered = bool01(c->hd_textures_offered);
  m->zapper_offered = bool01(c->zapper_offered);
  m->per_seat_controller_types = bool01(c->per_seat_controller_types);
  m->controller_types_from_profile = bool01(c->controller_types_from_profile);
  m->tpak_offered = bool01(c->tpak_offered);
  m->window_size_offered = bool01(c->window_size_offered);
  m->renderer_offered = bool01(c->renderer_offered);
  m->resolution_offered = bool01(c->resolution_offered);
  m->antialiasing_offered = bool01(c->antialiasing_offered);
  m->texture_filtering_offered = bool01(c->texture_filtering_offered);
  m->screen_model_offered = bool01(c->screen_model_offered);
  m->present_target_offered = bool01(c->present_target_offered);
  m->audio_option_offered = bool01(c->audio_option_offered);
  m->skip_fmv_offered = bool01(c->skip_fmv_offered);
  m->display_option_f = bool01(c->display_option_f);
  m->rewind_offered = bool01(c->rewind_offered);
  m->vsync_offered = bool01(c->vsync_offered);
  m->bios_used = bool01(c->bios_used);
  m->deadzone_offered = bool01(c->deadzone_offered);
  m->present_thread_offered = bool01(c->present_thread_offered);
  m->linear_filter_hidden = bool01(c->linear_filter_hidden);
  m->controller_page_flag = bool01(c->controller_page_flag);
  m->mouse_offered = bool01(c->mouse_offered);
  m->gyro_offered = bool01(c->gyro_offered);
  m->scaling_filter_offered = bool01(c->scaling_filter_offered);
  m->affine_smoothing_offered = bool01(c->affine_smoothing_offered);
  m->frame_blend_offered = bool01(c->frame_blend_offered);
  m->run_ahead_offered = bool01(c->run_ahead_offered);
  m->shader_offered = bool01(c->shader_offered);
  m->fmv_filter_offered = bool01(c->fmv_filter_offered);
  m->scanlines_offered = bool01(c->scanlines_offered);
  m->rom_patch_offered = bool01(c->rom_patch_offered);
  m->virtual_stylus_offered = bool01(c->virtual_stylus_offered);
  m->bindings_in_settings = bool01(c->bindings_in_settings);
  m->aspect_locked = bool01(c->aspect_locked);
  m->aspect_experimental = bool01(c->aspect_experimental);
  m->identity_card_offered = bool01(c->identity_card_offered);
  m->content_flag_a = bool01(c->content_flag_a);
  // Netplay needs both the enable flag and the service table.
  m->netplay_available = c->netplay_enabled && c->netplay;

  m->default_controller_type = clamp_int(c->default_controller_type, 0, 2);
  m->aspect_mask = c->aspect_mask;
  m->tpak_seats = clamp_int(c->tpak_seats, 0, 4);
  m->shortcut_count = clamp_int(c->shortcut_count, 0, 8);
  // pad_code_base is 1-based. Example: base 3 with 8 shortcuts gives index 2, while 0 or a base
  // above shortcut_count gives -1.
  m->pad_code_index = c->pad_code_base >= 1 && c->pad_code_base <= m->shortcut_count ? c->pad_code_base - 1 : -1;
  // Example: a minimum of 0 becomes 2, and a maximum of 1 against a minimum of 2 becomes 2. A
  // scale outside 1–1000 becomes 1.
  m->ff_speed_min = c->ff_speed_min < 1 ? 2 : c->ff_speed_min;
  m->ff_speed_max = c->ff_speed_max < m->ff_speed_min ? m->ff_speed_min : c->ff_speed_max;
  m->ff_speed_scale = c->ff_speed_scale >= 1 && c->ff_speed_scale <= 1000 ? c->ff_speed_scale : 1;
  take_list(&m->aspect_choices, &m->aspect_choice_count, c->aspect_choices, c->aspect_choice_count);
  m->aspect_label = c->aspect_label;
  m->aspect_description = c->aspect_description;
  // Renderers are taken when either the labels or the ids exist, so clamp_renderer must cope with
  // either list being null.
  if (c->renderer_count > 0 && (c->renderer_labels || c->renderer_ids)) {
    m->renderer_labels = c->renderer_labels;
    m->renderer_ids = c->renderer_ids;
    m->renderer_count = c->renderer_count;
  }
  m->renderer_hint = c->renderer_hint;
  if (c->resolution_labels && c->resolution_count > 0) {
    m->resolution_labels = c->resolution_labels;
    m->resolution_values = c->resolution_values;
    m->resolution_count = c->resolution_count;
  }
  m->resolution_hint = c->resolution_hint;
  if (c->texture_filter_labels && c->texture_filter_count > 0) {
    m->texture_filter_labels = c->texture_filter_labels;
    m->texture_filter_values = c->texture_filter_values;
    m->texture_filter_count = c->texture_filter_count;
  }
  take_list(&m->screen_layout_labels, &m->screen_layout_count, c->screen_layout_labels, c->screen_layout_count);
  take_list(&m->language_labels, &m->language_count, c->language_labels, c->language_count);
  take_list(&m->audio_choices, &m->audio_choice_count, c->audio_choices, c->audio_choice_count);
  m->shortcut_names = c->shortcut_names;
  m->assist_mode = bool01(c->assist_mode);
  m->assist_description = c->assist_description;
  if (c->disc_set) {
    // Counts the leading rows that have a default path, up to kModelMaxDiscs and the config's
    // count. The first row without a path ends the set; with no such rows the disc list stays
    // empty.
    int n = 0;
    while (n < kModelMaxDiscs && n < c->disc_set_count && has_text(c->disc_set[n].default_path)) n++;
    if (n > 0) {
      m->disc_rows = c->disc_set;
      m->disc_count = n;
    }
  }
  m->bios_name = c->bios_name;
  take_list(&m->bios_patterns, &m->bios_pattern_count, c->bios_patterns, c->bios_pattern_count);
  m->bios_filter_label = c->bios_filter_label;
  take_list(&m->content_patterns, &m->content_pattern_count, c->content_patterns, c->content_pattern_count);
  m->content_filter_label = c->content_filter_label;
  if (m->netplay_available)
    take_list(&m->netplay_view_labels, &m->netplay_view_count, c->netplay_view_labels,
              clamp_int(c->netplay_view_count, 0, 16));

  m->password_text_path = c->password_text_path;
  m->controller_hook = c->controller_hook;
  m->password_save_path = c->password_save_path;
  m->device_hook_d = c->device_hook_d;
  m->password_min_save_size = c->password_min_save_size;
  m->password_offset = c->password_offset;
  m->disc_identity_hook = c->disc_identity_hook;
  m->sbi_hook = c->sbi_hook;
  m->memcard_reader_hook = c->memcard_reader_hook;
  m->bios_verify_hook = c->bios_verify_hook;
  m->bios_verify2_hook = c->bios_verify2_hook;
  m->bios_hook_ctx = c->bios_hook_ctx;
  m->tpak_cart_hook = c->tpak_cart_hook;
  m->page_hook = c->page_hook;
  m->netplay = c->netplay;
  m->mods = c->mods;
  m->extra_setting_label = c->extra_setting_label;
  m->extra_setting_description = c->extra_setting_description;
  m->extra_setting_get_fn = c->extra_setting_get_fn;
  m->extra_setting_set_fn = c->extra_setting_set_fn;
  m->selection_saved_fn = c->selection_saved_fn;
  m->disc_set_saved_fn = c->disc_set_saved_fn;
  m->selection_hook_ctx = c->selection_hook_ctx;
  m->selection_files_by_host = bool01(c->selection_files_by_host);
  m->rom_patch_note = c->rom_patch_note;
  m->rom_patch_cache_dir = c->rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = c->rom_patch_expected_sha1;
  m->msu1_patch_path = c->msu1_patch_path;

  // Without the setup pipeline its hooks, texts and gates stay empty.
  m->setup_jobs_available = bool01(c->codegen_present);
  // Returning here leaves every setup hook null and toolchain_managed at 0, so check_toolchain
  // later takes the unmanaged path.
  if (!c->codegen_present) return;
  m->prepare_fn = c->prepare_fn;
  m->prepare_progress_fn = c->prepare_progress_fn;
  m->bios_prepare_fn = c->bios_prepare_fn;
  m->bios_prepare_label = c->bios_prepare_label;
  m->bios_not_in_build_text = c->bios_not_in_build_text;
  m->bios_prepare_button_label = c->bios_prepare_button_label;
  m->bios_compile_text = c->bios_compile_text;
  m->bios_ready_text = c->bios_ready_text;
  m->rebuild_fn = c->rebuild_fn;
  m->rebuild_abandoned_fn = c->rebuild_abandoned_fn;
  m->pgo_optimize_fn = c->pgo_optimize_fn;
  m->fmv_timing_fn = c->fmv_timing_fn;
  m->fmv_optimize_status_text = c->fmv_optimize_status_text;
  m->fmv_optimize_done_text = c->fmv_optimize_done_text;
  m->fmv_timing_status_text = c->fmv_timing_status_text;
  m->fmv_timing_done_text = c->fmv_timing_done_text;
  m->setup_generate_step = bool01(c->setup_generate_step);
  m->rebuild_offered = bool01(c->rebuild_offered);
  m->rebuild_exits = bool01(c->rebuild_exits);
  m->setup_build = bool01(c->setup_build);
  m->toolchain_managed = bool01(c->toolchain_managed);
  m->setup_action_label = c->setup_action_label;
  m->setup_action_description = c->setup_action_description;
  m->setup_step_label = c->setup_step_label;
  m->setup_generating_text = c->setup_generating_text;
  m->setup_building_text = c->setup_building_text;
  m->rebuild_scheduling_text = c->rebuild_scheduling_text;
  m->rebuild_exiting_text = c->rebuild_exiting_text;
  m->toolchain_usable_fn = c->toolchain_usable_fn;
  m->toolchain_install_fn = c->toolchain_install_fn;
  m->toolchain_check_update_fn = c->toolchain_check_update_fn;
  m->toolchain_missing_text_fn = c->toolchain_missing_text_fn;
  m->toolchain_in_use_text_fn = c->toolchain_in_use_text_fn;
  m->setup_project_text = c->setup_project_text;
  m->setup_project_folder = c->setup_project_folder;
  m->setup_blocked_text = c->setup_blocked_text;
  m->toolchain_source_url = c->toolchain_source_url;
  m->toolchain_nothing_to_download = bool01(c->toolchain_nothing_to_download);
}

// The assist shortcuts' defaults: the host's when it gives both, else what the
// settings hold.
void take_shortcut_defaults(LauncherModel* m, const LauncherConfig* c) {
  // Host defaults are used only when both arrays are given; one array without the other is
  // ignored.
  const bool host = c && c->default_shortcut_keys && c->default_shortcut_pads;
  for (int i = 0; i < 8; i++) {
    // Falling back to the settings themselves means clamp_first_group's fill-in of zero entries
    // changes nothing.
    m->default_shortcut_keys[i] = host ? c->default_shortcut_keys[i] : m->settings.shortcut_keys[i];
    m->default_shortcut_pads[i] = host ? c->default_shortcut_pads[i] : m->settings.shortcut_pads[i];
  }
}

void clamp_first_group(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  // An out-of-range index resets to 0; with no netplay views the index is always 0.
  if (s.netplay_list_index < 0 || s.netplay_list_index >= m->netplay_view_count) s.netplay_list_index = 0;
  // disc_number is 1-based. Example: 3 with 2 discs gives index 1, and any disc_number gives -1
  // when there are no discs.
  m->disc_index = m->disc_count < 1 ? -1 : clamp_int(s.disc_number - 1, 0, m->disc_count - 1);
  static const int kDepths[] = {50, 100, 150, 200};
  static const int kIntervals[] = {1, 4, 8, 12, 15};
  // An unlisted depth becomes 50 and an unlisted interval becomes 15.
  if (!one_of(s.rewind_depth, kDepths)) s.rewind_depth = 50;
  if (!one_of(s.rewind_interval, kIntervals)) s.rewind_interval = 15;
  if (!m->rom_patch_offered) {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
  } else {
    // Patching stays enabled only when a patch path is set.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0];
  }
  // The patched-ROM record is cleared at every start.
  s.patched_source_path[0] = '\0';
  s.patched_rom_sha1[0] = '\0';
  s.patched_rom_crc32[0] = '\0';
  s.ff_toggle_mode = bool01(s.ff_toggle_mode);
  if (s.fast_forward < 1) s.fast_forward = m->ff_speed_min;
  // Example with minimum 2 and maximum 8: 0 becomes 2, 5 stays 5 and 10 becomes 8.
  s.fast_forward = clamp_int(s.fast_forward, m->ff_speed_min, m->ff_speed_max);
  // Only the first shortcut_count entries are filled; a zero entry is treated as unset.
  for (int i = 0; i < m->shortcut_count; i++) {
    if (!s.shortcut_keys[i]) s.shortcut_keys[i] = m->default_shortcut_keys[i];
    if (!s.shortcut_pads[i]) s.shortcut_pads[i] = m->default_shortcut_pads[i];
  }
  if (m->scaling_filter_offered) {
    s.linear_filtering = bool01(s.linear_filtering);
    // Sharp fractional scaling and linear filtering exclude each other, and linear filtering wins.
    s.sharp_fractional = bool01(s.sharp_fractional) && !s.linear_filtering;
  }
  if (m->frame_blend_offered) s.frame_blend = bool01(s.frame_blend);
  if (m->run_ahead_offered) s.run_ahead = clamp_int(s.run_ahead, 0, 4);
  s.match_session = MatchSession{};
  // An empty player name takes the netplay service's default name.
  const NetplayServiceTable* t = m->netplay_available ? m->netplay : nullptr;
  if (!s.player_name[0] && t && t->default_player_name) copy_text(s.player_name, t->default_player_name(t->ctx));
}

void netplay_defaults(LauncherModel* m) {
  copy_text(m->player_name_edit, m->settings.player_name);
  const NetplayServiceTable* t = m->netplay_available ? m->netplay : nullptr;
  if (t && t->get_lobby_url) copy_text(m->lobby_url, t->get_lobby_url(t->ctx));
  if (m->settings.player_name[0])
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", m->settings.player_name);
  copy_text(m->host_port, "7777");
  copy_text(m->advertised_ip, "Detecting...");
  copy_text(m->direct_host, "127.0.0.1");
  copy_text(m->direct_port, "7777");
  m->selected_lobby = -1;
  m->input_delay = 6;
  m->manual_input_delay = 0;
  m->input_prediction = 10;
  m->rollback = 1;
  m->public_ip_queried = 0;
  m->lobby_settings_popup = 0;
}

void controller_types(LauncherModel* m) {
  // Without per-seat types the seats' controller types are left as loaded.
  if (!m->per_seat_controller_types) return;
  LauncherSettings& s = m->settings;
  const PlatformProfile* p = m->profile;
  const bool list = p->controller_types && p->controller_type_count > 0;
  for (int seat = 0; seat < kModelSeats; seat++) {
    int32_t& type = s.controller_type[seat];
    if (!m->controller_types_from_profile) {
      // Unless types come from the profile, every seat takes the config's default, which is
      // clamped to 0–2.
      type = m->default_controller_type;
      continue;
    }
    if (list) {
      bool known = false;
      for (int i = 0; i < p->controller_type_count; i++) known = known || p->controller_types[i].id == type;
      // An id the profile does not list becomes the profile's first type.
      if (!known) type = p->controller_types[0].id;
    } else {
      // Without a profile list, type 0 becomes 1, and a seat whose source is 1 gets type 2.
      if (type == 0) type = 1;
      if (s.seat_source[seat] == 1) type = 2;
    }
  }
}

void probe_tpaks(LauncherModel* m) {
  int n = clamp_int(m->max_players, 1, 8);
  // For the "psx" profile, three or more players without the multitap setting probe only two
  // seats.
  if (std::strcmp(m->profile->id, "psx") == 0 && n >= 3 && !m->settings.multitap) n = 2;
  // Unless every seat is local, the count is capped by tpak_seats; it is then capped at 4, the
  // seats a TpakCardLayout holds.
  if (!m->profile->all_seats_local && n > m->tpak_seats) n = m->tpak_seats;
  if (n > 4) n = 4;
  for (int seat = 0; seat < n; seat++) hux_model_probe_tpak_cart(m, seat);
}

int first_opengl_label(const LauncherModel* m) {
  for (int i = 0; i < m->renderer_count; i++)
    if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) return i;
  return 0;
}

void clamp_renderer(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (m->renderer_ids && m->renderer_count > 0) {
    int index = 0;
    // An empty or unknown saved name leaves index 0. The name is then rewritten from that index,
    // so name and index always agree.
    for (int i = 0; i < m->renderer_count && s.renderer_name[0]; i++)
      if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_name) == 0) {
        index = i;
        break;
      }
    s.renderer_index = index;
    copy_text(s.renderer_name, m->renderer_ids[index]);
  } else if (m->renderer_labels && m->renderer_count > 0) {
    if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) s.renderer_index = first_opengl_label(m);
  } else {
    // Without any list, the renderer is a 0/1 choice.
    s.renderer_index = bool01(s.renderer_index);
  }
}

void clamp_display_aspect(LauncherModel* m) {
  int32_t& v = m->settings.display_aspect;
  if (m->aspect_choices) {
    v = clamp_int(v, 0, m->aspect_choice_count - 1);
  } else if (m->aspect_mask) {
    // Bit n of the mask allows value n. The value is clamped to 0–2, then stepped down to the
    // highest allowed value at or below it; bit 0 is never tested, so 0 is the fallback. Example:
    // mask 0b011 with value 2 gives 1.
    int top = v < 0 ? 0 : v > 2 ? 2 : v;
    while (top > 0 && !(m->aspect_mask & (1u << top))) top--;
    v = top;
  }
}

void clamp_second_group(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  clamp_display_aspect(m);
  // Without layout labels the layout is 0.
  s.screen_layout = m->screen_layout_labels ? clamp_int(s.screen_layout, 0, m->screen_layout_count - 1) : 0;
  static const int kWidths[] = {960, 1280, 1600, 1920};
  if (m->window_size_offered && !one_of(s.display_width, kWidths)) s.display_width = 960;
  if (m->resolution_offered) {
    // 0 reads as 1, then the scale is clamped to 1–4. An unlisted internal resolution becomes the
    // first listed one.
    s.resolution_scale = clamp_int(s.resolution_scale == 0 ? 1 : s.resolution_scale, 1, 4);
    if (m->resolution_values && !in_values(s.internal_resolution, m->resolution_values, m->resolution_count))
      s.internal_resolution = m->resolution_values[0];
  }
  if (m->screen_model_offered) {
    // Uses the profile's screen-model count, or 4 when the profile lists none.
    const int n = m->profile->screen_models && m->profile->screen_model_count > 0 ? m->profile->screen_model_count : 4;
    s.screen_model = clamp_int(s.screen_model, 0, n - 1);
  }
  if (m->texture_filtering_offered) {
    if (m->texture_filter_values) {
      if (!in_values(s.texture_filter, m->texture_filter_values, m->texture_filter_count))
        s.texture_filter = m->texture_filter_values[0];
    } else {
      s.texture_filter = bool01(s.texture_filter);
    }
  }
  // A filter outside 1–4 becomes 4.
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  if (m->renderer_offered) clamp_renderer(m);
  static const int kTargets[] = {0, 90, 120, 144, 165, 240};
  if (m->present_target_offered && !one_of(s.refresh_target, kTargets)) s.refresh_target = 0;
  if (m->vsync_offered && (s.vsync_mode < 1 || s.vsync_mode > 3)) s.vsync_mode = 1;
  if (m->language_labels) s.language = clamp_int(s.language, 0, m->language_count - 1);
  if (m->deadzone_offered) {
    // Integer division rounds toward zero, so the value becomes a multiple of 5 clamped to 0–50.
    // Example: 23 becomes 20. The second deadzone always copies the first.
    s.deadzone[0] = clamp_int(s.deadzone[0] / 5 * 5, 0, 50);
    s.deadzone[1] = s.deadzone[0];
  }
  if (m->mouse_offered) {
    // A sensitivity of 0 or less reads as never set, and the whole mouse default set is applied,
    // including seat 0's source.
    if (s.mouse_sensitivity > 0) {
      s.mouse_sensitivity = clamp_float(s.mouse_sensitivity, 0.01f, 0.5f);
    } else {
      s.seat_source[0] = 1;
      s.mouse_with_keyboard = 1;
      s.mouse_sensitivity = 0.06f;
      s.invert_x = 0;
      s.invert_y = 1;
      s.mouse_button_action[0] = 0;
      s.mouse_button_action[1] = 2;
      s.mouse_button_action[2] = -1;
    }
  }
  if (m->gyro_offered)
    s.gyro_sensitivity = clamp_float(s.gyro_sensitivity <= 0 ? 1.0f : s.gyro_sensitivity, 0.25f, 4.0f);
  if (m->profile->console_count_offered)
    s.console_count_setting = clamp_int(s.console_count_setting == 0 ? 8 : s.console_count_setting, 1, 16);
}

void select_content(LauncherModel* m, const LauncherConfig* c, const char* current_rom_path) {
  const bool fixed = c && c->content_fixed;
  char remembered[kSelectionPathSize];
  // A remembered selection is used unless the content is fixed; otherwise, or when nothing is
  // remembered, the current ROM path is selected.
  if (!fixed && hux_model_load_selections(c, current_rom_path, remembered, sizeof remembered))
    hux_model_select_content(m, remembered);
  else
    hux_model_select_content(m, current_rom_path);
  m->content_fixed = fixed;
  m->cover_source = c ? c->cover_source : nullptr;
  m->save_card_flag = c && c->save_card_flag;
}

void reset_navigation(LauncherModel* m, const LauncherConfig* c) {
  m->page = kPageDashboard;
  m->launch_result = kLaunchRunning;
  m->selected_seat = 0;
  m->setup_active = 0;
  m->toolchain_step_done = 1;
  m->toolchain_installed_version[0] = m->toolchain_latest_version[0] = '\0';
  m->toolchain_zip_path[0] = '\0';
  // Nothing to download when the project pins no pack: a zip, or the
  // system's tools.
  m->toolchain_auto_download = m->toolchain_nothing_to_download ? 0 : 1;
  m->bios_switch_popup = 0;
  m->bios_popup_open = 0;
  m->bios_prepare_requested = 0;
  m->job_running = 0;
  m->job_spinner = 0;
  m->job_progress = -1;
  // All three texts are cleared before setup_notice is copied, so only the notice survives.
  m->job_title[0] = m->job_status[0] = m->job_error[0] = '\0';
  // How the last rebuild failed stays in view until a job replaces it.
  if (c && c->codegen_present && has_text(c->setup_notice)) copy_text(m->job_error, c->setup_notice);
  m->rebuild_requested = 0;
  m->rebuild_script_path[0] = '\0';
  // Clearing the hooks makes check_toolchain treat the toolchain as unmanaged whenever there is no
  // config or no managed toolchain.
  if (!c || !m->toolchain_managed) {
    m->toolchain_managed = 0;
    m->toolchain_usable_fn = nullptr;
    m->toolchain_install_fn = nullptr;
    m->toolchain_check_update_fn = nullptr;
  }
}

void default_labels(LauncherModel* m) {
  // The action count comes from the profile, clamped to 0–kModelActions, or 12 without a profile.
  // Only seat 0's primary keys get default labels; every other label reads "(unbound)".
  const int actions = m->profile ? clamp_int(m->profile->action_count, 0, kModelActions) : 12;
  for (int p = 0; p < kModelSeats; p++)
    for (int a = 0; a < kModelActions; a++) {
      copy_text(m->key_label[p][a], p == 0 && a < actions ? hux_model_default_key_label(a) : kUnbound);
      copy_text(m->key2_label[p][a], kUnbound);
      copy_text(m->pad_label[p][a], kUnbound);
    }
  for (auto& label : m->hotkey_label) label[0] = '\0';
}

}  // namespace

const char* hux_model_default_key_label(int action) {
  return action >= 0 && action < 12 ? kSnesKeyLabels[action] : kUnbound;
}

void hux_model_init(LauncherModel* m, const LauncherSettings* settings, const LauncherConfig* c,
                    const char* current_rom_path) {
  if (!m) return;
  // Every field not set below starts at 0 or null, which the clamps and probes rely on.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  warn_once_about_charset();

  // Without a config, these are the same fallbacks copy_config applies to missing values.
  if (!c) {
    m->title = "Unknown Game";
    m->region_label = "";
    m->media_noun = "ROM";
    m->max_players = 2;
    m->pad_code_index = -1;
    m->ff_speed_min = m->ff_speed_max = 2;
    m->ff_speed_scale = 1;
  } else {
    copy_config(m, c);
  }
  // Settings are copied after the config, because take_shortcut_defaults and the clamps read both.
  // Null settings stay zeroed.
  if (settings) m->settings = *settings;
  take_shortcut_defaults(m, c);
  clamp_first_group(m);
  netplay_defaults(m);

  if (c && c->default_settings) {
    m->default_settings = *c->default_settings;
    m->has_default_settings = 1;
  }
  m->settings.aspect_lock = m->settings.aspect_lock && m->aspect_locked;
  // Example: -1 becomes 0, while 0 and 1 both become 1.
  for (int32_t& on : m->settings.memcard_enabled) on = on >= 0;

  // The profile is set only here; everything after this line reads m->profile.
  m->profile = hux_profile_for_display_name(c);
  // The profile's player limit, when positive, caps the config's count.
  if (m->profile->max_players > 0 && m->max_players > m->profile->max_players)
    m->max_players = m->profile->max_players < 1 ? 1 : m->profile->max_players;
  // The netplay service may name its own player count and whether that many
  // players use rollback.
  m->net_players = hux_model_netplay_player_count(m, 0);
  const NetplayServiceTable* net = m->netplay_available ? m->netplay : nullptr;
  if (net && net->rollback_for_players) {
    const int rollback = net->rollback_for_players(net->ctx, m->net_players);
    // A negative answer leaves rollback at the 1 that netplay_defaults set.
    if (rollback >= 0) m->rollback = rollback != 0;
  }

  controller_types(m);
  probe_tpaks(m);
  clamp_second_group(m);
  select_content(m, c, current_rom_path);
  if (m->over_paused_game && current_rom_path) hux_copy_text(m->paused_rom_path, current_rom_path);
  hux_model_read_password(m);
  hux_model_probe_memcard(m, 0);
  hux_model_probe_memcard(m, 1);
  reset_navigation(m, c);
  hux_model_verify_bios(m);

  // Opening on the lobby browser (the config's netplay_start_page), as a game
  // process does that comes back from a match: the service says whether the
  // room is still joined.
  if (c && c->netplay_start_page && net) {
    const bool joined = net->in_lobby && net->in_lobby(net->ctx);
    // The page hook is called at most once per model for this page switch.
    if (!m->netplay_page_hook_called) {
      m->netplay_page_hook_called = 1;
      if (m->page_hook) m->page_hook(1, kPageNetplay);
    }
    m->page = kPageNetplay;
    m->lobby_list_requested = 1;
    if (joined) {
      m->lan_room = has_text(c->netplay_start_lobby);
      copy_text(m->room_address, m->lan_room ? c->netplay_start_lobby : "");
      if (net->get_rollback) m->rollback = net->get_rollback(net->ctx) != 0;
      if (net->get_input_delay) {
        const int delay = net->get_input_delay(net->ctx);
        // A reported delay below 2 becomes 6.
        m->input_delay = delay < 2 ? 6 : delay;
      }
    } else {
      m->lan_room = 0;
      m->room_address[0] = '\0';
    }
  }

  if (m->setup_jobs_available && c) {
    // Setup opens when it is forced, when no content is selected, when the content size shows
    // "--", or when a used BIOS is neither verified nor preparable.
    m->setup_active = c->force_setup || !m->content_selected || std::strcmp(m->content_size_text, "--") == 0 ||
                      (m->bios_used && !m->bios_ok && !m->bios_needs_prepare);
  }
  // Runs after setup_active is decided, because toolchain_step_done reads it.
  check_toolchain(m, c);
  default_labels(m);
}

int hux_model_set_toolchain_check_wait_ms(int ms) {
  // Returns the previous wait. A value of 0 or less restores 250 ms.
  return g_toolchain_check_wait_ms.exchange(ms > 0 ? ms : kToolchainCheckWaitMs);
}

void hux_model_poll_toolchain_check(LauncherModel* m) {
  if (!m || !m->toolchain_check_pending) return;
  const std::shared_ptr<ToolchainCheck> check = check_for_ticket(m->toolchain_check_ticket);
  bool apply = false;
  if (check) {
    std::lock_guard<std::mutex> hold(check->lock);
    // While the check is not done, the ticket stays and the next call looks again.
    if (!check->done) return;
    apply_update_answer(m, *check);
    apply = true;
  }
  // A superseded check (null) also ends the wait, so its answer is never applied.
  m->toolchain_check_pending = 0;
  m->toolchain_check_ticket = 0;
  // The status is cleared only if it still shows the checking text, so a status set meanwhile
  // stays.
  if (std::strcmp(m->job_status, kToolchainCheckingText) == 0) m->job_status[0] = '\0';
  // A toolchain step the player has started or finished meanwhile stays as it is.
  if (apply && !m->job_running && m->toolchain_step_done) m->toolchain_step_done = toolchain_step_done(m);
}
