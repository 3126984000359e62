// Advisory locks between processes on a folder, held for as long as the
// returned handle is open (released too when the process ends, however it
// ends). Nothing is created in the folder.
#pragma once

// Locks the folder exclusively or shared; with `wait` false a lock another
// holder keeps fails at once. The handle (>= 0) or -1.
int platform_lock_dir(const char* path, bool exclusive, bool wait);
void platform_unlock_dir(int handle);
