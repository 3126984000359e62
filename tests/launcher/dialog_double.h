// A stand-in for the native file dialog in tests of the launcher's pages:
// it answers the path a test chose (or cancels when none is chosen or it does
// not fit) and keeps the titles it was asked with and where each was to open.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace dialog_double {

inline std::string answer;
inline std::vector<std::string> titles;
inline std::vector<std::string> starts;  // "" for none

inline int answer_dialog(const FileDialogRequest* request, char* out, size_t size) {
  titles.push_back(request->title ? request->title : "");
  starts.push_back(request->start_folder ? request->start_folder : "");
  if (answer.empty() || answer.size() >= size) return kFileDialogCancelled;
  std::memcpy(out, answer.c_str(), answer.size() + 1);
  return kFileDialogChosen;
}

// The stand-in answers from now on, with nothing chosen and nothing asked.
inline void install() {
  answer.clear();
  titles.clear();
  starts.clear();
  platform_file_dialog_set_hook(answer_dialog);
}

inline void remove() { platform_file_dialog_set_hook(nullptr); }

}  // namespace dialog_double
