// The names of keys: the shift-state bits and scan codes of a PC keyboard, which the key
// decoder produces and the line input and the key traps look for, and the numbers of the key
// traps that turn F1 and Esc into reception events. Every key the program names is named here.
#pragma once

#include <cstdint>

namespace halfcell::platform {

// Shift state bits of a key press.
inline constexpr std::uint8_t kShiftBits = 3;  // either Shift key
inline constexpr std::uint8_t kCtrlBit = 4;
inline constexpr std::uint8_t kAltBit = 8;
inline constexpr std::uint8_t kNumLockBit = 32;
inline constexpr std::uint8_t kCapsLockBit = 64;

// Scan codes of the extended keys (and of Esc, which the traps need).
namespace scan {
inline constexpr std::uint8_t kEsc = 1;
inline constexpr std::uint8_t kNul = 3;  // Ctrl+@, Ctrl+Space
inline constexpr std::uint8_t kAltBackspace = 14;
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kAltQ = 16;  // Alt with a letter: the letter's key, Q to M
inline constexpr std::uint8_t kAltEnter = 28;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kAlt1 = 120;  // Alt+1..Alt+9 are 120..128
inline constexpr std::uint8_t kAlt0 = 129;
inline constexpr std::uint8_t kAltMinus = 130;
inline constexpr std::uint8_t kAltEquals = 131;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kCtrlUp = 141;
inline constexpr std::uint8_t kCtrlDown = 145;
}  // namespace scan

// Key trap numbers. Trap 1 is F1 whatever the shift state; traps 15-25 match the shift state
// and scan code they are defined with. Reception defines two of them for Esc, since a press
// of Esc with Caps Lock on carries that bit and would otherwise slip past the trap.
namespace trap {
inline constexpr int kF1 = 1;
inline constexpr int kFirstDefinable = 15;
inline constexpr int kCapsLockEsc = 15;
inline constexpr int kEsc = 16;
inline constexpr int kLast = 25;
}  // namespace trap

}  // namespace halfcell::platform
