#pragma once
// The shape of a Standard MIDI File as the preview writes one, checked byte by byte: the
// writer holds its file against it before handing it back, and the preview's fuzz target and
// tests hold every preview against it.

#include <cstdint>
#include <span>
#include <string>

namespace trackconv {

/// What is wrong with the bytes as a format 0 file of one track: its header chunk (length 6,
/// format 0, one track), one track chunk whose length is the rest of the file, every event
/// whole (a delta time, then a channel message with its data bytes, running status allowed, or
/// a meta event), no data byte above 127, and the end of the track as its last event and only
/// there. Empty where nothing is.
std::string WhatIsWrongWithMidiFile(std::span<const std::uint8_t> bytes);

}  // namespace trackconv
