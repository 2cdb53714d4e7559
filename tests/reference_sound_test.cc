// The listing's sound words against an OPL2 emulator: each instrument is played as a middle-
// octave note on AdPlug's emulator of the chip, its level measured from the samples, and the
// words the manual page defines are read off that level. The listing's model must agree.

#include <adplug/emuopl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adconva/amd_import.h"
#include "adconvh/hsc_import.h"
#include "tests/test_support.h"
#include "trackconv/byte_source.h"
#include "trackconv/fm_sound.h"

namespace {

using trackconv::FmInstrument;
using trackconv::FmOperator;

constexpr int kRate = 49716;          // the chip's own sample rate
constexpr int kWindow = kRate / 200;  // the level over 5 ms
constexpr double kSeconds = 3.0;

// The level of each 5 ms of the note, in dB (RMS of the samples, 16-bit full scale 0 dB).
// The instrument's note A4 (440 Hz: F-number 580 in block 4) from key-on, `count` samples.
std::vector<short> RenderedSamples(const FmInstrument& instrument, std::size_t count) {
  CEmuopl chip(kRate, true, false);
  chip.init();
  chip.write(0x01, 0x20);  // waveforms enabled
  const auto write = [&](int reg, const FmOperator& op) {
    chip.write(0x20 + reg, op.character);
    chip.write(0x40 + reg, op.level);
    chip.write(0x60 + reg, op.attackDecay);
    chip.write(0x80 + reg, op.sustainRelease);
    chip.write(0xE0 + reg, op.waveform);
  };
  write(0, instrument.modulator);
  write(3, instrument.carrier);
  chip.write(0xC0, instrument.feedbackConnection);
  chip.write(0xA0, 580 & 0xFF);
  chip.write(0xB0, 0x20 | (4 << 2) | (580 >> 8));
  std::vector<short> samples(count);
  chip.update(samples.data(), static_cast<int>(samples.size()));
  return samples;
}

std::vector<double> RenderedLevels(const FmInstrument& instrument) {
  const std::vector<short> samples =
      RenderedSamples(instrument, static_cast<std::size_t>(kSeconds * kRate));
  std::vector<double> levels;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    double sum = 0;
    for (std::size_t i = at; i < at + kWindow; ++i) sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / kWindow) / 32768.0;
    levels.push_back(rms > 0 ? 20 * std::log10(rms) : -200.0);
  }
  return levels;
}

double Peak(const std::vector<double>& levels) {
  double peak = -200;
  for (const double level : levels) peak = std::max(peak, level);
  return peak;
}

// The first word, by the manual page's definitions: silent (nothing heard); short (full level,
// within 1 dB of the peak, within 150 ms, and 50 dB below the peak at 500 ms); slow (full only
// after 200 ms); held (within 12 dB of the peak for 2 s after full level); else decaying.
std::string RenderedSoundWord(const std::vector<double>& levels) {
  const double peak = Peak(levels);
  if (peak < -90) return "silent";
  std::size_t full = 0;
  while (levels[full] < peak - 1) ++full;
  const double fullMs = 5.0 * static_cast<double>(full);
  const double at500 = levels[100];
  if (fullMs <= 150 && peak - at500 >= 50) return "short";
  if (fullMs > 200) return "slow";
  bool held = true;
  for (std::size_t i = full; i < full + 400 && i < levels.size(); ++i) {
    held = held && levels[i] >= peak - 12;
  }
  return held ? "held" : "decaying";
}

// Whether both operators are heard: in additive mode, the modulator's own output within
// 20 dB of the carrier's, each played with the other never started.
bool RenderedAdditive(const FmInstrument& instrument) {
  if ((instrument.feedbackConnection & 1) == 0) return false;
  FmInstrument modulatorAlone = instrument;
  modulatorAlone.carrier.attackDecay &= 0x0F;
  FmInstrument carrierAlone = instrument;
  carrierAlone.modulator.attackDecay &= 0x0F;
  const double modulator = Peak(RenderedLevels(modulatorAlone));
  const double carrier = Peak(RenderedLevels(carrierAlone));
  return modulator > -90 && modulator >= carrier - 20;
}

// The instruments of the real songs, as the listing reads them.
std::vector<FmInstrument> RealInstruments() {
  std::vector<FmInstrument> instruments;
  for (const char* song : {"AN_CMTEC.AMD", "PRIAN.AMD", "SHORT.AMD", "TU_BLESS.AMD", "TU_EBL.AMD",
                           "CRYSTAL2.HSC", "SMKEREM.HSC"}) {
    const std::optional<std::vector<std::uint8_t>> bytes = testing_support::SampleModule(song);
    if (!bytes) continue;
    trackconv::MemorySource source(*bytes);
    const bool hsc = std::string(song).ends_with(".HSC");
    auto store = std::make_unique<adconva::AmdPatterns>();
    const trackconv::InstrumentSurvey survey =
        hsc ? adconvh::SurveyHscModule(source) : adconva::SurveyAmdModule(source, *store);
    for (std::size_t k = 0; k < trackconv::kInstrumentEntries; ++k) {
      const auto& record = survey.records[k];
      const bool empty = record.empty() ||
                         std::all_of(record.begin(), record.end(), [](auto b) { return b == 0; });
      if (!empty) instruments.push_back(survey.sounds[k]);
    }
  }
  return instruments;
}

TEST(ReferenceSound, TheListingsWordsAreWhatTheChipPlays) {
  const std::vector<FmInstrument> instruments = RealInstruments();
  if (instruments.empty()) GTEST_SKIP() << "no sample modules";
  int soundAgrees = 0;
  int additiveAgrees = 0;
  for (const FmInstrument& instrument : instruments) {
    const std::string words = trackconv::DescribeFmSound(instrument);
    const std::string sound = words.substr(0, words.find(' '));
    const std::string rendered = RenderedSoundWord(RenderedLevels(instrument));
    if (sound == rendered) {
      ++soundAgrees;
    } else {
      std::printf(
          "model %-18s chip %-8s modulator %02x %02x %02x %02x carrier %02x %02x %02x %02x c0 "
          "%02x\n",
          words.c_str(), rendered.c_str(), instrument.modulator.character,
          instrument.modulator.level, instrument.modulator.attackDecay,
          instrument.modulator.sustainRelease, instrument.carrier.character,
          instrument.carrier.level, instrument.carrier.attackDecay,
          instrument.carrier.sustainRelease, instrument.feedbackConnection);
    }
    const bool additive = words.ends_with("additive");
    if (additive == RenderedAdditive(instrument)) ++additiveAgrees;
  }
  const auto share = [&](int agrees) {
    return 100.0 * agrees / static_cast<double>(instruments.size());
  };
  std::printf("%zu instruments: first word %.1f%%, additive %.1f%% as the chip plays them\n",
              instruments.size(), share(soundAgrees), share(additiveAgrees));
  EXPECT_GE(share(soundAgrees), 95.0);
  EXPECT_GE(share(additiveAgrees), 95.0);
}

// The note's samples on the emulator, from 20 ms after key-on: 2^14 of them.
std::vector<double> RenderedNote(const FmInstrument& instrument) {
  const std::vector<short> samples = RenderedSamples(instrument, kRate / 50 + (1 << 14));
  return std::vector<double>(samples.end() - (1 << 14), samples.end());
}

// The magnitude spectrum of a Hann-windowed block of 2^n samples (an iterative radix-2 FFT).
std::vector<double> Spectrum(const std::vector<double>& block) {
  const std::size_t n = block.size();
  std::vector<std::complex<double>> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = block[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
  }
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> even = x[start + k];
        const std::complex<double> odd = w * x[start + k + length / 2];
        x[start + k] = even + odd;
        x[start + k + length / 2] = even - odd;
        w *= step;
      }
    }
  }
  std::vector<double> magnitude(n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) magnitude[i] = std::abs(x[i]);
  return magnitude;
}

// The render's lowest partial heard, in semitones from the note played: the lowest spectral
// peak within 20 dB of the strongest, from 50 Hz up. None where nothing is heard.
std::optional<int> RenderedSoundingSemitones(const FmInstrument& instrument) {
  const std::vector<double> magnitude = Spectrum(RenderedNote(instrument));
  const double binHz = kRate / static_cast<double>(2 * magnitude.size());
  const auto first = static_cast<std::size_t>(50 / binHz);
  const double strongest = *std::max_element(magnitude.begin() + first, magnitude.end());
  if (strongest <= 0) return std::nullopt;
  for (std::size_t i = first + 1; i + 1 < magnitude.size(); ++i) {
    if (magnitude[i] < strongest / 10 || magnitude[i] < magnitude[i - 1] ||
        magnitude[i] < magnitude[i + 1]) {
      continue;
    }
    // The peak between bins, from the parabola through its three.
    const double a = magnitude[i - 1], b = magnitude[i], c = magnitude[i + 1];
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    const double hz = (static_cast<double>(i) + offset) * binHz;
    return static_cast<int>(std::lround(12 * std::log2(hz / 440.0)));
  }
  return std::nullopt;
}

TEST(ReferenceSound, TheSoundingPitchIsWhereTheChipSounds) {
  const std::vector<FmInstrument> instruments = RealInstruments();
  if (instruments.empty()) GTEST_SKIP() << "no sample modules";
  int told = 0;
  int agrees = 0;
  for (const FmInstrument& instrument : instruments) {
    const std::optional<int> model = trackconv::SoundingSemitones(instrument);
    if (!model) continue;  // silent or noisy: no pitch to tell
    const std::optional<int> rendered = RenderedSoundingSemitones(instrument);
    if (!rendered) continue;
    ++told;
    if (*model == *rendered) {
      ++agrees;
    } else {
      std::printf("model %+d chip %+d modulator %02x %02x carrier %02x %02x c0 %02x e0 %02x %02x\n",
                  *model, *rendered, instrument.modulator.character, instrument.modulator.level,
                  instrument.carrier.character, instrument.carrier.level,
                  instrument.feedbackConnection, instrument.modulator.waveform,
                  instrument.carrier.waveform);
    }
  }
  ASSERT_GT(told, 0);
  const double share = 100.0 * agrees / told;
  std::printf("%d instruments with a pitch: the sounding pitch agrees with the chip's for %.1f%%\n",
              told, share);
  EXPECT_GE(share, 90.0);
}

}  // namespace
