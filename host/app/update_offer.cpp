#include "host/app/update_offer.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/host_log.h"
#include "base/host_services.h"
#include "host/app/main_loop.h"
#include "host/app/overlay_loops.h"
#include "host/app/updater.h"
#include "host/video/draw.h"
#include "platform/clock.h"

namespace {

constexpr int kKeyEscape = 27;              // SDLK_ESCAPE
constexpr int kPanelW = 256, kPanelH = 48;  // twice this on the doubled picture
constexpr uint64_t kQuietShownMs = 3000;    // silence this long is shown

bool g_cancel = false;

void update_key(int key, bool repeat) {
  if (key == kKeyEscape && !repeat) g_cancel = true;
}

void draw_panel(std::vector<uint32_t>* panel, const char lines[3][96]) {
  panel->assign(size_t(kPanelW) * kPanelH, 0xE0101820u);
  uint32_t* px = panel->data();
  draw_rect_outline(px, kPanelW, kPanelH, 0, 0, kPanelW, kPanelH, 0xFFC0C8D0u);
  for (int i = 0; i < 3; i++) draw_text(px, kPanelW, kPanelH, 8, 6 + i * 13, lines[i], 0xFFFFFFFFu, 1);
}

void present_lines(std::vector<uint32_t>* panel, const char lines[3][96]) {
  draw_panel(panel, lines);
  overlay_present_panel(panel->data(), kPanelW, kPanelH);
}

// The download's modal view; true when the install script waits for the
// game's exit.
bool download_and_start(LoopState* loop, UpdateCheck* c) {
  UpdateDownload d;
  char why[512] = "";
  if (!update_download_begin(c->root, &c->latest, &c->settings, &d, why, sizeof why)) {
    std::printf("[update] the update was not started: %s\n", why);
    char text[768];
    update_refusal_text(why, text, sizeof text);
    host_warning_box(kUpdateWarningCaption, text);
    return false;
  }
  g_cancel = false;
  std::vector<uint32_t> panel;
  char lines[3][96];
  UpdateDownloadState state = kUpdateDownloadRunning;
  while (state == kUpdateDownloadRunning) {
    overlay_pump_events(loop, update_key);
    if (g_cancel || !loop->running) break;
    const uint64_t now = platform_monotonic_ns() / 1000000u;
    update_progress_lines(c->latest.tag, d.bytes, now - d.last_data_ms, lines);
    present_lines(&panel, lines);
    state = update_download_step(&d, int(OVERLAY_PUMP_MS), why, sizeof why);
  }
  if (state == kUpdateDownloadRunning) {
    update_download_cancel(&d);
    return false;
  }
  UpdateInstaller installer{-1, -1};
  if (state == kUpdateDownloadDone) {
    std::snprintf(lines[0], sizeof lines[0], "CHECKING UPDATE %s", c->latest.tag);
    std::snprintf(lines[1], sizeof lines[1], "AND UNPACKING IT...");
    lines[2][0] = '\0';
    present_lines(&panel, lines);
    if (update_download_install(&d, &installer, why, sizeof why)) {
      // The script's pipe end stays open until this process exits.
      std::printf("[update] updater started for %s; the game closes\n", c->latest.tag);
      std::fflush(stdout);
      return true;
    }
  }
  std::printf("[update] the update was not started: %s\n", why);
  std::fflush(stdout);
  char text[768];
  update_refusal_text(why, text, sizeof text);
  host_warning_box(kUpdateWarningCaption, text);
  return false;
}

}  // namespace

void update_progress_lines(const char* version, uint64_t bytes, uint64_t quiet_ms, char lines[3][96]) {
  std::snprintf(lines[0], 96, "DOWNLOADING UPDATE %s", version);
  const uint64_t tenths = bytes * 10 / (1024 * 1024);
  if (quiet_ms >= kQuietShownMs)
    std::snprintf(lines[1], 96, "%" PRIu64 ".%" PRIu64 " MIB - NO DATA FOR %" PRIu64 " S", tenths / 10, tenths % 10,
                  quiet_ms / 1000);
  else
    std::snprintf(lines[1], 96, "%" PRIu64 ".%" PRIu64 " MIB RECEIVED", tenths / 10, tenths % 10);
  std::snprintf(lines[2], 96, "ESC: CANCEL");
}

uint32_t host_update_poll(LoopState* loop) {
  UpdateCheck* c = update_background_check();
  if (!c) return 0;
  const UpdateOutcome o = update_check_poll(c, 0);
  if (o == kUpdatePending) return 0;
  UpdateCheck check = *c;
  update_background_done();
  if (o != kUpdateAvailable) return 0;

  char text[1024];
  update_offer_text(&check, text, sizeof text);
  overlay_freeze("update offer OPEN - guest frozen until it is answered");
  bool started = false;
  const bool yes = host_question_box(kUpdateOfferCaption, text) != 0;
  host_log("update offer answered: %s", yes ? "yes" : "no (or no message box could be shown)");
  if (yes) started = download_and_start(loop, &check);
  const uint32_t held = overlay_thaw(loop);
  if (started) main_loop_stop(loop, kStopUpdate);
  return held;
}
