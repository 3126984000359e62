// The variants registry: its 32 rows, package rows beside the title's own,
// and which row is current while package rows are rebuilt.
#include "runtime/variants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace variants_test {

namespace {

// The registry is global, so it is reset before and after each test.
class Variants : public ::testing::Test {
 protected:
  void SetUp() override { recomp_variant_reset(); }
  void TearDown() override { recomp_variant_reset(); }
  // A zeroed record holding only the id, which snprintf cuts to fit the field.
  static VariantRecord package(const char* id) {
    VariantRecord d{};
    std::snprintf(d.id, sizeof d.id, "%s", id);
    return d;
  }
  // Registers a row and marks it as the title's own. When the registry refuses the id, it returns
  // null with nothing marked.
  static VariantRecord* builtin(const char* id) {
    VariantRecord* row = recomp_variant_add(id);
    if (row) row->builtin = 1;
    return row;
  }
};

// 32 distinct ids fill the registry, and the 33rd is refused with a notice.
TEST_F(Variants, HoldsThirtyTwoRows) {
  for (int i = 0; i < 32; ++i) ASSERT_NE(recomp_variant_add(("v" + std::to_string(i)).c_str()), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(recomp_variant_add("v32"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'v32' dropped\n");
  EXPECT_EQ(recomp_variant_add("v7"), recomp_variant_at(7)) << "an id already present is found even when full";
  // A null id gets no row and changes nothing.
  EXPECT_EQ(recomp_variant_add(nullptr), nullptr);
  EXPECT_EQ(recomp_variant_count(), 32u);
}

TEST_F(Variants, PackageRowsGetDefaultsAndNeverReplaceTheTitlesOwn) {
  // A package row may not take an id already used by the title's own rows. An empty id or a null
  // record is refused too.
  builtin("normal");
  VariantRecord d = package("normal");
  testing::internal::CaptureStderr();
  EXPECT_EQ(recomp_variant_register_package(&d), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] package variant 'normal' collides with the title's builtin variant; ignored\n");
  VariantRecord empty = package("");
  EXPECT_EQ(recomp_variant_register_package(&empty), nullptr);
  EXPECT_EQ(recomp_variant_register_package(nullptr), nullptr);

  // A description straight from outside: no terminator anywhere, 12 pokes.
  VariantRecord raw;
  // Every field before builtin is filled with 'x' and left unterminated, except the two emptied
  // below. This checks that each string is cut to fit and terminated.
  std::memset(&raw, 'x', offsetof(VariantRecord, builtin));
  raw.save_namespace[0] = '\0';
  raw.selector_group[0] = '\0';
  raw.poke_count = 12;
  raw.builtin = 1;
  // The row keeps 63 characters of each string and fills the empty fields from the id and
  // "default". It clamps 12 pokes to 8, clears builtin and sets a status.
  VariantRecord* row = recomp_variant_register_package(&raw);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row->id), std::string(63, 'x'));
  EXPECT_EQ(std::string(row->display_name), std::string(63, 'x'));
  EXPECT_EQ(std::string(row->save_namespace), std::string(63, 'x')) << "defaults to the id";
  EXPECT_EQ(std::string(row->selector_group), "default");
  EXPECT_EQ(std::strlen(row->patch_path), sizeof row->patch_path - 1);
  EXPECT_EQ(std::strlen(row->source_rom_id), sizeof row->source_rom_id - 1);
  EXPECT_EQ(row->poke_count, 8u);
  EXPECT_EQ(row->builtin, 0);
  EXPECT_EQ(std::string(row->status), "not yet checked");

  // Registering the same id again reuses its row.
  VariantRecord again = package(row->id);
  // Registering the same id again updates the row in place, and the count stays at 2: normal plus
  // the long id.
  std::snprintf(again.module, sizeof again.module, "second");
  EXPECT_EQ(recomp_variant_register_package(&again), row);
  EXPECT_EQ(std::string(row->module), "second");
  EXPECT_EQ(recomp_variant_count(), 2u);
}

TEST_F(Variants, RebuildingPackageRowsKeepsTheCurrentChoice) {
  // Rows in order: normal, pack.a, hard, pack.b, with pack.b chosen below.
  builtin("normal");
  VariantRecord a = package("pack.a"), b = package("pack.b");
  recomp_variant_register_package(&a);
  builtin("hard");
  recomp_variant_register_package(&b);
  ASSERT_TRUE(recomp_variant_select("pack.b"));

  // Dropping the packages leaves normal and hard. The choice of pack.b is remembered, and the
  // first row stands in until pack.b returns.
  recomp_variant_drop_packages();
  ASSERT_EQ(recomp_variant_count(), 2u);
  EXPECT_EQ(std::string(recomp_variant_at(1)->id), "hard") << "built-in rows keep their order";
  EXPECT_EQ(recomp_variant_current(), recomp_variant_at(0)) << "the first row while pack.b is gone";
  recomp_variant_register_package(&a);
  recomp_variant_register_package(&b);
  ASSERT_NE(recomp_variant_current(), nullptr);
  EXPECT_EQ(std::string(recomp_variant_current()->id), "pack.b") << "registered again, chosen again";

  // A built-in current row that moves stays current.
  ASSERT_TRUE(recomp_variant_select("hard"));
  recomp_variant_drop_packages();
  EXPECT_EQ(std::string(recomp_variant_current()->id), "hard");
  recomp_variant_register_package(&b);
  EXPECT_EQ(std::string(recomp_variant_current()->id), "hard");

  // A package row dropped for good leaves the first row current.
  ASSERT_TRUE(recomp_variant_select("pack.b"));
  // Two drops in a row with nothing registered between them forget the remembered package choice,
  // so pack.b coming back leaves normal current.
  recomp_variant_drop_packages();
  recomp_variant_drop_packages();
  recomp_variant_register_package(&b);
  EXPECT_EQ(std::string(recomp_variant_current()->id), "normal");

  recomp_variant_reset();
  VariantRecord c = package("only.package");
  recomp_variant_register_package(&c);
  ASSERT_TRUE(recomp_variant_select("only.package"));
  // With no rows left, nothing is current and nothing can be selected.
  recomp_variant_drop_packages();
  EXPECT_EQ(recomp_variant_current(), nullptr) << "no row left";
  EXPECT_FALSE(recomp_variant_select("nothing"));
}

}  // namespace

}  // namespace variants_test
