#include "Md5Key.h"

#include "Pendrix.h"
#include "stdafx.h"

std::string MakeMD5Key(const std::string& text)
{
    char out[256] = {};
    MD5Generate(text.c_str(), out);
    DebugTrace("MD5%s", out);
    return out;
}
