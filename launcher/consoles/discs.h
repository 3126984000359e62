// The disc set of a multi-disc title (labels, numbers, the player's paths,
// finding the other discs of a set by the number in their file names) and
// the disc identity the host's hook reports. Dormant for this SNES title,
// whose host lists no discs.
#pragma once
#include "launcher/model/launcher_model.h"

int hux_model_disc_count(const LauncherModel* model);
// The row's label, else "Disc N"; "" for an invalid index.
const char* hux_model_disc_label(LauncherModel* model, int i);
// The row's number, or its position + 1; 0 for an invalid index.
int hux_model_disc_number(const LauncherModel* model, int i);
// The player's path of disc i, else the row's default path; "" for an invalid i.
const char* hux_model_disc_path(const LauncherModel* model, int i);
bool hux_model_disc_present(const LauncherModel* model, int i);
// The file name of the row's default path.
const char* hux_model_disc_default_name(const LauncherModel* model, int i);
int hux_model_current_disc(const LauncherModel* model);
int hux_model_located_disc_count(const LauncherModel* model);
void hux_model_select_disc(LauncherModel* model, int i);
// The player's path for disc i (an SBI file goes through the host's hook).
void hux_model_set_disc_path(LauncherModel* model, int i, const char* path);
// After a content selection: the disc whose file the content is becomes current.
void hux_model_match_disc(LauncherModel* model);
// "Find other discs": the number of discs found by rewriting the disc number
// in the name of a disc that is there.
int hux_model_locate_other_discs(LauncherModel* model);
// The disc identity of a disc console's content, through the host's hook.
void hux_model_probe_disc_identity(LauncherModel* model);
