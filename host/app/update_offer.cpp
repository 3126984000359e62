#include "host/app/update_offer.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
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

constexpr int kKeyEscape = 27, kKeyReturn = 13, kKeyY = 'y', kKeyN = 'n';  // SDLK_ values
constexpr int kKeyKeypadEnter = 0x40000058;                                    // SDLK_KP_ENTER
constexpr int kPanelW = 256;                      // the download view; twice this on the doubled picture
constexpr int kOfferW = 512;                      // the offer: 62 characters a line
constexpr int kStatusW = 384;                     // the start-up window: 46 characters a line
constexpr int kLineHeight = 13, kMargin = 8;      // pixels
constexpr uint64_t kQuietShownMs = 3000;          // silence this long is shown
constexpr uint32_t kPanelFill = 0xE0101820u, kPanelEdge = 0xFFC0C8D0u, kTextColour = 0xFFFFFFFFu;
constexpr uint32_t kPadB = 0x0001, kPadA = 0x0100;  // player 1's pad word (B Y Select Start ... A)
constexpr const char kOfferKeys[] = "Y, ENTER OR A: UPDATE NOW      N, ESC OR B: NOT NOW";

bool g_cancel = false;
int g_answer = -1;  // the offer's: -1 open, 0 No, 1 Yes

void update_key(int key, bool repeat) {
  if (key == kKeyEscape && !repeat) g_cancel = true;
}

void offer_key(int key, bool repeat) {
  if (repeat) return;
  if (key == kKeyY || key == kKeyReturn || key == kKeyKeypadEnter) g_answer = 1;
  if (key == kKeyN || key == kKeyEscape) g_answer = 0;
}

// The height of a panel of `lines` text lines.
int panel_height(size_t lines) { return kMargin * 2 + int(lines) * kLineHeight - (kLineHeight - 8); }

// A panel `w` pixels wide holding `lines`, one text line each.
void draw_panel(std::vector<uint32_t>* panel, int w, const std::vector<std::string>& lines, int* h) {
  *h = panel_height(lines.size());
  panel->assign(size_t(w) * size_t(*h), kPanelFill);
  uint32_t* px = panel->data();
  draw_rect_outline(px, w, *h, 0, 0, w, *h, kPanelEdge);
  for (size_t i = 0; i < lines.size(); i++)
    draw_text(px, w, *h, kMargin, kMargin - 2 + int(i) * kLineHeight, lines[i].c_str(), kTextColour, 1);
}

void present_lines(std::vector<uint32_t>* panel, const char lines[3][96]) {
  int h = 0;
  draw_panel(panel, kPanelW, {lines[0], lines[1], lines[2]}, &h);
  overlay_present_panel(panel->data(), kPanelW, h);
}

// The open panel's input gate and its answer keys (the overlay pump takes a
// plain function).
OfferInput g_input;
OverlayKeyFn g_panel_key = nullptr;

void gated_key(int key, bool repeat) {
  if (g_panel_key && offer_input_key(&g_input, platform_monotonic_ms(), repeat)) g_panel_key(key, repeat);
}

// `text` inside the game window, over the frozen game, with `keys` under
// it, until `g_answer` is set by `key` or the window is closed: the window
// goes on answering (its events are taken every pass) and nothing can hide
// the panel behind it. The answer; -1 when the window was closed.
int show_in_window(LoopState* loop, const char* text, const char* keys, OverlayKeyFn key) {
  std::vector<std::string> lines;
  update_wrap_text(text, (kOfferW - 2 * kMargin) / 8, &lines);
  lines.push_back("");
  lines.push_back(keys);
  std::vector<uint32_t> panel;
  int h = 0;
  draw_panel(&panel, kOfferW, lines, &h);
  g_answer = -1;
  // The panel can come up in the middle of play: only a press that began
  // after it appeared answers (a pad's A as Enter, B as Escape).
  g_input = offer_input_open(platform_monotonic_ms(), host_player1_pad_word());
  g_panel_key = key;
  while (loop->running && g_answer < 0) {
    overlay_pump_events(loop, gated_key);
    const uint32_t pressed = offer_input_pad(&g_input, platform_monotonic_ms(), host_player1_pad_word());
    if (pressed & kPadA) key(kKeyReturn, false);
    else if (pressed & kPadB) key(kKeyEscape, false);
    overlay_present_panel(panel.data(), kOfferW, h);
    std::this_thread::sleep_for(std::chrono::milliseconds(OVERLAY_PUMP_MS));
  }
  return loop->running ? g_answer : -1;
}

void continue_key(int key, bool repeat) {
  if (!repeat && (key == kKeyReturn || key == kKeyKeypadEnter || key == kKeyEscape)) g_answer = 0;
}

// Tells the player which step failed and why the update did not start; the
// game goes on.
void refuse(LoopState* loop, UpdateStep step, const char* why) {
  host_say(stdout, "[update] the update was not started: %s\n", why);
  char text[768];
  update_refusal_text(step, why, text, sizeof text);
  if (!host_prompts_suppressed()) show_in_window(loop, text, "ENTER, ESC, A OR B: CONTINUE THE GAME", continue_key);
}

// The download's modal view; true when the install script waits for the
// game's exit.
bool download_and_start(LoopState* loop, UpdateCheck* c) {
  UpdateDownload d;
  char why[512] = "";
  UpdateStep failed = kUpdateStepDownload;
  if (!update_download_begin(c->root, &c->latest, &c->settings, &d, why, sizeof why, &failed)) {
    refuse(loop, failed, why);
    return false;
  }
  g_cancel = false;
  std::vector<uint32_t> panel;
  char lines[3][96];
  UpdateDownloadState state = kUpdateDownloadRunning;
  while (state == kUpdateDownloadRunning) {
    overlay_pump_events(loop, update_key);
    if (g_cancel || !loop->running) break;
    const uint64_t now = platform_monotonic_ms();
    update_progress_lines(c->latest.tag, d.bytes, now - d.last_data_ms, lines);
    present_lines(&panel, lines);
    state = update_download_step(&d, int(OVERLAY_PUMP_MS), why, sizeof why);
  }
  if (state == kUpdateDownloadRunning) {
    update_download_cancel(&d);
    return false;
  }
  UpdateInstaller installer{-1, -1};
  failed = kUpdateStepDownload;
  if (state == kUpdateDownloadDone) {
    std::snprintf(lines[0], sizeof lines[0], "CHECKING UPDATE %s", c->latest.tag);
    std::snprintf(lines[1], sizeof lines[1], "AND UNPACKING IT...");
    lines[2][0] = '\0';
    present_lines(&panel, lines);
    if (update_download_install(&d, &installer, why, sizeof why, &failed)) {
      // The script's pipe end stays open until this process exits.
      host_say(stdout, "[update] updater started for %s; the game closes\n", c->latest.tag);
      return true;
    }
  }
  refuse(loop, failed, why);
  return false;
}

// The offer; true for Yes (closing the window is No).
bool ask_in_window(LoopState* loop, const char* text) {
  return show_in_window(loop, text, kOfferKeys, offer_key) == 1;
}

struct RecoveryView {
  bool window;
  std::vector<uint32_t> panel;
};

void show_recovery(void* ctx, const char* version, const char* phase, int done, int total) {
  auto* v = static_cast<RecoveryView*>(ctx);
  if (!v->window) return;
  char lines[3][96];
  update_recovery_lines(version, phase, done, total, lines);
  int h = 0;
  draw_panel(&v->panel, kStatusW, {lines[0], lines[1], lines[2]}, &h);
  overlay_status_window_show(v->panel.data(), kStatusW, h);
}

}  // namespace

OfferInput offer_input_open(uint64_t now_ms, uint32_t pad) { return OfferInput{now_ms, pad}; }

uint32_t offer_input_pad(OfferInput* in, uint64_t now_ms, uint32_t pad) {
  const uint32_t pressed = pad & ~in->pad;
  in->pad = pad;  // a button that went down in the quiet time counts only after its release
  return now_ms - in->opened_ms < kOfferQuietMs ? 0 : pressed;
}

bool offer_input_key(const OfferInput* in, uint64_t now_ms, bool repeat) {
  return !repeat && now_ms - in->opened_ms >= kOfferQuietMs;
}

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

void update_recovery_lines(const char* version, const char* phase, int done, int total, char lines[3][96]) {
  std::snprintf(lines[0], 96, "FINISHING THE UPDATE TO %s", version);
  const bool counted = total > 0 && (std::strcmp(phase, "placing") == 0 || std::strcmp(phase, "replacing") == 0);
  if (counted)
    std::snprintf(lines[1], 96, "%s FILE %d OF %d", std::strcmp(phase, "placing") == 0 ? "PLACING" : "REPLACING",
                  done, total);
  else
    std::snprintf(lines[1], 96, "STARTING...");
  std::snprintf(lines[2], 96, "PLEASE WAIT: THE GAME STARTS WHEN IT IS DONE");
}

void update_wrap_text(const char* text, size_t width, std::vector<std::string>* out) {
  out->clear();
  std::string line;
  for (const char* p = text;; p++) {
    if (*p == '\0' || *p == '\n') {
      out->push_back(line);
      line.clear();
      if (*p == '\0') break;
      continue;
    }
    line.push_back(*p);
    if (line.size() > width) {
      // Back to the last blank; a word longer than the line is cut.
      const size_t blank = line.rfind(' ');
      std::string rest = blank == std::string::npos ? line.substr(width) : line.substr(blank + 1);
      line.resize(blank == std::string::npos ? width : blank);
      out->push_back(line);
      line = rest;
    }
  }
}

UpdateRecovery update_recover_at_start(const char* root, char* text, size_t size) {
  if (!update_recovery_pending(root)) return update_recover(root, text, size);
  RecoveryView view{};
  view.window = overlay_status_window_open("Fablewick Recomp - finishing the update", kStatusW, panel_height(3));
  host_log("update: finishing an install cut short (%s)", view.window ? "window open" : "no window");
  const UpdateRecovery r = update_recover(root, text, size, show_recovery, &view);
  if (view.window) overlay_status_window_close();
  return r;
}

uint32_t host_update_poll(LoopState* loop) {
  UpdateCheck* c = update_background_check();
  if (!c) return 0;
  const UpdateOutcome o = update_check_poll(c, 0);
  if (o == kUpdatePending) return 0;
  UpdateCheck check = *c;
  update_background_done();
  if (o != kUpdateAvailable) return 0;
  if (host_prompts_suppressed()) {
    // A run without a player (a test, CI) is never held by a question.
    host_log("update offer for %s not shown: no player to answer it", check.latest.tag);
    return 0;
  }

  char text[1024];
  update_offer_text(&check, text, sizeof text);
  overlay_freeze("update offer OPEN - guest frozen until it is answered");
  bool started = false;
  const bool yes = ask_in_window(loop, text);
  host_log("update offer answered: %s", yes ? "yes" : "no");
  if (yes) started = download_and_start(loop, &check);
  const uint32_t held = overlay_thaw(loop);
  if (started) main_loop_stop(loop, kStopUpdate);
  return held;
}
