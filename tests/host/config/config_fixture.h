// Shared pieces of the configuration tests: a scratch folder that is also the
// working folder while a test runs, file helpers, and a capture of the
// reader's messages.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/config/config.h"
#include "host/config/keymap.h"
#include "tests/support/scratch_folder.h"

// Every test starts from the state at process start, inside its own folder
// (config.local.ini and config.ini are looked up in the working folder).
class ConfigTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    messages_ = open_memstream(&message_buf_, &message_len_);
    config_set_message_stream(messages_);
    config_reset_state();
  }
  void TearDown() override {
    config_reset_state();
    config_set_message_stream(nullptr);
    std::fclose(messages_);
    std::free(message_buf_);
    ScratchFolderTest::TearDown();
  }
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

 private:
  FILE* messages_ = nullptr;
  char* message_buf_ = nullptr;
  size_t message_len_ = 0;
};
