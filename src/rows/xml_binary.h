// xml column values as text.
//
// SQL Server 2005 and later store an xml value in a binary token form:
//
//   DF FF   signature      01 or 02 version      B0 04   UTF-16 text (code page 1200)
//   then tokens, counts and indexes as mb32 (7 bits a byte, low group first, high
//   bit set on every byte but the last):
//     F0 n chars        name definition (names are numbered from 1)
//     EF ns prefix name qualified-name definition (numbered from 1; 0 = none)
//     F8 qname          element start        F7  element end
//     F6 qname          attribute; its value follows as text tokens
//     F5                end of the attributes
//     11 n chars        text (UTF-16)         FB n chars   comment
//
// A value holding any other token is not guessed at: the caller shows its bytes as
// hex and counts it, so that no data is lost to a wrong reading.
#pragma once

#include <string>

#include "core/bytes.h"

namespace mdfs {

// Appends the XML text of a binary xml value; false (out unchanged) when the bytes
// hold a token or a structure this decoder does not understand.
bool AppendBinaryXmlText(std::string& out, ByteSpan value);

}  // namespace mdfs
