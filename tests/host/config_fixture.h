// Shared pieces of the configuration tests: a scratch folder that is also the
// working folder while a test runs, file helpers, and a capture of the
// reader's messages.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/config.h"
#include "host/keymap.h"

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

// Every test starts from the state at process start, inside its own folder
// (config.local.ini and config.ini are looked up in the working folder).
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fw_config_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    messages_ = open_memstream(&message_buf_, &message_len_);
    config_set_message_stream(messages_);
    config_reset_state();
  }
  void TearDown() override {
    config_reset_state();
    config_set_message_stream(nullptr);
    std::fclose(messages_);
    std::free(message_buf_);
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Everything the reader and the key map reported so far, then forgets it.
  std::string take_messages() {
    std::fflush(messages_);
    std::string text(message_buf_, message_len_);
    std::fclose(messages_);
    std::free(message_buf_);
    message_buf_ = nullptr;
    message_len_ = 0;
    messages_ = open_memstream(&message_buf_, &message_len_);
    config_set_message_stream(messages_);
    return text;
  }
  // Loads `text` as config.ini in the scratch folder.
  void load(const std::string& text) {
    write_text(path("config.ini"), text);
    LoadConfigFile(path("config.ini").c_str(), false);
  }

  std::string dir_;

 private:
  std::filesystem::path old_cwd_;
  FILE* messages_ = nullptr;
  char* message_buf_ = nullptr;
  size_t message_len_ = 0;
};
