#pragma once

// The character set that text's bytes are in, where the platform has more than one (Windows:
// its ANSI code page, or Shift-JIS whatever that code page is). Linux text is always UTF-8.
enum class TCharset { Default, ShiftJis };
