#include "launcher/views/common/imgui_compat.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <bitset>
#include <cmath>
#include <deque>

#include "launcher/window/launcher_script.h"
#include "launcher/window/picker_browser.h"

namespace {

// ---- Growing child: one entry per growing child open right now (they nest).
struct Open {
  ImGuiStorage* parent;  // where the measured height is kept
  ImGuiID key;
  bool visible;  // a hidden child draws nothing and keeps its last height
};
constexpr int kMaxDepth = 16;
Open g_open[kMaxDepth];
int g_depth = 0;

// ---- Hover delay: the item hovered last and since when.
struct Hover {
  ImGuiID id = 0;
  int last_frame = -1;  // the frame it was last seen hovered
  double since = 0;
};
Hover g_hover;

constexpr float kSweepSeconds = 1.5f;  // one pass of the indeterminate band
constexpr float kSweepWidth = 0.3f;    // the band's share of the bar

ImVec4 g_link_color(0.45f, 0.65f, 1.0f, 1.0f);
HuxOpenUrlFn g_open_url = nullptr;

bool ascii_prefix_nocase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

}  // namespace

bool hux_child_begin_growing(const char* id, float width, bool border, ImGuiWindowFlags flags) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  // Before the first measurement any positive height will do: ImGui reads 0
  // as "fill the rest".
  const float height = storage->GetFloat(key, 1.0f);
  // Flattened: the arrow keys move in and out of the child as if its items
  // were the parent's, so a card never traps the keyboard.
  const bool visible =
      ImGui::BeginChild(id, ImVec2(width, height > 1.0f ? height : 1.0f), border,
                        flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                            ImGuiWindowFlags_NavFlattened);
  if (g_depth < kMaxDepth) g_open[g_depth] = {storage, key, visible};
  ++g_depth;
  return visible;
}

void hux_child_end_growing(void) {
  if (g_depth <= 0) return;
  --g_depth;
  // The bottom of the lowest item plus the padding below it, in the child's
  // own coordinates.
  const ImGuiWindow* child = ImGui::GetCurrentWindow();
  const float height = child->DC.CursorMaxPos.y - child->Pos.y + child->WindowPadding.y;
  ImGui::EndChild();
  if (g_depth < kMaxDepth && g_open[g_depth].visible) g_open[g_depth].parent->SetFloat(g_open[g_depth].key, height);
}

bool hux_item_hovered_delay(float seconds) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  ImGuiID id = ImGui::GetItemID();
  if (!id) {  // text and other items without an id: their place names them
    const ImVec2 at = ImGui::GetItemRectMin();
    const float place[2] = {at.x, at.y};
    id = ImGui::GetID(reinterpret_cast<const char*>(place), reinterpret_cast<const char*>(place + 2));
  }
  const int frame = ImGui::GetFrameCount();
  const double now = ImGui::GetTime();
  // Another item, or this one again after a frame without hovering it: wait anew.
  if (id != g_hover.id || g_hover.last_frame < frame - 1) {
    g_hover.id = id;
    g_hover.since = now;
  }
  g_hover.last_frame = frame;
  return now - g_hover.since >= double(seconds);
}

void hux_separator_text(const char* label) {
  const char* text = label ? label : "";
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(text, nullptr, true);
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float lead = 12.0f;  // rule before the label
  const float gap = style.ItemSpacing.x;
  const float height = text_size.y > 0 ? text_size.y : ImGui::GetTextLineHeight();
  ImGui::Dummy(ImVec2(width, height));
  ImDrawList* draw = window->DrawList;
  const ImU32 rule = ImGui::GetColorU32(ImGuiCol_Separator);
  const float mid = IM_FLOOR(at.y + height * 0.5f) + 0.5f;
  const bool has_text = text_size.x > 0;
  const float text_x = at.x + (has_text ? lead + gap : 0);
  if (has_text) {
    draw->AddLine(ImVec2(at.x, mid), ImVec2(at.x + lead, mid), rule);
    draw->AddText(ImVec2(text_x, at.y), ImGui::GetColorU32(ImGuiCol_Text), text, ImGui::FindRenderedTextEnd(text));
  }
  const float rest = has_text ? text_x + text_size.x + gap : at.x;
  if (rest < at.x + width) draw->AddLine(ImVec2(rest, mid), ImVec2(at.x + width, mid), rule);
}

void hux_progress_bar(float fraction, ImVec2 size, const char* overlay) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  if (size.x <= 0) size.x = ImGui::GetContentRegionAvail().x;
  if (size.y <= 0) size.y = ImGui::GetFrameHeight();
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + size.x, a.y + size.y);
  ImGui::Dummy(size);
  ImDrawList* draw = window->DrawList;
  const float rounding = ImGui::GetStyle().FrameRounding;
  draw->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), rounding);
  const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
  if (fraction >= 0.0f && fraction <= 1.0f) {  // false for NaN
    if (fraction > 0) draw->AddRectFilled(a, ImVec2(a.x + size.x * fraction, b.y), fill, rounding);
  } else {
    // A band of 30 % sweeping from beyond the left edge to beyond the right.
    const float band = size.x * kSweepWidth;
    const float phase = float(std::fmod(ImGui::GetTime(), double(kSweepSeconds)) / double(kSweepSeconds));
    const float left = a.x - band + (size.x + band) * phase;
    draw->PushClipRect(a, b, true);
    draw->AddRectFilled(ImVec2(left, a.y), ImVec2(left + band, b.y), fill, rounding);
    draw->PopClipRect();
  }
  if (overlay && *overlay) {
    const ImVec2 t = ImGui::CalcTextSize(overlay);
    draw->AddText(ImVec2(a.x + (size.x - t.x) * 0.5f, a.y + (size.y - t.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text),
                  overlay);
  }
}

bool hux_url_openable(const char* url) {
  if (!url) return false;
  size_t scheme = 0;
  if (ascii_prefix_nocase(url, "https://")) scheme = 8;
  else if (ascii_prefix_nocase(url, "http://")) scheme = 7;
  else return false;
  if (!url[scheme]) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

void hux_set_link_color(ImVec4 color) { g_link_color = color; }

void hux_set_open_url(HuxOpenUrlFn open) { g_open_url = open; }

bool hux_text_link_url(const char* label, const char* url) {
  const char* target = url ? url : "";
  const char* text = label && *label ? label : target;
  ImGui::PushStyleColor(ImGuiCol_Text, g_link_color);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  const bool hovered = ImGui::IsItemHovered();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(lo.x, hi.y - 1), ImVec2(hi.x, hi.y - 1),
                                      ImGui::GetColorU32(g_link_color));
  if (!hovered) return false;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(target);
  ImGui::EndTooltip();
  if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
  if (hux_url_openable(target)) (g_open_url ? g_open_url : SDL_OpenURL)(target);
  return true;
}

bool hux_open_folder(const char* folder, std::string* why) {
  std::string url, error;
  if (!hux_picker_folder_url(folder, &url, &error)) {
    if (why) *why = error;
    return false;
  }
  SDL_ClearError();
  if ((g_open_url ? g_open_url : SDL_OpenURL)(url.c_str()) == 0) return true;
  if (why) {
    const char* said = SDL_GetError();
    *why = said && *said ? said : "The system folder opener failed.";
  }
  return false;
}

namespace {
constexpr int kButtons = 5;  // Dear ImGui's mouse buttons: left, right, middle and two more

// Where the motion events last put the pointer, window units; `known` ends
// when the pointer leaves the window. The buttons as their events left them.
struct PointerEvent {
  bool known = false;
  float x = 0, y = 0;
  bool scripted = false;        // the automation script's events alone move it
  bool down[kButtons] = {};
  Uint8 clicks[kButtons] = {};  // SDL's count of a press taken this frame, 0 none
};
PointerEvent g_pointer;

// Whether the pointer takes an event (`from_script`: one the automation
// script made). Once the script has moved the pointer, it is the script's: on
// a display shared with other programs, their pointer warps and clicks reach
// this window as motion, leave and button events that would carry it off
// the script's next click.
bool pointer_takes(bool from_script) {
  if (g_pointer.scripted && !from_script) return false;
  g_pointer.scripted = g_pointer.scripted || from_script;
  return true;
}

// Dear ImGui's index of an SDL mouse button; -1 for none.
int button_index(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

void pointer_button(const SDL_MouseButtonEvent& e, bool down) {
  const int i = button_index(e.button);
  if (i < 0 || !pointer_takes(e.which == kScriptMouseId)) return;
  g_pointer.down[i] = down;
  if (down) g_pointer.clicks[i] = e.clicks;
}
}  // namespace

void hux_pointer_event(const SDL_Event* e) {
  if (!e || !pointer_takes(e->type == SDL_MOUSEMOTION && e->motion.which == kScriptMouseId)) return;
  if (e->type == SDL_MOUSEMOTION) {
    g_pointer.known = true;
    g_pointer.x = float(e->motion.x);
    g_pointer.y = float(e->motion.y);
  } else if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_LEAVE) {
    g_pointer.known = false;
  }
}

void hux_pointer_apply(void) {
  ImGuiIO& io = ImGui::GetIO();
  if (g_pointer.known) io.MousePos = ImVec2(g_pointer.x, g_pointer.y);
  for (int i = 0; i < kButtons; ++i) io.MouseDown[i] = g_pointer.down[i];
}

void hux_pointer_after_new_frame(void) {
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < kButtons; ++i) {
    // SDL counts clicks by its events' times and places, which slow frames
    // do not stretch.
    if (g_pointer.clicks[i] && io.MouseClicked[i]) {
      io.MouseClickedCount[i] = io.MouseClickedLastCount[i] = g_pointer.clicks[i];
      io.MouseDoubleClicked[i] = g_pointer.clicks[i] == 2;
    }
    g_pointer.clicks[i] = 0;
  }
}

void hux_pointer_reset(void) { g_pointer = PointerEvent{}; }

namespace {
// Keyboard focus: Tab presses waiting for a frame, and Return held for a press.
struct NavKeys {
  int tabs_forward = 0, tabs_back = 0;  // presses not yet turned into moves
  int in_flight = 0;                    // the direction of the move asked last frame, 0 none
  int hops = 0;                         // moves made in a row to pass over disabled items
  bool return_presses = false;          // Return (or keypad Enter) went down outside a text field and is held
  bool raised = false;                  // this file set the Activate input
};
NavKeys g_nav;
constexpr int kMaxHops = 64;  // a page of disabled items ends the walk instead of looping

bool key_down(ImGuiKey key) {
  const ImGuiIO& io = ImGui::GetIO();
  const int index = io.KeyMap[key];
  return index >= 0 && index < int(IM_ARRAYSIZE(io.KeysDown)) && io.KeysDown[index];
}

// A tabbing request over every item that takes the keyboard focus (newer
// versions' tabbing; 1.86's own counts only text fields): the next or
// previous item after the focused one in drawing order, the first or last
// when none is focused (or `from_end`), wrapping at the ends.
bool submit_tab(int dir, bool from_end = false) {
  ImGuiContext& g = *GImGui;
  if (!g.NavWindow || g.NavWindowingTarget || (g.NavWindow->Flags & ImGuiWindowFlags_NoNavInputs)) return false;
  if (g.ActiveId) ImGui::ClearActiveID();  // a text field being edited lets go, as it does on newer versions
  ImGui::NavMoveRequestSubmit(ImGuiDir_None, dir < 0 ? ImGuiDir_Up : ImGuiDir_Down,
                              ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi,
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
  g.NavTabbingDir = dir < 0 ? -1 : g.NavId && !from_end ? +1 : 0;
  g.NavTabbingResultFirst.Clear();
  g.NavTabbingCounter = -1;
  g_nav.in_flight = dir;
  return true;
}

// The flags of the item the last tabbing move landed on.
ImGuiItemFlags landed_flags(void) {
  const ImGuiContext& g = *GImGui;
  if (g.NavMoveResultLocal.ID == g.NavJustMovedToId) return g.NavMoveResultLocal.InFlags;
  if (g.NavTabbingResultFirst.ID == g.NavJustMovedToId) return g.NavTabbingResultFirst.InFlags;
  return 0;
}
}  // namespace

bool hux_nav_key_event(const SDL_Event* e) {
  if (!e || (e->type != SDL_KEYDOWN && e->type != SDL_KEYUP)) return true;
  const SDL_Keycode key = e->key.keysym.sym;
  if (key == SDLK_TAB) {
    const bool other_mods = (e->key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0;
    if (e->type == SDL_KEYDOWN && !other_mods) ++((e->key.keysym.mod & KMOD_SHIFT) ? g_nav.tabs_back : g_nav.tabs_forward);
    return false;
  }
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && e->type == SDL_KEYDOWN && !e->key.repeat)
    g_nav.return_presses = !ImGui::GetIO().WantTextInput;
  return true;
}

void hux_nav_before_frame(void) {
  ImGuiIO& io = ImGui::GetIO();
  g_nav.return_presses = g_nav.return_presses && (key_down(ImGuiKey_Enter) || key_down(ImGuiKey_KeyPadEnter));
  if (g_nav.return_presses) {
    io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    g_nav.raised = true;
  } else if (g_nav.raised) {
    io.NavInputs[ImGuiNavInput_Activate] = 0.0f;  // the back end clears it too; a test's frames may not
    g_nav.raised = false;
  }
}

void hux_nav_after_new_frame(void) {
  const ImGuiContext& g = *GImGui;
  const int last = g_nav.in_flight;
  g_nav.in_flight = 0;
  if (last) {
    // A move that found nothing (the focused item is gone) starts from the
    // first item; one that landed on a disabled item goes on past it.
    const bool again = g.NavJustMovedToId == 0 || (landed_flags() & ImGuiItemFlags_Disabled);
    if (again && ++g_nav.hops < kMaxHops && submit_tab(last, g.NavJustMovedToId == 0)) return;
  }
  g_nav.hops = 0;
  if (g_nav.tabs_back > 0) {
    --g_nav.tabs_back;
    submit_tab(-1);
  } else if (g_nav.tabs_forward > 0) {
    --g_nav.tabs_forward;
    submit_tab(+1);
  }
}

void hux_nav_reset(void) { g_nav = NavKeys{}; }

namespace {
// ---- Input events: those waiting, and what the frame has taken so far.
struct InputFrame {
  std::bitset<SDL_NUM_SCANCODES> keys;  // keys that went down or up
  uint32_t buttons = 0;                 // mouse buttons that went down or up (bit: SDL's number)
  uint32_t pad_buttons = 0;             // game-controller buttons that went down (bit: SDL's number)
  bool acted = false;                   // a key Dear ImGui acts on went down, or a mouse button changed
  bool typed = false;                   // text
  bool stopped = false;                 // an event waits: all after it wait too
};
struct InputQueue {
  std::deque<SDL_Event> events;
  int mods = 0;  // kMod* bits of the last key event taken
  InputFrame frame;
};
InputQueue g_input;

constexpr int kModShift = 1, kModCtrl = 2, kModAlt = 4, kModSuper = 8;

int mods_of(Uint16 mod) {
  return ((mod & KMOD_SHIFT) ? kModShift : 0) | ((mod & KMOD_CTRL) ? kModCtrl : 0) | ((mod & KMOD_ALT) ? kModAlt : 0) |
         ((mod & KMOD_GUI) ? kModSuper : 0);
}

uint32_t bit(unsigned n) { return n < 32 ? 1u << n : 0u; }

// A key going down or up; a key held down repeating changes nothing.
bool key_changes(const SDL_KeyboardEvent& k) { return k.type == SDL_KEYUP || !k.repeat; }

// A key-down Dear ImGui may act on in its frame: any key but the modifiers
// and those that type a character (printable, without Ctrl, Alt or Super),
// whose character comes as a text event of its own.
bool key_acts(const SDL_KeyboardEvent& k) {
  const SDL_Keycode sym = k.keysym.sym;
  if (sym >= SDLK_LCTRL && sym <= SDLK_RGUI) return false;
  return !(sym >= 0x20 && sym < 0x7F && !(k.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)));
}

bool nav_moving(void) { return g_nav.tabs_forward || g_nav.tabs_back || g_nav.in_flight; }

// Whether an event must wait for the next frame to be read as it came.
bool waits(const SDL_Event& e) {
  const InputFrame& f = g_input.frame;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const unsigned code = unsigned(e.key.keysym.scancode);
      if (key_changes(e.key) && code < SDL_NUM_SCANCODES && f.keys[code]) return true;
      // Dear ImGui reads the frame's presses with the modifiers it ends with.
      if (f.acted && mods_of(e.key.keysym.mod) != g_input.mods) return true;
      return nav_moving();
    }
    // The text field reads the frame's characters before its keys.
    case SDL_TEXTINPUT: return f.acted || nav_moving();
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return (f.buttons & bit(e.button.button)) || f.typed || nav_moving();
    case SDL_MOUSEMOTION: return f.buttons != 0;
    case SDL_CONTROLLERBUTTONDOWN: return (f.pad_buttons & bit(e.cbutton.button)) != 0;
    default: return false;
  }
}

// What taking an event changes for the rest of the frame.
void note(const SDL_Event& e) {
  InputFrame& f = g_input.frame;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const unsigned code = unsigned(e.key.keysym.scancode);
      if (key_changes(e.key) && code < SDL_NUM_SCANCODES) f.keys.set(code);
      if (e.type == SDL_KEYDOWN && !e.key.repeat && key_acts(e.key)) f.acted = true;
      g_input.mods = mods_of(e.key.keysym.mod);
      break;
    }
    case SDL_TEXTINPUT: f.typed = true; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      f.buttons |= bit(e.button.button);
      f.acted = true;
      break;
    case SDL_CONTROLLERBUTTONDOWN: f.pad_buttons |= bit(e.cbutton.button); break;
    default: break;
  }
}
}  // namespace

void hux_input_push(const SDL_Event* e) {
  if (!e) return;
  std::deque<SDL_Event>& q = g_input.events;
  // Motion behind motion of the same mouse: only where it ends matters.
  if (e->type == SDL_MOUSEMOTION && !q.empty() && q.back().type == SDL_MOUSEMOTION &&
      q.back().motion.which == e->motion.which && q.back().motion.windowID == e->motion.windowID) {
    SDL_MouseMotionEvent& last = q.back().motion;
    const Sint32 xrel = last.xrel + e->motion.xrel, yrel = last.yrel + e->motion.yrel;
    last = e->motion;
    last.xrel = xrel;
    last.yrel = yrel;
    return;
  }
  q.push_back(*e);
}

bool hux_input_carried(void) { return !g_input.events.empty(); }

void hux_input_frame_begin(void) { g_input.frame = InputFrame{}; }

void hux_input_poll(int wait_ms) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, hux_input_carried() ? 0 : wait_ms)) {
    hux_input_push(&e);
    while (SDL_PollEvent(&e)) hux_input_push(&e);
  }
  hux_input_frame_begin();
}

bool hux_input_next(SDL_Event* out) {
  if (!out || g_input.frame.stopped || g_input.events.empty()) return false;
  const SDL_Event& e = g_input.events.front();
  if (waits(e)) {
    g_input.frame.stopped = true;
    return false;
  }
  note(e);
  *out = e;
  g_input.events.pop_front();
  return true;
}

void hux_input_reset(void) { g_input = InputQueue{}; }

void hux_input_apply(const SDL_Event* e) {
  if (!e) return;
  ImGuiIO& io = ImGui::GetIO();
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const int code = e->key.keysym.scancode;
      if (code >= 0 && code < int(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[code] = e->type == SDL_KEYDOWN;
      const int mods = mods_of(e->key.keysym.mod);
      io.KeyShift = (mods & kModShift) != 0;
      io.KeyCtrl = (mods & kModCtrl) != 0;
      io.KeyAlt = (mods & kModAlt) != 0;
      io.KeySuper = (mods & kModSuper) != 0;
      break;
    }
    case SDL_TEXTINPUT: io.AddInputCharactersUTF8(e->text.text); break;
    case SDL_MOUSEWHEEL:
      io.MouseWheelH += e->wheel.x > 0 ? 1.0f : e->wheel.x < 0 ? -1.0f : 0.0f;
      io.MouseWheel += e->wheel.y > 0 ? 1.0f : e->wheel.y < 0 ? -1.0f : 0.0f;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: pointer_button(e->button, e->type == SDL_MOUSEBUTTONDOWN); break;
    case SDL_WINDOWEVENT:
      if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) io.AddFocusEvent(true);
      else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) io.AddFocusEvent(false);
      break;
    default: break;
  }
}

namespace {
bool g_row_passed = false;  // the row being drawn is hidden from the Tab move in flight
}  // namespace

void hux_nav_list_row_begin(ImGuiID id, bool stop) {
  ImGuiContext& g = *GImGui;
  // 1.86 counts every item in a Tab move made with the focus flags (its own
  // Tab counts text fields only): a row that stops scoring is not counted.
  const bool counts = g.NavId == id || (stop && g.NavWindow != g.CurrentWindow);
  g_row_passed = g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && !counts;
  if (g_row_passed) g.NavMoveScoringItems = false;
}

void hux_nav_list_row_end(void) {
  if (g_row_passed) GImGui->NavMoveScoringItems = true;
  g_row_passed = false;
}

bool hux_nav_item_pressed_by_key(void) {
  const ImGuiContext& g = *GImGui;
  const ImGuiID id = g.LastItemData.ID;
  return id && g.NavActivateId == id;
}
