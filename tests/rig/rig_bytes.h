#pragma once
// Byte strings written as lists of numbers, for the rig tests.
#include <initializer_list>
#include <string>

inline std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}
