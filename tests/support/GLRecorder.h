#pragma once

// A recording stand-in for the GL and GLU entry points the program calls. A test binary links
// it in place of the real libraries; every call is kept as one line of text, such as
// "glRotatef(90, 1, 0, 0)", with floats printed exactly (9 significant digits) and doubles with
// 17, and enums by name.

#include <string>
#include <vector>

namespace glrecorder {

// The calls made since the last Reset.
const std::vector<std::string>& Calls();
void Reset();

// While off, the entry points do nothing at all (for benchmarks of the calling code).
void SetRecording(bool On);

// The texel bytes of the last glTexImage2D call.
const std::vector<unsigned char>& LastTexImage();

// The name the next glGenTextures hands out (names count up from it).
void SetNextTextureName(unsigned Name);

// A number as the calls show it: a float with 9 significant digits, a double with 17 (each
// exactly), an integer as it is.
std::string Number(float Value);
std::string Number(double Value);
std::string Number(long long Value);
std::string Number(int Value);

} // namespace glrecorder
