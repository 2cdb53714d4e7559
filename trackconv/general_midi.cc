/*
 * Turns a patch or percussion key number into display text by indexing constant tables of names.
 * Each lookup checks its range first and answers a number outside it with an empty result, so
 * callers test for emptiness rather than an error. PatchWords sits on top: it picks the program or
 * the percussion lookup from the patch byte and builds the words from what that returns.
 */
#include "trackconv/general_midi.h"

#include <array>

namespace trackconv {
namespace {

// The position is the program number, so an inserted, dropped or swapped line renames the programs
// after it. A missing entry still compiles and leaves an empty name at the end. The groups of
// eight must also stay in the order of kFamilyNames, which is indexed by patch / 8.
constexpr std::array<std::string_view, 128> kProgramNames = {
    // Piano
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavi",
    // Chromatic percussion
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    // Organ
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    // Guitar
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    // Bass
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    // Strings
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    // Ensemble
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    // Brass
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    // Reed
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    // Pipe
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    // Synth lead
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    // Synth pad
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    // Synth effects
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    // Ethnic
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag pipe",
    "Fiddle",
    "Shanai",
    // Percussive
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    // Sound effects
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// Read across, then down: the index is the program number divided by 8, so Guitar is 3 and Synth
// Effects 12.
constexpr std::array<std::string_view, 16> kFamilyNames = {
    "Piano",         "Chromatic Percussion",
    "Organ",         "Guitar",
    "Bass",          "Strings",
    "Ensemble",      "Brass",
    "Reed",          "Pipe",
    "Synth Lead",    "Synth Pad",
    "Synth Effects", "Ethnic",
    "Percussive",    "Sound Effects",
};

// The percussion keys of channel 10, from key 35 on.
constexpr int kFirstPercussionKey = 35;
// Index 0 is key 35 and index 46 is key 81; the order must have no gaps, since the key alone
// selects the entry.
constexpr std::array<std::string_view, 47> kPercussionNames = {
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed Hi-Hat",
    "High Floor Tom",
    "Pedal Hi-Hat",
    "Low Tom",
    "Open Hi-Hat",
    "Low-Mid Tom",
    "Hi-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "Hi Bongo",
    "Low Bongo",
    "Mute Hi Conga",
    "Open Hi Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "Hi Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
};

}  // namespace

std::string_view GeneralMidiPercussionName(int key) {
  const int index = key - kFirstPercussionKey;
  // The size is cast to int so that a negative index is compared as a signed number: key 34 gives
  // -1 and key 82 gives 47, both refused.
  if (index < 0 || index >= static_cast<int>(kPercussionNames.size())) return {};
  return kPercussionNames[static_cast<std::size_t>(index)];
}

// Patch 36 gives a program name, while 164 becomes key 36 and gives "percussion Bass Drum 1".
// Patches 128-162 and those from 210 on map to keys without a name and give an empty string, as
// negative ones do.
std::string PatchWords(int patch) {
  if (patch >= 0 && patch <= 127) return std::string(GeneralMidiName(patch));
  const std::string_view drum = GeneralMidiPercussionName(patch - kFirstPercussionEntry);
  // Checked before the prefix is added, or an unnamed key would come back as a bare "percussion ".
  if (drum.empty()) return {};
  return "percussion " + std::string(drum);
}

std::string_view GeneralMidiFamily(int patch) {
  // The check must come before the division, which rounds toward zero: -1 / 8 is 0 and would pass
  // for Piano. The upper limit keeps the index at 127 / 8 = 15, the last family.
  if (patch < 0 || patch >= static_cast<int>(kProgramNames.size())) return {};
  return kFamilyNames[static_cast<std::size_t>(patch / 8)];
}

std::string_view GeneralMidiName(int patch) {
  if (patch < 0 || patch >= static_cast<int>(kProgramNames.size())) return {};
  // The view points at a string literal, so it stays valid for the whole run.
  return kProgramNames[static_cast<std::size_t>(patch)];
}

}  // namespace trackconv
