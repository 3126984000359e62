// The host's settings record and the config.ini reader.
//
// One process-wide record, filled from config.ini (and config.local.ini over
// it) at start-up, read by every part of the host and written back by
// WriteConfigFile (host/config_writer.h). `[KeyMap]` and `[GamepadMap]` feed
// the key map and pad map (host/keymap.h) instead of the record.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/config/config_messages.h"

// GamepadDeadzone when config.ini gives none: 10 % of full deflection.
constexpr int32_t kGamepadDeadzoneDefault = 3277;

struct ConfigRecord {
  int32_t WindowSize[2];      // width, height in pixels; 0, 0 = automatic
  uint8_t NewRenderer;        // optimised PPU renderer
  uint8_t IgnoreAspectRatio;  // stretch without keeping the aspect ratio
  uint8_t DisplayAspect;      // 0 4:3, 1 8:7, 2 1:1
  uint8_t Fullscreen;         // 0 windowed, 1 desktop fullscreen, 2 with a mode change
  uint8_t WindowScale;        // 1 = 100 %; 0 = not set
  uint8_t EnableAudio;
  uint8_t LinearFiltering;  // bilinear scaling of the picture
  uint8_t OutputMethod;     // 0 SDL renderer, 1 SDL software renderer, 2 OpenGL
  uint16_t AudioFreq;       // output rate in Hz
  uint8_t AudioChannels;
  uint16_t AudioSamples;  // output buffer length in sample frames
  uint8_t Autosave;       // state slot 0 saved on quit, loaded on start
  uint8_t NoSpriteLimits;
  uint8_t Widescreen;
  uint8_t DisplayPerfInTitle;
  uint8_t DisableFrameDelay;
  uint8_t SkipLauncher;
  uint8_t ExposeCoverageMod;
  int32_t CoverageCapture;  // -1 not set, 0 off, 1 on
  char PlayerName[64];
  char RewindGesture[64];    // pad chord text
  char LauncherGesture[64];  // pad chord text
  uint8_t FrameBlend;
  uint8_t VSync;  // 0 off, 1 on, 2 adaptive
  uint8_t RewindEnabled;
  int32_t RewindDepth;     // snapshots kept
  int32_t RewindInterval;  // frames between snapshots
  int32_t RunAhead;        // frames
  char Renderer[32];       // empty = automatic
  int32_t Volume;          // 0..100
  char AudioDevice[128];   // playback device name; empty = the system default
  uint8_t EnableSnes9xOracle;
  // The last configuration text read. Every text read stays allocated for the
  // life of the process because Shader (and other borrowed pointers) point
  // into them.
  char* config_text;
  const char* Shader;  // shader preset path, null when empty
  uint8_t EnableGamepad[8];
  int32_t SourceP[8];       // per player: 0 none, 1 keyboard, 2 gamepad
  int32_t GamepadDeadzone;  // axis units, 32767 = full deflection
};

extern ConfigRecord g_config;

// Section codes handed to HandleIniKey.
enum : int {
  kIniNoSectionYet = -2,
  kIniUnknownSection = -1,
  kIniKeyMap = 0,
  kIniGraphics = 1,
  kIniSound = 2,
  kIniGeneral = 3,
  kIniFeatures = 4,
  kIniGamepadMap = 5,
  kIniNetplay = 6,
  kIniController = 7,
  kIniControllerDevice = 8,  // "[Controller.<guid>]", the launcher's
  kIniVideo = 9,             // [Video] and [Emulation]
  kIniRewind = 10,
  kIniDiagnostics = 11,
};

// Reads a configuration file (null: "config.ini"). Unless `overlay`, the
// defaults are set first; afterwards the key and pad maps get their defaults.
// An overlay's rows are remembered so that rewriting config.ini does not
// bake them into it (host/config/config_writer.h).
// A missing file prints a warning; nothing here is fatal.
void LoadConfigFile(const char* path, bool overlay);
// Reads one file at include depth `depth`; false only when it cannot be read.
bool ParseIniFile(const char* path, int depth);
// Parses configuration text in place; `text` must stay allocated as long as
// the record may point into it. `path` names the text in messages and anchors
// include lines, which are followed only when `follow_includes`.
void ParseIniText(const char* path, char* text, int depth, bool follow_includes);
// Stores one key of a section; false means "Can't parse".
bool HandleIniKey(int section, const char* key, char* value);
// "adaptive"/"2" give 2, a boolean 0 or 1; false (out untouched) otherwise.
bool ParseVSyncValue(const char* text, uint8_t* out);

void SetPlayerCount(int n);  // clamped to 2..8
int ConfigPlayerCount(void);
void EnableRewindRows(void);
bool ConfigRewindRowsEnabled(void);
bool DeadzoneMigrated(void);
bool SourcePlayerGiven(int n);  // n 0..7: a SourceP<n+1> key was read

// The key map and pad map read again from the configuration file (null:
// "config.ini") and "config.local.ini": each key line of the section is
// handled as at start-up (include lines are not followed), then the default
// bindings fill the commands no line named.
void ReloadKeyMap(const char* config_path);
void ReloadGamepadMap(const char* config_path);

// Back to the state at process start (tests): zeroed record, player count 2,
// flags cleared, texts released, and the key map's own reset.
void config_reset_state(void);
