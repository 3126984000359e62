// Coverage capture over a whole run of the floor game side: the coverage
// fixture ROM (tests/roms/floor_coverage.s) runs with capture on, and the
// journal and the checkpoint hold what the guest did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/tier2_coverage.h"
#include "tests/support/json_check.h"
#include "tests/support/scratch_folder.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_coverage_test {

namespace {

using floor_test::FloorRun;

std::string hex_sha256(const std::vector<uint8_t>& bytes) {
  uint8_t d[32];
  char hex[65];
  sha256_digest(bytes.data(), bytes.size(), d);
  hex_lower(d, sizeof d, hex);
  return hex;
}

// The fixture's sites (see floor_coverage.s): the row each journals when it
// is first seen.
const char* const kJournalRows[] = {
    "\"sequence\":1,\"site_pc24\":\"0x008043\",\"target_pc24\":\"0x7E2000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
    "\"site_kind\":\"call_gap\"",
    "\"sequence\":3,\"site_pc24\":\"0x008050\",\"target_pc24\":\"0x008070\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
    "\"site_kind\":\"call_gap\"",
    "\"sequence\":4,\"site_pc24\":\"0x00805A\",\"target_pc24\":\"0x008070\",\"entry_mx\":\"M0X0\",\"emulation\":0,"
    "\"site_kind\":\"call_gap\"",
    "\"sequence\":5,\"site_pc24\":\"0x00805F\",\"target_pc24\":\"0x008062\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
    "\"site_kind\":\"goto_gap\"",
};

// `row` is a journal line: the head's sequence and the site's fields follow
// each other once the head's other fields are set aside.
std::string without_head(const std::string& row) {
  const size_t seq = row.find("\"sequence\":");
  const size_t site = row.find("\"row\":{");
  if (seq == std::string::npos || site == std::string::npos) return "";
  const size_t seq_end = row.find(',', seq);
  return row.substr(seq, seq_end + 1 - seq) + row.substr(site + 7);
}

TEST(FloorCoverage, AFixtureRunJournalsItsSitesAndCheckpointsEverything) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::filesystem::create_directory("out");
  setenv("CORVELQUIN_TIER2_MANIFEST", "out/cov.json", 1);
  tier2_forget_all();
  testing::internal::CaptureStderr();
  tier2_set_overrides(false, -1, 1);  // "--coverage-capture=on"

  const std::vector<uint8_t> rom = floor_test::read_rom("floor_coverage.sfc");
  {
    FloorRun run(rom);
    ASSERT_TRUE(run.started);
    run.run_to(3);
    EXPECT_EQ(WRAM[0x0100], 0x34) << "the routine in work RAM ran after its change";
    tier2_checkpoint_if_enabled(recomp_game_name());
    tier2_journal_flush();
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[coverage] enabled (launch); export: out/cov.json\n"), std::string::npos) << said;

  // One journal line per site, in the order the guest reached them.
  const std::vector<std::string> rows = text_lines(read_text("out/cov.jsonl"));
  ASSERT_EQ(rows.size(), std::size(kJournalRows));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_TRUE(json_check::valid_json(rows[i]));
    EXPECT_EQ(without_head(rows[i]).rfind(kJournalRows[i], 0), 0u);
    EXPECT_NE(rows[i].find("\"observed_hits\":1,"), std::string::npos);
  }

  // The checkpoint is one whole document.
  const std::string doc = read_text("out/cov.json");
  ASSERT_TRUE(json_check::valid_json(doc)) << doc;
  EXPECT_NE(doc.find("\"rom_title\":\"fablewick\""), std::string::npos);
  EXPECT_NE(doc.find("\"identity\":{\"rom_sha256\":\"" + hex_sha256(rom) + "\",\"module_id\":\"main\""),
            std::string::npos);
  EXPECT_NE(doc.find("\"mapper\":\"lorom\"}"), std::string::npos);
  EXPECT_NE(doc.find("\"distinct_sites\":4,\"overflowed_tuples\":0,\"journal_write_failures\":0,"), std::string::npos);
  // The JSL ran twice; the others once.
  EXPECT_NE(doc.find("{\"site_pc24\":\"0x008043\",\"target_pc24\":\"0x7E2000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
                     "\"site_kind\":\"call_gap\",\"fallback_reason\":\"exact_entry_unavailable\",\"observed_hits\":2,"),
            std::string::npos);
  // The routine as first seen (LDA #$12 / STA $0100 / RTL, then cleared work
  // RAM), and marked: its bytes differed at the second call.
  std::vector<uint8_t> first_sight(TIER2_RAM_ROUTINE_BYTES, 0);
  const uint8_t code[] = {0xA9, 0x12, 0x8D, 0x00, 0x01, 0x6B};
  std::copy(std::begin(code), std::end(code), first_sight.begin());
  uint32_t hash = 2166136261u;
  for (uint8_t b : first_sight) hash = (hash ^ b) * 16777619u;
  char routine[400];
  std::snprintf(routine, sizeof routine,
                "\"ram_routines\":[\n  {\"entry_pc24\":\"0x7E2000\",\"likely_len\":512,\"terminated\":false,"
                "\"hash\":\"0x%08X\",\"hits\":2,\"first_frame\":0,\"first_caller\":\"0x008043\",\"entry_mx\":\"M1X0\","
                "\"emulation\":0,\"nondeterministic\":true,\"bytes\":\"A9128D00016B000000",
                hash);
  EXPECT_NE(doc.find(routine), std::string::npos);
  // Instruction costs: the routine's LDA # twice, 2 cycles each.
  EXPECT_NE(doc.find("\"processor\":\"snes_cpu\",\"target_pc24\":\"0x7E2000\",\"entry_mx\":\"M1X0\",\"emulation\":0,"
                     "\"interpreted_instructions\":2,\"guest_cycles\":4}"),
            std::string::npos);
  EXPECT_NE(doc.find("\"dropped_cost_samples\":0,"), std::string::npos);
  EXPECT_EQ(doc.substr(doc.size() - 29), ",\"checkpoint_complete\":true}\n");

  tier2_forget_all();
  unsetenv("CORVELQUIN_TIER2_MANIFEST");
}

}  // namespace

}  // namespace floor_coverage_test
