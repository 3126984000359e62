/*
 * Keeps the variant rows in one fixed array, packed from index 0, with a count and a current
 * pointer into that array. Rows are found by exact id with a linear scan. recomp_variant_add is
 * the only place a row is created, and package registration goes through it. Dropping packages
 * compacts the array in place, so the current row is tracked by index during the move and may
 * later be rebound by id through dropped_current. Pointers handed out point into the array, so
 * after a drop or reset they can name another row or a zeroed one.
 */
#include "runtime/variants.h"

#include <cstdio>
#include <cstring>

namespace {

// Rows occupy index 0 to count - 1. current, when set, points into rows, so any move of rows must
// rebind it.
struct VariantRegistry {
  VariantRecord rows[kVariantMaxRows];
  uint32_t count;
  VariantRecord* current;
  // Id of a package row that was current when the package rows were dropped;
  // empty when none.
  char dropped_current[sizeof(VariantRecord::id)];
};

VariantRegistry g_variants;

template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = '\0';
}

// snprintf cuts the text to N - 1 bytes and always terminates it, so an over-long id is stored
// shortened.
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// Exact, case-sensitive match. The first row with the id wins; ids stay unique because add looks
// an id up before appending it.
VariantRecord* find(const char* id) {
  for (uint32_t i = 0; i < g_variants.count; ++i)
    if (std::strcmp(g_variants.rows[i].id, id) == 0) return &g_variants.rows[i];
  return nullptr;
}

}  // namespace

VariantRecord* recomp_variant_add(const char* id) {
  if (!id) return nullptr;
  if (VariantRecord* row = find(id)) return row;
  if (g_variants.count >= kVariantMaxRows) {
    std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kVariantMaxRows, id);
    return nullptr;
  }
  VariantRecord* row = &g_variants.rows[g_variants.count++];
  std::memset(row, 0, sizeof *row);
  copy_text(row->id, id);
  return row;
}

void recomp_variant_drop_packages(void) {
  VariantRecord* current = g_variants.current;
  // The position is taken before compaction, because rows move and the pointer would then name
  // another row.
  int32_t current_index = current ? int32_t(current - g_variants.rows) : -1;
  // Remembered only until the next drop: the rows registered in between are
  // the rebuilt package rows.
  g_variants.dropped_current[0] = '\0';
  if (current && !current->builtin) copy_text(g_variants.dropped_current, current->id);

  uint32_t kept = 0;
  int32_t new_current = -1;
  for (uint32_t i = 0; i < g_variants.count; ++i) {
    if (!g_variants.rows[i].builtin) continue;
    // Records the current row's new position: with builtin rows at 0 and 2 and row 2 current, it
    // ends up at 1.
    if (int32_t(i) == current_index) new_current = int32_t(kept);
    if (kept != i) g_variants.rows[kept] = g_variants.rows[i];
    ++kept;
  }
  g_variants.count = kept;
  // The current row was a package row, so row 0 becomes current, or none when no row is left.
  if (current_index >= 0 && new_current < 0) new_current = kept ? 0 : -1;
  g_variants.current = new_current >= 0 ? &g_variants.rows[new_current] : nullptr;
}

VariantRecord* recomp_variant_register_package(const VariantRecord* description) {
  if (!description) return nullptr;
  // The description comes from a mod package: its texts are cut to fit by
  // the mod system, but a row is never trusted to be terminated.
  VariantRecord d = *description;
  terminate(d.id);
  if (!d.id[0]) return nullptr;
  if (const VariantRecord* existing = find(d.id); existing && existing->builtin) {
    std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", d.id);
    return nullptr;
  }
  VariantRecord* row = recomp_variant_add(d.id);
  if (!row) return nullptr;

  // Copies the whole registration part, the 1688 bytes before builtin; the id written is the same
  // as the row's.
  std::memcpy(row, &d, offsetof(VariantRecord, builtin));
  terminate(row->display_name);
  terminate(row->module);
  terminate(row->save_namespace);
  terminate(row->selector_group);
  terminate(row->package_id);
  terminate(row->feature_id);
  terminate(row->source_rom_id);
  terminate(row->patch_path);
  if (!row->display_name[0]) copy_text(row->display_name, row->id);
  if (!row->save_namespace[0]) copy_text(row->save_namespace, row->id);
  if (!row->selector_group[0]) copy_text(row->selector_group, "default");
  if (row->poke_count > kVariantMaxBootPokes) row->poke_count = kVariantMaxBootPokes;
  row->builtin = 0;
  copy_text(row->status, "not yet checked");

  // Only a package registration consumes the remembered id, and selecting a row clears it.
  if (g_variants.dropped_current[0] && std::strcmp(g_variants.dropped_current, row->id) == 0) {
    g_variants.current = row;
    g_variants.dropped_current[0] = '\0';
  }
  return row;
}

uint32_t recomp_variant_count(void) { return g_variants.count; }

VariantRecord* recomp_variant_at(uint32_t index) {
  return index < g_variants.count ? &g_variants.rows[index] : nullptr;
}

VariantRecord* recomp_variant_current(void) { return g_variants.current; }

bool recomp_variant_select(const char* id) {
  VariantRecord* row = id ? find(id) : nullptr;
  if (!row) return false;
  g_variants.current = row;
  g_variants.dropped_current[0] = '\0';
  return true;
}

void recomp_variant_reset(void) { std::memset(&g_variants, 0, sizeof g_variants); }
