/*
 * Tests the ZIP reader's directory checks, its extraction into a staging folder, and the install
 * step that publishes a .snesmod archive under mods/packages/<id>/<version>. Archives are built in
 * memory by build_zip with chosen fields overridden, so each case breaks one thing and compares
 * the exact error text. The ModArchive fixture writes an archive into a scratch folder and
 * installs it into its own mods folder, recording the id and version it reports. The refusal tests
 * then require that folder to be empty. Further tests cover the no-replace directory rename, the
 * archive file size limit, and ROM hashing that skips a 512-byte copier header.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/checksums.h"
#include "mods/mod_install.h"
#include "mods/zip_reader.h"
#include "platform/dir_publish.h"
#include "tests/mods/zip_fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/small_disk.h"

namespace zip_install_test {

namespace fs = std::filesystem;

namespace {

// 64 hex characters, the length of a SHA-256 digest, used as the manifest's rom_sha256.
const std::string kSha(64, 'c');

std::string manifest(const std::string& id = "demo.pack", const std::string& version = "1.0.0") {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version +
         "\"\nname = \"Demo\"\n[[target]]\ngame_id = \"fablewick\"\nrom_sha256 = \"" + kSha +
         "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}

// Returns "" on success and the error text otherwise, so each check compares a single string.
std::string read_directory_error(const Bytes& z) {
  std::vector<ZipEntry> entries;
  std::string err;
  if (zip_read_directory(z, &entries, &err)) return "";
  return err;
}

class ModArchive : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    root_ = dir_;
    // Archives are written to root_, outside mods_, so mods_contents sees only what the install
    // itself created.
    mods_ = root_ / "mods";
    fs::create_directories(mods_);
  }

  fs::path write_archive(const Bytes& z, const std::string& name = "pack.snesmod") {
    const fs::path p = root_ / name;
    // The file name chosen by the caller is what the extension check sees.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(z.data()), std::streamsize(z.size()));
    return p;
  }
  // Installs and returns the error ("" on success).
  std::string install(const Bytes& z, const std::string& name = "pack.snesmod") {
    std::string id, version, err;
    // Success records the reported id and version. A failure must carry a non-empty message, so ""
    // can only mean success.
    if (mod_install_archive(mods_, write_archive(z, name), &id, &version, &err)) {
      last_id_ = id;
      last_version_ = version;
      return "";
    }
    EXPECT_FALSE(err.empty());
    return err;
  }
  // Everything in the mods folder, as relative paths.
  std::vector<std::string> mods_contents() {
    std::vector<std::string> all;
    // Sorted so that comparisons do not depend on the order of directory iteration.
    for (const auto& e : fs::recursive_directory_iterator(mods_)) all.push_back(e.path().lexically_relative(mods_).string());
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path root_, mods_;
  std::string last_id_, last_version_;
};

TEST(ZipDirectory, RefusesBrokenStructure) {
  const Bytes good = build_zip({zip_file("manifest.toml", "x")});
  EXPECT_EQ(read_directory_error(good), "");
  // 21 bytes is one short of the 22-byte end record. 100 zero bytes are long enough but carry no
  // end-record signature.
  EXPECT_EQ(read_directory_error(Bytes(21, 0)), "not a ZIP archive");
  EXPECT_EQ(read_directory_error(Bytes(100, 0)), "ZIP end record is missing");

  ZipOptions many;
  // 4097 entries with an empty directory fail as an invalid directory before any record is read,
  // unlike the count-2 case below, which fails at the record level.
  many.count = 4097;
  EXPECT_EQ(read_directory_error(build_zip({}, many)), "ZIP central directory is invalid");
  // Offset plus size wraps in 32 bits; the check is done in 64.
  ZipOptions wrap;
  // 0xFFFFFFF0 + 0x20 = 0x100000010, which in 32 bits wraps to 0x10 and would look in range.
  wrap.dir_offset = 0xFFFFFFF0u;
  wrap.dir_size = 0x20;
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "x")}, wrap)), "ZIP central directory is invalid");
  ZipOptions past;
  // A 64 KiB directory runs past the end of this small archive.
  past.dir_size = 0x10000;
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "x")}, past)), "ZIP central directory is invalid");
  ZipOptions misplaced;
  misplaced.dir_offset = 0;  // points at a local header
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "x")}, misplaced)), "ZIP entry record is invalid");
  ZipOptions more;
  more.count = 2;
  // The directory claims two entries in zero bytes, so the size bounds pass and the failure comes
  // from the records.
  more.dir_size = 0;
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "x")}, more)), "ZIP entry record is invalid");
  // An archive with no entries, only the 22-byte end record, is valid.
  EXPECT_EQ(read_directory_error(build_zip({}, ZipOptions{})), "");

  // A name running past the end of the archive.
  Bytes cut = build_zip({zip_file("abcdef", "x")});
  // With no comment, the end record is the last 22 bytes. Bytes 16–17 are the low half of the
  // directory offset, which is enough for an archive this small.
  const size_t eocd = cut.size() - 22;
  const size_t dir = cut[eocd + 16] | cut[eocd + 17] << 8;
  // Offset 28 of a central directory record is the name length. Setting it to 0xFFFF makes the
  // name run past the end.
  cut[dir + 28] = 0xFF;
  cut[dir + 29] = 0xFF;
  EXPECT_EQ(read_directory_error(cut), "ZIP entry name is truncated");
}

// 65535 is the largest comment length. The end record is found behind such a comment, but one
// trailing byte more puts it out of the reader's reach.
TEST(ZipDirectory, EndRecordBehindAComment) {
  ZipOptions longest;
  longest.comment = std::string(65535, 'c');
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "x")}, longest)), "");
  ZipOptions hidden;
  hidden.comment = std::string(65535, 'c');
  hidden.trailing = Bytes(1, 0);
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "x")}, hidden)), "ZIP end record is missing");
}

TEST(ZipDirectory, RefusesEncryptionAndOtherMethods) {
  ZipItem enc = zip_file("a", "x");
  // Flag bit 0 marks encryption. It is refused even when a valid entry comes first.
  enc.flags = 1;
  EXPECT_EQ(read_directory_error(build_zip({zip_file("ok", "x"), enc})), "encrypted ZIP entries are not supported");
  for (uint16_t method : {12, 14, 9, 1}) {
    ZipItem it = zip_file("a", "x", method);
    EXPECT_EQ(read_directory_error(build_zip({it})), "ZIP compression method is not supported") << method;
  }
}

// Names are normalised: backslashes become '/', empty and '.' parts are dropped, '..' removes the
// part before it, and a trailing '/' marks a folder. A name is refused if it is absolute, carries
// a drive prefix, climbs above the root, normalises to nothing or '.', holds a control byte or
// DEL, or is longer than 512 bytes.
TEST(ZipDirectory, NamesMustStayInsideTheFolder) {
  const struct {
    std::string name;
    const char* normal;  // null: refused
  } cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"dir\\sub\\f.bin", "dir/sub/f.bin"},
      {"a/../b", "b"},  // climbs out and back in
      {"a//b/./c", "a/b/c"},
      {"folder/", "folder"},
      {std::string(512, 'n'), nullptr},  // accepted, checked below
      {"../evil", nullptr},
      {"..\\evil", nullptr},
      {"a/../../evil", nullptr},
      {"/etc/passwd", nullptr},
      {"\\abs", nullptr},
      {"C:evil", nullptr},
      {"c:/evil", nullptr},
      {".", nullptr},
      {"a/.", nullptr},
      {"a/..", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {std::string(513, 'n'), nullptr},
      {std::string("a\0b", 3), nullptr},  // a NUL would cut the name short
      {"a\x01" "b", nullptr},
      {"new\nline", nullptr},
      {"del\x7F", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<ZipEntry> entries;
    std::string err;
    const bool ok = zip_read_directory(build_zip({zip_file(c.name, "x")}), &entries, &err);
    // The 512-byte name has no normal form in the table, so it is expected to pass and is compared
    // with itself, since normalising leaves it unchanged.
    const bool expect_ok = c.normal != nullptr || c.name.size() == 512;
    ASSERT_EQ(ok, expect_ok) << c.name;
    if (ok) {
      EXPECT_EQ(entries[0].name, c.normal ? c.normal : c.name);
      EXPECT_EQ(entries[0].is_directory, c.name.back() == '/');
      // climbed is set only for the name that used '..' and still stayed inside.
      EXPECT_EQ(entries[0].climbed, c.name == "a/../b") << c.name;
    } else {
      // The refusal shows the stored name with backslashes turned to '/', and otherwise
      // unnormalised, so "..\\evil" reads as "../evil".
      std::string shown = c.name;
      for (char& ch : shown)
        if (ch == '\\') ch = '/';
      EXPECT_EQ(err, "unsafe ZIP path: " + shown);
    }
  }
}

TEST(ZipDirectory, RefusesLinksAndNamesGivenTwice) {
  ZipItem link = zip_file("docs", "../../etc");
  // The high half of the external attributes holds a Unix mode, and 0120777 is a symbolic link's
  // type and permissions.
  link.external = uint32_t(0120777) << 16;
  EXPECT_EQ(read_directory_error(build_zip({link})), "ZIP entry is a symbolic link: docs");
  link.made_by = 0x1314;  // macOS keeps Unix modes too
  EXPECT_EQ(read_directory_error(build_zip({link})), "ZIP entry is a symbolic link: docs");
  link.made_by = 0x0014;  // DOS: the high attribute half means nothing
  EXPECT_EQ(read_directory_error(build_zip({link})), "");

  // Duplicates are compared after normalising. "a" clashes with the folder "a/" and with "x/../a",
  // but the comparison is case-sensitive, so "a" and "A" may both appear.
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "1"), zip_file("a", "2")})), "ZIP entry appears twice: a");
  // The refusal names the entry as the archive stores it, not as it reads.
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "1"), zip_dir("a/")})), "ZIP entry appears twice: a/");
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "1"), zip_file("x/../a", "2")})),
            "ZIP entry appears twice: x/../a");
  EXPECT_EQ(read_directory_error(build_zip({zip_file("a", "1"), zip_file("A", "2")})), "");
}

// An entry that finds the disk full says why, whichever step met it: the
// file's creation (no inode left) or its bytes (no page left), stored or
// deflated.
TEST(ZipExtract, AnEntryThatFindsTheDiskFullSaysWhy) {
  ScratchFolder scratch;
  fs::create_directories(scratch.path + "/fs");
  SmallDisk disk;
  std::string why;
  if (!disk.open(scratch.path + "/fs", &why)) GTEST_SKIP() << why;
  // Three pages of content cannot fit in a one-page limit, stored or deflated.
  const std::string big(3 * kSmallDiskPage, 'x');
  struct Case {
    const char* name;
    uint16_t method;
    uint64_t pages, inodes;
  } cases[] = {
      {"no inode, stored", 0, 100, 1},  // the staging folder takes the one left
      {"no page, stored", 0, 1, 100},
      {"no page, deflated", 8, 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(disk.roomy());
    // x is the staging target. It is removed so that each case extracts into a folder that does
    // not exist yet.
    fs::remove_all(disk.path() + "/x");
    const Bytes z = build_zip({zip_file("big.bin", big, c.method)});
    std::vector<ZipEntry> entries;
    std::string err;
    ASSERT_TRUE(zip_read_directory(z, &entries, &err)) << err;
    // The limit is applied only after the directory is read, so only extraction meets it. The
    // error names the entry and the system's text for ENOSPC.
    ASSERT_TRUE(disk.limit(c.pages, c.inodes));
    EXPECT_FALSE(zip_extract_to_staging(z, entries, disk.path() + "/x", &err));
    EXPECT_EQ(err, "cannot extract archive entry: big.bin: No space left on device");
  }
}

TEST(ZipDirectory, ExpandedSizeLimit) {
  ZipItem half = zip_file("a", "x", 0);
  // These are declared sizes over a one-byte stored "x". Two entries of 128 MiB make 268,435,456
  // bytes, which is accepted. One more byte is refused, so the cap on the declared total is 256
  // MiB inclusive.
  half.uncompressed_size = 128u << 20;
  ZipItem other = half;
  other.name = "b";
  EXPECT_EQ(read_directory_error(build_zip({half, other})), "");
  ZipItem one_more = half;
  one_more.name = "c";
  one_more.uncompressed_size = 1;
  EXPECT_EQ(read_directory_error(build_zip({half, other, one_more})), "expanded archive exceeds the size limit");
  ZipItem huge = zip_file("h", "x");
  huge.uncompressed_size = 0xFFFFFFFFu;
  EXPECT_EQ(read_directory_error(build_zip({huge})), "expanded archive exceeds the size limit");
}

TEST_F(ModArchive, InstallsAndPublishesOnce) {
  ZipItem empty = zip_file("empty.txt", "", 0);
  const std::string big(300000, 'z');
  // Covers a folder entry, a backslash path that becomes assets/tiles/a.bin, a large deflated
  // file, and stored entries including an empty one.
  const Bytes z = build_zip({zip_dir("assets/"), zip_file("manifest.toml", manifest()), zip_file("assets\\tiles\\a.bin", big),
                             zip_file("notes.txt", "stored text", 0), empty});
  EXPECT_EQ(install(z), "");
  EXPECT_EQ(last_id_, "demo.pack");
  EXPECT_EQ(last_version_, "1.0.0");
  const fs::path pkg = mods_ / "packages" / "demo.pack" / "1.0.0";
  EXPECT_EQ(read_text(pkg / "manifest.toml"), manifest());
  EXPECT_EQ(read_text(pkg / "assets" / "tiles" / "a.bin"), big);
  EXPECT_EQ(read_text(pkg / "notes.txt"), "stored text");
  EXPECT_TRUE(fs::is_regular_file(pkg / "empty.txt"));
  EXPECT_EQ(fs::file_size(pkg / "empty.txt"), 0u);

  const auto before = mods_contents();
  // A second install of the same id and version is refused, and the mods folder stays
  // byte-for-byte as listed before.
  EXPECT_EQ(install(z), "demo.pack 1.0.0 is already installed");
  EXPECT_EQ(mods_contents(), before);  // no staging folder left, nothing replaced

  // Another version goes beside it.
  EXPECT_EQ(install(build_zip({zip_file("manifest.toml", manifest("demo.pack", "1.1.0"))})), "");
  EXPECT_TRUE(fs::exists(mods_ / "packages" / "demo.pack" / "1.1.0" / "manifest.toml"));
}

TEST_F(ModArchive, RefusalsLeaveTheModsFolderAsItWas) {
  const Bytes good = build_zip({zip_file("manifest.toml", manifest())});
  ZipItem stored_mismatch = zip_file("data.bin", "abcdef", 0);
  // The entry stores six bytes but declares five.
  stored_mismatch.uncompressed_size = 5;
  ZipItem short_deflate = zip_file("data.bin", std::string(1000, 'q'));
  // The deflated data yields 1000 bytes against a declared 999, so inflation fails.
  short_deflate.uncompressed_size = 999;
  ZipItem flipped = zip_file("data.bin", "abcdef", 0);
  // The last byte is changed while the directory keeps the CRC of "abcdef", so only the checksum
  // catches it.
  flipped.payload = Bytes{'a', 'b', 'c', 'd', 'e', 'g'};
  ZipItem bad_local = zip_file("data.bin", "abcdef");
  // Offset 1 does not point at a local header.
  bad_local.local_offset = 1;
  ZipItem local_past_end = zip_file("data.bin", "abcdef");
  local_past_end.local_offset = 0xFFFFFFF0u;
  ZipItem payload_wrap = zip_file("data.bin", "abcdef");
  payload_wrap.compressed_size = 0xFFFFFFF0u;  // data start + size wraps in 32 bits
  ZipItem payload_past = zip_file("data.bin", "abcdef");
  payload_past.compressed_size = 100000;
  // Claims 200 MiB, holds 1,000 bytes: fails on what it holds.
  ZipItem bomb = zip_file("data.bin", std::string(1000, 'b'));
  // 200 MiB is under the 256 MiB directory cap, so this gets as far as inflation, which yields
  // only 1000 bytes.
  bomb.uncompressed_size = 200u << 20;
  ZipItem encrypted = zip_file("data.bin", "abc");
  encrypted.flags = 1;

  const ZipItem m = zip_file("manifest.toml", manifest());
  // The extension check is case-sensitive and needs a name before ".snesmod". The manifest must be
  // a file at the archive root. A file "a" followed by "a/b" fails when the parent folder is
  // created.
  const struct {
    Bytes zip;
    std::string name;
    std::string err;
  } cases[] = {
      {good, "pack.SNESMOD", "SNES mod archives must use the .snesmod extension"},
      {good, ".snesmod", "SNES mod archives must use the .snesmod extension"},
      {good, "pack.zip", "SNES mod archives must use the .snesmod extension"},
      {build_zip({zip_file("sub/manifest.toml", manifest())}), "pack.snesmod", "archive has no root manifest.toml"},
      {build_zip({zip_dir("manifest.toml/")}), "pack.snesmod", "archive has no root manifest.toml"},
      {build_zip({m, stored_mismatch}), "pack.snesmod", "stored ZIP entry has inconsistent size"},
      {build_zip({m, short_deflate}), "pack.snesmod", "cannot inflate ZIP entry: data.bin"},
      {build_zip({m, flipped}), "pack.snesmod", "ZIP entry checksum failed: data.bin"},
      {build_zip({m, bad_local}), "pack.snesmod", "ZIP local entry is invalid"},
      {build_zip({m, local_past_end}), "pack.snesmod", "ZIP local entry is invalid"},
      {build_zip({m, payload_wrap}), "pack.snesmod", "ZIP entry payload is invalid"},
      {build_zip({m, payload_past}), "pack.snesmod", "ZIP entry payload is invalid"},
      {build_zip({m, bomb}), "pack.snesmod", "cannot inflate ZIP entry: data.bin"},
      {build_zip({m, encrypted}), "pack.snesmod", "encrypted ZIP entries are not supported"},
      {build_zip({m, zip_file("../escape.txt", "x")}), "pack.snesmod", "unsafe ZIP path: ../escape.txt"},
      {build_zip({m, zip_file("a", "x"), zip_file("a/b", "y")}), "pack.snesmod",
       "cannot create archive parent directory: Not a directory"},
      {build_zip({zip_file("manifest.toml", "format_version = 1\n")}), "pack.snesmod",
       "manifest is missing required package fields"},
      {build_zip({zip_file("manifest.toml", manifest("demo.pack", "../../../escaped"))}), "pack.snesmod",
       "invalid or unsupported manifest field 'version' on line 3"},
      {build_zip({zip_file("manifest.toml", manifest(kModCoveragePackageId))}), "pack.snesmod",
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install(c.zip, c.name), c.err) << c.err;
    // Every refusal leaves mods_ empty, with no staging folder and no packages folder left behind.
    EXPECT_TRUE(mods_contents().empty()) << c.err;
  }
  // Neither the "../../../escaped" version nor the "../escape.txt" entry wrote anything outside
  // the mods folder.
  EXPECT_FALSE(fs::exists(root_ / "escaped"));
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
}

// A symbolic link stands where the id folder belongs. Publishing refuses it, and the link's target
// stays empty, so nothing was written through it.
TEST_F(ModArchive, PublishesOnlyIntoARealIdFolder) {
  fs::create_directories(mods_ / "packages");
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", mods_ / "packages" / "demo.pack");
  EXPECT_EQ(install(build_zip({zip_file("manifest.toml", manifest())})),
            "cannot publish installed package: Not a directory");
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(ModArchive, AFileInPlaceOfTheIdFolderIsAPublishFailure) {
  fs::create_directories(mods_ / "packages");
  std::ofstream(mods_ / "packages" / "demo.pack") << "not a folder";
  EXPECT_EQ(install(build_zip({zip_file("manifest.toml", manifest())})), "cannot publish installed package: Not a directory");
  // Only the pre-existing file remains; the staging folder was removed after the failure.
  EXPECT_EQ(mods_contents(), (std::vector<std::string>{"packages", "packages/demo.pack"}));
}

TEST_F(ModArchive, RenameNeverReplacesEvenAnEmptyFolder) {
  fs::create_directories(root_ / "from" / "inside");
  fs::create_directories(root_ / "to");
  // The result is an errno value. Even an empty destination folder yields EEXIST, where POSIX
  // rename would replace it, and the source is left intact.
  EXPECT_EQ(platform_rename_dir_noreplace((root_ / "from").c_str(), (root_ / "to").c_str()), EEXIST);
  EXPECT_TRUE(fs::exists(root_ / "from" / "inside"));
  EXPECT_EQ(platform_rename_dir_noreplace((root_ / "from").c_str(), (root_ / "fresh").c_str()), 0);
  EXPECT_TRUE(fs::exists(root_ / "fresh" / "inside"));
  EXPECT_FALSE(fs::exists(root_ / "from"));
}

TEST_F(ModArchive, ArchiveFileSizeLimit) {
  const fs::path exact = root_ / "exact.bin";
  { std::ofstream(exact, std::ios::binary); }
  // A file of exactly kZipSizeLimit bytes is accepted. One byte more gives "archive is too large".
  fs::resize_file(exact, kZipSizeLimit);  // sparse
  Bytes bytes;
  std::string err;
  EXPECT_TRUE(zip_read_archive_file(exact, &bytes, &err)) << err;
  EXPECT_EQ(bytes.size(), kZipSizeLimit);
  bytes = Bytes();
  fs::resize_file(exact, kZipSizeLimit + 1);
  EXPECT_FALSE(zip_read_archive_file(exact, &bytes, &err));
  EXPECT_EQ(err, "archive is too large");
  EXPECT_FALSE(zip_read_archive_file(root_ / "none.snesmod", &bytes, &err));
  EXPECT_EQ(err, "cannot open " + (root_ / "none.snesmod").string());
  // A folder can be opened but not read, so it gets the "cannot read" message.
  EXPECT_FALSE(zip_read_archive_file(root_, &bytes, &err));
  EXPECT_EQ(err, "cannot read " + root_.string());
}

TEST_F(ModArchive, RomHashLeavesOutACopierHeader) {
  // 1049088 = 1048576 + 512. The formula gives varied bytes, so hashing from a wrong offset
  // changes the digest.
  Bytes rom(1049088);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + (i >> 9));
  const fs::path headered = write_archive(rom, "game.smc");
  const fs::path plain = write_archive(Bytes(rom.begin(), rom.begin() + 1048576), "game.sfc");
  const auto hex = [](const uint8_t* p, size_t n) {
    uint8_t d[32];
    sha256_digest(p, n, d);
    char h[65];
    hex_lower(d, 32, h);
    return std::string(h);
  };
  std::string out, err;
  ASSERT_TRUE(mod_sha256_file_hex(headered, &out, &err)) << err;
  // For the headered file, the first 512 bytes are left out of the hash.
  EXPECT_EQ(out, hex(rom.data() + 512, rom.size() - 512));
  ASSERT_TRUE(mod_sha256_file_hex(plain, &out, &err)) << err;
  EXPECT_EQ(out, hex(rom.data(), 1048576));
  // The rule every ROM identity uses: 512 past any multiple of 1 KiB, not
  // only of 32 KiB (33 KiB + 512 here).
  const fs::path odd = write_archive(Bytes(rom.begin(), rom.begin() + 33 * 1024 + 512), "odd.smc");
  ASSERT_TRUE(mod_sha256_file_hex(odd, &out, &err)) << err;
  EXPECT_EQ(out, hex(rom.data() + 512, 33 * 1024));
  EXPECT_FALSE(mod_sha256_file_hex(root_ / "missing.sfc", &out, &err));
  EXPECT_EQ(err, "cannot open " + (root_ / "missing.sfc").string());
}

}  // namespace

}  // namespace zip_install_test
