// The small, line-oriented TOML subset of manifest.toml and state.toml: how a
// value text becomes a boolean, a number, a quoted string or one of three
// list forms of our own, and the quoting the state writer uses (the exact
// inverse of toml_parse_string).
//
// Nothing else of TOML exists here: no bracketed arrays, inline tables, dotted
// keys, multi-line or single-quoted strings, dates, floats or digit
// separators. Text is bytes (UTF-8 in practice); character classes are the "C"
// locale's. The parsers report only true or false; the file readers word the
// failure. Each parser writes its output only on success, except where its
// comment says otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One write done to the console's memory before a variant boots.
struct ModBootPoke {
  uint32_t address;  // 24-bit bus address, at most 0xFFFFFF
  uint8_t value;
};

// Copy without leading and trailing space, tab, LF, VT, FF and CR.
std::string toml_trim(std::string_view text);
// The line up to its first "#" outside double quotes (a backslash inside
// quotes hides the next character), or the whole line.
std::string toml_strip_comment(std::string_view line);

// Exactly "true" or "false" after trimming.
bool toml_parse_bool(std::string_view text, bool* out);
// A whole base-10 signed number ("+" or "-" allowed) within 64 bits.
bool toml_parse_i64(std::string_view text, int64_t* out);
// A whole number in decimal, "0x" hexadecimal or leading-0 octal, optionally
// inside double quotes, at most 0xFFFFFFFF. A sign is accepted; "-" negates in
// 64 unsigned bits, so only -0 survives the limit.
bool toml_parse_u32(std::string_view text, uint32_t* out);
// A double-quoted string with the escapes \" \\ \n \r \t. Once both quotes are
// found the output is cleared, and a bad escape leaves in it what was decoded
// before it.
bool toml_parse_string(std::string_view text, std::string* out);

// The next three take the content of a quoted string, not the raw value.
// "offset=byte": offset below 0x20000 (a WRAM offset), byte at most 255.
bool toml_parse_offset_byte(std::string_view text, uint32_t* offset, uint8_t* byte);
// Comma-separated "address=byte" entries (address at most 0xFFFFFF), at most
// 8; empty pieces are skipped, so "" is an empty list. The list is cleared
// first; a bad piece leaves the entries before it.
bool toml_parse_poke_list(std::string_view text, std::vector<ModBootPoke>* out);
// A non-empty comma-separated list of "package/feature" references, each with
// exactly one inner "/". The list is cleared first.
bool toml_parse_feature_refs(std::string_view text, std::vector<std::string>* out);

// The string as a double-quoted value with escapes.
std::string toml_quote_string(std::string_view text);
