// What the pages need of Dear ImGui that Debian's 1.86 does not have, built
// from what it does have. Every stand-in for a newer library feature lives in
// this one file, so a move to a newer Dear ImGui replaces them here:
//
//   growing child       BeginChild sized by the content height it measured on
//                       the previous frame (newer: ImGuiChildFlags_AutoResizeY)
//   hover delay         a per-item timer (newer: ImGuiHoveredFlags_DelayNormal)
//   separator text      a label with rules either side (newer: SeparatorText)
//   progress bar        with an indeterminate animation for a negative fraction
//   text link           an underlined link that opens http(s) URLs (newer: TextLinkOpenURL)
//   open a folder       a folder's file URL through the same opener (newer: Platform_OpenInShellFn)
//   input events        one change of a key or button a frame, the rest carried
//                       (newer: the input event queue, trickled)
//   the mouse           position and buttons from the events, double-clicks as
//                       SDL counts them (newer: the input event queue)
//   keyboard focus      Tab through every item, Return presses (newer: tabbing, ImGuiKey_Enter activates)
//   a list as one stop  arrows walk its rows, Tab stops on one (newer: ImGuiItemFlags_NoTabStop honoured)
//
// UI thread only, inside a Dear ImGui frame.
#pragma once
#include <imgui.h>

#include <string>

union SDL_Event;

// ---- Growing child
// Begins a child of width `width` (0: the available width) whose height is
// the height its content took on the previous frame (kept per id in the
// parent window's storage); it settles on the second frame it is drawn.
// Always pair with hux_child_end_growing, whatever it returned.
bool hux_child_begin_growing(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void hux_child_end_growing(void);

// ---- Hover delay
constexpr float kHoverDelaySeconds = 0.4f;
// True when the last item has been hovered without a break for at least
// `seconds` (disabled items count too). Keyed by the item's id (items
// without one, such as text, by their place), so moving to another item
// starts the wait again. Use for tooltips that should not flash by.
bool hux_item_hovered_delay(float seconds = kHoverDelaySeconds);

// ---- Separator with a label
// A horizontal rule across the available width with `label` (drawn as data)
// near its left end, in the separator colour for the rules and the text
// colour for the label.
void hux_separator_text(const char* label);

// ---- Progress bar
// A bar of `size` (0 width: the available width; 0 height: a frame's
// height). `fraction` in 0..1 fills that much; a negative fraction, or one
// that is not a number or above 1, draws the indeterminate animation: a
// block sweeping across, driven by Dear ImGui's clock. `overlay` (may be
// null) is drawn centred as data.
void hux_progress_bar(float fraction, ImVec2 size, const char* overlay = nullptr);

// ---- Text link
// Whether a URL may be opened from the launcher: only "http://" and
// "https://" addresses (scheme in any case) with something after the scheme
// and no control characters or blanks. Anything else (file:, javascript:,
// a bare path, an argument-looking "-x") is refused.
bool hux_url_openable(const char* url);
// An underlined text in the link colour; hovering shows the URL as a
// tooltip and the hand cursor, a click opens it in the browser when
// hux_url_openable allows it. True when it was clicked (opened or not).
// `label` null shows the URL itself. Both are drawn as data.
bool hux_text_link_url(const char* label, const char* url);
// 1.86 has no link colour in its style: the style builder sets it here.
void hux_set_link_color(ImVec4 color);
// What a click does; tests put a recorder in (null restores SDL_OpenURL).
using HuxOpenUrlFn = int (*)(const char* url);
void hux_set_open_url(HuxOpenUrlFn open);

// ---- Open a folder in the file manager
// (newer: the platform back end's Platform_OpenInShellFn.) Hands the
// folder's "file:" URL to the same opener as the text link (SDL_OpenURL, so
// xdg-open). False when the folder does not exist or the opener failed;
// `why` (may be null) then says why (SDL's text, else "The system folder
// opener failed.").
bool hux_open_folder(const char* folder, std::string* why = nullptr);

// ---- Input events, one change of a key or button a frame
// The 1.86 SDL back end keeps one state per key and mouse button a frame,
// so two presses of one key between two frames count as one (and a press
// and release as none), and its text field reads a frame's characters
// before its keys: "a, Backspace, b" typed between two frames gives "a",
// not "b". (Newer versions queue input events and trickle them.) Here SDL's
// events wait in one queue, in order, and each frame takes them from the
// front until one would not be read as it came: a second change of a key
// or mouse button, or a second press of a pad button, in the same frame;
// text, or a change of Shift, Ctrl, Alt or Super, after a key press the
// library acts on (any key but the modifiers and those that type a
// character) or a mouse button change; a mouse button change after text;
// pointer motion after a mouse button change (a click is read where the
// pointer ends the frame); a key, text or mouse button while a Tab move of
// the keyboard focus layer is under way. That event and all after it are
// carried to the next frame, so every press is seen, in order, however slow
// the frames.
//
// Before each frame the frame loop calls hux_input_poll, which moves SDL's
// pending events into the queue (waiting up to `wait_ms` for one, but not
// while events are carried) and begins the frame's taking, then takes
// events with hux_input_next until it answers false, handing each on.
// Events made by hand go in with hux_input_push, a frame's taking begins
// with hux_input_frame_begin, and hux_input_carried tells whether events
// wait. hux_input_reset empties the queue (a new context).
void hux_input_poll(int wait_ms);
void hux_input_push(const SDL_Event* event);
void hux_input_frame_begin(void);
bool hux_input_next(SDL_Event* event);
bool hux_input_carried(void);
void hux_input_reset(void);
// Hands a taken event to Dear ImGui in place of the back end's
// ImGui_ImplSDL2_ProcessEvent: keys with the modifiers the event carries
// (not SDL's state now, which a carried event may be behind), text, the
// wheel, the window's focus, and mouse buttons (for hux_pointer_apply).
void hux_input_apply(const SDL_Event* event);

// ---- The mouse from events
// The 1.86 SDL back end reads the pointer and the buttons by asking the
// window system each frame, which can lag behind the events SDL has already
// queued (a warped pointer, the automation script's clicks, a loaded
// machine) and answers nothing while the window has neither keyboard nor
// mouse focus, so a click could land where the pointer was a frame ago, or
// its release nowhere; it also counts a double-click by its own clock, which
// slow frames (or clicks carried a frame apart) stretch past its 0.3 s. As
// newer versions do, the position and the buttons come from the events: the
// frame loop hands every event to hux_pointer_event (in window units, before
// any rescaling) and mouse buttons through hux_input_apply, calls
// hux_pointer_apply right after the back end's new frame and
// hux_pointer_after_new_frame right after Dear ImGui's, where a click takes
// the count SDL gave its button-down event (2 for a double-click; a count of
// 0, from an event made by hand, leaves Dear ImGui's own). Until the first
// motion event, and after the pointer left the window, the back end's own
// position stands. Once the automation script has moved the pointer, only
// its own motion and button events count. hux_pointer_reset forgets the
// pointer and its buttons (a new window).
void hux_pointer_event(const SDL_Event* event);
void hux_pointer_apply(void);
void hux_pointer_after_new_frame(void);
void hux_pointer_reset(void);

// ---- Keyboard focus as a desktop program moves it
// 1.86 moves the focus between all items with the arrow keys only: its Tab
// reaches only text fields and sliders, and Return starts text input on a
// focused item but presses no button (only Space does). As newer versions
// do, Tab and Shift+Tab here move the focus to the next and previous item in
// the order they are drawn, across flattened child windows, wrapping at the
// ends and passing over disabled items, and Return or keypad Enter presses
// the focused item as Space does, unless it went down while a text field
// took the keyboard (there it commits the text). Tabbing onto a text field
// starts editing it, as Dear ImGui does.
//
// The frame loop hands every SDL event it takes to hux_nav_key_event before
// hux_input_apply (false: Dear ImGui must not see it, Tab being handled
// here), then calls hux_nav_before_frame after the back end's new frame and
// hux_nav_after_new_frame right after Dear ImGui's. Shift is read from the
// event, so synthetic key events carry it. hux_nav_reset forgets all (a new
// context).
bool hux_nav_key_event(const SDL_Event* event);
void hux_nav_before_frame(void);
void hux_nav_after_new_frame(void);
void hux_nav_reset(void);

// ---- A list as one Tab stop
// The arrow keys walk a list's rows (drawn in a flattened child window), but
// Tab stops on one row only, so the list is one stop among the page's other
// controls, as a desktop list box is. Wrap each row's item in
// hux_nav_list_row_begin / hux_nav_list_row_end with the row's id and
// whether it is the list's stop (the selected row, else the first): in a Tab
// move only the focused row counts, or the stop when no row has the focus;
// the others are passed over within the same frame.
void hux_nav_list_row_begin(ImGuiID id, bool stop);
void hux_nav_list_row_end(void);
// True in the frame the last item was pressed from the keyboard (Return,
// keypad Enter or Space on the focused item), not by the mouse.
bool hux_nav_item_pressed_by_key(void);
