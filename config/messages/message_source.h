#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/message_table.h"

namespace Config {

// Reads a message source: one message a line, the id in decimal, a tab, and the
// text in double quotes (UTF-8) with the escapes \r, \n, \t, \" and \\. Lines that
// are empty or start with '#' are skipped; CR LF line ends are accepted. False with
// a reason naming the line on anything else, including bad UTF-8 and repeated ids.
bool ParseMessageSource(std::string_view source, MessageTexts& texts, std::string& error);

// The unpacked message block: a 16-byte header, one record per message in id
// order (u16 size, u16 id, UTF-16LE text, zero unit), and a record size of 0.
// False when an id does not fit 16 bits or a text is too long for its record.
bool BuildMessageBlock(const MessageTexts& texts, std::vector<uint8_t>& block, std::string& error);

}  // namespace Config
