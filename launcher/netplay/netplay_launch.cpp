// Taking a negotiated match: the short form, without the lobby's mod plan.
// The room's match start brings the full one (the plan applied before
// PLAY, the match left pending when that fails), which takes this file's
// place; the lobby browser calls it for a match negotiated while no room
// page was showing (automatch).
#include <cstdio>

#include "launcher/content/content_selection.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/text_copy.h"

void hux_net_launch_match(LauncherModel* m) {
  const NetplayServiceTable* t = hux_net_table(m);
  if (!t || !t->get_match_session) return;
  MatchSession session{};
  if (!t->get_match_session(t->ctx, &session) || !session.valid) return;
  if (!hux_model_ready_to_play(m)) {
    if (t->release_match) t->release_match(t->ctx);
    hux_copy_text(m->lobby_status, "The match could not start: select your copy of the game first.");
    return;
  }
  m->settings.match_session = session;
  if (t->release_match) t->release_match(t->ctx);
  std::fprintf(stderr, "[launcher] netplay match %u starts, seat %d\n", session.session_id, session.local_seat);
  m->launch_result = kLaunchPlay;
}
