#include "trackconv/conversion.h"

#include <limits>
#include <new>
#include <optional>

#include "trackconv/instrument_map.h"
#include "trackconv/midi_writer.h"
#include "trackconv/module_kinds.h"
#include "trackconv/prq_writer.h"
#include "trackconv/survey_words.h"
#include "trackconv/table_writer.h"

namespace trackconv {

namespace {

// The report's step and the role of an output's file.
FileRole RoleOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::kPrqFile:
      return FileRole::kPrq;
    case OutputKind::kMidiPreview:
      return FileRole::kMidi;
    case OutputKind::kStartingTable:
      break;
  }
  return FileRole::kTable;
}

// What the output's kind makes of the job's song: a whole file, and how a file it may replace is
// told (none for a table).
FileImage ImageOf(OutputKind kind, const Song& song, const InstrumentSurvey& survey) {
  switch (kind) {
    case OutputKind::kPrqFile:
      return PrqFileOf(song);
    case OutputKind::kMidiPreview:
      return MidiPreviewOf(song);
    case OutputKind::kStartingTable:
      break;
  }
  return StartingTableOf(survey);
}

// The table a job's outputs are judged against: its own, or the shared one.
std::string TableNameOf(const SongJob& job) {
  return job.sharedTable != nullptr ? job.sharedTable->name : job.table.value_or("");
}

// When a job's song and table were last written, for the judgement of its outputs; a name
// that cannot be looked at counts as written now, so that nothing is kept for it.
struct InputTimes {
  std::int64_t song = 0;
  std::int64_t table = 0;
};

InputTimes TimesOf(const SongJob& job) {
  const auto modified = [](const std::string& name) {
    try {
      const FileFacts facts = LookAt(name);
      return facts.exists ? facts.modified : std::numeric_limits<std::int64_t>::max();
    } catch (const FatalError&) {
      return std::numeric_limits<std::int64_t>::max();
    }
  };
  return {modified(job.module), modified(TableNameOf(job))};
}

// What a batch makes of an earlier output before it writes the image there: none where it is
// to be written.
std::optional<SettledOutput::How> JudgeEarlier(const EarlierFile& earlier,
                                               const InputTimes& times) {
  if (earlier.kind == EarlierFile::Kind::kNone) return std::nullopt;
  if (earlier.holdsTheImage) return SettledOutput::How::kUpToDate;
  if (earlier.kind == EarlierFile::Kind::kOfItsKind && earlier.modified > times.song &&
      earlier.modified > times.table) {
    return SettledOutput::How::kKept;
  }
  return std::nullopt;
}

// The listing's end, as the conversion would end: an entry a cell takes that holds no patch
// byte.
void CheckPatchBytes(const InstrumentSurvey& survey, const InstrumentMap& map) {
  for (std::size_t entry = 0; entry < kInstrumentEntries; ++entry) {
    const int patch = map.entries[entry];
    if (Listed(survey, entry) && (patch < 0 || patch > 255)) {
      RaiseFatalError(kIllegalFunctionCall);
    }
  }
}

// The job's steps; `role` and `file` follow the step it is in, for the failure's report.
JobOutcome RunSteps(FormatImporter& importer, Workspace& workspace, const SongJob& job,
                    JobProgress& progress, FileRole& role, std::string& file,
                    std::optional<std::string>& tableUsed) {
  JobOutcome outcome;
  progress.Reading();
  RunInputs inputs;
  if (job.sharedTable != nullptr) {
    workspace.instruments = job.sharedTable->map;
    inputs.Add(job.sharedTable->file);
    outcome.tableNumbers = job.sharedTable->numbers;
    outcome.tableLineFeedsAlone = job.sharedTable->lineFeedsAlone;
  } else if (job.table) {
    role = FileRole::kTable;
    file = *job.table;
    EnterStep(RunStep::kTable);
    if (job.typed) file = NameAsTypedFirst(*job.table, job.typed->table);
    outcome.tableNumbers =
        LoadTable(workspace.instruments, file, inputs, &outcome.tableLineFeedsAlone);
    tableUsed = file;
  }

  role = FileRole::kSong;
  file = job.module;
  EnterStep(RunStep::kModule);
  if (job.typed) file = NameAsTypedFirst(job.module, job.typed->module);
  InputFile module = OpenInputFile(file);
  inputs.Add(module.identity());
  switch (job.reading) {
    case ModuleReading::kSurvey:
      outcome.survey = importer.Survey(module);
      break;
    case ModuleReading::kConvertAndSurvey:
      outcome.survey = importer.ReadSongAndSurvey(module, workspace);
      break;
  }
  module.Close();
  progress.Read(workspace.song, outcome);
  if (job.reading == ModuleReading::kSurvey && outcome.tableNumbers) {
    CheckPatchBytes(outcome.survey, workspace.instruments);
  }

  const InputTimes times = job.judgesEarlierOutputs ? TimesOf(job) : InputTimes{};
  for (const JobOutput& output : job.outputs) {
    progress.Saving(output, workspace.song);
    role = RoleOf(output.kind);
    file = output.name;
    EnterStep(RunStep::kOutput);
    if (job.typed) file = NameAsTypedFirst(output.name, job.typed->output);
    const std::string name = file;
    const FileImage image = ImageOf(output.kind, workspace.song, outcome.survey);
    SettledOutput settled;
    std::optional<SettledOutput::How> judged;
    if (job.judgesEarlierOutputs) {
      const EarlierFile earlier = LookAtEarlier(name, image.bytes, image.isOfItsKind);
      judged = JudgeEarlier(earlier, times);
      settled.nameOnDisk = earlier.nameOnDisk;
    }
    if (judged) {
      settled.how = *judged;
    } else {
      settled.nameOnDisk =
          WriteFileSafely(name, image.bytes, inputs, ReplaceableFiles{image.isOfItsKind});
    }
    outcome.outputs.push_back(settled);
    progress.Settled(output, outcome.outputs.back());
  }
  EnterStep(RunStep::kCommandLine);
  return outcome;
}

}  // namespace

void WriteTitle(const ProgramProfile& profile, Console& console) {
  console.WriteLine();
  console.WriteLine(std::string(profile.programName) + " - " + std::string(profile.formatWord) +
                    " to PRQ Song Converter");
  console.WriteLine();
}

std::size_t LoadTable(InstrumentMap& map, std::string_view tableName, RunInputs& inputs,
                      bool* lineFeedsAlone) {
  EnterStep(RunStep::kTable);
  InputFile table = OpenInputFile(tableName);
  const std::size_t numbers = LoadInstrumentMap(map, table, lineFeedsAlone);
  table.Close();
  inputs.Add(table.identity());
  return numbers;
}

SharedTable LoadSharedTable(std::string_view name) {
  SharedTable shared;
  shared.name = std::string(name);
  RunInputs inputs;
  shared.numbers = LoadTable(shared.map, name, inputs, &shared.lineFeedsAlone);
  shared.file = inputs.files[0];
  EnterStep(RunStep::kCommandLine);
  return shared;
}

JobOutcome RunSongJob(FormatImporter& importer, Workspace& workspace, const SongJob& job,
                      JobProgress& progress) {
  FileRole role = FileRole::kSong;
  std::string file = job.module;
  std::optional<std::string> table;
  // Counted for this job's saves alone, whatever the job before it was.
  struct NamedFilesCounted {
    explicit NamedFilesCounted(std::atomic<unsigned>* count) { CountNamedFilesIn(count); }
    ~NamedFilesCounted() { CountNamedFilesIn(nullptr); }
  } counted(job.namedFiles);
  try {
    return RunSteps(importer, workspace, job, progress, role, file, table);
  } catch (const JobFailure&) {
    throw;
  } catch (const FatalError& error) {
    throw JobFailure{error, role, file, table};
  } catch (const std::bad_alloc&) {
    throw JobFailure{{kOutOfMemory, CallSiteOf(SourcePlace::Current())}, role, file, table};
  }
}

std::string OtherProgramsModule(const ProgramProfile& profile, std::string_view moduleName) {
  // As much as the HSC checks look at: the head and every pattern an order can name.
  constexpr std::size_t kMostBytesLookedAt = kHscHeadBytes + kHscJumpMark * kHscPatternBytes;
  std::vector<std::uint8_t> bytes(kMostBytesLookedAt);
  std::size_t got = 0;
  try {
    InputFile module = OpenInputFile(moduleName);
    for (std::size_t now = 1; now != 0 && got < bytes.size(); got += now) {
      now = module.ReadSome(std::span(bytes).subspan(got));
    }
  } catch (const FatalError&) {
    return {};  // what cannot be read again tells nothing
  }
  bytes.resize(got);
  if (profile.formatWord == "HSC" && CarriesAnAmdMark(bytes)) {
    return "an AMD module: adconva converts it";
  }
  if (profile.formatWord == "AMD" && PassesTheHscChecks(bytes)) {
    return "an HSC module: adconvh converts it";
  }
  return {};
}

void StartBatchOfSongs() { ExpectManySongs(); }

std::string OutputFileKeyOf(const JobOutput& output) { return OutputFileKey(output.name); }

std::string NameOnDiskOf(std::string_view name) { return NameOnDisk(name); }

SongJob ThreeNamesJob(const FileNames& upperCased, const FileNames& typed) {
  SongJob job;
  job.module = upperCased.source;
  job.table = upperCased.table;
  job.reading = ModuleReading::kConvertAndSurvey;
  job.outputs.push_back({OutputKind::kPrqFile, upperCased.output});
  job.typed = SongJob::TypedNames{typed.source, typed.table, typed.output};
  return job;
}

}  // namespace trackconv
