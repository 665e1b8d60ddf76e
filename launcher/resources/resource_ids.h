// Resource ids of the launcher program, shared by launcher.rc and the C++ code (so plain
// preprocessor constants: the resource compiler reads this file too).
#pragma once

// Program icon (16 to 256 pixels).
#define IDI_LAUNCHER 101

// PNG images stored as raw data (RCDATA).
#define IDR_BANNER 201
#define IDR_SMALL_LOGO 202
#define IDR_LARGE_LOGO 203

// Class icons of the saved-accounts dialog, 36 x 36 pixels.
#define IDR_CLASS_WARRIOR 210
#define IDR_CLASS_MAGE 211
#define IDR_CLASS_PRIEST 212
#define IDR_CLASS_ASSASSIN 213
#define IDR_CLASS_BARD 214
#define IDR_CLASS_MARKSMAN 215
#define IDR_CLASS_PROTECTOR 216
#define IDR_CLASS_REAPER 217
#define IDR_CLASS_MARTYR 218
