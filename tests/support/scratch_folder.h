// A test fixture that runs each test inside a fresh scratch folder (also the
// working folder while the test runs), removed afterwards, with small file
// helpers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The lines of a text, each without its LF; an unfinished last line is left out.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A fresh folder under the temporary folder that is the working folder
// while the object lives; removed with everything in it afterwards. `path`
// is empty when it could not be made.
struct ScratchFolder {
  std::string path;
  std::string previous;
  ScratchFolder() {
    previous = std::filesystem::current_path().string();
    std::string tmpl = (std::filesystem::temp_directory_path() / "fw_test_XXXXXX").string();
    if (mkdtemp(tmpl.data())) path = tmpl;
    if (!path.empty() && chdir(path.c_str()) != 0) path.clear();
  }
  ~ScratchFolder() {
    if (chdir(previous.c_str()) != 0) return;
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ScratchFolder>();
    ASSERT_FALSE(folder_->path.empty());
    dir_ = folder_->path;
  }
  void TearDown() override { folder_.reset(); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;

 private:
  std::unique_ptr<ScratchFolder> folder_;
};
