#include <sys/stat.h>
#include <unistd.h>

#include "base/host_services.h"
#include "base/text_util.h"

char* read_whole_file(const char* path, uint64_t* size) {
  FileReadStatus status;
  char* data = read_text_file(path, size, &status);
  if (data || status == kFileReadMissing) return data;
  // The shared reader does not say why it failed. A file that never opened,
  // or a folder, is simply not there to read; a regular file we may read that
  // still did not come in whole is a broken read.
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0) host_fatal_error("fread failed");
  return nullptr;
}
