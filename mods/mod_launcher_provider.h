/* The table through which the launcher drives a mod system, and the records
 * it fills. Plain C: the launcher knows nothing of the mod runtime's records.
 *
 * Every call takes the table's context first, passes ids and paths as
 * NUL-terminated UTF-8 and answers an int (non-zero: success), a text or a
 * caller-owned record. The provider zeroes a record before it fills it; every
 * text arrives NUL-terminated and, when cut to its field, cut at a UTF-8
 * character boundary. Id fields hold the longest id a manifest may carry
 * (96 bytes) whole, and version fields the longest version (31 bytes).
 *
 * A null slot means the feature is absent: the launcher tests every slot. */
#ifndef MODS_MOD_LAUNCHER_PROVIDER_H
#define MODS_MOD_LAUNCHER_PROVIDER_H

#include <stddef.h>
#include <stdint.h>

#define MOD_ID_FIELD 97      /* 96-byte ids and a NUL */
#define MOD_VERSION_FIELD 32 /* 31-byte versions and a NUL */
#define MOD_LINK_COUNT 8

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModLinkInfo {
  char name[64];
  char url[256];
} ModLinkInfo;

typedef struct ModPackageInfo {
  char id[MOD_ID_FIELD];
  char version[MOD_VERSION_FIELD]; /* the version in use */
  char name[128];
  char author[96];
  ModLinkInfo links[MOD_LINK_COUNT];
  int32_t link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char status[256]; /* "Needs attention", "Enabled" or "Installed" */
  int32_t enabled;  /* any feature on */
  int32_t option_count;
  int32_t removable;       /* 0 for the built-in package */
  int32_t needs_attention; /* the plan has a diagnostic for the package */
} ModPackageInfo;

typedef struct ModVersionInfo {
  char version[MOD_VERSION_FIELD];
  int32_t in_use;
  int32_t removable;
} ModVersionInfo;

typedef struct ModFeatureInfo {
  char feature_id[MOD_ID_FIELD];
  char package_id[MOD_ID_FIELD];
  char package_version[MOD_VERSION_FIELD];
  char package_name[128];
  char name[128];
  char author[96];
  ModLinkInfo links[MOD_LINK_COUNT];
  int32_t link_count;
  char description[512]; /* with the requirement sentences */
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t needs_attention;
  int32_t camera_input;
  int32_t gated; /* locked and off in restricted mode */
  int32_t tag;   /* 1 experimental, 2 developer */
  int32_t quick_mod;
  /* 1: the feature needs VSync off while it is on (the launcher forces it);
   * the record's last word. */
  int32_t forces_vsync_off;
} ModFeatureInfo;

typedef struct ModOptionInfo {
  char id[MOD_ID_FIELD];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int32_t type; /* 0 boolean, 1 choice, 2 integer, 3 text */
  int64_t min;
  int64_t max;
  int64_t step;
  int32_t choice_count;
  int32_t locked;
} ModOptionInfo;

typedef struct ModChoiceInfo {
  char value[128];
  char label[128];
} ModChoiceInfo;

/* A plan diagnostic, or a package that could not be loaded. */
typedef struct ModDiagnosticInfo {
  int32_t severity;   /* 2: error */
  char resource[192]; /* the diagnostic's code, or the folder of a package that did not load */
  char message[512];
  char related_package[MOD_ID_FIELD];
  char related_feature[MOD_ID_FIELD];
} ModDiagnosticInfo;

typedef struct ModResourceInfo {
  char id[MOD_ID_FIELD];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t satisfied;
  char kind[64];
  int32_t importable;
} ModResourceInfo;

/* int (user, fraction 0..1, text): 0 asks the provider to stop. */
typedef int (*ModProgressFn)(void* user, float fraction, const char* text);

typedef struct ModLauncherProvider {
  void* context; /* 0: handed back as every call's first argument */
  int (*provider_package_count)(void* context);
  int (*provider_package_get)(void* context, int index, ModPackageInfo* out);
  int (*provider_option_get)(void* context, const char* package_id, int index, ModOptionInfo* out);
  int (*provider_choice_get)(void* context, const char* package_id, const char* option_id, int index,
                             ModChoiceInfo* out);
  int (*provider_version_count)(void* context, const char* package_id);
  int (*provider_version_get)(void* context, const char* package_id, int index, ModVersionInfo* out);
  int (*provider_install)(void* context, const char* archive_path);
  int (*provider_remove)(void* context, const char* package_id, const char* version);
  int (*provider_enable)(void* context, const char* package_id, int enabled);
  int (*provider_select)(void* context, const char* package_id, const char* version);
  int (*provider_set_option)(void* context, const char* package_id, const char* option_id, const char* value);
  int (*provider_commit)(void* context, const char* rom_path);
  const char* (*provider_error)(void* context);
  int (*provider_feature_count)(void* context);
  int (*provider_feature_get)(void* context, int index, ModFeatureInfo* out);
  int (*provider_feature_option_get)(void* context, const char* package_id, const char* feature_id, int index,
                                     ModOptionInfo* out);
  int (*provider_feature_choice_get)(void* context, const char* package_id, const char* feature_id,
                                     const char* option_id, int index, ModChoiceInfo* out);
  int (*provider_feature_enable)(void* context, const char* package_id, const char* feature_id, int enabled);
  int (*provider_feature_set_option)(void* context, const char* package_id, const char* feature_id,
                                     const char* option_id, const char* value);
  int (*provider_diagnostic_count)(void* context, const char* package_id, const char* feature_id);
  int (*provider_diagnostic_get)(void* context, const char* package_id, const char* feature_id, int index,
                                 ModDiagnosticInfo* out);
  const char* archive_extension;    /* 22 */
  const char* archive_filter_label; /* 23 */
  int (*apply_lobby_mods)(void* context, const char* content_path);
  int (*provider_feature_resource_count)(void* context, const char* package_id, const char* feature_id);
  int (*provider_feature_resource_get)(void* context, const char* package_id, const char* feature_id, int index,
                                       ModResourceInfo* out);
  int (*provider_feature_resource_set_path)(void* context, const char* package_id, const char* feature_id,
                                            const char* resource_id, const char* path);
  int (*load_error_count)(void* context);
  int (*load_error_get)(void* context, int index, ModDiagnosticInfo* out);
  int32_t restricted_mode; /* 30: two words in one slot */
  int32_t async_prepare;
  int (*prepare_query)(void* context, const char* rom_path);
  void* (*prepare_begin)(void* context);
  int (*set_quick_mod)(void* context, const char* package_id, const char* feature_id, int shown);
  int (*prepare_with_progress)(void* context, const char* rom_path, ModProgressFn progress, void* user);
  int (*import_content)(void* context, const char* package_id, const char* feature_id, const char* resource_id,
                        const char* resource_path, const char* input, ModProgressFn progress, void* job,
                        char* error, int error_size);
} ModLauncherProvider;

#ifdef __cplusplus
}
static_assert(sizeof(ModLauncherProvider) == 36 * sizeof(void*), "36 pointer-wide slots");
static_assert(offsetof(ModLauncherProvider, archive_extension) == 22 * sizeof(void*));
static_assert(offsetof(ModLauncherProvider, restricted_mode) == 30 * sizeof(void*));
static_assert(offsetof(ModLauncherProvider, import_content) == 35 * sizeof(void*));
static_assert(offsetof(ModFeatureInfo, forces_vsync_off) + sizeof(int32_t) == sizeof(ModFeatureInfo),
              "the launcher reads the VSync flag as the record's last word");
#endif

#endif
