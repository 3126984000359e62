// A game process started for a match negotiated elsewhere: the launch record
// named by RECOMP_NETPLAY_LAUNCH goes to a stand-in netplay service, and each
// test checks what reaches the caller (result, settings, launch path) and the
// ".status" answer left beside the record.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/app/netplay_service.h"
#include "launcher/launcher.h"
#include "launcher/netplay/netplay_handoff.h"
#include "mods/mod_launcher_provider.h"
#include "tests/support/scratch_folder.h"

namespace netplay_handoff_test {

namespace {

// ---- The stand-in service and mods provider -----------------------------------------------

struct FakeService {
  // Returned by fake_accept. The success test leaves it at 0. The refusal cases set -1, 1 or 5 and
  // each expects a refusal, so any non-zero answer counts as a refusal.
  int accept_answer = 0;
  std::string why;           // written into the reason buffer on a refusal
  bool why_unterminated = false;  // fill the whole buffer, no NUL
  // Returned by fake_session. The "session call fails" case sets it to 0 and expects a refusal.
  int session_answer = 1;
  // Copied into MatchSession::valid. A 0 here refuses the match even when the call itself answers
  // 1.
  uint32_t session_valid = 1;
  const char* last_error = nullptr;
  // Returned by fake_apply_mods. A 0 gives the "mods could not be cleared" refusal.
  int mods_answer = 1;
  // What happened.
  std::string record_seen;
  // Counts fake_release calls. The accepted test expects 1; every refusal case in the table
  // expects 0.
  int released = 0;
  std::string mods_rom;
};
// The fake slots are plain functions whose `void*` argument is not used, so they reach the test's
// state through this pointer. SetUp sets it and TearDown clears it.
FakeService* g_service = nullptr;

// Stores the record text so tests can check what reached the service. `record_seen` stays empty
// when the hand-off refuses before calling here. `snprintf` keeps at most size - 1 bytes plus a
// NUL, so long reasons arrive cut. `why_unterminated` instead fills all `size` bytes with no
// terminator.
int fake_accept(void*, const char* text, char* why, int size) {
  g_service->record_seen = text;
  if (g_service->why_unterminated)
    std::memset(why, 'w', size_t(size));
  else
    std::snprintf(why, size_t(size), "%s", g_service->why.c_str());
  return g_service->accept_answer;
}
// Fills fixed values that the accepted test checks on the caller's settings: seat 1, session 4242,
// and 0xAB in every byte of service_b.
int fake_session(void*, MatchSession* out) {
  out->valid = g_service->session_valid;
  out->local_seat = 1;
  out->session_id = 4242;
  std::memset(out->service_b, 0xAB, sizeof out->service_b);
  return g_service->session_answer;
}
const char* fake_last_error(void*) { return g_service->last_error; }
void fake_release(void*) { g_service->released++; }
// Records the ROM path the hand-off passes on. A null ROM arrives as an empty string, as the
// edge-case table expects.
int fake_apply_mods(void*, const char* rom) {
  g_service->mods_rom = rom;
  return g_service->mods_answer;
}

class NetplayHandoff : public ScratchFolderTest {
 protected:
  // Wires every fake slot into the table and the table into the config before any run. Cases that
  // null a slot undo it in their own loop.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    g_service = &service_;
    table_.accept_launch_record = fake_accept;
    table_.get_match_session = fake_session;
    table_.last_error = fake_last_error;
    table_.release_match = fake_release;
    mods_.apply_lobby_mods = fake_apply_mods;
    config_.netplay = &table_;
    config_.mods = &mods_;
    record_ = path("launch.rec");
    // The standard record. Every case that does not replace it expects the service to see exactly
    // this text.
    write_text(record_, "{\"room\":\"r1\"}");
    // Refusal and success tests both expect 42 afterwards, so the hand-off must only add the
    // session and never reset the settings.
    settings_.volume = 42;  // a caller's value the hand-off must keep
  }
  void TearDown() override {
    // Removes the variable so a later test's launcher is not handed a record left over from this
    // one.
    unsetenv(kNetplayLaunchVariable);
    g_service = nullptr;
    ScratchFolderTest::TearDown();
  }
  // Runs the hand-off with the variable naming `record`; returns whether it took over.
  bool run(const std::string& record, LauncherSettings* settings, const char* rom = "/games/game.sfc",
           size_t out_capacity = sizeof out_) {
    // Overwrite is 1, so a value left by an earlier run in the same test is replaced.
    setenv(kNetplayLaunchVariable, record.c_str(), 1);
    // Sentinels: refusals are expected to leave "untouched" in out_. -7 shows whether the hand-off
    // wrote a result at all.
    std::snprintf(out_, sizeof out_, "untouched");
    result_ = -7;
    // The hand-off reports through stderr lines starting "netplay handoff: ". They are kept in
    // err_ for the tests to search.
    testing::internal::CaptureStderr();
    // out_capacity may be smaller than out_ itself. This lets a test make the caller's buffer too
    // short without a second array.
    const bool took = hux_netplay_handoff(settings, &config_, rom, out_, out_capacity, &result_);
    err_ = testing::internal::GetCapturedStderr();
    return took;
  }
  std::string status_of(const std::string& record) const {
    const std::string p = record + ".status";
    struct stat st;
    // "(none)" tells "no answer written" apart from an empty answer file.
    return stat(p.c_str(), &st) == 0 ? read_text(p) : "(none)";
  }


 public:  // the case tables arrange these
  FakeService service_;
  NetplayServiceTable table_{};
  ModLauncherProvider mods_{};
  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::string record_;
  char out_[1024];
  int result_ = -7;
  std::string err_;
};

// `why` is pasted in unescaped, so cases give the escaped form they expect to find in the status
// file.
std::string refusal(const std::string& why) { return "{\"ok\":false,\"why\":\"" + why + "\"}\n"; }

TEST_F(NetplayHandoff, AcceptedRecordHandsTheMatchToTheCaller) {
  ASSERT_TRUE(run(record_, &settings_));
  EXPECT_EQ(0, result_);
  EXPECT_EQ("{\"room\":\"r1\"}", service_.record_seen);
  EXPECT_EQ(1u, settings_.match_session.valid);
  EXPECT_EQ(1, settings_.match_session.local_seat);
  EXPECT_EQ(4242u, settings_.match_session.session_id);
  // Index 103 lies inside service_b and was written by fake_session, so the service's opaque bytes
  // reach the caller unchanged.
  EXPECT_EQ(0xAB, settings_.match_session.service_b[103]);  // the service's bytes come along
  EXPECT_EQ(42, settings_.volume);
  EXPECT_STREQ("/games/game.sfc", out_);
  EXPECT_EQ("/games/game.sfc", service_.mods_rom);
  EXPECT_EQ(1, service_.released);
  EXPECT_EQ("{\"ok\":true}\n", status_of(record_));
  // Taking the hand-off removes the variable, so a later launcher run in the same process does not
  // repeat it.
  EXPECT_EQ(nullptr, std::getenv(kNetplayLaunchVariable));
  EXPECT_NE(std::string::npos, err_.find("netplay handoff: " + record_ + " -> session 4242, slot 1\n")) << err_;
}

TEST_F(NetplayHandoff, RecordsAtTheEdgesThatAreAccepted) {
  const struct {
    const char* what;
    std::string contents;
    std::string seen;  // what the service receives
    const char* rom;
    const char* out;
  } cases[] = {
      {"exactly 4 MiB", std::string(4 * 1024 * 1024, 'r'), std::string(4 * 1024 * 1024, 'r'), "g.sfc", "g.sfc"},
      {"an embedded NUL ends the text", std::string("head\0tail", 9), "head", "g.sfc", "g.sfc"},
      {"no ROM path", "x", "x", nullptr, ""},
  };
  // Each case starts from fresh service and settings, so one case's record, session or ROM cannot
  // satisfy the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_ = FakeService{};
    settings_ = LauncherSettings{};
    // Cases cover exactly 4 MiB (4 * 1024 * 1024 bytes, accepted) and an embedded NUL, where the
    // service sees only "head". They also cover a null ROM, where out_ becomes "" and the mods get
    // "".
    write_text(record_, c.contents);
    ASSERT_TRUE(run(record_, &settings_, c.rom));
    EXPECT_EQ(0, result_);
    EXPECT_EQ(c.seen, service_.record_seen);
    EXPECT_STREQ(c.out, out_);
    EXPECT_EQ(c.rom ? c.rom : "", service_.mods_rom);
    EXPECT_EQ("{\"ok\":true}\n", status_of(record_));
  }
}

TEST_F(NetplayHandoff, RefusalsLeaveTheCallerAloneAndSayWhy) {
  const std::string no_service =
      "this build of the game cannot start a match it did not negotiate itself; update the game";
  const std::string missing = path("missing.rec");
  const std::string folder = path("a-folder.rec");
  // A folder named like a record, so the read fails on a directory as well as on a missing file.
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const struct {
    const char* what;
    void (*arrange)(NetplayHandoff&, FakeService&);
    std::string record;  // empty: the standard record
    std::string why;
    // Every case here expects 0. Nothing is released on any refusal path, including those after
    // the service accepted the record.
    int releases;
  } cases[] = {
      {"no service table", [](NetplayHandoff& t, FakeService&) { t.config_.netplay = nullptr; }, "", no_service, 0},
      {"a table without the session slot",
       [](NetplayHandoff& t, FakeService&) { t.table_.get_match_session = nullptr; }, "", no_service, 0},
      {"a missing record", nullptr, missing, "cannot read the launch record " + missing, 0},
      {"a folder instead of a record", nullptr, folder, "cannot read the launch record " + folder, 0},
      {"an empty record", [](NetplayHandoff& t, FakeService&) { write_text(t.record_, ""); }, "",
       "the launch record " + record_ + " is empty or too large", 0},
      {"one byte over 4 MiB",
       [](NetplayHandoff& t, FakeService&) { write_text(t.record_, std::string(4 * 1024 * 1024 + 1, 'r')); }, "",
       "the launch record " + record_ + " is empty or too large", 0},
      {"refused without a reason", [](NetplayHandoff&, FakeService& s) { s.accept_answer = -1; }, "",
       "the game refused the launch record", 0},
      {"refused with a reason that needs escaping",
       [](NetplayHandoff&, FakeService& s) {
         // Holds a quote, a backslash, a newline, a tab and a two-byte UTF-8 sequence. In the
         // expected answer the quote and backslash are escaped, newline and tab become spaces, and
         // the multi-byte sequence is kept.
         s.accept_answer = 5;
         s.why = "bad \"room\" \\ here\nnext\ttab \xc3\xa9";
       },
       "", "bad \\\"room\\\" \\\\ here next tab \xc3\xa9", 0},
      {"a reason without its NUL",
       [](NetplayHandoff&, FakeService& s) {
         s.accept_answer = 1;
         // The reason buffer is filled with no NUL. The answer keeps kNetplayReasonSize - 1 of the
         // bytes, so reading stops inside the buffer.
         s.why_unterminated = true;
       },
       "", std::string(kNetplayReasonSize - 1, 'w'), 0},
      {"a reason the buffer cuts inside a character",
       [](NetplayHandoff&, FakeService& s) {
         s.accept_answer = 1;
         // kNetplayReasonSize - 2 letters plus a three-byte character. snprintf keeps
         // kNetplayReasonSize - 1 bytes, which is the letters and only the character's first byte.
         // The expected answer drops that lone byte rather than keep half a character.
         s.why = std::string(kNetplayReasonSize - 2, 'w') + "\xe2\x82\xac";
       },
       "", std::string(kNetplayReasonSize - 2, 'w'), 0},
      {"a reason whose last character just fits",
       [](NetplayHandoff&, FakeService& s) {
         s.accept_answer = 1;
         // kNetplayReasonSize - 4 letters plus three bytes is exactly kNetplayReasonSize - 1. The
         // whole character fits and is kept.
         s.why = std::string(kNetplayReasonSize - 4, 'w') + "\xe2\x82\xac";
       },
       "", std::string(kNetplayReasonSize - 4, 'w') + "\xe2\x82\xac", 0},
      {"no session and no error text",
       [](NetplayHandoff&, FakeService& s) {
         s.session_valid = 0;
         // An empty error text gives the bare sentence with no ": " suffix, the same as having no
         // error slot at all.
         s.last_error = "";
       },
       "", "the game could not settle the match", 0},
      {"the session call fails with an error",
       [](NetplayHandoff&, FakeService& s) {
         s.session_answer = 0;
         // A non-empty error text is appended after ": ".
         s.last_error = "relay_down";
       },
       "", "the game could not settle the match: relay_down", 0},
      {"no error slot", [](NetplayHandoff& t, FakeService& s) {
         s.session_answer = 0;
         t.table_.last_error = nullptr;
       },
       "", "the game could not settle the match", 0},
      {"the mods cannot be cleared", [](NetplayHandoff&, FakeService& s) { s.mods_answer = 0; }, "",
       "the game's mods could not be cleared for the match", 0},
  };
  // Undoes what earlier cases changed: the table slots, the config's table and the record text. It
  // also removes any old .status so each answer checked is this case's own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_ = FakeService{};
    table_.get_match_session = fake_session;
    table_.last_error = fake_last_error;
    config_.netplay = &table_;
    write_text(record_, "{\"room\":\"r1\"}");
    if (c.arrange) c.arrange(*this, service_);
    const std::string record = c.record.empty() ? record_ : c.record;
    std::remove((record + ".status").c_str());

    // A refusal still returns true, because the hand-off took over the launch; result_ 1 is what
    // marks it as refused.
    ASSERT_TRUE(run(record, &settings_));
    EXPECT_EQ(1, result_);
    EXPECT_EQ(0u, settings_.match_session.valid);
    EXPECT_EQ(42, settings_.volume);
    EXPECT_STREQ("untouched", out_);
    EXPECT_EQ(c.releases, service_.released);
    EXPECT_EQ(nullptr, std::getenv(kNetplayLaunchVariable));
    EXPECT_EQ(refusal(c.why), status_of(record));
    EXPECT_NE(std::string::npos, err_.find("netplay handoff: ")) << err_;
  }
}

TEST_F(NetplayHandoff, NoSuccessWithoutAPlaceForTheSessionOrThePath) {
  // Without a settings record the match would be reported settled and lost.
  ASSERT_TRUE(run(record_, nullptr));
  EXPECT_EQ(1, result_);
  EXPECT_EQ("", service_.record_seen);  // refused before the service is asked
  EXPECT_EQ(refusal("the game has nowhere to keep the match it was handed"), status_of(record_));

  // A ROM path the caller's buffer cannot hold would start another file.
  const std::string rom(40, 'p');
  // A 40-character path needs 41 bytes with its NUL, so capacity 40 is refused and capacity 41
  // succeeds.
  ASSERT_TRUE(run(record_, &settings_, rom.c_str(), 40));
  EXPECT_EQ(1, result_);
  EXPECT_EQ(0u, settings_.match_session.valid);
  EXPECT_EQ(refusal("the game's ROM path is too long to hand on"), status_of(record_));
  ASSERT_TRUE(run(record_, &settings_, rom.c_str(), 41));
  EXPECT_EQ(0, result_);
  EXPECT_EQ(rom, out_);
}

// Both an unset and an empty variable return false and leave the result at -7. The service is
// never asked.
TEST_F(NetplayHandoff, OnlyANonEmptyVariableAsksForIt) {
  unsetenv(kNetplayLaunchVariable);
  int result = -7;
  EXPECT_FALSE(hux_netplay_handoff(&settings_, &config_, "g.sfc", out_, sizeof out_, &result));
  EXPECT_EQ(-7, result);
  setenv(kNetplayLaunchVariable, "", 1);
  EXPECT_FALSE(hux_netplay_handoff(&settings_, &config_, "g.sfc", out_, sizeof out_, &result));
  EXPECT_EQ(-7, result);
  EXPECT_EQ("", service_.record_seen);

  // Once taken, the variable is gone: a second launcher run goes on normally.
  ASSERT_TRUE(run(record_, &settings_));
  // run() took the hand-off and removed the variable, so this call declines.
  EXPECT_FALSE(hux_netplay_handoff(&settings_, &config_, "g.sfc", out_, sizeof out_, &result));
}

TEST_F(NetplayHandoff, RecordPathsBeyondTheBufferAreRefusedNotCut) {
  // The same record, named through enough "./" to reach the length wanted.
  auto named = [&](size_t length) {
    // Builds a path of exactly `length` characters to the same record. For example, if dir_ + "/"
    // is 20 characters and the name is 10, length 35 leaves 5. Five is odd, so one "/" makes it
    // 21, and two "./" bring the total to 35.
    const std::string name = "launch.rec";
    std::string p = dir_ + "/";
    if ((length - p.size() - name.size()) % 2) p += "/";  // "//" names the same folder
    while (p.size() + name.size() < length) p += "./";
    return p + name;
  };
  const std::string longest = named(kNetplayRecordPathSize - 1);
  ASSERT_EQ(kNetplayRecordPathSize - 1, longest.size());
  ASSERT_TRUE(run(longest, &settings_));
  EXPECT_EQ(0, result_);
  EXPECT_EQ("{\"ok\":true}\n", status_of(record_));  // beside the record, under its whole name

  // Clears the first run's answer and state so "(none)" and an empty record_seen reflect only the
  // too-long run.
  std::remove((record_ + ".status").c_str());
  service_ = FakeService{};
  settings_ = LauncherSettings{};
  const std::string too_long = named(kNetplayRecordPathSize);
  ASSERT_EQ(kNetplayRecordPathSize, too_long.size());
  ASSERT_TRUE(run(too_long, &settings_));
  EXPECT_EQ(1, result_);
  EXPECT_EQ("", service_.record_seen);
  EXPECT_EQ(0u, settings_.match_session.valid);
  // A name longer than the buffer is refused without reading the record and without writing any
  // answer beside it.
  EXPECT_EQ("(none)", status_of(record_));
  EXPECT_EQ(nullptr, std::getenv(kNetplayLaunchVariable));
  EXPECT_NE(std::string::npos, err_.find("launch record path is longer than 1023 characters")) << err_;

  // The answer's own name must fit as a whole too.
  hux_netplay_write_status(std::string(kNetplayStatusPathSize, 'n').c_str(), true, nullptr);
  hux_netplay_write_status(nullptr, true, nullptr);
  hux_netplay_write_status("", true, nullptr);
}

TEST_F(NetplayHandoff, RunWindowAnswersForTheHandoffBeforeAnyWindow) {
  // No front end is installed: without the hand-off run_window would answer "unavailable".
  setenv(kNetplayLaunchVariable, record_.c_str(), 1);
  char out[1024] = "";
  testing::internal::CaptureStderr();
  // The hand-off is answered inside run_window: an accepted record gives kRunWindowPlay with the
  // ROM path and session filled.
  EXPECT_EQ(kRunWindowPlay, run_window("t", &settings_, &config_, ".", "/games/game.sfc", out, sizeof out));
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ("/games/game.sfc", out);
  EXPECT_EQ(4242u, settings_.match_session.session_id);

  setenv(kNetplayLaunchVariable, path("missing.rec").c_str(), 1);
  testing::internal::CaptureStderr();
  // A missing record is refused, and run_window then gives kRunWindowQuit.
  EXPECT_EQ(kRunWindowQuit, run_window("t", &settings_, &config_, ".", "/games/game.sfc", out, sizeof out));
  testing::internal::GetCapturedStderr();
}

}  // namespace

}  // namespace netplay_handoff_test
