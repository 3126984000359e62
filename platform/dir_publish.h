// Publishing a finished folder or file under its final name in one step.
#pragma once

// Renames the folder `from` to `to` unless something already exists at `to`:
// never replaces, not even an empty folder. Both lie on one file system.
// 0 on success, else the errno value (EEXIST when `to` exists). Where the file
// system cannot rename without replacing, `to` is first created as an empty
// folder exclusively, so a rival publisher still finds it taken.
int platform_rename_dir_noreplace(const char* from, const char* to);

// Renames the file `from` to `to` unless something already exists at `to`
// (never replaces). Both lie on one file system. 0 on success, else the errno
// value (EEXIST when `to` exists). Where the file system cannot rename
// without replacing, a hard link claims the name; where it has no hard links
// either, the name is checked just before a plain rename.
int platform_rename_file_noreplace(const char* from, const char* to);

// Puts the folder `from` in the place of `to`, which may or may not exist:
// afterwards `to` holds what `from` held and the old `to` (if any) is at
// `from`, for the caller to remove. Readers of `to` see the old folder or the
// new one, never a mix: one atomic exchange, or where the file system has
// none, the old folder renamed to `aside` first (`to` is then briefly
// absent). All three lie on one file system. 0 or the errno value.
int platform_replace_dir(const char* from, const char* to, const char* aside);

// Flushes a folder's entries (names created, removed or renamed in it) to
// disk. 0 or the errno value.
int platform_sync_dir(const char* path);
