#pragma once
// What the listing and the starting table say of a surveyed entry: whether it is listed, why,
// its sound and its channels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trackconv/instrument_survey.h"

namespace trackconv {

/// The width of the listing's channels column: a list wider than it is given as digits alone.
inline constexpr std::size_t kChannelListWidth = 9;  // "1,2,3,4,5"

/// "1,4,5", "1-4,7": the channels (bit c: channel c, 0-8) as trackers number them, three or
/// more in a row as a range; where that is still wider than kChannelListWidth, the digits alone
/// ("124578"), so the listing's columns after it stay in place.
std::string ChannelList(std::uint16_t channels);

/// Whether the entry is listed: notes play it, or a cell takes it (and the conversion checks
/// its patch).
bool Listed(const InstrumentSurvey& survey, std::size_t entry);

/// Why an entry no note plays is listed; empty for an unused entry or one with notes.
std::string_view WhyListed(EntryUse use);

/// The entry's sound words, and where it sounds away from its note the sounding pitch ("held
/// FM +12"), or "no record" where the module has none for it.
std::string SoundOf(const InstrumentSurvey& survey, std::size_t entry);

}  // namespace trackconv
