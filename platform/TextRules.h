#pragma once
// Small text rules shared by the probe, the store and the settings.
#include <string>
#include <string_view>

namespace sentrel {

/// The atoi rule of stored byte counts and Content-Length: leading white space, an
/// optional sign, decimal digits; no digits give 0; values beyond 32 bits are clamped.
int AtoiClamped(const char* text);

/// The text without blanks (spaces and tabs) at either end.
std::string TrimBlanks(const std::string& text);

/// The text as valid UTF-8: each byte that starts no well-formed character (a stray
/// continuation byte, a cut sequence, an overlong form, a surrogate, GBK text of an older
/// version) becomes U+FFFD.
std::string ValidUtf8(const std::string& text);
/// True when the bytes are valid UTF-8 as they stand (what ValidUtf8 would not change).
bool IsValidUtf8(std::string_view text);

/// A URL as a message may show it: a password in it as "***" ("https://user:***@host/").
std::string WithoutPassword(const std::string& url);

/// At most `chars` characters of UTF-8 text, never a character cut in two; "…" ends a text
/// that was cut.
std::string CutText(const std::string& text, std::size_t chars);

}  // namespace sentrel
