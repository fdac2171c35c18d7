#pragma once

// The Windows headers, with the macros that would rename the layer's own members removed.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <shellscalingapi.h>
#include <dwmapi.h>
#undef TextOut
#undef DrawText
