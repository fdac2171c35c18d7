/*
 * Reads INI values through the Windows profile API, which also supplies the default.
 */
#include "platform/IniFile.h"

#include "platform/win32/System.h"

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    char value[1024];
    // A string_view need not end in a null, so each is copied first.
    const DWORD length = GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                                  std::string(defaultValue).c_str(), value, sizeof value, Path.c_str());
    return std::string(value, length);
}
