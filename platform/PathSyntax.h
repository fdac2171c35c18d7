#pragma once

#include <string_view>

// How a platform spells a path: which bytes separate directories, and which bytes of its
// text encoding begin a two-byte character (whose second byte is never a separator).
struct TPathSyntax {
    std::string_view Separators;
    bool (*IsLeadByte)(unsigned char byte);
};
