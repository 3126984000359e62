// Page 7, the lobby room: who sits where (player seats, an optional
// spectator table, two linked consoles of two players each), dragging
// members between seats, seat and swap requests, readiness, latency and
// BIOS of each member, the room chat, the Lobby Settings popup, the lobby's
// mods and the start of the match. Everything is read afresh from the
// netplay service each frame; what the page allows only shapes its
// controls, the service decides what a move, swap or kick does.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/content/content_selection.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_plan.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/netplay/room_match.h"
#include "launcher/text_copy.h"
#include "launcher/views/home/dashboard.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/netplay/lobby_mods.h"
#include "launcher/views/netplay/netplay_views.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/netplay/room_panels.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/emoji.h"
#include "launcher/window/picker_browser.h"

namespace {

// Payload type shared by the drag source and the drop target; the payload is the dragged row's
// seat number as one int.
constexpr const char kDragPayload[] = "NETPLAY_MEMBER_SLOT";
constexpr float kRowHeight = 42;
// The kick button is 34 pixels square in a 42-pixel row, which leaves (42 - 34) / 2 = 4 pixels
// above it.
constexpr float kKickSize = 34;
// After "Keep my seat", swap requests are declined automatically for 30000 ms, that is 30 seconds.
constexpr uint64_t kSnoozeMs = 30000;

uint64_t g_seat_request_snooze = 0;  // netplay clock (ms) until which swap requests are declined
// Set by "Later" in the ROM popup and cleared whenever the game becomes ready to play.
bool g_rom_needed_dismissed = false;
// Name and seat of the pending swap, captured when its popup opens, so the question stays the same
// while it is shown.
char g_swap_name[64];
int g_swap_from = -1;

// Null unless netplay is available, and every page entry point returns early on null.
const NetplayServiceTable* room_table(const LauncherModel* m) {
  return m && m->netplay_available ? m->netplay : nullptr;
}

// Falls back to "ROM" when the model has no media noun.
const char* noun(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Asks the service when it has an in_lobby callback; otherwise the model's lan_room flag decides.
bool in_room(const LauncherModel* m, const NetplayServiceTable* t) {
  return t->in_lobby ? t->in_lobby(t->ctx) != 0 : m->lan_room != 0;
}

// ---- Seat tables

struct SeatTable {
  // A view over one seat array. first_seat plus the row index gives the service's seat number,
  // rows bounds the array, spectators marks the watcher table and prefix ("P" or "S") labels its
  // rows.
  const NetplayMember* members;
  const uint8_t* occupied;
  int rows;
  int first_seat;
  bool spectators;
  const char* prefix;
};

struct RowContext {
  // Bundles the model, the service and this frame's snapshot, which every row needs.
  LauncherModel* m;
  const NetplayServiceTable* t;
  const NetplayRoomSnapshot* room;
};

// P2's memory card in a PlayStation room: whether P2 brings their slot-1
// card (it becomes slot 2 for everyone). P2 offers it, the host allows it.
void room_memcard(LauncherModel* m, const NetplayServiceTable* t, const NetplayMember* mb, bool host) {
  // A service without guest_cards_allowed counts as allowing guest cards.
  const bool allowed = !t->guest_cards_allowed || t->guest_cards_allowed(t->ctx);
  const bool supports = mb->card_supported != 0;
  const bool has = supports && mb->has_card;
  // The card is in use only when the build supports it, a card exists, P2 offered it and the host
  // allows it.
  const bool in_use = has && mb->card_offered && allowed;
  const bool own = mb->is_local != 0;
  // P2 may click to flip their own offer whenever they have a card. The host may click only to
  // turn an in-use card off or to re-allow guest cards. For example, an allowed but unoffered card
  // is not clickable for the host.
  const bool clickable = (own && has) || (host && (in_use || !allowed));
  // The button always takes its 26 by 18 space so the row layout stays steady; a click counts only
  // when clickable.
  const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18)) && clickable;
  const bool hovered = ImGui::IsItemHovered();
  // Outline colour: accent while in use, label or text when a card exists or guest cards are off
  // for a supporting build, and plain border otherwise.
  ImU32 outline = hux_view_color_u32(kThemeBorder);
  if (in_use)
    outline = hux_view_color_u32(kThemeAccent);
  else if (has || (!allowed && supports))
    outline = hux_view_color_u32(hovered && clickable ? kThemeText : kThemeLabel);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 body_a(a.x + 3, a.y + 1), body_b(b.x - 3, b.y - 1);
  // An in-use card is also filled, at 0.35 alpha and 0.55 while hovered.
  if (in_use) draw->AddRectFilled(body_a, body_b, hux_view_color_u32(kThemeAccent, hovered ? 0.55f : 0.35f), 2);
  draw->AddRect(body_a, body_b, outline, 2, 0, 1.5f);
  for (int i = 0; i < 4; i++)  // the card's contacts
    draw->AddLine(ImVec2(body_a.x + 4 + i * 4, body_b.y - 5), ImVec2(body_a.x + 4 + i * 4, body_b.y - 2), outline);
  if (clicked) {
    // For P2's own click, the first argument reports whether the local card state is above 0, and
    // the offer flips: offered sends 0, not offered sends 1.
    if (own)
      t->set_memory_card(t->ctx, hux_net_local_card_state(m) > 0, mb->card_offered ? 0 : 1);
    else if (t->set_guest_cards_allowed)
      t->set_guest_cards_allowed(t->ctx, in_use ? 0 : 1);
  }
  if (!hovered) return;
  char name[128];
  hux_view_text_emoji(mb->name, name, sizeof name);
  // The tooltip cases are tried in order, in use first, so only the first matching explanation
  // shows.
  if (in_use)
    ImGui::SetTooltip(
        "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
        "match. The host's slot-2 card is not used.%s",
        name, clickable ? "\nClick to turn it off." : "");
  else if (!allowed && supports)
    ImGui::SetTooltip(
        "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
        "choices only.%s",
        host ? "\nClick to allow P2's card." : "");
  else if (!supports)
    ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", name);
  else if (!has && own)
    ImGui::SetTooltip("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  else if (!has)
    ImGui::SetTooltip("%s has no slot-1 memory card to bring.", name);
  else if (own)
    ImGui::SetTooltip(
        "Bring your slot-1 memory card to this match?\nIt becomes slot 2 for everyone, because in some "
        "card games each player\nduels from their own card. Click to turn it on.");
  else
    ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.", name, name);
}

// The boot of the kick button: the emoji's glyph when a colour-emoji
// renderer draws it, else a drawn boot.
void draw_boot(ImVec2 min, ImVec2 max, ImU32 color) {
  static const char kBoot[] = "\xF0\x9F\xA5\xBE";  // U+1F97E
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The glyph is used only when colour emoji are available and the insert returns a non-zero
  // glyph; otherwise the boot outline below is drawn.
  const uint32_t glyph = hux_emoji_available() ? hux_view_glyph_insert(kBoot, sizeof kBoot - 1) : 0;
  if (glyph) {
    // Five bytes hold up to four UTF-8 bytes plus the terminator.
    char text[5] = {};
    hux_view_utf8_encode(glyph, text);
    const ImVec2 size = ImGui::CalcTextSize(text);
    // The glyph keeps its own colours; only the alpha follows `color`.
    draw->AddText(ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2),
                  color | IM_COL32(255, 255, 255, 0), text);
    return;
  }
  const float w = max.x - min.x, h = max.y - min.y;
  // Maps fractions of the box to points. In a 34-pixel square, at(0.36, 0.22) lands 12.24 right
  // and 7.48 down from the corner.
  auto at = [&](float x, float y) { return ImVec2(min.x + w * x, min.y + h * y); };
  const ImVec2 outline[] = {at(0.36f, 0.22f), at(0.58f, 0.22f), at(0.58f, 0.56f), at(0.80f, 0.64f),
                            at(0.80f, 0.78f), at(0.26f, 0.78f), at(0.26f, 0.62f), at(0.36f, 0.56f)};
  // Line width scales with the box, w / 20 but never below 1.5: a 34-pixel box gives 1.7.
  draw->AddPolyline(outline, 8, color, ImDrawFlags_Closed, std::max(1.5f, w / 20));
  draw->AddLine(at(0.26f, 0.70f), at(0.80f, 0.70f), color, std::max(1.0f, w / 28));
}

void kick_cell(const RowContext& c, const SeatTable& table, int seat, const NetplayMember* member) {
  const bool host = c.room->is_host;
  // A kick is offered only to the host, only on an occupied row, never on the host's or the local
  // player's row, and only when the service has kick_member.
  const bool may_kick = host && member && !member->is_host && !member->is_local && c.t->kick_member;
  const ImVec2 size(kKickSize, kKickSize);
  if (may_kick) {
    // The kick is sent with the row's seat number, first_seat plus row, so spectator rows send
    // seats counted from the spectator base.
    if (ImGui::Button("##kick", size)) c.t->kick_member(c.t->ctx, seat);
    draw_boot(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), hux_view_color_u32(kThemeText));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
    return;
  }
  // A same-size dummy with a faded boot keeps the column aligned; its tooltip says why kicking is
  // unavailable.
  ImGui::Dummy(size);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(a, b, hux_view_color_u32(kThemeBorder), hux_view_metric(kThemeFrameRounding));
  draw_boot(a, b, hux_view_color_u32(kThemeLabel, 0.5f));
  if (!ImGui::IsItemHovered()) return;
  if (!member)
    ImGui::SetTooltip("%s", table.spectators ? "Open seat" : "Open slot");
  else if (!host)
    ImGui::SetTooltip("Only the host can kick");
  else if (member->is_host)
    ImGui::SetTooltip("Cannot kick the host");
  else if (!c.t->kick_member)
    ImGui::SetTooltip("Kick unavailable");
}

void grip(ImVec2 min, ImU32 color) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Three 14-pixel lines, 4 pixels apart, centred 14 pixels in from the row's left edge and
  // halfway down its 42 pixels.
  const float cx = min.x + 14, cy = min.y + kRowHeight / 2;
  for (int i = -1; i <= 1; i++) draw->AddLine(ImVec2(cx - 7, cy + i * 4), ImVec2(cx + 7, cy + i * 4), color, 1.5f);
}

// Short state word for the drag preview; the status column has its own finer cases below.
const char* member_state(const NetplayMember& mb) {
  if (mb.is_host) return "Host";
  return mb.spectator ? "Watching" : "Connected";
}

void status_cell(const RowContext& c, const SeatTable& table, const NetplayMember* mb) {
  if (!mb) {
    hux_view_text_in(kThemeLabel, "Waiting");
    return;
  }
  bool ready_tip = false;
  // Cases in order: host, watcher, missing mods, missing files, ready, not ready. The mod cases
  // need mods_known, so a member whose mods are not reported yet is never marked as missing them.
  if (mb->is_host) {
    hux_view_text_in(kThemeSuccess, "Host");
  } else if (table.spectators) {
    hux_view_text_in(kThemeLabel, "Watching");
  } else if (mb->mods_known && mb->missing_mods > 0) {
    hux_view_text_in(kThemeWarning, "Needs mods");
  } else if (mb->mods_known && mb->missing_files > 0) {
    hux_view_text_in(kThemeWarning, "Needs files");
  } else if (mb->ready) {
    hux_view_text_in(kThemeSuccess, "Connected");
  } else {
    hux_view_text_in(kThemeWarning, "Not ready");
    ready_tip = true;
  }
  if (!ImGui::IsItemHovered()) return;
  // Tooltip: not ready explains the game copy, watchers their role, otherwise the BIOS when known;
  // the needed-files list shows only when the BIOS is unknown.
  if (ready_tip)
    ImGui::SetTooltip("Has not selected their copy of the game yet.");
  else if (table.spectators)
    ImGui::SetTooltip("Runs the match in sync. Its controllers do not reach the game.");
  else if (mb->bios_known)
    ImGui::SetTooltip("BIOS: %s%s", mb->uses_openbios ? "OpenBIOS" : "SCPH-1001",
                      mb->has_scph_bios ? "" : " (no SCPH dump)");
  else if (mb->mods_known && mb->missing_mods <= 0 && mb->missing_files > 0)
    ImGui::SetTooltip("Has to select: %s", hux_view_mod_requirements(c.m, mb->needed_files).c_str());
}

void member_row(const RowContext& c, const SeatTable& table, int row) {
  // Seat number seen by the service: in a spectator table with a base of 4, row 1 is seat 5.
  const int seat = table.first_seat + row;
  // An unoccupied row has no member, and every cell below handles the null case.
  const NetplayMember* mb = table.occupied[row] ? &table.members[row] : nullptr;
  const NetplayServiceTable* t = c.t;
  ImGui::TableNextRow(0, kRowHeight);
  ImGui::PushID(seat);
  ImGui::TableSetColumnIndex(0);

  // The whole row takes drops; the handle starts drags.
  const ImVec2 row_start = ImGui::GetCursorScreenPos();
  // A disabled, full-height selectable spanning all columns serves as the row's drop area;
  // AllowItemOverlap lets the handle and kick button drawn over it still take input.
  ImGui::Selectable(
      "##member_row_drop", false,
      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap | ImGuiSelectableFlags_Disabled,
      ImVec2(0, kRowHeight));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kDragPayload)) {
      int dragged = 0;
      // Only an int-sized payload is read; memcpy copies it out without depending on the payload's
      // alignment.
      if (p->DataSize == int(sizeof dragged)) {
        std::memcpy(&dragged, p->Data, sizeof dragged);
        // The drop only hands the dragged and target seats to hux_net_room_drop with the table
        // kind; that call decides between a move, a seat request or a swap.
        hux_net_room_drop(c.m, t, c.room, dragged, seat, table.spectators);
      }
    }
    ImGui::EndDragDropTarget();
  }
  // Rewinds to the row's start so the drag handle is laid over the drop area.
  ImGui::SetCursorScreenPos(row_start);
  const bool own = mb && mb->is_local;
  // The host may drag any member when the service has move_member; others may drag only their own
  // row, and only when seat or swap requests exist.
  const bool draggable = mb && ((c.room->is_host && t->move_member) || (own && (t->request_seat || t->request_swap)));
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowHeight));
  grip(ImGui::GetItemRectMin(), hux_view_color_u32(draggable ? kThemeLabel : kThemeBorder));
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
      // ImGui copies the payload when it is set, so passing the address of the local seat works.
      ImGui::SetDragDropPayload(kDragPayload, &seat, sizeof seat);
      char name[128];
      hux_view_text_emoji(mb->name, name, sizeof name);
      ImGui::Text("%s%d", table.prefix, row + 1);
      ImGui::SameLine();
      ImGui::TextUnformatted(name);
      ImGui::SameLine();
      hux_view_text_in(kThemeLabel, member_state(*mb));
      ImGui::EndDragDropSource();
    }
  }

  // Vertical offset that centres a text line in the row: a 16-pixel line gets (42 - 16) / 2 = 13
  // pixels.
  const float text_pad = (kRowHeight - ImGui::GetTextLineHeight()) / 2;
  auto centre = [&] { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_pad); };
  ImGui::TableSetColumnIndex(1);
  centre();
  ImGui::Text("%s%d", table.prefix, row + 1);

  ImGui::TableSetColumnIndex(2);
  centre();
  if (mb) {
    hux_view_flag(nullptr, mb->country);
    char name[128];
    hux_view_text_emoji(mb->name, name, sizeof name);
    ImGui::TextUnformatted(name);
    if (!mb->is_local) hux_view_player_menu(c.m, nullptr, mb->account_id, mb->name, nullptr);
    // The memory-card icon shows only on the player table's P2 row (seat 1), when the service
    // handles cards and the local card state is not negative.
    if (!table.spectators && seat == 1 && t->set_memory_card && hux_net_local_card_state(c.m) >= 0) {
      ImGui::SameLine();
      room_memcard(c.m, t, mb, c.room->is_host);
    }
  } else {
    hux_view_text_in(kThemeLabel, table.spectators ? "Open seat" : "Open slot");
  }

  ImGui::TableSetColumnIndex(3);
  centre();
  status_cell(c, table, mb);

  ImGui::TableSetColumnIndex(4);
  centre();
  // A dash stands in for an empty row, the local player, or a latency the service has not measured
  // (negative).
  if (!mb || mb->is_local || mb->latency_ms < 0)
    hux_view_text_in(kThemeLabel, "\xE2\x80\x94");
  else
    ImGui::Text("%d ms", mb->latency_ms);

  ImGui::TableSetColumnIndex(5);
  // Lowers the kick cell by 4 pixels so the 34-pixel button sits centred in the 42-pixel row.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - kKickSize) / 2);
  kick_cell(c, table, seat, mb);
  ImGui::PopID();
}

void seat_table(const RowContext& c, const SeatTable& table, const char* id, const char* title, int first_row,
                int row_end) {
  // The title is drawn even when the table itself fails to begin.
  if (title) hux_view_text_in(kThemeLabel, title);
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit;
  if (!ImGui::BeginTable(id, 6, flags)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(table.spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  // Rows are clipped to the table's size, which lets linked rooms draw rows 0 to 1 and 2 to 3 of
  // one seat array as two separate tables.
  for (int row = first_row; row < row_end && row < table.rows; row++) member_row(c, table, row);
  ImGui::EndTable();
}

void bios_note(const LauncherModel* m, const NetplayRoomSnapshot& s) {
  // Only PlayStation ("psx") profiles show the BIOS line.
  if (!m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return;
  const NetplayMember* host = nullptr;
  bool all_scph = true;
  // Scans occupied player seats only: finds the host and keeps all_scph true only if every
  // occupied member reported a BIOS and has the SCPH dump. Spectators are not scanned.
  for (int seat = 0; seat < s.seats; seat++) {
    if (!s.occupied[seat]) continue;
    if (s.members[seat].is_host) host = &s.members[seat];
    all_scph = all_scph && s.members[seat].bios_known && s.members[seat].has_scph_bios;
  }
  // With no host among the player seats, no note is shown.
  if (!host) return;
  static const char kNote[] = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
  // Cases in order: host BIOS unknown or OpenBIOS, then every scanned member on SCPH1001,
  // otherwise a warning that someone lacks it.
  if (!host->bios_known || host->uses_openbios)
    hux_view_net_wrapped((std::string("Host has selected OpenBIOS for this session.") + kNote).c_str(), 0,
                         kThemeSuccess);
  else if (all_scph)
    hux_view_net_wrapped(
        (std::string("All users agree on proprietary BIOS SCPH1001.bin for this session.") + kNote).c_str(), 0,
        kThemeSuccess);
  else
    hux_view_net_wrapped(
        (std::string("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.") + kNote)
            .c_str(),
        0, kThemeWarning);
}

void room_players(LauncherModel* m, const NetplayServiceTable* t, const NetplayRoomSnapshot& s) {
  const RowContext c{m, t, &s};
  hux_view_text_in(kThemeLink, "PLAYERS");
  ImGui::SameLine();
  char seated[48];
  // For example, three seated in a four-seat room reads "  3 / 4 seated".
  std::snprintf(seated, sizeof seated, "  %d / %d seated", s.seated, s.seats);
  hux_view_text_in(kThemeLabel, seated);
  if (m->lobby_status[0]) hux_view_net_wrapped(m->lobby_status, 0, kThemeWarning);

  const SeatTable players{s.members, s.occupied, s.seats, 0, false, "P"};
  // The spectator table numbers its seats from spectator_base, so its drops and kicks reach the
  // right service seats.
  const SeatTable watchers{s.spectators, s.spectator_occupied, s.spectator_capacity, s.spectator_base, true, "S"};
  const bool with_spectators = s.spectator_capacity > 0;
  // Linked rooms split the player seats into console A (rows 0 and 1) and console B (rows 2 and 3,
  // capped by the seat count).
  if (s.linked) {
    hux_view_text_in(kThemeAccent, "DOR-Ariz lobby");
    ImGui::SameLine(0, 0);
    hux_view_text_in(kThemeLabel, " \xE2\x80\x94 two linked consoles, 2 players each");
    seat_table(c, players, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0, 2);
    seat_table(c, players, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", 2, std::min(s.seats, 4));
    if (!s.occupied[2] && !s.occupied[3])
      hux_view_net_wrapped("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.", 0,
                           kThemeLabel);
  } else {
    seat_table(c, players, "lobby_players", with_spectators ? "Players" : nullptr, 0, s.seats);
  }

  // P2 brings their memory card (PlayStation rooms).
  if (s.seats >= 2 && s.occupied[1] && t->set_memory_card && hux_net_local_card_state(m) >= 0) {
    const NetplayMember& p2 = s.members[1];
    const bool allowed = !t->guest_cards_allowed || t->guest_cards_allowed(t->ctx);
    if (p2.card_supported && p2.has_card && p2.card_offered && allowed) {
      char name[128], line[256];
      hux_view_text_emoji(p2.name, name, sizeof name);
      std::snprintf(line, sizeof line,
                    "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.", name);
      hux_view_net_wrapped(line, 0, kThemeLabel);
    }
  }

  if (with_spectators) {
    seat_table(c, watchers, "lobby_spectators", "Spectators", 0, s.spectator_capacity);
    bool host_watching = false;
    // True as soon as any occupied spectator seat belongs to the host.
    for (int i = 0; i < s.spectator_capacity; i++)
      host_watching = host_watching || (s.spectator_occupied[i] && s.spectators[i].is_host);
    if (host_watching)
      hux_view_net_wrapped(s.is_host ? "You are hosting from the spectator table: you keep save states and the host "
                                       "controls; your controller is not in the game."
                                     : "The host is spectating and still runs the match.",
                           0, kThemeLabel);
  }
  bios_note(m, s);

  // Swap result: 1 shows the waiting line, 2 is cleared silently, -1 shows the refusal until OK is
  // pressed; 0 and any other value show nothing.
  const int swap = t->swap_request_result ? t->swap_request_result(t->ctx) : 0;
  if (swap == 1) {
    hux_view_net_wrapped("Waiting for the other player to accept the seat swap\xE2\x80\xA6", 0, kThemeLabel);
  } else if (swap == 2) {
    if (t->clear_swap_result) t->clear_swap_result(t->ctx);
  } else if (swap == -1) {
    hux_view_text_in(kThemeWarning, "That player kept their seat.");
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && t->clear_swap_result) t->clear_swap_result(t->ctx);
  }
  const uint64_t now = hux_net_now_ms();
  // Remaining seconds are truncated and then raised by one: 12400 ms left shows 13 s.
  if (now < g_seat_request_snooze) {
    char line[96];
    std::snprintf(line, sizeof line, "Declining seat requests for another %d s.",
                  int((g_seat_request_snooze - now) / 1000) + 1);
    hux_view_text_in(kThemeLabel, line);
  }
  // The drag hint shows only to a host whose service can move or kick members.
  if (s.is_host && (t->move_member || t->kick_member))
    hux_view_net_wrapped(
        with_spectators ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                        : "Drag a row to move a player to another seat.",
        0, kThemeLabel);
}

// ---- Popups of the page

void settings_popup(LauncherModel* m, const LauncherTheme* theme, const NetplayServiceTable* t, bool host) {
  // Opens the popup once when the flag is set and the popup is not already open.
  if (m->lobby_settings_popup && !ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
  ImGui::SetNextWindowSize(ImVec2(520, 0));
  // Passing `open` gives the modal a close button in its title bar; either close path clears the
  // flag below.
  bool open = m->lobby_settings_popup != 0;
  // When the modal is not showing, the flag is cleared too, keeping flag and popup in step.
  if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_NoSavedSettings)) {
    m->lobby_settings_popup = 0;
    return;
  }
  hux_view_room_address(m, theme, t);
  ImGui::Dummy(ImVec2(0, 14));
  hux_view_match_settings(m, theme, t, host);
  ImGui::Dummy(ImVec2(0, 8));
  if (hux_view_popup_cancel_button("Close", ImVec2(120, 0))) open = false;
  if (!open) {
    m->lobby_settings_popup = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void swap_request_popup(const NetplayServiceTable* t) {
  // Without a pending_swap_request callback there is never a question to ask.
  if (!t->pending_swap_request) return;
  const bool open = ImGui::IsPopupOpen("Swap seats?");
  // A new request is fetched only while no question is showing, so the captured name and seat stay
  // fixed until it is answered.
  if (!open) {
    char name[64] = {};
    int from = -1;
    if (!t->pending_swap_request(t->ctx, name, int(sizeof name), &from)) return;
    // Forces a terminator in case the service filled all 64 bytes.
    name[sizeof name - 1] = '\0';
    // During the snooze, requests are declined at once and no popup opens.
    if (hux_net_now_ms() < g_seat_request_snooze) {
      if (t->answer_swap_request) t->answer_swap_request(t->ctx, 0);
      return;
    }
    hux_copy_text(g_swap_name, name);
    g_swap_from = from;
    ImGui::OpenPopup("Swap seats?");
  }
  if (!ImGui::BeginPopupModal("Swap seats?", nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  char name[128], line[256];
  hux_view_text_emoji(g_swap_name[0] ? g_swap_name : "Another player", name, sizeof name);
  std::snprintf(line, sizeof line, "%s wants to swap seats with you.", name);
  ImGui::TextUnformatted(line);
  if (g_swap_from >= 0) {
    // Seats at or above the base are spectator seats when spectators are offered and the base is
    // at least 1. With base 4, seat 5 reads "S2"; seat 1 reads "P2".
    const int base = t->spectator_seat_base ? t->spectator_seat_base(t->ctx, 0) : 0;
    const bool spectators = t->spectators_offered && t->spectators_offered(t->ctx) && base >= 1;
    if (!spectators || g_swap_from < base)
      std::snprintf(line, sizeof line, "They are in P%d; you would move there.", g_swap_from + 1);
    else
      std::snprintf(line, sizeof line,
                    "They are watching from S%d; you would move there and they would take your seat.",
                    g_swap_from - base + 1);
    hux_view_text_in(kThemeLabel, line);
  }
  if (ImGui::Button("Swap", ImVec2(120, 0))) {
    if (t->answer_swap_request) t->answer_swap_request(t->ctx, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // The question's No, which Escape answers too.
  if (hux_view_popup_cancel_button("Keep my seat", ImVec2(140, 0))) {
    if (t->answer_swap_request) t->answer_swap_request(t->ctx, 0);
    // Only refusing starts the 30-second snooze; accepting does not.
    g_seat_request_snooze = hux_net_now_ms() + kSnoozeMs;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void rom_needed_popup(LauncherModel* m) {
  const bool ready = hux_model_ready_to_play(m);
  const bool open = ImGui::IsPopupOpen("Game ROM needed");
  // Becoming ready re-arms the question. Otherwise it opens unless "Later" was chosen, the file
  // picker is showing, or the popup is already open.
  if (ready)
    g_rom_needed_dismissed = false;
  else if (!g_rom_needed_dismissed && !hux_picker_browser()->open && !open)
    ImGui::OpenPopup("Game ROM needed");
  if (!ImGui::BeginPopupModal("Game ROM needed", nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  // If the game became ready while the popup was open, it closes itself this frame.
  if (ready) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  char line[512];
  const char* title = m->title && *m->title ? m->title : "this game";
  std::snprintf(line, sizeof line,
                "Every player runs the match from their own copy of %s. Select your %s so the match can start.", title,
                noun(m));
  ImGui::TextUnformatted(line);
  // Warns when a file was chosen but not recognized as a copy of this game.
  if (m->content_selected && m->content_file_name[0]) {
    std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->content_file_name, title);
    hux_view_text_in(kThemeWarning, line);
  }
  ImGui::PopTextWrapPos();
  char select[64];
  std::snprintf(select, sizeof select, "Select %s\xE2\x80\xA6", noun(m));
  // The popup closes before selection starts; since "Later" was not chosen, it can open again
  // later while the game is still not ready and the picker is closed.
  if (ImGui::Button(select, ImVec2(180, 0))) {
    ImGui::CloseCurrentPopup();
    hux_view_select_rom(m);
  }
  ImGui::SameLine();
  if (hux_view_popup_cancel_button("Later", ImVec2(120, 0))) {
    // "Later" keeps the question away until the game has once been ready.
    g_rom_needed_dismissed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

void hux_view_room_reset(void) {
  // Resets every piece of this page's own state, plus the match-settings and lobby-mods popups'
  // state.
  g_seat_request_snooze = 0;
  g_rom_needed_dismissed = false;
  g_swap_name[0] = '\0';
  g_swap_from = -1;
  hux_view_match_settings_resync();
  hux_view_lobby_mods_reset();
}

void hux_view_room_left(LauncherModel* m) {
  // Clears the room flags and popups, resets the page state, then switches back to the netplay
  // page.
  m->lan_room = 0;
  m->lobby_settings_popup = 0;
  m->lobby_mods_popup = 0;
  m->room_seats = 0;
  hux_view_room_reset();
  hux_model_set_page(m, kPageNetplay);
  m->lobby_list_requested = 0;
}

void hux_page_lobby_room(LauncherModel* m, const LauncherTheme* theme) {
  const NetplayServiceTable* t = room_table(m);
  if (!t) return;
  // Per-frame order: display size, poll the service, show its error, push the local card state
  // (the offer argument -1, where a click in room_memcard sends 0 or 1), push readiness, then
  // launch if the service says the match is ready.
  hux_view_display_size_combo(m);
  if (t->poll) t->poll(t->ctx);
  hux_net_error_text(m, t);
  const int card = hux_net_local_card_state(m);
  if (t->set_memory_card && card >= 0) t->set_memory_card(t->ctx, card, -1);
  if (t->set_local_ready) t->set_local_ready(t->ctx, hux_model_ready_to_play(m) ? 1 : 0);
  if (t->match_ready && t->match_ready(t->ctx)) hux_net_launch_match(m);
  // Once a launch is not in the running state, nothing more of the room is drawn this frame.
  if (m->launch_result != kLaunchRunning) return;

  if (!in_room(m, t)) {
    hux_view_text_in(kThemeLabel, "Leaving lobby\xE2\x80\xA6");
    return;
  }
  NetplayRoomSnapshot s;
  // One snapshot per frame feeds the seat tables and the popups below.
  hux_net_room_snapshot(m, t, &s);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // At 920 pixels or more the seats and the chat sit side by side: 1200 pixels gives 800 for
  // seats, a 20-pixel gap and 380 for the chat.
  const bool wide = avail.x >= 920;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (wide) {
    if (ImGui::BeginChild("lobby_seats", ImVec2(avail.x - 400, avail.y), false)) room_players(m, t, s);
    ImGui::EndChild();
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("lobby_side", ImVec2(380, avail.y), false);
  } else {
    // Narrow windows stack the seats, which grow to their content, above a 320-pixel chat; the
    // dummy brings the gap between them to 12 pixels.
    hux_child_begin_growing("lobby_seats", 0, false);
    room_players(m, t, s);
    hux_child_end_growing();
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::BeginChild("lobby_side", ImVec2(0, 320), false);
  }
  // Chat needs all three callbacks; otherwise only a heading and a note are drawn.
  if (t->lobby_chat_send && t->lobby_chat_count && t->get_lobby_chat) {
    const HuxChatSlots slots{t->lobby_chat_send, t->lobby_chat_count, t->get_lobby_chat};
    const HuxChatPanel panel{"lobby_chat",
                             "CHAT",
                             "Say hello \xE2\x80\x94 everyone in the room sees this.",
                             "Message the lobby\xE2\x80\xA6",
                             "Chat is not available in this room.",
                             m->lobby_chat_input,
                             sizeof m->lobby_chat_input,
                             &m->lobby_chat_seen,
                             &m->lobby_chat_refocus};
    hux_view_chat(m, theme, t, slots, panel);
  } else {
    hux_view_section_header("CHAT", theme);
    hux_view_text_in(kThemeLabel, "This build does not have lobby chat.");
  }
  // Ends the side child opened in either layout branch.
  ImGui::EndChild();
  ImGui::PopStyleColor();

  // The popups are drawn after both children. The mod-files popup runs only while the mods popup
  // is closed and the game is ready to play.
  settings_popup(m, theme, t, s.is_host);
  swap_request_popup(t);
  rom_needed_popup(m);
  hux_view_lobby_mods(m, theme, t, s.is_host);
  if (!m->lobby_mods_popup && hux_model_ready_to_play(m)) hux_view_lobby_mod_files(m, theme, t, s.is_host);
}

void hux_view_room_header(LauncherModel* m, const LauncherTheme*, float row_height) {
  // Shows "LOBBY" when the model has no mods, otherwise the plan summary; the emoji pass limits it
  // to 160 bytes.
  const std::string summary = m->mods ? hux_net_mods_summary(m->mods) : "LOBBY";
  char text[160];
  hux_view_text_emoji(summary.c_str(), text, sizeof text);
  const float width = ImGui::CalcTextSize(text).x;
  // Right-aligns the text: the cursor moves by the free width minus the text's width.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width);
  hux_view_center_text(row_height, ImGui::GetTextLineHeight());
  hux_view_text_in(kThemeLink, text);
}

void hux_view_room_footer(LauncherModel* m, const LauncherTheme*, float height) {
  const NetplayServiceTable* t = room_table(m);
  if (!t) return;
  constexpr float h = 46;
  const ImVec2 origin = ImGui::GetCursorPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // Centres the 46-pixel buttons in the footer height: 80 gives a 17-pixel offset; heights below
  // 46 give none.
  const float y = origin.y + std::max(0.0f, (height - h) / 2);
  NetplayRoomSnapshot s;
  hux_net_room_snapshot(m, t, &s);

  ImGui::SetCursorPos(ImVec2(origin.x, y));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = ImGui::Button("Leave Lobby", ImVec2(150, h));
  ImGui::PopStyleColor(4);
  // Leaving calls the service, resets the room locally, then returns so no other footer button is
  // drawn this frame.
  if (leave) {
    if (t->leave_lobby) t->leave_lobby(t->ctx);
    hux_view_room_left(m);
    return;
  }

  ImGui::SetCursorPos(ImVec2(origin.x + 160, y));
  if (ImGui::Button(s.is_host ? "Settings" : "Room Info", ImVec2(130, h))) {
    // Resyncs the match settings before raising the flag that settings_popup opens on.
    hux_view_match_settings_resync();
    m->lobby_settings_popup = 1;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", s.is_host ? "Room address, match settings, and the mod plan"
                                      : "Room address and the settings the host chose");
  // The mods button appears only when the model has mods.
  if (m->mods) {
    ImGui::SetCursorPos(ImVec2(origin.x + 300, y));
    if (ImGui::Button(s.is_host ? "Mods" : "View Mods", ImVec2(130, h))) m->lobby_mods_popup = 1;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", s.is_host ? "Pick the mods everyone in this lobby will run"
                                        : "See the mods the host has enabled for this lobby");
  }

  // The play button is right-aligned and 210 pixels wide.
  const float x = origin.x + w - 210;
  ImGui::SetCursorPos(ImVec2(x, y));
  if (s.is_host) {
    const char* why = nullptr;
    // The first unmet condition becomes the tooltip and keeps PLAY disabled. With two seated, the
    // host ready and one plan file missing, the reason is the files line.
    if (s.seated < 2)
      why = "Waiting for another player to join";
    else if (s.local_not_ready)
      why = "Select your copy of the game first";
    else if (s.plan_files > 0)
      why = "Select the files this lobby's mods need first";
    else if (s.not_ready > 0)
      why = "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    else if (s.needs_files > 0)
      why = "Waiting for every player to select the files this lobby's mods need";
    if (hux_view_primary_button("##lobby_play", "PLAY", ImVec2(210, h), why == nullptr, true))
      hux_net_start_match(m, t);
    if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why);
  } else if (s.local_not_ready) {
    char label[64];
    std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6", noun(m));
    if (hux_view_primary_button("##lobby_select_rom", label, ImVec2(210, h), true, false)) hux_view_select_rom(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
  } else {
    const char* text = "Waiting for the host to start\xE2\x80\xA6";
    // Right-aligns the waiting text and centres it in the 46-pixel row.
    ImGui::SetCursorPos(ImVec2(origin.x + w - ImGui::CalcTextSize(text).x, y + (h - ImGui::GetTextLineHeight()) / 2));
    hux_view_text_in(kThemeLabel, text);
  }
}
