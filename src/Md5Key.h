#pragma once
// The key the task store files folders and schedules under.
#include <string>

// 32 upper-case hexadecimal digits: the MD5 digest of text (Pendrix).
std::string MakeMD5Key(const std::string& text);
