// The moderation list and moderation.ini: what a file puts in the list, what
// changes write back, and that names and ids from other players cannot
// change the file's structure.
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/netplay/moderation.h"
#include "tests/support/scratch_folder.h"

namespace moderation_test {

namespace {

struct Entry {
  std::string id, label;
  int state;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.id << ", \"" << e.label << "\", " << e.state << "}";
}

std::vector<Entry> list() {
  std::vector<Entry> out;
  for (int i = 0; i < hux_moderation_count(); i++) {
    char id[kModerationIdSize], label[kModerationLabelSize];
    int state = -1;
    EXPECT_TRUE(hux_moderation_entry(i, id, sizeof id, label, sizeof label, &state));
    out.push_back({id, label, state});
  }
  return out;
}

// The part of the file after its comment header (which must be all comment
// lines, opening with the file's title line).
std::string body_of(const std::string& text) {
  const size_t end = text.find("\n\n");
  const std::string header = text.substr(0, end == std::string::npos ? text.size() : end + 1);
  EXPECT_EQ(0u, header.find("# Players you have chosen not to hear from, or not to meet.\n")) << text;
  std::istringstream lines(header);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(0u, line.find('#')) << line;
  return end == std::string::npos ? "" : text.substr(end + 1);
}

class Moderation : public ScratchFolderTest {
 protected:
  std::string file() const { return path("moderation.ini"); }
  // Loads `text` as the player's file.
  std::vector<Entry> load(const std::string& text) {
    write_text(file(), text);
    EXPECT_EQ(1, hux_moderation_load(dir_.c_str()));
    return list();
  }
  // Loads the file again and checks that it holds what memory holds.
  void expect_round_trip() {
    const std::vector<Entry> before = list();
    EXPECT_EQ(1, hux_moderation_load(dir_.c_str()));
    EXPECT_EQ(before, list());
  }
};

TEST_F(Moderation, ReadingTheFile) {
  // Its first 511 characters alone would read as an entry; so would its tail, read on its own.
  const std::string long_line = "[blocked]\nlong = " + std::string(505, 'a') + "evil = E\nok = O\n";
  const struct {
    const char* what;
    std::string text;
    std::vector<Entry> entries;
  } cases[] = {
      {"entries outside the two sections",
       "early = E\n[friends]\npal = P\n[ignored]\n;semi = S\n#hash = H\n", {}},
      {"an id alone or with an empty label", "[blocked]\nabc =\nxyz\n", {{"abc", "", 2}, {"xyz", "", 2}}},
      {"blanks, tabs and CR around everything",
       "  [ignored]  \r\n \t id1 =  Bob Smith \t\r\n", {{"id1", "Bob Smith", 1}}},
      {"the label is split at the first equals sign only", "[ignored]\nid = a = b\n", {{"id", "a = b", 1}}},
      {"both groups in file order", "[blocked]\nb1 = B\n[ignored]\ni1 = I\n[blocked]\nb2\n",
       {{"b1", "B", 2}, {"i1", "I", 1}, {"b2", "", 2}}},
      {"ids of 39 and 40 characters",
       "[ignored]\n" + std::string(39, 'x') + " = fits\n" + std::string(40, 'y') + " = too long\n",
       {{std::string(39, 'x'), "fits", 1}}},
      {"ids the list never writes", "[ignored]\na b = blank inside\n=empty\n[x]\n", {}},
      {"a repeated id keeps its first place", "[ignored]\ndup = first\n[blocked]\ndup = second\n",
       {{"dup", "first", 1}}},
      {"a line over 511 characters is skipped whole, tail included", long_line, {{"ok", "O", 2}}},
      {"control characters in a hand-edited label", "[ignored]\nid = a\x01" "b\x7f" "c\rd\n",
       {{"id", "a b c d", 1}}},
      {"a UTF-8 label over 63 bytes is cut between characters",
       "[ignored]\nid = " + std::string(62, 'n') + "\xc3\xa9" + "\n", {{"id", std::string(62, 'n'), 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.entries, load(c.text));
  }
}

TEST_F(Moderation, MissingOrUnreadableFile) {
  EXPECT_EQ(0, hux_moderation_load(dir_.c_str()));
  EXPECT_EQ(0, hux_moderation_count());
  hux_moderation_set("someone", "Some One", kModerationBlocked);
  EXPECT_EQ("\n[blocked]\nsomeone = Some One\n", body_of(read_text(file())));

  // Something that cannot be read as the list is never written over as if
  // the list were empty.
  std::remove(file().c_str());
  ASSERT_EQ(0, mkdir(file().c_str(), 0755));
  EXPECT_EQ(-1, hux_moderation_load(dir_.c_str()));
  hux_moderation_set("other", "", kModerationIgnored);
  EXPECT_EQ(-1, hux_moderation_save());
  struct stat st;
  ASSERT_EQ(0, stat(file().c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // A folder whose file name would not fit the path is refused, not cut.
  const std::string deep(1020, 'd');
  EXPECT_EQ(-1, hux_moderation_load(deep.c_str()));
  EXPECT_EQ(-1, hux_moderation_save());
}

TEST_F(Moderation, ChangesKeepOrderAndRewriteTheFile) {
  load("[ignored]\nfirst = One\nsecond = Two\nthird = Three\n");
  hux_moderation_set("second", "", kModerationBlocked);  // empty label: the old one stays
  EXPECT_EQ((std::vector<Entry>{{"first", "One", 1}, {"second", "Two", 2}, {"third", "Three", 1}}), list());
  hux_moderation_set("first", nullptr, kModerationNone);  // the last entry takes its place
  EXPECT_EQ((std::vector<Entry>{{"third", "Three", 1}, {"second", "Two", 2}}), list());
  hux_moderation_set("third", "  Renamed  ", kModerationIgnored);
  EXPECT_EQ("\n[ignored]\nthird = Renamed\n\n[blocked]\nsecond = Two\n", body_of(read_text(file())));
  expect_round_trip();

  EXPECT_EQ(kModerationBlocked, hux_moderation_state("second"));
  EXPECT_TRUE(hux_moderation_is_blocked("second"));
  EXPECT_TRUE(hux_moderation_is_listed("third"));
  EXPECT_FALSE(hux_moderation_is_blocked("third"));
  EXPECT_EQ(kModerationNone, hux_moderation_state("Second"));  // ids compare byte for byte
  EXPECT_EQ(kModerationNone, hux_moderation_state(""));
  EXPECT_EQ(kModerationNone, hux_moderation_state(nullptr));

  // Removing an id that is not listed, or a state that does not exist, does nothing.
  const std::string before = read_text(file());
  hux_moderation_set("stranger", "X", kModerationNone);
  hux_moderation_set("third", "X", 3);
  EXPECT_EQ(before, read_text(file()));
  EXPECT_EQ(2, hux_moderation_count());
}

TEST_F(Moderation, NamesAndIdsFromOtherPlayersStayInTheirPlace) {
  EXPECT_EQ(0, hux_moderation_load(dir_.c_str()));
  // A display name that tries to add an entry of its own.
  hux_moderation_set("evil", "Bob\n[blocked]\nvictim = framed", kModerationIgnored);
  hux_moderation_set("tab", "\tTab\x1b[31m\r", kModerationIgnored);
  hux_moderation_set("long", std::string(70, 'L').c_str(), kModerationIgnored);
  hux_moderation_set("utf8", (std::string(62, 'u') + "\xe2\x82\xac").c_str(), kModerationIgnored);
  hux_moderation_set("cut-on-blank", (std::string(62, 'c') + " xyz").c_str(), kModerationIgnored);
  const std::vector<Entry> kept = {
      {"evil", "Bob [blocked] victim = framed", 1},
      {"tab", "Tab [31m", 1},
      {"long", std::string(63, 'L'), 1},
      {"utf8", std::string(62, 'u'), 1},
      {"cut-on-blank", std::string(62, 'c'), 1},
  };
  EXPECT_EQ(kept, list());

  // Ids the file could not hold as they are never enter the list.
  const char* refused[] = {"",     "a=b",  "[blocked]", "#x",   ";x",   "a b", "a\tb", "a\nb",
                           "a\rb", "\x7f", " lead",     "trail ", nullptr};
  for (const char* id : refused) hux_moderation_set(id, "Refused", kModerationBlocked);
  hux_moderation_set(std::string(40, 'z').c_str(), "Too long", kModerationBlocked);
  hux_moderation_set("utf8-\xc3\xa9", "accepted", kModerationBlocked);
  EXPECT_EQ(kept.size() + 1, size_t(hux_moderation_count()));
  EXPECT_TRUE(hux_moderation_is_blocked("utf8-\xc3\xa9"));

  expect_round_trip();
  EXPECT_FALSE(hux_moderation_is_listed("victim"));
}

TEST_F(Moderation, FullList) {
  std::string text = "[ignored]\n";
  for (int i = 0; i <= kModerationMaxEntries; i++) text += "id" + std::to_string(i) + " = P\n";
  load(text);
  EXPECT_EQ(kModerationMaxEntries, hux_moderation_count());
  EXPECT_FALSE(hux_moderation_is_listed(("id" + std::to_string(kModerationMaxEntries)).c_str()));

  // A 513th entry is refused without touching the file; changing one still works.
  hux_moderation_set("newcomer", "N", kModerationBlocked);
  EXPECT_FALSE(hux_moderation_is_listed("newcomer"));
  EXPECT_EQ(text, read_text(file()));
  hux_moderation_set("id0", "", kModerationBlocked);
  EXPECT_TRUE(hux_moderation_is_blocked("id0"));
  EXPECT_NE(text, read_text(file()));
}

TEST_F(Moderation, BlockedIdsJoined) {
  load("[blocked]\nab\n[ignored]\nquiet\n[blocked]\ncd\n");
  char buffer[64];
  EXPECT_EQ(5, hux_moderation_blocked_ids(buffer, sizeof buffer));
  EXPECT_STREQ("ab;cd", buffer);
  char small[4];
  EXPECT_EQ(5, hux_moderation_blocked_ids(small, sizeof small));
  EXPECT_STREQ("ab", small);
  EXPECT_EQ(5, hux_moderation_blocked_ids(nullptr, 0));

  // An id that does not fit is skipped; a later one that fits still goes in.
  load("[blocked]\nabcdef\nx\n");
  EXPECT_EQ(8, hux_moderation_blocked_ids(small, sizeof small));
  EXPECT_STREQ("x", small);
}

TEST(ModerationTrim, BlanksAtBothEnds) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"  a b \t\r\n", "a b"}, {"\t\t", ""}, {"x", "x"}, {"", ""}, {" \n x", "\n x"}};
  for (const auto& c : cases) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", c.in);
    EXPECT_EQ(std::strlen(c.out), hux_moderation_trim(text));
    EXPECT_STREQ(c.out, text);
  }
  EXPECT_EQ(0u, hux_moderation_trim(nullptr));
}

}  // namespace

}  // namespace moderation_test
